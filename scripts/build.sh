#!/usr/bin/env bash
# Configures and builds one build tree. Usage: build.sh BUILD_DIR [plain|sanitize|tsan]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
flavour=${2:-plain}
args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "$flavour" in
  plain) ;;
  sanitize) args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBRISKO_SANITIZE=ON -DBRISKO_FUZZ=ON -DBRISKO_BENCH=OFF) ;;
  tsan) args+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBRISKO_TSAN=ON -DBRISKO_BENCH=OFF) ;;
  *) echo "unknown build flavour: $flavour" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$dir" "${args[@]}" ${BRISKO_CMAKE_ARGS:-}
[ -n "${BRISKO_CONFIGURE_ONLY:-}" ] || cmake --build "$dir"
