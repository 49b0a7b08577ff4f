#!/usr/bin/env bash
# The whole test suite through ctest. Usage: test.sh [--sanitize | --tsan]
#   (none)      a plain build in build/
#   --sanitize  clang with AddressSanitizer + UndefinedBehaviorSanitizer in build-sanitize/,
#               including the libFuzzer targets, each run for a short fixed time
#   --tsan      clang with ThreadSanitizer in build-tsan/, the tests labelled "threads"
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-plain}
bash "$root/scripts/setup.sh"
jobs=$(nproc)
case "$mode" in
  plain)
    bash "$root/scripts/build.sh" "$root/build" plain
    ctest --test-dir "$root/build" --output-on-failure -j "$jobs" ;;
  --sanitize)
    bash "$root/scripts/build.sh" "$root/build-sanitize" sanitize
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs" ;;
  --tsan)
    # Only the threaded tests run here, so only their programs are built.
    BRISKO_CONFIGURE_ONLY=1 bash "$root/scripts/build.sh" "$root/build-tsan" tsan
    mapfile -t targets < <(ctest --test-dir "$root/build-tsan" -N -L threads | sed -n 's/^ *Test *#[0-9]*: //p')
    cmake --build "$root/build-tsan" --target "${targets[@]}"
    TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$root/build-tsan" --output-on-failure -j "$jobs" -L threads ;;
  *) echo "usage: test.sh [--sanitize | --tsan]" >&2; exit 2 ;;
esac
