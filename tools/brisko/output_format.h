// How the brisko tool writes texts that may hold any bytes: quoted for a terminal, or
// as JSON.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace BriskoTool {

// text in double quotes with C-style escapes for quotes, backslashes, control bytes and
// bytes that are not UTF-8, so that decoded data cannot drive the terminal.
std::string Quoted(std::string_view text);

// text followed by spaces up to width characters (at least one space).
std::string Column(std::string_view text, size_t width);

// "0x" and the value in upper-case hexadecimal, digits wide.
std::string Hex(uint64_t value, int digits);

// Writes one JSON document with two-space indentation. Strings are escaped; bytes that
// are not UTF-8 become U+FFFD, so the output is always valid JSON.
class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}
  ~JsonWriter() = default;
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view name);
  JsonWriter& String(std::string_view text);
  JsonWriter& Number(uint64_t value);
  JsonWriter& Null();
  // A key and its value in one call.
  JsonWriter& Field(std::string_view name, std::string_view text) { return Key(name).String(text); }
  JsonWriter& Field(std::string_view name, uint64_t value) { return Key(name).Number(value); }
  // Ends the document with a newline.
  void Finish();

 private:
  void BeforeValue();
  void Open(char bracket);
  void Close(char bracket);

  std::ostream& out_;
  std::vector<bool> hasItems_;  // one per open object or array
  bool afterKey_ = false;
};

// text as the body of a JSON string (without the quotes).
std::string JsonEscape(std::string_view text);

}  // namespace BriskoTool
