#!/usr/bin/env bash
# check-install.sh SOURCE BUILD
# The desktop files pass their validators; `cpack -G DEB` makes a package
# with the program, its menu entry, its icons and its metadata under /usr,
# whose dependencies name runtime libraries, never -dev packages.
set -euo pipefail
source=${1:?}; build=${2:?}
desktop-file-validate "$source/data/org.lumeno.Lumeno.desktop"
appstreamcli validate --no-net "$source/data/org.lumeno.Lumeno.metainfo.xml"

out=$(mktemp -d); trap 'rm -rf "$out"' EXIT
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
deb=$(ls "$out"/lumeno_*.deb)
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for want in ./usr/bin/lumeno ./usr/share/applications/org.lumeno.Lumeno.desktop \
            ./usr/share/metainfo/org.lumeno.Lumeno.metainfo.xml \
            ./usr/share/icons/hicolor/scalable/apps/org.lumeno.Lumeno.svg \
            ./usr/share/icons/hicolor/48x48/apps/org.lumeno.Lumeno.png \
            ./usr/share/icons/hicolor/256x256/apps/org.lumeno.Lumeno.png; do
  grep -qx -- "$want" <<<"$files" || { echo "missing from the package: $want" >&2; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6svg6 libexiv2 libturbojpeg0 libgif7 liblcms2 libheif1 libjxl0.7 libwebp7 libwebpdemux2 qt6-qpa-plugins qt6-translations-l10n fonts-liberation; do
  grep -q "$lib" <<<"$depends" || { echo "the package does not depend on $lib" >&2; exit 1; }
done
if grep -q -- '-dev' <<<"$depends"; then echo "the package depends on a -dev package" >&2; exit 1; fi
echo "package $(basename "$deb"): $(wc -l <<<"$files") entries"
