// The stored form of a registry value: its type name (the element's "type") and its
// text (the element's text between two double quotes), in both directions.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <brisko/error.h>

#include "core/include/common/registry/registry_value.h"

namespace Common::Registry {

// The type name and the text of a value, without the quotes.
std::pair<std::u16string, std::u16string> Serialize(const RegistryValue& value);

// Decodes the text for the type name into out; out changes only on success.
// 0xBE0063 for an unknown type name, 0xBE0062 for a text that does not parse.
Error Deserialize(std::u16string_view typeName, std::u16string_view text, RegistryValue& out);

// The part of a stored text strictly between its first and its last double quote, or
// the whole text when it holds fewer than two quotes.
std::u16string_view StripQuotes(std::u16string_view stored);

// The stored text for a serialized text: the text enclosed in double quotes.
std::u16string QuoteText(std::u16string_view text);

}  // namespace Common::Registry
