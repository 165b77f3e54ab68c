// Streaming decompression: the buffered decoder against the one-shot decoder
// on a table of frames, for many ways of cutting input and output (down to
// one byte, every piece against a guard page); the bufferless stage machine;
// decoder parameters; bounded memory; stalls and hostile buffer sequences.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "decompress/dctx.h"
#include "support/frame_builder.h"
#include "support/guarded_buffer.h"
#include "support/handles.h"
#include "support/raw_frames.h"
#include "varn.h"

namespace {

using varn::error;
using varn::isError;
using varn_test::Block;
using varn_test::Bytes;
using varn_test::FrameSpec;
using varn_test::GuardedBuffer;
using varn_test::buildFrame;
using varn_test::concat;
using varn_test::rawBlock;
using varn_test::rleBlock;
using varn_test::skippableFrame;
using varn_test::putLE;

using varn_test::DCtxPtr;
DCtxPtr makeDCtx() { return DCtxPtr(VARN_createDCtx()); }

using Configure = std::function<void(VARN_DCtx*)>;

// How a stream is cut: sizes of the input and output pieces of call n.
struct Cuts {
  // Shown in the SCOPED_TRACE text of a failing case, so a mismatch can be tied to one way of
  // cutting.
  const char* name;
  std::function<size_t(size_t)> in;
  // Left null by the stable patterns. decodeStreaming must not call it when stable is set, because
  // std::function throws on an empty target.
  std::function<size_t(size_t)> out;
  // Selects VARN_dp_stableOutput: the decoder gets the whole output buffer on each call instead of
  // a series of small pieces.
  bool stable = false;
};

// A repeatable piece size between 1 and range, so a failing cut comes back identically on the next
// run. The lower bound of 1 matters: a size of 0 would offer the decoder nothing and count towards
// its stall limit. Using n + 1 keeps call 0 from multiplying to zero, and salt separates the input
// sequence from the output sequence. The range must not be 0, since it is the divisor.
size_t pseudoRandom(size_t n, size_t salt, size_t range) {
  uint64_t x = (n + 1) * 0x9E3779B97F4A7C15ull ^ (salt * 0xC2B2AE3D27D4EB4Full);
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  return 1 + size_t(x % range);
}

// The order is part of the contract: other tests pick patterns by index, namely 0 (whole), 1 (one
// byte in, one out), 4 (7 in, 13 out) and 5 (random). New patterns belong at the end, or those
// tests change meaning without failing to compile.
std::vector<Cuts> cutPatterns() {
  // A size far above any input or capacity used here; decodeStreaming cuts it down with std::min
  // to what is left. The shift by 40 needs a 64-bit size_t.
  size_t const all = size_t(1) << 40;
  return {
      {"whole", [=](size_t) { return all; }, [=](size_t) { return all; }},
      {"1 in, 1 out", [](size_t) { return 1; }, [](size_t) { return 1; }},
      {"1 in, all out", [](size_t) { return 1; }, [=](size_t) { return all; }},
      {"all in, 1 out", [=](size_t) { return all; }, [](size_t) { return 1; }},
      {"7 in, 13 out", [](size_t) { return 7; }, [](size_t) { return 13; }},
      {"random", [](size_t n) { return pseudoRandom(n, 1, 700); }, [](size_t n) { return pseudoRandom(n, 2, 900); }},
      {"stable, whole", [=](size_t) { return all; }, nullptr, true},
      {"stable, 1 in", [](size_t) { return 1; }, nullptr, true},
      {"stable, random in", [](size_t n) { return pseudoRandom(n, 3, 300); }, nullptr, true},
  };
}

// What a decoding produced: an error, or the output and whether the stream
// reached the end of its last frame.
struct Outcome {
  // Zero means no error. Otherwise it holds the raw return value, so it can be compared directly
  // with error(...).
  size_t error = 0;
  bool complete = false;
  Bytes output;
};

// Gives the reference result. A fresh context per call keeps one case from influencing the next,
// and both buffers have exactly the stated sizes, so an access past the end meets the guard page.
// On failure the output stays empty and complete stays false, which is what checkCase compares
// against.
Outcome decodeOneShot(const Bytes& input, size_t capacity, const Configure& configure) {
  DCtxPtr dctx = makeDCtx();
  if (configure) configure(dctx.get());
  GuardedBuffer out(capacity);
  GuardedBuffer in(input.data(), input.size());
  Outcome o;
  size_t const r = VARN_decompressDCtx(dctx.get(), out.data(), capacity, in.data(), in.size());
  if (isError(r)) {
    o.error = r;
    return o;
  }
  o.complete = true;
  o.output.assign(out.data(), out.data() + r);
  return o;
}

// Feeds the input in pieces. Each input piece and (in buffered mode) each
// output piece is placed flush against a guard page, at the end of a slot
// reused from call to call; a caller may move its buffers like this as long
// as it presents unconsumed input again.
Outcome decodeStreaming(const Bytes& input, size_t capacity, const Cuts& cuts, const Configure& configure,
                        VARN_DCtx* reuse = nullptr) {
  // Owns the context when the caller passes none and frees it on return. With reuse set, the
  // context outlives this call and keeps its buffers, its parameters and, after an error, its
  // failed frame state.
  DCtxPtr owned;
  VARN_DCtx* dctx = reuse;
  if (!dctx) {
    owned = makeDCtx();
    dctx = owned.get();
  }
  if (configure) configure(dctx);
  // The parameter is switched on here but not off again, so a reused context would stay in stable
  // mode for a following buffered pattern. The callers that pass a context use buffered patterns.
  if (cuts.stable) {
    EXPECT_EQ(VARN_DCtx_setParameter(dctx, VARN_dp_stableOutput, 1), 0u);
  }
  GuardedBuffer inSlot(input.size());
  GuardedBuffer outSlot(capacity);
  Outcome o;
  size_t inPos = 0;
  size_t outPos = 0;
  size_t last = 1;
  // The limit turns a decoder that neither progresses nor reports an error into a failed test
  // rather than a hang. Byte-wise cutting needs roughly one call per input or output byte; the
  // factor 4 leaves slack, and the extra 64 leave room for the 16 idle calls before a stall is
  // reported, even with tiny inputs.
  for (size_t call = 0; call < 4 * input.size() + 4 * capacity + 64; ++call) {
    size_t const inPiece = std::min(input.size() - inPos, cuts.in(call));
    // The piece is aligned to the end of the slot, so its last byte touches the guard page. With
    // 100 bytes of input and a 7-byte piece it starts at offset 93. A piece of 0 bytes points at
    // the end itself, hence the check before memcpy.
    uint8_t* const inData = inSlot.data() + inSlot.size() - inPiece;
    if (inPiece) std::memcpy(inData, input.data() + inPos, inPiece);
    VARN_InBuffer in = {inData, inPiece, 0};
    size_t r;
    size_t produced;
    if (cuts.stable) {
      // Start and size are the same in each call, and the position carries on from the previous
      // one. A stable output is refused with VARN_errWrongDestinationBuffer if any of the three
      // differs, so this descriptor must not be cut into pieces.
      VARN_OutBuffer out = {outSlot.data(), capacity, outPos};
      r = VARN_decompressStream(dctx, &out, &in);
      produced = out.pos - outPos;
      if (!isError(r)) outPos = out.pos;
    } else {
      size_t const outPiece = std::min(capacity - outPos, cuts.out(call));
      uint8_t* const outData = outSlot.data() + outSlot.size() - outPiece;
      VARN_OutBuffer out = {outData, outPiece, 0};
      r = VARN_decompressStream(dctx, &out, &in);
      produced = out.pos;
      // The slot is overwritten by the next call, so the bytes are copied out now. This comes
      // before the error check, so a failing call may leave partial output in the outcome;
      // checkCase ignores the output when an error is expected.
      o.output.insert(o.output.end(), outData, outData + out.pos);
      outPos += out.pos;
    }
    if (isError(r)) {
      o.error = r;
      return o;
    }
    EXPECT_LE(in.pos, inPiece);
    inPos += in.pos;
    last = r;
    // Both conditions are needed. The result is also 0 at the end of an inner frame, for instance
    // after the first of two joined frames, when input is still left.
    if (inPos == input.size() && r == 0) break;
    // With the input used up, a call that consumes and produces nothing means the frame is
    // truncated. The nonzero last then makes the outcome incomplete. When the output is full
    // instead, the decoder leaves input unconsumed, so this break does not fire and the loop
    // continues until the stall error.
    if (inPos == input.size() && in.pos == 0 && produced == 0) break;  // wants more than there is
  }
  // In stable mode the slot itself accumulated the output, so it is taken in one piece here; in
  // buffered mode the output was appended call by call.
  if (cuts.stable) o.output.assign(outSlot.data(), outSlot.data() + outPos);
  o.complete = inPos == input.size() && last == 0;
  return o;
}

// The streaming outcome expected for a case, when it is not the one-shot's.
enum class StreamExpect { sameAsOneShot, incomplete, error, outputFull };

struct StreamCase {
  std::string name;
  Bytes input;
  // Total room for the decoded bytes of the whole input, across frames and calls. For buffered
  // streaming it bounds the sum of the output pieces, not the size of one piece.
  size_t capacity;
  StreamExpect expect = StreamExpect::sameAsOneShot;
  size_t streamError = 0;  // with StreamExpect::error
  // Applied to the context of both decoders before the first byte. A null value keeps the default
  // parameters.
  Configure configure = nullptr;
};

// Decodes to the 17 bytes "hello, zzzzzworld" (7 + 5 + 5). The tests rely on the layout: 6 bytes
// of header, then blocks of 3 + 7, 3 + 1 and 3 + 5 bytes, then 4 bytes of checksum, 32 in total or
// 28 without the checksum. Changing a block shifts the cut positions and the literal sizes used
// further down.
Bytes helloFrame(bool checksum = true) {
  FrameSpec spec;
  spec.checksum = checksum;
  return buildFrame(spec, {rawBlock("hello, "), rleBlock('z', 5), rawBlock("world")});
}

// A frame larger than the history buffer of its 1 KiB window, without a
// declared size: the buffered decoder has to wrap around its buffer.
Bytes wrappingFrame() {
  FrameSpec spec;
  spec.windowDescriptor = 0;  // 1 KiB
  spec.declareSize = false;
  spec.checksum = true;
  std::vector<Block> blocks;
  // The block sizes are chosen around two limits. No block exceeds 1024 bytes, the maximum for a 1
  // KiB window. Together the 93 raw and 47 RLE blocks give at least 140846 bytes, more than the
  // 133184-byte history buffer (1024 + 1024 + 131136), so it must wrap, and at most 143267, which
  // fits the case's capacity of 150000.
  for (int i = 0; i < 140; ++i) {
    if (i % 3 == 1) {
      blocks.push_back(rleBlock(uint8_t(i), 1024 - i % 7));
    } else {
      Bytes b(1000 + i % 24);
      // The pattern depends on the block number as well as the offset, so a block copied from the
      // wrong place in the wrapped buffer does not compare equal by accident.
      for (size_t k = 0; k < b.size(); ++k) b[k] = uint8_t(k * 31 + i);
      blocks.push_back(rawBlock(b));
    }
  }
  return buildFrame(spec, blocks);
}

// Compressed blocks whose matches stay inside their own block, in a frame
// whose 128 KiB window is far smaller than its content and whose size is not
// declared: the history buffer wraps many times. Sequence tables and the
// Huffman table are repeated from block to block (every block holds the
// same text, so the first block's tables serve them all).
Bytes wrappingCompressedFrame(Bytes* contentOut) {
  Bytes const piece = varn_test::sampleText(100000, 7);
  Bytes content;
  // Six copies make 600000 bytes, while a 128 KiB window gets a history buffer of 131072 + 131072
  // + 131136 = 393280 bytes. The decoder therefore has to return to the start of its buffer before
  // the frame ends.
  for (int i = 0; i < 6; ++i) content.insert(content.end(), piece.begin(), piece.end());
  varn_test::FrameBuilder builder;
  // The starting values of the three repeat offsets. The array lives outside the loop because this
  // history continues from block to block within a frame; starting it afresh per block would
  // encode offsets that the decoder resolves differently.
  uint32_t rep[3] = {1, 4, 8};
  Bytes body;
  size_t const blockSize = 100000;
  for (size_t start = 0, n = 0; start < content.size(); start += blockSize, ++n) {
    size_t const end = std::min(content.size(), start + blockSize);
    Bytes const slice(content.begin() + long(start), content.begin() + long(end));
    varn_test::BlockSpec spec;
    std::vector<varn_test::Match> matches;
    // The parser is handed just this block's slice, so a match cannot refer to an earlier block
    // even though all six blocks hold the same text.
    varn_test::greedyParse(slice, 0, slice.size(), &spec.literals, &matches);
    spec.sequences = varn_test::encodeOffsets(matches, rep);
    bool const first = n == 0;
    // The first block has to carry its Huffman tree and sequence tables, because the later modes
    // refer back to tables already seen in this frame. Using treeless4 or repeat in block 0 would
    // leave the decoder with nothing to reuse.
    spec.litMode = first ? varn_test::LitMode::huffman4 : varn_test::LitMode::treeless4;
    auto const mode = first ? varn_test::TableMode::compressed : varn_test::TableMode::repeat;
    spec.llMode = spec.ofMode = spec.mlMode = mode;
    Bytes const block = builder.compressedBlock(spec);
    // Type 2 marks a compressed block. The last argument sets the last-block flag, which has to
    // appear on exactly one block, the one whose end is the end of the content.
    varn_test::appendBlockHeader(body, 2, block.size(), end == content.size());
    body.insert(body.end(), block.begin(), block.end());
  }
  Bytes frame;
  // The 10 extra bytes are the magic number (4), the descriptor (1), the window byte (1) and the
  // checksum (4).
  frame.reserve(body.size() + 10);
  putLE(frame, 0xFD2FB528u, 4);
  frame.push_back(0x04);  // checksum, no size
  frame.push_back(0x38);  // window 128 KiB
  frame.insert(frame.end(), body.begin(), body.end());
  // The frame checksum is the low 32 bits of XXH64 with seed 0, taken over the decoded content and
  // not over the compressed body.
  putLE(frame, uint32_t(XXH64(content.data(), content.size(), 0)), 4);
  *contentOut = content;
  return frame;
}

std::vector<StreamCase> streamCases() {
  FrameSpec windowed;
  windowed.windowDescriptor = 0x08;  // 1.125 KiB
  windowed.declareSize = false;
  FrameSpec magicless;
  magicless.magic = false;
  FrameSpec withId;
  withId.dictIdBytes = 2;
  withId.dictId = 300;
  Bytes const hello = helloFrame();
  Bytes badChecksum = hello;
  // The checksum ends the frame, so flipping a bit in the last byte leaves the blocks intact and
  // the mismatch shows up after all 17 bytes are decoded.
  badChecksum.back() ^= 0x40;
  Bytes wrongSize = buildFrame(FrameSpec{}, {rawBlock("abc")});
  // Byte 5 is the one-byte content size, after 4 bytes of magic and the descriptor. It now
  // declares 4 bytes while the only block yields 3.
  wrongSize[5] = 4;
  Bytes reservedBlock = buildFrame(FrameSpec{}, {rawBlock("abc")});
  // Byte 6 is the first byte of the block header. Its bits 1 and 2 hold the block type, so setting
  // both gives type 3, the reserved one.
  reservedBlock[6] |= 6;
  Bytes reservedBit = hello;
  // Byte 4 is the frame descriptor, and bit 3 in it is reserved and must be zero.
  reservedBit[4] |= 0x08;
  // Two blocks of the maximum size, 131072 bytes, raw and RLE, followed by a short one. The sum is
  // 262221, which the table uses as the exact capacity.
  Bytes const bigBlocks = buildFrame(FrameSpec{}, {rawBlock(Bytes(131072, 'r')), rleBlock('s', 131072),
                                                    rawBlock(Bytes(77, 't'))});
  auto const setMagicless = [](VARN_DCtx* d) { VARN_DCtx_setFormat(d, VARN_formatMagicless); };
  auto const ignoreChecksum = [](VARN_DCtx* d) { VARN_DCtx_setParameter(d, VARN_dp_ignoreChecksum, 1); };

  // Each row gives a name, the input, the capacity and, where needed, the expectation, the
  // stream's error and a configure function. The names are more than labels:
  // Bufferless.MatchesOneShot skips "magic-less" and "checksum mismatch ignored" by comparing
  // them, so a renamed row would be run there without its configuration.
  std::vector<StreamCase> cases = {
      {"one frame", hello, 64},
      {"exact capacity", hello, 17},
      {"two frames", concat({hello, hello}), 64},
      {"skippable frames around", concat({skippableFrame(0, {9, 9}), hello, skippableFrame(15, {})}), 64},
      {"skippable alone", skippableFrame(1, {1, 2, 3}), 1},
      {"empty frame", buildFrame(FrameSpec{}, {rawBlock("")}), 1},
      {"empty blocks inside", buildFrame(FrameSpec{}, {rawBlock(""), rawBlock("ab"), rleBlock('c', 0), rawBlock("")}),
       8},
      {"windowed, no size", buildFrame(windowed, {rawBlock("abc"), rleBlock('x', 1152), rawBlock("def")}), 1200},
      {"full-size blocks", bigBlocks, 262221},
      {"history buffer wraps", wrappingFrame(), 150000},
      {"magic-less", buildFrame(magicless, {rawBlock("abc"), rleBlock('q', 3)}), 16, StreamExpect::sameAsOneShot, 0,
       setMagicless},
      {"dictionary ID without dictionary", buildFrame(withId, {rawBlock("x")}), 8},
      {"declared size differs", wrongSize, 8},
      {"checksum mismatch", badChecksum, 64},
      {"checksum mismatch ignored", badChecksum, 64, StreamExpect::sameAsOneShot, 0, ignoreChecksum},
      {"reserved block type", reservedBlock, 8},
      {"reserved descriptor bit", reservedBit, 64},
      {"legacy magic", {0x27, 0xB5, 0x2F, 0xFD, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
      {"window too large by default", buildFrame([] { FrameSpec s; s.windowDescriptor = 0x89; s.declareSize = false;
                                                       return s; }(), {rawBlock("x")}),
       8, StreamExpect::error, error(VARN_errFrameNeedsTooMuchMemory)},
      // The one-shot decoder says the input is short; a stream just waits.
      {"truncated block", Bytes(hello.begin(), hello.begin() + 12), 64, StreamExpect::incomplete},
      {"header only", Bytes(hello.begin(), hello.begin() + 6), 64, StreamExpect::incomplete},
      {"checksum missing", Bytes(hello.begin(), hello.end() - 4), 64, StreamExpect::incomplete},
      {"skippable truncated", {0x50, 0x2A, 0x4D, 0x18, 5, 0, 0, 0, 1}, 8, StreamExpect::incomplete},
      {"4 bytes of input", {0x28, 0xB5, 0x2F, 0xFD}, 8, StreamExpect::incomplete},
      // After a frame the one-shot loop reports bytes that are no frame as a
      // wrong source size; the stream sees the start of a frame with an
      // unknown magic.
      {"trailing garbage", concat({hello, {1, 2, 3, 4, 5, 6, 7}}), 64, StreamExpect::error,
       error(VARN_errUnknownMagic)},
      {"trailing 3 bytes", concat({hello, {0, 0, 0}}), 64, StreamExpect::error, error(VARN_errUnknownMagic)},
      {"skippable huge size", {0x50, 0x2A, 0x4D, 0x18, 0xF8, 0xFF, 0xFF, 0xFF}, 8},
  };
  Bytes const text = varn_test::sampleText(200000, 3);
  Bytes const binary = varn_test::sampleBinary(70000, 5);
  Bytes const compressedText = varn_test::compressForTest(text);
  Bytes wrapped;
  Bytes const wrapping = wrappingCompressedFrame(&wrapped);
  Bytes corrupt = compressedText;
  // One flipped bit in the middle of the compressed data. The row names no error code of its own;
  // the requirement is that streaming ends with the same result as the one-shot decoder, whatever
  // that is.
  corrupt[corrupt.size() / 2] ^= 0x10;
  cases.push_back({"compressed text", compressedText, text.size()});
  cases.push_back({"compressed binary, small blocks", varn_test::compressForTest(binary, 4096), binary.size()});
  cases.push_back({"compressed, history buffer wraps", wrapping, wrapped.size()});
  cases.push_back({"compressed frames and raw frames",
                   concat({varn_test::compressForTest(Bytes(text.begin(), text.begin() + 5000)), hello,
                           varn_test::compressForTest(binary, 1000)}),
                   5000 + 17 + binary.size()});
  // One byte short of the content. The expected code depends on the cut pattern, because a stable
  // output is refused up front while a buffered one runs until it stalls.
  cases.push_back({"compressed, output one short", compressedText, text.size() - 1, StreamExpect::outputFull});
  cases.push_back({"raw, output one short", hello, 16, StreamExpect::outputFull});
  cases.push_back({"compressed, corrupted", corrupt, text.size()});
  return cases;
}

// Decodes the input with both decoders and compares them as the case demands. For sameAsOneShot
// the error codes must be equal, and the output is compared when the reference succeeded. For
// incomplete the one-shot decoder must fail while the stream reports neither an error nor
// completion. For error just the stream's code is checked, since the one-shot code is allowed to
// differ.
void checkCase(const StreamCase& c, const Cuts& cuts) {
  SCOPED_TRACE(c.name + " / " + cuts.name);
  Outcome const ref = decodeOneShot(c.input, c.capacity, c.configure);
  Outcome const got = decodeStreaming(c.input, c.capacity, cuts, c.configure);
  switch (c.expect) {
    case StreamExpect::sameAsOneShot:
      EXPECT_EQ(got.error, ref.error) << VARN_getErrorName(got.error) << " vs " << VARN_getErrorName(ref.error);
      EXPECT_EQ(got.complete, ref.complete);
      if (!ref.error) {
        EXPECT_TRUE(got.output == ref.output);
      }
      break;
    case StreamExpect::incomplete:
      EXPECT_NE(ref.error, 0u);
      EXPECT_EQ(got.error, 0u) << VARN_getErrorName(got.error);
      EXPECT_FALSE(got.complete);
      break;
    case StreamExpect::error:
      EXPECT_EQ(got.error, c.streamError) << VARN_getErrorName(got.error);
      break;
    case StreamExpect::outputFull:
      // A buffered stream waits for room until it sees it stalled; a stable
      // output too small for the declared size is refused at once.
      EXPECT_EQ(ref.error, error(VARN_errDestinationTooSmall));
      EXPECT_EQ(got.error, cuts.stable ? error(VARN_errDestinationTooSmall) : error(VARN_errStalledOutputFull))
          << VARN_getErrorName(got.error);
      break;
  }
}

TEST(Stream, MatchesOneShotForEveryCut) {
  for (const StreamCase& c : streamCases())
    for (const Cuts& cuts : cutPatterns()) checkCase(c, cuts);
}

// A stable output smaller than the declared content is refused at the
// header; buffered output of any size just takes longer.
// A magic-less stream has no skippable frames: bytes 53 2A 4D 18 read as a
// descriptor naming dictionary 0x184D and a 256-byte content. The
// single-pass shortcut once scanned and decoded them in the standard format,
// skipping them as a skippable frame and then decoding the frame behind, so
// the whole input in one call gave 3000 bytes while small pieces gave a
// dictionary mismatch. Every way of cutting the stream must agree.
TEST(Stream, RegressionMagiclessShortcutFollowsTheContextFormat) {
  FrameSpec magicless;
  magicless.magic = false;
  // Read as a standard frame, the first 8 bytes are a skippable magic with size 0. Read without a
  // magic, they are a complete header: descriptor 0x53, window byte 0x2A, the 4-byte dictionary ID
  // 4D 18 00 00, and a 2-byte size of 0, which is stored with a bias of 256. No dictionary is
  // loaded, so the mismatch must follow in this format.
  Bytes const input = concat({{0x53, 0x2A, 0x4D, 0x18, 0, 0, 0, 0}, buildFrame(magicless, {rleBlock('z', 3000)})});
  auto const setMagicless = [](VARN_DCtx* d) { VARN_DCtx_setFormat(d, VARN_formatMagicless); };
  for (const Cuts& cuts : cutPatterns()) {
    SCOPED_TRACE(cuts.name);
    Outcome const got = decodeStreaming(input, 4096, cuts, setMagicless);
    EXPECT_EQ(got.error, error(VARN_errDictionaryMismatch)) << VARN_getErrorName(got.error);
  }
  // A frame that does fit the shortcut still takes it, magic-less or not.
  Bytes const content(3000, 'z');
  Bytes const frame = buildFrame(magicless, {rleBlock('z', 3000)});
  for (const Cuts& cuts : cutPatterns()) {
    SCOPED_TRACE(cuts.name);
    Outcome const got = decodeStreaming(frame, 4096, cuts, setMagicless);
    EXPECT_EQ(got.error, 0u) << VARN_getErrorName(got.error);
    EXPECT_TRUE(got.complete);
    EXPECT_TRUE(got.output == content);
  }
}

TEST(Stream, StableOutputTooSmallForDeclaredSize) {
  Bytes const hello = helloFrame();
  DCtxPtr d = makeDCtx();
  ASSERT_EQ(VARN_DCtx_setParameter(d.get(), VARN_dp_stableOutput, 1), 0u);
  // One byte less than the 17 the header declares. The complete frame is offered in a single call,
  // so the refusal must come from that call.
  char out[16];
  VARN_OutBuffer o = {out, sizeof out, 0};
  VARN_InBuffer i = {hello.data(), hello.size(), 0};
  EXPECT_EQ(VARN_decompressStream(d.get(), &o, &i), error(VARN_errDestinationTooSmall));
}

TEST(Stream, StableOutputMustNotMove) {
  Bytes const hello = helloFrame();
  DCtxPtr d = makeDCtx();
  ASSERT_EQ(VARN_DCtx_setParameter(d.get(), VARN_dp_stableOutput, 1), 0u);
  char out[64];
  char other[64];
  VARN_OutBuffer o = {out, sizeof out, 0};
  // Ten bytes cover the header (6), the first block header (3) and one byte of its content. The
  // frame is therefore under way when the buffer is changed below, and the decoder has a previous
  // descriptor to compare with.
  VARN_InBuffer i = {hello.data(), 10, 0};
  ASSERT_FALSE(isError(VARN_decompressStream(d.get(), &o, &i)));
  // Each entry changes one field of the expected descriptor and keeps the other two, so the start,
  // the size and the position are shown to be checked separately.
  struct Move {
    const char* name;
    VARN_OutBuffer buffer;
  } const moves[] = {
      {"other start", {other, o.size, o.pos}},
      {"other size", {out, o.size - 1, o.pos}},
      {"other position", {out, o.size, o.pos + 1}},
  };
  for (const Move& m : moves) {
    VARN_OutBuffer moved = m.buffer;
    // Unconsumed input is offered along with the moved buffer, so the refusal cannot be put down
    // to a lack of input. The refused calls must also leave the frame untouched, since it is
    // finished with the original descriptor afterwards.
    VARN_InBuffer more = {hello.data(), hello.size(), i.pos};
    EXPECT_EQ(VARN_decompressStream(d.get(), &moved, &more), error(VARN_errWrongDestinationBuffer)) << m.name;
  }
  // The same descriptor again goes on to the end of the frame.
  VARN_InBuffer rest = {hello.data(), hello.size(), i.pos};
  EXPECT_EQ(VARN_decompressStream(d.get(), &o, &rest), 0u);
  EXPECT_EQ(o.pos, 17u);
  EXPECT_EQ(0, std::memcmp(out, "hello, zzzzzworld", 17));
}

TEST(Stream, HostilePositions) {
  Bytes const hello = helloFrame();
  DCtxPtr d = makeDCtx();
  char out[64];
  struct Case {
    const char* name;
    VARN_OutBuffer o;
    VARN_InBuffer i;
    size_t expected;
  } const cases[] = {
      {"input position past size", {out, 64, 0}, {hello.data(), 4, 5}, error(VARN_errWrongSourceSize)},
      {"output position past size", {out, 8, 9}, {hello.data(), 4, 0}, error(VARN_errDestinationTooSmall)},
      {"null input with a size", {out, 8, 0}, {nullptr, 4, 0}, error(VARN_errWrongSourceSize)},
      {"null output with a size", {nullptr, 8, 0}, {hello.data(), 4, 0}, error(VARN_errNullDestination)},
  };
  // One context serves all cases on purpose. These refusals happen before any decoding, so they
  // must not change the positions or leave the context unusable, and the empty call at the end of
  // the test still has to succeed on it.
  for (const Case& c : cases) {
    VARN_OutBuffer o = c.o;
    VARN_InBuffer i = c.i;
    EXPECT_EQ(VARN_decompressStream(d.get(), &o, &i), c.expected) << c.name;
    EXPECT_EQ(o.pos, c.o.pos) << c.name;
    EXPECT_EQ(i.pos, c.i.pos) << c.name;
  }
  // Here the buffer descriptors themselves are missing, which is reported differently from a
  // descriptor holding a null data pointer.
  EXPECT_EQ(VARN_decompressStream(d.get(), nullptr, nullptr), error(VARN_errGeneric));
  // Null buffers of size 0 are fine.
  VARN_OutBuffer o = {nullptr, 0, 0};
  VARN_InBuffer i = {nullptr, 0, 0};
  EXPECT_FALSE(isError(VARN_decompressStream(d.get(), &o, &i)));
}

TEST(Stream, SimpleArgsWritesPositionsBackOnError) {
  Bytes bad = helloFrame();
  // Damages the last byte of the checksum and leaves the content valid, so that the failure falls
  // on the very last input byte.
  bad.back() ^= 1;
  DCtxPtr d = makeDCtx();
  char out[64];
  size_t dstPos = 0, srcPos = 0;
  // The first call decodes up to the checksum (all but its last byte), the
  // second fails on the checksum.
  size_t r = VARN_decompressStream_simpleArgs(d.get(), out, sizeof out, &dstPos, bad.data(), bad.size() - 1, &srcPos);
  ASSERT_FALSE(isError(r));
  EXPECT_EQ(srcPos, bad.size() - 1);
  EXPECT_EQ(dstPos, 17u);
  r = VARN_decompressStream_simpleArgs(d.get(), out, sizeof out, &dstPos, bad.data(), bad.size(), &srcPos);
  EXPECT_EQ(r, error(VARN_errChecksumMismatch));
  // The byte that completed the bad checksum is not counted as consumed, and the 17 bytes
  // delivered earlier stay counted. A caller can thus tell where decoding stopped even though the
  // call returned an error.
  EXPECT_EQ(srcPos, bad.size() - 1);
  EXPECT_EQ(dstPos, 17u);
}

TEST(Stream, HintsUntilCompleteThenZero) {
  Bytes const hello = helloFrame();
  DCtxPtr d = makeDCtx();
  char out[64];
  VARN_OutBuffer o = {out, sizeof out, 0};
  for (size_t k = 0; k < hello.size(); ++k) {
    // The same buffer start with a size one larger each time, so every call offers exactly one new
    // byte. Each must be consumed at once, because there is room for the whole output.
    VARN_InBuffer i = {hello.data(), k + 1, k};
    size_t const r = VARN_decompressStream(d.get(), &o, &i);
    ASSERT_FALSE(isError(r)) << k;
    EXPECT_EQ(i.pos, k + 1);
    if (k + 1 < hello.size()) {
      EXPECT_GT(r, 0u) << k;
    } else {
      EXPECT_EQ(r, 0u);
    }
  }
  EXPECT_EQ(o.pos, 17u);
  // The first hint asks for the rest of the smallest header plus a block header.
  DCtxPtr e = makeDCtx();
  VARN_OutBuffer o2 = {out, sizeof out, 0};
  VARN_InBuffer i2 = {hello.data(), 0, 0};
  EXPECT_EQ(VARN_decompressStream(e.get(), &o2, &i2), 9u);
  i2 = {hello.data(), 3, 0};
  // Three bytes of the frame start are taken in by this call, so the hint falls from 9 to 6. It
  // counts what is still missing and not the full header again.
  EXPECT_EQ(VARN_decompressStream(e.get(), &o2, &i2), 6u);
}

// Output that does not fit in the caller's buffer is held back with one
// input byte, so a caller looping on "input left" comes back for it.
TEST(Stream, HoldsOneInputByteWhileOutputIsPending) {
  // Without a checksum the last byte of the last block is also the last byte of the frame, so the
  // end of decoding and the pending output meet in the same call.
  Bytes const hello = helloFrame(false);
  DCtxPtr d = makeDCtx();
  char out[64];
  VARN_OutBuffer o = {out, 15, 0};  // room for 15 of the 17 bytes
  VARN_InBuffer i = {hello.data(), hello.size(), 0};
  size_t r = VARN_decompressStream(d.get(), &o, &i);
  // The whole frame is decoded, but 2 bytes wait in the history buffer.
  ASSERT_EQ(r, 1u);
  EXPECT_EQ(i.pos, hello.size() - 1);
  EXPECT_EQ(o.pos, 15u);
  // Only the size grows; the position stays at 15. The next call delivers the 2 waiting bytes and
  // then takes the held input byte, which is what lets the result drop to 0.
  o.size = 64;
  r = VARN_decompressStream(d.get(), &o, &i);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(i.pos, hello.size());
  EXPECT_EQ(o.pos, 17u);
  EXPECT_EQ(0, std::memcmp(out, "hello, zzzzzworld", 17));
}

// The 16th call in a row without progress turns into an error, while the 15 before it return
// normally. Both a missing output room and a missing input are driven to that limit, and then
// progress is shown to restart the count.
TEST(Stream, StallDetection) {
  Bytes const hello = helloFrame();
  struct Case {
    const char* name;
    size_t outRoom;
    size_t expected;
  } const cases[] = {
      {"no output room", 0, error(VARN_errStalledOutputFull)},
      {"no input", 1, error(VARN_errStalledInputEmpty)},
  };
  for (const Case& c : cases) {
    DCtxPtr d = makeDCtx();
    char out[64];
    VARN_OutBuffer o = {out, 64, 0};
    VARN_InBuffer i = {hello.data(), 6, 0};  // the frame header
    ASSERT_FALSE(isError(VARN_decompressStream(d.get(), &o, &i)));
    // With outRoom 0 the size equals the position, so nothing can be written; with 1 there is room
    // and the missing input is to blame. The first case also has no input, which shows that a full
    // output is reported in preference to an empty input.
    o.size = o.pos + c.outRoom;
    size_t r = 0;
    for (int n = 1; n <= 16; ++n) {
      // Size equal to position means no new input, while the pointer itself stays valid.
      VARN_InBuffer empty = {hello.data(), i.pos, i.pos};
      r = VARN_decompressStream(d.get(), &o, &empty);
      if (n < 16) {
        ASSERT_FALSE(isError(r)) << c.name << " call " << n;
      }
    }
    EXPECT_EQ(r, c.expected) << c.name;
    // Progress clears the count.
    DCtxPtr e = makeDCtx();
    VARN_OutBuffer o2 = {out, 64, 0};
    VARN_InBuffer i2 = {hello.data(), 6, 0};
    VARN_decompressStream(e.get(), &o2, &i2);
    for (int n = 0; n < 40; ++n) {
      // Every tenth call brings one more byte, so there are at most 9 idle calls in a row. Over 40
      // calls that makes 36 idle ones, well over 16, so the loop would fail if the count were not
      // cleared by the 4 productive calls.
      VARN_InBuffer step = {hello.data(), n % 10 == 9 ? i2.pos + 1 : i2.pos, i2.pos};
      ASSERT_FALSE(isError(VARN_decompressStream(e.get(), &o2, &step))) << n;
      i2.pos = step.pos;
    }
  }
}

TEST(Stream, ContextReusedAcrossFramesAndErrors) {
  DCtxPtr d = makeDCtx();
  Bytes const hello = helloFrame();
  Bytes bad = hello;
  bad.back() ^= 1;
  // Each round decodes two joined frames, then fails on a bad checksum, then resets the frame
  // state. Several rounds are needed because the next round's success is what proves that the
  // reset made the context usable again after the error.
  for (int round = 0; round < 3; ++round) {
    Outcome const good = decodeStreaming(concat({hello, hello}), 64, cutPatterns()[1], nullptr, d.get());
    EXPECT_TRUE(good.complete);
    EXPECT_EQ(std::string(good.output.begin(), good.output.end()), "hello, zzzzzworldhello, zzzzzworld");
    Outcome const failed = decodeStreaming(bad, 64, cutPatterns()[4], nullptr, d.get());
    EXPECT_EQ(failed.error, error(VARN_errChecksumMismatch));
    EXPECT_EQ(VARN_DCtx_reset(d.get(), VARN_resetFrameState), 0u);
  }
}

// ---------------------------------------------------------------------------
// Bounded memory.

// An allocator that counts and can refuse.
struct CountingAllocator {
  // Updated before the refusal check, so a request that is turned down is recorded too.
  // WindowLimitRefusesBeforeAllocating relies on this to learn the size of a buffer it does not
  // let through.
  size_t largest = 0;
  size_t calls = 0;
  // Requests strictly larger than this get a null pointer; the default lets everything through to
  // malloc. Tests change it after the context exists to make just the later buffer allocation
  // fail.
  size_t refuseAbove = size_t(-1);
  static void* alloc(void* opaque, size_t size) {
    auto* self = static_cast<CountingAllocator*>(opaque);
    self->calls++;
    if (size > self->largest) self->largest = size;
    if (size > self->refuseAbove) return nullptr;
    return std::malloc(size);
  }
  static void release(void*, void* p) { std::free(p); }
  // The context keeps the address of this object as its opaque pointer, so the object must stay in
  // place and outlive the context, including the call that frees it.
  VARN_CustomMem mem() { return VARN_CustomMem{alloc, release, this}; }
};

// Returns a complete frame, not just its header: a one-byte raw block follows. The size is left
// undeclared so that the window alone determines the buffers.
Bytes windowFrameHeader(uint8_t windowDescriptor) {
  FrameSpec s;
  s.windowDescriptor = windowDescriptor;
  s.declareSize = false;
  return buildFrame(s, {rawBlock("x")});
}

TEST(StreamMemory, WindowLimitRefusesBeforeAllocating) {
  struct Case {
    const char* name;
    // The upper five bits are an exponent above 2^10, and the lower three add eighths of that
    // power. For 0x89 the exponent is 17 and the fraction 1, which gives 2^27 + 2^24; for 0xAF
    // they are 21 and 7, which gives 2^31 + 7 * 2^28.
    uint8_t descriptor;
    int maxWindowLog;  // 0: default
    size_t expected;
  } const cases[] = {
      {"2^27 accepted by default", 0x88, 0, 0},
      {"2^27 + 2^24 refused by default", 0x89, 0, error(VARN_errFrameNeedsTooMuchMemory)},
      {"2^27 + 2^24 with log 28", 0x89, 28, 0},
      {"2^31 + 7 * 2^28 with log 31", 0xAF, 31, error(VARN_errFrameNeedsTooMuchMemory)},
      {"1 KiB with log 10", 0x00, 10, 0},
      {"1.125 KiB with log 10", 0x01, 10, error(VARN_errFrameNeedsTooMuchMemory)},
  };
  for (const Case& c : cases) {
    CountingAllocator counter;
    // One MiB lets the context and the buffers of a 1 KiB window through. A window of 2^27 is thus
    // accepted by the limit check but ends as VARN_errOutOfMemory, without the test having to
    // obtain that much memory.
    counter.refuseAbove = 1 << 20;  // accepted large windows fail to allocate
    VARN_DCtx* d = VARN_createDCtx_advanced(counter.mem());
    ASSERT_NE(d, nullptr);
    // Zero skips the call instead of being passed on. Setting the parameter to 0 yields a limit of
    // exactly 2^27, one byte below the limit a new context starts with, so it would not exercise
    // the untouched default.
    if (c.maxWindowLog) {
      ASSERT_EQ(VARN_DCtx_setParameter(d, VARN_dp_maxWindowLog, c.maxWindowLog), 0u);
    }
    // Taken after the context is created, so an equal count later means that the refused frame
    // triggered no allocation at all.
    size_t const callsBefore = counter.calls;
    Bytes const frame = windowFrameHeader(c.descriptor);
    char out[8];
    VARN_OutBuffer o = {out, sizeof out, 0};
    VARN_InBuffer i = {frame.data(), frame.size(), 0};
    size_t const r = VARN_decompressStream(d, &o, &i);
    if (c.expected) {
      EXPECT_EQ(r, c.expected) << c.name;
      EXPECT_EQ(counter.calls, callsBefore) << c.name << ": allocated before refusing";
      EXPECT_EQ(VARN_sizeof_DStream(d), VARN_estimateDCtxSize()) << c.name;
    } else {
      uint64_t const window = [&] {
        VARN_FrameHeader h;
        VARN_getFrameHeader(&h, frame.data(), frame.size());
        return h.windowBytes;
      }();
      size_t const expectedBuffer = VARN_decodingBufferSize_min(window, VARN_unknownSizeMark);
      // Separates the windows whose buffers exceed the allocator's limit. For 1 KiB the sum is
      // 263232, below 1048576, so decoding succeeds; for 2^27 and more it is far above.
      if (window + 131072 + 131136 > (1u << 20)) {
        EXPECT_EQ(r, error(VARN_errOutOfMemory)) << c.name;
        EXPECT_EQ(VARN_sizeof_DStream(d), VARN_estimateDCtxSize()) << c.name << ": sizes left at 0";
      } else {
        EXPECT_EQ(r, 0u) << c.name << VARN_getErrorName(r);
        // The 1024 bytes are the input buffer, which holds one block and is bounded by the window.
        // The history buffer adds 1024 + 1024 + 131136 = 133184 bytes.
        EXPECT_EQ(VARN_sizeof_DStream(d), VARN_estimateDCtxSize() + 1024 + expectedBuffer) << c.name;
      }
      // Input and history buffers come from a single request, so the largest one is their sum:
      // 1024 + 133184 = 134208 for the 1 KiB window. The context's own allocation is counted as
      // well and has to stay below that.
      EXPECT_EQ(counter.largest, std::min<size_t>(window, 131072) + expectedBuffer) << c.name;
    }
    VARN_freeDStream(d);
  }
}

TEST(StreamMemory, AllocationFailureIsRetried) {
  CountingAllocator counter;
  counter.refuseAbove = 0;  // context allocation is the first call: allow it
  counter.refuseAbove = size_t(-1);
  VARN_DCtx* d = VARN_createDCtx_advanced(counter.mem());
  // Lowered after the context was created, so the refusal hits the stream buffers, which are
  // requested once the header has been read.
  counter.refuseAbove = 100;
  Bytes const frame = windowFrameHeader(0x00);
  char out[8];
  VARN_OutBuffer o = {out, sizeof out, 0};
  VARN_InBuffer i = {frame.data(), frame.size(), 0};
  EXPECT_EQ(VARN_decompressStream(d, &o, &i), error(VARN_errOutOfMemory));
  EXPECT_EQ(VARN_sizeof_DStream(d), VARN_estimateDCtxSize());
  counter.refuseAbove = size_t(-1);
  EXPECT_EQ(VARN_DCtx_reset(d, VARN_resetFrameState), 0u);
  // The reset dropped the partly read frame, so its input has to be presented again from the first
  // byte. The output position is still 0, since the failed call wrote nothing.
  i.pos = 0;
  EXPECT_EQ(VARN_decompressStream(d, &o, &i), 0u);
  EXPECT_EQ(o.pos, 1u);
  VARN_freeDStream(d);
}

TEST(StreamMemory, ContentSizeBoundsTheHistoryBuffer) {
  FrameSpec s;
  s.windowDescriptor = 0x00;  // 1 KiB window
  s.sizeBytes = 4;
  // The content is 60 + 40 = 100 bytes, far less than the 1 KiB window. The history buffer may
  // then be cut to the declared size, while the input buffer still follows the window.
  Bytes const frame = buildFrame(s, {rawBlock(Bytes(60, 'a')), rleBlock('b', 40)});
  DCtxPtr d = makeDCtx();
  // A single byte of output cannot take the 100-byte frame directly, so the decoder has to set up
  // its own buffers, which are inspected below.
  char out[1];
  VARN_OutBuffer o = {out, 1, 0};
  VARN_InBuffer i = {frame.data(), frame.size(), 0};
  ASSERT_FALSE(isError(VARN_decompressStream(d.get(), &o, &i)));
  EXPECT_EQ(d->stream.outputBufferSize, 100u);
  EXPECT_EQ(d->stream.inputBufferSize, 1024u);
  EXPECT_EQ(VARN_decodingBufferSize_min(1024, 100), 100u);
}

// After 128 frames that need far less than the buffers hold, the buffers
// are made again at the size needed.
TEST(StreamMemory, OversizedBuffersShrinkAfterAStreak) {
  DCtxPtr d = makeDCtx();
  FrameSpec big;
  big.windowDescriptor = 0x50;  // 1 MiB
  big.declareSize = false;
  Bytes const bigFrame = buildFrame(big, {rawBlock("x")});
  Bytes const small = buildFrame(FrameSpec{}, {rawBlock("tiny")});
  // Feeding one byte at a time with one byte of room keeps the frames from being decoded in a
  // single pass, so every frame goes through the internal buffers and is compared with their size.
  Cuts const byteWise = cutPatterns()[1];
  ASSERT_TRUE(decodeStreaming(bigFrame, 8, byteWise, nullptr, d.get()).complete);
  size_t const bigSize = VARN_sizeof_DStream(d.get());
  // The streak is counted in the context, across separate decodeStreaming calls. The first 127
  // small frames must leave the buffers alone; the 128th replaces them.
  for (int n = 1; n <= 128; ++n) {
    ASSERT_TRUE(decodeStreaming(small, 8, byteWise, nullptr, d.get()).complete);
    if (n < 128) {
      ASSERT_EQ(VARN_sizeof_DStream(d.get()), bigSize) << n;
    }
  }
  // The small frame declares 4 bytes of content, which also serve as its window, so the input
  // buffer and the history buffer shrink to 4 bytes each.
  EXPECT_EQ(VARN_sizeof_DStream(d.get()), VARN_estimateDCtxSize() + 4 + 4);
}

TEST(StreamMemory, StaticStream) {
  FrameSpec s;
  s.windowDescriptor = 0x00;
  s.declareSize = false;
  s.checksum = true;
  Bytes content;
  Bytes const frame = buildFrame(s, {rawBlock(Bytes(1000, 'q')), rleBlock('r', 1024), rawBlock("end")}, &content);
  size_t const need = VARN_estimateDStreamSize_fromFrame(frame.data(), frame.size());
  ASSERT_EQ(need, VARN_estimateDStreamSize(1024));
  // A vector of uint64_t gives the workspace 8-byte alignment, and the division is rounded up. The
  // exact need is passed on below, not the slightly larger vector size, so the estimate is tested
  // to the byte.
  std::vector<uint64_t> workspace(need / 8 + 1);
  VARN_DStream* d = VARN_initStaticDStream(workspace.data(), need);
  ASSERT_NE(d, nullptr);
  Outcome const o = decodeStreaming(frame, content.size(), cutPatterns()[5], nullptr, d);
  EXPECT_TRUE(o.complete);
  EXPECT_TRUE(o.output == content);
  // The memory belongs to the caller, so the library refuses to free such a stream and reports an
  // error. The stream stays usable, as the parameter calls after this show.
  EXPECT_EQ(VARN_freeDStream(d), error(VARN_errOutOfMemory));
  // A context in fixed memory does not support this parameter's value 1. The value 2 on the next
  // line gets the bounds error instead, so the range is checked before that restriction.
  EXPECT_EQ(VARN_DCtx_setParameter(d, VARN_dp_multipleDDicts, 1), error(VARN_errUnsupportedParameter));
  EXPECT_EQ(VARN_DCtx_setParameter(d, VARN_dp_multipleDDicts, 2), error(VARN_errParameterOutOfBounds));

  // This builds a new stream over the same workspace, so d must not be used from here on. One byte
  // less still holds the context, so initialisation succeeds and the shortage appears when the
  // frame asks for its buffers.
  VARN_DStream* small = VARN_initStaticDStream(workspace.data(), need - 1);
  ASSERT_NE(small, nullptr);
  char out[8];
  VARN_OutBuffer ob = {out, sizeof out, 0};
  VARN_InBuffer ib = {frame.data(), frame.size(), 0};
  EXPECT_EQ(VARN_decompressStream(small, &ob, &ib), error(VARN_errOutOfMemory));
}

TEST(StreamMemory, SizeQueries) {
  // One full block of 131072 bytes plus the 3-byte header of the next block.
  EXPECT_EQ(VARN_DStreamInSize(), 131075u);
  EXPECT_EQ(VARN_DStreamOutSize(), 131072u);
  EXPECT_EQ(VARN_decodingBufferSize_min(1 << 20, VARN_unknownSizeMark), (1u << 20) + 131072 + 131136);
  // The middle term is the largest block, which is the smaller of the window and 128 KiB. That
  // gives 131072 for the 1 MiB window above and 1000 here.
  EXPECT_EQ(VARN_decodingBufferSize_min(1000, VARN_unknownSizeMark), 1000u + 1000 + 131136);
  EXPECT_EQ(VARN_estimateDStreamSize(1 << 20),
            VARN_estimateDCtxSize() + 131072 + (1u << 20) + 131072 + 131136);
  Bytes const tooBig = windowFrameHeader(0xAF);
  EXPECT_EQ(VARN_estimateDStreamSize_fromFrame(tooBig.data(), tooBig.size()),
            error(VARN_errFrameNeedsTooMuchMemory));
  Bytes const max = windowFrameHeader(0xA8);  // 2^31
  EXPECT_FALSE(isError(VARN_estimateDStreamSize_fromFrame(max.data(), max.size())));
  // The header of this frame takes 6 bytes, with the window byte last. Five bytes stop just before
  // it, so no window can be read and the input counts as too short.
  EXPECT_EQ(VARN_estimateDStreamSize_fromFrame(max.data(), 5), error(VARN_errWrongSourceSize));
  Bytes const legacy = {0x27, 0xB5, 0x2F, 0xFD, 0, 0};
  EXPECT_EQ(VARN_estimateDStreamSize_fromFrame(legacy.data(), legacy.size()), error(VARN_errUnknownMagic));
}

// ---------------------------------------------------------------------------
// Parameters and reset.

TEST(DecoderParameters, BoundsAndValues) {
  struct Case {
    VARN_DParamId id;
    int lower, upper;
  } const cases[] = {
      {VARN_dp_maxWindowLog, 10, 31}, {VARN_dp_frameFormat, 0, 1},   {VARN_dp_stableOutput, 0, 1},
      {VARN_dp_ignoreChecksum, 0, 1}, {VARN_dp_multipleDDicts, 0, 1}, {VARN_dp_plainHuffman, 0, 1},
  };
  for (const Case& c : cases) {
    VARN_Bounds const b = VARN_dParam_getBounds(c.id);
    EXPECT_EQ(b.error, 0u);
    EXPECT_EQ(b.lowerBound, c.lower);
    EXPECT_EQ(b.upperBound, c.upper);
    DCtxPtr d = makeDCtx();
    EXPECT_EQ(VARN_DCtx_setParameter(d.get(), c.id, c.upper + 1), error(VARN_errParameterOutOfBounds)) << c.id;
    EXPECT_EQ(VARN_DCtx_setParameter(d.get(), c.id, c.lower - 1), error(VARN_errParameterOutOfBounds)) << c.id;
    EXPECT_EQ(VARN_DCtx_setParameter(d.get(), c.id, c.upper), 0u) << c.id;
    // A value outside the range of each parameter, so a getter that reports success without
    // writing cannot pass the comparison.
    int value = -1;
    EXPECT_EQ(VARN_DCtx_getParameter(d.get(), c.id, &value), 0u);
    EXPECT_EQ(value, c.upper) << c.id;
  }
  VARN_Bounds const unknown = VARN_dParam_getBounds(VARN_DParamId(7));
  EXPECT_EQ(unknown.error, error(VARN_errUnsupportedParameter));
  EXPECT_EQ(unknown.lowerBound, 0);
  EXPECT_EQ(unknown.upperBound, 0);

  DCtxPtr d = makeDCtx();
  int value = 0;
  EXPECT_EQ(VARN_DCtx_setParameter(d.get(), VARN_DParamId(7), 0), error(VARN_errUnsupportedParameter));
  EXPECT_EQ(VARN_DCtx_getParameter(d.get(), VARN_DParamId(7), &value), error(VARN_errUnsupportedParameter));
  EXPECT_EQ(VARN_DCtx_getParameter(d.get(), VARN_dp_maxWindowLog, &value), 0u);
  EXPECT_EQ(value, 27);
  // The default allows one byte more than 2^27, yet the parameter reads back as 27 because the
  // getter returns the logarithm rounded down. Setting 0 afterwards selects exactly 2^27, so the
  // two states differ in the limit but not in the reported value.
  EXPECT_EQ(d->params.windowByteLimit, (size_t(1) << 27) + 1);
  EXPECT_EQ(VARN_DCtx_setParameter(d.get(), VARN_dp_maxWindowLog, 0), 0u);
  EXPECT_EQ(d->params.windowByteLimit, size_t(1) << 27);
  EXPECT_EQ(VARN_DCtx_setParameter(d.get(), VARN_dp_maxWindowLog, 9), error(VARN_errParameterOutOfBounds));
  EXPECT_EQ(VARN_DCtx_setMaxWindowSize(d.get(), 3000), 0u);
  EXPECT_EQ(VARN_DCtx_getParameter(d.get(), VARN_dp_maxWindowLog, &value), 0u);
  // The limit can be any byte count, but it is reported as a power of two rounded down: 2^11 =
  // 2048 fits in 3000 and 2^12 = 4096 does not.
  EXPECT_EQ(value, 11);
  EXPECT_EQ(VARN_DCtx_setMaxWindowSize(d.get(), 1023), error(VARN_errParameterOutOfBounds));
  EXPECT_EQ(VARN_DCtx_setMaxWindowSize(d.get(), (size_t(1) << 31) + 1), error(VARN_errParameterOutOfBounds));
  EXPECT_EQ(VARN_DCtx_setFormat(d.get(), VARN_Format(2)), error(VARN_errParameterOutOfBounds));
  EXPECT_EQ(VARN_DCtx_setFormat(d.get(), VARN_formatMagicless), 0u);
  EXPECT_EQ(VARN_resetDStream(d.get()), 1u);
  EXPECT_EQ(VARN_initDStream(d.get()), 1u);
}

TEST(DecoderParameters, OnlyBetweenFrames) {
  Bytes const hello = helloFrame();
  DCtxPtr d = makeDCtx();
  char out[64];
  VARN_OutBuffer o = {out, sizeof out, 0};
  // Eight bytes end inside the first block header, after the 6-byte frame header, so the context
  // is in the middle of a frame for the calls below.
  VARN_InBuffer i = {hello.data(), 8, 0};
  ASSERT_FALSE(isError(VARN_decompressStream(d.get(), &o, &i)));
  for (VARN_DParamId id : {VARN_dp_maxWindowLog, VARN_dp_frameFormat, VARN_dp_stableOutput, VARN_dp_ignoreChecksum,
                           VARN_dp_multipleDDicts, VARN_dp_plainHuffman, VARN_DParamId(7)}) {
    // The value 99 is out of range for these parameters and ID 7 does not exist, yet the stage
    // error is expected throughout. The stage check therefore has to come before the checks of ID
    // and value.
    EXPECT_EQ(VARN_DCtx_setParameter(d.get(), id, 99), error(VARN_errOperationAtWrongStage)) << id;
  }
  EXPECT_EQ(VARN_DCtx_setMaxWindowSize(d.get(), 1 << 20), error(VARN_errOperationAtWrongStage));
  EXPECT_EQ(VARN_DCtx_setFormat(d.get(), VARN_formatStandard), error(VARN_errOperationAtWrongStage));
  EXPECT_EQ(VARN_DCtx_reset(d.get(), VARN_resetSettings), error(VARN_errOperationAtWrongStage));
  EXPECT_EQ(VARN_DCtx_loadDictionary(d.get(), "abc", 3), error(VARN_errOperationAtWrongStage));
  EXPECT_EQ(VARN_DCtx_refPrefix(d.get(), "abc", 3), error(VARN_errOperationAtWrongStage));
  EXPECT_EQ(VARN_DCtx_refDDict(d.get(), nullptr), error(VARN_errOperationAtWrongStage));
  // A frame state reset is accepted in the middle of a frame, unlike the settings reset above, and
  // it makes parameters changeable again.
  EXPECT_EQ(VARN_DCtx_reset(d.get(), VARN_resetFrameState), 0u);
  EXPECT_EQ(VARN_DCtx_setParameter(d.get(), VARN_dp_ignoreChecksum, 1), 0u);
}

TEST(DecoderParameters, ResetDirectives) {
  DCtxPtr d = makeDCtx();
  // Moves the settings checked below away from their defaults and loads a dictionary, so a reset
  // that forgets a field shows up. It is called again for each directive because the previous
  // reset has undone it.
  auto const configure = [&] {
    VARN_DCtx_setParameter(d.get(), VARN_dp_frameFormat, 1);
    VARN_DCtx_setParameter(d.get(), VARN_dp_maxWindowLog, 20);
    VARN_DCtx_setParameter(d.get(), VARN_dp_stableOutput, 1);
    VARN_DCtx_setParameter(d.get(), VARN_dp_ignoreChecksum, 1);
    VARN_DCtx_setParameter(d.get(), VARN_dp_multipleDDicts, 1);
    VARN_DCtx_setParameter(d.get(), VARN_dp_plainHuffman, 1);
    ASSERT_EQ(VARN_DCtx_loadDictionary(d.get(), "raw dictionary", 14), 0u);
  };
  configure();
  EXPECT_EQ(VARN_DCtx_reset(d.get(), VARN_resetFrameState), 0u);
  EXPECT_EQ(d->params.format, VARN_formatMagicless);
  EXPECT_NE(d->dict.active, nullptr);
  // The values 0 and 4 are accepted without an error and have no effect, as the unchanged format
  // shows.
  EXPECT_EQ(VARN_DCtx_reset(d.get(), VARN_ResetDirective(0)), 0u);
  EXPECT_EQ(VARN_DCtx_reset(d.get(), VARN_ResetDirective(4)), 0u);
  EXPECT_EQ(d->params.format, VARN_formatMagicless);
  for (VARN_ResetDirective directive : {VARN_resetSettings, VARN_resetEverything}) {
    configure();
    EXPECT_EQ(VARN_DCtx_reset(d.get(), directive), 0u);
    EXPECT_EQ(d->params.format, VARN_formatStandard);
    EXPECT_EQ(d->params.windowByteLimit, (size_t(1) << 27) + 1);
    EXPECT_EQ(d->params.outBufferMode, varn::BufferMode::buffered);
    EXPECT_FALSE(d->params.skipChecksum);
    EXPECT_FALSE(d->params.selectDictById);
    EXPECT_FALSE(d->params.plainHuffmanOnly);
    EXPECT_EQ(d->dict.active, nullptr);
    // The context held the loaded dictionary itself, so the reset has to clear the owning pointer
    // as well as the active one; otherwise one of them could refer to a dictionary that is gone.
    EXPECT_EQ(d->own.ddict, nullptr);
  }
}

// ---------------------------------------------------------------------------
// The bufferless interface.

// Drives the bufferless decoder with exactly the sizes it asks for; raw
// blocks are given in pieces of at most rawPiece bytes.
Outcome decodeBufferless(VARN_DCtx* d, const Bytes& input, size_t capacity, size_t rawPiece) {
  Outcome o;
  // The output is one contiguous buffer, because the bufferless decoder keeps no copy and
  // compressed matches read back from what was written earlier.
  std::vector<uint8_t> out(capacity);
  size_t inPos = 0, outPos = 0;
  VARN_decompressBegin(d);
  while (inPos < input.size()) {
    size_t want = VARN_nextSrcSizeToDecompress(d);
    // Zero means the current frame is finished. Input is still left, so another frame follows and
    // the decoder has to be started again.
    if (want == 0) {
      VARN_decompressBegin(d);
      continue;
    }
    if (VARN_nextInputType(d) == VARN_expectBlockBody || VARN_nextInputType(d) == VARN_expectLastBlockBody) {
      // Type 0 is a raw block, which may be delivered in parts. Other block bodies have to arrive
      // whole, so their requested size is left as it is.
      if (d->progress.pendingBlockType == 0) want = std::min(want, rawPiece);
    }
    // The stage machine has no view of the input's end, so the driver reports truncation itself,
    // with the code the one-shot decoder uses for short input.
    if (want > input.size() - inPos) {
      o.error = error(VARN_errWrongSourceSize);
      return o;
    }
    // The piece has exactly the requested size and ends at the guard page, so reading beyond what
    // was asked for faults.
    GuardedBuffer piece(input.data() + inPos, want);
    size_t const r = VARN_decompressContinue(d, out.data() + outPos, capacity - outPos, piece.data(), want);
    if (isError(r)) {
      o.error = r;
      return o;
    }
    inPos += want;
    outPos += r;
  }
  o.complete = VARN_nextSrcSizeToDecompress(d) == 0;
  o.output.assign(out.begin(), out.begin() + outPos);
  return o;
}

TEST(Bufferless, MatchesOneShot) {
  for (const StreamCase& c : streamCases()) {
    // Cases with a different streaming result are skipped. The two named cases need a parameter
    // set on the context, and decodeBufferless is given a context with default parameters.
    if (c.expect != StreamExpect::sameAsOneShot || c.name == "magic-less" || c.name == "checksum mismatch ignored")
      continue;
    for (size_t piece : {size_t(1), size_t(300), size_t(1) << 20}) {
      SCOPED_TRACE(c.name + " / " + std::to_string(piece));
      Outcome const ref = decodeOneShot(c.input, c.capacity, nullptr);
      DCtxPtr d = makeDCtx();
      Outcome const got = decodeBufferless(d.get(), c.input, c.capacity, piece);
      EXPECT_EQ(got.error, ref.error) << VARN_getErrorName(got.error) << " vs " << VARN_getErrorName(ref.error);
      if (!ref.error) {
        EXPECT_TRUE(got.output == ref.output);
      }
    }
  }
}

TEST(Bufferless, RawBlockInPieces) {
  FrameSpec spec;
  spec.checksum = true;
  Bytes content;
  Bytes raw(1000);
  for (size_t k = 0; k < raw.size(); ++k) raw[k] = uint8_t(k * 7);
  Bytes const frame = buildFrame(spec, {rawBlock(raw)}, &content);
  DCtxPtr d = makeDCtx();
  std::vector<uint8_t> out(1000);
  VARN_decompressBegin(d.get());
  size_t pos = 0;
  // Moves the input position forward only on success, so a refused call can be followed by another
  // attempt on the same bytes.
  auto feed = [&](size_t n, uint8_t* dst, size_t cap) {
    size_t const r = VARN_decompressContinue(d.get(), dst, cap, frame.data() + pos, n);
    if (!isError(r)) pos += n;
    return r;
  };
  // A frame start wants 5 bytes: 4 are refused and change nothing.
  EXPECT_EQ(VARN_nextSrcSizeToDecompress(d.get()), 5u);
  EXPECT_EQ(feed(4, nullptr, 0), error(VARN_errWrongSourceSize));
  EXPECT_EQ(feed(5, nullptr, 0), 0u);
  EXPECT_EQ(VARN_nextInputType(d.get()), VARN_expectFrameHeader);
  EXPECT_EQ(feed(VARN_nextSrcSizeToDecompress(d.get()), nullptr, 0), 0u);
  EXPECT_EQ(VARN_nextInputType(d.get()), VARN_expectBlockHeader);
  EXPECT_EQ(feed(3, nullptr, 0), 0u);
  EXPECT_EQ(VARN_nextInputType(d.get()), VARN_expectLastBlockBody);
  EXPECT_EQ(VARN_nextSrcSizeToDecompress(d.get()), 1000u);
  EXPECT_EQ(feed(0, out.data(), 1000), error(VARN_errWrongSourceSize));
  EXPECT_EQ(feed(1001, out.data(), 1000), error(VARN_errWrongSourceSize));
  // The room is compared with the piece, not with the whole block: 300 bytes do not fit in 299.
  // The refusal leaves all 1000 bytes outstanding, which the next call shows by accepting the same
  // 300.
  EXPECT_EQ(feed(300, out.data(), 299), error(VARN_errDestinationTooSmall));
  EXPECT_EQ(feed(300, out.data(), 1000), 300u);
  EXPECT_EQ(feed(300, out.data() + 300, 700), 300u);
  EXPECT_EQ(VARN_nextSrcSizeToDecompress(d.get()), 400u);
  EXPECT_EQ(feed(400, out.data() + 600, 400), 400u);
  EXPECT_EQ(VARN_nextInputType(d.get()), VARN_expectChecksum);
  EXPECT_EQ(feed(4, nullptr, 0), 0u);
  EXPECT_EQ(VARN_nextSrcSizeToDecompress(d.get()), 0u);
  EXPECT_TRUE(out == content);
  // Nothing more is accepted until the next begin.
  EXPECT_EQ(VARN_decompressContinue(d.get(), nullptr, 0, nullptr, 0), error(VARN_errWrongSourceSize));
}

TEST(Bufferless, NullDestination) {
  for (const Block& b : {rawBlock("abc"), varn_test::rleBlock('r', 3)}) {
    Bytes const frame = buildFrame(FrameSpec{}, {b});
    DCtxPtr d = makeDCtx();
    VARN_decompressBegin(d.get());
    size_t pos = 0;
    size_t r = 0;
    while (VARN_nextInputType(d.get()) != VARN_expectLastBlockBody) {
      size_t const want = VARN_nextSrcSizeToDecompress(d.get());
      ASSERT_EQ(VARN_decompressContinue(d.get(), nullptr, 0, frame.data() + pos, want), 0u);
      pos += want;
    }
    size_t const want = VARN_nextSrcSizeToDecompress(d.get());
    // A null pointer with a nonzero capacity is a null destination, while the same pointer with
    // capacity 0 simply counts as too small. The second attempt repeats the same input, so the
    // first refusal must not have advanced the stage.
    r = VARN_decompressContinue(d.get(), nullptr, 100, frame.data() + pos, want);
    EXPECT_EQ(r, error(VARN_errNullDestination)) << int(b.type);
    r = VARN_decompressContinue(d.get(), nullptr, 0, frame.data() + pos, want);
    EXPECT_EQ(r, error(VARN_errDestinationTooSmall)) << int(b.type);
  }
}

TEST(Bufferless, SkippableFrameStages) {
  Bytes const skip = skippableFrame(3, {1, 2, 3, 4});
  DCtxPtr d = makeDCtx();
  VARN_decompressBegin(d.get());
  // Five bytes are what a frame start asks for, and they are enough to recognise the magic. A
  // skippable header has 8 bytes, hence the request for 3 more, followed by the 4 bytes of
  // content.
  EXPECT_EQ(VARN_decompressContinue(d.get(), nullptr, 0, skip.data(), 5), 0u);
  EXPECT_EQ(VARN_nextInputType(d.get()), VARN_expectSkippableFrame);
  EXPECT_EQ(VARN_nextSrcSizeToDecompress(d.get()), 3u);
  EXPECT_EQ(VARN_decompressContinue(d.get(), nullptr, 0, skip.data() + 5, 3), 0u);
  EXPECT_EQ(VARN_nextSrcSizeToDecompress(d.get()), 4u);
  EXPECT_EQ(VARN_decompressContinue(d.get(), nullptr, 0, skip.data() + 8, 4), 0u);
  EXPECT_EQ(VARN_nextSrcSizeToDecompress(d.get()), 0u);
  EXPECT_EQ(VARN_nextInputType(d.get()), VARN_expectFrameHeader);
}

// The bufferless decoder also enforces the frame's block maximum, which the
// one-shot decoder does not check for raw and RLE blocks.
TEST(Bufferless, BlockAboveTheFrameMaximum) {
  FrameSpec spec;
  spec.windowDescriptor = 0x00;  // 1 KiB: block maximum 1024
  spec.declareSize = false;
  for (const Block& b : {rawBlock(Bytes(1025, 'a')), rleBlock('b', 1025)}) {
    Bytes const frame = buildFrame(spec, {b});
    DCtxPtr d = makeDCtx();
    EXPECT_EQ(decodeBufferless(d.get(), frame, 2048, 4096).error, error(VARN_errCorruptData));
    DCtxPtr e = makeDCtx();
    EXPECT_EQ(decodeStreaming(frame, 2048, cutPatterns()[0], nullptr, e.get()).error, error(VARN_errCorruptData));
  }
}

TEST(Bufferless, NotBegunAcceptsNothing) {
  DCtxPtr d = makeDCtx();
  Bytes const hello = helloFrame();
  EXPECT_EQ(VARN_nextSrcSizeToDecompress(d.get()), 0u);
  EXPECT_EQ(VARN_decompressContinue(d.get(), nullptr, 0, hello.data(), 5), error(VARN_errWrongSourceSize));
  EXPECT_EQ(VARN_decompressContinue(d.get(), nullptr, 0, hello.data(), 0), error(VARN_errWrongSourceSize));
  // Forces a stage outside the expected ones. The wanted size is set to 1 to match the input,
  // because otherwise the size check would refuse the call before the stage is looked at.
  d->progress.stage = varn::BufferlessStage(9);
  d->progress.nextInputSize = 1;
  EXPECT_EQ(VARN_decompressContinue(d.get(), nullptr, 0, hello.data(), 1), error(VARN_errGeneric));
}

TEST(Bufferless, InsertBlockExtendsTheHistory) {
  DCtxPtr d = makeDCtx();
  VARN_decompressBegin(d.get());
  uint8_t history[64];
  EXPECT_EQ(VARN_insertBlock(d.get(), history, 20), 20u);
  EXPECT_EQ(d->history.lastOutputEnd, history + 20);
  EXPECT_EQ(d->history.segmentStart, history);
  // This block starts exactly where the previous one ended, so it continues the same segment: the
  // end moves to history + 30 and the start stays. A block from elsewhere would not count as a
  // continuation.
  EXPECT_EQ(VARN_insertBlock(d.get(), history + 20, 10), 10u);
  EXPECT_EQ(d->history.segmentStart, history);
  EXPECT_EQ(d->history.lastOutputEnd, history + 30);
}

// Calls that give no room (an empty inserted block, a bare block decoded
// into no capacity) run no continuity check, so they must not move
// the end of the history either: moved onto an unrelated buffer, it would
// make every byte between the two buffers look like history to the next
// block's matches.
TEST(Bufferless, RegressionCallsWithNoRoomLeaveTheHistoryEnd) {
  DCtxPtr d = makeDCtx();
  VARN_decompressBegin(d.get());
  uint8_t history[64], other[64];
  // Establishes a known history end first, so that the two calls without room have something they
  // could wrongly move.
  ASSERT_EQ(VARN_insertBlock(d.get(), history, 20), 20u);
  EXPECT_EQ(VARN_insertBlock(d.get(), other, 0), 0u);
  EXPECT_EQ(d->history.lastOutputEnd, history + 20);
  Bytes const emptyBlock = {0x00, 0x00};  // no literals, no sequences
  EXPECT_EQ(VARN_decompressBlock(d.get(), other, 0, emptyBlock.data(), emptyBlock.size()), 0u);
  EXPECT_EQ(d->history.lastOutputEnd, history + 20);
  EXPECT_EQ(d->history.segmentStart, history);
}

}  // namespace
