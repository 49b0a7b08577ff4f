// Registry keys and values through their handles, on a moved file-system root: paths and
// names, every error a caller can reach, the six value kinds, iterators (also while the
// key changes), deleted entries, write-back between trees, threads, and RegistryReadValue.
#include "core/common/registry/linux/reg_linux.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/common/registry/linux/registry_errors.h"
#include "core/common/registry/linux/registry_roots.h"
#include "core/common/registry/linux/value_text.h"
#include "core/common/utf.h"
#include "core/include/common/registry/helpers.h"
#include "tests/support/file_helpers.h"
#include "tests/support/registry_root.h"

namespace Common {
namespace {

namespace Code = Registry::Code;
using Names = std::vector<std::u16string>;

// The wide-string parameter of the first record, "<none>" when it has none.
std::u16string WideParam(const Error& error, const char* name) {
  const ErrorRecord* record = error.First();
  if (record == nullptr) return u"<none>";
  const char16_t* text = record->kind->GetWideStringParam(record, name);
  return text != nullptr ? text : u"<none>";
}

// A value as its stored type name and text, which tell every two values apart.
std::string Shown(const RegistryValue& value) {
  const auto [type, text] = Registry::Serialize(value);
  return ToUtf8(type) + ":" + ToUtf8(text);
}

testing::AssertionResult Same(const RegistryValue& actual, const RegistryValue& expected) {
  // Equality is decided by the values themselves; the text and the kind number serve the failure
  // message.
  if (actual == expected) return testing::AssertionSuccess();
  return testing::AssertionFailure() << Shown(actual) << " (kind " << actual.which() << "), not " << Shown(expected)
                                     << " (kind " << expected.which() << ")";
}

std::string FunctionOf(const Error& error) {
  return error.First() != nullptr ? error.First()->location.function : "";
}

// The stored name of a key or value handle.
template <typename Handle>
std::u16string NameOf(Handle& handle) {
  std::u16string name;
  EXPECT_FALSE(handle.GetName(name).Failed());
  return name;
}

// The names of the entries an iterator hands out, "<null>" for one it cannot open.
template <typename Iterator>
Names NamesOf(std::unique_ptr<Iterator> it) {
  Names names;
  // A null iterator gives an empty list, just as a key without children does. Tests that must tell
  // a deleted key from an empty one check the iterator itself.
  for (; it && it->IsValid(); it->Next()) {
    // The first star reaches the iterator, the second calls its operator*, which makes a new
    // handle or returns null when the child cannot be opened.
    auto child = **it;
    names.push_back(child ? NameOf(*child) : u"<null>");
  }
  return names;
}

Names SubkeyNames(RegKey& key) { return NamesOf(key.CreateKeyIterator()); }
Names ValueNames(RegKey& key) { return NamesOf(key.CreateValueIterator()); }

// Each test gets a fresh fixture and so its own moved root. The helpers check that a call
// succeeded but still return the pointer, which is null after a failure, so tests that go on to
// use it may first assert that it is set.
class RegistryKeysTest : public testing::Test {
 protected:

  static std::unique_ptr<RegKey> Root(uint32_t code = RegRoot::kLocalMachine) {
    std::unique_ptr<RegKey> key;
    // Each call builds a separate tree. Tests use this to read back from disk what an earlier tree
    // has written.
    Error error = OpenRootKey(key, code, true);
    EXPECT_FALSE(error.Failed()) << std::hex << error.Code();
    return key;
  }

  // Opens the key when it already exists, so it also serves to reach the fixed and mapped levels.
  static std::unique_ptr<RegKey> Create(RegKey& parent, const char16_t* path) {
    std::unique_ptr<RegKey> key;
    Error error = parent.CreateSubkey(path, key);
    EXPECT_FALSE(error.Failed()) << ToUtf8(path) << ": " << std::hex << error.Code();
    return key;
  }

  static std::unique_ptr<RegKey> Open(RegKey& parent, const char16_t* path) {
    std::unique_ptr<RegKey> key;
    Error error = parent.OpenSubkey(path, key);
    EXPECT_FALSE(error.Failed()) << ToUtf8(path) << ": " << std::hex << error.Code();
    return key;
  }

  static std::unique_ptr<RegValue> Value(RegKey& key, const char16_t* name) {
    std::unique_ptr<RegValue> value;
    Error error = key.CreateValue(name, value);
    EXPECT_FALSE(error.Failed()) << ToUtf8(name) << ": " << std::hex << error.Code();
    return value;
  }

  static void Set(RegKey& key, const char16_t* name, const RegistryValue& content) {
    std::unique_ptr<RegValue> value = Value(key, name);
    // Leaves this helper only; the calling test goes on.
    ASSERT_NE(value, nullptr);
    EXPECT_FALSE(value->SetValue(content).Failed());
  }

  static RegistryValue Get(RegKey& key, const char16_t* name) {
    // A start value the tests do not store, so a read that leaves its output untouched cannot pass
    // for the expected content.
    RegistryValue content(Tqword{0xDEAD});
    Error error = OpenAndGetValue(key, name, content, false);
    EXPECT_FALSE(error.Failed()) << ToUtf8(name) << ": " << std::hex << error.Code();
    return content;
  }

  // The key HKEY_LOCAL_MACHINE\Software\Quenlor\Doc, kept in the document Doc.config.
  static std::unique_ptr<RegKey> DocKey(RegKey& root) { return Create(root, u"Software\\Quenlor\\Doc"); }
  std::string DocPath() const { return temp_ / "etc/Quenlor/Doc.config"; }

  Testing::MovedRegistryRoot temp_{"registry_keys"};
};

TEST_F(RegistryKeysTest, PathsFindKeysWithoutRegardToCaseAndKeepTheStoredName) {
  std::unique_ptr<RegKey> root = Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(NameOf(*root), u"HKEY_LOCAL_MACHINE");
  std::unique_ptr<RegKey> doc = DocKey(*root);
  std::unique_ptr<RegKey> c = Create(*doc, u"Alpha\\Beta\\Gamma");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(NameOf(*c), u"Gamma");
  // All three components differ in case from the stored names, yet no second key is made and the
  // first spelling is kept.
  EXPECT_EQ(NameOf(*Create(*doc, u"ALPHA\\beta\\GAMMA")), u"Gamma") << "creating again opens the same key";
  Create(*doc, u"\\Lead");  // a leading backslash: a key with the empty name, then Lead

  struct Case {
    const char16_t* path;
    const char16_t* stored;  // null: not found
  };
  const Case cases[] = {
      {u"alpha", u"Alpha"},
      {u"ALPHA\\BETA", u"Beta"},
      {u"Alpha\\", u"Alpha"},  // a trailing backslash adds nothing
      {u"Alpha\\Beta\\Gamma\\", u"Gamma"},
      {u"Alpha\\\\Beta", nullptr},  // an empty component names a key with the empty name
      {u"", u""},
      {u"\\lead", u"Lead"},
      {u"Beta", nullptr},
      {u"Alpha\\Gamma", nullptr},
  };
  for (const Case& c : cases) {
    std::unique_ptr<RegKey> key;
    // key is new for each case, so the null check below shows that a failed open assigns nothing.
    Error error = doc->OpenSubkey(c.path, key);
    if (c.stored == nullptr) {
      EXPECT_EQ(error.Code(), Code::kSubkeyNotFound) << ToUtf8(c.path);
      EXPECT_EQ(key, nullptr);
    } else {
      ASSERT_FALSE(error.Failed()) << ToUtf8(c.path);
      // The stored spelling must come back, not the one in the path: ALPHA\BETA gives Beta.
      EXPECT_EQ(NameOf(*key), c.stored) << ToUtf8(c.path);
    }
  }
  // The whole path also works from the root, across the fixed and mapped levels, once
  // the new document has been written.
  c.reset();
  // With c already released, this is the last handle into the document, and letting it go writes
  // the file. Until then the lookup from the root would not find the document.
  doc.reset();
  // One path crosses three kinds of level: Software is a fixed entry, Quenlor a mapped directory,
  // and doc a file whose elements hold alpha and beta.
  EXPECT_EQ(NameOf(*Open(*root, u"software\\QUENLOR\\doc\\alpha\\beta")), u"Beta");
}

TEST_F(RegistryKeysTest, NotFoundErrorsNameWhatTheCallerAskedFor) {
  std::unique_ptr<RegKey> root = Root();
  std::unique_ptr<RegKey> doc = DocKey(*root);
  std::unique_ptr<RegValue> made;
  ASSERT_FALSE(doc->CreateValue(u"a\\b", made).Failed());  // a value name is taken as it is

  struct Case {
    const char* operation;
    Error error;
    uint32_t code;
    const char* param;
    std::u16string text;
  };
  std::unique_ptr<RegKey> key;
  std::unique_ptr<RegValue> value;
  // The operations run here, in the order listed, while the table is filled. They share key and
  // value, so the null checks after the loop cover all of them at once.
  const Case cases[] = {
      {"OpenSubkey", doc->OpenSubkey(u"No\\Such", key), Code::kSubkeyNotFound, "Key", u"No\\Such"},
      {"DeleteSubkey", doc->DeleteSubkey(u"Missing"), Code::kSubkeyNotFound, "Key", u"Missing"},
      {"DeleteSubkey", doc->DeleteSubkeyTree(u"Missing"), Code::kSubkeyNotFound, "Key", u"Missing"},
      {"OpenValue", doc->OpenValue(u"Missing", value), Code::kValueNotFound, "Value", u"Missing"},
      {"DeleteValue", doc->DeleteValue(u"Missing"), Code::kValueNotFound, "Value", u"Missing"},
      // Opening and deleting take a value name as one component only.
      {"OpenValue", doc->OpenValue(u"a\\b", value), Code::kValueNotFound, "Value", u"a\\b"},
      {"DeleteValue", doc->DeleteValue(u"a\\b"), Code::kValueNotFound, "Value", u"a\\b"},
      {"OpenSubkey", root->OpenSubkey(nullptr, key), Code::kSubkeyNotFound, "Key", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    EXPECT_EQ(c.error.Code(), c.code);
    // DeleteSubkeyTree forwards to DeleteSubkey, so its row expects the name of the latter.
    EXPECT_EQ(FunctionOf(c.error), c.operation);
    EXPECT_STREQ(c.error.First()->location.file, "core/common/registry/linux/reg_linux");
    EXPECT_EQ(WideParam(c.error, c.param), c.text);
    // Exactly one of the two parameters may be set: an error about a key must not answer to
    // "Value", nor the other way round.
    EXPECT_EQ(WideParam(c.error, c.param[0] == 'K' ? "Value" : "Key"), u"<none>");
    EXPECT_STREQ(c.error.First()->kind->GetParamNames(c.error.First()),
                 c.param[0] == 'K' ? "Key,$module" : "Value,$module");
    EXPECT_EQ(c.error.Text(), c.code == Code::kSubkeyNotFound ? u"The subkey cannot be found."
                                                                : u"The value cannot be found.");
  }
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(ValueNames(*doc), Names{u"a\\b"}) << "only an iterator reaches it";

  // A copy of the record (made when a shared error gets a cause) keeps both texts.
  Error shared = doc->OpenSubkey(u"Copied", key);
  Error copy = shared;
  AddPosixError(copy, ENOENT);
  // Different records show that adding the cause did not touch the record the first error still
  // uses.
  EXPECT_NE(copy.First(), shared.First());
  EXPECT_EQ(WideParam(copy, "Key"), u"Copied");
  EXPECT_EQ(copy.Text(), u"The subkey cannot be found.");
}

TEST_F(RegistryKeysTest, OperationsTheStoreCannotDoFailWithTheirCodes) {
  std::unique_ptr<RegKey> root = Root();
  // This level exists in the map, so nothing is made here; the call just opens it.
  std::unique_ptr<RegKey> mapped = Create(*root, u"Software\\Quenlor");
  std::unique_ptr<RegKey> doc = DocKey(*root);
  ASSERT_NE(mapped, nullptr);
  // Written by hand, because SetValue stores a known type name with matching text and could not
  // produce these two entries. Odd has a type name that is not known; Junk has a known type whose
  // text is no number.
  Testing::WriteFile(temp_ / "etc/Quenlor/Types.config",
                     "<registry name=\"Types\">"
                     "<value name=\"Odd\" type=\"Tfloat\">\"1\"</value>"
                     "<value name=\"Junk\" type=\"Tdword\">\"x1\"</value>"
                     "</registry>");
  std::unique_ptr<RegKey> types = Open(*mapped, u"Types");
  ASSERT_NE(types, nullptr);

  std::unique_ptr<RegKey> key;
  std::unique_ptr<RegValue> value;
  // Not a default value, so the check after the loop can tell an untouched output from one that
  // was reset.
  RegistryValue content(Tdword{7});
  struct Case {
    const char* what;
    Error error;
    uint32_t code;
  };
  // The first rows fail in the fixed and mapped levels, the next two because the name cannot
  // become a key file, the last two while reading. For Software\Other the first component opens
  // and the second is refused.
  const Case cases[] = {
      {"value in a predefined key", root->CreateValue(u"V", value), Code::kNotSupported},
      {"value in a directory-mapped key", mapped->CreateValue(u"V", value), Code::kNotSupported},
      {"new key under a predefined level", root->CreateSubkey(u"Hardware", key), Code::kNotSupported},
      {"new key under a fixed level", root->CreateSubkey(u"Software\\Other", key), Code::kNotSupported},
      {"key file named ..", mapped->CreateSubkey(u"..", key), Code::kNotSupported},
      {"key file name with a slash", mapped->CreateSubkey(u"a/b", key), Code::kNotSupported},
      {"unknown type name", OpenAndGetValue(*types, u"Odd", content, false), Code::kInvalidType},
      {"text that does not parse", OpenAndGetValue(*types, u"Junk", content, false), Code::kReadValueFailed},
  };
  const std::map<uint32_t, std::u16string> texts = {
      {Code::kNotSupported, u"This operation on Linux registry is not supported."},
      {Code::kInvalidType, u"Invalid type of value."},
      {Code::kReadValueFailed, u"Failed to read registry value."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.Code(), c.code) << c.what;
    EXPECT_EQ(c.error.Text(), texts.at(c.code)) << c.what;
  }
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(value, nullptr);
  EXPECT_TRUE(Same(content, RegistryValue(Tdword{7}))) << "a failed read leaves the output as it was";
  // An existing child is held and not created, so the refusal of fixed levels to take new children
  // does not come into play.
  EXPECT_FALSE(root->CreateSubkey(u"SOFTWARE", key).Failed()) << "an existing fixed level opens";
  EXPECT_EQ(NameOf(*key), u"Software");

  std::unique_ptr<RegKey> bad;
  // A root code the registry does not serve fails before any handle is made.
  EXPECT_EQ(OpenRootKey(bad, 0x80000004, true).Code(), Code::kBadDirInitializer);
  EXPECT_EQ(bad, nullptr);
  // Last, on a tree of its own: a failed delete has already marked the open nodes below.
  EXPECT_EQ(Root()->DeleteSubkey(u"Software").Code(), Code::kNotSupported);
}

TEST_F(RegistryKeysTest, StorageThatCannotBeMadeOrRemovedReportsIt) {
  // A file where the base directory should be: the file layer's error passes through,
  // also to a lookup, which does not report it as a missing key.
  ASSERT_EQ(mkdir((temp_ / "etc").c_str(), 0755), 0);
  // The empty file takes the place of the directory that Software\Quenlor is mapped to.
  Testing::WriteFile(temp_ / "etc/Quenlor", "");
  std::unique_ptr<RegKey> key;
  Error error = Root()->CreateSubkey(u"Software\\Quenlor\\Doc", key);
  // Just the upper half of the code is compared, which leaves open which file error it was.
  EXPECT_EQ(error.Code() >> 16, 0x0004u) << std::hex << error.Code();
  // The same code as for creating, and therefore not kSubkeyNotFound: a directory that cannot be
  // read says nothing about whether a key exists.
  EXPECT_EQ(Root()->OpenSubkey(u"Software\\Quenlor", key).Code(), error.Code());
  EXPECT_EQ(key, nullptr);

  // A directory entry that is a directory with content cannot be removed as a key file.
  ASSERT_EQ(unlink((temp_ / "etc/Quenlor").c_str()), 0);
  ASSERT_EQ(mkdir((temp_ / "etc/Quenlor").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((temp_ / "etc/Quenlor/Full").c_str(), 0755), 0);
  Testing::WriteFile(temp_ / "etc/Quenlor/Full/inside", "");
  // The plain directory Full is listed as an entry here although it is no document, which is why
  // deleting it can be tried.
  std::unique_ptr<RegKey> mapped = Open(*Root(), u"Software\\Quenlor");
  EXPECT_TRUE(mapped->DeleteSubkey(u"Full").Failed());
  // Deleting must fail as a whole and not empty the directory on the way.
  EXPECT_TRUE(Testing::Exists(temp_ / "etc/Quenlor/Full/inside"));
}

TEST_F(RegistryKeysTest, EveryKindReadsBackAsWritten) {
  // Covers the ends of each kind: empty text, lists and bytes, zero and the largest numbers, an
  // empty string inside a list, and characters that need care in quoted text. The position in this
  // table makes up the value's name, v0 to v9.
  const RegistryValue cases[] = {
      TString(u"text with \"quotes\" and \\ backslash"),
      TString(),
      TMultiString{u"one", u"", u"three"},
      Tdword{0},
      Tdword{0xFFFFFFFF},
      Tqword{0xFFFFFFFFFFFFFFFF},
      TBinaryValue{0x00, 0xFF, 0x7F},
      TBinaryValue{},
      TTypedBinaryValue{0xABCD, {1, 2, 3}},
      TTypedBinaryValue{0, {}},
  };
  {
    std::unique_ptr<RegKey> root = Root();
    std::unique_ptr<RegKey> doc = DocKey(*root);
    for (size_t i = 0; i < std::size(cases); ++i) {
      const std::u16string name = u"v" + FromUtf8(std::to_string(i));
      Set(*doc, name.c_str(), cases[i]);
      EXPECT_TRUE(Same(Get(*doc, name.c_str()), cases[i])) << "in memory, case " << i;
    }
    // Kept out of the table because it does not read back as written: an empty list comes back as
    // a list of one empty string.
    Set(*doc, u"empty list", TMultiString{});
    EXPECT_TRUE(Same(Get(*doc, u"empty list"), RegistryValue(TMultiString{u""})));
  }
  // Released, written, and read back by a new tree.
  std::unique_ptr<RegKey> root = Root();
  std::unique_ptr<RegKey> doc = DocKey(*root);
  for (size_t i = 0; i < std::size(cases); ++i) {
    // A capital V here against the small v used for writing, so the lookup in the loaded document
    // must ignore case too.
    const std::u16string name = u"V" + FromUtf8(std::to_string(i));
    EXPECT_TRUE(Same(Get(*doc, name.c_str()), cases[i])) << "from disk, case " << i;
  }
}

TEST_F(RegistryKeysTest, CreateValueKeepsAnExistingValue) {
  std::unique_ptr<RegKey> root = Root();
  std::unique_ptr<RegKey> doc = DocKey(*root);
  std::unique_ptr<RegValue> fresh = Value(*doc, u"Fresh");
  // Starts as a number, so the empty string below must come from the value and not from the
  // variable.
  RegistryValue read(Tdword{1});
  ASSERT_FALSE(fresh->GetValue(read, true).Failed());
  EXPECT_TRUE(Same(read, RegistryValue(TString())));
  EXPECT_EQ(read.which(), int(RegistryValueKind::kString));

  Set(*doc, u"Kept", Tqword{42});
  // Creating under another spelling must neither rename the value nor reset it to an empty string.
  std::unique_ptr<RegValue> again = Value(*doc, u"KEPT");
  EXPECT_EQ(NameOf(*again), u"Kept");
  EXPECT_TRUE(Same(Get(*doc, u"kept"), RegistryValue(Tqword{42})));
  // Two names and not three: KEPT made no new entry.
  EXPECT_EQ(ValueNames(*doc), (Names{u"Fresh", u"Kept"}));
}

TEST_F(RegistryKeysTest, HandlesAreReplacedOnlyOnSuccessAndOutliveTheirParents) {
  std::unique_ptr<RegKey> root = Root();
  std::unique_ptr<RegKey> key = DocKey(*root);
  Create(*key, u"A\\B");
  // The handle may hand its own slot to the result.
  ASSERT_FALSE(key->OpenSubkey(u"A", key).Failed());
  // The call assigned to the pointer that owned the object it ran on. That works because
  // OpenSubkey replaces its output as the last step.
  EXPECT_EQ(NameOf(*key), u"A");
  RegKey* before = key.get();
  EXPECT_TRUE(key->OpenSubkey(u"Missing", key).Failed());
  // The same address shows that the failed call kept the old handle and did not swap in another
  // one for A.
  EXPECT_EQ(key.get(), before);

  std::unique_ptr<RegValue> value = Value(*key, u"V");
  // From here on the value handle alone keeps the document in memory; reading and writing must
  // work without any key handle.
  key.reset();
  root.reset();
  ASSERT_FALSE(value->SetValue(Tdword{5}).Failed());
  RegistryValue read;
  ASSERT_FALSE(value->GetValue(read, false).Failed());
  EXPECT_TRUE(Same(read, RegistryValue(Tdword{5})));
  value.reset();  // the last holder: the document is written now

  std::unique_ptr<RegKey> again = Root();
  // A new tree finds the number, so it was the value's release that wrote the document, not the
  // earlier release of the keys.
  EXPECT_TRUE(Same(Get(*Open(*again, u"Software\\Quenlor\\Doc\\A"), u"V"), RegistryValue(Tdword{5})));
}

TEST_F(RegistryKeysTest, DeletedEntriesRefuseEveryStorageOperation) {
  std::unique_ptr<RegKey> root = Root();
  std::unique_ptr<RegKey> doc = DocKey(*root);
  std::unique_ptr<RegKey> x = Create(*doc, u"X");
  // Lies below the key that is deleted later. Its handle must learn of the deletion although
  // nobody names Y.
  std::unique_ptr<RegKey> below = Create(*x, u"Y");
  Set(*below, u"V", Tdword{1});
  std::unique_ptr<RegValue> value = Value(*below, u"V");
  // Made while X still exists, unlike the iterators asked for further down, which must come back
  // null.
  std::unique_ptr<RegKey::KeyIterator> keys = x->CreateKeyIterator();
  ASSERT_TRUE(keys && keys->IsValid());
  ASSERT_FALSE(doc->DeleteSubkey(u"x").Failed());

  std::unique_ptr<RegKey> key;
  std::unique_ptr<RegValue> made;
  RegistryValue read(Tdword{9});
  for (RegKey* gone : {x.get(), below.get()}) {
    SCOPED_TRACE(ToUtf8(NameOf(*gone)));
    // The list is filled before the first comparison, so all six calls have run by then. They
    // share key and made, which must still be null at the end.
    for (const Error& error :
         {gone->CreateSubkey(u"Z", key), gone->OpenSubkey(u"Y", key), gone->DeleteSubkey(u"Y"),
          gone->CreateValue(u"V", made), gone->OpenValue(u"V", made), gone->DeleteValue(u"V")})
      EXPECT_EQ(error.Code(), Code::kDeletedItem);
    EXPECT_EQ(gone->CreateKeyIterator(), nullptr);
    EXPECT_EQ(gone->CreateValueIterator(), nullptr);
  }
  // The value sits two levels below the deleted key and refuses both reading and writing.
  EXPECT_EQ(value->GetValue(read, false).Code(), Code::kDeletedItem);
  EXPECT_EQ(value->SetValue(Tdword{2}).Code(), Code::kDeletedItem);
  EXPECT_TRUE(Same(read, RegistryValue(Tdword{9})));
  EXPECT_EQ(NameOf(*value), u"V") << "the name outlives the entry";
  // The iterator stood on Y before. After the deletion it must report its end, and stepping or
  // reading it must do no harm.
  EXPECT_FALSE(keys->IsValid());
  keys->Next();
  EXPECT_EQ(**keys, nullptr);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(made, nullptr);

  // A new key of the same name is a new entry the old handles do not see.
  std::unique_ptr<RegKey> fresh = Create(*doc, u"X");
  // Y belonged to the old X and must not show up under the new one.
  EXPECT_EQ(SubkeyNames(*fresh), Names{});
  // The old handle stays bound to the deleted entry, although its name is in use again.
  EXPECT_EQ(x->CreateKeyIterator(), nullptr);
}

TEST_F(RegistryKeysTest, DeletingRemovesDocumentsElementsAndValues) {
  std::unique_ptr<RegKey> root = Root();
  {
    std::unique_ptr<RegKey> doc = DocKey(*root);
    Create(*doc, u"Keep\\Inner");
    Create(*doc, u"Drop\\Inner");
    Set(*doc, u"KeepValue", Tdword{1});
    Set(*doc, u"DropValue", Tdword{2});
  }
  // root is still open; what keeps a document from being written is a handle into it, not one to
  // the levels above.
  ASSERT_TRUE(Testing::Exists(DocPath()));
  std::unique_ptr<RegKey> doc = Open(*root, u"Software\\Quenlor\\Doc");
  // Drop still holds Inner, so this removes a key that is not empty, again with another spelling.
  EXPECT_FALSE(doc->DeleteSubkeyTree(u"DROP").Failed());
  EXPECT_FALSE(doc->DeleteValue(u"dropvalue").Failed());
  EXPECT_EQ(SubkeyNames(*doc), Names{u"Keep"});
  EXPECT_EQ(ValueNames(*doc), Names{u"KeepValue"});
  doc.reset();

  // Goes through a tree of its own, so the names below are read from the file and not from the
  // first tree's memory.
  std::unique_ptr<RegKey> mapped = Open(*Root(), u"Software\\Quenlor");
  // The temporary handle to Doc is gone at the end of this statement, before the file is deleted.
  EXPECT_EQ(SubkeyNames(*Open(*mapped, u"Doc")), Names{u"Keep"}) << "written back";
  EXPECT_FALSE(mapped->DeleteSubkey(u"doc").Failed());
  EXPECT_FALSE(Testing::Exists(DocPath())) << "a file-level key is its whole file";
  // The directory level notices the missing file at once, without being opened again.
  EXPECT_EQ(mapped->DeleteSubkey(u"Doc").Code(), Code::kSubkeyNotFound);
}

TEST_F(RegistryKeysTest, DeleteSubkeyTreeActsAsDeleteSubkey) {
  // A whole key, a nested one, a trailing backslash, the empty name, and names missing at the
  // first or the second level.
  const char16_t* paths[] = {u"A", u"a\\b", u"A\\", u"", u"Missing", u"A\\Missing"};
  for (const char16_t* path : paths) {
    Error results[2];
    Names left[2];
    // Each path is tried on two documents of the same shape, one per function. The documents stay
    // on disk from path to path.
    for (int tree = 0; tree < 2; ++tree) {
      std::unique_ptr<RegKey> root = Root();
      std::unique_ptr<RegKey> doc = Create(*root, tree == 0 ? u"Software\\Quenlor\\One" : u"Software\\Quenlor\\Two");
      // Restores the shape after an earlier path has removed A or B; what is still there is just
      // opened.
      Create(*doc, u"A\\B");
      results[tree] = tree == 0 ? doc->DeleteSubkey(path) : doc->DeleteSubkeyTree(path);
      left[tree] = SubkeyNames(*doc);
      if (std::unique_ptr<RegKey> a; !doc->OpenSubkey(u"A", a).Failed()) {
        // Adds the second level to the result, so that a\b, which leaves A without B, differs from
        // a call that removed nothing.
        for (const std::u16string& name : SubkeyNames(*a)) left[tree].push_back(u"A\\" + name);
      }
    }
    EXPECT_EQ(results[0].Code(), results[1].Code()) << ToUtf8(path);
    EXPECT_EQ(WideParam(results[0], "Key"), WideParam(results[1], "Key")) << ToUtf8(path);
    EXPECT_EQ(left[0], left[1]) << ToUtf8(path);
  }
}

TEST_F(RegistryKeysTest, IteratorsWalkOneKindInStorageOrder) {
  std::unique_ptr<RegKey> root = Root();
  EXPECT_EQ(SubkeyNames(*root), Names{u"Software"});
  EXPECT_EQ(ValueNames(*root), Names{});
  std::unique_ptr<RegKey> doc = DocKey(*root);
  // Values and keys are made in turns, so each iterator has to skip entries of the other kind
  // between its own.
  Set(*doc, u"V1", Tdword{1});
  Create(*doc, u"K1");
  Set(*doc, u"V2", Tdword{2});
  Create(*doc, u"K2");
  Create(*doc, u"K3");
  EXPECT_EQ(SubkeyNames(*doc), (Names{u"K1", u"K2", u"K3"}));
  EXPECT_EQ(ValueNames(*doc), (Names{u"V1", u"V2"}));

  // Handles from an iterator are full handles.
  auto values = doc->CreateValueIterator();
  ASSERT_TRUE(values->IsValid());
  // values is a smart pointer, so the iterator's own operator-> has to be called by name. The
  // handle it returns lives until the end of the statement, long enough to store the new number.
  ASSERT_FALSE(values->operator->()->SetValue(Tqword{11}).Failed());
  EXPECT_TRUE(Same(Get(*doc, u"V1"), RegistryValue(Tqword{11})));
  auto keys = doc->CreateKeyIterator();
  std::unique_ptr<RegKey> deep;
  // The iterator stands on K1, so the new key ends up there; the path k1\deep below confirms it.
  ASSERT_FALSE(keys->operator->()->CreateSubkey(u"Deep", deep).Failed());
  EXPECT_EQ(NameOf(*Open(*doc, u"k1\\deep")), u"Deep");

  std::unique_ptr<RegKey> empty = Open(*doc, u"K2");
  auto none = empty->CreateValueIterator();
  // An existing key without values gives a real iterator that is at its end. Null is kept for keys
  // that cannot be walked.
  ASSERT_NE(none, nullptr);
  EXPECT_FALSE(none->IsValid());
  none->Next();
  EXPECT_FALSE(none->IsValid());
  EXPECT_EQ(**none, nullptr);
}

TEST_F(RegistryKeysTest, IteratorsSurviveChangesToTheKey) {
  std::unique_ptr<RegKey> root = Root();
  std::unique_ptr<RegKey> doc = DocKey(*root);
  const Names all = {u"A", u"B", u"C", u"D", u"E", u"F"};
  for (const std::u16string& name : all) {
    // Values A to F alternate with keys KA to KF. A position that shifts by one after a deletion
    // therefore lands on the other kind.
    Set(*doc, name.c_str(), Tdword{1});
    Create(*doc, (u"K" + name).c_str());
  }
  // Each step deletes the entry just seen and one ahead, and adds one: every entry
  // handed out is a live value of this key, and none is seen twice in a row.
  Names seen;
  int added = 0;
  for (auto it = doc->CreateValueIterator(); it->IsValid(); it->Next()) {
    std::unique_ptr<RegValue> value = **it;
    // The deletions may leave the iterator on no value at all for a moment; it then hands out
    // null, and the loop steps on.
    if (!value) continue;
    const std::u16string name = NameOf(*value);
    ASSERT_TRUE(seen.empty() || seen.back() != name);
    seen.push_back(name);
    RegistryValue read;
    // Reading proves that the handle is live: a deleted value would answer kDeletedItem.
    EXPECT_FALSE(value->GetValue(read, false).Failed()) << ToUtf8(name);
    value.reset();
    EXPECT_FALSE(doc->DeleteValue(name.c_str()).Failed()) << ToUtf8(name);
    // The result is not checked, because D can be removed once and later rounds find it gone.
    doc->DeleteValue(u"D");
    // At most three additions, N0 to N2, so the walk has an end: six values at the start and three
    // more make nine.
    if (added < 3) Set(*doc, (u"N" + FromUtf8(std::to_string(added++))).c_str(), Tdword{2});
    // Well above those nine, this turns an endless walk into a failure.
    ASSERT_LT(seen.size(), 20u);
  }
  EXPECT_FALSE(seen.empty());
  for (const std::u16string& name : seen) EXPECT_FALSE(name.starts_with(u"K")) << "a key handed out as a value";
  // Keys are untouched by all this.
  EXPECT_EQ(SubkeyNames(*doc).size(), all.size());
}

TEST_F(RegistryKeysTest, TreesShareOnlyTheFiles) {
  std::unique_ptr<RegKey> first = Root();
  std::unique_ptr<RegKey> firstDoc = DocKey(*first);
  Set(*firstDoc, u"V", Tdword{1});
  // Opened before the document is on disk, and used again after it has been written.
  std::unique_ptr<RegKey> second = Root();
  std::unique_ptr<RegKey> missing;
  EXPECT_EQ(second->OpenSubkey(u"Software\\Quenlor\\Doc", missing).Code(), Code::kSubkeyNotFound)
      << "not written while the first tree holds the document";
  // The last handle into the document goes, which writes the file, while the first tree itself
  // stays open.
  firstDoc.reset();
  // The second tree finds the new file although its earlier lookup failed, so that failure was not
  // remembered.
  EXPECT_TRUE(Same(Get(*Open(*second, u"Software\\Quenlor\\Doc"), u"V"), RegistryValue(Tdword{1})));
}

TEST_F(RegistryKeysTest, CurrentUserKeysLiveInTheUsersDirectory) {
  {
    std::unique_ptr<RegKey> user = Root(RegRoot::kCurrentUser);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(NameOf(*user), u"HKEY_CURRENT_USER");
    // The temporary key and the value handle inside Set are gone after this statement, so the
    // document can be written before the file is looked for.
    Set(*Create(*user, u"Prefs\\Window"), u"Width", Tdword{640});
  }
  const std::string dir = ToUtf8(Registry::UserRegistryDirectory(Registry::CurrentUserHome()));
  // The first component, Prefs, becomes the file name; Window is kept inside that document and
  // gets no file.
  EXPECT_TRUE(Testing::Exists(temp_.path() + dir + "/.hkcu_Prefs.config")) << dir;
  // Read through another tree and in small letters, so both the file name and the names inside are
  // matched without regard to case.
  EXPECT_TRUE(Same(Get(*Open(*Root(RegRoot::kCurrentUser), u"prefs\\window"), u"width"), RegistryValue(Tdword{640})));
}

TEST_F(RegistryKeysTest, ThreadsChangeOneDocumentThroughTheirOwnHandles) {
  constexpr int kThreads = 6;
  constexpr int kValues = 40;
  {
    std::unique_ptr<RegKey> root = Root();
    // Written at once, so that the threads load the document from disk: what they change
    // then lives in the memory of the loaded document.
    {
      std::unique_ptr<RegKey> doc = DocKey(*root);
      Set(*doc, u"Start", Tdword{0});
      // Own0 to Own5 exist before the threads start, so each thread opens its key and does not
      // create it.
      for (int t = 0; t < kThreads; ++t) Set(*Create(*doc, FromUtf8("Own" + std::to_string(t)).c_str()), u"V", Tdword{0});
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // One key all threads share, and one of each thread's own in the same document.
        std::unique_ptr<RegKey> shared = Open(*root, u"Software\\Quenlor\\Doc");
        std::unique_ptr<RegKey> own = Create(*shared, FromUtf8("Own" + std::to_string(t)).c_str());
        for (int i = 0; i < kValues; ++i) {
          // The thread number is part of the name, so no two threads write the same value and the
          // totals at the end can be worked out.
          const std::u16string name = FromUtf8("t" + std::to_string(t) + "_" + std::to_string(i));
          Set(*shared, name.c_str(), Tdword(i));
          Set(*own, name.c_str(), TString(name));
          // Rewrites one value with text that grows from 0 to 312 characters, so the stored size
          // changes each time.
          Set(*own, u"V", TString(std::u16string(size_t(i * 8), u'x')));
          // The names are not checked, since other threads change the list meanwhile. What counts
          // is that walking it during those changes works.
          ValueNames(*shared);
          SubkeyNames(*shared);
          // Removes every fourth value again: i = 3, 7 and so on up to 39, which is 10 of 40 and
          // leaves 30 for each thread.
          if (i % 4 == 3) {
            EXPECT_FALSE(shared->DeleteValue(name.c_str()).Failed());
          }
        }
      });
    // All threads must be done before root and the vector go out of scope.
    for (std::thread& t : threads) t.join();
  }
  std::unique_ptr<RegKey> doc = Open(*Root(), u"Software\\Quenlor\\Doc");
  // Start and 30 values from each of six threads: 1 + 6 * 40 * 3 / 4 = 181. Fewer would mean a
  // lost change.
  EXPECT_EQ(ValueNames(*doc).size(), size_t(1 + kThreads * kValues * 3 / 4));
  ASSERT_EQ(SubkeyNames(*doc).size(), size_t(kThreads));
  // Nothing is deleted from a thread's own key: its 40 values and V, which was there before, make
  // 41.
  EXPECT_EQ(ValueNames(*Open(*doc, u"Own3")).size(), size_t(kValues + 1));
}

TEST_F(RegistryKeysTest, RegistryReadValueWantsTheKindItIsGiven) {
  std::unique_ptr<RegKey> root = Root();
  std::unique_ptr<RegKey> doc = DocKey(*root);
  Set(*doc, u"Number", Tdword{7});
  Set(*doc, u"Text", TString(u"1"));

  Tdword number = 0;
  EXPECT_FALSE(RegistryReadValue(*doc, u"number", number).Failed());
  EXPECT_EQ(number, 7u);
  TString text;
  EXPECT_FALSE(RegistryReadValue(*doc, u"Text", text).Failed());
  EXPECT_EQ(text, u"1");

  Tdword untouched = 3;
  // The stored text "1" could be read as a number, but the kind decides and nothing is converted.
  Error mismatch = RegistryReadValue(*doc, u"Text", untouched);
  EXPECT_EQ(mismatch.Code(), Code::kValueTypeMismatch);
  EXPECT_EQ(mismatch.Text(), u"The specified registry value type is mismatched.");
  EXPECT_STREQ(mismatch.First()->location.file, "core/include/common/registry/helpers");
  EXPECT_EQ(FunctionOf(mismatch), "RegistryReadValue");
  EXPECT_EQ(mismatch.First()->location.line, 82u);
  Tqword wide = 3;
  // A Tdword is not widened to a Tqword either, although the number would fit.
  EXPECT_EQ(RegistryReadValue(*doc, u"Number", wide).Code(), Code::kValueTypeMismatch);
  // A missing value keeps its own code and is not reported as a mismatch.
  EXPECT_EQ(RegistryReadValue(*doc, u"Missing", untouched).Code(), Code::kValueNotFound);
  // Neither the mismatches nor the missing value may write to the output.
  EXPECT_EQ(untouched, 3u);
  EXPECT_EQ(wide, 3u);
}

}  // namespace
}  // namespace Common
