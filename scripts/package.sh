#!/usr/bin/env bash
# package.sh [--install]: builds a release of Halvex in build-release and
# makes the two Debian packages of that one build in the top folder with
# CPack, halvex_VERSION_ARCH.deb (the window) and hvx_VERSION_ARCH.deb (the
# command line, without Qt), then checks them (scripts/check-package.sh;
# --install also installs the window's for real, asks the desktop about it
# and removes it again, as root).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/jobs.sh
jobs=$(halvex_jobs)

scripts/ensure-packages.sh package

. scripts/hardening.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DHALVEX_BENCHMARKS=OFF \
  "${hardening_flags[@]}"
cmake --build build-release -j"$jobs"
rm -rf build-release/package
cpack --config build-release/CPackConfig.cmake -B build-release/package
shopt -s nullglob
debs=(build-release/package/halvex_*.deb build-release/package/hvx_*.deb)
[[ ${#debs[@]} -eq 2 ]] || { echo "package.sh: expected two packages, found ${#debs[@]}" >&2; exit 1; }
cp "${debs[@]}" .
scripts/check-package.sh "${debs[0]##*/}" "${debs[1]##*/}" "$@"
echo "Built ${debs[0]##*/} ${debs[1]##*/}"
