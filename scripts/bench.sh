#!/usr/bin/env bash
# Builds the benchmarks (Google Benchmark kernels and, when present, the
# comparison against other codecs) and runs them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/deps.sh
varn_install_deps bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARN_BUILD_BENCH=ON -DVARN_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)"
for bin in build-bench/bench/bench_*; do
  [[ -x "$bin" ]] || continue
  echo "== ${bin##*/}"
  "$bin" --benchmark_repetitions="${VARN_BENCH_REPETITIONS:-3}" --benchmark_report_aggregates_only=true "$@"
done
