// Records with path parameters: what they answer, and that copies made by sharing,
// POSIX causes and WithCause keep their texts.
#include "core/common/error_path_kinds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/common/current_catalogue.h"
#include "core/common/error.h"

namespace Common {
namespace {

constexpr SourceFile kSource{"core/file/unix/posixsp"};

struct Param {
  const char* name;
  const char* value;
};

void ExpectParams(const Error& error, const char* names, std::initializer_list<Param> params) {
  const ErrorRecord& r = *error.First();
  EXPECT_STREQ(r.kind->GetParamNames(&r), names);
  for (const Param& p : params) EXPECT_STREQ(RecordStringParam(r, p.name), p.value) << p.name;
  EXPECT_STREQ(RecordStringParam(r, "$module"), kModuleTag);
  EXPECT_EQ(RecordStringParam(r, "other"), nullptr);
  EXPECT_EQ(r.kind->GetWideStringParam(&r, "path"), nullptr);
  EXPECT_EQ(RecordText(r), u"Message text.");
}

TEST(ErrorPathKinds, AnswerTheirParametersAlsoInCopies) {
  const auto at = kSource.At("Open", 671);
  const Error errors[] = {
      PathError(0x40007, at, u"Message text.", "/a/b"),
      TwoPathError(0x40009, at, u"Message text.", "/old", ""),
      PathNameError(0x40003, at, u"Message text.", "/f", "user.x"),
  };
  const char* names[] = {"path,$module", "path1,path2,$module", "path,name,$module"};
  const std::initializer_list<Param> params[] = {
      {{"path", "/a/b"}}, {{"path1", "/old"}, {"path2", ""}}, {{"path", "/f"}, {"name", "user.x"}}};
  for (size_t i = 0; i < 3; ++i) {
    ExpectParams(errors[i], names[i], params[i]);
    // A second holder makes AddPosixError work on a byte copy of the record.
    Error copy = errors[i];
    AddPosixError(copy, 2);
    ASSERT_NE(copy.First(), errors[i].First());
    ExpectParams(copy, names[i], params[i]);
    EXPECT_EQ(errors[i].First()->cause, nullptr);
    EXPECT_EQ(copy.First()->location.line, 671u);
  }
}

// The parameters follow the message when it is copied and the fixed fields when it is
// referenced or absent; a wrong offset shows as a wrong path.
TEST(ErrorPathKinds, ParametersStayFoundWhereverTheMessageIs) {
  alignas(4) char16_t catalogue[16] = {};
  const uint32_t size = sizeof catalogue;
  std::memcpy(catalogue, &size, sizeof size);
  std::memcpy(catalogue + 4, u"listed", sizeof u"listed");
  const auto at = kSource.At("Open", 671);

  PublishCurrentCatalogue(reinterpret_cast<const std::byte*>(catalogue));
  const struct {
    Error error;
    std::u16string text;
  } cases[] = {
      {TwoPathError(0x40009, at, catalogue + 4, "/from", "/to"), u"Xisted"},
      {TwoPathError(0x40009, at, u"copied", "/from", "/to"), u"copied"},
      {TwoPathError(0x40009, at, nullptr, "/from", "/to"), u""},
  };
  PublishCurrentCatalogue(nullptr);
  catalogue[4] = u'X';  // only the referenced message follows the catalogue

  for (const auto& c : cases) {
    const Error clone = Error::Adopt(c.error.First()->kind->Clone(c.error.First()));
    for (const Error* e : {&c.error, &clone}) {
      EXPECT_EQ(e->Text(), c.text);
      EXPECT_STREQ(RecordStringParam(*e->First(), "path1"), "/from");
      EXPECT_STREQ(RecordStringParam(*e->First(), "path2"), "/to");
    }
  }
}

TEST(ErrorPathKinds, WithCauseChainsWithoutTouchingTheOriginal) {
  Error cause(0x40017, kSource.At("DoLockFileHandle", 189), u"Lock text.");
  AddPosixError(cause, 11);
  const Error top = PathError(0x40014, kSource.At("Open", 708), u"Message text.", "/p");
  const Error chained = WithCause(top, cause);
  EXPECT_EQ(top.First()->cause, nullptr);
  ASSERT_EQ(chained.First()->cause, cause.First());
  EXPECT_EQ(chained.First()->cause->cause->code, kCodePosix);
  EXPECT_STREQ(RecordStringParam(*chained.First(), "path"), "/p");
}

}  // namespace
}  // namespace Common
