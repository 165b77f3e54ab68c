// Frame digests: the exact bytes of the frames the compressor makes for a
// fixed set of generated inputs, over a table of levels and parameters
// (negative and all positive levels, window sizes, strategies, the row
// matcher, checksums, raw and structured dictionaries, streaming in pieces
// down to one byte, flushes). Each row holds the XXH64 of its frame and the
// frame's size; every frame must also decode back to its input.
//
// The table guards two promises: a speed change never alters a byte of
// output, and frames are byte-identical on every architecture (the suite
// also runs under qemu on aarch64). A change that is meant to alter frames
// updates the rows it changes, and only those: run the test with
// VARN_PRINT_DIGESTS=1 to print every row as source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/sample_data.h"
#include "support/structured_dict.h"
#include "support/xxhash_reference.h"
#include "varn.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The inputs come from this generator and from nothing of the platform's,
// so they are the same bytes everywhere.
using Rng = varn_test::SplitMix64;

// Prose-like text: words built from syllables, drawn with a skew towards
// the first words of the vocabulary, with punctuation, numbers and lines.
Bytes textLike(size_t n, uint64_t seed) {
  // The draw below(20) further down must match the 20 entries here. Changing, adding or reordering
  // a syllable alters every text input and both dictionaries, and so almost the whole table of
  // digests.
  static const char* const kSyl[] = {"ta", "re", "con", "ion", "st", "ble", "pro", "de", "ma", "ing",
                                     "ver", "al", "ex", "com", "ter", "ly", "na", "si", "ou", "th"};
  Rng rng{seed};
  std::vector<std::string> vocab;
  // The vocabulary comes from the same generator as the text after it, so the number of draws made
  // here shifts everything that follows. Duplicate words are possible and do no harm.
  for (int i = 0; i < 400; ++i) {
    std::string w;
    int const syl = 1 + int(rng.below(4));
    for (int k = 0; k < syl; ++k) w += kSyl[rng.below(20)];
    vocab.push_back(w);
  }
  Bytes out;
  int col = 0;
  while (out.size() < n) {
    uint32_t const r = rng.below(1000);
    // Squaring gives the skew: r = 500 yields 250 * 400 / 1000 = word 100, so half of the draws
    // fall on the first 100 of the 400 words. The largest r, 999, yields 998 * 400 / 1000 = 399,
    // the last valid index, and no step overflows 32 bits.
    std::string w = vocab[(r * r / 1000 * uint32_t(vocab.size())) / 1000];
    // The number replaces a word that has already been drawn, so the word's draw is spent either
    // way. Reordering these lines would change the sequence and the bytes.
    if (rng.below(12) == 0) w = std::to_string(rng.below(100000));
    // A nonzero draw below 3 picks the comma, so commas come about twice as often as full stops.
    if (rng.below(9) == 0) w += rng.below(3) ? "," : ".";
    out.insert(out.end(), w.begin(), w.end());
    // The extra one counts the separator pushed next, so a line is broken at the first word that
    // takes it past 72 columns, separator included.
    col += int(w.size()) + 1;
    out.push_back(col > 72 ? '\n' : ' ');
    if (col > 72) col = 0;
  }
  // The loop stops after the word that reaches n, so the tail is cut here, possibly inside a word.
  // With n = 0 the loop body is skipped and the result is empty.
  out.resize(n);
  return out;
}

// Binary records: little-endian counters, small deltas, a few opcode-like
// bytes and some noise, as in tables and executables.
Bytes binaryLike(size_t n, uint64_t seed) {
  Rng rng{seed};
  Bytes out;
  // Both values live across records: a climbs by 1 to 40 each time, while b keeps its value for
  // about five records on average, which gives the matcher near-repeats twelve bytes apart.
  uint32_t a = 0x1000, b = 7;
  while (out.size() < n) {
    a += 1 + rng.below(40);
    // Values stay below 2^20, so the top byte of this field is zero in each record.
    if (rng.below(5) == 0) b = rng.below(1u << 20);
    uint8_t rec[12];
    // Shifting the bytes out, instead of copying the integer's memory, gives the same
    // little-endian bytes on a big-endian host.
    for (int i = 0; i < 4; ++i) rec[i] = uint8_t(a >> (8 * i));
    for (int i = 0; i < 4; ++i) rec[4 + i] = uint8_t(b >> (8 * i));
    rec[8] = uint8_t(0xE8 + rng.below(3));
    // Zero three times in four. The condition is evaluated before the branch, so the order of the
    // two draws is fixed by the language, and the second draw happens only when it is needed.
    rec[9] = uint8_t(rng.below(4) ? 0 : rng.next());
    rec[10] = uint8_t(rng.next());
    rec[11] = 0xFF;
    out.insert(out.end(), rec, rec + 12);
  }
  // A length that is no multiple of 12 cuts the last record: 5000 bytes hold 416 whole records and
  // the first 8 bytes of another.
  out.resize(n);
  return out;
}

// One draw per byte, of which the low eight bits are kept. The compressor finds nothing to gain
// here: the 40000-byte input gives a 40010-byte frame in the table.
Bytes randomBytes(size_t n, uint64_t seed) {
  Rng rng{seed};
  Bytes out(n);
  for (auto& c : out) c = uint8_t(rng.next());
  return out;
}

// Runs of one byte, some long, and copies of earlier stretches with a few
// changed bytes at distances up to the whole input.
Bytes repetitive(size_t n, uint64_t seed) {
  Rng rng{seed};
  Bytes out;
  while (out.size() < n) {
    // The first 4096 bytes are built from runs alone, so that the copy branch has something to
    // copy and its out.size() - 8 cannot wrap below zero. The draw below 3 is skipped while the
    // output is that short.
    if (out.size() < 4096 || rng.below(3) == 0) {
      // One run in eight is long, 3000 to 72999 bytes; the others have 1 to 200.
      size_t const len = rng.below(8) == 0 ? 3000 + rng.below(70000) : 1 + rng.below(200);
      // With only five byte values, neighbouring runs often share one and merge into a longer run.
      out.insert(out.end(), len, uint8_t(rng.below(5)));
    } else {
      size_t const len = 16 + rng.below(5000);
      // The start lies at least 9 bytes before the end, so the modulus in the copy below is not
      // zero.
      size_t const from = rng.below(uint32_t(out.size() - 8));
      // The output grows by one byte per step, so the modulus stays above i and the source is
      // simply from + i. A copy longer than the distance therefore reads its own output: with 5000
      // bytes present and from = 4990, step 10 reads byte 5000, written at step 0, and a 10-byte
      // pattern repeats.
      for (size_t i = 0; i < len; ++i) out.push_back(out[from + i % (out.size() - from)]);
      // Changes the last copied byte, unless the low byte of the draw happens to be zero.
      out.back() ^= uint8_t(rng.next());
    }
  }
  // The last run or copy can overshoot n by tens of thousands of bytes, which are dropped here.
  out.resize(n);
  return out;
}

// About 1 MB of everything above, with repeats of earlier sections at long
// distances (beyond small windows).
Bytes large(uint64_t seed) {
  Rng rng{seed};
  Bytes out;
  size_t const n = 1u << 20;
  // A counter apart from rng, raised for each generated section so that no two sections share a
  // seed. The repeat case leaves it alone.
  uint64_t s = seed;
  while (out.size() < n) {
    Bytes part;
    switch (rng.below(5)) {
      // The language does not fix the order in which the two arguments are evaluated. That is
      // harmless here because one draws from rng and the other touches only s; drawing from rng in
      // both would let the compiler decide the bytes.
      case 0: part = textLike(40000 + rng.below(40000), ++s); break;
      case 1: part = binaryLike(30000 + rng.below(30000), ++s); break;
      case 2: part = randomBytes(5000 + rng.below(10000), ++s); break;
      case 3: part = repetitive(20000 + rng.below(20000), ++s); break;
      default:
        // While the output is too short, part stays empty, nothing is appended and the loop draws
        // again. Past 100000 bytes, a length of at most 49999 keeps out.size() - len positive.
        if (out.size() > 100000) {
          size_t const len = 20000 + rng.below(30000);
          size_t const from = rng.below(uint32_t(out.size() - len));
          part.assign(out.begin() + long(from), out.begin() + long(from + len));
          // One byte in the middle always changes, since the mask is not zero, so the repeat is
          // two long matches with a single literal between them and not one unbroken match.
          part[part.size() / 2] ^= 0x5A;
        }
    }
    out.insert(out.end(), part.begin(), part.end());
  }
  out.resize(n);
  return out;
}

// Text, binary records and random bytes interleaved, 64 KB: small enough for
// every level, even under sanitizers and emulation.
Bytes medium() {
  Bytes out;
  uint64_t s = 500;
  while (out.size() < 65536) {
    // Declarators are initialised from left to right, so the seeds are 501, 502 and 503 in the
    // first round. A round adds 14700 bytes; the fifth reaches 73500, and the cut to 65536 falls
    // inside its text part.
    Bytes const t = textLike(9000, ++s), b = binaryLike(5000, ++s), r = randomBytes(700, ++s);
    for (const Bytes* p : {&t, &b, &r}) out.insert(out.end(), p->begin(), p->end());
  }
  out.resize(65536);
  return out;
}

// Built once, on first use, and then shared by reference. The keys are what the rows name as their
// input, and changing a length or a seed invalidates each row that uses that key.
const std::map<std::string, Bytes>& inputs() {
  static const std::map<std::string, Bytes> m = [] {
    std::map<std::string, Bytes> in;
    in["empty"] = {};
    in["byte"] = {'x'};
    in["small"] = textLike(100, 1);
    in["text"] = textLike(200000, 2);
    in["binary"] = binaryLike(120000, 3);
    in["repetitive"] = repetitive(300000, 4);
    in["random"] = randomBytes(40000, 5);
    in["medium"] = medium();
    in["large"] = large(6);
    return in;
  }();
  return m;
}

// The two raw kinds share one set of bytes and the two structured kinds another. What differs is
// how the bytes reach the compressor: loaded into the context, referenced as a prefix, or digested
// beforehand into a CDict. The decoder needs only the bytes.
enum class Dict { none, raw, structured, rawPrefix, structuredCDict };

// Same generator as the text inputs but another seed, so the vocabulary differs while the
// syllables are shared. Being static, the bytes outlive every context that is handed a pointer to
// them.
const Bytes& rawDict() {
  static const Bytes d = textLike(16384, 77);
  return d;
}
// The helper wraps its own stretch of generated text, so this dictionary shares no source text
// with the raw one.
const Bytes& structuredDict() {
  static const Bytes d = varn_test::fullDict(textLike(12000, 78), 0x5EED);
  return d;
}

using Params = std::vector<std::pair<VARN_CParamId, int>>;

// The rows fill this by position, so a field inserted in the middle would shift the values in
// every row after it.
struct Row {
  // Shown in the trace of a failure and in the printed digests, so it should be unique, though
  // nothing checks that.
  const char* name;
  // Must be a key of inputs().
  const char* input;
  int level;
  // Set after the level, in the order listed.
  Params params;
  Dict dict;
  size_t inPiece;    // 0: one call of VARN_compress2; else streaming in pieces of this size
  size_t outPiece;   // streaming output space per call
  size_t flushEvery; // streaming: VARN_flushNow after every this many input bytes (0: never)
  bool pledge;       // streaming: pledge the input size first
  size_t frameSize;
  // Two rows with equal digests and sizes record the same frame: medium/L11 and medium/L12, for
  // example, or text/L3 and its pledged one-byte stream.
  uint64_t digest;
};

// Makes the frame for one row with a context of its own, so no parameter or dictionary carries
// over to the next row. A failed compression is reported through check and returns an empty frame,
// which the test takes as the sign to stop.
Bytes compressRow(const Row& row, const Bytes& src) {
  VARN_CCtx* cctx = VARN_createCCtx();
  // A failed expectation is recorded but does not leave the function, so the code below has to
  // cope with r being an error code, and the frees at the end are still reached.
  auto check = [](size_t r) { EXPECT_FALSE(VARN_isError(r)) << VARN_getErrorName(r); };
  check(VARN_CCtx_setParameter(cctx, VARN_p_level, row.level));
  for (auto& p : row.params) check(VARN_CCtx_setParameter(cctx, p.first, p.second));
  VARN_CDict* cdict = nullptr;
  switch (row.dict) {
    case Dict::none: break;
    case Dict::raw: check(VARN_CCtx_loadDictionary(cctx, rawDict().data(), rawDict().size())); break;
    case Dict::structured:
      check(VARN_CCtx_loadDictionary(cctx, structuredDict().data(), structuredDict().size()));
      break;
    case Dict::rawPrefix: check(VARN_CCtx_refPrefix(cctx, rawDict().data(), rawDict().size())); break;
    case Dict::structuredCDict:
      // The CDict is built from the level alone; the row's parameters go to the context only. The
      // context is given this pointer, so it must stay alive until the last compression call.
      cdict = VARN_createCDict(structuredDict().data(), structuredDict().size(), row.level);
      check(VARN_CCtx_refCDict(cctx, cdict));
      break;
  }
  // The size of this buffer is also the ceiling for streaming, where outEnd is capped by it.
  Bytes frame(VARN_compressBound(src.size()) + 1024);
  if (row.inPiece == 0) {
    size_t const r = VARN_compress2(cctx, frame.data(), frame.size(), src.data(), src.size());
    check(r);
    // An error code is a huge size_t, so it must not reach resize as a length.
    frame.resize(VARN_isError(r) ? 0 : r);
  } else {
    // Has to come before the first streaming call. It changes the result: text/L3 streamed byte by
    // byte gives 63741 bytes when pledged, the very frame of the single call, and 62619 when not.
    if (row.pledge) check(VARN_CCtx_setPledgedSrcSize(cctx, src.size()));
    // inPos and outPos are offsets from the start of the whole buffers and are advanced by the
    // library; sinceFlush counts the input taken since the last flush.
    size_t inPos = 0, outPos = 0, sinceFlush = 0;
    for (;;) {
      size_t const inEnd = std::min(src.size(), inPos + row.inPiece);
      // The final piece travels with the finish directive, with no extra empty call after it. For
      // the empty input this holds at once, so a single round finishes the frame. 1048576 bytes in
      // pieces of 131073 end with an eighth piece of 131065.
      bool const last = inEnd == src.size();
      size_t const before = inPos;
      // Flushes fall on piece boundaries, at the first one that reaches the interval: pieces of
      // 333 with an interval of 50000 flush after 151 pieces, that is 50283 bytes.
      bool const flush = row.flushEvery && sinceFlush + (inEnd - inPos) >= row.flushEvery;
      // Finishing outranks flushing when both are due on the last piece.
      VARN_EndDirective const op = last ? VARN_finishFrame : flush ? VARN_flushNow : VARN_keepGoing;
      size_t r;
      // Repeats until the piece is consumed and, for a flush or a finish, until the library
      // returns 0 to say that nothing is left to write. With an output piece of one byte that
      // takes at least one call per byte of the frame. When merely continuing, a nonzero result
      // does not prolong the loop.
      do {
        // The limit is passed as the capacity of the whole buffer, not of the piece, so it has to
        // move along with outPos.
        size_t const outEnd = std::min(frame.size(), outPos + row.outPiece);
        r = VARN_compressStream2_simpleArgs(cctx, frame.data(), outEnd, &outPos, src.data(), inEnd, &inPos, op);
        // Without this exit a nonzero error code would look like pending output, and the loop
        // would go on.
        if (VARN_isError(r)) break;
      } while ((op != VARN_keepGoing && r != 0) || inPos < inEnd);
      check(r);
      if (VARN_isError(r)) {
        // Throws away the partial output, so that a failure here gives an empty frame just as in
        // the single-call branch.
        outPos = 0;
        break;
      }
      // The inner loop ends without error only once the piece is consumed, so the difference is
      // the piece's full length.
      sinceFlush = flush ? 0 : sinceFlush + (inPos - before);
      if (last) break;
    }
    frame.resize(outPos);
  }
  VARN_freeCDict(cdict);
  VARN_freeCCtx(cctx);
  return frame;
}

// Decodes in one call, however the frame was made. A failure is recorded and gives an empty
// result.
Bytes decompressRow(const Row& row, const Bytes& frame, size_t expected) {
  VARN_DCtx* dctx = VARN_createDCtx();
  // Of the row's parameters, only the frame format has to be repeated to the decoder. A magicless
  // frame lacks the leading four bytes (63737 against 63741 for text/L3), so the decoder must be
  // told to expect that.
  for (auto& p : row.params)
    if (p.first == VARN_p_frameFormat) VARN_DCtx_setParameter(dctx, VARN_dp_frameFormat, p.second);
  // The spare 64 bytes let a frame that decodes to slightly too much come back with its real
  // length, which then fails the comparison with the input.
  Bytes out(expected + 64);
  size_t r;
  switch (row.dict) {
    case Dict::none: r = VARN_decompressDCtx(dctx, out.data(), out.size(), frame.data(), frame.size()); break;
    case Dict::raw:
    case Dict::rawPrefix:
      r = VARN_decompress_usingDict(dctx, out.data(), out.size(), frame.data(), frame.size(), rawDict().data(),
                                    rawDict().size());
      break;
    // Covers both structured kinds. A new kind of dictionary would land here too unless it gets a
    // case of its own.
    default:
      r = VARN_decompress_usingDict(dctx, out.data(), out.size(), frame.data(), frame.size(),
                                    structuredDict().data(), structuredDict().size());
  }
  VARN_freeDCtx(dctx);
  // For the empty input this is the check that counts: after an error the result is empty as well
  // and would compare equal to the source.
  EXPECT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
  out.resize(VARN_isError(r) ? 0 : r);
  return out;
}

// Short names for the parameters the rows use most; the rest are spelled out in the table.
constexpr VARN_CParamId kWlog = VARN_p_windowSizeLog, kStrat = VARN_p_strategy, kRow = VARN_p_rowMatching,
                        kMml = VARN_p_minMatchLength, kSum = VARN_p_storeChecksum,
                        kSplit = VARN_p_blockSplitting, kTarget = VARN_p_targetBlockSize;

// name, input, level, parameters, dictionary, streaming (in piece, out piece,
// flush interval, pledged size), frame size, XXH64 of the frame.
const Row kRows[] = {
    // Every level on the mixed input.
    {"medium/L-131072", "medium", -131072, {}, Dict::none, 0, 0, 0, false, 65546, 0xd2b132f57d9fecf8ull},
    {"medium/L-100", "medium", -100, {}, Dict::none, 0, 0, 0, false, 65546, 0xd2b132f57d9fecf8ull},
    {"medium/L-5", "medium", -5, {}, Dict::none, 0, 0, 0, false, 39188, 0x0c2ad7735a88e606ull},
    {"medium/L-1", "medium", -1, {}, Dict::none, 0, 0, 0, false, 34886, 0xa692add3575bc187ull},
    {"medium/L1", "medium", 1, {}, Dict::none, 0, 0, 0, false, 31429, 0x4cf9523a91eed9f0ull},
    {"medium/L2", "medium", 2, {}, Dict::none, 0, 0, 0, false, 30555, 0x888e0f009566af95ull},
    {"medium/L3", "medium", 3, {}, Dict::none, 0, 0, 0, false, 30117, 0xeb278365be46547bull},
    {"medium/L4", "medium", 4, {}, Dict::none, 0, 0, 0, false, 30059, 0x88329230b040d00full},
    {"medium/L5", "medium", 5, {}, Dict::none, 0, 0, 0, false, 29238, 0xbf83614c0e78ec6bull},
    {"medium/L6", "medium", 6, {}, Dict::none, 0, 0, 0, false, 28859, 0x7f9d9b4145194a75ull},
    {"medium/L7", "medium", 7, {}, Dict::none, 0, 0, 0, false, 28884, 0xbdda76d0b883a9dfull},
    {"medium/L8", "medium", 8, {}, Dict::none, 0, 0, 0, false, 28827, 0x371be1bd5b1efbf3ull},
    {"medium/L9", "medium", 9, {}, Dict::none, 0, 0, 0, false, 28820, 0x936ce286cf041cddull},
    {"medium/L10", "medium", 10, {}, Dict::none, 0, 0, 0, false, 28811, 0x3ce0b5898e25d971ull},
    {"medium/L11", "medium", 11, {}, Dict::none, 0, 0, 0, false, 28752, 0xf2c4d9f8ed03f34cull},
    {"medium/L12", "medium", 12, {}, Dict::none, 0, 0, 0, false, 28752, 0xf2c4d9f8ed03f34cull},
    {"medium/L13", "medium", 13, {}, Dict::none, 0, 0, 0, false, 28072, 0x92e7c7f60a3dce70ull},
    {"medium/L14", "medium", 14, {}, Dict::none, 0, 0, 0, false, 27366, 0x439c5a437bfc8493ull},
    {"medium/L15", "medium", 15, {}, Dict::none, 0, 0, 0, false, 27366, 0x439c5a437bfc8493ull},
    {"medium/L16", "medium", 16, {}, Dict::none, 0, 0, 0, false, 27274, 0x272956d549a42334ull},
    {"medium/L17", "medium", 17, {}, Dict::none, 0, 0, 0, false, 27274, 0x272956d549a42334ull},
    {"medium/L18", "medium", 18, {}, Dict::none, 0, 0, 0, false, 27274, 0x272956d549a42334ull},
    {"medium/L19", "medium", 19, {}, Dict::none, 0, 0, 0, false, 27160, 0x6d5f50e7d8eed726ull},
    {"medium/L20", "medium", 20, {}, Dict::none, 0, 0, 0, false, 27160, 0x6d5f50e7d8eed726ull},
    {"medium/L21", "medium", 21, {}, Dict::none, 0, 0, 0, false, 27160, 0x6d5f50e7d8eed726ull},
    {"medium/L22", "medium", 22, {}, Dict::none, 0, 0, 0, false, 27160, 0x6d5f50e7d8eed726ull},
    // Tiny and empty inputs.
    {"empty/L3", "empty", 3, {}, Dict::none, 0, 0, 0, false, 9, 0x9fccd29d986b864full},
    {"empty/L19/checksum", "empty", 19, {{kSum, 1}}, Dict::none, 0, 0, 0, false, 13, 0xc4e6fdd1bf97eeb9ull},
    {"empty/L3/stream", "empty", 3, {}, Dict::none, 1, 1, 0, false, 9, 0x9fccd29d986b864full},
    {"byte/L1", "byte", 1, {}, Dict::none, 0, 0, 0, false, 10, 0xe308fbd0e81e481bull},
    {"byte/L22", "byte", 22, {}, Dict::none, 0, 0, 0, false, 10, 0xe308fbd0e81e481bull},
    {"small/L-5", "small", -5, {}, Dict::none, 0, 0, 0, false, 109, 0x430e031384830a33ull},
    {"small/L3", "small", 3, {}, Dict::none, 0, 0, 0, false, 90, 0x607bf39935d2d8d1ull},
    {"small/L19", "small", 19, {}, Dict::none, 0, 0, 0, false, 87, 0x72cef1abb9e688dcull},
    {"small/L3/rawDict", "small", 3, {}, Dict::raw, 0, 0, 0, false, 83, 0x34a223a3c59968e3ull},
    {"small/L3/structuredDict", "small", 3, {}, Dict::structured, 0, 0, 0, false, 86, 0xf4cff725d7422c10ull},
    // Each kind of data at the fast and the middle levels.
    {"text/L-5", "text", -5, {}, Dict::none, 0, 0, 0, false, 81200, 0x87b7a13aed5e890eull},
    {"text/L1", "text", 1, {}, Dict::none, 0, 0, 0, false, 66471, 0x7f8d71df83375c2full},
    {"text/L3", "text", 3, {}, Dict::none, 0, 0, 0, false, 63741, 0x766a245386eb75a8ull},
    {"text/L6", "text", 6, {}, Dict::none, 0, 0, 0, false, 59919, 0xedc469d423ded1d7ull},
    {"text/L9", "text", 9, {}, Dict::none, 0, 0, 0, false, 59757, 0x923bd8f5341afc84ull},
    {"text/L12", "text", 12, {}, Dict::none, 0, 0, 0, false, 58401, 0x111d79867cb76103ull},
    {"binary/L-5", "binary", -5, {}, Dict::none, 0, 0, 0, false, 68496, 0x82e04e88d6704343ull},
    {"binary/L1", "binary", 1, {}, Dict::none, 0, 0, 0, false, 50974, 0xf552f9565f47256aull},
    {"binary/L3", "binary", 3, {}, Dict::none, 0, 0, 0, false, 52794, 0x4edea5eebbe6127aull},
    {"binary/L9", "binary", 9, {}, Dict::none, 0, 0, 0, false, 55593, 0xb44c7048124f8b36ull},
    {"repetitive/L-5", "repetitive", -5, {}, Dict::none, 0, 0, 0, false, 2165, 0x0751748dfaf70b4aull},
    {"repetitive/L1", "repetitive", 1, {}, Dict::none, 0, 0, 0, false, 957, 0x4bcda46c346d4a18ull},
    {"repetitive/L3", "repetitive", 3, {}, Dict::none, 0, 0, 0, false, 1222, 0x5a2665f770d9a43bull},
    {"repetitive/L9", "repetitive", 9, {}, Dict::none, 0, 0, 0, false, 793, 0x34db2139701e18dcull},
    {"random/L1", "random", 1, {}, Dict::none, 0, 0, 0, false, 40010, 0x75cd2704ec024526ull},
    {"random/L9", "random", 9, {}, Dict::none, 0, 0, 0, false, 40010, 0x75cd2704ec024526ull},
    {"large/L-5", "large", -5, {}, Dict::none, 0, 0, 0, false, 394830, 0xb3316a957d6b3914ull},
    {"large/L1", "large", 1, {}, Dict::none, 0, 0, 0, false, 416308, 0x2da828134596dfbfull},
    {"large/L3", "large", 3, {}, Dict::none, 0, 0, 0, false, 286380, 0x404cc616cb077c0dull},
    {"large/L5", "large", 5, {}, Dict::none, 0, 0, 0, false, 284394, 0x2b0e3b59f7b1697eull},
    {"large/L3/checksum", "large", 3, {{kSum, 1}}, Dict::none, 0, 0, 0, false, 286384, 0x353bf480b6d43460ull},
    // Window sizes.
    {"large/L1/window10", "large", 1, {{kWlog, 10}}, Dict::none, 0, 0, 0, false, 514857, 0xf7d68d2afd23e17bull},
    {"large/L3/window14", "large", 3, {{kWlog, 14}}, Dict::none, 0, 0, 0, false, 442809, 0x55f35e055acc41c4ull},
    {"large/L3/window17", "large", 3, {{kWlog, 17}}, Dict::none, 0, 0, 0, false, 412831, 0x3e103be489bf452cull},
    {"large/L5/window18", "large", 5, {{kWlog, 18}}, Dict::none, 0, 0, 0, false, 329701, 0x2e35b4ef16194697ull},
    {"large/L3/window23", "large", 3, {{kWlog, 23}}, Dict::none, 0, 0, 0, false, 286380, 0x404cc616cb077c0dull},
    {"medium/L19/window12", "medium", 19, {{kWlog, 12}}, Dict::none, 0, 0, 0, false, 27881, 0x8b944309536f04d4ull},
    {"medium/L9/window11", "medium", 9, {{kWlog, 11}}, Dict::none, 0, 0, 0, false, 30296, 0xe551e5111e69b7c3ull},
    // Strategies on top of level 3's tables, the row matcher on and off.
    {"text/fast", "text", 3, {{kStrat, 1}}, Dict::none, 0, 0, 0, false, 73633, 0xc5fa41791085d26aull},
    {"text/doubleFast", "text", 3, {{kStrat, 2}}, Dict::none, 0, 0, 0, false, 63741, 0x766a245386eb75a8ull},
    {"text/greedy", "text", 3, {{kStrat, 3}}, Dict::none, 0, 0, 0, false, 68673, 0xe979527ff30a51a3ull},
    {"text/lazy", "text", 3, {{kStrat, 4}}, Dict::none, 0, 0, 0, false, 65849, 0x58d2f5d10a6093a1ull},
    {"text/lazy2", "text", 3, {{kStrat, 5}}, Dict::none, 0, 0, 0, false, 65026, 0x9bf1bfd59d9810c2ull},
    {"medium/btlazy2", "medium", 3, {{kStrat, 6}}, Dict::none, 0, 0, 0, false, 29109, 0x5e266fb8d03c111bull},
    {"medium/btopt", "medium", 3, {{kStrat, 7}}, Dict::none, 0, 0, 0, false, 29328, 0x6acaf1961ceb3b91ull},
    {"medium/btultra", "medium", 3, {{kStrat, 8}}, Dict::none, 0, 0, 0, false, 29328, 0x6acaf1961ceb3b91ull},
    {"medium/btultra2", "medium", 3, {{kStrat, 9}}, Dict::none, 0, 0, 0, false, 29328, 0x6acaf1961ceb3b91ull},
    {"text/L5/rowOn", "text", 5, {{kRow, VARN_switchOn}}, Dict::none, 0, 0, 0, false, 59894, 0x9e8088146b9844dfull},
    {"text/L5/rowOff", "text", 5, {{kRow, VARN_switchOff}}, Dict::none, 0, 0, 0, false, 59767, 0x71fcc56a08c13980ull},
    {"text/L9/rowOn", "text", 9, {{kRow, VARN_switchOn}}, Dict::none, 0, 0, 0, false, 59757, 0x923bd8f5341afc84ull},
    {"text/L9/rowOff", "text", 9, {{kRow, VARN_switchOff}}, Dict::none, 0, 0, 0, false, 59664, 0x49aaacd5fc3b8371ull},
    {"text/L12/rowOff", "text", 12, {{kRow, VARN_switchOff}}, Dict::none, 0, 0, 0, false, 58401, 0x111d79867cb76103ull},
    // Other match-finder and frame parameters.
    {"binary/L1/minMatch7", "binary", 1, {{kMml, 7}}, Dict::none, 0, 0, 0, false, 50793, 0x289fbd1f75957875ull},
    {"binary/L3/minMatch4", "binary", 3, {{kMml, 4}}, Dict::none, 0, 0, 0, false, 56686, 0x93062b2142c95f39ull},
    {"binary/L6/minMatch3", "binary", 6, {{kMml, 3}}, Dict::none, 0, 0, 0, false, 55627, 0x86b19ecb57ae5bd5ull},
    {"text/L1/accel8", "text", 1, {{VARN_p_targetMatchLength, 8}}, Dict::none, 0, 0, 0, false,
     91942, 0x07b74f50467bb412ull},
    {"text/L7/search2", "text", 7, {{VARN_p_searchDepthLog, 2}}, Dict::none, 0, 0, 0, false, 63506, 0x58b656a258c0c90eull},
    {"text/L3/hash12", "text", 3, {{VARN_p_hashTableLog, 12}, {VARN_p_chainTableLog, 10}}, Dict::none,
     0, 0, 0, false, 69160, 0x73edff90a99d7bc7ull},
    {"text/L3/rawLiterals", "text", 3, {{VARN_p_literalMode, VARN_switchOff}}, Dict::none, 0, 0, 0, false,
     67438, 0xf32bcfb870db9949ull},
    {"text/L-5/huffLiterals", "text", -5, {{VARN_p_literalMode, VARN_switchOn}}, Dict::none, 0, 0, 0,
     false, 70829, 0x076066215447cc14ull},
    {"text/L3/noContentSize", "text", 3, {{VARN_p_storeContentSize, 0}}, Dict::none, 0, 0, 0, false, 63738, 0xb127aa6b1b406149ull},
    {"text/L3/magicless", "text", 3, {{VARN_p_frameFormat, VARN_formatMagicless}}, Dict::none, 0, 0, 0,
     false, 63737, 0x92d766225281cc31ull},
    // Dictionaries.
    {"text/L-5/rawDict", "text", -5, {}, Dict::raw, 0, 0, 0, false, 86536, 0x694a2e590286c661ull},
    {"text/L1/rawDict", "text", 1, {}, Dict::raw, 0, 0, 0, false, 67268, 0xb2acc2c0ff38c3d3ull},
    {"text/L3/rawDict", "text", 3, {}, Dict::raw, 0, 0, 0, false, 62719, 0xe72367a2ef64ddf8ull},
    {"text/L9/rawDict", "text", 9, {}, Dict::raw, 0, 0, 0, false, 59696, 0xe05e219e4f68a5b3ull},
    {"medium/L19/rawDict", "medium", 19, {}, Dict::raw, 0, 0, 0, false, 26928, 0xd7ff4edc07846b74ull},
    {"text/L3/rawPrefix", "text", 3, {}, Dict::rawPrefix, 0, 0, 0, false, 63805, 0xaf2947554da837a5ull},
    {"text/L1/structuredDict", "text", 1, {}, Dict::structured, 0, 0, 0, false, 68102, 0xcb2a2a5d62dd3c9aull},
    {"text/L3/structuredDict", "text", 3, {}, Dict::structured, 0, 0, 0, false, 64310, 0xa29c7a96d9606338ull},
    {"text/L9/structuredDict", "text", 9, {}, Dict::structured, 0, 0, 0, false, 59709, 0xc0039e5dde2efe0bull},
    {"medium/L19/structuredDict", "medium", 19, {}, Dict::structured, 0, 0, 0, false, 27318, 0xac85160a7a61d4a1ull},
    {"text/L3/structuredDict/noDictID", "text", 3, {{VARN_p_storeDictID, 0}}, Dict::structured, 0, 0, 0,
     false, 64308, 0xe9d140d07d56cd58ull},
    {"text/L3/structuredCDict", "text", 3, {}, Dict::structuredCDict, 0, 0, 0, false, 63790, 0xe09058ecb7d19250ull},
    {"text/L12/structuredCDict", "text", 12, {}, Dict::structuredCDict, 0, 0, 0, false, 58133, 0x1b1fa3ed8c0f17e8ull},
    // Streaming: pieces from one byte to more than a block, small output
    // space, flushes, with and without the pledged size.
    {"text/L3/stream1x1", "text", 3, {}, Dict::none, 1, 1, 0, false, 62619, 0xde360aac9df8fe63ull},
    {"text/L3/stream1x1/pledged", "text", 3, {}, Dict::none, 1, 1, 0, true, 63741, 0x766a245386eb75a8ull},
    {"text/L1/stream7x64", "text", 1, {}, Dict::none, 7, 64, 0, false, 66476, 0xe523565a0e973692ull},
    {"medium/L19/stream1x1", "medium", 19, {}, Dict::none, 1, 1, 0, false, 27158, 0xcf23b43e6158d373ull},
    {"large/L3/stream4096", "large", 3, {}, Dict::none, 4096, 1 << 20, 0, false, 286377, 0xbebb6aacc2efb0b3ull},
    {"large/L1/stream131073/pledged", "large", 1, {{kSum, 1}}, Dict::none, 131073, 5000, 0, true, 416312, 0x28df2e1df3044ddeull},
    {"large/L-5/stream65536/window17", "large", -5, {{kWlog, 17}}, Dict::none, 65536, 1 << 20, 0, false,
     483922, 0x6f104f6cbec11e2dull},
    {"text/L3/stream1000/flush10000", "text", 3, {}, Dict::none, 1000, 1 << 20, 10000, false, 63246, 0x80c79ee736a5e00cull},
    {"text/L9/stream333/flush50000", "text", 9, {}, Dict::none, 333, 100, 50000, false, 59136, 0x531ddcefa3f310b1ull},
    {"text/L3/stream1x1/rawDict", "text", 3, {}, Dict::raw, 1, 1, 0, false, 62716, 0x5ba193c037114bcaull},
    {"text/L3/stream4096/structuredDict", "text", 3, {}, Dict::structured, 4096, 4096, 0, true, 64310, 0xa29c7a96d9606338ull},
    {"repetitive/L6/stream1x1", "repetitive", 6, {}, Dict::none, 1, 1, 0, false, 823, 0xb30661d5f2235006ull},
    // Block splitting forced on below btopt, and super-blocks at a few target
    // sizes (with a dictionary and streaming too).
    {"large/L3/splitOn", "large", 3, {{kSplit, 1}}, Dict::none, 0, 0, 0, false, 278780, 0xb9bef00d47bebba4ull},
    {"binary/L12/splitOn", "binary", 12, {{kSplit, 1}}, Dict::none, 0, 0, 0, false, 55407, 0xa3b4316a92898027ull},
    {"text/L3/target256", "text", 3, {{kTarget, 256}}, Dict::none, 0, 0, 0, false, 66578, 0x056f4ed7c5e4e831ull},
    {"large/L19/target2048", "large", 19, {{kTarget, 2048}}, Dict::none, 0, 0, 0, false, 267559, 0x63598d7a74039968ull},
    {"text/L3/target64/structuredDict", "text", 3, {{kTarget, 64}}, Dict::structured, 0, 0, 0, false,
     76348, 0x84b4b45649a255bcull},
    {"medium/L5/target512/stream1x1", "medium", 5, {{kTarget, 512}}, Dict::none, 1, 1, 0, false,
     29795, 0x874836f6e33411bbull},
};

// Size, digest and round trip are separate expectations, so one run reports every changed row and
// still tries to decode its frame.
TEST(FrameDigest, FramesAreByteIdenticalAndDecode) {
  // Only the presence of the variable counts, so setting it to 0 turns printing on as well.
  bool const print = std::getenv("VARN_PRINT_DIGESTS") != nullptr;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    // at() throws on a key that does not exist, so a misspelt input name cannot pass as an empty
    // input.
    const Bytes& src = inputs().at(row.input);
    Bytes const frame = compressRow(row, src);
    // Even the empty input makes a frame of 9 bytes, so an empty one means that compression
    // failed. This assertion ends the whole test, and later rows are not run.
    ASSERT_FALSE(frame.empty());
    uint64_t const digest = XXH64(frame.data(), frame.size(), 0);
    // Comes before the comparisons, so a row that no longer matches still prints its new values.
    // The cast is needed because the type behind uint64_t differs between platforms, while the
    // format expects unsigned long long.
    if (print) std::printf("%s %zu 0x%016llx\n", row.name, frame.size(), (unsigned long long)digest);
    EXPECT_EQ(frame.size(), row.frameSize);
    // The message repeats the digest in hexadecimal, the notation of the table, since the
    // expectation itself prints decimal numbers. Leading zeros are not shown.
    EXPECT_EQ(digest, row.digest) << "frame changed: 0x" << std::hex << digest;
    // Compared as a plain bool, so a mismatch does not dump the contents of the buffers.
    EXPECT_TRUE(decompressRow(row, frame, src.size()) == src);
  }
}

}  // namespace
