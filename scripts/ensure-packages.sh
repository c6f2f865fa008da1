#!/usr/bin/env bash
# ensure-packages.sh <set>...: installs the Debian packages a set needs when
# they are missing (as root), or prints the one apt-get line to run.
#   build   what building and running the program needs
#   test    what the test suite needs on top of that
#   package what scripts/package.sh needs on top of build
set -euo pipefail

build_pkgs=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools
            qt6-qpa-plugins libicu-dev libxcb1-dev fonts-liberation librsvg2-bin
            qt6-tools-dev qt6-l10n-tools qt6-translations-l10n)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth libxtst-dev
           pandoc libreoffice-writer-nogui libz-mingw-w64 binutils-mingw-w64-x86-64
           clang-14 libclang-rt-14-dev)
# What a screen reader, a desktop and a package manager see, and the peers of
# the command line.
test_pkgs+=(at-spi2-core python3-pyatspi dbus-x11 x11-utils
            desktop-file-utils appstream shared-mime-info lintian man-db bash-completion
            dpkg-dev fakeroot file xxd attr acl time strace locales)
# The desktop's file chooser, as GNOME gives it to Qt.
test_pkgs+=(qt6-gtk-platformtheme)
# The window is tested in the languages it speaks.
test_locales=(de_DE.UTF-8 fr_FR.UTF-8 es_ES.UTF-8)
# A window manager, for the tests of what one changes.
test_pkgs+=(openbox)

package_pkgs=(dpkg-dev lintian file xdg-utils)

wanted=()
locales=()
for set in "$@"; do
  case "$set" in
    build) wanted+=("${build_pkgs[@]}") ;;
    test) wanted+=("${build_pkgs[@]}" "${test_pkgs[@]}"); locales+=("${test_locales[@]}") ;;
    package) wanted+=("${build_pkgs[@]}" "${package_pkgs[@]}") ;;
    *) echo "ensure-packages.sh: unknown set '$set'" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == *"install ok installed"* ]] || missing+=("$pkg")
done
# De-duplicate while keeping order.
declare -A seen=()
todo=()
for pkg in "${missing[@]}"; do
  [[ -n "${seen[$pkg]:-}" ]] || { seen[$pkg]=1; todo+=("$pkg"); }
done

# Locales the C library does not have yet ("de_DE.UTF-8" is listed as
# "de_DE.utf8").
missing_locales=()
if [[ ${#locales[@]} -gt 0 ]]; then
  have=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' || true)
  for name in "${locales[@]}"; do
    listed=$(tr 'A-Z' 'a-z' <<<"${name/UTF-8/utf8}")
    grep -qx "$listed" <<<"$have" || missing_locales+=("$name")
  done
fi
[[ ${#todo[@]} -eq 0 && ${#missing_locales[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  if [[ ${#todo[@]} -gt 0 ]]; then
    echo "Installing: ${todo[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${todo[@]}"
  fi
  for name in "${missing_locales[@]}"; do
    echo "Generating the locale $name"
    localedef -i "${name%%.*}" -c -f UTF-8 "$name"
  done
else
  if [[ ${#todo[@]} -gt 0 ]]; then
    echo "Some packages are missing. Run this once, then try again:" >&2
    echo "  sudo apt-get install -y ${todo[*]}" >&2
  fi
  for name in "${missing_locales[@]}"; do
    echo "The locale $name is missing. Generate it once: sudo localedef -i ${name%%.*} -c -f UTF-8 $name" >&2
  done
  exit 1
fi
