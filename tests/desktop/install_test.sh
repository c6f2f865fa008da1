#!/usr/bin/env bash
# install_test.sh BUILD_DIR APP_ID VERSION
# Installs the build into a temporary DESTDIR, as a package build would, and
# checks what was installed with the desktop's own validators: the desktop
# entry, the AppStream metadata, the document type as the MIME database
# resolves it, the icons' sizes against their folders, every manual page,
# the bash completions, and the one version everywhere.
set -uo pipefail
build=$1 id=$2 version=$3

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

dest=$work/root
if ! DESTDIR=$dest cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi
usr=$dest/usr
share=$usr/share

# --- Desktop entry --------------------------------------------------------------
desktop=$share/applications/$id.desktop
if [[ ! -f $desktop ]]; then
  fail "no desktop entry at ${desktop#$dest}"
else
  out=$(desktop-file-validate "$desktop" 2>&1); rc=$?
  [[ $rc -eq 0 && -z $out ]] && pass "desktop-file-validate" || fail "desktop-file-validate ($rc): $out"
  key() { sed -n "s/^$1=//p" "$desktop"; }
  [[ $(key Exec) == "halvex %f" ]] || fail "Exec is '$(key Exec)'"
  [[ -x $usr/bin/halvex ]] || fail "Exec's program is not installed in bin"
  [[ $(key Icon) == "$id" ]] || fail "Icon is '$(key Icon)', not the application id"
  for type in application/x-halvex text/rtf text/plain; do
    [[ ";$(key MimeType)" == *";$type;"* ]] || fail "MimeType lacks $type"
  done
  # The window's WM_CLASS, as startup_test reads it from the running program.
  [[ $(key StartupWMClass) == halvex ]] || fail "StartupWMClass is '$(key StartupWMClass)'"
  # In each language the program speaks, every text a desktop shows.
  for lang in de es fr; do
    for name in Name GenericName Comment Keywords; do
      [[ -n $(key "$name\\[$lang\\]") ]] || fail "no $name[$lang]"
    done
  done
fi

# --- AppStream metadata -----------------------------------------------------------
metainfo=$share/metainfo/$id.metainfo.xml
if [[ ! -f $metainfo ]]; then
  fail "no metadata at ${metainfo#$dest}"
else
  out=$(appstreamcli validate --no-net "$metainfo" 2>&1); rc=$?
  [[ $rc -eq 0 ]] && pass "appstreamcli validate --no-net" || fail "appstreamcli validate ($rc): $out"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "metadata has no release $version"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" \
    || fail "metadata does not launch $id.desktop"
  for program in "$usr"/bin/*; do
    grep -q "<binary>${program##*/}</binary>" "$metainfo" || fail "metadata does not provide ${program##*/}"
  done
  # A software centre offers the program for the types the desktop entry opens.
  if [[ -f $desktop ]]; then
    provided=$(sed -n 's|^ *<mediatype>\(.*\)</mediatype>$|\1|p' "$metainfo" | sort)
    opened=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | sed '/^$/d' | sort)
    [[ $provided == "$opened" ]] && pass "media types as the desktop entry's MimeType" \
      || fail "metadata's media types [$(echo $provided)], desktop entry's [$(echo $opened)]"
  fi
  # The name, the summary and every paragraph and list item of the
  # description in each language the program speaks.
  for element in name summary p li; do
    english=$(grep -c "<$element>" "$metainfo")
    for lang in de es fr; do
      [[ $(grep -c "<$element xml:lang=\"$lang\">" "$metainfo") -eq $english ]] \
        || fail "metadata: not every <$element> in $lang"
    done
  done
fi

# --- Document type ------------------------------------------------------------------
mimexml=$share/mime/packages/$id.xml
if [[ ! -f $mimexml ]]; then
  fail "no MIME package at ${mimexml#$dest}"
elif ! out=$(update-mime-database "$share/mime" 2>&1); then
  fail "update-mime-database: $out"
else
  grep -qx 'application/x-halvex:\*\.hvx' "$share/mime/globs" && pass "glob *.hvx" \
    || fail "globs: $(grep halvex "$share/mime/globs")"
  grep -qx 'application/x-halvex text/rtf' "$share/mime/subclasses" || fail "not a sub-class of text/rtf"
  grep -q '<comment>Halvex document</comment>' "$share/mime/application/x-halvex.xml" \
    || fail "no comment \"Halvex document\""
  # What a desktop's file manager says, reading this database before the
  # system's: the type of a document, and that it is an RTF document.
  if command -v gio >/dev/null; then
    printf '{\\rtf1 text}' >"$work/doc.hvx"
    printf '{\\rtf1 text}' >"$work/doc.rtf"
    type_of() {
      XDG_DATA_HOME=$work/none XDG_DATA_DIRS=$share:/usr/share gio info -a standard::content-type "$1" \
        | sed -n 's/^ *standard::content-type: //p'
    }
    [[ $(type_of "$work/doc.hvx") == application/x-halvex ]] && pass "gio: doc.hvx is application/x-halvex" \
      || fail "gio: doc.hvx is $(type_of "$work/doc.hvx")"
    [[ $(type_of "$work/doc.rtf") == application/rtf ]] || fail "gio: doc.rtf is $(type_of "$work/doc.rtf")"
  fi
fi

# --- Icons --------------------------------------------------------------------------
hicolor=$share/icons/hicolor
[[ -f $hicolor/scalable/apps/$id.svg ]] || fail "no scalable icon"
if command -v rsvg-convert >/dev/null && [[ -f $hicolor/scalable/apps/$id.svg ]]; then
  rsvg-convert "$hicolor/scalable/apps/$id.svg" -o "$work/svg.png" 2>"$work/svg.log" || fail "SVG: $(cat "$work/svg.log")"
fi
for size in 16 22 24 32 48 64 128 256; do
  [[ -f $hicolor/${size}x$size/apps/$id.png ]] || fail "no ${size} px icon"
done
pngs=0
while IFS= read -r png; do
  folder=${png#$hicolor/}; folder=${folder%%/*}
  info=$(file -b "$png")
  [[ $info == "PNG image data, ${folder/x/ x },"* ]] && pngs=$((pngs + 1)) || fail "${png#$dest} is $info"
done < <(find "$hicolor" -name '*.png')
pass "$pngs icons' sizes checked against their folders"

# --- Manual pages -------------------------------------------------------------------
for program in "$usr"/bin/*; do
  page=$share/man/man1/${program##*/}.1
  [[ -f $page || -f $page.gz ]] || fail "no manual page ${program##*/}(1)"
done
while IFS= read -r page; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] && pass "man --warnings ${page##*/}" || fail "${page##*/}: $warnings"
  zcat -f "$page" | head -n 20 | grep -q "^\.TH .*$version" || fail "${page##*/} does not name version $version"
done < <(find "$share/man" -type f)

# --- Bash completions -----------------------------------------------------------------
completions=$share/bash-completion/completions
if [[ -x $usr/bin/hvx ]]; then
  [[ -f $completions/hvx ]] || fail "hvx is installed without its completion in ${completions#$dest}"
fi
if [[ -d $completions ]]; then
  # Where bash-completion looks, relative to its prefix.
  wanted=$(pkg-config --variable=completionsdir bash-completion 2>/dev/null || true)
  [[ -z $wanted || $wanted == /usr/share/bash-completion/completions ]] \
    || fail "bash-completion looks in $wanted"
  for script in "$completions"/*; do
    [[ -x $usr/bin/${script##*/} ]] || fail "completion ${script##*/} names no installed program"
    bash -n "$script" || fail "completion ${script##*/} does not parse"
  done
fi
[[ -d $share/bash-completion && ! -d $completions ]] && fail "bash-completion files outside completions/"

# --- The version --------------------------------------------------------------------
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/halvex" --version); rc=$?
[[ $rc -eq 0 && ${out%%$'\n'*} == "halvex (Halvex) $version" && $out == *$'\nCopyright (C) '* ]] \
  && pass "halvex --version" || fail "--version ($rc): $out"
doc=$share/doc/halvex
[[ -f $doc/copyright ]] || fail "no copyright file"
head -n 1 "$doc/changelog" 2>/dev/null | grep -q "^halvex ($version)" || fail "changelog does not start with $version"

# --- Another prefix -------------------------------------------------------------------
other=$work/other
if DESTDIR=$other cmake --install "$build" --prefix /opt/halvex >/dev/null 2>&1; then
  outside=$(find "$other" -mindepth 1 -maxdepth 2 ! -path "$other/opt" ! -path "$other/opt/halvex")
  [[ -x $other/opt/halvex/bin/halvex && -f $other/opt/halvex/share/applications/$id.desktop && -z $outside ]] \
    && pass "prefix /opt/halvex" || fail "prefix /opt/halvex: outside it: $outside"
else
  fail "cmake --install --prefix /opt/halvex"
fi

if [[ $failures -gt 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "All install checks passed."
