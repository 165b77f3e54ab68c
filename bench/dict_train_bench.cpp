// Dictionary training over 1000 JSON-like log records (about 420 KB): the
// three trainers with fixed parameters, the plain entry point, and
// finalization alone, each next to a memcpy of the same sample bytes. MB/s
// is sample bytes processed per second; the dictionary's gain on held-out
// records is reported as counters (bytes without / with the dictionary).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "dictbuilder/training_samples.h"
#include "varn.h"
#include "varn_dict.h"
#include "bench/bench_support.h"

namespace {

// Trains a dictionary repeatedly on one sample set, then measures what it saves on a second set.
// Each trainer benchmark wraps its library call in a lambda and passes it to runTrainer, which
// owns the output buffer, the timed loop, the error check and the counters. The two sample sets
// are built on first use and shared by the benchmarks.
constexpr size_t kDictCapacity = 16384;

const varn_test::SampleSet& trainSet() {
  static const varn_test::SampleSet s = varn_test::makeJsonSamples(1000, 101);
  return s;
}
// The second argument differs from the one in trainSet(), so that the gain is measured on records
// other than those trained on.
const varn_test::SampleSet& heldOut() {
  static const varn_test::SampleSet s = varn_test::makeJsonSamples(200, 102);
  return s;
}

// An empty dict selects plain compression; both paths use level 3, so the two totals differ by the
// dictionary alone. Each record is compressed separately into the same scratch buffer, and just
// the sizes are added up.
size_t compressedWith(const std::string& dict) {
  const varn_test::SampleSet& s = heldOut();
  VARN_CCtx* cctx = VARN_createCCtx();
  VARN_CDict* cdict = dict.empty() ? nullptr : VARN_createCDict(dict.data(), dict.size(), 3);
  std::vector<char> out(VARN_compressBound(2000));
  size_t total = 0, off = 0;
  for (size_t z : s.sizes) {
    total += cdict ? VARN_compress_usingCDict(cctx, out.data(), out.size(), s.data() + off, z, cdict)
                   : VARN_compressCCtx(cctx, out.data(), out.size(), s.data() + off, z, 3);
    // The records lie back to back in one buffer, so the offset advances by each record's size.
    off += z;
  }
  VARN_freeCDict(cdict);
  VARN_freeCCtx(cctx);
  return total;
}

// Train is called with the buffer, its capacity and the samples, and returns the dictionary size
// or an error code.
template <typename Train>
void runTrainer(benchmark::State& state, Train train) {
  const varn_test::SampleSet& s = trainSet();
  std::string dict(kDictCapacity, '\0');
  size_t r = 0;
  for (auto _ : state) {
    r = train(dict.data(), dict.size(), s);
    benchmark::DoNotOptimize(r);
  }
  // This must come before the resize, which would otherwise take an error code as a length.
  if (VDICT_isError(r)) {
    state.SkipWithError(VDICT_getErrorName(r));
    return;
  }
  // Trainers may fill less than the capacity; the unused tail must not count as dictionary
  // content.
  dict.resize(r);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.bytes.size()));
  state.counters["dictBytes"] = double(r);
  // Both held-out passes run after the timed loop, so they do not affect the reported speed.
  state.counters["heldOutPlain"] = double(compressedWith(""));
  state.counters["heldOutDict"] = double(compressedWith(dict));
}

void BM_Memcpy(benchmark::State& state) {
  const varn_test::SampleSet& s = trainSet();
  varn_bench::memcpyBytesPerSecond(state, s.data(), s.bytes.size());
}

void BM_Cover(benchmark::State& state) {
  runTrainer(state, [](void* d, size_t c, const varn_test::SampleSet& s) {
    // The braces zero the parameters that are not set here.
    VDICT_CoverParams p{};
    p.segmentSize = 200;
    p.dmerSize = 8;
    return VDICT_trainFromBuffer_cover(d, c, s.data(), s.sizes.data(), s.count(), p);
  });
}

void BM_FastCover(benchmark::State& state) {
  runTrainer(state, [](void* d, size_t c, const varn_test::SampleSet& s) {
    VDICT_FastCoverParams p{};
    p.segmentSize = 200;
    p.dmerSize = 8;
    return VDICT_trainFromBuffer_fastCover(d, c, s.data(), s.sizes.data(), s.count(), p);
  });
}

void BM_SuffixArray(benchmark::State& state) {
  runTrainer(state, [](void* d, size_t c, const varn_test::SampleSet& s) {
    VDICT_LegacyParams p{};
    return VDICT_trainFromBuffer_legacy(d, c, s.data(), s.sizes.data(), s.count(), p);
  });
}

void BM_TrainFromBuffer(benchmark::State& state) {
  runTrainer(state, [](void* d, size_t c, const varn_test::SampleSet& s) {
    return VDICT_trainFromBuffer(d, c, s.data(), s.sizes.data(), s.count());
  });
}

void BM_Finalize(benchmark::State& state) {
  runTrainer(state, [](void* d, size_t c, const varn_test::SampleSet& s) {
    VDICT_Params p{0, 0, 0};
    // The first 12000 sample bytes serve as ready-made content, so no selection is timed; the
    // 16384-byte capacity leaves 4384 bytes beyond them.
    return VDICT_finalizeDictionary(d, c, s.data(), 12000, s.data(), s.sizes.data(), s.count(), p);
  });
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_Cover)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastCover)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SuffixArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrainFromBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Finalize)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
