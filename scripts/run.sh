#!/usr/bin/env bash
# Installs what is missing, builds, and starts Lumeno.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: start it as  xvfb-run -s '-screen 0 1920x1080x24' build/app/lumeno" >&2
  exit 1
fi
exec build/app/lumeno
