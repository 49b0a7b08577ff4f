// The restore steps shared by every system: the loop over the chunks, the chunk types,
// creating the target once and only as one kind of entry, and the end-of-stream steps
// (times, owner and permissions, final requests).
#include "core/file/backup.h"

#include <sys/stat.h>

#include "core/file/backup_streams.h"
#include "core/file/file_codes.h"
#include "core/file/source_tags.h"
#include "core/file/unix/name_conversion.h"

namespace RestoreHelpers {
namespace {

// Turns a stream of typed chunks into one directory entry. DoRestore pulls chunks until the source
// ends; ProcessChunk acts on each or records its values, and FinishTarget then applies DOS
// attributes, times, owner and mode, and the final requests, in that order. Creation goes through
// MayCreate, which fixes the kind of entry in target_->state and refuses a later chunk that wants
// another kind. Steps return their errors to DoRestore, which keeps them in target_->error, where
// the first failure ends the restore.
constexpr const Common::SourceFile& kSource = FileSource::kBackup;
namespace Code = Common::FileCode;

// The initial value of dosAttributes_, which FinishTarget takes as no DOS attributes received.
constexpr uint32_t kAllOnes = 0xFFFFFFFF;
// Read, write and execute for owner, group and others plus set-user-ID, set-group-ID and sticky;
// file type bits in a recorded mode are masked off.
constexpr uint32_t kPermissionBits = 07777;
constexpr uint64_t kDeviceNumbersSize = 8;

// The types that CreateNode makes in one step from the attribute record; files and directories
// take their own paths in MayCreate.
bool IsNode(uint32_t type) {
  return type == entry_type::kCharDevice || type == entry_type::kBlockDevice ||
         type == entry_type::kFifo || type == entry_type::kSocket || type == entry_type::kSymLink;
}

// The extra data an entry type takes after its attribute record.
bool ExtraFits(uint32_t type, const uint64_t extra) {
  // Runs before the extra data is buffered, so a claimed length cannot force a large allocation. A
  // link's text may have 1 to 4095 bytes.
  switch (type) {
    case entry_type::kCharDevice:
    case entry_type::kBlockDevice: return extra == kDeviceNumbersSize;
    case entry_type::kSymLink: return extra >= 1 && extra < kMaxLinkText;
    default: return extra == 0;
  }
}

Common::Error Corrupted(const char* function, uint32_t line) {
  return Common::FileError(Code::kCorrupted, kSource.At(function, line));
}

}  // namespace

CommonRestoreChunkProcessor::~CommonRestoreChunkProcessor() = default;

Common::Error CommonRestoreChunkProcessor::DoRestore(const restore_arguments& args) {
  // A reference into the target: the result outlasts this call, and another DoRestore on a failed
  // target returns the old error at once.
  Common::Error& error = target_->error;
  for (;;) {
    // Tested at the top of the loop, so a failed chunk is still released below, yet FinishTarget
    // is never reached after a failure.
    if (error.Failed()) return error;
    if (args.cancel != nullptr && args.cancel->Canceled()) {
      error = Common::FileError(Code::kCanceled, kSource.At("DoRestore", 1143));
      return error;
    }
    uint8_t type = 0;
    // A null source counts as an empty stream, which ends in an empty regular file.
    restore_chunk* chunk = args.source != nullptr ? args.source->NextChunk(type) : nullptr;
    if (chunk == nullptr) break;
    error = ProcessChunk(type, *chunk, args);
    chunk->Release();
  }
  error = FinishTarget();
  return error;
}

Common::Error CommonRestoreChunkProcessor::ProcessChunk(uint8_t type, restore_chunk& chunk,
                                                        const restore_arguments& args) {
  i_file& payload = chunk.Payload();
  switch (type) {
    case chunk_type::kDosAttributes:
      return ReadDosAttributes(payload);
    case chunk_type::kWinntStreams:
      if (Common::Error e = MayCreate(entry_type::kRegular); e.Failed()) return e;
      return ProcessWinntStream(payload, args);
    case chunk_type::kSecurity:
      // Windows security data has no POSIX form; it is dropped once the target exists.
      if (target_->state == restore_target::kNotCreated)
        return Common::NotSupported(kSource.At("ProcessChunk", 1249));
      return Common::Success();
    case chunk_type::kRawData: {
      // With the file already created by an earlier chunk this does nothing and the data goes to
      // the same open file; after a directory or a link it fails as corrupt.
      if (Common::Error e = MayCreate(entry_type::kRegular); e.Failed()) return e;
      if (Common::Error e = RestorePlainStream(payload, *target_->file, args, FlushedCopyProgress()); e.Failed())
        return e;
      // A buffered write may fail only when it is flushed, so the file's error is read after the
      // flush.
      target_->file->Flush();
      return target_->file->GetError();
    }
    case chunk_type::kTimes:
      return ReadTimes(payload, args);
    case chunk_type::kPosixAttributes:
      return ReadAttributes(payload);
    case chunk_type::kExtendedAttributes:
      // Accepted without reading the payload, so these attributes do not reach the entry through
      // this class.
      return Common::Success();
    case chunk_type::kFinalRequests:
      return ReadFinalRequests(payload);
    default:
      return Corrupted("ProcessChunk", 1340);
  }
}

// ProcessChunk creates the regular file before calling this, so a system without its own version
// fails with the file already in place.
Common::Error CommonRestoreChunkProcessor::ProcessWinntStream(i_file&, const restore_arguments&) {
  return Common::NotSupported(kSource.At("ProcessWinntStream", 1350));
}

Common::Error CommonRestoreChunkProcessor::ReadDosAttributes(i_file& payload) {
  unsigned char bytes[4];
  if (Common::Error e = ReadExact(payload, bytes, sizeof bytes); e.Failed()) return e;
  dosAttributes_ = LoadLE32(bytes);
  // Only the directory bit acts at once, because it decides the kind of entry: 0x11 creates a
  // directory here, and the whole value is applied in FinishTarget.
  if ((dosAttributes_ & kDosDirectory) != 0) return MayCreate(entry_type::kDirectory);
  return Common::Success();
}

Common::Error CommonRestoreChunkProcessor::ReadTimes(i_file& payload, const restore_arguments& args) {
  unsigned char bytes[16];
  // Read even when the times are to be ignored, so a payload that is too short still fails.
  if (Common::Error e = ReadExact(payload, bytes, sizeof bytes); e.Failed()) return e;
  if ((args.flags & restore_arguments::kIgnoreTimes) == 0) {
    modifyMs_ = static_cast<int64_t>(LoadLE64(bytes));
    accessMs_ = static_cast<int64_t>(LoadLE64(bytes + 8));
  }
  return Common::Success();
}

Common::Error CommonRestoreChunkProcessor::ReadAttributes(i_file& payload) {
  unsigned char bytes[kPosixAttributesSize];
  if (Common::Error e = ReadExact(payload, bytes, sizeof bytes); e.Failed()) return e;
  const posix_attributes record{LoadLE32(bytes), LoadLE32(bytes + 4), LoadLE32(bytes + 8),
                                LoadLE32(bytes + 12), LoadLE32(bytes + 16)};
  // One entry has one record: a second one could only contradict the first.
  const bool knownType = record.type == entry_type::kRegular ||
                         record.type == entry_type::kDirectory || IsNode(record.type);
  if (attributes_.length != 0 || record.length < kPosixAttributesSize || !knownType)
    return Corrupted("ProcessChunk", 1301);
  // The length check above keeps this unsigned difference from wrapping. A record of 28 leaves the
  // 8 bytes of device numbers, one of 25 a link text of 5, one of 20 nothing.
  const uint64_t extra = record.length - kPosixAttributesSize;
  if (!ExtraFits(record.type, extra)) return Corrupted("ProcessChunk", 1318);
  extra_.resize(extra);
  if (Common::Error e = ReadExact(payload, extra_.data(), extra); e.Failed()) return e;
  // The text is handed on as a zero-terminated string, so an embedded zero would silently shorten
  // the link.
  if (record.type == entry_type::kSymLink && extra_.find('\0') != std::string::npos)
    return Corrupted("ProcessChunk", 1318);
  // Stored only after every check, so a non-zero length means a complete record, and before
  // MayCreate, because CreateNode reads the mode from it.
  attributes_ = record;
  // A regular file is created with its first data, or at the end of the stream.
  if (record.type == entry_type::kRegular) return Common::Success();
  return MayCreate(record.type);
}

Common::Error CommonRestoreChunkProcessor::ReadFinalRequests(i_file& payload) {
  unsigned char bytes[4];
  if (Common::Error e = ReadExact(payload, bytes, sizeof bytes); e.Failed()) return e;
  const uint32_t flags = LoadLE32(bytes);
  // Only bit 0 is known, so a value of 3 is refused as corrupt.
  if ((flags & ~final_request::kKnown) != 0) return Corrupted("ProcessChunk", 1335);
  // Several such chunks add up; none can withdraw an earlier request.
  finalRequests_ |= flags;
  return Common::Success();
}

Common::Error CommonRestoreChunkProcessor::MayCreate(uint32_t type) {
  int& state = target_->state;
  const int wanted = static_cast<int>(type);
  // Asking again is normal for a file, once per data chunk, and for a directory, which both DOS
  // attributes and the POSIX record may announce. A node or link comes from its single record, so
  // a repeat is an error.
  if (state == wanted && (type == entry_type::kRegular || type == entry_type::kDirectory))
    return Common::Success();
  if (state != restore_target::kNotCreated) return Corrupted("MayCreate", 1093);
  Common::Error result = Common::Success();
  if (type == entry_type::kRegular) {
    result = CreateFile();
  } else if (type == entry_type::kDirectory) {
    target_->dir->CreateDir(target_->name.c_str(), nullptr);
    result = target_->dir->GetError();
  } else {
    result = CreateNode(type);
  }
  // The state changes only on success, so a failed creation leaves the target marked as not
  // created.
  if (!result.Failed()) state = wanted;
  return result;
}

Common::Error CommonRestoreChunkProcessor::CreateNode(uint32_t type) {
  ro_dir& dir = *target_->dir;
  const char16_t* name = target_->name.c_str();
  if (type == entry_type::kSymLink) {
    dir.CreateSymLink(name, Common::FromLocalName(extra_).c_str());
  } else {
    const auto* numbers = reinterpret_cast<const unsigned char*>(extra_.data());
    // A FIFO or socket carries no extra data and gets 0 for both numbers.
    const bool hasNumbers = extra_.size() == kDeviceNumbersSize;
    dir.CreateDeviceNode(name, type, attributes_.mode & kPermissionBits,
                         hasNumbers ? LoadLE32(numbers) : 0, hasNumbers ? LoadLE32(numbers + 4) : 0);
  }
  return dir.GetError();
}

Common::Error CommonRestoreChunkProcessor::FinishTarget() {
  // Reached when no chunk decided the kind of entry, as for an empty file whose stream holds only
  // attributes.
  if (target_->state == restore_target::kNotCreated) {
    if (Common::Error e = MayCreate(entry_type::kRegular); e.Failed()) return e;
  }
  if (dosAttributes_ != kAllOnes) {
    // Systems without DOS attributes answer "not supported"; there is nothing to keep.
    target_->dir->SetDOSAttributes(target_->name.c_str(), dosAttributes_);
    const Common::Error& e = target_->dir->GetError();
    if (e.Failed() && e.Code() != Code::kNotSupported) return e;
  }
  // Two zeros mean that no times were received or that they were ignored; one non-zero value is
  // enough to set both.
  if (modifyMs_ != 0 || accessMs_ != 0) {
    if (Common::Error e = ApplyTimes(); e.Failed()) return e;
  }
  if (attributes_.length >= kPosixAttributesSize) {
    if (Common::Error e = Ask4SecurityWriting(); e.Failed()) return e;
    if (Common::Error e = ApplyOwnerAndMode(attributes_.user, attributes_.group, attributes_.mode & kPermissionBits);
        e.Failed())
      return e;
  }
  if (finalRequests_ != 0) return IssueFinalRequests();
  return Common::Success();
}

Common::Error CommonRestoreChunkProcessor::ApplyTimes() {
  // An open file gets its times through its handle, directories, links and nodes by name.
  if (!HasFile()) return SetEntryTimes(modifyMs_, accessMs_);
  file_ioctl::file_times request;
  request.modify_ms = modifyMs_;
  request.access_ms = accessMs_;
  target_->file->IOCTL(request.header);
  return target_->file->GetError();
}

Common::Error CommonRestoreChunkProcessor::Ask4SecurityWriting() {
  // Owner and permissions go by name: they must reach the entry the data went into.
  if (HasFile() && !FileIsTheEntry())
    return Common::FileError(Code::kSecurityOpenForWrite, kSource.At("Ask4SecurityWriting", 919));
  return Common::Success();
}

Common::Error CommonRestoreChunkProcessor::ApplyOwnerAndMode(uint32_t user, uint32_t group, uint32_t mode) {
  ro_dir& dir = *target_->dir;
  const char16_t* name = target_->name.c_str();
  // The owner goes first: on POSIX systems changing it may clear the set-user-ID and set-group-ID
  // bits, which the permissions applied afterwards set again.
  dir.SetUnixOwner(name, user, group);
  if (dir.ErrorPending()) return dir.GetError();
  // A link has no permissions of its own; changing them would change its target's.
  if (target_->state == static_cast<int>(entry_type::kSymLink)) return Common::Success();
  dir.SetUnixPermissions(name, mode);
  return dir.GetError();
}

Common::Error CommonRestoreChunkProcessor::IssueFinalRequests() {
  // Without an open file, as for a directory, the request succeeds with nothing done.
  if ((finalRequests_ & final_request::kFlushData) != 0 && HasFile()) {
    target_->file->Flush();
    return target_->file->GetError();
  }
  return Common::Success();
}

}  // namespace RestoreHelpers
