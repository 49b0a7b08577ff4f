// Modules over ELF files: the archive attached to this test program, localised
// entries and documents, and files that are damaged in various ways.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "platform/dorvik/dorvik.h"
#include "platform/dorvik/elf_section.h"
#include "tests/support/temp_dir.h"

namespace Dorvik {
namespace {

// Runs modules against this test program's own file, whose ".zip" section holds English entries
// and some German ones. The fixture reads the program into memory once per test; Copy applies a
// damage function to a fresh copy and writes it out, and Open and Load turn the results into
// values that are easy to compare. Archive finds the section in the same bytes, so that damage can
// be aimed at it. Units widens each char by itself, which suits ASCII paths only.
std::u16string Units(const std::string& path) { return std::u16string(path.begin(), path.end()); }

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the file is complete before a test
// opens it. Truncation matters because Copy reuses one path for copies of different lengths.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

struct ModuleDeleter {
  void operator()(Module* m) const { CloseModule(m); }
};
using ModulePtr = std::unique_ptr<Module, ModuleDeleter>;

// The temporary 16-bit text lives until OpenModule has returned.
ModulePtr Open(const std::string& path) { return ModulePtr(OpenModule(Units(path).c_str())); }

// The entry as text, or "<none>".
std::string Load(Module* module, const char* name) {
  uint32_t size = 12345;
  // The array form releases the buffer with delete[], matching the new[] in LoadFile.
  std::unique_ptr<unsigned char[]> bytes(LoadFile(module, name, nullptr, &size));
  if (!bytes) return size == 0 ? "<none>" : "<none, but a size>";
  return std::string(reinterpret_cast<char*>(bytes.get()), size);
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixes the language, which would otherwise come from the environment of the test run.
    SetLanguage("en");
    program_ = ReadBytes("/proc/self/exe");
    // Header copies this many bytes without a check of its own.
    ASSERT_GT(program_.size(), sizeof(Elf64_Ehdr));
  }
  // The language is shared by the process and would carry over into later tests.
  void TearDown() override { SetLanguage("en"); }
  // A copy of this program, changed by damage.
  std::string Copy(const std::function<void(std::string&)>& damage) {
    std::string bytes = program_;
    damage(bytes);
    std::string path = dir_ / "copy";
    WriteBytes(path, bytes);
    return path;
  }
  Elf64_Ehdr Header() const {
    Elf64_Ehdr h;
    std::memcpy(&h, program_.data(), sizeof h);
    return h;
  }
  // Where this program's attached archive lies in its file.
  Internal::FileExtent Archive() const {
    Internal::ReadAt read = [this](uint64_t offset, void* out, size_t length) {
      // The offset is tested first so that the subtraction cannot wrap; adding offset and length
      // could.
      if (offset > program_.size() || length > program_.size() - offset) return false;
      std::memcpy(out, program_.data() + offset, length);
      return true;
    };
    auto found = Internal::FindElfSection(read, program_.size(), ".zip");
    // ASSERT macros need a function returning void, so a failure is recorded here and an empty
    // extent is returned.
    EXPECT_TRUE(found.has_value());
    return found.value_or(Internal::FileExtent{});
  }
  Testing::TempDir dir_{"dorvik_module_test"};
  std::string program_;
};

TEST_F(ModuleTest, LoadsEntriesOfTheCurrentLanguage) {
  ModulePtr module = Open("/proc/self/exe");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Load(module.get(), "note.txt"), "english note");
  EXPECT_EQ(Load(module.get(), "locales"), "en,de\n");
  EXPECT_EQ(Load(module.get(), "missing"), "<none>");

  // "de_AT.UTF-8" stands for "de", so the module looks for "de/note.txt" first.
  SetLanguage("de_AT.UTF-8");
  EXPECT_EQ(Load(module.get(), "note.txt"), "deutsche Notiz");
  EXPECT_EQ(Load(module.get(), "locales"), "en,de\n");  // no German one: the English entry
  SetLanguage("ja");  // offered, but not by this archive
  EXPECT_EQ(Load(module.get(), "note.txt"), "english note");

  EXPECT_EQ(Load(nullptr, "note.txt"), "<none>");
}

// The English document is opened before the switch and read after it, which shows that a document
// keeps the texts it was parsed with.
TEST_F(ModuleTest, DocumentsFollowTheLanguageCurrentWhenOpened) {
  ModulePtr module = Open("/proc/self/exe");
  ASSERT_NE(module, nullptr);
  XmlDocument* english = OpenXml(module.get(), "resource.xml");
  SetLanguage("de");
  XmlDocument* german = OpenXml(module.get(), "resource.xml");
  ASSERT_NE(english, nullptr);
  ASSERT_NE(german, nullptr);
  const char16_t* hello = GetXmlString(english, "greeting");
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(std::u16string(hello), u"Hello");
  ASSERT_NE(GetXmlString(german, "greeting"), nullptr);
  EXPECT_EQ(std::u16string(GetXmlString(german, "greeting")), u"Grüß Gott");
  EXPECT_EQ(GetXmlString(german, "absent"), nullptr);
  EXPECT_EQ(GetXmlString(nullptr, "greeting"), nullptr);
  EXPECT_EQ(OpenXml(module.get(), "note.txt"), nullptr);  // not XML
  EXPECT_EQ(OpenXml(nullptr, "resource.xml"), nullptr);
  CloseXml(german);
  CloseXml(english);
}

TEST_F(ModuleTest, NullPathGivesAModuleWithoutResources) {
  ModulePtr module(OpenModule(nullptr));
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Load(module.get(), "note.txt"), "<none>");
}

TEST_F(ModuleTest, PathUnitsCarryRawBytes) {
  // A lone 0xE9 byte is not valid UTF-8, so this name can only be given through a unit of the raw
  // byte range: 0xF8E9.
  std::string name = dir_ / "caf\xE9";
  WriteBytes(name, program_);
  std::u16string units = Units(dir_.path()) + u"/caf\xF8E9";
  ModulePtr module(OpenModule(units.c_str()));
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Load(module.get(), "note.txt"), "english note");

  std::string utf8 = dir_ / "caf\xC3\xA9";  // any other unit is text, written as UTF-8
  WriteBytes(utf8, program_);
  units = Units(dir_.path()) + u"/caf\u00E9";
  EXPECT_NE(ModulePtr(OpenModule(units.c_str())), nullptr);
}

TEST_F(ModuleTest, DamagedFilesGiveNoModule) {
  // Each header case starts from this intact header and changes one field, so only that field can
  // cause the refusal.
  const Elf64_Ehdr header = Header();
  const Internal::FileExtent archive = Archive();
  auto setHeader = [](std::string& bytes, const Elf64_Ehdr& h) { std::memcpy(bytes.data(), &h, sizeof h); };
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"empty", [](std::string& b) { b.clear(); }},
      {"not ELF", [](std::string& b) { b = "#!/bin/sh\necho this is no ELF file\n"; }},
      {"header only", [](std::string& b) { b.resize(sizeof(Elf64_Ehdr)); }},
      {"cut before the section headers", [&](std::string& b) { b.resize(header.e_shoff + 10); }},
      {"section headers far away", [&](std::string& b) {
         Elf64_Ehdr h = header;
         // This is 2^64 - 9, so adding one 64-byte section header wraps round to 55, which looks
         // like an offset inside the file.
         h.e_shoff = ~uint64_t{0} - 8;
         setHeader(b, h);
       }},
      {"odd section header size", [&](std::string& b) {
         Elf64_Ehdr h = header;
         // An Elf64_Shdr takes 64 bytes.
         h.e_shentsize = 12;
         setHeader(b, h);
       }},
      {"name table index out of range", [&](std::string& b) {
         Elf64_Ehdr h = header;
         // Valid indexes end at e_shnum - 1, so this is the first one outside.
         h.e_shstrndx = h.e_shnum;
         setHeader(b, h);
       }},
      {"32-bit class", [](std::string& b) { b[EI_CLASS] = ELFCLASS32; }},
      {"archive overwritten", [&](std::string& b) {
         // The ELF structure stays intact, so the section is still found and the refusal comes
         // from opening the archive.
         std::memset(b.data() + archive.offset, 'Z', archive.size);
       }},
      {"archive cut short", [&](std::string& b) { b.resize(archive.offset + archive.size / 2); }},
  };
  for (const Case& c : cases) EXPECT_EQ(Open(Copy(c.damage)), nullptr) << c.what;
  // A directory can be opened for reading, so it is the regular file check that refuses it.
  EXPECT_EQ(Open(dir_.path()), nullptr) << "a directory";
  // A blocking open would wait here for a writer and hang the test.
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(Open(dir_ / "fifo"), nullptr) << "a FIFO without a writer";
  EXPECT_EQ(Open(dir_ / "absent"), nullptr) << "no file";
  EXPECT_EQ(ModulePtr(OpenModule(u"")), nullptr) << "empty path";
}

TEST_F(ModuleTest, DamagedEntryIsNotDelivered) {
  const Internal::FileExtent archive = Archive();
  std::string path = Copy([&](std::string& b) {
    // The search starts at the archive because the same text also occurs as a literal in this
    // program. It relies on the entry being stored uncompressed.
    size_t at = b.find("english note", archive.offset);
    ASSERT_LT(at, archive.offset + archive.size);
    // The size still matches and the archive still opens; only the CRC check at the end of the
    // read notices the change.
    b[at] = 'E';
  });
  ModulePtr module = Open(path);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Load(module.get(), "note.txt"), "<none>");
  EXPECT_EQ(Load(module.get(), "locales"), "en,de\n");
}

}  // namespace
}  // namespace Dorvik
