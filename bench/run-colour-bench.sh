#!/usr/bin/env bash
# What colour management costs: the same photos with and without an embedded
# Adobe RGB profile, alternating them. The tagged copies get colord-data's
# AdobeRGB1998.icc as an APP2 segment put in front of the photo's own bytes,
# so that both sets hold the very same compressed pixels (a re-encode, as
# ImageMagick's -profile does, would change them). Prints the viewer's steps
# (bench/viewer_step_bench on b0.jpg and b1.jpg: a cold step, a step to a
# photo decoded ahead) and a page of the sheet (bench/sheet_bench on the p*.jpg
# photos), each as a median over the rounds, and the ratios tagged / untagged.
#   bench/run-colour-bench.sh DIR [ROUNDS]   (DIR: ../shared/bench/make-photos.sh DIR 84)
set -euo pipefail
dir=${1:?usage: run-colour-bench.sh DIR [ROUNDS]}; rounds=${2:-3}
. "$(dirname "$0")/common.sh"
step=$build/bench/viewer_step_bench
sheet=$build/bench/sheet_bench
icc=/usr/share/color/icc/colord/AdobeRGB1998.icc
[ -x "$step" ] && [ -x "$sheet" ] || { echo "build first: bash scripts/build.sh" >&2; exit 1; }
[ -r "$icc" ] || { echo "needs colord-data" >&2; exit 1; }
out=$(mktemp -d); trap 'rm -rf "$out"' EXIT
mkdir -p "$out/plain" "$out/tagged"

# APP2 "ICC_PROFILE\0", piece 1 of 1, then the profile, after the start of image.
size=$(stat -c %s "$icc")
length=$((size + 16))
segment() {
  printf '\xff\xe2'
  printf "\\x$(printf %02x $((length >> 8)))\\x$(printf %02x $((length & 255)))"
  printf 'ICC_PROFILE\0\x01\x01'
  cat "$icc"
}
for f in "$dir"/b0.jpg "$dir"/b1.jpg $(ls "$dir"/p*.jpg | head -n 84); do
  name=$(basename "$f")
  cp "$f" "$out/plain/$name"
  { head -c 2 "$f"; segment; tail -c +3 "$f"; } > "$out/tagged/$name"
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.3f", a/b}'; }
declare -A cold ahead page
for r in $(seq 1 "$rounds"); do
  for set in plain tagged; do
    report=$("$step" --rounds 10 "$out/$set/b0.jpg" "$out/$set/b1.jpg" 2>/dev/null)
    c=$(echo "$report" | sed -nE 's/^cold step median ([0-9.]+) ms.*/\1/p')
    a=$(echo "$report" | sed -nE 's/^paused step median ([0-9.]+) ms.*/\1/p')
    p=$("$sheet" --rounds 1 "$out/$set" 2>/dev/null | sed -nE 's/.*median ([0-9.]+) ms.*/\1/p')
    cold[$set]+="$c "; ahead[$set]+="$a "; page[$set]+="$p "
    echo "round $r, $set: cold step $c ms, step decoded ahead $a ms, sheet page $p ms"
  done
done
for what in cold ahead page; do
  declare -n values=$what
  p=$(median ${values[plain]}); t=$(median ${values[tagged]})
  echo "median $what: untagged $p ms, Adobe RGB $t ms, ratio $(ratio "$t" "$p")"
done
