// The POSIX restore. The target is always a new entry, made without following links
// (O_EXCL|O_NOFOLLOW, mkdir, mknod, symlink); what comes after it acts on that entry
// itself: data, extended attributes, owner and permissions of a file through its open
// descriptor, for other entries times with AT_SYMLINK_NOFOLLOW, owner with lchown and
// permissions never on a link.
#include "core/file/unix/posix_backup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "core/common/error_path_kinds.h"
#include "core/common/utf.h"
#include "core/file/backup_streams.h"
#include "core/file/file_codes.h"
#include "core/file/source_tags.h"
#include "core/file/unix/posix_calls.h"
#include "core/file/unix/posix_dir.h"
#include "core/file/unix/posix_file.h"
#include "core/file/unix/posix_file_error.h"
#include "core/file/unix/posix_file_times.h"

namespace {

constexpr const Common::SourceFile& kSource = FileSource::kPosixBackup;
namespace Code = Common::FileCode;
namespace Restore = RestoreHelpers;
using posix_calls::Sys;

constexpr int kNewFileFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
constexpr mode_t kNewFileMode = 0644;
constexpr uint64_t kXattrHeaderSize = 10;

// Attributes a file system may hold without supporting them being set: missing them
// loses nothing of the file.
bool MayBeSkipped(std::string_view name) {
  return name == "security.selinux" || name == "trusted.pfcache";
}

bool IsOneName(std::u16string_view name) {
  return !name.empty() && name != u"." && name != u".." && name.find(u'/') == std::u16string_view::npos;
}

}  // namespace

PosixRestoreChunkProcessor::PosixRestoreChunkProcessor(Restore::restore_target* target, posix_dir& dir,
                                                       std::string localPath)
    : CommonRestoreChunkProcessor(target), dir_(dir), localPath_(std::move(localPath)) {}

PosixRestoreChunkProcessor::~PosixRestoreChunkProcessor() = default;

Common::Error PosixRestoreChunkProcessor::ProcessChunk(uint8_t type, Restore::restore_chunk& chunk,
                                                       const Restore::restore_arguments& args) {
  if (target_ == nullptr) return Common::FileError(Code::kReadError, kSource.At("ProcessChunk", 436));
  if (Common::Error e = CommonRestoreChunkProcessor::ProcessChunk(type, chunk, args); e.Failed()) return e;
  if (type != Restore::chunk_type::kExtendedAttributes) return Common::Success();
  posix_file* file = OpenFile();
  // Only a restored file takes attributes; for any other entry they are dropped.
  if (file == nullptr) return Common::Success();
  return RestoreExtendedAttributes(file->Descriptor(), chunk.Payload());
}

Common::Error PosixRestoreChunkProcessor::ProcessWinntStream(i_file& payload,
                                                             const Restore::restore_arguments& args) {
  return Restore::RestoreWindowsStream(payload, *target_->file, args);
}

Common::Error PosixRestoreChunkProcessor::RestoreExtendedAttributes(int fd, i_file& payload) {
  const auto corrupted = Common::FileError(Code::kCorrupted, kSource.At("ProcessChunk", 478));
  for (;;) {
    unsigned char header[kXattrHeaderSize];
    bool atEnd = false;
    if (Common::Error e = Restore::ReadRecordHeader(payload, header, sizeof header, kSource.At("ProcessChunk", 474),
                                                    atEnd);
        e.Failed() || atEnd)
      return e;
    const uint16_t nameSize = Restore::LoadLE16(header);
    const uint64_t valueSize = Restore::LoadLE64(header + 2);
    if (nameSize == 0 || nameSize > Restore::kMaxXattrName || valueSize > Restore::kMaxXattrValue)
      return corrupted;
    std::string name(nameSize, '\0');
    if (Common::Error e = Restore::ReadExact(payload, name.data(), nameSize); e.Failed()) return e;
    if (name.find('\0') != std::string::npos) return corrupted;
    Restore::raw_data value(static_cast<size_t>(valueSize));
    if (Common::Error e = Restore::ReadExact(payload, value.Data(), valueSize); e.Failed()) return e;
    if (Common::Error e = SetXattr(fd, name, value); e.Failed()) return e;
  }
}

Common::Error PosixRestoreChunkProcessor::SetXattr(int fd, const std::string& name,
                                                   const Restore::raw_data& value) {
  if (Sys().fsetxattr(fd, name.c_str(), value.Data(), value.Size(), 0) == 0)
    return Common::Success();
  const int error = errno;
  const uint32_t code = Common::PosixErrorCode(Code::kWriteError, error);
  if (code == Code::kNotSupported && MayBeSkipped(name)) return Common::Success();
  Common::Error result = Common::PathNameError(code, kSource.At("SetXattr", 172), Common::FileMessage(code),
                                               localPath_, name);
  Common::AddPosixError(result, error);
  return result;
}

Common::Error PosixRestoreChunkProcessor::CreateFile() {
  rio_file* file = dir_.Open(localPath_, kNewFileFlags, false, kNewFileMode);
  if (file == nullptr) {
    const Common::Error& error = dir_.GetError();
    if (error.Code() != Code::kOpenError) return error;
    // Reads as the directory's Create would.
    return Common::WithCause(Common::PathError(Code::kCreateError, FileSource::kPosix.At("Create", 810),
                                               Common::FileMessage(Code::kCreateError), localPath_),
                             error);
  }
  target_->file.reset(file);
  return Common::Success();
}

Common::Error PosixRestoreChunkProcessor::SetEntryTimes(int64_t modifyMs, int64_t accessMs) {
  const timespec times[2] = {posix_file_times::ToTimespec(accessMs), posix_file_times::ToTimespec(modifyMs)};
  if (Sys().utimensat(AT_FDCWD, localPath_.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0)
    return Common::Success();
  return Common::PosixFileError(Code::kWriteError, errno, kSource.At("SetEntryTimes", 520), localPath_);
}

bool PosixRestoreChunkProcessor::FileIsTheEntry() {
  posix_file* file = OpenFile();
  struct stat opened {};
  struct stat named {};
  return file != nullptr && file->Status(opened) &&
         Sys().fstatat(AT_FDCWD, localPath_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

Common::Error PosixRestoreChunkProcessor::ApplyOwnerAndMode(uint32_t user, uint32_t group, uint32_t mode) {
  posix_file* file = OpenFile();
  if (file == nullptr) return CommonRestoreChunkProcessor::ApplyOwnerAndMode(user, group, mode);
  // The security check found the open file at the target's name: its descriptor reaches
  // exactly the restored file, with no name to look up (or swap) again. The errors read
  // as the directory's SetUnixOwner and SetUnixPermissions would give them.
  const int fd = file->Descriptor();
  if (Sys().fchown(fd, user, group) != 0)
    return Common::PosixFileError(Code::kAccessDenied, errno, FileSource::kPosix.At("SetUnixOwner", 1324),
                                  localPath_);
  if (Sys().fchmod(fd, mode) != 0)
    return Common::PosixFileError(Code::kAccessDenied, errno, FileSource::kPosix.At("SetUnixPermissions", 1348),
                                  localPath_);
  return Common::Success();
}

Restore::copy_progress* PosixRestoreChunkProcessor::FlushedCopyProgress() {
  posix_file* file = OpenFile();
  if (file == nullptr) return nullptr;
  writeBack_.emplace(file->Descriptor());  // each copy counts from its own start
  return &*writeBack_;
}

posix_file* PosixRestoreChunkProcessor::OpenFile() const {
  return target_ != nullptr ? dynamic_cast<posix_file*>(target_->file.get()) : nullptr;
}

Common::Error PosixRestoreFile(posix_dir& dir, const char16_t* dirPath, const char16_t* fileName,
                               const Restore::restore_arguments& args) {
  const std::u16string_view name = fileName != nullptr ? fileName : u"";
  std::optional<std::string> localPath = IsOneName(name) ? dir.FullPath(fileName) : std::nullopt;
  Common::Error error = Common::Success();
  if (!localPath) {
    // Only one new entry of this directory may be made; a path could reach any other.
    error = Common::PathNameError(Code::kCreateError, kSource.At("PosixRestoreFile", 552),
                                  Common::FileMessage(Code::kCreateError),
                                  Common::ToUtf8(dirPath != nullptr ? dirPath : u""), Common::ToUtf8(name));
  } else {
    Restore::restore_target target;
    target.dir = &dir;
    target.name = std::u16string(name);
    PosixRestoreChunkProcessor processor(&target, dir, std::move(*localPath));
    error = processor.DoRestore(args);
  }
  if (!error.Failed() || error.Code() == Code::kRecoverError) return error;
  return Common::WithCause(Common::FileError(Code::kRecoverError, kSource.At("PosixRestoreFile", 559)), error);
}
