// The file interfaces: small capability classes joined by virtual inheritance, so that
// one concrete object can be handed out as exactly the capability a caller needs while
// all of them share one last error. Errors are kept in the object, never thrown.
//
// Threads: a file object is used by one thread at a time, since its last error lives in
// the object; separate objects may be used on separate threads. Byte-range locks belong
// to the open file, so two objects opened separately, even in one process, exclude each
// other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include <brisko/error.h>

// A control request. Every request block starts with this header; the code is four
// characters, low byte first (the bytes of 0x43455347 read "GSEC" in memory).
struct ioctl_request {
  uint64_t code;
};

constexpr uint64_t FourCharCode(const char (&tag)[5]) {
  return static_cast<uint64_t>(static_cast<unsigned char>(tag[0])) |
         static_cast<uint64_t>(static_cast<unsigned char>(tag[1])) << 8 |
         static_cast<uint64_t>(static_cast<unsigned char>(tag[2])) << 16 |
         static_cast<uint64_t>(static_cast<unsigned char>(tag[3])) << 24;
}

// The request block of type Block whose header is request. Blocks are standard-layout
// structs with the header as their first member, so the conversion is exact.
template <typename Block>
Block& RequestBlock(ioctl_request& request) {
  return *reinterpret_cast<Block*>(&request);
}

// Root of the file and directory family: holds the last error.
class file_object {
 public:
  file_object() = default;
  file_object(const file_object&) = delete;
  file_object& operator=(const file_object&) = delete;
  virtual ~file_object();
  // A control operation; an unknown code reports "The operation is not supported."
  // unless an error is already pending.
  virtual void IOCTL(ioctl_request& request);

  const Common::Error& GetError() const { return error_; }
  void SetError(const Common::Error& error) { error_ = error; }
  void ClearError() { error_ = Common::Success(); }
  // The last error, taken off the object, which is left without one.
  Common::Error TakeError() { return std::exchange(error_, Common::Success()); }
  // True when the last error holds a failure.
  bool ErrorPending() const { return error_.Failed(); }

 private:
  Common::Error error_ = Common::Success();
};

// A readable stream.
class i_file : public virtual file_object {
 public:
  // Reads up to length bytes; count receives the number read (0 at the end).
  virtual void Read(void* buffer, uint64_t length, uint64_t& count) = 0;
  ~i_file() override;

  // Reads exactly length bytes: a short read with no error pending becomes
  // "The end of the file has been reached.". Returns the count read.
  uint64_t Read(void* buffer, uint64_t length);
};

// A writable stream.
class o_file : public virtual file_object {
 public:
  // Writes up to length bytes; count receives the number written. A full medium shows
  // as a short count with no error.
  virtual void Write(const void* buffer, uint64_t length, uint64_t& count) = 0;
  virtual void Flush();
  ~o_file() override;

  // Writes all length bytes: a short write with no error pending becomes
  // "The disk is full.". Returns the count written.
  uint64_t Write(const void* buffer, uint64_t length);
};

// A file with a size and a start.
class sized_file : public virtual file_object {
 public:
  // Back to offset 0; returns the new position.
  virtual int64_t Rewind() = 0;
  virtual uint64_t GetSize() = 0;
  ~sized_file() override;
};

class si_file : public i_file, public virtual sized_file {};

// A file with a position that can be moved anywhere, and byte-range unlocking.
class raccess_file : public virtual sized_file {
 public:
  int64_t Rewind() override;
  // The size from seeking to the end; the position is restored afterwards.
  uint64_t GetSize() override;
  virtual int64_t SeekSet(int64_t offset) = 0;
  virtual int64_t SeekCur(int64_t offset) = 0;
  virtual int64_t SeekEnd(int64_t offset) = 0;
  virtual void Unlock(int64_t offset, uint64_t length);
};

// Random-access reading with shared range locks.
class ri_file : public si_file, public virtual raccess_file {
 public:
  // Locks a byte range shared; length 0 reaches to the end whatever the size.
  virtual void LockShared(int64_t offset, uint64_t length, bool wait);
};

// Random-access writing with exclusive range locks.
class ro_file : public o_file, public virtual raccess_file {
 public:
  virtual void Truncate(uint64_t length) = 0;
  virtual void LockExclusive(int64_t offset, uint64_t length, bool wait);
};

class rio_file : public ri_file, public ro_file {};

// Request blocks of the file IOCTLs.
namespace file_ioctl {

// Physical 512-byte sector of the current position.
inline constexpr uint64_t kGetSector = FourCharCode("GSEC");
// Raw ioctl pass-through.
inline constexpr uint64_t kRawIoctl = FourCharCode("UIOC");
// Switch the descriptor to append mode (header only).
inline constexpr uint64_t kSetAppendMode = FourCharCode("SAMI");
// Read and set the file system's inode flags.
inline constexpr uint64_t kGetInodeFlags = FourCharCode("GUFL");
inline constexpr uint64_t kSetInodeFlags = FourCharCode("SUFL");
// Set the modification and access times.
inline constexpr uint64_t kSetFileTimes = FourCharCode("SFTM");
// Release the storage of a byte range.
inline constexpr uint64_t kDiscardRange = FourCharCode("SDAT");

struct get_sector {
  ioctl_request header{kGetSector};
  uint64_t sector = 0;        // out: all ones inside a hole
  uint64_t sector_count = 0;  // out: sectors left in this block
  uint8_t flag = 0;           // out
};

struct raw_ioctl {
  ioctl_request header{kRawIoctl};
  int32_t request = 0;    // in
  uint64_t argument = 0;  // in
  int32_t result = 0;     // out
  int32_t error = 0;      // out: errno when result is not 0
};

struct inode_flags {
  ioctl_request header;  // kGetInodeFlags or kSetInodeFlags
  uint64_t flags = 0;
};

struct file_times {
  ioctl_request header{kSetFileTimes};
  int64_t modify_ms = 0;  // milliseconds since 1970
  int64_t unused = 0;
  int64_t access_ms = 0;
};

struct discard_range {
  ioctl_request header{kDiscardRange};
  int64_t offset = 0;
  int64_t length = 0;
};

}  // namespace file_ioctl

// The request layouts are fixed: callers fill them by offset.
static_assert(offsetof(file_ioctl::get_sector, sector) == 8 &&
              offsetof(file_ioctl::get_sector, sector_count) == 16 &&
              offsetof(file_ioctl::get_sector, flag) == 24);
static_assert(offsetof(file_ioctl::raw_ioctl, request) == 8 &&
              offsetof(file_ioctl::raw_ioctl, argument) == 16 &&
              offsetof(file_ioctl::raw_ioctl, result) == 24 &&
              offsetof(file_ioctl::raw_ioctl, error) == 28);
static_assert(offsetof(file_ioctl::inode_flags, flags) == 8);
static_assert(offsetof(file_ioctl::file_times, modify_ms) == 8 &&
              offsetof(file_ioctl::file_times, access_ms) == 24);
static_assert(offsetof(file_ioctl::discard_range, offset) == 8 &&
              offsetof(file_ioctl::discard_range, length) == 16);
