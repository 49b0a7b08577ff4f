// Restoring one file from a stream of typed chunks: the chunk source a caller hands in,
// the restore arguments, and the chunk processor shared by every system. A restore runs
// on the caller's thread; the processor and its target belong to that one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/include/file/dir.h"

namespace RestoreHelpers {

// Chunk types of a restore stream.
namespace chunk_type {
inline constexpr uint8_t kDosAttributes = 1;   // 4 bytes
inline constexpr uint8_t kWinntStreams = 2;    // Win32 backup streams
inline constexpr uint8_t kSecurity = 3;        // ignored once the target exists
inline constexpr uint8_t kRawData = 4;         // the file's bytes
inline constexpr uint8_t kTimes = 5;           // modification, access (signed 64-bit ms)
inline constexpr uint8_t kPosixAttributes = 6; // posix_attributes, then extra data
inline constexpr uint8_t kExtendedAttributes = 7;
inline constexpr uint8_t kFinalRequests = 10;  // 4 bytes of final_request flags
}  // namespace chunk_type

// The DOS attribute that makes the target a directory.
inline constexpr uint32_t kDosDirectory = 0x10;

// Flags of a type-10 chunk: what is asked of the target once everything is written.
namespace final_request {
inline constexpr uint32_t kFlushData = 1;  // the file's data reaches the disk
inline constexpr uint32_t kKnown = kFlushData;
}  // namespace final_request

// The POSIX attribute record of a type-6 chunk, little-endian. Extra data follows when
// length is above its size: a device node's major and minor, or a link's text.
struct posix_attributes {
  uint32_t length = 0;
  uint32_t type = 0;  // entry_type codes
  uint32_t user = 0;
  uint32_t group = 0;
  uint32_t mode = 0;
};
inline constexpr uint32_t kPosixAttributesSize = 20;

// Bounds on what one chunk may announce; larger claims are corrupt streams.
inline constexpr uint32_t kMaxLinkText = 4096;  // PATH_MAX, with room for no NUL
inline constexpr uint64_t kMaxXattrValue = 64 * 1024;
inline constexpr uint16_t kMaxXattrName = 255;

// One chunk of the caller's stream: its payload is read from Payload(); Release ends
// the processor's use of it.
class restore_chunk {
 public:
  virtual i_file& Payload() = 0;
  virtual void Release() = 0;

 protected:
  ~restore_chunk() = default;
};

// Delivers the chunks one at a time; null at the end of the stream.
class chunk_source {
 public:
  virtual restore_chunk* NextChunk(uint8_t& type) = 0;

 protected:
  ~chunk_source() = default;
};

// Asked before every chunk and between blocks of data: true cancels the restore.
class cancel_check {
 public:
  virtual bool Canceled() = 0;

 protected:
  ~cancel_check() = default;
};

// What a restore reads, as RSTR passes it on.
struct restore_arguments {
  static constexpr uint32_t kIgnoreTimes = 2;

  chunk_source* source = nullptr;
  cancel_check* cancel = nullptr;  // optional
  uint32_t flags = 0;
};

// A small owning byte buffer.
class raw_data {
 public:
  virtual ~raw_data() = default;
  explicit raw_data(size_t size) : bytes_(new unsigned char[size]), size_(size) {}
  unsigned char* Data() { return bytes_.get(); }
  const unsigned char* Data() const { return bytes_.get(); }
  size_t Size() const { return size_; }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  size_t size_;
};

// The entry a restore writes: its directory and name, the file once created, how far
// creation went, and the restore's sticky error.
struct restore_target {
  // Before creation; afterwards the state is the entry type created (0 file, 1-5 nodes
  // and links, 128 directory).
  static constexpr int kNotCreated = -1;

  ro_dir* dir = nullptr;
  std::u16string name;
  std::unique_ptr<rio_file> file;
  int state = kNotCreated;
  Common::Error error = Common::Success();
};

// Told after each block a data copy has written, with the bytes written so far.
class copy_progress {
 public:
  virtual void Written(uint64_t total) = 0;

 protected:
  ~copy_progress() = default;
};

class RestoreChunkProcessor {
 public:
  virtual ~RestoreChunkProcessor() = default;
  virtual Common::Error ProcessChunk(uint8_t type, restore_chunk& chunk,
                                     const restore_arguments& args) = 0;
  virtual Common::Error DoRestore(const restore_arguments& args) = 0;
  virtual Common::Error ProcessWinntStream(i_file& payload, const restore_arguments& args) = 0;
};

// The steps every system shares: the chunk types, creating the target and the
// end-of-stream steps. The hooks below are where a system acts on its own entries.
class CommonRestoreChunkProcessor : public RestoreChunkProcessor {
 public:
  // target may be null (then nothing can be restored).
  explicit CommonRestoreChunkProcessor(restore_target* target) : target_(target) {}
  ~CommonRestoreChunkProcessor() override;
  Common::Error ProcessChunk(uint8_t type, restore_chunk& chunk,
                             const restore_arguments& args) override;
  Common::Error DoRestore(const restore_arguments& args) override;
  Common::Error ProcessWinntStream(i_file& payload, const restore_arguments& args) override;

 protected:
  // Makes the target exist as the entry type wants (0 file, 128 directory, 1-5 from the
  // attribute record); refuses what contradicts what was created before.
  Common::Error MayCreate(uint32_t type);
  // Creates the regular file as a new entry, never through an existing one.
  virtual Common::Error CreateFile() = 0;
  // Sets the times of a target that is not an open file, by name, links not followed.
  virtual Common::Error SetEntryTimes(int64_t modifyMs, int64_t accessMs) = 0;
  // True while the open file is still the entry at the target's name.
  virtual bool FileIsTheEntry() = 0;
  // Follows the raw-data copy into the open file, which is flushed when the copy ends: a
  // system may start writing the data out meanwhile. Null: nothing to follow it.
  virtual copy_progress* FlushedCopyProgress() { return nullptr; }
  // The security check before owner and permissions are applied.
  Common::Error Ask4SecurityWriting();
  // Applies owner and permission bits (07777) to the entry once the security check has
  // passed; by name through the directory, never changing a link's target.
  virtual Common::Error ApplyOwnerAndMode(uint32_t user, uint32_t group, uint32_t mode);

  restore_target* target_;
  bool HasFile() const { return target_ != nullptr && target_->file != nullptr; }

 private:
  Common::Error ReadDosAttributes(i_file& payload);
  Common::Error ReadTimes(i_file& payload, const restore_arguments& args);
  Common::Error ReadAttributes(i_file& payload);
  Common::Error ReadFinalRequests(i_file& payload);
  Common::Error CreateNode(uint32_t type);
  Common::Error FinishTarget();
  Common::Error ApplyTimes();
  Common::Error IssueFinalRequests();

  uint32_t dosAttributes_ = 0xFFFFFFFF;
  int64_t modifyMs_ = 0;
  int64_t accessMs_ = 0;
  posix_attributes attributes_{};  // length 0: none received
  std::string extra_;              // the record's extra data
  uint32_t finalRequests_ = 0;
};

}  // namespace RestoreHelpers
