// Path join: absolute restarts, skipped components, ".." at the root, separators.
#include "core/common/path_text.h"

#include <gtest/gtest.h>

namespace Common {
namespace {

TEST(JoinPath, ResolvesRelativeAndAbsoluteNames) {
  struct Case {
    const char* base;
    const char* relative;
    const char* joined;
  };
  const Case cases[] = {
      {"/a/b", "c", "/a/b/c"},
      {"/a/b", "c/d", "/a/b/c/d"},
      {"/a/b", "../x", "/a/x"},
      {"/a/b", "/tmp/x", "/tmp/x"},
      {"/a/b", "", "/a/b"},
      {"/a/b", ".", "/a/b"},
      {"/a/b", "./c/./d/", "/a/b/c/d"},
      {"/a/b", "c//d///", "/a/b/c/d"},
      {"/a/b", "../../..", "/"},
      {"/a", "..", "/"},
      {"/", "..", "/"},
      {"/", "x", "/x"},
      {"/", "/", "/"},
      {"/a/b", "..data", "/a/b/..data"},
      {"/a/b", "c/../d", "/a/b/d"},
      // A relative base keeps its separators too.
      {"a", "b", "a/b"},
      {"", "b", "b"},
  };
  for (const Case& c : cases) {
    std::string base = c.base;
    JoinPath(base, c.relative);
    EXPECT_EQ(base, c.joined) << c.base << " + " << c.relative;
  }
}

}  // namespace
}  // namespace Common
