#!/usr/bin/env bash
# Cameras' RAW photos against their own previews. The 84 bench photos are
# made once into DNGs as a camera makes them (DIR/dng: each photo's JPEG
# bytes embedded as its preview, beside raw data of its full size), then,
# alternating in each round:
#   - a page of the preview's sheet of the 84 DNGs against the page of the 84
#     JPEGs they hold;
#   - a cold viewer step to a DNG against a cold step to its JPEG;
#   - for DNGs whose previews are smaller, as many cameras' are (1616 x 1080,
#     1920 x 1280, 1200 x 800, at 3:2: DIR/dng-WxH), a cold step to a DNG
#     against a cold step to its preview as a JPEG;
# and prints each round and the median ratios (RAW / JPEG), with the step to
# a DNG decoded ahead in milliseconds (at most a 60 Hz frame, 16.7 ms). The
# viewer has its first size, on a 1920 x 1080 screen.
#   bench/run-raw-bench.sh DIR [ROUNDS]
# DIR holds p00.jpg ... (../shared/bench/make-photos.sh DIR).
set -euo pipefail
dir=${1:?usage: run-raw-bench.sh DIR [ROUNDS]}; rounds=${2:-3}
. "$(dirname "$0")/common.sh"
sheet=$build/bench/sheet_bench
step=$build/bench/viewer_step_bench
make=$build/bench/make_dng
[ -x "$sheet" ] && [ -x "$step" ] && [ -x "$make" ] || { echo "build first: bash scripts/build.sh" >&2; exit 1; }
mapfile -t files < <(ls "$dir"/p*.jpg | head -n 84)
mkdir -p "$dir/dng"
[ "$(ls "$dir/dng" | wc -l)" -ge "${#files[@]}" ] || "$make" "$dir/dng" "${files[@]}" 2>/dev/null
previews=(1616x1080 1920x1280 1200x800)
for size in "${previews[@]}"; do
  mkdir -p "$dir/dng-$size"
  [ -f "$dir/dng-$size/p02.dng" ] || "$make" --preview "$size" "$dir/dng-$size" "${files[@]:0:3}" 2>/dev/null
done

# Built from copies in the temporary folder, whose files the desktop's
# thumbnail cache never keeps: every page decodes.
work=$(mktemp -d /tmp/lumeno-raw-XXXXXX); trap 'rm -rf "$work"' EXIT
mkdir "$work/raw" "$work/jpeg"
cp "$dir"/dng/p*.dng "$work/raw/"; cp "${files[@]}" "$work/jpeg/"
for size in "${previews[@]}"; do mkdir "$work/$size"; cp "$dir/dng-$size"/p0[0-2].* "$work/$size/"; done
export XDG_CACHE_HOME=$work/cache

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }
page_ms() { "$sheet" --rounds 1 "$1" 2>/dev/null | sed -nE 's/.*median ([0-9.]+) ms.*/\1/p'; }
step_ms() { "$step" --rounds 5 "$@" 2>/dev/null; }
of() { echo "$2" | sed -nE "s/^$1 step median ([0-9.]+) ms.*/\1/p"; }

pages=(); steps=(); ahead=(); declare -A smaller
for r in $(seq 1 "$rounds"); do
  raw=$(page_ms "$work/raw")
  jpeg=$(page_ms "$work/jpeg")
  rawSteps=$(step_ms "$work"/raw/p0[0-2].dng)
  jpegSteps=$(step_ms "$work"/jpeg/p0[0-2].jpg)
  page=$(awk -v a="$raw" -v b="$jpeg" 'BEGIN{printf "%.3f", a/b}')
  cold=$(awk -v a="$(of cold "$rawSteps")" -v b="$(of cold "$jpegSteps")" 'BEGIN{printf "%.3f", a/b}')
  echo "round $r: page of DNGs $raw ms, of JPEGs $jpeg ms, ratio $page;" \
       "cold step to a DNG $(of cold "$rawSteps") ms, to a JPEG $(of cold "$jpegSteps") ms, ratio $cold;" \
       "to a DNG decoded ahead $(of paused "$rawSteps") ms"
  pages+=("$page"); steps+=("$cold"); ahead+=("$(of paused "$rawSteps")")
  for size in "${previews[@]}"; do
    rawSteps=$(step_ms "$work/$size"/p0[0-2].dng)
    jpegSteps=$(step_ms "$work/$size"/p0[0-2].jpg)
    ratio=$(awk -v a="$(of cold "$rawSteps")" -v b="$(of cold "$jpegSteps")" 'BEGIN{printf "%.3f", a/b}')
    echo "round $r: preview $size: cold step to a DNG $(of cold "$rawSteps") ms, to its preview" \
         "$(of cold "$jpegSteps") ms, ratio $ratio"
    smaller[$size]+="$ratio "
  done
done
echo "median ratio page of DNGs / page of JPEGs: $(median "${pages[@]}")"
echo "median ratio cold step to a DNG / to a JPEG: $(median "${steps[@]}")"
echo "median step to a DNG decoded ahead: $(median "${ahead[@]}") ms"
for size in "${previews[@]}"; do
  # shellcheck disable=SC2086
  echo "median ratio cold step to a DNG of a $size preview / to the preview: $(median ${smaller[$size]})"
done
