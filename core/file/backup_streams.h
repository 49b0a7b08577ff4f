// The data copies of a restore: raw bytes until the payload ends, and Win32 backup
// streams (data and sparse blocks), both through one bounded buffer; and the readers of
// little-endian numbers in a payload.
#pragma once

#include <cstdint>

#include "core/file/backup.h"

namespace RestoreHelpers {

// Reads exactly length bytes; a payload that ends early gives "The end of the file has
// been reached." (the exact read of the file interface). Returns the payload's error.
Common::Error ReadExact(i_file& payload, void* buffer, uint64_t length);

// Reads the fixed-size header of the next record. atEnd is set when the payload ends
// before its first byte; a header cut short is "The end of the file has been reached."
// at truncatedAt.
Common::Error ReadRecordHeader(i_file& payload, unsigned char* header, uint64_t size,
                               const Common::SourceLocation& truncatedAt, bool& atEnd);

uint16_t LoadLE16(const unsigned char* bytes);
uint32_t LoadLE32(const unsigned char* bytes);
uint64_t LoadLE64(const unsigned char* bytes);

// Copies the payload into target until the payload ends, telling progress (if not null)
// after each block.
Common::Error RestorePlainStream(i_file& payload, ro_file& target, const restore_arguments& args,
                                 copy_progress* progress = nullptr);

// Reads the payload as Win32 backup streams: unnamed data is written at the current
// position, unnamed sparse blocks at their offset; other streams are skipped.
Common::Error RestoreWindowsStream(i_file& payload, ro_file& target, const restore_arguments& args);

}  // namespace RestoreHelpers
