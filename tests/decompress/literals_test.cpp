// Literals sections: every type and header size, the limits and their
// errors, and where the literals are placed (in the output, in the spill
// buffer, split, or referenced in the input).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/error.h"
#include "decompress/dctx.h"
#include "decompress/literals.h"
#include "support/frame_builder.h"
#include "support/guarded_buffer.h"
#include "varn.h"

namespace {

using varn_test::BlockSpec;
using varn_test::Bytes;
using varn_test::FrameBuilder;
using varn_test::GuardedBuffer;
using varn_test::LitMode;

struct Context {
  VARN_DCtx* p = VARN_createDCtx();
  Context() { varn::resetForFrame(p); }
  ~Context() { VARN_freeDCtx(p); }
  varn::DCtx* operator->() { return p; }
  size_t decode(const Bytes& src, void* dst, size_t capacity, bool streaming = false) {
    return varn::decodeLiteralsBlock(p, src.data(), src.size(), dst, capacity,
                                     streaming ? varn::RoomPastBlock::history : varn::RoomPastBlock::free);
  }
  // The decoded literals, wherever they were placed.
  Bytes literals() {
    if (p->literals.placement == varn::LiteralPlacement::spanningBoth) {
      Bytes out(p->literals.cursor, static_cast<const uint8_t*>(p->literals.areaEnd));
      out.insert(out.end(), p->literals.spill, p->literals.spill + varn::kLiteralSpillSize);
      return out;
    }
    return Bytes(p->literals.cursor, p->literals.cursor + p->literals.count);
  }
};

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes le(uint64_t v, int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
  return out;
}
Bytes filler(size_t n, uint8_t seed = 1) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = uint8_t(seed + i * 7);
  return out;
}

// Hand-built raw and RLE headers: result, count and content, or the error.
TEST(LiteralsHeader, RawAndRleForms) {
  struct Case {
    const char* name;
    Bytes src;
    size_t capacity;
    size_t result;  // section size, or an error
    size_t count;
  };
  using varn::error;
  std::vector<Case> const cases = {
      {"raw 1-byte 0xF8 = 31", cat({0xF8}, filler(31)), 1000, 32, 31},
      {"raw 1-byte format 2 (bit 3 set)", cat({0x08}, filler(40)), 1000, 2, 1},
      {"raw 0 literals", {0x00, 0x55}, 1000, 1, 0},
      {"raw 2-byte 100", cat(le((100 << 4) | (1 << 2), 2), filler(100)), 1000, 102, 100},
      {"raw 3-byte 5000", cat(le((5000 << 4) | (3 << 2), 3), filler(5000)), 10000, 5003, 5000},
      {"raw 3-byte needs 3 bytes", {0x0C, 0x00}, 1000, error(VARN_errCorruptData), 0},
      {"raw content short", cat({0xF8}, filler(30)), 1000, error(VARN_errCorruptData), 0},
      {"raw beyond capacity", cat({0xF8}, filler(31)), 30, error(VARN_errDestinationTooSmall), 0},
      {"raw 131073", cat(le((131073u << 4) | (3 << 2), 3), filler(10)), 1 << 20,
       error(VARN_errDestinationTooSmall), 0},
      {"rle 1-byte 31", {0xF9, 0x41}, 1000, 2, 31},
      {"rle 2-byte 4095", cat(le((4095 << 4) | (1 << 2) | 1, 2), {0x42}), 5000, 3, 4095},
      {"rle 3-byte 4096", cat(le((4096 << 4) | (3 << 2) | 1, 3), {0x43}), 5000, 4, 4096},
      {"rle 2-byte needs 3 bytes", {0x05, 0x01}, 1000, error(VARN_errCorruptData), 0},
      {"rle 3-byte needs 4 bytes", {0x0D, 0x00, 0x01}, 1000, error(VARN_errCorruptData), 0},
      {"rle 131073", cat(le((131073u << 4) | (3 << 2) | 1, 3), {0x44}), 1 << 20, error(VARN_errCorruptData), 0},
      {"rle beyond capacity", {0xF9, 0x41}, 30, error(VARN_errDestinationTooSmall), 0},
      {"content of 1 byte", {0x00}, 1000, error(VARN_errCorruptData), 0},
  };
  for (auto const& c : cases) {
    Context ctx;
    GuardedBuffer out(c.capacity);
    size_t const r = ctx.decode(c.src, out.data(), out.size());
    ASSERT_EQ(r, c.result) << c.name << ": " << VARN_getErrorName(r);
    if (varn::isError(r)) continue;
    ASSERT_EQ(ctx->literals.count, c.count) << c.name;
    Bytes const got = ctx.literals();
    ASSERT_EQ(got.size(), c.count) << c.name;
    bool const rle = (c.src[0] & 3) == 1;
    size_t const header = rle ? r - 1 : r - c.count;
    for (size_t i = 0; i < c.count; ++i)
      ASSERT_EQ(got[i], rle ? c.src[header] : c.src[header + i]) << c.name << " at " << i;
  }
}

TEST(LiteralsHeader, NullDestination) {
  Context ctx;
  EXPECT_EQ(ctx.decode({0x00, 0x00}, nullptr, 0), 1u);
  EXPECT_EQ(ctx.decode({0x01, 0x00}, nullptr, 0), 2u);
  EXPECT_EQ(varn::errorCode(ctx.decode({0x08, 0x61}, nullptr, 0)), VARN_errDestinationTooSmall);
  EXPECT_EQ(varn::errorCode(ctx.decode({0x09, 0x61}, nullptr, 0)), VARN_errDestinationTooSmall);
  // Compressed, one literal, null destination: checked before the payload.
  EXPECT_EQ(varn::errorCode(ctx.decode(cat(le(2 | (1 << 4) | (2 << 14), 3), {0, 0, 0}), nullptr, 0)),
            VARN_errDestinationTooSmall);
}

// Raw literals are read in place when 32 bytes of input follow them, and
// copied when the block ends sooner.
TEST(LiteralsPlacement, RawReferencedOnlyWithSlack) {
  Bytes const section = cat({0xF8}, filler(31));
  Context ctx;
  GuardedBuffer out(1000);
  Bytes const slack = cat(section, Bytes(32, 0));
  ASSERT_EQ(ctx.decode(slack, out.data(), out.size()), 32u);
  EXPECT_EQ(ctx->literals.cursor, slack.data() + 1);
  EXPECT_EQ(ctx->literals.placement, varn::LiteralPlacement::awayFromOutput);
  Bytes const tight = cat(section, Bytes(31, 0));
  ASSERT_EQ(ctx.decode(tight, out.data(), out.size()), 32u);
  EXPECT_EQ(ctx->literals.cursor, ctx->literals.spill);
  EXPECT_EQ(0, std::memcmp(ctx->literals.cursor, section.data() + 1, 31));
}

// The placement decision on n and the capacity, for RLE (placed at once)
// and Huffman literals (decoded whole, then rearranged).
TEST(LiteralsPlacement, WithinSpillOrSplit) {
  FrameBuilder b;
  // Raw literals followed by only the 1-byte sequences section are copied.
  for (LitMode mode : {LitMode::raw, LitMode::rle, LitMode::huffman4}) {
    for (size_t n : {size_t(1000), size_t(65536), size_t(65537), size_t(100000), size_t(131072)}) {
      BlockSpec spec;
      spec.litMode = mode;
      spec.literals = mode == LitMode::rle ? Bytes(n, 'r') : varn_test::sampleText(n, unsigned(n));
      // Huffman literals of a block without sequences go straight to the
      // output (see below): a byte more makes this one a block with some.
      Bytes section = b.compressedBlock(spec);
      if (mode == LitMode::huffman4) section.push_back(1);
      using Room = varn::RoomPastBlock;
      varn::LiteralPlacement const within = varn::LiteralPlacement::withinOutput;
      varn::LiteralPlacement const away =
          n <= 65536 ? varn::LiteralPlacement::awayFromOutput : varn::LiteralPlacement::spanningBoth;
      // Room that may hold history: an older segment of 16 bytes that ends
      // just below the end of the literals' slack, or the section's own input
      // starting in that slack, keeps the literals out of the destination.
      enum class Occupant { none, history, input };
      struct Expect {
        size_t capacity;
        Room room;
        Occupant occupant;
        varn::LiteralPlacement placement;
      };
      std::vector<Expect> expects = {{n + 131137, Room::free, Occupant::none, within},
                                     {n + 131137, Room::history, Occupant::none, within},
                                     {n + 131137, Room::history, Occupant::history, away},
                                     {n + 131137 + section.size(), Room::history, Occupant::input, away},
                                     {n + 131137, Room::untouched, Occupant::none, away},
                                     {n + 131136, Room::free, Occupant::none, away},
                                     {n + 131136, Room::history, Occupant::none, away},
                                     {n, Room::free, Occupant::none, away}};
      for (auto const& e : expects) {
        Context ctx;
        GuardedBuffer out(e.capacity);
        const uint8_t* src = section.data();
        if (e.occupant == Occupant::history) {
          ctx->history.externalEnd = out.data() + e.capacity - 8;
          ctx->history.segmentStart = out.data();
          ctx->history.virtualBase = out.data() - 16;
        } else if (e.occupant == Occupant::input) {
          std::memcpy(out.data() + 131104 + n, section.data(), section.size());
          src = out.data() + 131104 + n;
        }
        size_t const r = varn::decodeLiteralsBlock(ctx.p, src, section.size(), out.data(), e.capacity, e.room);
        ASSERT_FALSE(varn::isError(r)) << n << ": " << VARN_getErrorName(r);
        ASSERT_EQ(ctx->literals.placement, e.placement) << n << " capacity " << e.capacity;
        size_t const w = e.capacity < 131072 ? e.capacity : 131072;
        if (e.placement == varn::LiteralPlacement::withinOutput) {
          EXPECT_EQ(ctx->literals.area, out.data() + 131104);
        }
        if (e.placement == varn::LiteralPlacement::spanningBoth) {
          EXPECT_EQ(ctx->literals.cursor, out.data() + w - n + 65504);
          EXPECT_EQ(ctx->literals.areaEnd, out.data() + w - 32);
        }
        ASSERT_EQ(ctx.literals(), spec.literals) << n << " capacity " << e.capacity;
      }
    }
  }
}

// Huffman literals of a block that has no sequences are decoded where the
// block's output goes, unless that output overlaps the block's input (as in
// a frame decoded in place) or the older history segment.
TEST(LiteralsPlacement, LiteralsOnlyBlockDecodesIntoItsOutput) {
  FrameBuilder b;
  for (LitMode mode : {LitMode::huffman1, LitMode::huffman4}) {
    BlockSpec spec;
    spec.litMode = mode;
    spec.literals = varn_test::sampleText(900, 7);
    Bytes const section = b.compressedBlock(spec);
    enum class Occupant { none, history, input };
    for (Occupant occupant : {Occupant::none, Occupant::history, Occupant::input}) {
      Context ctx;
      GuardedBuffer out(4096);
      const uint8_t* src = section.data();
      if (occupant == Occupant::history) {
        ctx->history.externalEnd = out.data() + 899;
        ctx->history.segmentStart = out.data();
        ctx->history.virtualBase = out.data() - 16;
      } else if (occupant == Occupant::input) {
        std::memcpy(out.data() + 600, section.data(), section.size());
        src = out.data() + 600;
      }
      size_t const r = varn::decodeLiteralsBlock(ctx.p, src, section.size(), out.data(), out.size(),
                                                 varn::RoomPastBlock::history);
      ASSERT_EQ(r, section.size() - 1) << VARN_getErrorName(r);
      bool const direct = occupant == Occupant::none;
      EXPECT_EQ(ctx->literals.placement == varn::LiteralPlacement::asOutput, direct);
      EXPECT_EQ(ctx->literals.area == out.data(), direct);
      ASSERT_EQ(ctx.literals(), spec.literals);
    }
  }
}

// Compressed and treeless sections with one and four streams and every
// header size, decoded with and without the processor-specific loops.
TEST(LiteralsHuffman, EveryFormDecodes) {
  struct Case {
    LitMode mode;
    size_t n;
  };
  std::vector<Case> const cases = {{LitMode::huffman1, 5},     {LitMode::huffman1, 1000},  {LitMode::huffman4, 6},
                                   {LitMode::huffman4, 1000},  {LitMode::huffman4, 16000}, {LitMode::huffman4, 131072},
                                   {LitMode::treeless1, 700},  {LitMode::treeless4, 9000}};
  for (int plain = 0; plain < 2; ++plain) {
    FrameBuilder b;
    Context ctx;
    ctx->params.plainHuffmanOnly = plain != 0;
    ctx->dict.cold = plain != 0;  // also the prefetch of a cold table
    // Binary literals need the FSE-compressed weights (more than 128 symbols).
    BlockSpec first;
    first.litMode = LitMode::huffman4;
    first.literals = varn_test::sampleBinary(3000, 3);
    Bytes const s0 = b.compressedBlock(first);
    GuardedBuffer out0(first.literals.size());
    ASSERT_FALSE(varn::isError(ctx.decode(s0, out0.data(), out0.size())));
    ASSERT_EQ(ctx.literals(), first.literals);
    Bytes tableLiterals;
    for (auto const& c : cases) {
      BlockSpec spec;
      spec.litMode = c.mode;
      spec.literals = varn_test::sampleText(c.n, unsigned(c.n));
      if (c.mode == LitMode::treeless1 || c.mode == LitMode::treeless4) {
        // Only bytes that the previous table codes.
        for (size_t i = 0; i < c.n; ++i) spec.literals[i] = tableLiterals[(i * 7) % tableLiterals.size()];
      } else {
        tableLiterals = spec.literals;
      }
      Bytes const section = b.compressedBlock(spec);
      GuardedBuffer out(c.n);
      size_t const r = ctx.decode(section, out.data(), out.size());
      ASSERT_FALSE(varn::isError(r)) << int(c.mode) << " " << c.n << ": " << VARN_getErrorName(r);
      ASSERT_EQ(r, section.size() - 1);  // the empty sequences section follows
      ASSERT_EQ(ctx.literals(), spec.literals) << int(c.mode) << " " << c.n;
      EXPECT_TRUE(ctx->active.literalsValid);
      EXPECT_EQ(ctx->active.huffman, ctx->tables.huffmanCells);
    }
  }
}

TEST(LiteralsHuffman, Errors) {
  FrameBuilder b;
  BlockSpec spec;
  spec.litMode = LitMode::huffman1;
  spec.literals = varn_test::sampleText(300);
  Bytes const one = b.compressedBlock(spec);
  spec.litMode = LitMode::treeless1;
  Bytes const treeless = b.compressedBlock(spec);
  spec.litMode = LitMode::huffman4;
  Bytes const four = b.compressedBlock(spec);

  {
    // Treeless literals first in a frame: no table yet.
    Context ctx;
    GuardedBuffer out(300);
    EXPECT_EQ(varn::errorCode(ctx.decode(treeless, out.data(), out.size())), VARN_errCorruptDictionary);
    ASSERT_EQ(ctx.decode(one, out.data(), out.size()), one.size() - 1);
    ASSERT_EQ(ctx.decode(treeless, out.data(), out.size()), treeless.size() - 1);
    EXPECT_EQ(ctx.literals(), spec.literals);
    // A new frame forgets the table.
    varn::resetForFrame(ctx.p);
    EXPECT_EQ(varn::errorCode(ctx.decode(treeless, out.data(), out.size())), VARN_errCorruptDictionary);
  }
  Context ctx;
  GuardedBuffer out(1 << 18);
  struct Case {
    const char* name;
    Bytes src;
    VARN_ErrorKind error;
  };
  Bytes badJump = four;
  badJump[3] = 0xFF;  // stream 1 size beyond the payload
  badJump[4] = 0xFF;
  std::vector<Case> const cases = {
      {"fewer than 5 bytes", {0x02, 0x10, 0x00, 0x00}, VARN_errCorruptData},
      {"four streams of 5 literals", cat(le(2 | (1 << 2) | (5 << 4) | (10 << 14), 3), Bytes(10, 0)),
       VARN_errBadLiteralsHeader},
      {"compressed size beyond the block", Bytes(one.begin(), one.end() - 2), VARN_errCorruptData},
      {"regenerated 131073", cat(le(2 | (3 << 2) | (uint64_t(131073) << 4) | (uint64_t(10) << 22), 5), Bytes(10, 0)),
       VARN_errCorruptData},
      {"bad jump table", badJump, VARN_errCorruptData},
      {"garbage description", cat(le(2 | (100 << 4) | (20 << 14), 3), Bytes(20, 0xFF)), VARN_errCorruptData},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(varn::errorCode(ctx.decode(c.src, out.data(), out.size())), c.error) << c.name;
  }
  // Regenerated size beyond the capacity.
  GuardedBuffer small(299);
  EXPECT_EQ(varn::errorCode(ctx.decode(one, small.data(), small.size())), VARN_errDestinationTooSmall);
}

}  // namespace
