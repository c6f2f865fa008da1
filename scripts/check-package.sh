#!/usr/bin/env bash
# check-package.sh HALVEX_DEB [HVX_DEB] [--install]: checks the built packages.
# The command line's package hvx (when given) holds hvx, its manual page, its
# completion and its copyright and changelog, and neither it nor anything it
# depends on is a Qt package. The window's package is checked with
# dpkg-deb and lintian: its control fields, the files a Debian package must
# carry, the one version in the package, the program, its metadata and its
# changelog, and the hardening of its programs. With --install (as root) it also installs the package for
# real, asks xdg-mime what a .hvx file is and what opens it, and removes the
# package again.
set -uo pipefail
deb='' hvx_deb='' install=''
for argument in "$@"; do
  case $argument in
    --install) install=--install ;;
    *hvx_*.deb) hvx_deb=$argument ;;
    *) deb=$argument ;;
  esac
done
[[ -n $deb ]] || { echo "usage: check-package.sh HALVEX_DEB [HVX_DEB] [--install]" >&2; exit 2; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

field() { dpkg-deb --field "$deb" "$1"; }
dpkg-deb --info "$deb" >/dev/null || { echo "FAIL: dpkg-deb cannot read $deb" >&2; exit 1; }
version=$(field Version)
arch=$(field Architecture)
[[ ${deb##*/} == "halvex_${version}_${arch}.deb" ]] || fail "file name ${deb##*/}"
[[ $(field Package) == halvex ]] || fail "Package is $(field Package)"
[[ -n $(field Section) ]] || fail "no Section"
[[ $(field Maintainer) == *" <"*@*">" ]] || fail "Maintainer is '$(field Maintainer)'"
depends=$(field Depends)
for package in fonts-liberation libqt6widgets6 libicu; do
  [[ $depends == *"$package"* ]] || fail "Depends lacks $package: $depends"
done
recommends=$(field Recommends)
for package in qt6-wayland xdg-utils qt6-gtk-platformtheme; do
  [[ ", $recommends," == *", $package"[,\ ]* ]] || fail "Recommends lacks $package: $recommends"
done
[[ $(field Description | wc -l) -ge 2 ]] || fail "no long description"
pass "control fields (version $version, $arch)"

dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x"
root=$work/root
for file in usr/bin/halvex usr/share/doc/halvex/copyright usr/share/doc/halvex/changelog.gz \
            usr/share/man/man1/halvex.1.gz; do
  [[ -f $root/$file ]] || fail "the package lacks /$file"
done
for program in "$root"/usr/bin/*; do
  [[ -f $root/usr/share/man/man1/${program##*/}.1.gz ]] || fail "no compressed manual page for ${program##*/}"
done
# The one version everywhere.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/halvex" --version)
[[ ${out%%$'\n'*} == "halvex (Halvex) $version" ]] || fail "the program says '$out', the package $version"
grep -q "<release version=\"$version\"" "$root"/usr/share/metainfo/*.metainfo.xml || fail "metadata release"
zcat "$root/usr/share/doc/halvex/changelog.gz" | head -n 1 | grep -q "^halvex ($version)" || fail "changelog version"
zcat "$root/usr/share/man/man1/halvex.1.gz" | grep -q "^\.TH .*$version" || fail "manual page version"
pass "files and version"

# Built with Debian's hardening flags: every program binds its symbols at
# start behind read-only relocations, calls the stack protector's check and
# the fortified variants of the C library's calls.
# hvx's package too.
[[ -z $hvx_deb ]] || dpkg-deb -x "$hvx_deb" "$work/hvx" || fail "dpkg-deb -x $hvx_deb"
for program in "$root"/usr/bin/* ${hvx_deb:+"$work/hvx"/usr/bin/*}; do
  name=${program##*/}
  file -b "$program" | grep -q '^ELF' || continue
  dynamic=$(readelf -dW "$program")
  grep -Eq '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "$name: not bound now"
  readelf -lW "$program" | grep -q GNU_RELRO || fail "$name: no read-only relocations"
  symbols=$(readelf --dyn-syms -W "$program")
  grep -q ' __stack_chk_fail' <<<"$symbols" || fail "$name: no stack protector"
  grep -Eq ' __[a-z0-9_]+_chk(@|$)' <<<"$symbols" || fail "$name: no fortified calls"
done
pass "hardened programs"

if command -v lintian >/dev/null; then
  # --display-info: the hardening tags are of the kind "info".
  lintian --display-info --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
  grep -v 'running with root privileges' "$work/lintian.log"
  if grep -q '^E: ' "$work/lintian.log"; then
    fail "lintian reports errors"
  else
    pass "lintian: no error"
  fi
  if grep -q '^[EWI]: .* hardening-' "$work/lintian.log"; then
    fail "lintian reports hardening tags"
  else
    pass "lintian: no hardening tag"
  fi
else
  echo "lintian not installed: skipped"
fi

if [[ $install == --install ]]; then
  if [[ $(id -u) -ne 0 ]]; then
    fail "--install needs root"
  elif dpkg-query -W -f='${Status}' halvex 2>/dev/null | grep -q 'install ok installed'; then
    fail "halvex is installed already; not touching it"
  else
    export DEBIAN_FRONTEND=noninteractive
    if apt-get install -y -qq "$(realpath "$deb")" >"$work/apt.log" 2>&1; then
      id=$(basename /usr/share/applications/"$(dpkg -L halvex | sed -n 's|^/usr/share/applications/||p')")
      printf '{\\rtf1 text}' >"$work/doc.hvx"
      type=$(cd "$work" && xdg-mime query filetype doc.hvx)
      [[ $type == application/x-halvex* ]] && pass "xdg-mime: doc.hvx is $type" || fail "xdg-mime filetype: $type"
      default=$(xdg-mime query default application/x-halvex)
      [[ $default == "$id" ]] && pass "xdg-mime: application/x-halvex opens with $default" \
        || fail "xdg-mime default: '$default', not $id"
      [[ $(env -u DISPLAY halvex --version | head -n 1) == "halvex (Halvex) $version" ]] || fail "installed halvex --version"
      apt-get remove -y -qq halvex >>"$work/apt.log" 2>&1 || fail "apt-get remove halvex"
    else
      cat "$work/apt.log" >&2
      fail "apt-get install"
    fi
  fi
fi

# --- The command line's package -------------------------------------------------
if [[ -n $hvx_deb ]]; then
  hfield() { dpkg-deb --field "$hvx_deb" "$1"; }
  [[ $(hfield Package) == hvx ]] || fail "hvx package is named $(hfield Package)"
  [[ ${hvx_deb##*/} == "hvx_${version}_${arch}.deb" ]] || fail "file name ${hvx_deb##*/}"
  [[ $(hfield Version) == "$version" ]] || fail "hvx has version $(hfield Version), halvex $version"
  hdepends=$(hfield Depends)
  [[ $hdepends == *libc6* ]] || fail "hvx Depends lacks libc6: $hdepends"
  # Nothing it needs, nor anything those need in turn, may be Qt.
  names=$(sed 's/([^)]*)//g; s/[,|]/\n/g' <<<"$hdepends" | tr -d ' ' | grep -v '^$')
  if grep -iq 'qt' <<<"$names"; then
    fail "hvx depends on Qt: $hdepends"
  elif command -v apt-cache >/dev/null; then
    # shellcheck disable=SC2086
    closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
                --no-replaces --no-enhances $names 2>/dev/null | sed -n 's/^\([a-z0-9][^ :]*\).*/\1/p' | sort -u)
    [[ -n $closure ]] || fail "apt-cache gave no dependencies of: $names"
    qt=$(grep -i 'qt' <<<"$closure" | tr '\n' ' ')
    [[ -z $qt ]] || fail "hvx's dependencies pull in Qt: $qt"
  fi
  [[ $hdepends != *libicu* ]] || fail "hvx depends on ICU, which it only opens for messages: $hdepends"
  pass "hvx control fields: Depends $hdepends; Recommends $(hfield Recommends)"

  for file in usr/bin/hvx usr/share/man/man1/hvx.1.gz usr/share/bash-completion/completions/hvx \
              usr/share/doc/hvx/copyright usr/share/doc/hvx/changelog.gz; do
    [[ -f $work/hvx/$file ]] || fail "the hvx package lacks /$file"
  done
  others=$(cd "$work/hvx" && find . -type f | grep -Ev '/bin/hvx$|/man1/hvx\.1\.gz$|/completions/hvx$|/doc/hvx/' )
  [[ -z $others ]] || fail "the hvx package holds more: $others"
  [[ ! -e $root/usr/bin/hvx ]] || fail "the halvex package holds hvx too"
  needed=$(readelf -d "$work/hvx/usr/bin/hvx" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  grep -Eiq 'qt|icu' <<<"$needed" && fail "hvx needs $needed"
  out=$("$work/hvx/usr/bin/hvx" --version | head -n 1)
  [[ $out == "hvx (Halvex) $version" ]] || fail "hvx says '$out', the package $version"
  if command -v lintian >/dev/null; then
    lintian --display-info --tag-display-limit 0 "$hvx_deb" >"$work/hvx-lintian.log" 2>&1
    grep -v 'running with root privileges' "$work/hvx-lintian.log"
    grep -q '^E: ' "$work/hvx-lintian.log" && fail "lintian reports errors in hvx"
    grep -q '^[EWI]: .* hardening-' "$work/hvx-lintian.log" && fail "lintian reports hardening tags in hvx"
  fi
  pass "hvx files, version and libraries ($needed)"
fi

if [[ $failures -gt 0 ]]; then
  echo "$failures package check(s) failed" >&2
  exit 1
fi
echo "Package checks passed: $deb${hvx_deb:+ $hvx_deb}"
