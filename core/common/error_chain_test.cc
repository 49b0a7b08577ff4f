// The serialised form of error chains, byte for byte, and its bounded reader.
#include "core/common/error_chain.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/common/build_number.h"
#include "core/common/dynamic_buffer.h"

namespace Common {
namespace {

// The tests spell out the expected serialised bytes by hand and compare them with the output of
// SerializeErrorChain as whole strings, so that a change of field order, width or terminator
// shows. The same bytes then go through DeserializeErrorChain, whole, cut short and damaged. Two
// further tests cover DynamicBuffer, the store the chain writer appends to.
std::string Bytes(const SerializedChain& chain) {
  return std::string(reinterpret_cast<const char*>(chain.bytes.get()), chain.size);
}

// Lowest byte first: Le(0x40003, 4) gives 03 00 04 00.
std::string Le(uint64_t value, size_t width) {
  std::string out;
  for (size_t i = 0; i < width; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

TEST(ErrorChainTest, SinglePlainRecordWithoutLocation) {
  Error e(0x40003, SourceLocation{});
  // The explicit lengths keep the zero bytes that a plain literal would end at: "$module\0A" is 7
  // characters, a zero and the type, 9 in all. An empty location adds no parameters, so the tag's
  // zero is followed directly by the record's closing one.
  std::string expected = std::string("\x01", 1) + Le(0x40003, 4) + Le(0, 8) + std::string("\0", 1) +
                         std::string("$module\0A", 9) + Common::kModuleTag + std::string("\0\0", 2);
  EXPECT_EQ(Bytes(SerializeErrorChain(e)), expected);
}

TEST(ErrorChainTest, SuccessIsTheVersionByteAlone) {
  SerializedChain chain = SerializeErrorChain(Success());
  EXPECT_EQ(Bytes(chain), "\x01");
  auto records = DeserializeErrorChain({chain.bytes.get(), chain.size});
  ASSERT_TRUE(records);
  EXPECT_TRUE(records->empty());
}

TEST(ErrorChainTest, LocationTextsAndPosixCause) {
  constexpr SourceFile kFile{"core/file/unix/posixsp"};
  Error e(0x40011, kFile.At("Open", 671), u"\u00E9\U0001F600");
  AddPosixError(e, ENOENT);
  std::string posix = std::strerror(ENOENT);
  // The 16-bit text is three units, the last two a surrogate pair, and becomes 2 + 4 UTF-8 bytes.
  // The cause's id is computed with an empty function name, so the test also relies on the id not
  // depending on the function.
  std::string expected = std::string("\x01", 1) +
      Le(0x40011, 4) + Le(kFile.At("Open", 671).id, 8) + "\xC3\xA9\xF0\x9F\x98\x80" + std::string("\0", 1) +
      std::string("$module\0A", 9) + Common::kModuleTag + std::string("\0", 1) +
      std::string("$file\0A", 7) + "core/file/unix/posixsp" + std::string("\0", 1) +
      std::string("$func\0A", 7) + "Open" + std::string("\0", 1) +
      std::string("$line\0N", 7) + Le(671, 8) + std::string("\0", 1) +
      Le(0xFFF1, 4) + Le(SourceFile("core/common/error").At("", 346).id, 8) + posix + std::string("\0", 1) +
      std::string("code\0N", 6) + Le(ENOENT, 8) +
      std::string("$module\0A", 9) + Common::kModuleTag + std::string("\0", 1) +
      std::string("$file\0A", 7) + "core/common/error" + std::string("\0", 1) +
      std::string("$func\0A", 7) + "AddPosixError" + std::string("\0", 1) +
      std::string("$line\0N", 7) + Le(346, 8) + std::string("\0", 1);
  SerializedChain chain = SerializeErrorChain(e);
  EXPECT_EQ(Bytes(chain), expected);

  auto records = DeserializeErrorChain({chain.bytes.get(), chain.size});
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ((*records)[0].code, 0x40011u);
  EXPECT_EQ((*records)[0].text, "\xC3\xA9\xF0\x9F\x98\x80");
  // These are $module, $file, $func and $line in the order written, so index 1 is the file and 3
  // the line.
  ASSERT_EQ((*records)[0].params.size(), 4u);
  EXPECT_EQ((*records)[0].params[1].text, "core/file/unix/posixsp");
  EXPECT_EQ((*records)[0].params[3].number, 671u);
  EXPECT_EQ((*records)[1].params[0].name, "code");
  EXPECT_EQ((*records)[1].params[0].number, uint64_t{ENOENT});
}

// Every proper prefix of a valid chain, and a handful of damaged ones, are refused.
TEST(ErrorChainTest, ReaderRefusesTruncatedAndDamagedInput) {
  Error e(0x40011, SourceFile("x").At("f", 1), "t");
  AddPosixError(e, 5);
  SerializedChain chain = SerializeErrorChain(e);
  std::string full = Bytes(chain);
  for (size_t n = 0; n < full.size(); ++n) {
    auto p = reinterpret_cast<const uint8_t*>(full.data());
    // A prefix ending exactly at a record boundary is itself a valid shorter chain (the
    // version byte alone is one without records).
    auto records = DeserializeErrorChain({p, n});
    // Any other cut leaves a field or the closing empty name incomplete, which gives null.
    if (records) {
      EXPECT_EQ(records->size(), n == 1 ? 0u : 1u) << n;
    }
  }
  std::string badVersion = full;
  badVersion[0] = 2;
  std::string badType = full;
  // Seven characters and their zero byte come before the type, so offset 8 hits the 'A'.
  badType[full.find("$module") + 8] = 'Z';
  for (const std::string& bad : {badVersion, badType, std::string()}) {
    EXPECT_FALSE(DeserializeErrorChain({reinterpret_cast<const uint8_t*>(bad.data()), bad.size()}));
  }
}

TEST(DynamicBufferTest, AppendGrowsWriteAtDoesNot) {
  DynamicBuffer b;
  ASSERT_TRUE(b.Append("abc", 3));
  ASSERT_TRUE(b.Append(nullptr, 2));
  b.WriteAt(1, "XY", 2);
  b.WriteAt(4, "long", 4);  // would grow: ignored
  // Three letters and two zeros; the write at 4 would have ended at 8.
  EXPECT_EQ(b.Size(), 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.Data()), 5), std::string("aXY\0\0", 5));
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(b.Append("0123456789", 10));
  EXPECT_EQ(b.Size(), 10005u);
  EXPECT_EQ(b.Data()[10004], '9');
}

TEST(DynamicBufferTest, ReserveKeepsTheBytesAndAppendsWithinItStayInPlace) {
  DynamicBuffer b;
  ASSERT_TRUE(b.Append("abc", 3));
  ASSERT_TRUE(b.Reserve(1000));
  // An unchanged pointer shows that nothing was reallocated: 3 + 99 * 10 = 993 bytes fit the 1000
  // reserved.
  const uint8_t* data = b.Data();
  ASSERT_TRUE(b.Reserve(10));  // smaller than the room there is: nothing changes
  for (int i = 0; i < 99; ++i) ASSERT_TRUE(b.Append("0123456789", 10));
  EXPECT_EQ(b.Data(), data);
  EXPECT_EQ(b.Size(), 993u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.Data()), 5), "abc01");
}

}  // namespace
}  // namespace Common
