#!/usr/bin/env bash
# start.sh [FILE]: builds Halvex (installing what is missing) and starts it,
# opening FILE when one is named.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/jobs.sh
jobs=$(halvex_jobs)

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "halvex: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Start it from a graphical desktop session." >&2
  exit 1
fi

scripts/ensure-packages.sh build
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DHALVEX_BENCHMARKS=OFF >/dev/null
cmake --build build-run -j"$jobs"
exec build-run/program/halvex "$@"
