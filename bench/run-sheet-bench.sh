#!/usr/bin/env bash
# Compares a page of the preview's sheet (84 thumbnails of 12-megapixel
# photos, built by the real window offscreen) with its peers on the same
# files, alternating them: vipsthumbnail -s 206 run as two processes over the
# two halves of the files, and a plain libjpeg-turbo decode at 1/8 on one
# thread per core. Prints each round and the median ratios. Needs
# libvips-tools; the photos come from ../shared/bench/make-photos.sh DIR.
#   bench/run-sheet-bench.sh DIR [ROUNDS]
set -euo pipefail
dir=${1:?usage: run-sheet-bench.sh DIR [ROUNDS]}; rounds=${2:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
sheet=$here/build/bench/sheet_bench
peer=$here/build/bench/jpeg_turbo_peer
[ -x "$sheet" ] && [ -x "$peer" ] || { echo "build first: bash scripts/build.sh" >&2; exit 1; }
command -v vipsthumbnail >/dev/null || { echo "needs vipsthumbnail (apt-get install libvips-tools)" >&2; exit 1; }
mapfile -t files < <(ls "$dir"/p*.jpg | head -n 84)
half=$(( (${#files[@]} + 1) / 2 ))
out=$(mktemp -d); trap 'rm -rf "$out"' EXIT

ms_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }

vips_pair() {  # two processes, one half of the files each
  local s=$(date +%s%N)
  vipsthumbnail -s 206 -o "$out/%s.jpg" "${files[@]:0:$half}" &
  vipsthumbnail -s 206 -o "$out/%s.jpg" "${files[@]:$half}" &
  wait
  ms_since "$s"
}

vips_ratios=(); turbo_ratios=()
for r in $(seq 1 "$rounds"); do
  report=$("$sheet" --rounds 3 "$dir" 2>/dev/null)
  ours=$(echo "$report" | sed -nE 's/.*median ([0-9.]+) ms.*/\1/p')
  first=$(echo "$report" | sed -nE 's/.*first thumbnail after ([0-9.]+) ms.*/\1/p')
  theirs=$(vips_pair)
  turbo=$("$peer" eighth "${files[@]}" | sed -nE 's/.* in ([0-9.]+) ms.*/\1/p')
  v=$(awk -v a="$ours" -v b="$theirs" 'BEGIN{printf "%.3f", a/b}')
  t=$(awk -v a="$ours" -v b="$turbo" 'BEGIN{printf "%.3f", a/b}')
  echo "round $r: sheet ${ours} ms (first thumbnail ${first} ms), vipsthumbnail x2 ${theirs} ms, turbo 1/8 ${turbo} ms; ratios $v, $t"
  vips_ratios+=("$v"); turbo_ratios+=("$t")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }
echo "median ratio sheet / vipsthumbnail x2: $(median "${vips_ratios[@]}")"
echo "median ratio sheet / libjpeg-turbo 1/8: $(median "${turbo_ratios[@]}")"
