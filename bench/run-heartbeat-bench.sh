#!/usr/bin/env bash
# The window's thread's longest stillness (bench/heartbeat_bench.cpp) while
# the viewer steps cold to a 24-megapixel PNG, a 12-megapixel HEIC (with and
# without a thumbnail), a 100-megapixel JPEG and a DNG developed from its raw
# data, while G turns a 60-megapixel PNG, and while the sheet builds a page.
# The photos are made once into DIR/heartbeat from the bench photos.
#   bench/run-heartbeat-bench.sh DIR
# DIR holds p00.jpg ... and b0.jpg (../shared/bench/make-photos.sh DIR).
set -euo pipefail
dir=${1:?usage: run-heartbeat-bench.sh DIR}
. "$(dirname "$0")/common.sh"
bench=$build/bench/heartbeat_bench
make=$build/bench/make_dng
large=$build/bench/make_large
[ -x "$bench" ] && [ -x "$make" ] && [ -x "$large" ] || { echo "build first: bash scripts/build.sh" >&2; exit 1; }
command -v convert >/dev/null && command -v heif-enc >/dev/null ||
  { echo "needs convert and heif-enc (apt-get install imagemagick libheif-examples)" >&2; exit 1; }
out=$dir/heartbeat; mkdir -p "$out"
[ -s "$out/24mp.png" ] || convert "$dir/b0.jpg" "$out/24mp.png"
[ -s "$out/60mp.png" ] || "$large" "$dir/b0.jpg" "$out/60mp.png" 9486 6324
[ -s "$out/100mp.jpg" ] || "$large" "$dir/b0.jpg" "$out/100mp.jpg" 12248 8165
[ -s "$out/thumbnailed.heic" ] || heif-enc -q 75 -t 320 "$dir/p00.jpg" -o "$out/thumbnailed.heic" >/dev/null
[ -s "$out/plain.heic" ] || heif-enc -q 75 "$dir/p01.jpg" -o "$out/plain.heic" >/dev/null
[ -s "$out/p02.dng" ] || "$make" --no-preview "$out" "$dir/p02.jpg"
# The sheet's photos in the temporary folder, whose files the desktop's
# thumbnail cache never keeps: every thumbnail decodes.
work=$(mktemp -d /tmp/lumeno-heartbeat-XXXXXX); trap 'rm -rf "$work"' EXIT
cp $(ls "$dir"/p*.jpg | head -n 84) "$work/"
export XDG_CACHE_HOME=$work/cache
"$bench" --step "$out/24mp.png" --step "$out/thumbnailed.heic" --step "$out/plain.heic" \
  --step "$out/100mp.jpg" --step "$out/p02.dng" --turn "$out/60mp.png" --sheet "$work" 2>/dev/null
