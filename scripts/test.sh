#!/usr/bin/env bash
# Builds Halvex with its tests (installing what is missing) and runs the whole
# suite: the unit and window tests through CTest, on Xvfb when there is no
# display, then each fuzzer for a short, bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

scripts/ensure-packages.sh test

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DHALVEX_BENCHMARKS=ON
cmake --build build -j"$jobs"

xvfb_pid=""
cleanup() { [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [[ -z "${DISPLAY:-}" ]]; then
  for n in $(seq 90 140); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
      [[ -e /tmp/.X11-unix/X$n ]] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.05
    done
    if [[ -e /tmp/.X11-unix/X$n ]]; then export DISPLAY=":$n"; break; fi
    xvfb_pid=""
  done
  [[ -n "${DISPLAY:-}" ]] || { echo "test.sh: could not start Xvfb" >&2; exit 1; }
  echo "Started Xvfb on $DISPLAY"
fi

ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

# The fuzzers need clang; each runs from its seed corpus for a bounded time.
fuzz_seconds=${HALVEX_FUZZ_SECONDS:-30}
if command -v clang++-14 >/dev/null 2>&1 && [[ -d fuzz ]]; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DHALVEX_FUZZ=ON -DHALVEX_GUI=OFF -DBUILD_TESTING=OFF -DHALVEX_BENCHMARKS=OFF >/dev/null
  cmake --build build-fuzz -j"$jobs"
  shopt -s nullglob
  for fuzzer in build-fuzz/fuzz/*/fuzz_*; do
    [[ -x "$fuzzer" && -f "$fuzzer" ]] || continue
    name=${fuzzer##*/fuzz_}
    sub=$(basename "$(dirname "$fuzzer")")
    work=$(mktemp -d)
    [[ -d "fuzz/$sub/seeds/$name" ]] && cp -r "fuzz/$sub/seeds/$name/." "$work/"
    echo "Fuzzing $name for ${fuzz_seconds}s"
    log=$(mktemp)
    if ! (cd "$work" && "$top/$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 \
            -rss_limit_mb=2048 -print_final_stats=1 "$work" >"$log" 2>&1); then
      tail -n 60 "$log"
      echo "fuzzer $name failed" >&2
      exit 1
    fi
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::average_exec_per_sec)' "$log" || true
    rm -rf "$work" "$log"
  done
else
  echo "clang++-14 not found: fuzzers skipped"
fi
echo "All tests passed."
