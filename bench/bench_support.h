// Pieces the benchmark kernels share: sample blocks read from files found on
// the machine (with generated fallbacks, so every machine runs the same
// kernels), the memcpy loop each kernel is read against, and the MB/s counter.
#ifndef VARN_BENCH_BENCH_SUPPORT_H
#define VARN_BENCH_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/entropy_writer.h"

namespace varn_bench {

using Bytes = std::vector<uint8_t>;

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

// size bytes of text: license texts found on the machine, else generated words.
inline Bytes licenseText(size_t size) {
  Bytes out;
  const char* const files[] = {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/GPL-2",
                               "/usr/share/common-licenses/Apache-2.0", "/usr/share/common-licenses/LGPL-2.1"};
  for (const char* f : files) {
    Bytes const b = readFile(f, size);
    out.insert(out.end(), b.begin(), b.end());
    if (out.size() >= size) break;
  }
  if (out.size() < size) {
    Bytes const g = varn_test::makeText(size - out.size(), 1);
    out.insert(out.end(), g.begin(), g.end());
  }
  out.resize(size);
  return out;
}

// size bytes of machine code from offset on in this program's own file, or
// skewed bytes when the file is too short.
inline Bytes executableSlice(size_t size, size_t offset) {
  Bytes b = readFile("/proc/self/exe", 1 << 20);
  if (b.size() < 256 * 1024) return varn_test::makeSkewed(size, 4, 0.9);
  return Bytes(b.begin() + long(offset), b.begin() + long(offset + size));
}

// The reference every kernel is read against: a memcpy of the same bytes.
inline void memcpyLoop(benchmark::State& state, const Bytes& in) {
  Bytes out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

inline void setRate(benchmark::State& state, size_t bytes) {
  state.counters["MB/s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace varn_bench

#endif  // VARN_BENCH_BENCH_SUPPORT_H
