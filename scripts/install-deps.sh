#!/usr/bin/env bash
# Installs the Debian 12 packages Lumeno needs to build, run and test, when any is missing.
# Needs root (or sudo). Nothing else is downloaded.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-svg-dev qt6-image-formats-plugins libqt6svg6 qt6-qpa-plugins qt6-translations-l10n
  libgl-dev libxkbcommon-dev
  libgif-dev libwmf-dev libemf2svg-dev libturbojpeg0-dev
  fonts-wine fonts-dejavu-core fonts-liberation fonts-urw-base35
  libexiv2-dev libjpeg-dev libpng-dev libdeflate-dev zlib1g-dev liblcms2-dev libxcb1-dev colord-data
  libheif-dev libjxl-dev libwebp-dev libraw-dev libtiff-dev
  libheif-examples libavif-bin libjxl-tools webp libtiff-tools
  libglib2.0-dev dbus libglib2.0-bin gsettings-desktop-schemas
  xvfb xauth openbox xdotool x11-utils
  desktop-file-utils appstream dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
