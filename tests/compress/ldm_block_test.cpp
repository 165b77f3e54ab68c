// The producer that consumes a raw sequence store, run on a match state for
// every strategy: the blocks are rebuilt exactly from what it stores; below
// btopt the store's matches are stored as they stand, split at a block end
// when the part that fits is long enough; from btopt on they are only
// candidates and the store advances by exactly the block size.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/error.h"
#include "compress/match_state.h"
#include "compress/params.h"
#include "compress/ldm_block.h"
#include "compress/raw_seq.h"
#include "compress/seq_store.h"
#include "compress/workspace.h"
#include "support/guarded_buffer.h"
#include "support/seq_replay.h"

namespace varn {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kBlock = 50000;

// Random bytes with two copies from 190000 bytes back, beyond what the
// finders' tables reach: [195000, 235000) and [240000, 240300).
Bytes sample() {
  std::mt19937 rng(5);
  Bytes d(300000);
  for (auto& b : d) b = uint8_t(rng());
  std::memcpy(d.data() + 195000, d.data() + 5000, 40000);
  std::memcpy(d.data() + 240000, d.data() + 50000, 300);
  return d;
}

struct Rig {
  Workspace ws{};
  MatchState ms{};
  varn_test::SeqStoreBuffers buffers;

  explicit Rig(const VARN_CParams& cp) {
    EXPECT_EQ(ws.create(size_t(16) << 20, kDefaultAllocator), 0u);
    EXPECT_EQ(resetMatchState(ms, ws, cp, VARN_switchOff, zeroTables, resetIndices, forContext), 0u);
  }
  ~Rig() { ws.release(kDefaultAllocator); }
};

TEST(LdmBlockCompress, EveryStrategyRebuildsTheBlocksAndHonoursTheStore) {
  Bytes const data = sample();
  for (unsigned strategy = VARN_fast; strategy <= VARN_btultra2; ++strategy) {
    SCOPED_TRACE("strategy " + std::to_string(strategy));
    Rig rig(VARN_CParams{20, 16, 17, 3, 5, 64, strategy});
    varn_test::GuardedBuffer buf(data.data(), data.size());
    windowUpdate(rig.ms.window, buf.data(), buf.size(), false);
    // Positions relative to the fourth block's start (150000).
    std::vector<RawSeq> seqs = {{190000, 45000, 40000}, {190000, 5000, 300}};
    RawSeqStore store{seqs.data(), 0, 0, seqs.size(), seqs.size()};
    RawSeqStore none{seqs.data(), 0, 0, 0, 0};
    uint32_t rep[3] = {1, 4, 8}, reps[3] = {1, 4, 8};
    Bytes history;
    for (size_t off = 0; off + kBlock <= data.size(); off += kBlock) {
      SCOPED_TRACE("block at " + std::to_string(off));
      SeqStore& s = rig.buffers.store;
      resetSeqStore(s);
      applyCatchUpLimit(rig.ms, buf.data() + off);
      RawSeqStore& in = off < 150000 ? none : store;
      size_t const last = ldmBlockCompress(in, rig.ms, s, rep, VARN_switchOff, CpuFeatures(), buf.data() + off, kBlock);
      ASSERT_FALSE(isError(last));
      Bytes const block(data.begin() + long(off), data.begin() + long(off + kBlock));
      Bytes out = history;
      varn_test::ReplayFault const fault = varn_test::replaySequences(s, last, block.data(), block.size(), 4, reps, out);
      ASSERT_EQ(fault.what, nullptr) << fault.what << " at sequence " << fault.seq;
      ASSERT_TRUE(std::equal(block.begin(), block.end(), out.begin() + long(history.size())));
      EXPECT_EQ(rep[0], reps[0]);
      history = out;

      auto hasSequence = [&](uint32_t distance, uint32_t length) {
        for (size_t i = 0; i < seqCount(s); ++i)
          if (s.seqBegin[i].offsetCode == offsetCodeOfDistance(distance) && matchLengthOf(s, i) == length)
            return true;
        return false;
      };
      if (strategy >= VARN_btopt) {
        // The parser takes the candidates it is offered: nothing else reaches
        // that far.
        if (off == 150000) {
          EXPECT_TRUE(hasSequence(190000, 5000));
        }
        if (off == 200000) {
          EXPECT_TRUE(hasSequence(190000, 35000));
        }
        // Candidates only: the store moves by exactly the block.
        size_t const expectCursor = off == 150000 ? 0 : 2, expectOffset = off == 150000 ? kBlock : 0;
        if (off >= 150000) {
          EXPECT_EQ(store.cursor, expectCursor);
          EXPECT_EQ(store.cursorOffset, expectOffset);
        }
        continue;
      }
      if (off == 150000) {
        // The first sequence straddles the block end: its literals and the
        // 5000 bytes of match that fit are taken, the rest stays.
        EXPECT_TRUE(hasSequence(190000, 5000));
        EXPECT_EQ(store.cursor, 0u);
        EXPECT_EQ(seqs[0].literalSpan, 0u);
        EXPECT_EQ(seqs[0].matchSpan, 35000u);
      }
      if (off == 200000) {
        EXPECT_TRUE(hasSequence(190000, 35000));
        EXPECT_TRUE(hasSequence(190000, 300));
        EXPECT_EQ(store.cursor, 2u);
      }
    }
  }
}

TEST(LdmBlockCompress, MatchCutBelowTheMinimumBecomesLiterals) {
  Bytes const data = sample();
  Rig rig(VARN_CParams{20, 16, 17, 3, 5, 0, VARN_greedy});
  varn_test::GuardedBuffer buf(data.data(), data.size());
  windowUpdate(rig.ms.window, buf.data(), buf.size(), false);
  // From 195000 - 100 = 194900 as a block start: the match at 195000 cut to
  // 2 bytes by a block of 102 bytes is dropped; the store keeps the rest as
  // a match of 39998 bytes.
  std::vector<RawSeq> seqs = {{190000, 100, 40000}};
  RawSeqStore store{seqs.data(), 0, 0, 1, 1};
  uint32_t rep[3] = {1, 4, 8};
  SeqStore& s = rig.buffers.store;
  resetSeqStore(s);
  size_t const last = ldmBlockCompress(store, rig.ms, s, rep, VARN_switchOff, CpuFeatures(), buf.data() + 194900, 102);
  ASSERT_FALSE(isError(last));
  for (size_t i = 0; i < seqCount(s); ++i) EXPECT_NE(s.seqBegin[i].offsetCode, offsetCodeOfDistance(190000));
  EXPECT_EQ(store.cursor, 0u);
  EXPECT_EQ(seqs[0].literalSpan, 0u);
  EXPECT_EQ(seqs[0].matchSpan, 39998u);
}

}  // namespace
}  // namespace varn
