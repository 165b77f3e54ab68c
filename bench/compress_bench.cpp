// One-shot compression at the fast levels (fast and double-fast finders)
// over 4 MiB of text-like and record-like data, each next to a memcpy of the
// same bytes; the compressed size is reported as a counter (ratio).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "varn.h"
#include "bench/bench_support.h"

namespace {

constexpr size_t kBytes = 4 << 20;

// Words with occasional noise bytes: matches at many offsets and lengths.
std::vector<uint8_t> textLike(size_t n, unsigned seed) {
  static const char* const kWords[] = {"stream ", "of ", "the ", "frame ", "block ", "with ", "a ", "table\n",
                                       "literal ", "sequence ", "offset ", "and ", "match ", "window "};
  std::mt19937 rng(seed);
  std::vector<uint8_t> v;
  while (v.size() < n) {
    if (rng() % 8 == 0) v.push_back(uint8_t(rng()));
    const char* w = kWords[rng() % 14];
    v.insert(v.end(), w, w + std::strlen(w));
  }
  v.resize(n);
  return v;
}

// 16-byte records with a counter and small varying fields.
std::vector<uint8_t> records(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i + 16 <= n; i += 16) {
    uint32_t const f[4] = {uint32_t(i / 16), uint32_t(rng() % 64), 0x00C0FFEEu, uint32_t(rng() % 4)};
    std::memcpy(v.data() + i, f, 16);
  }
  return v;
}

const std::vector<uint8_t>& corpus(int kind) {
  static const std::vector<uint8_t> text = textLike(kBytes, 1);
  static const std::vector<uint8_t> recs = records(kBytes, 2);
  return kind == 0 ? text : recs;
}

void BM_Memcpy(benchmark::State& state) { varn_bench::memcpyBytesPerSecond(state, corpus(int(state.range(0)))); }
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1);

// range(0): level; range(1): 0 text, 1 records.
void BM_Compress(benchmark::State& state) {
  int const level = int(state.range(0));
  const std::vector<uint8_t>& src = corpus(int(state.range(1)));
  std::vector<uint8_t> dst(VARN_compressBound(src.size()));
  VARN_CCtx* cctx = VARN_createCCtx();
  size_t c = 0;
  for (auto _ : state) {
    c = VARN_compressCCtx(cctx, dst.data(), dst.size(), src.data(), src.size(), level);
    benchmark::DoNotOptimize(dst.data());
  }
  if (VARN_isError(c)) state.SkipWithError(VARN_getErrorName(c));
  state.counters["ratio"] = double(src.size()) / double(c);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
  VARN_freeCCtx(cctx);
}
BENCHMARK(BM_Compress)->ArgsProduct({{-10, -1, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_Decompress(benchmark::State& state) {
  int const level = int(state.range(0));
  const std::vector<uint8_t>& src = corpus(int(state.range(1)));
  std::vector<uint8_t> frame(VARN_compressBound(src.size()));
  size_t const c = VARN_compress(frame.data(), frame.size(), src.data(), src.size(), level);
  std::vector<uint8_t> out(src.size());
  for (auto _ : state) {
    size_t const d = VARN_decompress(out.data(), out.size(), frame.data(), c);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_Decompress)->ArgsProduct({{1, 3}, {0}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
