// Default behaviour of the directory interfaces, seen through a minimal directory that
// implements only what is pure, and the sharing of identifier blocks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/include/file/dir.h"
#include "tests/support/expect_file_error.h"

namespace {

// Calls the inherited defaults on stubs that override only what they must, so the results come
// from the base classes. Unsupported operations are run from a table that gives the expected
// source file, function and number of each error; defaults that return plain values are checked
// one by one. The rest follows ownership: which objects ResolveSymLinks hands to the caller, and
// how identifiers share one block with their clones. The two constants here are the source names
// the errors must carry.
constexpr char kDirHeader[] = "core/include/file/dir";
constexpr char kDirSource[] = "core/file/dir";

// Almost all overrides return null or do nothing. Only the OpenDir that takes a name has
// behaviour, because Clone and ResolveSymLinks are built on it.
class StubDir : public rio_dir {
 public:
  // Counts calls of the OpenDir that takes a name, which shows that Clone goes through it.
  int opened = 0;
  bool openFails = false;  // OpenDir leaves an error on this directory
  ri_file* OpenForRead(const char16_t*, bool) override { return nullptr; }
  ri_file* OpenForRead(iterator*, bool) override { return nullptr; }
  ri_file* OpenForRead(const file_identifier*, bool) override { return nullptr; }
  rio_dir* OpenDir(const char16_t*) override {
    ++opened;
    if (openFails) SetError(Common::Error(0x40007, Common::SourceFile("stub").At("OpenDir", 1)));
    // A directory is returned even when openFails has set an error, so a test can see what
    // ResolveSymLinks does with an object and an error together.
    return new StubDir;
  }
  ri_dir* OpenDir(iterator*) override { return nullptr; }
  ri_dir* OpenDir(const file_identifier*) override { return nullptr; }
  rio_dir* OpenParentDir(const char16_t*&) override { return nullptr; }
  iterator* GetIterator() override { return nullptr; }
  iterator* GetIterator(const char16_t*) override { return nullptr; }
  iterator* GetIterator(const file_identifier*) override { return nullptr; }
  iterator* GetSelfIterator() override { return nullptr; }
  int CompareDir(i_dir*) override { return 2; }
  int CompareIdentifiers(const file_identifier*, const file_identifier*) override { return 0; }
  ro_file* OpenForWrite(const char16_t*, bool) override { return nullptr; }
  ro_file* OpenForWrite(iterator*, bool) override { return nullptr; }
  ro_file* OpenForWrite(const file_identifier*, bool) override { return nullptr; }
  rio_file* OpenForReadWrite(const char16_t*, bool) override { return nullptr; }
  rio_file* OpenForReadWrite(iterator*, bool) override { return nullptr; }
  rio_file* OpenForReadWrite(const file_identifier*, bool) override { return nullptr; }
  rio_file* Create(const char16_t*, bool, const access_rights*) override { return nullptr; }
  void Remove(const char16_t*) override {}
  void Rename(const char16_t*, const char16_t*) override {}
  void CreateDir(const char16_t*, const access_rights*) override {}
  void RemoveDir(const char16_t*) override {}
};

// Supplies a name and a size that differ from the plain defaults, so the tests can tell when
// GetAltName and GetAllocatedSize fall back on them.
class StubIterator : public i_dir::iterator {
 public:
  void Next() override {}
  file_identifier* GetIdentifier() override { return nullptr; }
  const char16_t* GetName() override { return u"entry"; }
  uint64_t GetSize() override { return 42; }
  uint32_t GetType() override { return entry_type::kRegular; }
};

// Stands for a clone that runs out of memory, which is what a null from Clone means to
// ResolveSymLinks.
class UncloneableIdentifier : public file_identifier {
 public:
  file_identifier* Clone() const override { return nullptr; }
};

TEST(BaseDir, UnsupportedOperationsReportTheirPlaceAndOverwritePendingErrors) {
  struct Case {
    std::function<void(StubDir&)> call;
    const char* file;
    const char* function;
    uint32_t line;
  };
  ioctl_request request{dir_ioctl::kGetFileSystemType};
  // Calls such as d.ri_dir::OpenSpecialDir(1) switch off virtual dispatch. Without the
  // qualification each of them would reach the rio_dir body and report 334 instead of 290, 276 or
  // 178.
  const Case cases[] = {
      {[](StubDir& d) { EXPECT_EQ(d.OpenSpecialDir(1), nullptr); }, kDirHeader, "OpenSpecialDir", 334},
      {[](StubDir& d) { EXPECT_EQ(static_cast<ri_dir&>(d).ri_dir::OpenSpecialDir(1), nullptr); },
       kDirHeader, "OpenSpecialDir", 290},
      {[](StubDir& d) { EXPECT_EQ(static_cast<si_dir&>(d).si_dir::OpenSpecialDir(1), nullptr); },
       kDirHeader, "OpenSpecialDir", 276},
      {[](StubDir& d) { EXPECT_EQ(static_cast<i_dir&>(d).i_dir::OpenSpecialDir(1), nullptr); },
       kDirHeader, "OpenSpecialDir", 178},
      {[&](StubDir& d) { d.IOCTL(request); }, kDirHeader, "IOCTL", 194},
      {[&](StubDir& d) { static_cast<o_dir&>(d).o_dir::IOCTL(request); }, kDirHeader, "IOCTL", 244},
      {[](StubDir& d) { d.EnableNotification(nullptr); }, kDirHeader, "EnableNotification", 196},
      {[](StubDir& d) { d.CreateHardLink(u"a", u"b"); }, kDirHeader, "CreateHardLink", 218},
      {[](StubDir& d) { d.CreateSymLink(u"a", u"b"); }, kDirHeader, "CreateSymLink", 223},
      {[](StubDir& d) { d.SetAccessRights(u"a", nullptr); }, kDirHeader, "SetAccessRights", 229},
      {[](StubDir& d) { d.SetDOSAttributes(u"a", 1); }, kDirHeader, "SetDOSAttributes", 232},
      {[](StubDir& d) { d.SetUnixPermissions(u"a", 0644); }, kDirHeader, "SetUnixPermissions", 235},
      {[](StubDir& d) { d.SetUnixOwner(u"a", 1, 1); }, kDirHeader, "SetUnixOwner", 238},
      {[](StubDir& d) { d.CreateDeviceNode(u"a", 1, 0644, 1, 3); }, kDirHeader, "CreateDeviceNode", 243},
      {[](StubDir& d) {
         // The values start at 1 so that the sum shows whether all three were cleared; left
         // untouched they would add up to 3.
         uint64_t total = 1, free = 1, available = 1;
         d.GetDriveSize(total, free, available);
         EXPECT_EQ(total + free + available, 0u);
       },
       kDirSource, "GetDriveSize", 27},
      {[](StubDir& d) {
         char16_t label[4] = u"abc";
         d.GetVolumeLabel(label, 4);
         EXPECT_EQ(label[0], u'\0');
         // Capacity 0 with a null buffer must report the error without writing the terminator.
         d.GetVolumeLabel(nullptr, 0);
       },
       kDirSource, "GetVolumeLabel", 35},
  };
  for (const Case& c : cases) {
    StubDir dir;
    // Each case starts with a foreign error, 0x40001 at "x". Finding 0x4000e afterwards proves
    // that the default replaced it and did not keep the first one.
    dir.SetError(Common::Error(0x40001, Common::SourceFile("x").At("y", 1)));
    c.call(dir);
    EXPECT_TRUE(HasFileError(dir.GetError(),
                             {0x4000e, "The operation is not supported.", c.file, c.function, c.line}))
        << c.function << " " << c.line;
  }
}

TEST(BaseDir, PlainDefaults) {
  StubDir dir;
  EXPECT_EQ(dir.GetTraits(), 137u);
  EXPECT_FALSE(dir.GetTraitFlag());
  EXPECT_EQ(dir.GetSeparator(), u'\\');
  EXPECT_TRUE(dir.IsSeparator(u'/') && dir.IsSeparator(u'\\') && !dir.IsSeparator(u':'));
  EXPECT_EQ(dir.GetFullPath(), nullptr);
  std::unique_ptr<rio_dir> clone(dir.Clone());
  EXPECT_NE(clone, nullptr);
  // The count is on the original directory; the new StubDir returned as the clone has its own,
  // still at 0.
  EXPECT_EQ(dir.opened, 1) << "Clone opens \".\"";
  dir.RearmNotification();
  // None of the calls above, RearmNotification included, may leave an error.
  EXPECT_FALSE(dir.ErrorPending());

  StubIterator it;
  // The stub defines neither of these two queries; "entry" and 42 arrive by way of its GetName and
  // GetSize.
  EXPECT_EQ(std::u16string(it.GetAltName()), u"entry");
  EXPECT_EQ(it.GetAllocatedSize(), 42u);
  EXPECT_EQ(it.GetUnixMode(), UINT32_MAX);
  EXPECT_EQ(it.GetUnixOwner(), UINT32_MAX);
  EXPECT_EQ(it.GetLinkCount(), 1u);
  EXPECT_EQ(it.GetModifyTime(), 0);
  EXPECT_EQ(it.GetSymLinkTarget(), nullptr);
}

TEST(BaseDir, ResolveSymLinksClonesTheIdentifier) {
  StubDir dir;
  // Without an identifier the call still succeeds and gives a directory, which the caller has to
  // delete.
  auto [none, noId] = dir.ResolveSymLinks(nullptr);
  EXPECT_NE(none, nullptr);
  EXPECT_EQ(noId, nullptr);
  delete none;

  // The raw size of 5 counts the four letters of "name" and the terminating NUL.
  const the_identifier id(u"name", "name", 5);
  auto [resolved, clone] = dir.ResolveSymLinks(&id);
  ASSERT_NE(clone, nullptr);
  // Compares addresses and not text, because a separate copy of the name would also be equal.
  EXPECT_EQ(&static_cast<the_identifier*>(clone)->Name(), &id.Name()) << "the block is shared";
  delete resolved;
  delete clone;

  // The directory's error after the open is left for the caller; no identifier is made.
  StubDir failing;
  failing.openFails = true;
  auto [opened, notCloned] = failing.ResolveSymLinks(&id);
  // The directory is returned although the open left an error, so the caller must delete it in
  // this case too.
  EXPECT_NE(opened, nullptr);
  EXPECT_EQ(notCloned, nullptr);
  EXPECT_EQ(failing.GetError().Code(), 0x40007u);
  delete opened;

  const UncloneableIdentifier bad;
  // Here the directory was opened and then freed inside the call, so there is nothing to delete.
  auto [nothing, nothingId] = dir.ResolveSymLinks(&bad);
  EXPECT_EQ(nothing, nullptr);
  EXPECT_EQ(nothingId, nullptr);
  EXPECT_TRUE(HasFileError(dir.GetError(), {0x40006, "Not enough memory to complete the operation.",
                                            kDirSource, "ResolveSymLinks", 49}));
}

TEST(TheIdentifier, SharesOneBlockBetweenClones) {
  // The name has two UTF-16 units, while the raw form has three UTF-8 bytes and a NUL, hence 4.
  auto first = std::make_unique<the_identifier>(u"f\u00e9", "f\xc3\xa9", 4);
  std::unique_ptr<the_identifier> second(first->Clone());
  EXPECT_STREQ(second->RawName(), "f\xc3\xa9");
  first.reset();  // either order frees the block once
  // The name is read after the first identifier is gone, so the clone must hold its own share of
  // the block.
  EXPECT_EQ(second->Name(), u"f\u00e9");

  const the_identifier emptyA(u"", nullptr, 0), emptyB(u"", nullptr, 0);
  EXPECT_EQ(&emptyA.Name(), &emptyB.Name()) << "one process-wide empty block";
  EXPECT_EQ(emptyA.RawName(), nullptr);
  // A raw name that is empty but not null gets a block of its own: size 1 is just the NUL, and
  // RawName gives "" where the identifiers above give null.
  const the_identifier rawOnly(u"", "", 1);
  EXPECT_STREQ(rawOnly.RawName(), "");
}

}  // namespace
