#!/usr/bin/env bash
# Compares a viewer step to a 24-megapixel JPEG with vipsthumbnail making a
# 1920x1080 picture of the same files, alternating the two, and prints the
# median ratio (ours / vipsthumbnail) of a step that was not decoded ahead;
# beside it, the steps to a photo decoded ahead (after a pause, and straight
# after the previous step) in milliseconds. Needs libvips-tools.
# SCALE=2 in the environment runs the viewer on a screen scaled to 200% (a
# 3840x2160 screen), and vipsthumbnail makes the picture of its own size.
#   bench/run-step-bench.sh DIR_WITH_b0.jpg_b1.jpg [ROUNDS]
set -euo pipefail
dir=${1:?usage: run-step-bench.sh DIR [ROUNDS]}; rounds=${2:-5}; scale=${SCALE:-1}
size=$(awk -v r="$scale" 'BEGIN{printf "%dx%d", 1920*r, 1080*r}')
. "$(dirname "$0")/common.sh"
bench=$build/bench/viewer_step_bench
[ -x "$bench" ] || { echo "build first: bash scripts/build.sh" >&2; exit 1; }
command -v vipsthumbnail >/dev/null || { echo "needs vipsthumbnail (apt-get install libvips-tools)" >&2; exit 1; }
files=("$dir"/b0.jpg "$dir"/b1.jpg)
out=$(mktemp -d); trap 'rm -rf "$out"' EXIT

vips_once() {  # median ms of one vipsthumbnail run per file, over 6 runs
  local t=()
  for i in 1 2 3; do
    for f in "${files[@]}"; do
      local s=$(date +%s%N)
      vipsthumbnail -s "$size" -o "$out/%s.jpg" "$f"
      t+=($(( ($(date +%s%N) - s) / 1000 )))
    done
  done
  printf '%s\n' "${t[@]}" | sort -n | awk '{a[NR]=$1} END{printf "%.1f", a[int((NR+1)/2)]/1000}'
}

ratios=()
for r in $(seq 1 "$rounds"); do
  report=$("$bench" --rounds 10 --ratio "$scale" "${files[@]}" 2>/dev/null)
  median() { echo "$report" | sed -nE "s/^$1 step median ([0-9.]+) ms.*/\1/p"; }
  ours=$(median cold)
  theirs=$(vips_once)
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN{printf "%.3f", a/b}')
  echo "round $r: cold step $ours ms, vipsthumbnail $theirs ms, ratio $ratio;" \
       "decoded ahead: after a pause $(median paused) ms, straight after $(median rapid) ms"
  ratios+=("$ratio")
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{a[NR]=$1} END{print "median ratio (viewer / vipsthumbnail): " a[int((NR+1)/2)]}'
