// Test helpers for the POSIX directory and the name converter: the shared test support
// under the names these tests use, and the directory each test works in.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/common/utf.h"
#include "tests/support/child_process.h"
#include "tests/support/descriptor_count.h"
#include "tests/support/expect_file_error.h"
#include "tests/support/file_helpers.h"
#include "tests/support/temp_dir.h"

namespace posix_dir_test {

inline constexpr char kPosix[] = "core/file/unix/posixsp";

// The directory each test here works in.
class TempDir : public Testing::TempDir {
 public:
  TempDir() : Testing::TempDir("posix_dir") {}
};

using Testing::Exists;
using Testing::ModeOf;
using Testing::RunAsNobody;
using Testing::RunInChild;
using Testing::WriteFile;

inline std::u16string Wide(const std::string& utf8) { return Common::FromUtf8(utf8); }

}  // namespace posix_dir_test
