// The lexical path normaliser: joining a relative 8-bit path onto a base, the way every
// directory operation resolves its name argument and the library finds its own file.
// Nothing here asks the file system; links are not resolved.
#pragma once

#include <string>
#include <string_view>

namespace Common {

// Joins relative onto base in place. A relative path starting with '/' restarts from
// "/"; empty components and "." are skipped; ".." drops the last component of base
// but never climbs above its first character ("/a" becomes "/", "/" stays "/").
void JoinPath(std::string& base, std::string_view relative);

}  // namespace Common
