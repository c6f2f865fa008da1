#!/usr/bin/env bash
# Builds Halvex with its tests (installing what is missing) and runs the whole
# suite: the unit and window tests through CTest on an Xvfb of its own, then
# each fuzzer for a short, bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

. scripts/jobs.sh
jobs=$(halvex_jobs)
scripts/ensure-packages.sh test

# With the package's hardening flags: the package checked below is made
# from this build.
. scripts/hardening.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DHALVEX_BENCHMARKS=ON \
  "${hardening_flags[@]}"
cmake --build build -j"$jobs"

# The window tests press real keys and click through XTest: they get an Xvfb
# of their own rather than typing into the desktop session this runs in
# (HALVEX_TEST_DISPLAY=1 uses the current DISPLAY instead).
. scripts/xvfb.sh
[[ "${HALVEX_TEST_DISPLAY:-}" == 1 ]] || unset DISPLAY
ensure_display

ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

# The Debian package of this build, checked with dpkg-deb and lintian when
# they are installed (scripts/package.sh makes the release package).
if command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null && command -v lintian >/dev/null; then
  package_dir=$(mktemp -d)
  cpack --config build/CPackConfig.cmake -B "$package_dir" >/dev/null
  scripts/check-package.sh "$package_dir"/halvex_*.deb "$package_dir"/hvx_*.deb
  rm -rf "$package_dir"
else
  echo "dpkg-deb, dpkg-shlibdeps or lintian not found: package check skipped"
fi

# The core-only build (no windows, no Qt Gui or Widgets) in a folder of its
# own, so that it keeps configuring, building and passing. The slow tests
# against other programs (pandoc, LibreOffice) already ran above.
cmake -S . -B build-core -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEX_GUI=OFF \
  -DBUILD_TESTING=ON -DHALVEX_BENCHMARKS=ON >/dev/null
cmake --build build-core -j"$jobs"
ctest --test-dir build-core --output-on-failure -j"$jobs" --timeout 600 -E '^rtf_peer_tests$'

# The core-only tree again with the address and undefined-behaviour
# sanitizers (HALVEX_SANITIZE), which stop a test at the first finding.
# Leaks that are not ours are named in tests/sanitizers/, each with its reason.
sanitizer_env=(
  "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
  "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
  "LSAN_OPTIONS=suppressions=$top/tests/sanitizers/lsan.supp:print_suppressions=0"
)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEX_GUI=OFF -DHALVEX_SANITIZE=ON \
  -DBUILD_TESTING=ON -DHALVEX_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j"$jobs"
env "${sanitizer_env[@]}" ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 900 -E '^rtf_peer_tests$'

# The whole program with the sanitizers, for the suites the core-only tree
# does not have: the editor, the windows, the desktop. The scripts that
# check the installation and the build settings have nothing to sanitize.
cmake -S . -B build-asan-full -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVEX_SANITIZE=ON \
  -DBUILD_TESTING=ON -DHALVEX_BENCHMARKS=OFF >/dev/null
cmake --build build-asan-full -j"$jobs"
core_suites=$(ctest --test-dir build-asan -N | sed -n 's/^ *Test *#[0-9]*: //p' | paste -sd'|')
env "${sanitizer_env[@]}" ctest --test-dir build-asan-full --output-on-failure -j"$jobs" --timeout 900 \
  -E "^(${core_suites}|rtf_peer_tests|install_test|settings_test)\$"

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
