#!/usr/bin/env bash
# bench_hvx.sh HVX: hvx against its peers on 64 MiB in the page cache, each
# figure the median of 5 runs with its peer's beside it; the cost of one call
# (empty input, 1 KiB, 500 small files) beside basenc's, alternating runs;
# and the resident memory of 1 GiB through a pipe.
set -euo pipefail
hvx=${1:?usage: bench_hvx.sh path/to/hvx}
size_mib=${HALVEX_BENCH_MIB:-64}
runs=5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c $((size_mib << 20)) /dev/urandom >"$work/raw"
head -c $((size_mib << 19)) "$work/raw" | "$hvx" encode --bytes >"$work/hex"
# ASCII text in lines of 72 characters.
head -c $((size_mib * 786432)) "$work/raw" | base64 -w 72 | tr '+/' ' .' >"$work/text"
head -c $((size_mib << 19)) "$work/text" | "$hvx" encode --bytes >"$work/texthex"

# The 256-byte map of the byte mirror, for tr.
from='' to=''
for ((c = 0; c < 256; c++)); do
  m=$(( (c == 10 || c == 13) ? c : (159 - c) & 255 ))
  from+=$(printf '\\%03o' "$c")
  to+=$(printf '\\%03o' "$m")
done

# Milliseconds of one run of "$@" with output to /dev/null and standard
# input from $input (each run opens it afresh: a redirection around median
# would give the whole file to the first run and nothing to the others).
input=/dev/null
# The clock is the shell's own: starting date(1) around each run would add
# two process starts to every figure.
once() {
  local t0 t1
  t0=${EPOCHREALTIME/[.,]/}
  "$@" <"$input" >/dev/null
  t1=${EPOCHREALTIME/[.,]/}
  echo $(( (t1 - t0) / 1000 ))
}
median() {
  local times=()
  for ((i = 0; i < runs; i++)); do times+=("$(once "$@")"); done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}
# The median of "$@" reading FILE on standard input.
median_in() {
  local file=$1
  shift
  input=$file median "$@"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }'; }

# Warm the page cache.
cat "$work/raw" "$work/hex" "$work/text" "$work/texthex" >/dev/null

cat_raw=$(median cat "$work/raw")
cat_hex=$(median cat "$work/hex")
cat_text=$(median cat "$work/text")
echo "hvx benchmark: ${size_mib} MiB in the page cache, output to /dev/null, medians of $runs (ms);" \
  "load $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf '%-34s %6s ms\n' "cat FILE (raw)" "$cat_raw"
# What starting a program costs here, part of every figure on both sides.
printf '%-34s %6s ms\n' "true (a program start)" "$(median "$(type -P true)")"

row() { # label hvx-ms peer-label peer-ms target cat-ms
  printf '%-34s %6s ms   %-26s %6s ms   %sx faster (target %sx); %sx cat\n' \
    "$1" "$2" "$3" "$4" "$(ratio "$4" "$2")" "$5" "$(ratio "$2" "$6")"
}

enc=$(median "$hvx" encode --bytes "$work/raw")
row "hvx encode --bytes" "$enc" "basenc --base16 -w0" "$(median basenc --base16 -w0 "$work/raw")" 3 "$cat_raw"
row "hvx encode --bytes" "$enc" "xxd -p -c0" "$(median xxd -p -c0 "$work/raw")" 20 "$cat_raw"
dec=$(median "$hvx" decode --bytes "$work/hex")
row "hvx decode --bytes" "$dec" "basenc --base16 -d" "$(median basenc --base16 -d "$work/hex")" 5 "$cat_hex"
mir=$(median "$hvx" mirror --bytes "$work/raw")
row "hvx mirror --bytes" "$mir" "tr (256-byte map)" "$(median_in "$work/raw" tr "$from" "$to")" 2 "$cat_raw"

echo "Text mode on ASCII text against byte mode on the same file (target: within 1.5x)"
for verb in encode mirror; do
  t=$(median "$hvx" "$verb" "$work/text")
  b=$(median "$hvx" "$verb" --bytes "$work/text")
  printf '%-34s %6s ms   %-26s %6s ms   %sx byte mode\n' "hvx $verb" "$t" "hvx $verb --bytes" "$b" "$(ratio "$t" "$b")"
done
t=$(median "$hvx" decode "$work/texthex")
b=$(median "$hvx" decode --bytes "$work/texthex")
printf '%-34s %6s ms   %-26s %6s ms   %sx byte mode\n' "hvx decode" "$t" "hvx decode --bytes" "$b" "$(ratio "$t" "$b")"
printf '%-34s %6s ms\n' "cat FILE (text)" "$cat_text"

# --- The cost of one call ----------------------------------------------------
# hvx and basenc alternate, so that both see the same load; medians in
# microseconds.
calls=${HALVEX_BENCH_CALLS:-41}
head -c 1024 "$work/text" >"$work/kib"
head -c 1024 "$work/hex" >"$work/kibhex"
once_us() {
  local t0 t1
  t0=${EPOCHREALTIME/[.,]/}
  "$@" <"$input" >/dev/null
  t1=${EPOCHREALTIME/[.,]/}
  echo $((t1 - t0))
}
alternate() { # label input -- hvx-args -- peer-command
  local label=$1 file=$2 a=() b=() mine=() theirs=()
  shift 3
  while [[ $1 != -- ]]; do a+=("$1"); shift; done
  shift
  b=("$@")
  for ((i = 0; i < calls; i++)); do
    mine+=("$(input=$file once_us "$hvx" "${a[@]}")")
    theirs+=("$(input=$file once_us "${b[@]}")")
  done
  local m t
  m=$(printf '%s\n' "${mine[@]}" | sort -n | sed -n "$(( (calls + 1) / 2 ))p")
  t=$(printf '%s\n' "${theirs[@]}" | sort -n | sed -n "$(( (calls + 1) / 2 ))p")
  printf '%-34s %6s us   %-26s %6s us   %sx basenc (target: at most 1.2x)\n' \
    "$label" "$m" "${b[*]}" "$t" "$(ratio "$m" "$t")"
}
echo "One call, medians of $calls alternating runs; load $(cut -d' ' -f1-3 /proc/loadavg)"
alternate "hvx encode --bytes, empty input" /dev/null -- encode --bytes -- basenc --base16 -w0
alternate "hvx encode, empty input" /dev/null -- encode -- basenc --base16 -w0
alternate "hvx encode --bytes, 1 KiB" "$work/kib" -- encode --bytes -- basenc --base16 -w0
alternate "hvx encode, 1 KiB" "$work/kib" -- encode -- basenc --base16 -w0
alternate "hvx decode, 1 KiB" "$work/kibhex" -- decode -- basenc --base16 -d

mkdir "$work/small"
for ((i = 0; i < 500; i++)); do head -c $((100 + i)) "$work/text" >"$work/small/$i"; done
files_ms() { # command...: one call per file, all 500 files, in ms
  local t0 t1
  t0=${EPOCHREALTIME/[.,]/}
  for ((i = 0; i < 500; i++)); do "$@" "$work/small/$i" >/dev/null; done
  t1=${EPOCHREALTIME/[.,]/}
  echo $(( (t1 - t0) / 1000 ))
}
h=() p=()
for ((r = 0; r < 5; r++)); do
  h+=("$(files_ms "$hvx" encode --bytes)")
  p+=("$(files_ms basenc --base16 -w0)")
done
hm=$(printf '%s\n' "${h[@]}" | sort -n | sed -n 3p)
pm=$(printf '%s\n' "${p[@]}" | sort -n | sed -n 3p)
printf '%-34s %6s ms   %-26s %6s ms   %sx basenc (target: at most 1.0x)\n' \
  "500 files, hvx encode --bytes each" "$hm" "basenc --base16 -w0 each" "$pm" "$(ratio "$hm" "$pm")"

echo "Memory: 1 GiB through a pipe (target: under 64 MB resident)"
for args in "encode --bytes" "encode" "decode --bytes" "mirror"; do
  # shellcheck disable=SC2086
  kb=$( { head -c 1G /dev/zero | tr '\0' 'A' | /usr/bin/time -f '%M' "$hvx" $args >/dev/null; } 2>&1 | tail -n 1)
  printf '%-34s %6s MB maximum resident\n' "hvx $args" "$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')"
done
