#!/usr/bin/env bash
# Longer fuzzing: builds every libFuzzer target (clang, ASan+UBSan) and runs
# each for the given number of seconds (default 300), keeping the corpora in
# build-fuzz/corpus/<target>.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/deps.sh
varn_install_deps full
seconds="${1:-300}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARN_BUILD_FUZZ=ON \
  -DVARN_SANITIZE=ON -DVARN_BUILD_TESTS=OFF -DVARN_BUILD_PROGRAMS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)"
for bin in build-fuzz/fuzz/fuzz_*; do
  name="${bin##*/fuzz_}"
  mkdir -p "build-fuzz/corpus/$name"
  seeds=()
  [[ -d "fuzz/corpus/$name" ]] && seeds+=("fuzz/corpus/$name")
  echo "== fuzz_$name for ${seconds}s"
  "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 "build-fuzz/corpus/$name" "${seeds[@]+"${seeds[@]}"}"
done
