# Sourced by the scripts: ensure_display starts an Xvfb of our own when there
# is no display, exports DISPLAY, and stops it when the script exits.
xvfb_pid=""
stop_xvfb() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true; }

ensure_display() {
  [[ -n "${DISPLAY:-}" ]] && return 0
  trap stop_xvfb EXIT
  local n
  for n in $(seq 90 140); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
      [[ -e /tmp/.X11-unix/X$n ]] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.05
    done
    if [[ -e /tmp/.X11-unix/X$n ]]; then
      export DISPLAY=":$n"
      echo "Started Xvfb on $DISPLAY"
      return 0
    fi
    xvfb_pid=""
  done
  echo "could not start Xvfb" >&2
  return 1
}
