// Sequences sections: the header (count forms, modes, descriptions), table
// building, repeat offsets, matches into the external segment, long
// offsets, the end-of-stream rule, and every error, with both
// decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/error.h"
#include "decompress/block.h"
#include "decompress/dctx.h"
#include "decompress/literals.h"
#include "decompress/sequences.h"
#include "entropy/fse.h"
#include "support/frame_builder.h"
#include "support/guarded_buffer.h"
#include "varn.h"

namespace {

using varn::SeqDecoderKind;
using varn_test::BlockSpec;
using varn_test::Bytes;
using varn_test::FrameBuilder;
using varn_test::GuardedBuffer;
using varn_test::LitMode;
using varn_test::Match;
using varn_test::SeqSpec;
using varn_test::TableMode;

constexpr SeqDecoderKind kAllKinds[] = {SeqDecoderKind::regular, SeqDecoderKind::prefetching};

struct Context {
  VARN_DCtx* p = VARN_createDCtx();
  Context() { varn::resetForFrame(p); }
  ~Context() { VARN_freeDCtx(p); }
  varn::DCtx* operator->() { return p; }
  size_t headers(const Bytes& src, int* nbSeq) { return varn::decodeSeqHeaders(p, nbSeq, src.data(), src.size()); }
  // One block with the chosen decoder, history continuing from earlier output.
  size_t block(SeqDecoderKind kind, const Bytes& block, uint8_t* dst, size_t capacity) {
    varn::checkContinuity(p, dst, capacity);
    size_t const lit =
        varn::decodeLiteralsBlock(p, block.data(), block.size(), dst, capacity, varn::RoomPastBlock::free);
    if (varn::isError(lit)) return lit;
    int nbSeq = 0;
    size_t const hdr = varn::decodeSeqHeaders(p, &nbSeq, block.data() + lit, block.size() - lit);
    if (varn::isError(hdr)) return hdr;
    size_t const r = varn::decodeSequences(p, kind, dst, capacity, block.data() + lit + hdr, block.size() - lit - hdr,
                                           nbSeq);
    if (!varn::isError(r)) p->history.lastOutputEnd = dst + r;
    return r;
  }
};

TEST(SeqHeader, CountForms) {
  struct Case {
    Bytes src;
    size_t result;
    int count;
  };
  using varn::error;
  std::vector<Case> const cases = {
      {{0x00}, 1, 0},
      {{0x7F, 0x00}, 2, 127},
      {{0x80, 0x80, 0x00}, 3, 128},
      {{0xFE, 0xFF, 0x00}, 3, 32511},
      {{0xFF, 0x00, 0x00, 0x00}, 4, 32512},
      {{0xFF, 0xFF, 0xFF, 0x00}, 4, 0xFFFF + 0x7F00},
      {{}, error(VARN_errWrongSourceSize), 0},
      {{0x00, 0x12}, error(VARN_errWrongSourceSize), 0},
      {{0x05}, error(VARN_errWrongSourceSize), 5},
      {{0x80}, error(VARN_errWrongSourceSize), 0},
      {{0x80, 0x01}, error(VARN_errWrongSourceSize), 1},
      {{0xFF, 0x00}, error(VARN_errWrongSourceSize), 0},
  };
  for (auto const& c : cases) {
    Context ctx;
    int nbSeq = -1;
    size_t const r = ctx.headers(c.src, &nbSeq);
    EXPECT_EQ(r, c.result) << c.src.size() << " bytes";
    if (!varn::isError(r)) {
      EXPECT_EQ(nbSeq, c.count);
      if (c.count) {
        EXPECT_EQ(ctx->active.literalLengths, varn::kPredefinedLiteralLengthTable);
      }
    }
  }
}

TEST(SeqHeader, TableModes) {
  using varn::error;
  struct Case {
    const char* name;
    Bytes src;
    size_t result;
  };
  // modes byte: LL bits 6-7, OF bits 4-5, ML bits 2-3.
  std::vector<Case> const cases = {
      {"RLE LL 35, OF 31, ML 52", {0x01, 0x54, 35, 31, 52}, 5},
      {"RLE LL 36", {0x01, 0x40, 36}, error(VARN_errCorruptData)},
      {"RLE OF 32", {0x01, 0x10, 32}, error(VARN_errCorruptData)},
      {"RLE ML 53", {0x01, 0x04, 53}, error(VARN_errCorruptData)},
      {"RLE without its byte", {0x01, 0x04}, error(VARN_errCorruptData)},
      {"repeat in the first block", {0x01, 0xC0}, error(VARN_errCorruptData)},
      {"compressed, no description", {0x01, 0x80}, error(VARN_errCorruptData)},
      // Offsets described at table log 9 (accuracy 4): above the limit of 8.
      {"compressed offsets at log 9", {0x01, 0x20, 0x04, 0xFF, 0xFF, 0xFF}, error(VARN_errCorruptData)},
      {"compressed garbage", {0x01, 0x08, 0xFF, 0xFF}, error(VARN_errCorruptData)},
  };
  for (auto const& c : cases) {
    Context ctx;
    int nbSeq = 0;
    EXPECT_EQ(ctx.headers(c.src, &nbSeq), c.result) << c.name;
  }
  // RLE tables: one cell of the code's baseline and extra bits, log 0.
  Context ctx;
  int nbSeq = 0;
  ASSERT_EQ(ctx.headers({0x01, 0x54, 35, 31, 52}, &nbSeq), 5u);
  EXPECT_EQ(varn::seqTableLog(ctx->active.literalLengths), 0u);
  EXPECT_EQ(ctx->active.literalLengths[1].valueBase, 65536u);
  EXPECT_EQ(ctx->active.literalLengths[1].extraBits, 16);
  EXPECT_EQ(ctx->active.offsets[1].valueBase, (1u << 31) - 3);
  EXPECT_EQ(ctx->active.matchLengths[1].valueBase, 65539u);
  // After a block was decoded, repeat keeps the active tables.
  ctx->active.sequencesValid = true;
  auto const* before = ctx->active.offsets;
  EXPECT_EQ(ctx.headers({0x01, 0xFC}, &nbSeq), 2u);
  EXPECT_EQ(ctx->active.offsets, before);
  // The same with a cold dictionary's tables and enough sequences to
  // prefetch them first.
  ctx->dict.cold = true;
  EXPECT_EQ(ctx.headers({25, 0xFC}, &nbSeq), 2u);
  EXPECT_EQ(ctx->active.offsets, before);
}

// The table builder: low-probability codes at the top cells with a full
// reload, the others spread; the predefined tables are what the builder
// makes of the default distributions.
TEST(SeqTables, Build) {
  varn::SeqDecodeCell table[1 + 512];
  uint8_t scratch[varn::kSeqTableBuildScratchBytes];
  int16_t const counts[3] = {-1, -1, 30};
  ASSERT_EQ(varn::buildFseTable(table, varn::SeqKind::literalLengths, counts, 2, 5, scratch, sizeof scratch), 0u);
  EXPECT_EQ(varn::seqTableLog(table), 5u);
  EXPECT_EQ(table[1 + 31].valueBase, 0u);
  EXPECT_EQ(table[1 + 30].valueBase, 1u);
  for (int u : {30, 31}) {
    EXPECT_EQ(table[1 + u].stateBits, 5);
    EXPECT_EQ(u + table[1 + u].nextStateDelta, 0);
  }
  for (int u = 0; u < 30; ++u) EXPECT_EQ(table[1 + u].valueBase, 2u) << u;
  // Every cell's next states stay inside the table.
  for (int u = 0; u < 32; ++u) {
    int const first = u + table[1 + u].nextStateDelta;
    EXPECT_GE(first, 0) << u;
    EXPECT_LE(first + (1 << table[1 + u].stateBits), 32) << u;
  }

  // An independent copy of the predefined literal-length distribution.
  int16_t const llDefault[36] = {4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2,
                                 2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
  ASSERT_EQ(varn::buildFseTable(table, varn::SeqKind::literalLengths, llDefault, 35, 6, scratch, sizeof scratch), 0u);
  EXPECT_EQ(0, std::memcmp(table, varn::kPredefinedLiteralLengthTable, sizeof(varn::SeqDecodeCell) * 65));
  EXPECT_EQ(varn::kPredefinedLiteralLengthTable[1 + 63].valueBase, 8192u);  // code 32, first low-probability code
  EXPECT_EQ(varn::seqTableLog(varn::kPredefinedOffsetTable), 5u);
  EXPECT_EQ(varn::seqTableLog(varn::kPredefinedMatchLengthTable), 6u);

  int16_t const bad[3] = {10, 10, 10};
  EXPECT_TRUE(varn::isError(varn::buildFseTable(table, varn::SeqKind::offsets, bad, 2, 5, scratch, sizeof scratch)));
  EXPECT_TRUE(varn::isError(varn::buildFseTable(table, varn::SeqKind::offsets, counts, 2, 9, scratch, sizeof scratch)));
  // Below log 5 (which no description gives) the spreading step is even
  // modulo some sizes and the walk would miss cells.
  int16_t const tiny[2] = {4, 4};
  EXPECT_TRUE(varn::isError(varn::buildFseTable(table, varn::SeqKind::offsets, tiny, 1, 3, scratch, sizeof scratch)));
}

// The builder against the plain form of the build, kept here as an
// independent check: the walk that steps cell by cell and skips the
// low-probability cells, and each cell's counter value turned into its state
// fields one by one. Seeded random distributions at every table log, with
// up to half the codes of low probability so that the walk skips runs of
// steps, next to codes that fill most of the table.
TEST(SeqTables, BuildMatchesPlainSpreadWalk) {
  struct Kind {
    varn::SeqKind kind;
    unsigned maxCode;
    unsigned maxLog;
    const uint32_t* base;
    const uint8_t* bits;
  };
  Kind const kinds[3] = {
      {varn::SeqKind::literalLengths, varn::kLitLengthMaxCode, varn::kLitLengthTableLogMax, varn::kLitLengthBase,
       varn::kLitLengthExtraBits},
      {varn::SeqKind::offsets, varn::kOffsetMaxCode, varn::kOffsetTableLogMax, nullptr, nullptr},
      {varn::SeqKind::matchLengths, varn::kMatchLengthMaxCode, varn::kMatchLengthTableLogMax, varn::kMatchLengthBase,
       varn::kMatchLengthExtraBits},
  };
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t((seed >> 33) % bound);
  };
  varn::SeqDecodeCell table[1 + 512];
  uint8_t scratch[varn::kSeqTableBuildScratchBytes];
  for (int round = 0; round < 600; ++round) {
    Kind const& k = kinds[round % 3];
    unsigned const log = varn::kFseMinTableLog + unsigned(round / 3) % (k.maxLog - varn::kFseMinTableLog + 1);
    uint32_t const size = uint32_t(1) << log;
    unsigned const maxSymbol = 1 + next(k.maxCode);
    int16_t counts[64] = {};
    uint32_t left = size;
    uint32_t const rareOneIn = 2 + next(6);
    for (unsigned s = 0; s <= maxSymbol && left > 0; ++s) {
      if (next(rareOneIn) == 0) {
        counts[s] = -1;
        --left;
      } else if (next(5) != 0) {
        uint32_t const c = s == maxSymbol ? left : 1 + next(round % 2 ? left : left / 8 + 1);
        counts[s] = int16_t(c);
        left -= c;
      }
    }
    // The rest goes to the last code (a low-probability one gives up its cell).
    if (left > 0) counts[maxSymbol] = int16_t(counts[maxSymbol] == -1 ? int(left) + 1 : counts[maxSymbol] + int(left));

    // The plain build.
    uint8_t spread[512];
    uint32_t high = size - 1;
    for (unsigned s = 0; s <= maxSymbol; ++s)
      if (counts[s] == -1) spread[high--] = uint8_t(s);
    uint32_t const step = (size >> 1) + (size >> 3) + 3;
    uint32_t pos = 0;
    for (unsigned s = 0; s <= maxSymbol; ++s)
      for (int i = 0; i < counts[s]; ++i) {
        spread[pos] = uint8_t(s);
        do pos = (pos + step) & (size - 1);
        while (pos > high);
      }
    uint32_t counter[64];
    for (unsigned s = 0; s <= maxSymbol; ++s) counter[s] = counts[s] == -1 ? 1 : uint32_t(std::max<int>(counts[s], 0));

    ASSERT_EQ(varn::buildFseTable(table, k.kind, counts, maxSymbol, log, scratch, sizeof scratch), 0u) << round;
    for (uint32_t u = 0; u < size; ++u) {
      unsigned const s = spread[u];
      uint32_t const n = counter[s]++;
      unsigned const stateBits = log - (31 - unsigned(__builtin_clz(n)));
      varn::SeqDecodeCell const& c = table[1 + u];
      ASSERT_EQ(c.stateBits, stateBits) << round << " cell " << u;
      ASSERT_EQ(int(u) + c.nextStateDelta, int((n << stateBits) - size)) << round << " cell " << u;
      if (k.base) {
        ASSERT_EQ(c.valueBase, k.base[s]) << round << " cell " << u;
        ASSERT_EQ(c.extraBits, k.bits[s]) << round << " cell " << u;
      } else {
        ASSERT_EQ(c.extraBits, s) << round << " cell " << u;
      }
    }
  }
}

// The header cell's bit bound, on which the regular decoder's unchecked
// reads rely: it must be the most bits any cell reads (extra plus state), for
// the predefined tables, built tables with low-probability and long codes, and
// the one-cell tables of RLE mode.
unsigned mostBitsOfCells(const varn::SeqDecodeCell* table) {
  unsigned most = 0;
  for (size_t u = 1; u <= (size_t(1) << varn::seqTableLog(table)); ++u)
    most = std::max(most, unsigned(table[u].extraBits) + table[u].stateBits);
  return most;
}

TEST(SeqTables, HeaderHoldsTheMostBitsAnyCellReads) {
  for (const varn::SeqDecodeCell* t :
       {varn::kPredefinedLiteralLengthTable, varn::kPredefinedOffsetTable, varn::kPredefinedMatchLengthTable})
    EXPECT_EQ(varn::seqTableMaxBits(t), mostBitsOfCells(t));

  varn::SeqDecodeCell table[1 + 512];
  uint8_t scratch[varn::kSeqTableBuildScratchBytes];
  // Offsets: code 30 (30 extra bits) rare at log 8, so it reads 8 state bits.
  int16_t offsets[31] = {};
  offsets[0] = 200;
  offsets[20] = 55;
  offsets[30] = -1;
  ASSERT_EQ(varn::buildFseTable(table, varn::SeqKind::offsets, offsets, 30, 8, scratch, sizeof scratch), 0u);
  EXPECT_EQ(varn::seqTableMaxBits(table), 38u);
  EXPECT_EQ(varn::seqTableMaxExtraBits(table), 30u);
  EXPECT_EQ(varn::seqTableMaxBits(table), mostBitsOfCells(table));
  // Match lengths: one dominant short code and the longest code once.
  int16_t lengths[53] = {};
  lengths[0] = 511;
  lengths[52] = 1;
  ASSERT_EQ(varn::buildFseTable(table, varn::SeqKind::matchLengths, lengths, 52, 9, scratch, sizeof scratch), 0u);
  EXPECT_EQ(varn::seqTableMaxBits(table), 16u + 9u);
  EXPECT_EQ(varn::seqTableMaxBits(table), mostBitsOfCells(table));

  Context ctx;
  int nbSeq = 0;
  ASSERT_EQ(ctx.headers({0x01, 0x54, 35, 31, 52}, &nbSeq), 5u);
  EXPECT_EQ(varn::seqTableMaxExtraBits(ctx->active.offsets), 31u);
  EXPECT_EQ(varn::seqTableMaxBits(ctx->active.literalLengths), 16u);
  EXPECT_EQ(varn::seqTableMaxBits(ctx->active.offsets), 31u);
  EXPECT_EQ(varn::seqTableMaxBits(ctx->active.matchLengths), 16u);
}

// Repeat codes, checked against the decoded bytes and the final repeat
// offsets (start 1, 4, 8).
TEST(SeqRepeatOffsets, Rules) {
  struct Case {
    const char* name;
    std::vector<SeqSpec> seqs;
    std::vector<uint32_t> actual;  // offsets the sequences must use
    uint32_t rep[3];
  };
  std::vector<Case> const cases = {
      {"code 0 keeps", {{10, 3, 1}}, {1}, {1, 4, 8}},
      {"code 0, no literals: swap", {{10, 3, 1}, {0, 3, 1}}, {1, 4}, {4, 1, 8}},
      {"value 2: second", {{10, 3, 2}}, {4}, {4, 1, 8}},
      {"value 3: third", {{10, 3, 3}}, {8}, {8, 1, 4}},
      {"no literals, value 2: third", {{10, 3, 1}, {0, 3, 2}}, {1, 8}, {8, 1, 4}},
      {"no literals, value 3: first - 1", {{10, 3, 3 + 6}, {0, 3, 3}}, {6, 5}, {5, 6, 1}},
      {"no literals, value 3, first 1: 1", {{10, 3, 1}, {0, 3, 3}}, {1, 1}, {1, 1, 4}},
      {"explicit pushes", {{10, 3, 3 + 7}, {1, 4, 3 + 2}}, {7, 2}, {2, 7, 1}},
  };
  for (auto const& c : cases) {
    for (SeqDecoderKind kind : kAllKinds) {
      BlockSpec spec;
      spec.literals = varn_test::sampleText(40, 3);
      spec.sequences = c.seqs;
      std::vector<Match> matches;
      size_t lits = 0;
      for (size_t i = 0; i < c.seqs.size(); ++i) {
        matches.push_back({c.seqs[i].litLength, c.seqs[i].matchLength, c.actual[i]});
        lits += c.seqs[i].litLength;
      }
      ASSERT_LE(lits, spec.literals.size());
      Bytes const expected = varn_test::expandSequences({}, spec.literals, matches);
      FrameBuilder b;
      Bytes const block = b.compressedBlock(spec);
      Context ctx;
      GuardedBuffer out(expected.size());
      size_t const r = ctx.block(kind, block, out.data(), out.size());
      ASSERT_EQ(r, expected.size()) << c.name << ": " << VARN_getErrorName(r);
      EXPECT_EQ(0, std::memcmp(out.data(), expected.data(), r)) << c.name;
      for (int i = 0; i < 3; ++i) EXPECT_EQ(ctx->tables.repeatOffsets[i], c.rep[i]) << c.name << " rep " << i;
    }
  }
}

// Offsets reach back to virtualBase and no further; a match may start in
// the external segment and continue in the current one.
TEST(SeqHistory, ExternalSegmentAndVirtualBase) {
  Bytes const previous = varn_test::sampleText(100, 8);
  struct Case {
    uint32_t offset;
    bool ok;
  };
  for (Case const c : {Case{15, true}, Case{5, true}, Case{105, true}, Case{106, false}, Case{2000, false}}) {
    for (SeqDecoderKind kind : kAllKinds) {
      BlockSpec spec;
      spec.literals = varn_test::sampleText(12, 9);
      spec.sequences = {{5, 20, c.offset + 3}};
      FrameBuilder b;
      Bytes const block = b.compressedBlock(spec);
      Bytes const expected = c.ok ? varn_test::expandSequences(previous, spec.literals, {{5, 20, c.offset}}) : Bytes();
      Context ctx;
      // The previous output lives elsewhere: it becomes the external segment.
      GuardedBuffer prev(previous.data(), previous.size());
      ctx->history.segmentStart = prev.data();
      ctx->history.virtualBase = prev.data();
      ctx->history.lastOutputEnd = prev.data() + prev.size();
      GuardedBuffer out(32);
      size_t const r = ctx.block(kind, block, out.data(), out.size());
      if (!c.ok) {
        EXPECT_EQ(varn::errorCode(r), VARN_errCorruptData) << c.offset;
        continue;
      }
      ASSERT_EQ(r, 32u) << c.offset << ": " << VARN_getErrorName(r);
      ASSERT_EQ(expected.size(), 32u);
      EXPECT_EQ(0, std::memcmp(out.data(), expected.data(), 32)) << c.offset;
    }
  }
  // In a single segment, offset = everything written so far is the limit.
  for (uint32_t offset : {10u, 11u}) {
    BlockSpec spec;
    spec.literals = varn_test::sampleText(10, 1);
    spec.sequences = {{10, 3, offset + 3}};
    FrameBuilder b;
    Bytes const block = b.compressedBlock(spec);
    Context ctx;
    GuardedBuffer out(13);
    size_t const r = ctx.block(SeqDecoderKind::regular, block, out.data(), out.size());
    if (offset == 10) EXPECT_EQ(r, 13u);
    else EXPECT_EQ(varn::errorCode(r), VARN_errCorruptData);
  }
}

// With a long history in the current segment the regular decoder may know
// before a block that every match lies inside it; repeat offsets beyond the
// history or of 0 (from a dictionary's record) must still be refused, also
// in a sequence that is not the block's last.
TEST(SeqHistory, RepeatOffsetsBeyondALongHistoryAreRefused) {
  size_t const historySize = 5000;
  Bytes const history = varn_test::sampleText(historySize, 3);
  struct Case {
    const char* name;
    uint32_t rep0;
    bool ok;
  };
  // The first match starts after 10 literals: 5010 bytes lie behind it.
  for (Case const c : {Case{"rep within history", 4000, true}, Case{"rep reaching the segment start", 5010, true},
                       Case{"rep one past the segment start", 5011, false}, Case{"rep 0", 0, false}}) {
    BlockSpec spec;
    spec.literals = varn_test::sampleText(400, 7);
    // Repeat 1 first (literals before it, so it is the first repeat offset),
    // then enough short explicit matches that it is decoded in the middle
    // of the stream.
    spec.sequences.push_back({10, 20, 1});
    std::vector<Match> matches{{10, 20, c.rep0}};
    for (uint32_t i = 0; i < 40; ++i) {
      spec.sequences.push_back({5, 6, 100 + 7 * i + 3});
      matches.push_back({5, 6, 100 + 7 * i});
    }
    // Tables of the codes used: few bits per sequence.
    spec.llMode = spec.ofMode = spec.mlMode = TableMode::compressed;
    FrameBuilder b;
    Bytes const block = b.compressedBlock(spec);
    for (SeqDecoderKind kind : kAllKinds) {
      Context ctx;
      size_t const outSize = 10 + 20 + 40 * 11 + (400 - 10 - 40 * 5);
      GuardedBuffer buffer(historySize + outSize);
      std::memcpy(buffer.data(), history.data(), historySize);
      ctx->history.segmentStart = buffer.data();
      ctx->history.virtualBase = buffer.data();
      ctx->history.lastOutputEnd = buffer.data() + historySize;
      ctx->tables.repeatOffsets[0] = c.rep0;
      size_t const r = ctx.block(kind, block, buffer.data() + historySize, outSize);
      if (!c.ok) {
        EXPECT_EQ(varn::errorCode(r), VARN_errCorruptData) << c.name;
        continue;
      }
      Bytes const expected = varn_test::expandSequences(history, spec.literals, matches);
      ASSERT_EQ(r, outSize) << c.name << ": " << VARN_getErrorName(r);
      EXPECT_EQ(0, std::memcmp(buffer.data() + historySize, expected.data(), outSize)) << c.name;
    }
  }
}

// Long offsets (24 extra bits) together with long lengths: the refill in
// the middle of a sequence, and the prefetching decoder chosen by the block
// decoder for a far history, all giving the same bytes.
TEST(SeqHistory, LongOffsetsIntoAFarSegment) {
  size_t const far = (size_t(1) << 24) + 300000;
  Bytes previous(far);
  for (size_t i = 0; i < far; ++i) previous[i] = uint8_t((i * 2654435761u) >> 13);
  std::vector<Match> matches;
  BlockSpec spec;
  spec.literals = varn_test::sampleText(4000, 4);
  for (uint32_t i = 0; i < 30; ++i) matches.push_back({100 + i, 1000 + 37 * i, uint32_t((1u << 24) + 1000 * i + 7)});
  uint32_t rep[3] = {1, 4, 8};
  spec.sequences = varn_test::encodeOffsets(matches, rep);
  spec.llMode = spec.ofMode = spec.mlMode = TableMode::compressed;
  FrameBuilder b;
  Bytes const block = b.compressedBlock(spec);
  Bytes const expected = varn_test::expandSequences(previous, spec.literals, matches);
  // which: each decoder of kAllKinds, then the block decoder's own choice.
  constexpr int kKinds = int(sizeof kAllKinds / sizeof kAllKinds[0]);
  auto run = [&](int which) {
    Context ctx;
    ctx->history.segmentStart = previous.data();
    ctx->history.virtualBase = previous.data();
    ctx->history.lastOutputEnd = previous.data() + previous.size();
    GuardedBuffer out(expected.size());
    size_t r;
    if (which < kKinds) {
      r = ctx.block(kAllKinds[which], block, out.data(), out.size());
    } else {
      varn::checkContinuity(ctx.p, out.data(), out.size());
      r = varn::decompressBlockInternal(ctx.p, out.data(), out.size(), block.data(), block.size(),
                                        varn::RoomPastBlock::free, varn::BlockLimit::formatMax);
    }
    ASSERT_EQ(r, expected.size()) << which << ": " << VARN_getErrorName(r);
    EXPECT_EQ(0, std::memcmp(out.data(), expected.data(), r)) << which;
  };
  for (int which = 0; which <= kKinds; ++which) run(which);
}

// Every table mode, across blocks of one frame, through the one-shot
// decoder: compressed (with low-probability codes), repeat, RLE,
// predefined, and both ways of ending the stream.
TEST(SeqModes, AcrossBlocks) {
  Bytes content;
  std::vector<BlockSpec> blocks;
  uint32_t rep[3] = {1, 4, 8};
  struct Plan {
    TableMode ll, of, ml;
    bool lowProbability;
    bool finalBits;
    LitMode lit;
  };
  std::vector<Plan> const plans = {
      {TableMode::compressed, TableMode::compressed, TableMode::compressed, true, false, LitMode::huffman4},
      {TableMode::repeat, TableMode::repeat, TableMode::repeat, false, true, LitMode::treeless4},
      {TableMode::predefined, TableMode::compressed, TableMode::repeat, false, false, LitMode::raw},
      {TableMode::rle, TableMode::rle, TableMode::rle, false, true, LitMode::treeless1},
      {TableMode::compressed, TableMode::predefined, TableMode::compressed, true, true, LitMode::huffman1},
  };
  for (size_t i = 0; i < plans.size(); ++i) {
    Plan const& p = plans[i];
    BlockSpec spec;
    Bytes const text = varn_test::sampleText(5000, unsigned(i) + 1);
    std::vector<Match> matches;
    bool const rle = p.ll == TableMode::rle;
    uint32_t const count = rle ? 20u : p.lit == LitMode::huffman1 ? 40u : 150u;
    size_t produced = content.size();
    for (uint32_t k = 0; k < count; ++k) {
      uint32_t const ll = rle ? 7 : 1 + (k * 7) % 40;
      uint32_t const ml = rle ? 9 : 3 + (k * 13) % 60;
      produced += ll;
      uint32_t const off = rle ? 70 : 1 + (k * 97) % uint32_t(std::min<size_t>(3000, produced));
      produced += ml;
      matches.push_back({ll, ml, off});
    }
    size_t total = 0;
    for (auto const& m : matches) total += m.litLength;
    spec.literals.assign(text.begin(), text.begin() + long(total + 10));
    if (p.lit == LitMode::treeless1 || p.lit == LitMode::treeless4) {
      for (auto& x : spec.literals) x = uint8_t('a' + x % 3);  // letters every text block codes
    }
    if (rle) {
      // RLE tables need one code per kind: repeat offsets must not kick in.
      spec.sequences.clear();
      for (auto const& m : matches) spec.sequences.push_back({m.litLength, m.matchLength, m.offset + 3});
      rep[2] = rep[1] = rep[0] = 70;
    } else if (i < 2) {
      // Explicit offsets only, so that the repeated tables of block 1 hold
      // every offset code it uses.
      for (auto const& m : matches) {
        spec.sequences.push_back({m.litLength, m.matchLength, m.offset + 3});
        rep[2] = rep[1];
        rep[1] = rep[0];
        rep[0] = m.offset;
      }
    } else {
      spec.sequences = varn_test::encodeOffsets(matches, rep);
    }
    spec.llMode = p.ll;
    spec.ofMode = p.of;
    spec.mlMode = p.ml;
    spec.lowProbability = p.lowProbability;
    if (p.lowProbability) spec.tableLog = 5;  // small enough for rare codes to fall below one cell
    spec.writeFinalStateBits = p.finalBits;
    spec.litMode = p.lit;
    Bytes const history = content;
    Bytes const out = varn_test::expandSequences(history, spec.literals, matches);
    content.insert(content.end(), out.begin(), out.end());
    blocks.push_back(spec);
  }
  FrameBuilder b;
  Bytes const frame = varn_test::buildCompressedFrame(b, blocks, content, true);
  GuardedBuffer out(content.size());
  size_t const r = VARN_decompress(out.data(), out.size(), frame.data(), frame.size());
  ASSERT_EQ(r, content.size()) << VARN_getErrorName(r);
  EXPECT_EQ(0, std::memcmp(out.data(), content.data(), r));
}

// Bytes left unread before the stream's last sequence, a stream cut short
// so that sequences read bits that do not exist, literals or output that
// run out: each an error from every decoder.
TEST(SeqErrors, StreamEndsAndBounds) {
  BlockSpec spec;
  spec.literals = varn_test::sampleText(300, 5);
  spec.sequences = {{160, 5, 3 + 9}, {20, 100, 3 + 50}, {10, 20, 1}};
  FrameBuilder b;
  Bytes const good = b.compressedBlock(spec);
  size_t const literalsSize = 2 + 300;
  size_t const expected = 300 + 5 + 100 + 20;
  // Where the stream starts: after the literals, the count and the modes.
  size_t const streamStart = literalsSize + 2;
  Bytes extraByte = good;
  // More than the final state updates (26 bits at most) could take.
  extraByte.insert(extraByte.begin() + long(streamStart), 4, 0x00);
  Bytes cut = good;
  cut.erase(cut.begin() + long(streamStart));

  BlockSpec tooManyLiterals = spec;
  tooManyLiterals.sequences.push_back({200, 3, 1});
  Bytes const litOverrun = FrameBuilder().compressedBlock(tooManyLiterals);

  for (SeqDecoderKind kind : kAllKinds) {
    {
      Context ctx;
      GuardedBuffer out(expected);
      EXPECT_EQ(ctx.block(kind, good, out.data(), out.size()), expected) << int(kind);
    }
    {
      Context ctx;
      GuardedBuffer out(expected - 1);
      EXPECT_EQ(varn::errorCode(ctx.block(kind, good, out.data(), out.size())), VARN_errDestinationTooSmall);
    }
    {
      Context ctx;
      GuardedBuffer out(expected);
      EXPECT_EQ(varn::errorCode(ctx.block(kind, extraByte, out.data(), out.size())), VARN_errCorruptData);
    }
    {
      Context ctx;
      GuardedBuffer out(expected);
      EXPECT_EQ(varn::errorCode(ctx.block(kind, cut, out.data(), out.size())), VARN_errCorruptData);
    }
    {
      Context ctx;
      GuardedBuffer out(1000);
      EXPECT_EQ(varn::errorCode(ctx.block(kind, litOverrun, out.data(), out.size())), VARN_errCorruptData);
    }
    {
      // A stream whose last byte is 0 has no end mark.
      Bytes noMark = good;
      noMark.back() = 0;
      Context ctx;
      GuardedBuffer out(expected);
      EXPECT_EQ(varn::errorCode(ctx.block(kind, noMark, out.data(), out.size())), VARN_errCorruptData);
    }
  }
  // Repeat offsets are stored only after a successful block.
  Context ctx;
  GuardedBuffer out(expected - 1);
  ctx.block(SeqDecoderKind::regular, good, out.data(), out.size());
  EXPECT_EQ(ctx->tables.repeatOffsets[0], 1u);
}

// Matches longer than the room left, at every distance from the end, with
// short and long offsets: the fast copies never reach the guard page and
// the exact path reports what does not fit.
TEST(SeqErrors, MatchesNearTheEnd) {
  for (uint32_t off : {1u, 3u, 7u, 9u, 16u, 40u}) {
    for (uint32_t ml = 3; ml < 80; ml += 5) {
      BlockSpec spec;
      spec.literals = varn_test::sampleText(60, off + ml);
      spec.sequences = {{50, ml, off + 3}};
      FrameBuilder b;
      Bytes const block = b.compressedBlock(spec);
      std::vector<Match> const m = {{50, ml, off}};
      Bytes const expected = varn_test::expandSequences({}, spec.literals, m);
      for (size_t slack : {size_t(0), size_t(1), size_t(31), size_t(32), size_t(33), size_t(100)}) {
        for (SeqDecoderKind kind : kAllKinds) {
          Context ctx;
          GuardedBuffer out(expected.size() + slack);
          size_t const r = ctx.block(kind, block, out.data(), out.size());
          ASSERT_EQ(r, expected.size()) << off << " " << ml << " " << slack;
          ASSERT_EQ(0, std::memcmp(out.data(), expected.data(), r));
        }
      }
      Context ctx;
      GuardedBuffer out(50 + ml - 1);
      EXPECT_EQ(varn::errorCode(ctx.block(SeqDecoderKind::regular, block, out.data(), out.size())),
                VARN_errDestinationTooSmall);
    }
  }
}

}  // namespace
