#!/usr/bin/env bash
# window_manager.sh SOURCE_DIR PROGRAM [ARGS...]: runs a window test on an
# X server of its own with a window manager (openbox), which frames the
# windows and places them as a desktop does.
set -uo pipefail
source=$1
shift

command -v openbox >/dev/null || { echo "openbox is not installed" >&2; exit 1; }
. "$source/scripts/xvfb.sh"
unset DISPLAY
ensure_display || exit 1
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null; stop_xvfb' EXIT
# Up once it names itself on the root window.
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  kill -0 "$wm" 2>/dev/null || { echo "openbox ended" >&2; exit 1; }
  sleep 0.05
done
HALVEX_TEST_WINDOW_MANAGER=1 QT_QPA_PLATFORM=xcb "$@"
