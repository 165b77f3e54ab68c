#!/usr/bin/env bash
# Builds and runs everything: the unit tests (native release build), the
# decoder-only build and its tests, the suite under AddressSanitizer +
# UndefinedBehaviorSanitizer, a short run of each libFuzzer target, the
# aarch64 cross build with its tests under qemu-user, and the GN device
# builds (clang, lld; musl on arm64, programs under qemu-user). Ends with a summary; exits non-zero when any stage failed.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/deps.sh
varn_install_deps full || { echo "dependency installation failed"; exit 1; }

jobs="$(nproc)"
fuzz_seconds="${VARN_FUZZ_SECONDS:-30}"
declare -a summary=()
failed=0
stage() {  # name command...
  local name="$1"; shift
  echo
  echo "=================== $name ==================="
  local start=$SECONDS
  if "$@"; then
    summary+=("PASS  $name ($((SECONDS - start)) s)")
  else
    summary+=("FAIL  $name ($((SECONDS - start)) s)")
    failed=1
  fi
}

build() {  # dir cmake-args...
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
}

native() {
  build build -DCMAKE_BUILD_TYPE=RelWithDebInfo && ctest --test-dir build -j "$jobs" --output-on-failure
}
# The options that leave parts out, at their smallest: the decoder's parts
# only, built and tested (a debug build, as it is only a build check).
decoder_only() {
  build build-decoder -DCMAKE_BUILD_TYPE=Debug -DVARN_BUILD_COMPRESSOR=OFF -DVARN_BUILD_LEGACY=OFF &&
    ctest --test-dir build-decoder -j "$jobs" --output-on-failure
}
sanitized() {
  build build-asan -DCMAKE_BUILD_TYPE=Debug -DVARN_SANITIZE=ON -DVARN_BUILD_PROGRAMS=OFF &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir build-asan -j "$jobs" --output-on-failure
}
# One libFuzzer target for its share of the time; the result line is printed
# in one piece, since targets run side by side.
fuzz_one() {  # binary
  local bin="$1" name="${1##*/fuzz_}"
  local corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  local seeds=()
  [[ -d "fuzz/corpus/$name" ]] && seeds+=("fuzz/corpus/$name")
  # The one-shot decompression target gets the full time; the others a share.
  local t=$((fuzz_seconds / 3)); [[ "$name" == decompress ]] && t=$fuzz_seconds
  [[ $t -lt 5 ]] && t=5
  if ! "$bin" -max_total_time="$t" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" "${seeds[@]+"${seeds[@]}"}" \
      >"build-fuzz/$name.log" 2>&1; then
    echo "-- fuzz_$name for ${t}s: FAILED"$'\n'"$(tail -50 "build-fuzz/$name.log")"
    return 1
  fi
  echo "-- fuzz_$name for ${t}s: $(grep -E "^#[0-9]+[[:space:]]+DONE" "build-fuzz/$name.log" | tail -1)"
}
# The targets run as many at a time as there are processors, the long one
# first so that the short ones fill the time beside it.
fuzz() {
  CC=clang CXX=clang++ build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARN_BUILD_FUZZ=ON \
    -DVARN_SANITIZE=ON -DVARN_BUILD_TESTS=OFF -DVARN_BUILD_PROGRAMS=OFF || return 1
  local bins=() rc=0 running=0
  [[ -x build-fuzz/fuzz/fuzz_decompress ]] && bins+=(build-fuzz/fuzz/fuzz_decompress)
  for bin in build-fuzz/fuzz/fuzz_*; do
    [[ -x "$bin" && "$bin" != build-fuzz/fuzz/fuzz_decompress ]] && bins+=("$bin")
  done
  for bin in "${bins[@]}"; do
    fuzz_one "$bin" &
    running=$((running + 1))
    if [[ $running -ge $jobs ]]; then
      wait -n || rc=1
      running=$((running - 1))
    fi
  done
  while [[ $running -gt 0 ]]; do
    wait -n || rc=1
    running=$((running - 1))
  done
  return $rc
}
aarch64() {
  build build-aarch64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARN_BUILD_PROGRAMS=OFF &&
    ctest --test-dir build-aarch64 -j "$jobs" --output-on-failure
}

stage "native unit tests" native
stage "decoder-only build (no compressor, no legacy)" decoder_only
stage "sanitizer suite (ASan+UBSan)" sanitized
stage "fuzzing (${fuzz_seconds}s)" fuzz
stage "aarch64 build, tests under qemu" aarch64
stage "GN builds: x64, arm64 clang+lld+musl under qemu" env VARN_JOBS="$jobs" VARN_CMAKE_LIB=build/libvarn_shared.so scripts/gn.sh

echo
echo "=================== summary ==================="
printf '%s\n' "${summary[@]}"
if [[ $failed -ne 0 ]]; then echo "RESULT: FAILED"; exit 1; fi
echo "RESULT: all stages passed"
