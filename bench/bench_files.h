// Reading input files, shared by every benchmark program: the kernels (through
// bench_support.h) and the programs that link only the shared library and the
// peers (compare, long_range), so it needs nothing but the C library.
#ifndef VARN_BENCH_BENCH_FILES_H
#define VARN_BENCH_BENCH_FILES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace varn_bench {

using Bytes = std::vector<uint8_t>;

// Appends the whole file at path to out; false when it cannot be opened.
inline bool readWholeFile(const char* path, Bytes& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return true;
}

// Up to limit bytes of the file at path; empty when it cannot be read.
inline Bytes readFile(const char* path, size_t limit) {
  Bytes out;
  if (FILE* f = std::fopen(path, "rb")) {
    out.resize(limit);
    out.resize(std::fread(out.data(), 1, limit, f));
    std::fclose(f);
  }
  return out;
}

}  // namespace varn_bench

#endif  // VARN_BENCH_BENCH_FILES_H
