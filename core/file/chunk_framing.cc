// Reading and writing framed restore streams over a descriptor.
#include "core/file/chunk_framing.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/file/backup_streams.h"
#include "core/file/chunk_encoding.h"
#include "core/file/file_codes.h"

namespace RestoreHelpers {
namespace {

// Writes and reads typed, length-prefixed frames over a file descriptor. The writer stops for good
// at its first error, kept in errno_. On the reading side ReadHeader must come before the first
// NextChunk, which then hands out one payload object again and again, so each chunk has to be
// released before the next is requested. The first damage found stays in failure_, and from then
// on NextChunk returns the failing payload instead of reading further.
constexpr Common::SourceFile kSource{"core/file/chunk_framing"};
namespace Code = Common::FileCode;

// Reading 64 KiB at a time spares a system call for each nine-byte header.
constexpr uint64_t kBufferSize = 1 << 16;

}  // namespace

bool FramedChunkWriter::WriteHeader(std::string_view name) {
  return WriteBytes(kStreamMagic.data(), kStreamMagic.size()) && WriteChunk(kNameFrame, name);
}

bool FramedChunkWriter::WriteChunk(uint8_t type, std::string_view payload) {
  return BeginChunk(type, payload.size()) && WriteBytes(payload.data(), payload.size());
}

// A frame of type 5 with 16 payload bytes starts 05 10, followed by seven zero bytes.
bool FramedChunkWriter::BeginChunk(uint8_t type, uint64_t length) {
  std::string header(1, static_cast<char>(type));
  AppendLE64(header, length);
  return WriteBytes(header.data(), header.size());
}

bool FramedChunkWriter::WriteBytes(const void* bytes, size_t length) {
  const char* p = static_cast<const char*>(bytes);
  // An error from an earlier call skips the loop, so nothing is written after a gap. A partial
  // write goes round again with the rest.
  while (errno_ == 0 && length > 0) {
    const ssize_t n = ::write(fd_, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so EIO stands in to end the loop with a failure.
      errno_ = n < 0 ? errno : EIO;
      break;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return errno_ == 0;
}

// The payload of the current frame; its reads stop at the frame's end.
class FramedChunkReader::FramePayload : public i_file, public restore_chunk {
 public:
  explicit FramePayload(FramedChunkReader& reader) : reader_(reader) {}

  void Start(uint64_t length) {
    ClearError();
    left_ = length;
  }
  void StartDamaged(const Common::Error& damage) {
    SetError(damage);
    // With nothing left, Release does not try to skip through a broken stream.
    left_ = 0;
  }

  using i_file::Read;
  void Read(void* buffer, uint64_t length, uint64_t& count) override {
    count = 0;
    if (ErrorPending()) return;
    // With 10 bytes left, a request for 4096 gets 10 and the next one gets 0 without an error,
    // which is how a plain copy finds its end.
    length = std::min(length, left_);
    if (length == 0) return;
    const int64_t n = reader_.ReadFull(buffer, length);
    if (n < 0) {
      // Saved first, because building the message may change errno.
      const int error = errno;
      reader_.Fail(std::string("cannot read the stream: ") + std::strerror(error), Code::kReadError);
      return;
    }
    count = static_cast<uint64_t>(n);
    left_ -= count;
    // ReadFull falls short only where the stream ends. If 100 bytes were due and 60 came, the
    // message says 40; count still reports the 60, with the error pending.
    if (count < length)
      reader_.Fail("the stream ends " + std::to_string(left_) + " bytes before the end of the payload",
                   Code::kEndOfFile);
  }

  i_file& Payload() override { return *this; }
  // Skips what the processor left unread, so that the next frame starts right.
  void Release() override {
    // Reading and discarding also works on a pipe, which cannot seek.
    char skip[4096];
    // The error test is needed to end the loop, since Read delivers nothing while an error is
    // pending.
    while (left_ > 0 && !ErrorPending()) {
      uint64_t count = 0;
      Read(skip, std::min<uint64_t>(left_, sizeof skip), count);
    }
  }

 private:
  FramedChunkReader& reader_;
  uint64_t left_ = 0;
};

FramedChunkReader::FramedChunkReader(int fd)
    : fd_(fd), buffer_(new char[kBufferSize]), payload_(std::make_unique<FramePayload>(*this)) {}

// Defined here because deleting payload_ needs the complete FramePayload type.
FramedChunkReader::~FramedChunkReader() = default;

// Takes bytes from one source per call and may return fewer than asked; ReadFull makes up the
// rest.
int64_t FramedChunkReader::ReadRaw(void* bytes, uint64_t length) {
  // The descriptor is touched only once the buffer is empty, otherwise bytes would arrive out of
  // order.
  if (bufferStart_ == bufferEnd_) {
    // Large reads go straight to the caller's buffer.
    if (length >= kBufferSize) {
      ssize_t n;
      do n = ::read(fd_, bytes, length); while (n < 0 && errno == EINTR);
      if (n > 0) offset_ += static_cast<uint64_t>(n);
      return n;
    }
    ssize_t n;
    do n = ::read(fd_, buffer_.get(), kBufferSize); while (n < 0 && errno == EINTR);
    if (n <= 0) return n;
    bufferStart_ = 0;
    bufferEnd_ = static_cast<uint64_t>(n);
  }
  const uint64_t n = std::min(length, bufferEnd_ - bufferStart_);
  std::memcpy(bytes, buffer_.get() + bufferStart_, n);
  bufferStart_ += n;
  // Counts bytes handed out, not bytes buffered, so that frame positions in messages are right
  // even after reading ahead.
  offset_ += n;
  return static_cast<int64_t>(n);
}

int64_t FramedChunkReader::ReadFull(void* bytes, uint64_t length) {
  uint64_t done = 0;
  while (done < length) {
    const int64_t n = ReadRaw(static_cast<char*>(bytes) + done, length - done);
    // Bytes already read are not reported; errno still holds the cause for the caller.
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(done);
}

std::string FramedChunkReader::ChunkPlace() const {
  return "chunk " + std::to_string(number_) + " (type " + std::to_string(type_) + ", frame at byte " +
         std::to_string(chunkOffset_) + ")";
}

void FramedChunkReader::Fail(std::string what, uint32_t code) {
  // Only the first failure is kept, as later ones merely follow from it. A number_ of 0 means that
  // no frame was begun yet.
  if (failure_.empty()) failure_ = (number_ == 0 ? std::string("stream header") : ChunkPlace()) + ": " + what;
  payload_->StartDamaged(Common::FileError(code, kSource.At("ReadFrame", 1)));
}

bool FramedChunkReader::ReadHeader(std::string& name) {
  char magic[kStreamMagic.size()];
  const int64_t n = ReadFull(magic, sizeof magic);
  if (n != static_cast<int64_t>(sizeof magic) || std::string_view(magic, sizeof magic) != kStreamMagic) {
    Fail(n < 0 ? std::string("cannot read the stream: ") + std::strerror(errno)
               : "not a restore stream (the first 8 bytes are not \"" + std::string(kStreamMagic) + "\")",
         Code::kCorrupted);
    return false;
  }
  // Taken before the read, which moves offset_ past the header.
  const uint64_t start = offset_;
  unsigned char header[kFrameHeaderSize];
  const int64_t got = ReadFull(header, sizeof header);
  const uint64_t length = got == static_cast<int64_t>(sizeof header) ? LoadLE64(header + 1) : 0;
  if (got != static_cast<int64_t>(sizeof header) || header[0] != kNameFrame || length == 0 ||
      length > kMaxNameSize) {
    Fail("the name frame at byte " + std::to_string(start) + " is missing or not 1 to " +
             std::to_string(kMaxNameSize) + " bytes long",
         Code::kCorrupted);
    return false;
  }
  // The check above limits length to 255, so the stream cannot force a large allocation.
  name.resize(length);
  if (ReadFull(name.data(), length) != static_cast<int64_t>(length)) {
    Fail("the stream ends inside the name frame at byte " + std::to_string(start), Code::kEndOfFile);
    return false;
  }
  return true;
}

restore_chunk* FramedChunkReader::NextChunk(uint8_t& type) {
  if (!failure_.empty()) {
    // The damage again, for a restore that goes on asking.
    type = chunk_type::kTimes;
    return payload_.get();
  }
  const uint64_t start = offset_;
  unsigned char header[kFrameHeaderSize];
  const int64_t n = ReadFull(header, sizeof header);
  // No bytes at a frame boundary is the regular end; 1 to 8 bytes are a cut header. number_ stays,
  // so ChunkPlace still describes the last chunk.
  if (n == 0) {
    ended_ = true;
    return nullptr;
  }
  // Counted before the checks, because Fail would otherwise blame the stream header for damage in
  // the first frame.
  ++number_;
  type_ = header[0];
  chunkOffset_ = start;
  // A damaged frame is handed out as a time-stamp chunk: its payload is read at once
  // and without side effects, so the restore stops with the damage.
  type = chunk_type::kTimes;
  if (n < 0) {
    Fail(std::string("cannot read the stream: ") + std::strerror(errno), Code::kReadError);
  } else if (n < static_cast<int64_t>(sizeof header)) {
    Fail("the frame header is cut off after " + std::to_string(n) + " of 9 bytes", Code::kEndOfFile);
  } else if (const uint64_t length = LoadLE64(header + 1); length > kMaxFramedPayload) {
    // Exactly 1 TiB still passes. The length allocates nothing; it only limits later reads.
    Fail("the frame announces " + std::to_string(length) + " payload bytes, more than the bound of " +
             std::to_string(kMaxFramedPayload),
         Code::kCorrupted);
  } else {
    // Only a sound header reveals its real type to the restore.
    type = type_;
    payload_->Start(length);
  }
  return payload_.get();
}

}  // namespace RestoreHelpers
