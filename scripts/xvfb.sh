# Sourced by the scripts: ensure_display starts an Xvfb of our own when there
# is no display, exports DISPLAY, and stops it when the script exits.
xvfb_pid=""
stop_xvfb() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true; }

ensure_display() {
  [[ -n "${DISPLAY:-}" ]] && return 0
  trap stop_xvfb EXIT
  # Xvfb picks a free display itself and writes its number once it takes
  # connections: scripts and tests that start their own at the same time
  # can never pick the same one.
  local number_file n=""
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do
    read -r n <"$number_file" 2>/dev/null || true
    [[ -n "$n" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$number_file"
  if [[ -n "$n" ]]; then
    export DISPLAY=":$n"
    echo "Started Xvfb on $DISPLAY"
    return 0
  fi
  stop_xvfb
  xvfb_pid=""
  echo "could not start Xvfb" >&2
  return 1
}
