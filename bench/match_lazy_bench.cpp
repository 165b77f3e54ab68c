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
#include "compress/match_row.h"
#include "compress/match_state.h"
#include "compress/params.h"
#include "compress/seq_store.h"
#include "compress/workspace.h"
#include "bench/finder_rig.h"

namespace {

using varn_bench::finderText;

void BM_Memcpy(benchmark::State& state) { varn_bench::memcpyBytesPerSecond(state, finderText()); }
BENCHMARK(BM_Memcpy);

// strategy, rows (0 chains/tree, 1 vector tags, 2 portable tags), search depth
void runFinder(benchmark::State& state, unsigned strategy, int rows, unsigned depth) {
  using namespace varn;
  const std::vector<uint8_t>& src = finderText();
  VARN_CParams const cp{20, 18, 19, depth, 5, 16, strategy};
  VARN_Switch const rowMode = rows ? VARN_switchOn : VARN_switchOff;
  BlockMatchFinder const finder =
      rows ? rowFinderFor(strategy, noDict, rows == 1 ? kVectorIsa : Isa::portable)
           : selectBlockCompressor(strategy, VARN_switchOff, noDict, detectCpuFeatures());
  varn_bench::parseBlocks(state, finder, cp, rowMode, size_t(16) << 20, src);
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
