#!/usr/bin/env bash
# atspi-session.sh COMMAND...: runs COMMAND on a D-Bus session of its own
# with the accessibility bus started, as on a desktop with a screen reader,
# and Qt's accessibility switched on. Needs an X display (DISPLAY).
set -euo pipefail

eval "$(dbus-launch --sh-syntax)"
launcher_pid=""
cleanup() {
  [[ -n "$launcher_pid" ]] && kill "$launcher_pid" 2>/dev/null || true
  kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true
}
trap cleanup EXIT

/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher_pid=$!
for _ in $(seq 200); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'; then
    break
  fi
  sleep 0.05
done

export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$@"
