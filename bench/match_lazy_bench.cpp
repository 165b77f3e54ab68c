// Speed of the lazy finders on text: each finder parses 1 MiB of C headers
// from this machine (or generated text when none are found) as eight blocks
// of 128 KiB in one segment, from freshly zeroed tables, next to a memcpy of
// the same bytes. The row finders run with the vector and the portable tag
// comparison.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/error.h"
#include "compress/match_finder.h"
#include "compress/match_lazy.h"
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

// strategy, rows (0 chains/tree, 1 vector tags, 2 portable tags), search depth
void runFinder(benchmark::State& state, unsigned strategy, int rows, unsigned depth) {
  using namespace varn;
  const std::vector<uint8_t>& src = text();
  VARN_CParams const cp{20, 18, 19, depth, 5, 16, strategy};
  VARN_Switch const rowMode = rows ? VARN_switchOn : VARN_switchOff;
  BlockMatchFinder const finder =
      rows ? rowFinderWith(strategy, noDict, rows == 1 ? RowKernel::vector : RowKernel::portable)
           : selectBlockCompressor(strategy, VARN_switchOff, noDict);
  Workspace ws{};
  ws.create(size_t(16) << 20, kDefaultAllocator);
  MatchState ms{};
  std::vector<StoredSeq> seqs(kBlockSizeMax / 3 + 1);
  std::vector<uint8_t> lits(kBlockSizeMax + kLiteralSlack);
  SeqStore store{};
  store.seqBegin = seqs.data();
  store.litBegin = lits.data();
  store.seqCapacity = seqs.size();
  store.litCapacity = kBlockSizeMax;
  size_t sequences = 0;
  for (auto _ : state) {
    ws.clear();
    if (isError(resetMatchState(ms, ws, cp, rowMode, zeroTables, resetIndices, forContext))) {
      state.SkipWithError("workspace too small");
      break;
    }
    windowUpdate(ms.window, src.data(), src.size(), false);
    uint32_t rep[3] = {1, 4, 8};
    sequences = 0;
    for (size_t off = 0; off < kBytes; off += kBlockSizeMax) {
      resetSeqStore(store);
      applyCatchUpLimit(ms, src.data() + off);
      benchmark::DoNotOptimize(finder(ms, store, rep, src.data() + off, kBlockSizeMax));
      sequences += seqCount(store);
    }
  }
  state.counters["sequences"] = double(sequences);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
  ws.release(kDefaultAllocator);
}

BENCHMARK_CAPTURE(runFinder, greedy_chain, VARN_greedy, 0, 3);
BENCHMARK_CAPTURE(runFinder, lazy_chain, VARN_lazy, 0, 4);
BENCHMARK_CAPTURE(runFinder, lazy2_chain, VARN_lazy2, 0, 5);
BENCHMARK_CAPTURE(runFinder, btlazy2_tree, VARN_btlazy2, 0, 5);
BENCHMARK_CAPTURE(runFinder, greedy_row_vector, VARN_greedy, 1, 3);
BENCHMARK_CAPTURE(runFinder, greedy_row_portable, VARN_greedy, 2, 3);
BENCHMARK_CAPTURE(runFinder, lazy_row_vector, VARN_lazy, 1, 4);
BENCHMARK_CAPTURE(runFinder, lazy_row_portable, VARN_lazy, 2, 4);
BENCHMARK_CAPTURE(runFinder, lazy2_row_vector, VARN_lazy2, 1, 5);
BENCHMARK_CAPTURE(runFinder, lazy2_row_portable, VARN_lazy2, 2, 5);
BENCHMARK_CAPTURE(runFinder, lazy2_row64_vector, VARN_lazy2, 1, 6);
BENCHMARK_CAPTURE(runFinder, lazy2_row64_portable, VARN_lazy2, 2, 6);

}  // namespace

BENCHMARK_MAIN();
