// The data copies of a restore and the Win32 backup stream reader. Lengths in a stream
// are outside input: they only bound how much is read, through one buffer of at most
// kCopyBlock bytes, and never size an allocation of their own.
#include "core/file/backup_streams.h"

#include <algorithm>
#include <limits>

#include "core/file/file_codes.h"
#include "core/file/source_tags.h"

namespace RestoreHelpers {
namespace {

constexpr const Common::SourceFile& kSource = FileSource::kBackup;
namespace Code = Common::FileCode;

constexpr uint64_t kCopyBlock = 1 << 20;

// Win32 backup stream ids the restore writes; every other stream is skipped.
constexpr uint32_t kBackupData = 1;
constexpr uint32_t kBackupSparseBlock = 9;
constexpr uint64_t kStreamHeaderSize = 20;
// Stream names are UTF-16 and short; a longer claim is a corrupt header.
constexpr uint32_t kMaxStreamName = 1024;
constexpr uint64_t kSparseOffsetSize = 8;

bool Canceled(const restore_arguments& args) {
  return args.cancel != nullptr && args.cancel->Canceled();
}

// Moves up to length bytes (all of them when exact) from payload to target; a null
// target skips them. In the exact form a payload ending early is truncated at
// truncatedAt; cancellation between blocks is reported at canceledAt. progress, if not
// null, is told after each block written.
Common::Error Copy(i_file& payload, ro_file* target, uint64_t length, bool exact,
                   const restore_arguments& args, const Common::SourceLocation& canceledAt,
                   const Common::SourceLocation& truncatedAt, copy_progress* progress = nullptr) {
  if (length == 0) return Common::Success();
  raw_data buffer(static_cast<size_t>(std::min(length, kCopyBlock)));
  uint64_t left = length;
  for (bool first = true; left > 0; first = false) {
    if (!first && Canceled(args)) return Common::FileError(Code::kCanceled, canceledAt);
    uint64_t count = 0;
    payload.Read(buffer.Data(), std::min<uint64_t>(left, buffer.Size()), count);
    if (payload.ErrorPending()) return payload.GetError();
    if (count == 0) {
      if (exact) return Common::FileError(Code::kEndOfFile, truncatedAt);
      break;
    }
    if (target != nullptr) {
      target->Write(buffer.Data(), count);
      if (target->ErrorPending()) return target->GetError();
    }
    left -= count;
    if (progress != nullptr) progress->Written(length - left);
  }
  return Common::Success();
}

}  // namespace

Common::Error ReadExact(i_file& payload, void* buffer, uint64_t length) {
  payload.Read(buffer, length);
  return payload.GetError();
}

Common::Error ReadRecordHeader(i_file& payload, unsigned char* header, uint64_t size,
                               const Common::SourceLocation& truncatedAt, bool& atEnd) {
  uint64_t done = 0;
  for (uint64_t count = 1; done < size && count > 0; done += count) {
    payload.Read(header + done, size - done, count);
    if (payload.ErrorPending()) return payload.GetError();
  }
  atEnd = done == 0;
  if (done > 0 && done < size) return Common::FileError(Code::kEndOfFile, truncatedAt);
  return Common::Success();
}

uint16_t LoadLE16(const unsigned char* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t LoadLE32(const unsigned char* bytes) {
  return static_cast<uint32_t>(LoadLE16(bytes)) | static_cast<uint32_t>(LoadLE16(bytes + 2)) << 16;
}

uint64_t LoadLE64(const unsigned char* bytes) {
  return static_cast<uint64_t>(LoadLE32(bytes)) | static_cast<uint64_t>(LoadLE32(bytes + 4)) << 32;
}

Common::Error RestorePlainStream(i_file& payload, ro_file& target, const restore_arguments& args,
                                 copy_progress* progress) {
  const auto canceledAt = kSource.At("RestorePlainStream", 298);
  return Copy(payload, &target, std::numeric_limits<uint64_t>::max(), false, args, canceledAt,
              canceledAt, progress);
}

Common::Error RestoreWindowsStream(i_file& payload, ro_file& target, const restore_arguments& args) {
  const auto truncated = kSource.At("RestoreWindowsStream", 705);
  const auto corrupted = Common::FileError(Code::kCorrupted, kSource.At("RestoreWindowsStream", 760));
  const auto canceledAt = kSource.At("RestoreWindowsStream", 792);
  for (;;) {
    unsigned char header[kStreamHeaderSize];
    bool atEnd = false;
    if (Common::Error e = ReadRecordHeader(payload, header, sizeof header, truncated, atEnd); e.Failed() || atEnd)
      return e;
    const uint32_t id = LoadLE32(header);
    const uint64_t size = LoadLE64(header + 8);
    const uint32_t nameSize = LoadLE32(header + 16);
    if (size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) || nameSize % 2 != 0 ||
        nameSize > kMaxStreamName)
      return corrupted;
    if (Common::Error e = Copy(payload, nullptr, nameSize, true, args, canceledAt, truncated); e.Failed())
      return e;
    const bool unnamed = nameSize == 0;
    if (unnamed && id == kBackupData) {
      if (Common::Error e = Copy(payload, &target, size, true, args, canceledAt, truncated); e.Failed())
        return e;
    } else if (unnamed && id == kBackupSparseBlock) {
      if (size < kSparseOffsetSize)
        return Common::FileError(Code::kCorrupted, kSource.At("RestoreWindowsStream", 728));
      unsigned char offsetBytes[kSparseOffsetSize];
      bool noOffset = false;
      if (Common::Error e = ReadRecordHeader(payload, offsetBytes, sizeof offsetBytes, truncated, noOffset);
          e.Failed())
        return e;
      if (noOffset) return Common::FileError(Code::kEndOfFile, truncated);
      const uint64_t offset = LoadLE64(offsetBytes);
      const uint64_t dataSize = size - kSparseOffsetSize;
      if (offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - dataSize)
        return corrupted;
      target.SeekSet(static_cast<int64_t>(offset));
      if (target.ErrorPending()) return target.GetError();
      if (Common::Error e = Copy(payload, &target, dataSize, true, args, canceledAt, truncated);
          e.Failed())
        return e;
      // A block without data marks where the file ends: a hole up to there.
      if (dataSize == 0 && target.GetSize() < offset) target.Truncate(offset);
      if (target.ErrorPending()) return target.GetError();
    } else if (Common::Error e = Copy(payload, nullptr, size, true, args, canceledAt, truncated);
               e.Failed()) {
      return e;
    }
  }
}

}  // namespace RestoreHelpers
