#!/usr/bin/env bash
# A page of the preview's sheet of 84 HEIC photos of 12 megapixels, made from
# the bench photos by heif-enc as a phone makes them (with a 320-pixel
# thumbnail item), against the same page built by full decodes (the same
# photos encoded without the thumbnail), alternating the two; prints each
# round and the median ratio. Then a viewer step to a HEIC photo: one decoded
# ahead must take at most a frame.
#   bench/run-heic-bench.sh DIR [ROUNDS]
# DIR holds p00.jpg ... (../shared/bench/make-photos.sh DIR); the HEIC photos
# are made once into DIR/heic-thumbnailed and DIR/heic-plain (a few minutes).
set -euo pipefail
dir=${1:?usage: run-heic-bench.sh DIR [ROUNDS]}; rounds=${2:-3}
. "$(dirname "$0")/common.sh"
sheet=$build/bench/sheet_bench
step=$build/bench/viewer_step_bench
[ -x "$sheet" ] && [ -x "$step" ] || { echo "build first: bash scripts/build.sh" >&2; exit 1; }
command -v heif-enc >/dev/null || { echo "needs heif-enc (apt-get install libheif-examples)" >&2; exit 1; }
mapfile -t files < <(ls "$dir"/p*.jpg | head -n 84)
thumbnailed=$dir/heic-thumbnailed; plain=$dir/heic-plain
mkdir -p "$thumbnailed" "$plain"
for f in "${files[@]}"; do
  name=$(basename "${f%.jpg}").heic
  [ -s "$thumbnailed/$name" ] || heif-enc -q 75 -p preset=ultrafast -t 320 "$f" -o "$thumbnailed/$name" >/dev/null 2>&1
  [ -s "$plain/$name" ] || heif-enc -q 75 -p preset=ultrafast "$f" -o "$plain/$name" >/dev/null 2>&1
done

# The pages are built from copies in the temporary folder, whose files the
# desktop's thumbnail cache never keeps: every page decodes.
work=$(mktemp -d /tmp/lumeno-heic-XXXXXX); trap 'rm -rf "$work"' EXIT
mkdir "$work/thumbnailed" "$work/plain"
cp "$thumbnailed"/p*.heic "$work/thumbnailed/"; cp "$plain"/p*.heic "$work/plain/"
export XDG_CACHE_HOME=$work/cache

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }
page_ms() { "$sheet" --rounds 1 "$1" 2>/dev/null | sed -nE 's/.*median ([0-9.]+) ms.*/\1/p'; }

ratios=()
for r in $(seq 1 "$rounds"); do
  t=$(page_ms "$work/thumbnailed")
  p=$(page_ms "$work/plain")
  ratio=$(awk -v a="$t" -v b="$p" 'BEGIN{printf "%.3f", a/b}')
  echo "round $r: with thumbnails ${t} ms, full decodes ${p} ms; ratio $ratio"
  ratios+=("$ratio")
done
echo "median ratio thumbnails / full decodes: $(median "${ratios[@]}")"
"$step" --rounds 5 "$work/thumbnailed/p00.heic" "$work/thumbnailed/p01.heic" "$work/thumbnailed/p02.heic" 2>/dev/null
