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
wm=""
log=$(mktemp)
trap 'kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null; rm -f "$log"; stop_xvfb' EXIT
# Up once it names itself on the root window. On a loaded machine openbox
# has been seen to end at start for no reason it gave: it gets a second try.
up=""
for attempt in 1 2 3; do
  openbox --sm-disable >"$log" 2>&1 &
  wm=$!
  for _ in $(seq 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
      up=1
      break
    fi
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.05
  done
  [[ -n "$up" ]] && break
  echo "openbox ended (try $attempt):" >&2
  grep -v 'debian-menu' "$log" >&2
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
done
[[ -n "$up" ]] || exit 1
HALVEX_TEST_WINDOW_MANAGER=1 QT_QPA_PLATFORM=xcb "$@"
