// Restore streams in a file or pipe: an 8-byte magic and a name frame, then per chunk a
// frame: a one-byte type, a 64-bit little-endian payload length and the payload. The
// name frame (type 0) holds the entry's name, the bytes of one file name. The reader is
// a chunk_source for the restore and remembers what was wrong with a damaged stream and
// where.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/file/backup.h"

namespace RestoreHelpers {

inline constexpr std::string_view kStreamMagic{"BRSTRM01", 8};
inline constexpr uint64_t kFrameHeaderSize = 9;
// The longest payload a frame may announce (1 TiB); longer ones are damage.
inline constexpr uint64_t kMaxFramedPayload = uint64_t{1} << 40;
inline constexpr uint8_t kNameFrame = 0;
inline constexpr uint64_t kMaxNameSize = 255;

// Writes frames to a descriptor. Every operation returns false once a write failed;
// Errno() then says why.
class FramedChunkWriter {
 public:
  explicit FramedChunkWriter(int fd) : fd_(fd) {}
  // The magic and the name frame.
  bool WriteHeader(std::string_view name);
  bool WriteChunk(uint8_t type, std::string_view payload);
  // A frame header; exactly length payload bytes must follow through WriteBytes.
  bool BeginChunk(uint8_t type, uint64_t length);
  bool WriteBytes(const void* bytes, size_t length);
  int Errno() const { return errno_; }

 private:
  int fd_;
  int errno_ = 0;
};

// Reads frames from a descriptor (a file or a pipe). A damaged frame (a cut header, a
// payload longer than the bound or than what the stream holds, a failing read) is
// delivered as a chunk whose payload reads fail with the damage, so that a restore stops
// there instead of taking it for the end of the stream.
class FramedChunkReader : public chunk_source {
 public:
  explicit FramedChunkReader(int fd);
  ~FramedChunkReader();
  FramedChunkReader(const FramedChunkReader&) = delete;
  FramedChunkReader& operator=(const FramedChunkReader&) = delete;

  // Reads and checks the magic and the name frame; false with Failure() set.
  bool ReadHeader(std::string& name);
  restore_chunk* NextChunk(uint8_t& type) override;

  // Empty while the stream is sound; otherwise what is wrong and where.
  const std::string& Failure() const { return failure_; }
  // The last chunk handed out: its number (1 for the first), and where it stands, as
  // "chunk N (type T, frame at byte O)".
  uint64_t ChunkNumber() const { return number_; }
  std::string ChunkPlace() const;
  // True once the end of the stream was reached.
  bool Ended() const { return ended_; }

 private:
  class FramePayload;

  // Up to length bytes, from the buffer or straight from the descriptor; 0 at the
  // end; -1 after a failing read (errno kept).
  int64_t ReadRaw(void* bytes, uint64_t length);
  // Fills bytes completely unless the stream ends; returns the count read or -1.
  int64_t ReadFull(void* bytes, uint64_t length);
  void Fail(std::string what, uint32_t code);

  int fd_;
  std::unique_ptr<char[]> buffer_;
  uint64_t bufferStart_ = 0;
  uint64_t bufferEnd_ = 0;
  uint64_t offset_ = 0;  // bytes consumed from the stream
  std::string failure_;
  uint64_t number_ = 0;
  uint8_t type_ = 0;
  uint64_t chunkOffset_ = 0;
  bool ended_ = false;
  std::unique_ptr<FramePayload> payload_;
};

}  // namespace RestoreHelpers
