// Consuming raw sequences: skipping bytes at the front of a store and the
// block producer that combines the store's matches with the strategy's own
// finder for the literal stretches between them.
#include "compress/ldm_block.h"

#include <cstring>

#include "common/error.h"
#include "compress/match_double_fast.h"
#include "compress/match_fast.h"
#include "compress/match_finder.h"
#include "compress/match_state.h"
#include "compress/seq_store.h"

namespace varn {
namespace {

// After a long match skipped a stretch, the regular finders would insert
// every skipped position before the next search. Past this lag, only the
// last kCatchUpKeep positions before the match's end are inserted late.
constexpr uint32_t kCatchUpLimit = 1024;
constexpr uint32_t kCatchUpKeep = 512;

void ldmCatchUp(MatchState& ms, const uint8_t* ip) {
  uint32_t const x = indexOf(ms.window, ip);
  if (x > ms.insertCursor + kCatchUpLimit) {
    uint32_t const late = x - ms.insertCursor - kCatchUpLimit;
    ms.insertCursor = x - (late < kCatchUpKeep ? late : kCatchUpKeep);
  }
}

// Brings the fast finders' tables up to ip: they only insert the positions
// they pass, and the match just stored was not passed by them.
void ldmFillTables(MatchState& ms, const uint8_t* ip) {
  ldmCatchUp(ms, ip);
  if (ms.params.strategy == VARN_fast) fillHashTable(ms, ip, sparseLoad, fillForContext);
  else if (ms.params.strategy == VARN_doubleFast) fillDoubleHashTable(ms, ip, sparseLoad, fillForContext);
}

// The sequence at the store's cursor cut to the next `remaining` bytes. A
// sequence that fits is taken and the cursor advances. One that does not
// keeps its literals and the part of its match that fits, when that part is
// at least minMatch long; the store is advanced over the bytes taken. A
// result with matchSpan 0 means no match starts inside the block.
RawSeq takeSequence(RawSeqStore& store, size_t remaining, uint32_t minMatch) {
  RawSeq seq = store.items[store.cursor];
  if (size_t(seq.literalSpan) + seq.matchSpan <= remaining) {
    ++store.cursor;
    return seq;
  }
  if (remaining <= seq.literalSpan) {
    seq.matchSpan = 0;
  } else {
    seq.matchSpan = uint32_t(remaining - seq.literalSpan);
    if (seq.matchSpan < minMatch) seq.matchSpan = 0;
  }
  ldmSkipSequences(store, remaining, minMatch);
  return seq;
}

}  // namespace

void ldmSkipSequences(RawSeqStore& store, size_t n, uint32_t minMatch) {
  while (n > 0 && store.cursor < store.count) {
    RawSeq& seq = store.items[store.cursor];
    if (n <= seq.literalSpan) {
      seq.literalSpan -= uint32_t(n);
      return;
    }
    n -= seq.literalSpan;
    seq.literalSpan = 0;
    if (n < seq.matchSpan) {
      seq.matchSpan -= uint32_t(n);
      if (seq.matchSpan < minMatch) {
        if (store.cursor + 1 < store.count) store.items[store.cursor + 1].literalSpan += seq.matchSpan;
        ++store.cursor;
      }
      return;
    }
    n -= seq.matchSpan;
    seq.matchSpan = 0;
    ++store.cursor;
  }
}

void ldmSkipRawSeqStoreBytes(RawSeqStore& store, size_t n) {
  uint32_t p = uint32_t(store.cursorOffset + n);
  while (p > 0 && store.cursor < store.count) {
    RawSeq const& seq = store.items[store.cursor];
    uint32_t const span = seq.literalSpan + seq.matchSpan;
    if (p >= span) {
      p -= span;
      ++store.cursor;
    } else {
      store.cursorOffset = p;
      return;
    }
  }
  store.cursorOffset = 0;
}

size_t ldmBlockCompress(RawSeqStore& store, MatchState& ms, SeqStore& seqStore, uint32_t rep[3],
                        VARN_Switch rowMatching, CpuFeatures cpu, const void* src, size_t size) {
  unsigned const minMatch = ms.params.minMatchLength;
  BlockMatchFinder const finder = selectBlockCompressor(ms.params.strategy, rowMatching, dictModeOf(ms), cpu);
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = istart + size;

  if (ms.params.strategy >= VARN_btopt) {
    ms.ldmCandidates = &store;
    size_t const last = finder(ms, seqStore, rep, src, size);
    ms.ldmCandidates = nullptr;
    ldmSkipRawSeqStoreBytes(store, size);
    return last;
  }

  ms.ldmCandidates = nullptr;
  const uint8_t* ip = istart;
  while (store.cursor < store.count && ip < iend) {
    RawSeq const seq = takeSequence(store, size_t(iend - ip), minMatch);
    if (seq.matchSpan == 0) break;
    ldmFillTables(ms, ip);
    size_t const trailing = finder(ms, seqStore, rep, ip, seq.literalSpan);
    if (isError(trailing)) return trailing;
    ip += seq.literalSpan;
    rep[2] = rep[1];
    rep[1] = rep[0];
    rep[0] = seq.distance;
    appendSequence(seqStore, trailing, ip - trailing, iend, offsetCodeOfDistance(seq.distance), seq.matchSpan);
    ip += seq.matchSpan;
  }
  ldmFillTables(ms, ip);
  return finder(ms, seqStore, rep, ip, size_t(iend - ip));
}

}  // namespace varn
