// The row matcher's tag comparison on the device toolchain: the vector path
// (NEON on aarch64, SSE2 on x86-64) must be built, and the greedy, lazy and
// lazy2 row finders with the vector and with the portable comparison must
// store identical sequences, literals and repeat offsets over the same
// blocks, for every row size and hashed length. Built from the library's
// internal objects by the GN build and run under qemu for arm64; written
// without the C++ runtime (plain arrays, malloc), as the musl build has none.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "compress/match_lazy.h"
#include "compress/match_row.h"
#include "compress/match_state.h"
#include "compress/params.h"
#include "compress/seq_store.h"
#include "compress/workspace.h"
#include "tests/device/corpus.h"

namespace {

using namespace varn;

constexpr size_t kBlock = 48000;

struct Run {
  StoredSeq* seqs;
  uint8_t* lits;
  size_t seqCount[2];
  size_t litCount[2];
  size_t lasts[2];
  uint32_t rep[3];
};

// Two blocks of the same buffer through one finder; false on a setup failure.
bool runFinder(unsigned strategy, unsigned depth, unsigned minMatch, Isa isa, const uint8_t* src, Run& out) {
  VARN_CParams const cp{17, 14, 16, depth, minMatch, 16, strategy};
  Workspace ws{};
  MatchState ms{};
  if (ws.create(size_t(4) << 20, kDefaultAllocator) != 0) return false;
  bool ok = resetMatchState(ms, ws, cp, VARN_switchOn, zeroTables, resetIndices, forContext) == 0;
  SeqStore store{};
  store.seqBegin = out.seqs;
  store.litBegin = out.lits;
  store.seqCapacity = kBlockSizeMax / 3 + 1;
  store.litCapacity = kBlockSizeMax;
  out.rep[0] = 1, out.rep[1] = 4, out.rep[2] = 8;
  BlockMatchFinder const finder = rowFinderFor(strategy, noDict, isa);
  if (ok && finder) {
    windowUpdate(ms.window, src, 2 * kBlock, false);
    ms.insertCursor = ms.window.segmentStartIndex;
    for (int b = 0; b < 2; ++b) {
      store.seqBegin = out.seqs + (b ? out.seqCount[0] : 0);
      store.litBegin = out.lits + (b ? out.litCount[0] : 0);
      resetSeqStore(store);
      out.lasts[b] = finder(ms, store, out.rep, src + b * kBlock, kBlock);
      out.seqCount[b] = size_t(store.seqEnd - store.seqBegin) + (b ? out.seqCount[0] : 0);
      out.litCount[b] = size_t(store.litEnd - store.litBegin) + (b ? out.litCount[0] : 0);
    }
  }
  ws.release(kDefaultAllocator);
  return ok && finder;
}

}  // namespace

int main() {
  int passed = 0, failed = 0;
  if (kVectorIsa == Isa::portable || !rowFinderFor(VARN_greedy, noDict, kVectorIsa)) {
    std::printf("FAIL no vector tag comparison in this build\n");
    return 1;
  }
  uint8_t* const src = static_cast<uint8_t*>(std::malloc(2 * kBlock));
  Run v{}, p{};
  size_t const seqRoom = 2 * (kBlockSizeMax / 3 + 1), litRoom = 2 * (kBlockSizeMax + kLiteralSlack);
  v.seqs = static_cast<StoredSeq*>(std::malloc(seqRoom * sizeof(StoredSeq)));
  p.seqs = static_cast<StoredSeq*>(std::malloc(seqRoom * sizeof(StoredSeq)));
  v.lits = static_cast<uint8_t*>(std::malloc(litRoom));
  p.lits = static_cast<uint8_t*>(std::malloc(litRoom));
  if (!src || !v.seqs || !p.seqs || !v.lits || !p.lits) return 2;
  // Text, then binary records: many tag collisions, repeats at all distances.
  corpusText(src, kBlock + kBlock / 2, 31);
  corpusBinary(src + kBlock + kBlock / 2, kBlock / 2, 32);

  unsigned const strategies[] = {VARN_greedy, VARN_lazy, VARN_lazy2};
  unsigned const depths[] = {3, 5, 6, 8};  // rows of 16, 32, 64 slots (8 is bounded to 64)
  unsigned const minMatches[] = {4, 5, 6};
  for (unsigned strategy : strategies) {
    for (unsigned depth : depths) {
      for (unsigned mm : minMatches) {
        bool const ran = runFinder(strategy, depth, mm, kVectorIsa, src, v) &&
                         runFinder(strategy, depth, mm, Isa::portable, src, p);
        bool const same = ran && v.seqCount[1] == p.seqCount[1] && v.litCount[1] == p.litCount[1] &&
                          v.seqCount[1] > 100 &&
                          std::memcmp(v.seqs, p.seqs, v.seqCount[1] * sizeof(StoredSeq)) == 0 &&
                          std::memcmp(v.lits, p.lits, v.litCount[1]) == 0 &&
                          std::memcmp(v.lasts, p.lasts, sizeof v.lasts) == 0 &&
                          std::memcmp(v.rep, p.rep, sizeof v.rep) == 0;
        if (same) {
          ++passed;
        } else {
          ++failed;
          std::printf("FAIL strategy %u depth %u minMatch %u: vector and portable finders differ\n", strategy, depth,
                      mm);
        }
      }
    }
  }
  std::free(p.lits);
  std::free(v.lits);
  std::free(p.seqs);
  std::free(v.seqs);
  std::free(src);
  std::printf("row tag comparison, vector against portable: %d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
