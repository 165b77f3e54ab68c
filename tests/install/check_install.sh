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
# Linked with the library directory as its run path, the program needs no LD_LIBRARY_PATH (the README's advice).
cc "$src/consumer/main.c" $flags -Wl,-rpath,"$(PKG_CONFIG_PATH="$libdir" pkg-config --variable=libdir varn)" \
  -o "$build/install-check/pc-rpath-consumer"
env -u LD_LIBRARY_PATH "$build/install-check/pc-rpath-consumer"
# The tool, its two names and its manual page; the installed tool finds the library of its own prefix.
if [[ -e "$prefix/bin/varn" ]]; then
  for f in bin/unvarn bin/varncat share/man/man1/varn.1; do [[ -e "$prefix/$f" ]] || { echo "missing $f"; exit 1; }; done
  printf 'installed tool round trip\n' >"$build/install-check/sample"
  env -u LD_LIBRARY_PATH "$prefix/bin/varn" -q -c "$build/install-check/sample" >"$build/install-check/sample.varn"
  env -u LD_LIBRARY_PATH "$prefix/bin/varncat" "$build/install-check/sample.varn" | cmp - "$build/install-check/sample"
  cp "$build/install-check/sample.varn" "$build/install-check/copy.varn"
  env -u LD_LIBRARY_PATH "$prefix/bin/unvarn" -q "$build/install-check/copy.varn"
  cmp "$build/install-check/copy" "$build/install-check/sample"
fi
