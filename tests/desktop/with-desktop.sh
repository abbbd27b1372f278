#!/usr/bin/env bash
# with-desktop.sh COMMAND [ARGS...]
# Runs a command on a desktop of its own: an X server (Xvfb, 1920x1080, or the
# size in LUMENO_DESKTOP_SCREEN, 24 bits)
# with the openbox window manager, which frames, places and stacks windows as a
# real desktop does. The server and the window manager end with the command.
set -euo pipefail
export LC_ALL=C.UTF-8
runtime=$(mktemp -d)
cleanup() {
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null || true
  [ -n "${server:-}" ] && kill "$server" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT
exec 3> "$runtime/display"
Xvfb -displayfd 3 -screen 0 "${LUMENO_DESKTOP_SCREEN:-1920x1080}x24" -nolisten tcp -noreset >"$runtime/xvfb.log" 2>&1 &
server=$!
for _ in $(seq 100); do [ -s "$runtime/display" ] && break; sleep 0.1; done
display=$(head -n1 "$runtime/display")
[ -n "$display" ] || { echo "Xvfb did not start" >&2; cat "$runtime/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"
openbox --sm-disable >"$runtime/openbox.log" 2>&1 &
wm=$!
# The window manager is ready once it has announced itself on the root window.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export XDG_RUNTIME_DIR=$runtime
"$@"
