#!/usr/bin/env bash
# Builds the benchmarks and runs them: the Google Benchmark kernels, then the
# comparison against zlib, libdeflate, lz4, brotli and xz over a corpus of
# mixed real files found on this machine (built once into build-bench/corpus).
#   scripts/bench.sh            kernels and comparison
#   scripts/bench.sh kernels    kernels only
#   scripts/bench.sh compare    comparison only
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/deps.sh
varn_install_deps bench
what="${1:-all}"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARN_BUILD_BENCH=ON -DVARN_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)"

if [[ "$what" == all || "$what" == kernels ]]; then
  for bin in build-bench/bench/bench_*; do
    [[ -x "$bin" && "${bin##*/}" != bench_compare ]] || continue
    echo "== ${bin##*/}"
    "$bin" --benchmark_repetitions="${VARN_BENCH_REPETITIONS:-3}" --benchmark_report_aggregates_only=true
  done
fi

# Concatenates files matching the find arguments into one corpus file of at
# most $1 MB.
collect() {
  local out="$1" limit=$(( $2 * 1000000 )); shift 2
  : >"$out"
  while IFS= read -r -d '' f; do
    [[ -r "$f" ]] || continue
    cat "$f" >>"$out" 2>/dev/null || true
    [[ $(stat -c %s "$out") -ge $limit ]] && break
  done < <(find "$@" -type f -print0 2>/dev/null | sort -z)
  truncate -s "<$limit" "$out"
}

if [[ "$what" == all || "$what" == compare ]]; then
  corpus=build-bench/corpus
  if [[ ! -f "$corpus/.done" ]]; then
    mkdir -p "$corpus"
    collect "$corpus/text.txt" 30 /usr/share/common-licenses /usr/share/perl /usr/share/vim /usr/share/X11 -name '*' -size -2M
    collect "$corpus/source.c" 30 /usr/include /usr/src -name '*.[ch]*'
    collect "$corpus/executables.bin" 40 /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -size +100k -size -20M
    collect "$corpus/markup.xml" 20 /usr/share -name '*.xml' -o -name '*.svg' -o -name '*.html'
    collect "$corpus/data.json" 15 /usr/share /usr/lib/node_modules -name '*.json'
    collect "$corpus/database.bin" 20 /var/lib/dpkg /var/cache/apt /var/cache/debconf -name '*'
    touch "$corpus/.done"
  fi
  ls -l "$corpus"
  ./build-bench/bench/bench_compare --runs "${VARN_BENCH_RUNS:-3}" "$corpus"/*.*
fi
