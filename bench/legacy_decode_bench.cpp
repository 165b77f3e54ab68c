// One-shot decoding speed of the legacy formats 0.4 to 0.7 on frames of
// 1 MiB of text-like data (128 KiB blocks, four-stream Huffman literals,
// predefined or direct sequence tables, written by the test frame writer),
// next to a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "legacy/legacy_encoder.h"
#include "varn_legacy.h"
#include "bench/bench_support.h"

namespace {

using legacy_test::Bytes;
using legacy_test::Ver;

const Bytes& content() {
  static const Bytes data = varn_test::makeText(1 << 20, 99);
  return data;
}

const Bytes& frameOf(Ver v) {
  static Bytes frames[8];
  Bytes& f = frames[int(v)];
  if (f.empty()) f = legacy_test::encodeFrame(v, content(), 131072, legacy_test::Lit::huf4);
  return f;
}

template <size_t (*Decode)(void*, size_t, const void*, size_t), Ver kV>
void BM_LegacyDecode(benchmark::State& state) {
  const Bytes& f = frameOf(kV);
  Bytes out(content().size());
  for (auto _ : state) {
    size_t const r = Decode(out.data(), out.size(), f.data(), f.size());
    if (r != out.size()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
  state.counters["ratio"] = double(out.size()) / double(f.size());
}

void BM_Memcpy(benchmark::State& state) { varn_bench::memcpyBytesPerSecond(state, content()); }

BENCHMARK(BM_Memcpy);
BENCHMARK_TEMPLATE(BM_LegacyDecode, VARNv07_decompress, Ver::v07);
BENCHMARK_TEMPLATE(BM_LegacyDecode, VARNv06_decompress, Ver::v06);
BENCHMARK_TEMPLATE(BM_LegacyDecode, VARNv05_decompress, Ver::v05);
BENCHMARK_TEMPLATE(BM_LegacyDecode, VARNv04_decompress, Ver::v04);

}  // namespace

BENCHMARK_MAIN();
