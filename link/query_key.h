// The AES-128 key shared with the knowledge-base server. It is a build setting and lives
// only in a generated source of the build tree; nothing may print it.
#pragma once

namespace Brisko {
extern const unsigned char kQueryKey[16];
}
