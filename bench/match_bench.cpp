// Micro-benchmarks of the match finders' shared kernels: hashing every
// position of a buffer into a table, and counting match lengths (long runs
// and short random matches), each next to a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "compress/hash.h"
#include "compress/match_finder.h"
#include "bench/bench_support.h"

namespace {

constexpr size_t kBytes = 1 << 20;

std::vector<uint8_t> textLike(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t('a' + rng() % 16);
  return v;
}

void BM_Memcpy(benchmark::State& state) { varn_bench::memcpyBytesPerSecond(state, textLike(kBytes, 1)); }
BENCHMARK(BM_Memcpy);

// Inserts every position (as the dense dictionary fill does).
template <unsigned kLength>
void BM_HashInsert(benchmark::State& state) {
  std::vector<uint8_t> const src = textLike(kBytes + 8, 2);
  unsigned const bits = 17;
  std::vector<uint32_t> table(size_t(1) << bits);
  for (auto _ : state) {
    for (size_t i = 0; i < kBytes; ++i) table[varn::hashPtr<kLength>(src.data() + i, bits)] = uint32_t(i);
    benchmark::DoNotOptimize(table.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK_TEMPLATE(BM_HashInsert, 4);
BENCHMARK_TEMPLATE(BM_HashInsert, 5);
BENCHMARK_TEMPLATE(BM_HashInsert, 6);
BENCHMARK_TEMPLATE(BM_HashInsert, 8);

void BM_HashInsertSalted(benchmark::State& state) {
  std::vector<uint8_t> const src = textLike(kBytes + 8, 2);
  unsigned const bits = 17 + varn::kTagBits;
  std::vector<uint8_t> tags(size_t(1) << 17);
  for (auto _ : state) {
    for (size_t i = 0; i < kBytes; ++i) {
      size_t const h = varn::hashPtrSalted<5>(src.data() + i, bits, 0x9E3779B97F4A7C15ull);
      tags[h >> varn::kTagBits] = uint8_t(h);
    }
    benchmark::DoNotOptimize(tags.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_HashInsertSalted);

// One long match of the whole buffer: the 8-byte loop's speed.
void BM_CountLongMatch(benchmark::State& state) {
  std::vector<uint8_t> const a = textLike(kBytes, 3);
  std::vector<uint8_t> const b = a;
  for (auto _ : state) {
    size_t const n = varn::countMatchLength(a.data(), b.data(), a.data() + kBytes);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_CountLongMatch);

// Matches of a few bytes at every position: the mismatch exit's speed.
// Bytes counted are the bytes compared.
void BM_CountShortMatches(benchmark::State& state) {
  std::vector<uint8_t> const a = textLike(kBytes + 64, 4);
  std::vector<uint8_t> b = a;
  std::mt19937 rng(5);
  for (size_t i = 0; i < b.size(); i += 1 + rng() % 12) b[i] ^= 1;
  size_t compared = 0;
  for (auto _ : state) {
    compared = 0;
    for (size_t i = 0; i < kBytes; i += 16) compared += varn::countMatchLength(a.data() + i, b.data() + i, a.data() + kBytes) + 1;
    benchmark::DoNotOptimize(compared);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(compared));
  state.counters["calls"] = double(kBytes / 16);
}
BENCHMARK(BM_CountShortMatches);

// A match that crosses from the external segment into the current one.
void BM_Count2Segments(benchmark::State& state) {
  std::vector<uint8_t> const whole = textLike(kBytes, 6);
  std::vector<uint8_t> const ext(whole.begin(), whole.begin() + kBytes / 2);
  std::vector<uint8_t> const cur(whole.begin() + kBytes / 2, whole.end());
  std::vector<uint8_t> input = whole;
  for (auto _ : state) {
    size_t const n = varn::count2Segments(input.data(), ext.data(), input.data() + kBytes,
                                          ext.data() + ext.size(), cur.data());
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_Count2Segments);

}  // namespace

BENCHMARK_MAIN();
