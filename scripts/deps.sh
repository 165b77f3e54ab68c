#!/usr/bin/env bash
# Installs, on a Debian machine, whatever the build and the tests need and is
# not already there. Sourced by run.sh and test.sh; pass "full" for the test
# tool chain (sanitizers, fuzzing, aarch64 cross build and qemu), "coverage"
# for the fuzz coverage build, nothing for just the library.
set -euo pipefail

varn_missing=()
varn_need() {  # package [package...]: queue the ones not installed
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      varn_missing+=("$p")
    fi
  done
}

varn_install_deps() {
  local mode="${1:-}"
  varn_missing=()
  varn_need cmake make g++ pkg-config libxxhash-dev libdivsufsort-dev googletest libgtest-dev
  if [[ "$mode" == full || "$mode" == bench || "$mode" == coverage ]]; then
    varn_need clang libclang-rt-14-dev
  fi
  if [[ "$mode" == coverage ]]; then
    varn_need llvm-14  # llvm-profdata and llvm-cov of clang's release
  fi
  if [[ "$mode" == full ]]; then
    varn_need g++-aarch64-linux-gnu qemu-user binutils-aarch64-linux-gnu
    # The GN device builds: gn and ninja, clang with lld, libc++'s headers
    # (header-only use), and musl for arm64 as the device's C library.
    varn_need generate-ninja ninja-build lld llvm libc++-14-dev
  fi
  if [[ "$mode" == bench ]]; then
    varn_need libbenchmark-dev zlib1g-dev libdeflate-dev liblz4-dev libbrotli-dev liblzma-dev valgrind pigz xz-utils
  fi
  local sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  local arm=()
  if [[ "$mode" == full ]]; then
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
      $sudo dpkg --add-architecture arm64
      varn_missing+=(libxxhash-dev:arm64 libdivsufsort-dev:arm64 musl-dev:arm64)
    else
      for p in libxxhash-dev:arm64 libdivsufsort-dev:arm64 musl-dev:arm64; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || arm+=("$p")
      done
      varn_missing+=("${arm[@]+"${arm[@]}"}")
    fi
  fi
  if [[ ${#varn_missing[@]} -gt 0 ]]; then
    echo "== installing: ${varn_missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${varn_missing[@]}"
  fi
}
