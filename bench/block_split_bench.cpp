// Block splitting and super-blocks on a 1 MiB tar-like archive of text,
// record tables, code-like bytes, already-compressed (random) members and
// byte runs (tests/support/mixed_archive.h, the same bytes everywhere).
//
// BM_Splitting: every level with splitting forced off and on, side by side
// in one run; counters: ratio (input / frame) and frame bytes.
// BM_TargetBlockSize: level 3 and 19 with a range of target sizes; counters:
// ratio, and the number and largest size of the compressed blocks (walked
// from the block headers).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "support/mixed_archive.h"
#include "varn.h"

namespace {

const std::vector<uint8_t>& archive() {
  static const std::vector<uint8_t> a = varn_test::mixedArchive(1 << 20, 1);
  return a;
}

size_t compressWith(VARN_CCtx* cctx, std::vector<uint8_t>& dst, int level, int splitting, int target) {
  const std::vector<uint8_t>& src = archive();
  VARN_CCtx_reset(cctx, VARN_resetEverything);
  VARN_CCtx_setParameter(cctx, VARN_p_level, level);
  VARN_CCtx_setParameter(cctx, VARN_p_blockSplitting, splitting);
  VARN_CCtx_setParameter(cctx, VARN_p_targetBlockSize, target);
  return VARN_compress2(cctx, dst.data(), dst.size(), src.data(), src.size());
}

// range(0): level; range(1): 0 splitting off, 1 on.
void BM_Splitting(benchmark::State& state) {
  const std::vector<uint8_t>& src = archive();
  std::vector<uint8_t> dst(VARN_compressBound(src.size()));
  VARN_CCtx* const cctx = VARN_createCCtx();
  int const splitting = state.range(1) ? VARN_switchOn : VARN_switchOff;
  size_t size = 0;
  for (auto _ : state) {
    size = compressWith(cctx, dst, int(state.range(0)), splitting, 0);
    if (VARN_isError(size)) {
      state.SkipWithError(VARN_getErrorName(size));
      break;
    }
    benchmark::DoNotOptimize(dst.data());
  }
  VARN_freeCCtx(cctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
  state.counters["ratio"] = double(src.size()) / double(size ? size : 1);
  state.counters["bytes"] = double(size);
}
BENCHMARK(BM_Splitting)
    ->ArgsProduct({{-5, -1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// range(0): level; range(1): target block size.
void BM_TargetBlockSize(benchmark::State& state) {
  const std::vector<uint8_t>& src = archive();
  std::vector<uint8_t> dst(VARN_compressBound(src.size()));
  VARN_CCtx* const cctx = VARN_createCCtx();
  size_t size = 0;
  for (auto _ : state) {
    size = compressWith(cctx, dst, int(state.range(0)), VARN_switchAuto, int(state.range(1)));
    if (VARN_isError(size)) {
      state.SkipWithError(VARN_getErrorName(size));
      break;
    }
    benchmark::DoNotOptimize(dst.data());
  }
  VARN_freeCCtx(cctx);
  size_t blocks = 0, largest = 0;
  if (!VARN_isError(size) && size) {
    size_t pos = VARN_frameHeaderSize(dst.data(), size);
    while (pos + 3 <= size) {
      uint32_t const h = dst[pos] | (uint32_t(dst[pos + 1]) << 8) | (uint32_t(dst[pos + 2]) << 16);
      size_t const body = h >> 3;
      if (((h >> 1) & 3) == 2) {
        ++blocks;
        if (body + 3 > largest) largest = body + 3;
      }
      pos += 3 + (((h >> 1) & 3) == 1 ? 1 : body);
      if (h & 1) break;
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
  state.counters["ratio"] = double(src.size()) / double(size ? size : 1);
  state.counters["blocks"] = double(blocks);
  state.counters["largest"] = double(largest);
}
BENCHMARK(BM_TargetBlockSize)
    ->ArgsProduct({{3, 19}, {0, 64, 256, 1024, 4096, 16384}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
