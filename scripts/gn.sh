#!/usr/bin/env bash
# The device builds: the GN build files (BUILD.gn, gn/) with clang and lld,
#   x64:   for the host (glibc);
#   arm64: for 64-bit Arm with musl (clang --target=aarch64-linux-musl,
#          Debian's musl-dev:arm64 as the sysroot, libc++'s headers for the
#          header-only pieces of the C++ library), programs run under
#          qemu-aarch64.
# Each builds libvarn_shared and libvarn_decoder, checks their NEEDED entries
# and exports (the full library against the CMake map's families and, given
# VARN_CMAKE_LIB, name for name against the CMake build; the decoder-only one
# against tests/device/decoder_exports.txt), checks that the shipped row
# finders are the vector (NEON on arm64) ones, runs the C99 header program,
# the round trip through every public surface (with frame digests shared with
# the suite), the decoder-only program and the vector-against-portable row
# finder comparison (from the internal objects), and prints the
# stripped sizes; the x64 run also builds the decoder-only library without
# the legacy decoders. Usage: scripts/gn.sh [x64|arm64]... (default: both)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs="${VARN_JOBS:-$(nproc)}"
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=(x64 arm64)

# A sysroot laid out the way clang expects one, made of links into Debian's
# musl-dev:arm64 (headers in /usr/include/aarch64-linux-musl, start files and
# libc in /usr/lib/aarch64-linux-musl, the loader in /lib).
musl_sysroot() {
  local dir="$1"
  mkdir -p "$dir/usr"
  ln -sfn /usr/include/aarch64-linux-musl "$dir/usr/include"
  ln -sfn /usr/lib/aarch64-linux-musl "$dir/usr/lib"
  ln -sfn /lib/aarch64-linux-musl "$dir/lib"
}

run_arm64() { qemu-aarch64 -L / "$@"; }

build_one() {
  local cpu="$1" out="build-gn-$1" args run=() stripper=strip
  args="target_cpu=\"$cpu\""
  if [[ "$cpu" == arm64 ]]; then
    musl_sysroot "$root/$out/sysroot"
    args+=" varn_sysroot=\"$root/$out/sysroot\""
    run=(run_arm64)
    stripper=aarch64-linux-gnu-strip
  fi
  echo "-- gn gen $out --args='$args'"
  gn gen "$out" --args="$args" >/dev/null
  ninja -C "$out" -j "$jobs" >"$out.log" 2>&1 || { tail -40 "$out.log"; return 1; }
  tests/device/check_shared_object.sh "$out/libvarn_shared.so"
  tests/device/check_shared_object.sh "$out/libvarn_decoder.so" --exports tests/device/decoder_exports.txt
  # The same export list as the CMake build's map gives, name for name (GNU
  # ld also lists the version node itself as a symbol; lld does not).
  if [[ -n "${VARN_CMAKE_LIB:-}" && -f "$VARN_CMAKE_LIB" ]]; then
    names() { nm -D --defined-only "$1" | awk '{print $NF}' | sed 's/@.*//' | grep -vx VARN_1 | sort; }
    diff <(names "$VARN_CMAKE_LIB") <(names "$out/libvarn_shared.so") ||
      { echo "GN and CMake builds export different names"; return 1; }
    echo "$out/libvarn_shared.so: the same exports as $VARN_CMAKE_LIB"
  fi
  # The shipped row finders are the vector ones: the portable instances,
  # reachable only through the tests' selector, are dropped at link time, and
  # the arm64 library carries NEON byte comparisons (cmeq on 16 lanes).
  if nm -C "$out/libvarn_shared.so" | grep -q 'rowFinder<.*(varn::Isa)0>'; then
    echo "$out/libvarn_shared.so holds the portable row finders"; return 1
  fi
  if [[ "$cpu" == arm64 ]]; then
    local neon
    neon="$(aarch64-linux-gnu-objdump -d --no-show-raw-insn "$out/libvarn_shared.so" | grep -cE 'cmeq[[:space:]]+v[0-9]+\.16b' || true)"
    [[ "$neon" -gt 0 ]] || { echo "$out/libvarn_shared.so has no NEON tag comparison"; return 1; }
    echo "$out/libvarn_shared.so: $neon NEON tag comparisons, no portable row finder"
  fi
  (cd "$out" && "${run[@]}" ./test_c99_headers && "${run[@]}" ./device_roundtrip && "${run[@]}" ./device_decode &&
    "${run[@]}" ./device_row_kernels)
  local lib
  for lib in libvarn_shared.so libvarn_decoder.so; do
    "$stripper" -o "$out/$lib.stripped" "$out/$lib"
    printf '%-6s %-20s %8d bytes stripped\n' "$cpu" "$lib" "$(stat -c %s "$out/$lib.stripped")"
  done
}

# The decoder-only library without the legacy decoders (only its objects are
# compiled): its own export list, and the decoder program without legacy frames.
build_nolegacy() {
  local out="build-gn-x64-nolegacy"
  gn gen "$out" --args='varn_decoder_legacy=false' >/dev/null
  ninja -C "$out" -j "$jobs" libvarn_decoder.so device_decode >"$out.log" 2>&1 || { tail -40 "$out.log"; return 1; }
  tests/device/check_shared_object.sh "$out/libvarn_decoder.so" --exports tests/device/decoder_exports.txt --no-legacy
  "$out/device_decode"
  strip -o "$out/libvarn_decoder.so.stripped" "$out/libvarn_decoder.so"
  printf '%-6s %-20s %8d bytes stripped (no legacy decoders)\n' x64 libvarn_decoder.so \
    "$(stat -c %s "$out/libvarn_decoder.so.stripped")"
}

for t in "${targets[@]}"; do
  build_one "$t"
  [[ "$t" == x64 ]] && build_nolegacy
done
exit 0
