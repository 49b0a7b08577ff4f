#!/usr/bin/env bash
# The whole test suite through ctest. Usage: test.sh [--sanitize | --tsan]
#   (none)      a plain build in build/
#   --sanitize  clang with AddressSanitizer + UndefinedBehaviorSanitizer in build-sanitize/,
#               including the libFuzzer targets, each run for a short fixed time
#   --tsan      clang with ThreadSanitizer in build-tsan/
# Each mode is the CMakePresets.json preset of the same name.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  "") preset=plain ;;
  --sanitize) preset=sanitize ;;
  --tsan) preset=tsan ;;
  *) echo "usage: test.sh [--sanitize | --tsan]" >&2; exit 2 ;;
esac
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$preset"
cd "$root"
ctest --preset "$preset" -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}"
