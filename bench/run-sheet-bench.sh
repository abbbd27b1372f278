#!/usr/bin/env bash
# Compares a page of the preview's sheet (84 thumbnails of 12-megapixel
# photos, built by the real window offscreen) with its peers on the same
# files, alternating them: vipsthumbnail -s 206 run as two processes over the
# two halves of the files, and a plain libjpeg-turbo decode at 1/8 on one
# thread per core. Prints each round and the median ratios. Needs
# libvips-tools; the photos come from ../shared/bench/make-photos.sh DIR.
#   bench/run-sheet-bench.sh DIR [ROUNDS]
#
# With "cache", the desktop's thumbnail cache instead: each round builds the
# page three times in fresh processes, alternating: with no cache at all (the
# photos in a temporary folder, whose files are never cached), with an empty
# cache (which the build fills), and with that cache warm. The photos are
# copied outside the temporary folder for the last two, and XDG_CACHE_HOME
# points at a cache of the bench's own.
#   bench/run-sheet-bench.sh DIR [ROUNDS] cache
#
# SCALE=2 in the environment runs the windows on a screen scaled to 200%: the
# thumbnails made at 412 x 308, which libjpeg-turbo's 1/8 decode still covers
# for these photos (500 x 375), so the same peers stand.
set -euo pipefail
scale=${SCALE:-1}
dir=${1:?usage: run-sheet-bench.sh DIR [ROUNDS] [cache]}; rounds=${2:-3}; mode=${3:-peers}
. "$(dirname "$0")/common.sh"
sheet=$build/bench/sheet_bench
peer=$build/bench/jpeg_turbo_peer
[ -x "$sheet" ] && [ -x "$peer" ] || { echo "build first: bash scripts/build.sh" >&2; exit 1; }
[ "$mode" = cache ] || command -v vipsthumbnail >/dev/null || { echo "needs vipsthumbnail (apt-get install libvips-tools)" >&2; exit 1; }
mapfile -t files < <(ls "$dir"/p*.jpg | head -n 84)
half=$(( (${#files[@]} + 1) / 2 ))
out=$(mktemp -d); trap 'rm -rf "$out"' EXIT

ms_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }
page_ms() { "$sheet" --rounds 1 --ratio "$scale" "$1" 2>/dev/null | sed -nE 's/.*median ([0-9.]+) ms.*/\1/p'; }

if [ "$mode" = cache ]; then
  plain=$(mktemp -d /tmp/lumeno-sheet-XXXXXX)            # never cached
  kept=$(mktemp -d "$build/bench-photos-XXXXXX")    # cached
  trap 'rm -rf "$out" "$plain" "$kept"' EXIT
  cp "${files[@]}" "$plain/"; cp "${files[@]}" "$kept/"
  none=(); empty=(); warm=()
  for r in $(seq 1 "$rounds"); do
    cache=$(mktemp -d)
    n=$(XDG_CACHE_HOME=$cache page_ms "$plain")
    e=$(XDG_CACHE_HOME=$cache page_ms "$kept")
    w=$(XDG_CACHE_HOME=$cache page_ms "$kept")
    entries=$(find "$cache/thumbnails" -name "*.png" 2>/dev/null | wc -l)
    rm -rf "$cache"
    echo "round $r: no cache ${n} ms, empty cache ${e} ms ($entries entries written), warm cache ${w} ms"
    none+=("$n"); empty+=("$e"); warm+=("$w")
  done
  n=$(median "${none[@]}"); e=$(median "${empty[@]}"); w=$(median "${warm[@]}")
  echo "median: no cache $n ms, empty cache $e ms, warm cache $w ms"
  echo "median ratio warm / empty: $(awk -v a="$w" -v b="$e" 'BEGIN{printf "%.3f", a/b}')"
  echo "median ratio empty / no cache: $(awk -v a="$e" -v b="$n" 'BEGIN{printf "%.3f", a/b}')"
  exit 0
fi

vips_pair() {  # two processes, one half of the files each
  local s=$(date +%s%N)
  vipsthumbnail -s 206 -o "$out/%s.jpg" "${files[@]:0:$half}" &
  vipsthumbnail -s 206 -o "$out/%s.jpg" "${files[@]:$half}" &
  wait
  ms_since "$s"
}

vips_ratios=(); turbo_ratios=()
for r in $(seq 1 "$rounds"); do
  report=$("$sheet" --rounds 3 --ratio "$scale" "$dir" 2>/dev/null)
  ours=$(echo "$report" | sed -nE 's/.*median ([0-9.]+) ms.*/\1/p')
  first=$(echo "$report" | sed -nE 's/.*first thumbnail after ([0-9.]+) ms.*/\1/p')
  theirs=$(vips_pair)
  turbo=$("$peer" eighth "${files[@]}" | sed -nE 's/.* in ([0-9.]+) ms.*/\1/p')
  v=$(awk -v a="$ours" -v b="$theirs" 'BEGIN{printf "%.3f", a/b}')
  t=$(awk -v a="$ours" -v b="$turbo" 'BEGIN{printf "%.3f", a/b}')
  echo "round $r: sheet ${ours} ms (first thumbnail ${first} ms), vipsthumbnail x2 ${theirs} ms, turbo 1/8 ${turbo} ms; ratios $v, $t"
  vips_ratios+=("$v"); turbo_ratios+=("$t")
done
echo "median ratio sheet / vipsthumbnail x2: $(median "${vips_ratios[@]}")"
echo "median ratio sheet / libjpeg-turbo 1/8: $(median "${turbo_ratios[@]}")"
