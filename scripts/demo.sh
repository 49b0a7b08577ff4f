#!/usr/bin/env bash
# The main job: the brisko tool makes a knowledge-base link for a sample error (a file
# that could not be opened because it does not exist) and decodes it back.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
# The build's output is kept out of the demonstration, and shown when the build fails.
log=$(mktemp /tmp/brisko-demo-build.XXXXXX)
trap 'rm -f "$log"' EXIT
if ! bash "$root/scripts/build.sh" plain >"$log" 2>&1; then
  cat "$log" >&2
  echo "demo: the build failed; its output is above" >&2
  exit 1
fi
tool="$root/build/tools/brisko/brisko"
link=$("$tool" link --product "Quenlor MirrovanHome" --version 7.1 --build 42780 --number 1 \
  0x40011@core/file/unix/posixsp:Open:671 errno=2)
echo "Link:"
echo "  $link"
echo
echo "Decoded:"
"$tool" decode "$link"
