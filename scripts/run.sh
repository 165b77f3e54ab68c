#!/usr/bin/env bash
# Installs what is missing, builds the release library and the varn tool, and
# runs the project's main job on a built-in sample: a few MB made from the
# licence texts of this machine, the sample frames in tests/data and text this
# script writes. The sample goes through the tool in a round trip (compress,
# list, test, decompress, compare) with ratio and speeds, then through the
# tool's in-memory benchmark over levels 1 to 4.
# Pass files to run the same round trip on them: scripts/run.sh FILE...
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/deps.sh
varn_install_deps
cmake -S "$root" -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >build.configure.log 2>&1 || { cat build.configure.log; exit 1; }
cmake --build build -j "$(nproc)" --target varn_shared varn
varn="$root/build/programs/varn"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

inputs=("$@")
if [[ ${#inputs[@]} -eq 0 ]]; then
  sample="$work/sample"
  {
    cat /usr/share/common-licenses/* 2>/dev/null || true
    cat tests/data/*
    awk 'BEGIN { srand(7); for (i = 1; i <= 60000; i++)
      printf "record %d: value=%d weight=%.3f state=%s\n", i, (i * 7919) % 10007, rand() * 100,
             (i % 3 == 0) ? "ok" : (i % 7 == 0 ? "failed" : "pending") }'
    cat /usr/share/common-licenses/* 2>/dev/null || true
  } >"$sample"
  inputs=("$sample")
fi

now() { date +%s.%N; }
mbps() { awk -v b="$1" -v t0="$2" -v t1="$3" 'BEGIN { s = t1 - t0; if (s <= 0) s = 1e-6; printf "%.1f", b / s / 1e6 }'; }

"$varn" -V
for input in "${inputs[@]}"; do
  size=$(stat -c %s "$input")
  echo
  echo "== round trip of $input ($size bytes) at level 3"
  t0=$(now); "$varn" -q -f -3 "$input" -o "$work/s.varn"; t1=$(now)
  "$varn" -q -f -d "$work/s.varn" -o "$work/s.out"; t2=$(now)
  cmp "$input" "$work/s.out"
  packed=$(stat -c %s "$work/s.varn")
  awk -v a="$size" -v b="$packed" 'BEGIN { printf "ratio %.3f (%d => %d bytes)\n", a / (b ? b : 1), a, b }'
  echo "compression   $(mbps "$size" "$t0" "$t1") MB/s (whole tool, file to file)"
  echo "decompression $(mbps "$size" "$t1" "$t2") MB/s (whole tool, file to file)"
  "$varn" -l "$work/s.varn"
  "$varn" -t "$work/s.varn"
  echo "round trip: identical"
  echo
  echo "== in-memory benchmark of $input"
  "$varn" -b1 -e4 -i1 "$input"
done
