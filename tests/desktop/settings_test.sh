#!/usr/bin/env bash
# settings_test.sh SOURCE_DIR: configures Halvex with maker's settings that
# hold the characters XML and Debian's copyright format give a meaning (&, <,
# quotes, "$<", more than one line) and checks that the AppStream metadata
# validates and both files give the settings back as they were given.
set -uo pipefail
source=$1

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

company='Smith & <Sons> "Q" '\''A'\'' $<1:x> 50%'
web='https://example.org/?a=1&b=2'
copyright='2026 Smith & Sons
2025 Other <other@example.org>

2024 Third'
if ! cmake -S "$source" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF -DHALVEX_BENCHMARKS=OFF \
    "-DHALVEX_COMPANY_NAME=$company" "-DHALVEX_WEB_SITE=$web" "-DHALVEX_COPYRIGHT=$copyright" \
    >"$work/configure.log" 2>&1; then
  cat "$work/configure.log" >&2
  echo "FAIL: cmake" >&2
  exit 1
fi
data=$work/build/data
# The packages' Debian files, shared by hvx and halvex.
package=$work/build/package

metainfo=$(ls "$data"/*.metainfo.xml)
out=$(appstreamcli validate --no-net "$metainfo" 2>&1) && pass "appstreamcli validate --no-net" \
  || fail "appstreamcli validate: $out"
# What a reader of the XML sees.
read_xml() {
  /usr/bin/python3 - "$metainfo" "$1" <<'PY'
import sys, xml.etree.ElementTree as ET
print(ET.parse(sys.argv[1]).getroot().find(sys.argv[2]).text, end="")
PY
}
[[ $(read_xml developer_name) == "$company" ]] && pass "developer_name" \
  || fail "developer_name is '$(read_xml developer_name)'"
[[ $(read_xml "url[@type='homepage']") == "$web" ]] && pass "homepage" \
  || fail "homepage is '$(read_xml "url[@type='homepage']")'"

# The copyright file read by the format's rules: paragraphs of fields, a
# field's value continued on lines that start with a space, " ." for an
# empty line of it.
read_copyright() {
  /usr/bin/python3 - "$package/copyright" "$1" "$2" <<'PY'
import re, sys
path, wanted_paragraph, wanted_field = sys.argv[1], int(sys.argv[2]), sys.argv[3]
paragraphs, fields, name = [], {}, None
for number, line in enumerate(open(path, encoding="utf-8").read().split("\n"), 1):
    if line == "":
        if fields:
            paragraphs.append(fields)
        fields, name = {}, None
    elif line[0] in " \t":
        if name is None:
            sys.exit(f"line {number}: a continuation without a field")
        fields[name] += "\n" + ("" if line.strip() == "." else line[1:])
    else:
        match = re.fullmatch(r"([!-9;-~][!-9;-~]*):[ \t]*(.*)", line)
        if not match:
            sys.exit(f"line {number} is not a field: {line!r}")
        name = match.group(1)
        if name in fields:
            sys.exit(f"line {number}: {name} twice in a paragraph")
        fields[name] = match.group(2)
if fields:
    paragraphs.append(fields)
print(paragraphs[wanted_paragraph][wanted_field], end="")
PY
}
got=$(read_copyright 1 Copyright) && [[ $got == "$copyright" ]] && pass "copyright: Copyright" \
  || fail "copyright: Copyright is '$got'"
got=$(read_copyright 0 Source) && [[ $got == "$web" ]] && pass "copyright: Source" \
  || fail "copyright: Source is '$got'"
got=$(read_copyright 2 License) && [[ $got == LicenseRef-proprietary$'\n'* ]] && pass "copyright: License" \
  || fail "copyright: License is '$got'"

# A license name of two lines cannot be written: configuring says so.
if cmake -S "$source" -B "$work/bad" -G Ninja -DBUILD_TESTING=OFF -DHALVEX_BENCHMARKS=OFF \
    "-DHALVEX_LICENSE=MIT
GPL-2.0" >"$work/bad.log" 2>&1; then
  fail "a license name of two lines was taken"
else
  grep -q "HALVEX_LICENSE must be one line" "$work/bad.log" && pass "a license name of two lines is refused" \
    || fail "no message for a license name of two lines: $(tail -n 5 "$work/bad.log")"
fi

if [[ $failures -gt 0 ]]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "All settings checks passed."
