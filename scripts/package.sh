#!/usr/bin/env bash
# package.sh [--install]: builds a release of Halvex in build-release and
# makes the Debian package halvex_VERSION_ARCH.deb in the top folder with
# CPack, then checks it (scripts/check-package.sh; --install also installs
# it for real, asks the desktop about it and removes it again, as root).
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
debs=(build-release/package/halvex_*.deb)
[[ ${#debs[@]} -eq 1 ]] || { echo "package.sh: expected one package, found ${#debs[@]}" >&2; exit 1; }
cp "${debs[0]}" .
deb=${debs[0]##*/}
scripts/check-package.sh "$deb" "$@"
echo "Built $deb"
