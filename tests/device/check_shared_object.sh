#!/usr/bin/env bash
# Checks a built shared object of the library, whatever built it (CMake, GN,
# the musl cross build):
#   - its NEEDED entries name only the C library (glibc's libc.so.6 or musl's
#     libc.so), plus any name given with --allow-needed;
#   - it exports only the public families (no internal or C++ name), and with
#     --exports LIST exactly the names of LIST, one a line; lines of the form
#     "legacy NAME" belong to the legacy decoders and are expected only
#     without --no-legacy.
# Usage: check_shared_object.sh LIB [--exports LIST] [--no-legacy] [--allow-needed NAME]...
set -euo pipefail
lib="$1"; shift
list=""; legacy=1; allowed=("libc.so.6" "libc.so")
while [[ $# -gt 0 ]]; do
  case "$1" in
    --exports) list="$2"; shift 2 ;;
    --no-legacy) legacy=0; shift ;;
    --allow-needed) allowed+=("$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[[ -f "$lib" ]] || { echo "no such library: $lib" >&2; exit 1; }
fail=0

needed="$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
for n in $needed; do
  ok=0
  for a in "${allowed[@]}"; do [[ "$n" == "$a" ]] && ok=1; done
  if [[ $ok -eq 0 ]]; then echo "$lib needs $n (only the C library is allowed)"; fail=1; fi
done

exports="$(nm -D --defined-only "$lib" | awk '{print $NF}' | sed 's/@.*//' | grep -v '^VARN_1$' | sort -u)"
families='^(VARN_|VARNMT_|VARNv0|ERR_getErrorString$|FSE_|FSEv0|HUF_|HUFv0|HIST_|VDICT_|COVER_|VBUFF_|VBUFFv0|POOL_|divsufsort$|divbwt$)'
bad="$(grep -Ev "$families" <<<"$exports" || true)"
if [[ -n "$bad" ]]; then echo "$lib exports names outside the public families:"; echo "$bad"; fail=1; fi

if [[ -n "$list" ]]; then
  if [[ $legacy -eq 1 ]]; then
    expected="$(sed -e 's/^legacy //' "$list" | grep -v '^#' | sed '/^$/d' | sort -u)"
  else
    expected="$(grep -v -e '^legacy ' -e '^#' "$list" | sed '/^$/d' | sort -u)"
  fi
  missing="$(comm -23 <(echo "$expected") <(echo "$exports"))"
  extra="$(comm -13 <(echo "$expected") <(echo "$exports"))"
  if [[ -n "$missing" ]]; then echo "$lib lacks exports of $list:"; echo "$missing"; fail=1; fi
  if [[ -n "$extra" ]]; then echo "$lib exports names that $list does not hold:"; echo "$extra"; fail=1; fi
fi

count="$(grep -c . <<<"$exports" || true)"
if [[ $fail -eq 0 ]]; then
  echo "$lib: $count public names exported, needs only: ${needed//$'\n'/ }"
fi
exit $fail
