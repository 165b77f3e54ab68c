// Speed of the optimal finders on text: each parses 1 MiB of C headers from
// this machine (or generated text when none are found) as eight blocks of
// 128 KiB in one segment, from freshly zeroed tables and fresh statistics,
// next to a memcpy of the same bytes. Parameters are those of levels 16, 18,
// 19 and 22 (windows capped at 1 MiB, all data fits).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/error.h"
#include "compress/match_finder.h"
#include "compress/match_opt.h"
#include "compress/match_state.h"
#include "compress/params.h"
#include "compress/seq_store.h"
#include "compress/workspace.h"
#include "bench/bench_support.h"

namespace {

constexpr size_t kBytes = 1 << 20;

const std::vector<uint8_t>& text() {
  static const std::vector<uint8_t> t = varn_bench::headerText(kBytes);
  return t;
}

void BM_Memcpy(benchmark::State& state) { varn_bench::memcpyBytesPerSecond(state, text()); }
BENCHMARK(BM_Memcpy);

void runFinder(benchmark::State& state, VARN_CParams cp) {
  using namespace varn;
  const std::vector<uint8_t>& src = text();
  BlockMatchFinder const finder = selectBlockCompressor(cp.strategy, VARN_switchOff, noDict);
  Workspace ws{};
  ws.create(size_t(32) << 20, kDefaultAllocator);
  MatchState ms{};
  std::vector<StoredSeq> seqs(kBlockSizeMax / 3 + 1);
  std::vector<uint8_t> lits(kBlockSizeMax + kLiteralSlack);
  SeqStore store{};
  store.seqBegin = seqs.data();
  store.litBegin = lits.data();
  store.seqCapacity = seqs.size();
  store.litCapacity = kBlockSizeMax;
  size_t sequences = 0, literals = 0;
  for (auto _ : state) {
    ws.clear();
    if (isError(resetMatchState(ms, ws, cp, VARN_switchOff, zeroTables, resetIndices, forContext))) {
      state.SkipWithError("workspace too small");
      break;
    }
    windowUpdate(ms.window, src.data(), src.size(), false);
    uint32_t rep[3] = {1, 4, 8};
    sequences = literals = 0;
    for (size_t off = 0; off < kBytes; off += kBlockSizeMax) {
      resetSeqStore(store);
      applyCatchUpLimit(ms, src.data() + off);
      benchmark::DoNotOptimize(finder(ms, store, rep, src.data() + off, kBlockSizeMax));
      sequences += seqCount(store);
      literals += size_t(store.litEnd - store.litBegin);
    }
  }
  state.counters["sequences"] = double(sequences);
  state.counters["literals"] = double(literals);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
  ws.release(kDefaultAllocator);
}

BENCHMARK_CAPTURE(runFinder, btopt_l16, VARN_CParams{20, 20, 19, 5, 3, 48, VARN_btopt})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFinder, btultra_l18, VARN_CParams{20, 20, 19, 6, 3, 64, VARN_btultra})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFinder, btultra2_l19, VARN_CParams{20, 20, 19, 7, 3, 256, VARN_btultra2})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFinder, btultra2_l22, VARN_CParams{20, 20, 20, 9, 3, 999, VARN_btultra2})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
