// Registry value kinds, arguments and output forms of the brisko tool.
#include "tools/brisko/reg_values.h"

#include <array>
#include <cstdint>

#include "core/common/registry/linux/value_text.h"
#include "core/common/utf.h"
#include "tools/brisko/arguments.h"

namespace BriskoTool {
namespace {

// Converts registry values between command-line text, the RegistryValue variant and two output
// forms, a readable line and JSON. The position of a name in this table is the kind number used
// throughout: KindFromName produces it, ValueFromArguments switches on it, and the writers get it
// back from which(). The table, RegistryValueKind and the variant's alternatives must therefore
// stay in the same order, or names and contents no longer match. Input that does not fit is
// reported by throwing UsageError.
constexpr std::array<std::string_view, 6> kKindNames = {"TString",      "TMultiString", "Tdword",
                                                        "Tqword",       "TBinaryValue", "TTypedBinaryValue"};

// Writes two lower-case digits per byte, high half first, so 0x0a becomes "0a" and leading zeros
// are kept. BytesFromHex reads this form back.
std::string HexBytes(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// Returns 0 to 15, or -1 for a character that is no hexadecimal digit; callers must test for the
// negative value before doing arithmetic with it.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<uint8_t> BytesFromHex(const std::string& text) {
  // The even length checked here is what lets the loop below read text[k + 1] without a bounds
  // test. Empty text passes and yields no bytes.
  if (text.size() % 2 != 0) throw UsageError("'" + text + "' is not whole hexadecimal bytes (an odd number of digits)");
  std::vector<uint8_t> bytes;
  for (size_t k = 0; k < text.size(); k += 2) {
    const int high = HexDigit(text[k]);
    const int low = HexDigit(text[k + 1]);
    if (high < 0 || low < 0) throw UsageError("'" + text + "' is not hexadecimal bytes");
    // "1f" gives 1 * 16 + 15 = 31; the largest pair, "ff", gives 255 and still fits a byte.
    bytes.push_back(uint8_t(high * 16 + low));
  }
  return bytes;
}

// Must run before a caller indexes values, since it is what guarantees that values[0] exists. With
// too many arguments, values[most] is the first surplus one, and that is the one named in the
// message.
void ExpectCount(std::string_view kind, const std::vector<std::string>& values, size_t least, size_t most) {
  if (values.size() < least) throw UsageError("a " + std::string(kind) + " needs a VALUE");
  if (values.size() > most) throw UsageError("unexpected VALUE '" + values[most] + "' for a " + std::string(kind));
}

std::string NumberText(uint64_t value, int digits) { return std::to_string(value) + " (" + Hex(value, digits) + ")"; }

}  // namespace

// Indexes the table without a range check, so kind must be 0 to 5, as KindFromName and which()
// deliver it.
std::string_view KindName(int kind) { return kKindNames[size_t(kind)]; }

std::string_view KindName(const Common::RegistryValue& value) { return KindName(value.which()); }

int KindFromName(std::string_view name) {
  for (size_t k = 0; k < kKindNames.size(); ++k) {
    if (kKindNames[k] == name) return int(k);
  }
  throw UsageError("unknown type '" + std::string(name) +
                   "' (one of TString, TMultiString, Tdword, Tqword, TBinaryValue, TTypedBinaryValue)");
}

Common::RegistryValue ValueFromArguments(int kind, const std::vector<std::string>& values) {
  const std::string_view name = KindName(kind);
  switch (Common::RegistryValueKind(kind)) {
    case Common::RegistryValueKind::kString:
      ExpectCount(name, values, 1, 1);
      return Common::FromUtf8(values[0]);
    case Common::RegistryValueKind::kMultiString: {
      Common::TMultiString texts;
      // There is no ExpectCount for this kind: no VALUE at all is a valid, empty list.
      for (const std::string& value : values) {
        // The stored form ends each text at a line feed.
        if (value.find('\n') != std::string::npos)
          throw UsageError("a TMultiString text cannot hold a line feed: '" + value + "'");
        texts.push_back(Common::FromUtf8(value));
      }
      return texts;
    }
    case Common::RegistryValueKind::kDword:
      ExpectCount(name, values, 1, 1);
      // The bound passed along is the largest 32-bit value, matching the width of the result; the
      // 64-bit kind below passes UINT64_MAX instead.
      return Common::Tdword(ParseNumberArgument("Tdword", values[0], UINT32_MAX));
    case Common::RegistryValueKind::kQword:
      ExpectCount(name, values, 1, 1);
      return Common::Tqword(ParseNumberArgument("Tqword", values[0], UINT64_MAX));
    case Common::RegistryValueKind::kBinary:
      ExpectCount(name, values, 1, 1);
      return BytesFromHex(values[0]);
    case Common::RegistryValueKind::kTypedBinary:
      ExpectCount(name, values, 1, 2);
      // The second VALUE is optional: a type code alone makes a typed value with empty data.
      return Common::TTypedBinaryValue{uint32_t(ParseNumberArgument("type code", values[0], UINT32_MAX)),
                                       values.size() > 1 ? BytesFromHex(values[1]) : std::vector<uint8_t>()};
  }
  throw UsageError("unknown type");
}

std::string PrintableName(std::u16string_view name) {
  const std::string text = Common::ToUtf8(name);
  const std::string quoted = Quoted(text);
  // The comparison finds out whether Quoted had to escape something: if it added no more than the
  // outer quotes, the name is plain. An empty name and one with a space are quoted too, so that
  // they stay visible and distinct from the " (KIND)" that follows in ValueLine.
  const bool plain = !text.empty() && quoted == '"' + text + '"' && text.find(' ') == std::string::npos;
  return plain ? text : quoted;
}

std::string ValueLine(std::u16string_view name, const Common::RegistryValue& value) {
  std::string line = PrintableName(name) + " (" + std::string(KindName(value)) + ") = ";
  switch (Common::RegistryValueKind(value.which())) {
    case Common::RegistryValueKind::kString:
      return line + Quoted(Common::ToUtf8(boost::get<Common::TString>(value)));
    case Common::RegistryValueKind::kMultiString: {
      const Common::TMultiString& texts = boost::get<Common::TMultiString>(value);
      line += '[';
      // The separator goes before every text but the first, so two texts give ["a", "b"] and an
      // empty list gives [].
      for (size_t k = 0; k < texts.size(); ++k) line += (k == 0 ? "" : ", ") + Quoted(Common::ToUtf8(texts[k]));
      return line + ']';
    }
    case Common::RegistryValueKind::kDword: return line + NumberText(boost::get<Common::Tdword>(value), 8);
    case Common::RegistryValueKind::kQword: return line + NumberText(boost::get<Common::Tqword>(value), 16);
    case Common::RegistryValueKind::kBinary: {
      const Common::TBinaryValue& bytes = boost::get<Common::TBinaryValue>(value);
      return line + (bytes.empty() ? "(no bytes)" : HexBytes(bytes));
    }
    case Common::RegistryValueKind::kTypedBinary: {
      const Common::TTypedBinaryValue& typed = boost::get<Common::TTypedBinaryValue>(value);
      line += "type " + NumberText(typed.type, 8) + ", ";
      return line + (typed.data.empty() ? "no bytes" : HexBytes(typed.data));
    }
  }
  return line;
}

void WriteValueJson(JsonWriter& json, std::u16string_view name, const Common::RegistryValue& value) {
  // Key("value") leaves the object waiting for its value, so a case below has to write exactly
  // one: a scalar, an array or a nested object.
  json.BeginObject().Field("name", Common::ToUtf8(name)).Field("type", KindName(value)).Key("value");
  switch (Common::RegistryValueKind(value.which())) {
    case Common::RegistryValueKind::kString: json.String(Common::ToUtf8(boost::get<Common::TString>(value))); break;
    case Common::RegistryValueKind::kMultiString:
      json.BeginArray();
      for (const std::u16string& text : boost::get<Common::TMultiString>(value)) json.String(Common::ToUtf8(text));
      json.EndArray();
      break;
    case Common::RegistryValueKind::kDword: json.Number(boost::get<Common::Tdword>(value)); break;
    case Common::RegistryValueKind::kQword: json.Number(boost::get<Common::Tqword>(value)); break;
    case Common::RegistryValueKind::kBinary: json.String(HexBytes(boost::get<Common::TBinaryValue>(value))); break;
    case Common::RegistryValueKind::kTypedBinary: {
      const Common::TTypedBinaryValue& typed = boost::get<Common::TTypedBinaryValue>(value);
      json.BeginObject().Field("type", uint64_t{typed.type}).Field("data", HexBytes(typed.data)).EndObject();
      break;
    }
  }
  json.EndObject();
}

Common::RegistryValue AsReadBack(const Common::RegistryValue& value) {
  const auto [type, text] = Common::Registry::Serialize(value);
  // Starting from a copy gives Deserialize a target that already holds the same kind.
  Common::RegistryValue read = value;
  Common::Registry::Deserialize(type, text, read);
  return read;
}

}  // namespace BriskoTool
