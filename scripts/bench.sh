#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them, printing their figures:
# the core's streaming kernels on a whole buffer against memcpy, hvx
# against basenc, xxd, tr and cat, the editor widget on a 20 MiB line and
# keys and commands on paragraphs of 1 to 64 MiB, every command of the
# window on 1 to 64 MiB, the memory of opening documents, and the version
# reader on a table of a million section headers.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/jobs.sh
jobs=$(halvex_jobs)

scripts/ensure-packages.sh test
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DHALVEX_BENCHMARKS=ON >/dev/null
cmake --build build-bench -j"$jobs" --target bench_core bench_editor bench_window bench_accessible bench_documents bench_save bench_version hvx

. scripts/xvfb.sh
ensure_display
export QT_QPA_PLATFORM=xcb

build-bench/bench/core/bench_core --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
build-bench/bench/editor/bench_editor
build-bench/bench/accessibility/bench_accessible
build-bench/bench/window/bench_window --sizes 1024,8192,32768,65536 --runs 5
bench/cli/bench_hvx.sh build-bench/cli/hvx
build-bench/bench/documents/bench_documents
build-bench/bench/documents/bench_save --sizes 1024,8192,65536 --runs 5
build-bench/bench/version/bench_version build-bench/cli/hvx
