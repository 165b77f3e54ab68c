#!/usr/bin/env bash
# Longer fuzzing, and fuzz coverage.
#
#   scripts/fuzz.sh [seconds]   builds every libFuzzer target (clang, ASan+UBSan)
#                               and runs each for the given number of seconds
#                               (default 300), keeping the corpora in
#                               build-fuzz/corpus/<target>.
#   scripts/fuzz.sh coverage    replays the seed corpora (fuzz/corpus) and the
#                               kept ones (build-fuzz/corpus) once through a
#                               clang source-coverage build in build-cov, and
#                               prints line and branch coverage of the library
#                               per folder. Extra corpus roots (folders holding
#                               one folder per target) may follow. Code for
#                               other architectures is left out of the figures:
#                               it is compiled out here, and per-architecture
#                               files of the other one are ignored by name.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/deps.sh

# The profile tools must come from the same LLVM release as clang.
llvm_tool() {  # name
  local major
  major="$(clang -dumpversion | cut -d. -f1)"
  if command -v "$1-$major" >/dev/null; then echo "$1-$major"; else echo "$1"; fi
}

coverage() {
  varn_install_deps coverage
  local flags="-fprofile-instr-generate -fcoverage-mapping"
  CC=clang CXX=clang++ cmake -S . -B build-cov -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARN_BUILD_FUZZ=ON \
    -DVARN_BUILD_TESTS=OFF -DVARN_BUILD_PROGRAMS=OFF "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$flags" "-DCMAKE_SHARED_LINKER_FLAGS=$flags" >/dev/null
  # Only the targets: the shared library cannot link against the fuzzer's
  # instrumentation hooks without the fuzzer runtime.
  local targets
  targets=$(cmake --build build-cov --target help | sed -n 's/^\.\.\. \(fuzz_[a-z0-9_]*\).*/\1/p')
  # shellcheck disable=SC2086
  cmake --build build-cov -j "${VARN_JOBS:-$(nproc)}" --target $targets >/dev/null
  rm -rf build-cov/profiles
  mkdir -p build-cov/profiles
  local bins=() roots=(fuzz/corpus build-fuzz/corpus "$@") pids=() names=()
  for bin in build-cov/fuzz/fuzz_*; do
    [[ -x "$bin" ]] || continue
    local name="${bin##*/fuzz_}" dirs=()
    for r in "${roots[@]}"; do
      [[ -d "$r/$name" ]] && dirs+=("$r/$name")
    done
    bins+=("$bin")
    [[ ${#dirs[@]} -gt 0 ]] || { echo "-- fuzz_$name: no corpus"; continue; }
    echo "-- fuzz_$name: $(find "${dirs[@]}" -type f | wc -l) inputs"
    # -runs=0 executes every corpus input once and mutates nothing. Up to
    # VARN_JOBS replays run side by side.
    while [[ $(jobs -rp | wc -l) -ge ${VARN_JOBS:-$(nproc)} ]]; do wait -n || true; done
    LLVM_PROFILE_FILE="build-cov/profiles/$name.profraw" "$bin" -runs=0 -rss_limit_mb=2048 "${dirs[@]}" \
      >"build-cov/profiles/$name.log" 2>&1 &
    pids+=($!)
    names+=("$name")
  done
  local i failed=0
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || { tail -20 "build-cov/profiles/${names[$i]}.log"; failed=1; }
  done
  [[ $failed -eq 0 ]] || return 1
  "$(llvm_tool llvm-profdata)" merge -sparse build-cov/profiles/*.profraw -o build-cov/varn.profdata
  # Per-architecture files of the other architecture cannot run here.
  local other='(/|_)(arm|arm64|aarch64|neon)[/_.]'
  [[ "$(uname -m)" == aarch64 ]] && other='(/|_)(x86|x86_64|sse2?|avx2?|bmi2?)[/_.]'
  # Per-file figures of the library's own sources, summed per folder.
  local objects=("${bins[0]}")
  for bin in "${bins[@]:1}"; do objects+=(-object "$bin"); done
  local folders=() f
  for f in common entropy compress decompress dictbuilder legacy deprecated; do
    [[ -d "$root/$f" ]] && folders+=("$root/$f")
  done
  "$(llvm_tool llvm-cov)" report "${objects[@]}" -instr-profile=build-cov/varn.profdata \
    -ignore-filename-regex="$other" "${folders[@]}" >build-cov/report.txt
  # llvm-cov names files relative to the folders it was given.
  awk -v root="$root/" '
    NF >= 13 && $1 ~ /^(\/.*\/)?(common|entropy|compress|decompress|dictbuilder|legacy|deprecated)\// {
      f = $1; if (index(f, root) == 1) f = substr(f, length(root) + 1); sub(/\/.*/, "", f)
      lines[f] += $8; lmiss[f] += $9; br[f] += $11; bmiss[f] += $12
      lines["all"] += $8; lmiss["all"] += $9; br["all"] += $11; bmiss["all"] += $12
    }
    function pct(total, missed) { return total ? sprintf("%6.1f%%", 100 * (total - missed) / total) : "     -" }
    END {
      printf "%-12s %8s %8s %9s %9s\n", "folder", "lines", "covered", "branches", "covered"
      n = split("common entropy compress decompress dictbuilder legacy deprecated all", order, " ")
      for (i = 1; i <= n; ++i) {
        f = order[i]
        if (!(f in lines)) continue
        printf "%-12s %8d %8s %9d %9s\n", f == "all" ? "library" : f, lines[f], pct(lines[f], lmiss[f]),
               br[f], pct(br[f], bmiss[f])
      }
    }' build-cov/report.txt
  echo "(ignored as other-architecture code: files matching $other)"
  echo "(per file: build-cov/report.txt; annotated sources: $(llvm_tool llvm-cov) show with the same arguments)"
}

if [[ "${1:-}" == coverage ]]; then
  shift
  coverage "$@"
  exit
fi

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
