// Build-time catalogue compiler: turns one language's text table into a "brisko.msg"
// block, and optionally into a C++ source holding that block as constant data.
//
// Table lines are "ID<TAB>text" (UTF-8); blank lines and lines starting with '#' are
// skipped; "\t", "\n" and "\\" in a text stand for tab, newline and backslash.
// The brand word and the knowledge-base address are never taken from a table: they are
// the same in every language, so the compiler writes them itself.
//
// Usage: catalogue_compiler --table FILE --kb-host HOST [--out FILE] [--cxx FILE]
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common/utf.h"
#include "resources/message_ids.h"

namespace {

using Brisko::Msg::kCatalogueEntries;
using Brisko::Msg::kCatalogueStamp;
using Brisko::Msg::kCatalogueTableEnd;

// Turns a table of numbered texts into one binary block: a size and a stamp, a table of 32-bit
// offsets, then the texts as zero-terminated UTF-16. Data passes from ParseOptions through
// ReadTable and BuildBlock to one or both outputs, so no output is opened before the table has
// passed its checks. An entry's identifier is also the byte position of its offset in the block,
// which is why ReadTable is strict about identifiers. Fail throws, and main turns the exception
// into a message and exit status 1.
constexpr char16_t kBrandWord[] = u"Quenlor";

// An empty string means the option was not given. The table and the host are required, and so is
// at least one of out and cxx.
struct Options {
  std::string table;
  std::string kbHost;
  std::string out;
  std::string cxx;
};

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Every option takes a value, so this is checked before the name is looked at: an unknown word
    // standing last is reported as lacking its value.
    if (i + 1 >= argc) Fail("missing value after " + arg);
    std::string value = argv[++i];
    if (arg == "--table") o.table = value;
    else if (arg == "--kb-host") o.kbHost = value;
    else if (arg == "--out") o.out = value;
    else if (arg == "--cxx") o.cxx = value;
    else Fail("unknown option " + arg);
  }
  if (o.table.empty() || o.kbHost.empty() || (o.out.empty() && o.cxx.empty()))
    Fail("usage: catalogue_compiler --table FILE --kb-host HOST [--out FILE] [--cxx FILE]");
  return o;
}

// Messages begin with where, the "path:line" that ReadTable builds for the current line.
std::string Unescape(const std::string& text, const std::string& where) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // Steps onto the character after the backslash, and the loop's own step then passes it. An
    // escaped backslash therefore cannot begin another escape: two backslashes and a t give one
    // backslash and a t.
    if (++i == text.size()) Fail(where + ": backslash at end of line");
    switch (text[i]) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case '\\': out += '\\'; break;
      default: Fail(where + ": unknown escape \\" + text[i]);
    }
  }
  return out;
}

// BuildBlock fills in these two entries, so ReadTable refuses them in a table and does not ask for
// them among the required ones.
bool IsGenerated(uint32_t id) {
  return id == Brisko::Msg::kBrandWord || id == Brisko::Msg::kKnowledgeBaseLink;
}

std::map<uint32_t, std::u16string> ReadTable(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot open " + path);
  std::map<uint32_t, std::u16string> entries;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string where = path + ":" + std::to_string(number);
    // The file is opened in binary mode, so the CR of a CR LF line end is still there and would
    // become part of the text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) Fail(where + ": expected ID<TAB>text");
    std::string idText = line.substr(0, tab);
    // Digits only and at most five of them keep the value at or below 99999, so std::stoul below
    // can neither throw nor exceed 32 bits.
    if (idText.find_first_not_of("0123456789") != std::string::npos || idText.size() > 5)
      Fail(where + ": bad identifier " + idText);
    uint32_t id = static_cast<uint32_t>(std::stoul(idText));
    // Bytes 0 to 7 are the block's header, and entries stand four bytes apart from 8 on: 12 is the
    // second entry, while 14 would fall inside it.
    if (id < 8 || id >= kCatalogueTableEnd || id % 4 != 0)
      Fail(where + ": identifier " + idText + " is not an entry of the table");
    if (IsGenerated(id)) Fail(where + ": entry " + idText + " is generated, not taken from tables");
    std::string text = Unescape(line.substr(tab + 1), where);
    std::u16string wide = Common::FromUtf8(text);
    // The converted text is searched for the replacement character, so a table text that really
    // holds U+FFFD is refused as well.
    if (wide.find(u'\uFFFD') != std::u16string::npos) Fail(where + ": text is not valid UTF-8");
    // A zero unit ends a text in the block, so one inside it would cut the text short.
    if (wide.find(u'\0') != std::u16string::npos) Fail(where + ": text holds a zero character");
    if (!entries.emplace(id, wide).second) Fail(where + ": entry " + idText + " given twice");
  }
  // An entry present with an empty text fails like an absent one, since BuildBlock would point
  // both at the shared empty string.
  auto require = [&](uint32_t id, const char* why) {
    auto it = entries.find(id);
    if (it == entries.end() || it->second.empty())
      Fail(path + ": entry " + std::to_string(id) + " is " + why + " but missing");
  };
  for (uint32_t id : Brisko::Msg::kReadEntries) {
    if (!IsGenerated(id)) require(id, "read by the library");
  }
  require(Brisko::Msg::kLanguageName, "the language's name");
  return entries;
}

// Writes the low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
// The four bytes must already exist in block.
void PutU32(std::vector<unsigned char>& block, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) block[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Also low byte first, with a zero unit at the end: U+00E9 alone becomes E9 00 00 00.
void AppendString(std::vector<unsigned char>& block, const std::u16string& text) {
  for (char16_t unit : text) {
    block.push_back(static_cast<unsigned char>(unit & 0xFF));
    block.push_back(static_cast<unsigned char>(unit >> 8));
  }
  block.push_back(0);
  block.push_back(0);
}

// The map is taken by value so that the two generated entries can be added to it.
std::vector<unsigned char> BuildBlock(std::map<uint32_t, std::u16string> entries,
                                      const std::string& kbHost) {
  entries[Brisko::Msg::kBrandWord] = kBrandWord;
  entries[Brisko::Msg::kKnowledgeBaseLink] = Common::FromUtf8("https://" + kbHost + "/errorcode/");

  std::vector<unsigned char> block(kCatalogueTableEnd, 0);
  // Entries without a text share one empty string right after the table.
  const size_t emptyAt = block.size();
  AppendString(block, u"");
  for (uint32_t i = 0; i < kCatalogueEntries; ++i) {
    uint32_t id = 8 + 4 * i;
    size_t at = emptyAt;
    if (auto it = entries.find(id); it != entries.end() && !it->second.empty()) {
      at = block.size();
      AppendString(block, it->second);
    }
    // The offset counts from the entry's own position, not from the start of the block: for entry
    // 12, a text at byte 2000 is stored as 1988.
    PutU32(block, id, static_cast<uint32_t>(at - id));
  }
  // The total size is known only after the last text is appended, so the header is filled in at
  // the end.
  PutU32(block, 0, static_cast<uint32_t>(block.size()));
  PutU32(block, 4, kCatalogueStamp);
  return block;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing writes out what is still buffered, so the check must follow it. The same check catches
  // a file that could not be opened.
  out.close();
  if (!out) Fail("cannot write " + path);
}

std::string CxxSource(const std::vector<unsigned char>& block, const std::string& table) {
  std::ostringstream s;
  s << "// The built-in catalogue, generated at build time from " << table << ".\n"
    << "#include \"resources/builtin_catalogue.h\"\n\n"
    << "namespace Brisko::Internal {\n\n"
    << "alignas(8) const unsigned char kBuiltinCatalogue[" << block.size() << "] = {";
  for (size_t i = 0; i < block.size(); ++i) {
    // The cast makes the stream print a number; an unsigned char would go out as a character.
    s << (i % 16 == 0 ? "\n   " : "") << ' ' << static_cast<unsigned>(block[i]) << ',';
  }
  s << "\n};\n\nconst uint32_t kBuiltinCatalogueSize = sizeof kBuiltinCatalogue;\n\n"
    << "}  // namespace Brisko::Internal\n";
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options options = ParseOptions(argc, argv);
    std::vector<unsigned char> block = BuildBlock(ReadTable(options.table), options.kbHost);
    if (!options.out.empty()) WriteFile(options.out, std::string(block.begin(), block.end()));
    if (!options.cxx.empty()) WriteFile(options.cxx, CxxSource(block, options.table));
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "catalogue_compiler: " << e.what() << '\n';
    return 1;
  }
}
