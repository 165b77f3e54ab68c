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
#include "bench/finder_rig.h"

namespace {

using varn_bench::finderText;

void BM_Memcpy(benchmark::State& state) { varn_bench::memcpyBytesPerSecond(state, finderText()); }
BENCHMARK(BM_Memcpy);

void runFinder(benchmark::State& state, VARN_CParams cp) {
  using namespace varn;
  const std::vector<uint8_t>& src = finderText();
  BlockMatchFinder const finder = selectBlockCompressor(cp.strategy, VARN_switchOff, noDict, CpuFeatures());
  varn_bench::parseBlocks(state, finder, cp, VARN_switchOff, size_t(32) << 20, src);
}

BENCHMARK_CAPTURE(runFinder, btopt_l16, VARN_CParams{20, 20, 19, 5, 3, 48, VARN_btopt})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFinder, btultra_l18, VARN_CParams{20, 20, 19, 6, 3, 64, VARN_btultra})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFinder, btultra2_l19, VARN_CParams{20, 20, 19, 7, 3, 256, VARN_btultra2})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFinder, btultra2_l22, VARN_CParams{20, 20, 20, 9, 3, 999, VARN_btultra2})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
