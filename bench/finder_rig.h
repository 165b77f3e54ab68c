// The loop the finder kernels time: one match state in its own workspace,
// reset from zeroed tables at each iteration, then the whole input parsed in
// one segment as blocks of the largest size. Counts the sequences and
// literals of the last iteration, and the bytes per second.
#ifndef VARN_BENCH_FINDER_RIG_H
#define VARN_BENCH_FINDER_RIG_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/corpus.h"
#include "common/alloc.h"
#include "common/error.h"
#include "compress/match_finder.h"
#include "compress/match_state.h"
#include "compress/params.h"
#include "compress/seq_store.h"
#include "compress/workspace.h"

namespace varn_bench {

// What the finder kernels parse: the first MiB of the fixed corpus's C source
// (the same bytes on every machine), generated once.
inline const Bytes& finderText() {
  static const Bytes t = [] {
    std::string const s = corpus::source(size_t(1) << 20, corpus::kSourceSeed);
    return Bytes(s.begin(), s.end());
  }();
  return t;
}

// src.size() must be a multiple of the largest block size.
inline void parseBlocks(benchmark::State& state, varn::BlockMatchFinder finder, const VARN_CParams& cp,
                        VARN_Switch rowMode, size_t workspaceSize, const std::vector<uint8_t>& src) {
  using namespace varn;
  Workspace ws{};
  ws.create(workspaceSize, kDefaultAllocator);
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
    if (isError(resetMatchState(ms, ws, cp, rowMode, zeroTables, resetIndices, forContext))) {
      state.SkipWithError("workspace too small");
      break;
    }
    windowUpdate(ms.window, src.data(), src.size(), false);
    uint32_t rep[3] = {1, 4, 8};
    sequences = literals = 0;
    for (size_t off = 0; off < src.size(); off += kBlockSizeMax) {
      resetSeqStore(store);
      applyCatchUpLimit(ms, src.data() + off);
      benchmark::DoNotOptimize(finder(ms, store, rep, src.data() + off, kBlockSizeMax));
      sequences += seqCount(store);
      literals += size_t(store.litEnd - store.litBegin);
    }
  }
  state.counters["sequences"] = double(sequences);
  state.counters["literals"] = double(literals);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
  ws.release(kDefaultAllocator);
}

}  // namespace varn_bench

#endif  // VARN_BENCH_FINDER_RIG_H
