// Internal side of the error model: the module tag, record blocks for kinds defined in
// other folders, and the readers of a chain. Callers outside the library use
// <brisko/error.h> only.
#pragma once

#include <brisko/error.h>

#include <cstddef>
#include <cstdint>

#include "core/common/build_number.h"  // kModuleTag, generated in the build tree

namespace Common {

// Answers "$module" with kModuleTag and everything else with null: the common part of
// every kind's GetStringParam.
const char* ModuleStringParam(const char* name) noexcept;

// Allocates a record block of blockSize bytes (at least sizeof(ErrorRecord)) with the
// common fields filled in, count 1 and no cause; null when memory is short. Blocks are
// freed with FreeRecordBlock.
ErrorRecord* AllocateRecord(size_t blockSize, uint32_t code, const ErrorKind* kind,
                            const SourceLocation& location) noexcept;
void FreeRecordBlock(ErrorRecord* record) noexcept;
// A byte copy of a record block with count 1 and no cause; null when memory is short.
ErrorRecord* CloneRecordBlock(const ErrorRecord* record, size_t blockSize) noexcept;

// The static record that stands in when memory is short.
ErrorRecord* OutOfMemoryRecord() noexcept;
// The same with one more reference, for a creation that could not allocate its block.
ErrorRecord* OutOfMemoryReference() noexcept;

// Kind operations shared by the kinds of this library.
uint64_t NoIntParam(const ErrorRecord* record, const char* name);
const char16_t* NoWideStringParam(const ErrorRecord* record, const char* name);
// GetStringParam of a kind without string parameters of its own: "$module" only.
const char* ModuleOnlyStringParam(const ErrorRecord* record, const char* name);

}  // namespace Common
