#!/usr/bin/env bash
# Compares a tool's bulk run with its peers on the same photos, alternating
# them, each peer run as two processes over the two halves of the files:
#   compress: 24 photos to JPEG at quality 70, against `vips copy IN OUT[Q=70]`
#             and ImageMagick `mogrify -quality 70`, and beside the plain work:
#             libjpeg-turbo decoding and encoding them on one thread per core
#             (bench/jpeg_turbo_peer recode 70);
#   png:      8 photos converted to PNG, against `vips copy IN OUT.png` and
#             ImageMagick `mogrify -format png`, and beside the plain work:
#             libjpeg-turbo decoding them to RGB and libpng writing them with
#             the same settings (the "sub" filter, zlib level 2) on one thread
#             per core (bench/jpeg_turbo_peer png OUTDIR); the bytes written beside;
#   reduce:   24 photos reduced by 4, against `vipsthumbnail -s 1000` and
#             ImageMagick `mogrify -define jpeg:size=1000x750 -resize 1000x750`
#             (the same 1000 x 750 as ours: "-resize 25%" would take a quarter of
#             the 1000 x 750 that jpeg:size already decodes).
# Prints each round and the median ratios. Needs libvips-tools and
# imagemagick; the photos come from ../shared/bench/make-photos.sh DIR 24.
#   bench/run-tool-bench.sh compress|png|reduce DIR [ROUNDS]
set -euo pipefail
tool=${1:?usage: run-tool-bench.sh compress|png|reduce DIR [ROUNDS]}; dir=${2:?}; rounds=${3:-3}
. "$(dirname "$0")/common.sh"
bench=$build/bench/tool_bench
turbo=$build/bench/jpeg_turbo_peer
[ -x "$bench" ] && [ -x "$turbo" ] || { echo "build first: bash scripts/build.sh" >&2; exit 1; }
mogrify=/usr/bin/mogrify # the real ImageMagick, whatever else is on the PATH
command -v vips >/dev/null && [ -x "$mogrify" ] || { echo "needs libvips-tools and imagemagick" >&2; exit 1; }
count=24; [ "$tool" = png ] && count=8
mapfile -t files < <(ls "$dir"/p*.jpg | head -n "$count")
half=$(( (${#files[@]} + 1) / 2 ))
out=$(mktemp -d); trap 'rm -rf "$out"' EXIT
plain_name() { [ "$tool" = png ] && echo "libjpeg-turbo decode + libpng write" || echo "libjpeg-turbo decode + encode"; }
ms_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }

vips_half() {
  if [ "$tool" = reduce ]; then vipsthumbnail -s 1000 -o "$out/vips/%s.jpg" "$@"; return; fi
  for f in "$@"; do
    if [ "$tool" = png ]; then vips copy "$f" "$out/vips/$(basename "$f" .jpg).png"
    else vips copy "$f" "$out/vips/$(basename "$f")[Q=70]"; fi
  done
}
magick_args() {
  case "$tool" in
    png) echo -format png ;;
    reduce) echo -define jpeg:size=1000x750 -resize 1000x750 ;; # a quarter of 4000 x 3000, as ours
    *) echo -quality 70 ;;
  esac
}
peer_vips() {
  rm -rf "$out/vips"; mkdir -p "$out/vips"; local s=$(date +%s%N)
  vips_half "${files[@]:0:$half}" & vips_half "${files[@]:$half}" & wait
  ms_since "$s"
}
peer_magick() {
  rm -rf "$out/im"; mkdir -p "$out/im"; local s=$(date +%s%N)
  "$mogrify" $(magick_args) -path "$out/im" "${files[@]:0:$half}" &
  "$mogrify" $(magick_args) -path "$out/im" "${files[@]:$half}" & wait
  ms_since "$s"
}
mkdir -p "$out/ours"; cp "${files[@]}" "$out/ours/"

vr=(); mr=(); tr=()
for r in $(seq 1 "$rounds"); do
  case "$tool" in
    png) report=$("$bench" convert png "$out/ours" --rounds 1 2>/dev/null) ;;
    reduce) report=$("$bench" reduce 4 "$out/ours" --rounds 1 2>/dev/null) ;;
    *) report=$("$bench" compress 70 "$out/ours" --rounds 1 2>/dev/null) ;;
  esac
  ours=$(echo "$report" | sed -nE 's/.*median ([0-9.]+) ms.*/\1/p')
  written=$(echo "$report" | sed -nE 's/.* ([0-9]+) bytes written.*/\1/p')
  v=$(peer_vips); m=$(peer_magick)
  echo "bytes: ours $written, vips $(du -sb "$out/vips" | cut -f1), mogrify $(du -sb "$out/im" | cut -f1)"
  a=$(awk -v x="$ours" -v y="$v" 'BEGIN{printf "%.3f", x/y}'); b=$(awk -v x="$ours" -v y="$m" 'BEGIN{printf "%.3f", x/y}')
  echo "round $r: $tool ${ours} ms, vips x2 ${v} ms, mogrify x2 ${m} ms; ratios $a, $b"
  vr+=("$a"); mr+=("$b")
  if [ "$tool" = compress ] || [ "$tool" = png ]; then
    if [ "$tool" = png ]; then
      rm -rf "$out/plain"; mkdir -p "$out/plain"
      plain=$("$turbo" png "$out/plain" "${files[@]}")
      echo "bytes: libjpeg-turbo + libpng $(sed -nE 's/.*ms, ([0-9]+) bytes.*/\1/p' <<<"$plain")"
    else
      plain=$("$turbo" recode 70 "${files[@]}")
    fi
    t=$(sed -nE 's/.* in ([0-9.]+) ms.*/\1/p' <<<"$plain")
    c=$(awk -v x="$ours" -v y="$t" 'BEGIN{printf "%.3f", x/y}')
    echo "round $r: $(plain_name) ${t} ms; ratio $c"
    tr+=("$c")
  fi
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END{print a[int((NR+1)/2)]}'; }
echo "median ratio $tool / vips x2: $(median "${vr[@]}")"
echo "median ratio $tool / mogrify x2: $(median "${mr[@]}")"
[ ${#tr[@]} -eq 0 ] || echo "median ratio $tool / $(plain_name): $(median "${tr[@]}")"
