// Pieces the benchmark kernels share: sample blocks read from files found on
// the machine (with generated fallbacks, so every machine runs the same
// kernels), the memcpy loop each kernel is read against, and the MB/s counter.
// The figures of kernels that read the machine's files depend on the machine:
// read them against the memcpy of the same run, never across machines (the
// finder kernels parse the fixed corpus of bench/corpus.h instead).
#ifndef VARN_BENCH_BENCH_SUPPORT_H
#define VARN_BENCH_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "support/entropy_writer.h"
#include "varn.h"

namespace varn_bench {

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

// An input of the entropy-coder kernels, by the name it is reported under.
struct NamedBlock {
  const char* name;
  Bytes data;
};

// The reference every kernel is read against: a memcpy of the same bytes.
inline void memcpyLoop(benchmark::State& state, const void* in, size_t size) {
  Bytes out(size);
  for (auto _ : state) {
    std::memcpy(out.data(), in, size);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
inline void memcpyLoop(benchmark::State& state, const Bytes& in) { memcpyLoop(state, in.data(), in.size()); }

// The memcpy reference for kernels that report bytes per second.
inline void memcpyBytesPerSecond(benchmark::State& state, const void* in, size_t size) {
  memcpyLoop(state, in, size);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
inline void memcpyBytesPerSecond(benchmark::State& state, const Bytes& in) {
  memcpyBytesPerSecond(state, in.data(), in.size());
}

inline void setRate(benchmark::State& state, size_t bytes) {
  state.counters["MB/s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// The memcpy reference for kernels that report the MB/s counter.
inline void memcpyRate(benchmark::State& state, const Bytes& in) {
  memcpyLoop(state, in);
  setRate(state, in.size());
}

// A frame and the content it decodes to.
struct FrameSample {
  Bytes content;
  Bytes frame;
};

// One-shot decoding of the sample's frame with one reused context; a wrong
// size or wrong bytes end the run with an error.
inline void decodeOneShot(benchmark::State& state, const FrameSample& s) {
  Bytes out(s.content.size());
  VARN_DCtx* dctx = VARN_createDCtx();
  for (auto _ : state) {
    size_t const r = VARN_decompressDCtx(dctx, out.data(), out.size(), s.frame.data(), s.frame.size());
    if (r != s.content.size()) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(out.data());
  }
  VARN_freeDCtx(dctx);
  if (std::memcmp(out.data(), s.content.data(), out.size()) != 0) state.SkipWithError("wrong output");
  setRate(state, s.content.size());
}

}  // namespace varn_bench

#endif  // VARN_BENCH_BENCH_SUPPORT_H
