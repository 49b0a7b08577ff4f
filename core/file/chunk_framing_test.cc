// Framed restore streams through a real descriptor: frames written come back with their
// types and payloads (also when the processor reads only part of one), and each kind of
// damage is named with its place and stops a restore instead of ending it quietly.
#include "core/file/chunk_framing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/file/backup_streams.h"
#include "core/file/chunk_encoding.h"
#include "tests/support/temp_dir.h"

namespace {

namespace R = RestoreHelpers;

// A descriptor reading the given bytes from the start of a temporary file.
class StreamFile {
 public:
  explicit StreamFile(const std::string& bytes) {
    file_ = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    // The reader works on the descriptor and not on the FILE, so the bytes must leave the stdio
    // buffer and the offset must go back to 0 before fd() is handed out.
    std::fflush(file_);
    std::rewind(file_);
  }
  // Closing the FILE closes the descriptor as well, so a StreamFile must outlive the reader that
  // uses its fd().
  ~StreamFile() { std::fclose(file_); }
  int fd() const { return fileno(file_); }

 private:
  FILE* file_;
};

// A frame is one type byte, the payload length as eight little-endian bytes, and the payload.
// Frame(0, "n") is therefore 1 + 8 + 1 = 10 bytes long.
std::string Frame(uint8_t type, const std::string& payload) {
  std::string out(1, static_cast<char>(type));
  R::AppendLE64(out, payload.size());
  return out + payload;
}

// Reads until a Read reports 0 bytes; n starts at 1 only to enter the loop. A failure is not
// reported here, so callers look at the reader's Failure() afterwards.
std::string ReadAll(i_file& payload) {
  std::string out;
  char buf[1000];
  for (uint64_t n = 1; n > 0;) {
    payload.Read(buf, sizeof buf, n);
    out.append(buf, n);
  }
  return out;
}

TEST(ChunkFraming, WrittenFramesReadBackInOrder) {
  Testing::TempDir tmp("chunk_framing");
  const std::string path = tmp / "stream";
  const std::string big(300000, 'b');  // larger than the reader's buffer
  {
    FILE* out = std::fopen(path.c_str(), "wb");
    R::FramedChunkWriter writer(fileno(out));
    EXPECT_TRUE(writer.WriteHeader("entry"));
    EXPECT_TRUE(writer.WriteChunk(6, "attrs"));
    EXPECT_TRUE(writer.WriteChunk(4, big));
    EXPECT_TRUE(writer.WriteChunk(7, ""));
    // The announced length of 4 is filled by two writes of 2 bytes, which must read back as one
    // payload.
    EXPECT_TRUE(writer.BeginChunk(5, 4) && writer.WriteBytes("ab", 2) && writer.WriteBytes("cd", 2));
    std::fclose(out);
  }
  FILE* in = std::fopen(path.c_str(), "rb");
  R::FramedChunkReader reader(fileno(in));
  std::string name;
  ASSERT_TRUE(reader.ReadHeader(name));
  EXPECT_EQ(name, "entry");
  uint8_t type = 0;
  R::restore_chunk* chunk = reader.NextChunk(type);
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(type, 6);
  EXPECT_EQ(ReadAll(chunk->Payload()), "attrs");
  chunk->Release();

  chunk = reader.NextChunk(type);
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(type, 4);
  char first[10];
  // Only 10 of 300000 bytes are taken. If Release did not pass over the other 299990, the next
  // NextChunk would take payload bytes for a frame header.
  chunk->Payload().Read(first, sizeof first);  // the rest is skipped by Release
  EXPECT_EQ(std::string(first, 10), big.substr(0, 10));
  chunk->Release();

  chunk = reader.NextChunk(type);
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(type, 7);
  EXPECT_EQ(ReadAll(chunk->Payload()), "");
  chunk->Release();

  chunk = reader.NextChunk(type);
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(ReadAll(chunk->Payload()), "abcd");
  // The name frame is not counted: four NextChunk calls give number 4.
  EXPECT_EQ(reader.ChunkNumber(), 4u);
  chunk->Release();
  // At an intact end the null chunk comes with Ended() true and an empty Failure(); the damage
  // test below expects a chunk instead.
  EXPECT_EQ(reader.NextChunk(type), nullptr);
  EXPECT_TRUE(reader.Ended());
  EXPECT_EQ(reader.Failure(), "");
  std::fclose(in);
}

TEST(ChunkFraming, DamageIsNamedWithItsPlaceAndFailsThePayload) {
  // A bare frame header announcing one byte more than the limit. No payload follows, yet the
  // expected message is about the announced length and not about a cut stream.
  std::string hugeLength(1, '\x04');
  R::AppendLE64(hugeLength, R::kMaxFramedPayload + 1);
  struct Case {
    std::string bytes;
    bool headerOk;
    std::string failure;
    uint32_t code;
  };
  const std::string magic(R::kStreamMagic);
  const std::string head = magic + Frame(0, "n");  // the name frame ends at byte 18
  // Places are sums of frame sizes: after head, Frame(6, "ok") takes 9 + 2 bytes, so chunk 2
  // starts at 18 + 11 = 29. Cutting the ten-digit frame to 14 bytes leaves 9 of header and 5 of
  // payload, so 5 are missing.
  const Case cases[] = {
      {"NOTASTRM", false, "stream header: not a restore stream", 0x4000d},
      {"BRS", false, "stream header: not a restore stream", 0x4000d},
      {magic, false, "stream header: the name frame at byte 8 is missing", 0x4000d},
      {magic + Frame(4, "n"), false, "stream header: the name frame at byte 8 is missing", 0x4000d},
      {magic + Frame(0, ""), false, "stream header: the name frame at byte 8 is missing", 0x4000d},
      {magic + Frame(0, std::string(256, 'n')), false, "stream header: the name frame at byte 8 is", 0x4000d},
      {magic + Frame(0, "name").substr(0, 11), false, "stream header: the stream ends inside the name frame",
       0x40002},
      {head + Frame(6, "ok") + "\x04\x01", true,
       "chunk 2 (type 4, frame at byte 29): the frame header is cut off after 2 of 9 bytes", 0x40002},
      {head + hugeLength, true, "chunk 1 (type 4, frame at byte 18): the frame announces", 0x4000d},
      {head + Frame(4, "0123456789").substr(0, 14), true,
       "chunk 1 (type 4, frame at byte 18): the stream ends 5 bytes before the end of the payload", 0x40002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    StreamFile stream(c.bytes);
    R::FramedChunkReader reader(stream.fd());
    std::string name;
    ASSERT_EQ(reader.ReadHeader(name), c.headerOk);
    uint8_t type = 0;
    R::restore_chunk* chunk = nullptr;
    // After a bad header Failure() is already set and the loop is skipped. Otherwise intact chunks
    // are read and released until the damaged one; the bound of 3 ends the loop if no failure is
    // reported.
    for (int i = 0; i < 3 && reader.Failure().empty(); ++i) {
      chunk = reader.NextChunk(type);
      ASSERT_NE(chunk, nullptr);
      ReadAll(chunk->Payload());
      if (reader.Failure().empty()) chunk->Release();
    }
    // rfind with position 0 matches only at the start, so a case may give just the beginning of
    // the message.
    EXPECT_EQ(reader.Failure().rfind(c.failure, 0), 0u) << reader.Failure();
    // Asked again, the reader hands out the damage, never the end of the stream.
    chunk = reader.NextChunk(type);
    ASSERT_NE(chunk, nullptr);
    char byte;
    // Malformed streams give 0x4000d, and streams that end too early give 0x40002.
    EXPECT_EQ(R::ReadExact(chunk->Payload(), &byte, 1).Code(), c.code);
  }
}

}  // namespace
