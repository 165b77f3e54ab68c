#!/usr/bin/env bash
# Installs the build into a scratch prefix, then links a user's program
# against it twice: through find_package(VARN) and through pkg-config.
set -euo pipefail
build="$1"; src="$2"
prefix="$build/install-check/prefix"
rm -rf "$build/install-check"
cmake --install "$build" --prefix "$prefix" >/dev/null
cmake -S "$src/consumer" -B "$build/install-check/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$build/install-check/cmake" >/dev/null
LD_LIBRARY_PATH="$prefix/lib" "$build/install-check/cmake/consumer"
libdir="$(dirname "$(find "$prefix" -name varn.pc | head -1)")"
flags="$(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs varn)"
cc "$src/consumer/main.c" $flags -o "$build/install-check/pc-consumer"
LD_LIBRARY_PATH="$(PKG_CONFIG_PATH="$libdir" pkg-config --variable=libdir varn)" "$build/install-check/pc-consumer"
