// Compressed blocks end to end: frames written by the test frame builder
// decode to their content through the one-shot decoder and through each of
// both sequence decoders, into destinations that end at a guard page;
// tight, split and in-place destinations; the choice of decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/error.h"
#include "decompress/block.h"
#include "decompress/dctx.h"
#include "decompress/frame.h"
#include "decompress/literals.h"
#include "decompress/sequences.h"
#include "support/frame_builder.h"
#include "support/guarded_buffer.h"
#include "varn.h"

namespace {

using varn_test::BlockSpec;
using varn_test::Bytes;
using varn_test::FrameBuilder;
using varn_test::GuardedBuffer;
using varn_test::LitMode;
using varn_test::Match;
using varn_test::TableMode;

struct DCtxHolder {
  VARN_DCtx* p = VARN_createDCtx();
  ~DCtxHolder() { VARN_freeDCtx(p); }
  varn::DCtx* get() { return p; }
};

// Decodes a frame of compressed blocks written by the builder block by
// block with the chosen sequence decoder, as the one-shot decoder would
// (single destination, history contiguous). Returns the bytes or an error.
size_t decodeWithVariant(varn::SeqDecoderKind kind, uint8_t* dst, size_t capacity, const Bytes& frame) {
  DCtxHolder d;
  varn::DCtx* dctx = d.get();
  varn::resetForFrame(dctx);
  VARN_FrameHeader fh;
  if (VARN_getFrameHeader(&fh, frame.data(), frame.size()) != 0) return varn::error(VARN_errGeneric);
  dctx->frame.header = fh;
  varn::checkContinuity(dctx, dst, capacity);
  const uint8_t* ip = frame.data() + fh.headerBytes;
  size_t written = 0;
  for (;;) {
    uint32_t const h = uint32_t(ip[0]) | (uint32_t(ip[1]) << 8) | (uint32_t(ip[2]) << 16);
    size_t const size = h >> 3;
    ip += 3;
    if (((h >> 1) & 3) != 2) return varn::error(VARN_errGeneric);
    uint8_t* const op = dst + written;
    size_t const room = capacity - written;
    size_t const lit = varn::decodeLiteralsBlock(dctx, ip, size, op, room, varn::RoomPastBlock::free);
    if (varn::isError(lit)) return lit;
    int nbSeq = 0;
    size_t const hdr = varn::decodeSeqHeaders(dctx, &nbSeq, ip + lit, size - lit);
    if (varn::isError(hdr)) return hdr;
    size_t const r = varn::decodeSequences(dctx, kind, op, room, ip + lit + hdr, size - lit - hdr, nbSeq);
    if (varn::isError(r)) return r;
    written += r;
    dctx->history.lastOutputEnd = op + r;
    ip += size;
    if (h & 1) break;
  }
  return written;
}

struct Content {
  const char* name;
  Bytes bytes;
};

std::vector<Content> contents() {
  Bytes zeros(70000, 0);
  Bytes mixed = varn_test::sampleText(300000, 3);
  Bytes const bin = varn_test::sampleBinary(200000, 4);
  mixed.insert(mixed.end(), bin.begin(), bin.end());
  return {
      {"text_small", varn_test::sampleText(1000)},
      {"text_block", varn_test::sampleText(131072, 2)},
      {"text_large", varn_test::sampleText(700000, 5)},
      {"binary", varn_test::sampleBinary(400000)},
      {"zeros", zeros},
      {"mixed", mixed},
  };
}

// Every content, block size and destination (exact, generous) through the
// one-shot decoder, output flush against a guard page.
TEST(BlockRoundTrip, OneShotMatchesContent) {
  for (auto const& c : contents()) {
    for (size_t blockSize : {size_t(131072), size_t(40000), size_t(1000)}) {
      Bytes const frame = varn_test::compressForTest(c.bytes, blockSize);
      for (size_t extra : {size_t(0), size_t(200000)}) {
        GuardedBuffer out(c.bytes.size() + extra);
        size_t const r = VARN_decompress(out.data(), out.size(), frame.data(), frame.size());
        ASSERT_FALSE(VARN_isError(r)) << c.name << " block " << blockSize << " extra " << extra << ": "
                                      << VARN_getErrorName(r);
        ASSERT_EQ(r, c.bytes.size()) << c.name;
        ASSERT_EQ(0, std::memcmp(out.data(), c.bytes.data(), r)) << c.name << " block " << blockSize;
      }
    }
  }
}

// Both decoders give the same output on every frame, whatever the
// literal placement (destination large enough for in-output literals, tight
// destination for spill and split literals).
TEST(BlockRoundTrip, DecoderVariantsAgree) {
  using K = varn::SeqDecoderKind;
  for (auto const& c : contents()) {
    Bytes const frame = varn_test::compressForTest(c.bytes);
    for (size_t extra : {size_t(0), size_t(140000)}) {
      for (K kind : {K::regular, K::prefetching}) {
        GuardedBuffer out(c.bytes.size() + extra);
        size_t const r = decodeWithVariant(kind, out.data(), out.size(), frame);
        ASSERT_FALSE(varn::isError(r)) << c.name << " variant " << int(kind) << ": " << VARN_getErrorName(r);
        ASSERT_EQ(r, c.bytes.size());
        ASSERT_EQ(0, std::memcmp(out.data(), c.bytes.data(), r)) << c.name << " variant " << int(kind);
      }
    }
  }
}

// Too small by one byte, wherever the last byte comes from: a literal
// tail, a match, or an RLE-literal block.
TEST(BlockRoundTrip, DestinationOneByteShort) {
  for (auto const& c : contents()) {
    Bytes const frame = varn_test::compressForTest(c.bytes);
    GuardedBuffer out(c.bytes.size() - 1);
    size_t const r = VARN_decompress(out.data(), out.size(), frame.data(), frame.size());
    EXPECT_EQ(VARN_getErrorCode(r), VARN_errDestinationTooSmall) << c.name;
  }
}

// In-place decoding: the frame at the end of the destination buffer, with
// the margin the frame asks for.
TEST(BlockRoundTrip, InPlace) {
  for (auto const& c : contents()) {
    Bytes const frame = varn_test::compressForTest(c.bytes);
    size_t const margin = VARN_decompressionMargin(frame.data(), frame.size());
    ASSERT_FALSE(VARN_isError(margin));
    size_t const total = std::max(c.bytes.size() + margin, frame.size());
    GuardedBuffer buf(total);
    std::memcpy(buf.data() + total - frame.size(), frame.data(), frame.size());
    size_t const r = VARN_decompress(buf.data(), total, buf.data() + total - frame.size(), frame.size());
    ASSERT_EQ(r, c.bytes.size()) << c.name << ": " << VARN_getErrorName(r);
    ASSERT_EQ(0, std::memcmp(buf.data(), c.bytes.data(), r)) << c.name;
  }
}

// A block of 100000 literals (more than the spill buffer) and matches,
// for each literals type, with a destination too small for literals in the
// output: the split layout, decoded by each variant.
TEST(BlockSplitLiterals, EveryLiteralTypeAndVariant) {
  using K = varn::SeqDecoderKind;
  Bytes const text = varn_test::sampleText(100000, 9);
  for (int run = 0; run < 6; ++run) {
    LitMode const mode = run % 3 == 0 ? LitMode::raw : run % 3 == 1 ? LitMode::rle : LitMode::huffman4;
    bool const shortRun = run >= 3;
    BlockSpec spec;
    spec.litMode = mode;
    spec.literals = mode == LitMode::rle ? Bytes(100000, 'q') : text;
    std::vector<Match> matches;
    for (int i = 0; i < 200; ++i) matches.push_back({uint32_t(400 + (i % 7) * 10), uint32_t(20 + i % 50), uint32_t(100 + i)});
    if (shortRun) matches.resize(10);  // literals still split after the last sequence
    uint32_t sum = 0;
    for (auto const& m : matches) sum += m.litLength;
    ASSERT_LT(sum, 100000u);
    uint32_t rep[3] = {1, 4, 8};
    spec.sequences = varn_test::encodeOffsets(matches, rep);
    Bytes const content = varn_test::expandSequences({}, spec.literals, matches);
    ASSERT_LE(content.size(), 131072u);
    FrameBuilder b;
    Bytes const frame = varn_test::buildCompressedFrame(b, {spec}, content, true);
    for (K kind : {K::regular, K::prefetching}) {
      GuardedBuffer out(content.size());
      size_t const r = decodeWithVariant(kind, out.data(), out.size(), frame);
      ASSERT_EQ(r, content.size()) << int(mode) << " " << int(kind) << ": " << VARN_getErrorName(r);
      ASSERT_EQ(0, std::memcmp(out.data(), content.data(), r));
    }
    GuardedBuffer out(content.size());
    EXPECT_EQ(VARN_decompress(out.data(), out.size(), frame.data(), frame.size()), content.size());
  }
}

// Regression: corrupt sequences that would overwrite literals still to be
// read in the destination part of split literals are refused rather than
// decoding garbage. The block declares far more output than its literals
// leave room for: one long match first, at a capacity above 128 KiB.
TEST(BlockSplitLiterals, OutputCatchingUpWithLiteralsIsRefused) {
  BlockSpec spec;
  spec.litMode = LitMode::rle;
  spec.literals = Bytes(100000, 'q');
  spec.sequences = {{10, 60000, 3 + 5}, {10, 60000, 3 + 5}, {10, 60000, 1}};
  FrameBuilder b;
  Bytes const block = b.compressedBlock(spec);
  DCtxHolder d;
  varn::resetForFrame(d.get());
  // 131072 + 120000 of room: literals split (capacity below n + 131136).
  GuardedBuffer out(131072 + 100000);
  varn::checkContinuity(d.get(), out.data(), out.size());
  size_t const r = varn::decompressBlockInternal(d.get(), out.data(), out.size(), block.data(), block.size(),
                                                 varn::RoomPastBlock::free, varn::BlockLimit::formatMax);
  EXPECT_EQ(varn::errorCode(r), VARN_errDestinationTooSmall);
}

// Streaming blocks whose literals fit beyond the block's output area are
// decoded with the literals there; results must be those of the block-area
// placement, also for corrupt blocks whose output runs past that area
// (decoded once more to report the same result): more than 128 KiB within
// the room, past the room, a bad offset after 128 KiB, split literals
// overtaken.
TEST(BlockStreamingLiterals, SameResultsAsBlockAreaPlacement) {
  struct Case {
    const char* name;
    LitMode mode;
    size_t n;
    std::vector<varn_test::SeqSpec> sequences;
    bool placedInDestination;
  };
  std::vector<Case> const cases = {
      {"valid rle", LitMode::rle, 100000, {{10, 20000, 3 + 5}, {500, 7000, 1}}, true},
      {"valid huffman", LitMode::huffman4, 100000, {{900, 20000, 3 + 17}, {500, 7000, 1}}, true},
      {"over 128 KiB", LitMode::rle, 60000, {{10, 60000, 3 + 5}, {10, 20000, 1}}, false},
      {"past the room", LitMode::rle, 60000, {{10, 60000, 3 + 5}, {10, 60000, 1}, {10, 60000, 1}, {10, 60000, 1}},
       false},
      {"bad offset", LitMode::rle, 60000, {{10, 80000, 3 + 5}, {10, 10, 3 + 1000000}}, false},
      {"split overtaken", LitMode::rle, 100000, {{10, 60000, 3 + 5}, {10, 60000, 3 + 5}, {10, 60000, 1}}, false},
  };
  for (auto const& c : cases) {
    BlockSpec spec;
    spec.litMode = c.mode;
    spec.literals = c.mode == LitMode::rle ? Bytes(c.n, 'q') : varn_test::sampleText(c.n, 3);
    spec.sequences = c.sequences;
    FrameBuilder b;
    Bytes const block = b.compressedBlock(spec);
    size_t const capacity = c.n + 131137 + 100000;
    size_t results[2];
    Bytes outputs[2];
    for (int blockAreaOnly = 0; blockAreaOnly < 2; ++blockAreaOnly) {
      DCtxHolder d;
      varn::resetForFrame(d.get());
      GuardedBuffer out(capacity);
      varn::checkContinuity(d.get(), out.data(), out.size());
      varn::RoomPastBlock const room = blockAreaOnly ? varn::RoomPastBlock::untouched : varn::RoomPastBlock::history;
      results[blockAreaOnly] = varn::decompressBlockInternal(d.get(), out.data(), capacity, block.data(), block.size(),
                                                             room, varn::BlockLimit::formatMax);
      if (!varn::isError(results[blockAreaOnly]))
        outputs[blockAreaOnly].assign(out.data(), out.data() + results[blockAreaOnly]);
      if (!blockAreaOnly) {
        EXPECT_EQ(d.get()->literals.placement == varn::LiteralPlacement::withinOutput, c.placedInDestination) << c.name;
      }
    }
    EXPECT_EQ(results[0], results[1]) << c.name << ": " << VARN_getErrorName(results[0]) << " / "
                                      << VARN_getErrorName(results[1]);
    EXPECT_EQ(outputs[0], outputs[1]) << c.name;
    if (c.placedInDestination) {
      EXPECT_FALSE(varn::isError(results[0])) << c.name;
    }
  }
}

// The decoder choice: a cold dictionary, or a long history with far offsets
// in the table, select prefetching; the result is the same either way.
TEST(BlockDecoderChoice, ColdDictionaryIsClearedAfterOneBlock) {
  Bytes const content = varn_test::sampleText(50000, 7);
  Bytes const frame = varn_test::compressForTest(content, 20000, false);
  DCtxHolder d;
  varn::DCtx* dctx = d.get();
  varn::resetForFrame(dctx);
  VARN_FrameHeader fh;
  ASSERT_EQ(VARN_getFrameHeader(&fh, frame.data(), frame.size()), 0u);
  dctx->frame.header = fh;
  GuardedBuffer out(content.size());
  varn::checkContinuity(dctx, out.data(), out.size());
  dctx->dict.cold = true;
  const uint8_t* ip = frame.data() + fh.headerBytes;
  uint32_t const h = uint32_t(ip[0]) | (uint32_t(ip[1]) << 8) | (uint32_t(ip[2]) << 16);
  size_t const r = varn::decompressBlockInternal(dctx, out.data(), out.size(), ip + 3, h >> 3,
                                                 varn::RoomPastBlock::free, varn::BlockLimit::frameHeader);
  ASSERT_FALSE(varn::isError(r)) << VARN_getErrorName(r);
  EXPECT_EQ(0, std::memcmp(out.data(), content.data(), r));
  EXPECT_FALSE(dctx->dict.cold);
}

// A destination within 1 MiB of the top of the address space is refused for
// any compressed block, before anything is written.
TEST(BlockDestination, NearTopOfAddressSpace) {
  FrameBuilder b;
  BlockSpec spec;  // no literals, no sequences
  Bytes const block = b.compressedBlock(spec);
  DCtxHolder d;
  varn::resetForFrame(d.get());
  void* const top = reinterpret_cast<void*>(UINTPTR_MAX - (uintptr_t(1) << 19));
  EXPECT_EQ(varn::errorCode(varn::decompressBlockInternal(d.get(), top, 16, block.data(), block.size(),
                                                          varn::RoomPastBlock::free, varn::BlockLimit::frameHeader)),
            VARN_errDestinationTooSmall);
  uint8_t real[16];
  EXPECT_EQ(varn::decompressBlockInternal(d.get(), real, sizeof real, block.data(), block.size(),
                                          varn::RoomPastBlock::free, varn::BlockLimit::frameHeader),
            0u);
}

TEST(BlockDestination, OversizedContentAndNullDestination) {
  Bytes big(131073, 0);
  DCtxHolder d;
  varn::resetForFrame(d.get());
  uint8_t out[64];
  EXPECT_EQ(varn::errorCode(varn::decompressBlockInternal(d.get(), out, sizeof out, big.data(), big.size(),
                                                          varn::RoomPastBlock::free, varn::BlockLimit::frameHeader)),
            VARN_errWrongSourceSize);
  // A sequence with a null destination.
  FrameBuilder b;
  BlockSpec spec;
  spec.literals = {'a'};
  spec.sequences = {{1, 3, 1}};
  Bytes const block = b.compressedBlock(spec);
  spec.literals.clear();
  spec.sequences.clear();
  EXPECT_EQ(varn::errorCode(varn::decompressBlockInternal(d.get(), nullptr, 0, block.data(), block.size(),
                                                          varn::RoomPastBlock::free, varn::BlockLimit::frameHeader)),
            VARN_errDestinationTooSmall);
  // Zero literals and no sequences decode to nothing even without a destination.
  Bytes const empty = b.compressedBlock(spec);
  EXPECT_EQ(varn::decompressBlockInternal(d.get(), nullptr, 0, empty.data(), empty.size(), varn::RoomPastBlock::free,
                                          varn::BlockLimit::frameHeader),
            0u);
}

// Truncations and single-byte corruptions of real frames: never a crash
// (the output ends at a guard page), and a wrong result is never reported
// as success when the checksum covers it.
TEST(BlockCorruption, TruncatedAndFlippedFramesFailCleanly) {
  Bytes const content = varn_test::sampleText(30000, 11);
  Bytes const frame = varn_test::compressForTest(content, 8000, true);
  GuardedBuffer out(content.size());
  for (size_t cut = 1; cut < frame.size(); cut += 7) {
    size_t const r = VARN_decompress(out.data(), out.size(), frame.data(), cut);
    EXPECT_TRUE(VARN_isError(r)) << cut;
  }
  uint32_t seed = 5;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 1103515245u + 12345u;
    Bytes bad = frame;
    size_t const pos = 13 + (seed >> 8) % (bad.size() - 13);
    bad[pos] ^= uint8_t(1u << ((seed >> 4) & 7));
    size_t const r = VARN_decompress(out.data(), out.size(), bad.data(), bad.size());
    if (!VARN_isError(r)) {
      EXPECT_EQ(0, std::memcmp(out.data(), content.data(), content.size())) << pos;
    }
  }
}

}  // namespace
