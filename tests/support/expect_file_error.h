// Test support: what a file-layer error shows to its reader (code, text, place, cause
// and parameters).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <brisko/error.h>

#include "core/common/utf.h"

struct ExpectedFileError {
  uint32_t code;
  const char* text;
  const char* file;
  const char* function;
  uint32_t line;
};

inline testing::AssertionResult HasFileError(const Common::Error& error,
                                             const ExpectedFileError& want) {
  const Common::ErrorRecord* r = error.First();
  if (r == nullptr) return testing::AssertionFailure() << "success, wanted 0x" << std::hex << want.code;
  const std::string text = Common::ToUtf8(error.Text());
  const bool same = r->code == want.code && text == want.text &&
                    std::strcmp(r->location.file, want.file) == 0 &&
                    std::strcmp(r->location.function, want.function) == 0 &&
                    r->location.line == want.line &&
                    r->location.id == Common::SourceFile(want.file).At(want.function, want.line).id;
  if (same) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "got 0x" << std::hex << r->code << std::dec << " \"" << text << "\" at "
         << r->location.file << ":" << r->location.function << ":" << r->location.line;
}

// The errno of the error's POSIX cause, or -1 when it has none.
inline int PosixCause(const Common::Error& error) {
  const Common::ErrorRecord* r = error.First();
  if (r == nullptr || r->cause == nullptr || r->cause->code != Common::kCodePosix) return -1;
  return static_cast<int>(Common::RecordIntParam(*r->cause, "code"));
}

// The named string parameter of the error's first record, or "".
inline std::string ParamOf(const Common::Error& error, const char* name) {
  const Common::ErrorRecord* r = error.First();
  const char* value = r != nullptr ? Common::RecordStringParam(*r, name) : nullptr;
  return value != nullptr ? value : "";
}
