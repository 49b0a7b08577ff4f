// Registry values on the brisko command line: the kinds by name, VALUE arguments made
// into a RegistryValue, and a value written for a person or as JSON.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/include/common/registry/registry_value.h"
#include "tools/brisko/output_format.h"

namespace BriskoTool {

// "TString" ... "TTypedBinaryValue", in the index order of RegistryValue.
std::string_view KindName(int kind);
std::string_view KindName(const Common::RegistryValue& value);
// The index of a kind name (exact case); throws UsageError for any other text.
int KindFromName(std::string_view name);

// The value of a kind from its VALUE arguments: one text for TString, one text per
// VALUE for TMultiString (without line feeds), a number for Tdword and Tqword, hexadecimal bytes for
// TBinaryValue, a type code and hexadecimal bytes for TTypedBinaryValue. Throws
// UsageError naming the argument that does not fit.
Common::RegistryValue ValueFromArguments(int kind, const std::vector<std::string>& values);

// The value as the registry reads it back once stored (a TMultiString without texts
// reads back as one empty text).
Common::RegistryValue AsReadBack(const Common::RegistryValue& value);

// "NAME (KIND) = CONTENT", with texts quoted and numbers also in hexadecimal.
std::string ValueLine(std::u16string_view name, const Common::RegistryValue& value);

// {"name": ..., "type": ..., "value": ...}: a string, an array of strings, a number, a
// lower-case hexadecimal string, or {"type": N, "data": "hex"}.
void WriteValueJson(JsonWriter& json, std::u16string_view name, const Common::RegistryValue& value);

// A name as it is when it holds nothing to escape, quoted otherwise.
std::string PrintableName(std::u16string_view name);

}  // namespace BriskoTool
