// Reading a document file's bytes: the size the file reports only sizes the buffer, and
// the bytes read are the ones the parser then sees; comparing them with bytes loaded
// before tells every difference.
#include "core/common/registry/linux/registry_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace Common::Registry {
namespace {

// A file of fixed content that reports a size of its own, as a file that grows or
// shrinks between the size and the read does.
class ReportedSizeFile final : public ri_file {
 public:
  ReportedSizeFile(std::string content, uint64_t reported) : content_(std::move(content)), reported_(reported) {}
  using i_file::Read;
  void Read(void* buffer, uint64_t length, uint64_t& count) override {
    count = std::min<uint64_t>(length, content_.size() - position_);
    std::memcpy(buffer, content_.data() + position_, size_t(count));
    position_ += size_t(count);
  }
  uint64_t GetSize() override { return reported_; }
  int64_t SeekSet(int64_t offset) override { return int64_t(position_ = size_t(offset)); }
  int64_t SeekCur(int64_t offset) override { return SeekSet(int64_t(position_) + offset); }
  int64_t SeekEnd(int64_t offset) override { return SeekSet(int64_t(content_.size()) + offset); }

 private:
  std::string content_;
  uint64_t reported_;
  size_t position_ = 0;
};

TEST(ReadDocumentBytesTest, ReadsToTheEndWhateverSizeTheFileReports) {
  const std::string document = "<registry name=\"K\"><value name=\"v\" type=\"Tdword\">1</value></registry>";
  struct Case {
    const char* what;
    uint64_t reported;
    DocumentState state;
    std::string bytes;
  };
  const Case cases[] = {
      {"the size of the content", document.size(), DocumentState::kRead, document},
      {"grown since the size was taken", 1, DocumentState::kRead, document},
      {"shrunk since the size was taken", 10 * document.size(), DocumentState::kRead, document},
      {"reported empty", 0, DocumentState::kEmpty, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportedSizeFile file(document, c.reported);
    file.SeekSet(5);
    std::string bytes = "left over";
    EXPECT_EQ(ReadDocumentBytes(file, bytes), c.state);
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(CompareDocumentBytesTest, TellsTheSameBytesFromAnyOthers) {
  // Longer than one piece read at a time, so that a difference past the first is seen.
  std::string document = "<registry name=\"K\">";
  while (document.size() < 40000) document += "<value name=\"v\" type=\"Tdword\">\"1\"</value>";
  document += "</registry>";
  std::string lastChanged = document;
  lastChanged[lastChanged.size() - 2] = 'X';
  struct Case {
    const char* what;
    std::string onDisk;
    DocumentMatch match;
  };
  const Case cases[] = {
      {"the same bytes", document, DocumentMatch::kSame},
      {"a byte changed far in", lastChanged, DocumentMatch::kDifferent},
      {"cut short", document.substr(0, document.size() - 1), DocumentMatch::kDifferent},
      {"grown by a byte", document + "\n", DocumentMatch::kDifferent},
      {"emptied", "", DocumentMatch::kDifferent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportedSizeFile file(c.onDisk, c.onDisk.size());
    file.SeekSet(5);
    EXPECT_EQ(CompareDocumentBytes(file, document), c.match);
  }
  ReportedSizeFile empty("", 0);
  EXPECT_EQ(CompareDocumentBytes(empty, ""), DocumentMatch::kSame);
}

TEST(ParseDocumentTest, ParsesTheBytesOrLeavesNoTree) {
  std::unique_ptr<XmlElement> root;
  ASSERT_EQ(ParseDocument("<registry name=\"K\"><value name=\"v\"/></registry>", root), DocumentState::kRead);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->children.size(), 1u);
  EXPECT_EQ(ParseDocument("<registry name=\"K\"><value", root), DocumentState::kUnreadable);
  EXPECT_EQ(root, nullptr);
}

}  // namespace
}  // namespace Common::Registry
