// The link token: the query text encrypted with AES-128 under the query key, the MD5 of
// the ciphertext appended, all in base64url (the format is link/token_format.h); and the
// link: the link base put in front of the token.
#pragma once

#include <string>
#include <string_view>

namespace Brisko {

// Replaces text by its token; an empty text stays empty. Throws std::bad_alloc when memory
// is short and TokenCryptoRefused (also a std::bad_alloc) when OpenSSL refuses AES or MD5.
void EncodeQuery(std::string& text);

// Replaces text by the knowledge-base address of the current catalogue followed by the
// token, written into one buffer; an empty text stays empty. Throws as EncodeQuery.
void EncodeQueryAsLink(std::string& text);

// The knowledge-base address of the current catalogue in UTF-8, converted once per
// catalogue: the base of every link and the target of every report.
std::string_view KnowledgeBaseLinkUtf8();

}  // namespace Brisko
