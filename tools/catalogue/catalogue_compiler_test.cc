// The catalogue compiler run on small tables: the block it writes, and the tables it
// refuses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "resources/catalogue_format.h"
#include "resources/message_ids.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace Brisko;

// Runs the real compiler as a child process on tables written to a temporary directory, and judges
// it by its exit status and the block it leaves. CompleteTable gives a table with the required
// entries, and the tests add or remove lines from it, so that a refusal can be put down to that
// change. Output reads the block back and means something only after Compile has returned true.
class CatalogueCompilerTest : public ::testing::Test {
 protected:
  // Every entry the library reads, except the generated ones, as "<id> text".
  static std::string CompleteTable() {
    std::string table = "# comment line\n\n";
    for (uint32_t id : Msg::kReadEntries) {
      if (id == Msg::kBrandWord || id == Msg::kKnowledgeBaseLink) continue;
      // Each text carries its own identifier, so a text found under the wrong entry shows up:
      // entry 512 must read "text 512".
      table += std::to_string(id) + "\ttext " + std::to_string(id) + "\n";
    }
    return table + std::to_string(Msg::kLanguageName) + "\tLanguage\n";
  }

  // Runs the compiler on table; true if it succeeded.
  bool Compile(const std::string& table) {
    // The stream is a temporary, closed at the end of this statement, so the table is written out
    // before the command starts.
    std::ofstream(dir_ / "table.txt", std::ios::binary) << table;
    std::string command = std::string(CATALOGUE_COMPILER) + " --table " + (dir_ / "table.txt") +
                          " --kb-host kb.test.example --out " + (dir_ / "out.msg") + " 2>/dev/null";
    int status = std::system(command.c_str());
    // std::system gives a wait status rather than the plain exit code, so it has to be unpacked
    // first.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::string Output() const {
    std::ifstream in(dir_ / "out.msg", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  Testing::TempDir dir_{"catalogue_compiler_test"};
};

TEST_F(CatalogueCompilerTest, WritesAnAcceptableBlock) {
  // The doubled backslashes reach the table as single ones, so the compiler sees its three
  // escapes. The line also ends in CR LF, and the expected text below shows that the CR is
  // dropped.
  ASSERT_TRUE(Compile(CompleteTable() + "12\ttab\\there\\nnewline \\\\ \xC3\xA9\r\n"));
  std::string block = Output();
  auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
  // An assertion that stops the test, because the reads below follow offsets inside the block and
  // need it to be well formed.
  ASSERT_TRUE(Internal::IsAcceptableCatalogue({bytes, block.size()}));
  uint32_t stamp;
  // Copied rather than read through a cast pointer, which would assume alignment and break the
  // aliasing rules.
  std::memcpy(&stamp, bytes + 4, 4);
  EXPECT_EQ(stamp, Msg::kCatalogueStamp);
  EXPECT_EQ(std::u16string(Internal::EntryText(bytes, 12)), u"tab\there\nnewline \\ \u00E9");
  EXPECT_EQ(std::u16string(Internal::EntryText(bytes, Msg::kFileNotFound)), u"text 512");
  EXPECT_EQ(std::u16string(Internal::EntryText(bytes, Msg::kBrandWord)), u"Quenlor");
  EXPECT_EQ(std::u16string(Internal::EntryText(bytes, Msg::kKnowledgeBaseLink)),
            u"https://kb.test.example/errorcode/");
  EXPECT_EQ(std::u16string(Internal::EntryText(bytes, 16)), u"");  // not in the table
  EXPECT_EQ(std::u16string(Internal::EntryText(bytes, 1252)), u"");
}

TEST_F(CatalogueCompilerTest, RefusesBadTables) {
  const std::string complete = CompleteTable();
  std::string without396 = complete;
  // The length covers the line's newline too, so the lines around it stay whole.
  without396.erase(without396.find("396\t"), std::string("396\ttext 396\n").size());
  const std::string withoutName = complete.substr(0, complete.find(std::to_string(Msg::kLanguageName) + "\t"));
  // The field what is printed when a table is wrongly accepted, to tell which case it was.
  const struct {
    const char* what;
    std::string table;
  } cases[] = {
      {"a read entry missing", without396},
      {"the language name missing", withoutName},
      {"a read entry empty", without396 + "396\t\n"},
      {"entry given twice", complete + "12\ta\n12\tb\n"},
      {"generated entry in the table", complete + "624\thttps://elsewhere/\n"},
      {"brand word in the table", complete + "72\tOther\n"},
      {"identifier not on an entry", complete + "14\tx\n"},
      {"identifier past the table", complete + "1256\tx\n"},
      {"identifier in the header", complete + "4\tx\n"},
      {"identifier not a number", complete + "1x2\tx\n"},
      {"no tab", complete + "12 text\n"},
      {"unknown escape", complete + "12\ta\\qb\n"},
      {"backslash at the end", complete + "12\tab\\\n"},
      {"invalid UTF-8", complete + "12\t\xC3\x28\n"},
  };
  // EXPECT rather than ASSERT, so the remaining tables are still tried after a failure.
  for (const auto& c : cases) EXPECT_FALSE(Compile(c.table)) << c.what;
}

}  // namespace
