#!/bin/sh
# hvx is linked against the C++ standard library alone: its dynamic section
# names no Qt and no ICU library, and a transform does not load ICU (only a
# message that names a character opens it).
set -u
hvx=$1
status=0

needed=$(readelf -d "$hvx" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || { echo "no NEEDED entries read from $hvx"; exit 1; }
for library in $needed; do
  case $library in
    *Qt*|*qt*|*icu*) echo "hvx needs $library"; status=1 ;;
  esac
done

# The libraries the loader opens, also those opened later with dlopen.
loaded() {
  printf '%s' "$2" | LD_DEBUG=files "$hvx" "$1" 2>&1 >/dev/null | sed -n 's/.*file=\([^ ]*\).*/\1/p' | sort -u
}
for verb in encode decode mirror; do
  if loaded "$verb" "Hello, world" | grep -E 'icu|Qt' >/dev/null; then
    echo "hvx $verb loads: $(loaded "$verb" "Hello, world" | grep -E 'icu|Qt' | tr '\n' ' ')"
    status=1
  fi
done
# The check above can see a library loaded: a character's name opens ICU
# where it is installed.
if [ -n "$(ls /usr/lib/*/libicuuc.so.* 2>/dev/null)" ] && ! loaded encode "中" | grep icuuc >/dev/null; then
  echo "LD_DEBUG shows no ICU even where a message names a character"
  status=1
fi
exit $status
