#!/usr/bin/env bash
# Configures and builds one of the CMakePresets.json configurations in its own build tree.
# Usage: build.sh [plain|sanitize|tsan|bench|minimal]   (default: plain, in build/)
# BRISKO_CMAKE_ARGS adds configure arguments, e.g. "-DBRISKO_QUERY_KEY=...".
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-plain}
# shellcheck disable=SC2086
cmake --preset "$preset" ${BRISKO_CMAKE_ARGS:-}
cmake --build --preset "$preset"
