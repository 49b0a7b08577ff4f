// Early write-back: starts writing out the file's dirty pages without waiting for them.
#include "core/file/unix/posix_write_back.h"

#include <fcntl.h>

#include "core/file/unix/posix_calls.h"

void posix_write_back::Written(uint64_t total) {
  if (total - started_ < kStep) return;
  started_ = total;
  // The whole file, as pages already under write-back are skipped. Only a head start
  // for the flush, which reports any failure of the write itself: the result is not
  // needed.
  (void)posix_calls::Sys().sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}
