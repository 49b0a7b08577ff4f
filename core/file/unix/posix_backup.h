// The POSIX restore: the chunk processor that adds extended attributes and acts on
// entries without following links, and PosixRestoreFile, which RSTR of posix_dir runs.
#pragma once

#include <optional>
#include <string>

#include "core/file/backup.h"
#include "core/file/unix/posix_write_back.h"

class posix_dir;
class posix_file;

class PosixRestoreChunkProcessor : public RestoreHelpers::CommonRestoreChunkProcessor {
 public:
  // target may be null (every chunk then fails); dir is the directory target->dir
  // names, localPath the target's 8-bit path in it.
  PosixRestoreChunkProcessor(RestoreHelpers::restore_target* target, posix_dir& dir,
                             std::string localPath);
  ~PosixRestoreChunkProcessor() override;
  Common::Error ProcessChunk(uint8_t type, RestoreHelpers::restore_chunk& chunk,
                             const RestoreHelpers::restore_arguments& args) override;
  Common::Error ProcessWinntStream(i_file& payload, const RestoreHelpers::restore_arguments& args) override;

 protected:
  Common::Error CreateFile() override;
  Common::Error SetEntryTimes(int64_t modifyMs, int64_t accessMs) override;
  bool FileIsTheEntry() override;
  Common::Error ApplyOwnerAndMode(uint32_t user, uint32_t group, uint32_t mode) override;
  RestoreHelpers::copy_progress* FlushedCopyProgress() override;

 private:
  posix_file* OpenFile() const;
  Common::Error RestoreExtendedAttributes(int fd, i_file& payload);
  Common::Error SetXattr(int fd, const std::string& name, const RestoreHelpers::raw_data& value);

  posix_dir& dir_;
  std::string localPath_;
  std::optional<posix_write_back> writeBack_;
};

// Restores the entry fileName of dir (whose full path is dirPath) from the stream in
// args. fileName must be one name inside dir: no "/", not "." or "..". Every failure
// comes back as "Error occurred while recovering." with the reason as its cause.
Common::Error PosixRestoreFile(posix_dir& dir, const char16_t* dirPath, const char16_t* fileName,
                               const RestoreHelpers::restore_arguments& args);
