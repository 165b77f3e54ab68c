#!/usr/bin/env bash
# Installs what is missing, builds the release library and runs the project's
# main job on a built-in default: until compression exists, that is the frame
# scanner decoding the sample frames shipped in tests/data.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source scripts/deps.sh
varn_install_deps
cmake -S "$root" -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >build.configure.log 2>&1 || { cat build.configure.log; exit 1; }
cmake --build build -j "$(nproc)" --target varn_shared varn_framescan
./build/programs/varn-framescan "$@"
