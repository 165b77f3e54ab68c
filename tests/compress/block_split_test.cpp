// Block splitting and super-blocks: frames of split blocks at the levels
// that split by default and wherever splitting is forced, their gain on a
// tar-like mixed input, super-blocks held to the target size by walking the
// block headers, the tables shared between sub-blocks, one-shot and 1-byte
// streaming, with raw and structured dictionaries; and the store views and
// repeat-code rewriting the split parts rely on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/mem.h"
#include "compress/block_split.h"
#include "compress/cctx.h"
#include "support/handles.h"
#include "support/mixed_archive.h"
#include "support/raw_frames.h"
#include "support/structured_dict.h"
#include "varn.h"

namespace {

using varn_test::Bytes;
using varn_test::CCtxPtr;
using varn_test::DCtxPtr;

struct Settings {
  int level;
  int blockSplitting;  // a VARN_Switch value
  int targetBlockSize;
};

void apply(VARN_CCtx* cctx, const Settings& s) {
  VARN_CCtx_reset(cctx, VARN_resetEverything);
  ASSERT_FALSE(VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_level, s.level)));
  ASSERT_FALSE(VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_blockSplitting, s.blockSplitting)));
  ASSERT_FALSE(VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_targetBlockSize, s.targetBlockSize)));
  ASSERT_FALSE(VARN_isError(VARN_CCtx_setParameter(cctx, VARN_p_storeChecksum, 1)));
}

Bytes compressOneShot(const Settings& s, const Bytes& src, const Bytes* dict = nullptr) {
  CCtxPtr cctx(VARN_createCCtx());
  apply(cctx.get(), s);
  if (dict) {
    EXPECT_FALSE(VARN_isError(VARN_CCtx_loadDictionary(cctx.get(), dict->data(), dict->size())));
  }
  Bytes frame(VARN_compressBound(src.size()));
  size_t const r = VARN_compress2(cctx.get(), frame.data(), frame.size(), src.data(), src.size());
  EXPECT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
  frame.resize(VARN_isError(r) ? 0 : r);
  return frame;
}

// Input in 1-byte pieces, output taken 1 byte at a time.
Bytes compressByBytes(const Settings& s, const Bytes& src, const Bytes* dict = nullptr) {
  CCtxPtr cctx(VARN_createCCtx());
  apply(cctx.get(), s);
  if (dict) {
    EXPECT_FALSE(VARN_isError(VARN_CCtx_loadDictionary(cctx.get(), dict->data(), dict->size())));
  }
  Bytes frame(VARN_compressBound(src.size()) + 64);
  VARN_OutBuffer out{frame.data(), 0, 0};
  for (size_t i = 0; i < src.size(); ++i) {
    VARN_InBuffer in{src.data() + i, 1, 0};
    while (in.pos < in.size) {
      out.size = out.pos + 1;
      size_t const r = VARN_compressStream2(cctx.get(), &out, &in, VARN_keepGoing);
      if (VARN_isError(r)) {
        ADD_FAILURE() << VARN_getErrorName(r);
        return {};
      }
    }
  }
  for (;;) {
    out.size = out.pos + 1;
    VARN_InBuffer in{nullptr, 0, 0};
    size_t const r = VARN_compressStream2(cctx.get(), &out, &in, VARN_finishFrame);
    if (VARN_isError(r)) {
      ADD_FAILURE() << VARN_getErrorName(r);
      return {};
    }
    if (r == 0) break;
  }
  frame.resize(out.pos);
  return frame;
}

Bytes decompressFrame(const Bytes& frame, size_t expected, const Bytes* dict = nullptr) {
  Bytes out(expected + 1);
  DCtxPtr dctx(VARN_createDCtx());
  size_t const r = dict ? VARN_decompress_usingDict(dctx.get(), out.data(), out.size(), frame.data(), frame.size(),
                                                    dict->data(), dict->size())
                        : VARN_decompressDCtx(dctx.get(), out.data(), out.size(), frame.data(), frame.size());
  EXPECT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
  out.resize(VARN_isError(r) ? 0 : r);
  return out;
}

// What a compressed block's body starts with.
struct CompressedBlock {
  size_t size;          // header included
  unsigned literalType; // 0 raw, 1 RLE, 2 compressed, 3 treeless
  size_t literalCount;
  size_t nbSeq;
  unsigned modes;       // modes byte, when nbSeq > 0
};

struct BlockWalk {
  size_t raw = 0, rle = 0;
  std::vector<CompressedBlock> compressed;
  bool complete = false;
};

// Walks the block headers of one frame and reads the literals and sequences
// headers of every compressed block.
BlockWalk walkBlocks(const Bytes& frame) {
  BlockWalk w;
  size_t pos = VARN_frameHeaderSize(frame.data(), frame.size());
  if (VARN_isError(pos)) return w;
  for (;;) {
    if (pos + 3 > frame.size()) return w;
    uint32_t const h = varn::readLE24(frame.data() + pos);
    unsigned const type = (h >> 1) & 3;
    size_t const size = h >> 3;
    const uint8_t* const body = frame.data() + pos + 3;
    if (type == 0) ++w.raw;
    if (type == 1) ++w.rle;
    if (type == 2) {
      CompressedBlock b{size + 3, body[0] & 3u, 0, 0, 0};
      unsigned const format = (body[0] >> 2) & 3;
      size_t section;
      if (b.literalType <= 1) {
        size_t const hs = format == 1 ? 2 : format == 3 ? 3 : 1;
        b.literalCount = hs == 1 ? body[0] >> 3 : hs == 2 ? varn::readLE16(body) >> 4 : varn::readLE24(body) >> 4;
        section = hs + (b.literalType == 0 ? b.literalCount : 1);
      } else {
        uint32_t const v = varn::readLE32(body);
        size_t const hs = format <= 1 ? 3 : format == 2 ? 4 : 5;
        size_t compressedSize;
        if (hs == 3) {
          b.literalCount = (v >> 4) & 0x3FF;
          compressedSize = (v >> 14) & 0x3FF;
        } else if (hs == 4) {
          b.literalCount = (v >> 4) & 0x3FFF;
          compressedSize = v >> 18;
        } else {
          b.literalCount = (v >> 4) & 0x3FFFF;
          compressedSize = (v >> 22) | (size_t(body[4]) << 10);
        }
        section = hs + compressedSize;
      }
      const uint8_t* s = body + section;
      if (s[0] < 128) {
        b.nbSeq = s[0];
        ++s;
      } else if (s[0] < 255) {
        b.nbSeq = (size_t(s[0] - 128) << 8) + s[1];
        s += 2;
      } else {
        b.nbSeq = s[1] + (size_t(s[2]) << 8) + 0x7F00;
        s += 3;
      }
      if (b.nbSeq) b.modes = s[0];
      w.compressed.push_back(b);
    }
    pos += 3 + (type == 1 ? 1 : size);
    if (h & 1) break;
  }
  w.complete = true;
  return w;
}

const Bytes& archive() {
  static const Bytes a = varn_test::mixedArchive(300000, 11);
  return a;
}

// Text and records: a stretch of each, short literal runs throughout.
const Bytes& textAndRecords() {
  static const Bytes a = [] {
    Bytes t = varn_test::archiveText(120000, 3);
    Bytes const r = varn_test::archiveRecords(100000, 4);
    t.insert(t.end(), r.begin(), r.end());
    return t;
  }();
  return a;
}

TEST(BlockSplit, FramesDecodeAtSplittingLevelsAndWhereverForced) {
  Bytes const& src = archive();
  Settings const cases[] = {
      {16, VARN_switchAuto, 0}, {19, VARN_switchAuto, 0}, {22, VARN_switchAuto, 0}, {18, VARN_switchOn, 0},
      {1, VARN_switchOn, 0},    {3, VARN_switchOn, 0},    {6, VARN_switchOn, 0},    {12, VARN_switchOn, 0},
      {-5, VARN_switchOn, 0},
  };
  for (Settings const& s : cases) {
    Bytes const frame = compressOneShot(s, src);
    EXPECT_EQ(decompressFrame(frame, src.size()), src) << "level " << s.level;
    BlockWalk const w = walkBlocks(frame);
    ASSERT_TRUE(w.complete);
    // 300 kB are three blocks; a split one adds blocks of its own.
    EXPECT_GT(w.raw + w.rle + w.compressed.size(), 3u) << "level " << s.level << ": no block was split";
  }
}

TEST(BlockSplit, BetterRatioOnMixedArchive) {
  Bytes const& src = archive();
  for (int level : {16, 19, 22}) {
    size_t const on = compressOneShot({level, VARN_switchAuto, 0}, src).size();
    size_t const off = compressOneShot({level, VARN_switchOff, 0}, src).size();
    EXPECT_LT(on, off) << "level " << level;
  }
  for (int level : {3, 12}) {
    size_t const on = compressOneShot({level, VARN_switchOn, 0}, src).size();
    size_t const off = compressOneShot({level, VARN_switchAuto, 0}, src).size();
    EXPECT_LT(on, off) << "level " << level;
  }
}

// On for btopt and stronger with a window of 2^17 or more, off otherwise.
TEST(BlockSplit, AutomaticRuleFollowsStrategyAndWindow) {
  Bytes const& src = archive();
  auto frameOf = [&](int level, int splitting, int windowLog) {
    CCtxPtr cctx(VARN_createCCtx());
    VARN_CCtx_setParameter(cctx.get(), VARN_p_level, level);
    VARN_CCtx_setParameter(cctx.get(), VARN_p_blockSplitting, splitting);
    VARN_CCtx_setParameter(cctx.get(), VARN_p_windowSizeLog, windowLog);
    Bytes frame(VARN_compressBound(src.size()));
    size_t const r = VARN_compress2(cctx.get(), frame.data(), frame.size(), src.data(), src.size());
    EXPECT_FALSE(VARN_isError(r));
    frame.resize(VARN_isError(r) ? 0 : r);
    return frame;
  };
  EXPECT_EQ(frameOf(16, VARN_switchAuto, 0), frameOf(16, VARN_switchOn, 0));
  EXPECT_EQ(frameOf(15, VARN_switchAuto, 0), frameOf(15, VARN_switchOff, 0));
  EXPECT_EQ(frameOf(16, VARN_switchAuto, 17), frameOf(16, VARN_switchOn, 17));
  EXPECT_EQ(frameOf(16, VARN_switchAuto, 16), frameOf(16, VARN_switchOff, 16));
  EXPECT_NE(frameOf(16, VARN_switchOn, 0), frameOf(16, VARN_switchOff, 0));
}

// A compressed block passes the target by at most what its last sequence
// adds (at most the block's literals, and its codes), the estimate's
// rounding and framing, and, when it carries the table descriptions, what
// they take. This holds where every sub-block saves something: a run whose
// block would not be smaller than what it decodes to keeps growing instead
// (as on the archive's raw-literal stretches of short matches), so there
// the frames are only decoded.
constexpr size_t kTargetSlack = 48;
constexpr size_t kDescriptionsBound = 128 + 133;

void expectWithinTarget(const Bytes& frame, size_t target, const std::string& what) {
  BlockWalk const w = walkBlocks(frame);
  ASSERT_TRUE(w.complete) << what;
  for (size_t i = 0; i < w.compressed.size(); ++i) {
    CompressedBlock const& b = w.compressed[i];
    bool const carriesTables = b.literalType == 2 || (b.nbSeq && b.modes != 0xFC);
    size_t const base = carriesTables && target < kDescriptionsBound ? kDescriptionsBound : target;
    EXPECT_LE(b.size, base + b.literalCount + kTargetSlack)
        << what << ": compressed block " << i << " of " << w.compressed.size() << ", target " << target
        << ", literals " << b.literalCount << " (type " << b.literalType << "), sequences " << b.nbSeq;
  }
}

TEST(SuperBlock, CompressedBlocksStayWithinTheTarget) {
  Bytes const& text = textAndRecords();
  for (int level : {-5, 1, 3, 7, 12, 19})
    for (int target : {64, 200, 1000, 5000, 40000}) {
      std::string const what = "level " + std::to_string(level) + " target " + std::to_string(target);
      Bytes const frame = compressOneShot({level, VARN_switchAuto, target}, text);
      ASSERT_EQ(decompressFrame(frame, text.size()), text) << what;
      expectWithinTarget(frame, size_t(target), what);
    }
  Bytes const& mixed = archive();
  for (int level : {1, 16})
    for (int target : {64, 1000}) {
      Bytes const frame = compressOneShot({level, VARN_switchAuto, target}, mixed);
      EXPECT_EQ(decompressFrame(frame, mixed.size()), mixed) << "archive, level " << level << " target " << target;
    }
}

// Only the first sub-block that needs them describes the tables; the
// others use treeless literals and the repeat mode for all three codes.
TEST(SuperBlock, LaterSubBlocksReuseTheFirstOnesTables) {
  Bytes const src = varn_test::archiveText(131072, 21);
  Bytes const frame = compressOneShot({3, VARN_switchAuto, 64}, src);
  ASSERT_EQ(decompressFrame(frame, src.size()), src);
  BlockWalk const w = walkBlocks(frame);
  ASSERT_GT(w.compressed.size(), 100u);
  EXPECT_EQ(w.compressed[0].literalType, 2u);
  EXPECT_NE(w.compressed[0].modes, 0xFCu);
  size_t treeless = 0, repeat = 0;
  for (size_t i = 1; i < w.compressed.size(); ++i) {
    CompressedBlock const& b = w.compressed[i];
    EXPECT_NE(b.literalType, 2u) << "block " << i << " describes a new Huffman table";
    treeless += b.literalType == 3;
    if (b.nbSeq) {
      EXPECT_EQ(b.modes, 0xFCu) << "block " << i;
      ++repeat;
    }
  }
  EXPECT_GT(treeless, 10u);
  EXPECT_GT(repeat, w.compressed.size() / 2);
}

TEST(SuperBlock, TargetAsLargeAsTheBlockWritesOneSubBlock) {
  Bytes const src = varn_test::archiveText(131072, 22);
  Bytes const frame = compressOneShot({3, VARN_switchAuto, 131072}, src);
  ASSERT_EQ(decompressFrame(frame, src.size()), src);
  BlockWalk const w = walkBlocks(frame);
  EXPECT_EQ(w.compressed.size(), 1u);
  EXPECT_EQ(w.raw + w.rle, 0u);
}

TEST(SuperBlock, IncompressibleBlocksAreWrittenRaw) {
  Bytes const src = varn_test::randomBytes(200000, 5);
  Bytes const frame = compressOneShot({3, VARN_switchAuto, 256}, src);
  ASSERT_EQ(decompressFrame(frame, src.size()), src);
  BlockWalk const w = walkBlocks(frame);
  EXPECT_EQ(w.compressed.size(), 0u);
  EXPECT_EQ(w.raw, 2u);
}

// One-shot and 1-byte streaming, without a dictionary and with raw and
// structured ones (whose tables the first blocks may repeat), for split
// blocks and super-blocks.
TEST(BlockSplit, StreamingAndDictionariesRoundTrip) {
  Bytes const src = varn_test::mixedArchive(150000, 12);
  Bytes const content = varn_test::archiveText(20000, 99);
  Bytes const structured = varn_test::fullDict(content, 0x5EED);
  Bytes const sparse = varn_test::fullDict(content, 0x5EEE, varn_test::Coverage::sparse);
  const Bytes* const dicts[] = {nullptr, &content, &structured, &sparse};
  Settings const cases[] = {{19, VARN_switchAuto, 0}, {3, VARN_switchOn, 0}, {3, VARN_switchAuto, 300},
                            {19, VARN_switchAuto, 1500}, {-3, VARN_switchAuto, 100}};
  for (const Bytes* dict : dicts)
    for (Settings const& s : cases) {
      Bytes const oneShot = compressOneShot(s, src, dict);
      EXPECT_EQ(decompressFrame(oneShot, src.size(), dict), src)
          << "one shot, level " << s.level << " target " << s.targetBlockSize << " dict " << (dict != nullptr);
      Bytes const streamed = compressByBytes(s, src, dict);
      EXPECT_EQ(decompressFrame(streamed, src.size(), dict), src)
          << "streamed, level " << s.level << " target " << s.targetBlockSize << " dict " << (dict != nullptr);
    }
}

// --- Store views ------------------------------------------------------------

struct StoreFixture {
  std::vector<varn::StoredSeq> seqs;
  Bytes literals;
  Bytes llCodes, mlCodes, ofCodes;
  varn::SeqStore store{};

  StoreFixture(const std::vector<uint32_t>& litLengths, size_t lastLiterals) {
    size_t total = lastLiterals;
    for (uint32_t l : litLengths) total += l;
    literals.resize(total + varn::kLiteralSlack);
    for (size_t i = 0; i < literals.size(); ++i) literals[i] = uint8_t(i * 7);
    seqs.resize(litLengths.size());
    llCodes.resize(seqs.size());
    mlCodes.resize(seqs.size());
    ofCodes.resize(seqs.size());
    store.seqBegin = seqs.data();
    store.seqEnd = seqs.data() + seqs.size();
    store.litBegin = literals.data();
    store.litEnd = literals.data() + total;
    store.literalLengthCodes = llCodes.data();
    store.matchLengthCodes = mlCodes.data();
    store.offsetCodes = ofCodes.data();
    store.seqCapacity = seqs.size();
    store.litCapacity = total;
    for (size_t i = 0; i < seqs.size(); ++i) {
      seqs[i] = varn::StoredSeq{uint32_t(10 + i), uint16_t(litLengths[i]), uint16_t(i)};
      if (litLengths[i] >= 65536) {
        store.longLengthKind = varn::longLiteral;
        store.longLengthIndex = uint32_t(i);
      }
    }
  }
};

TEST(SeqStoreChunk, ViewsCoverTheirLiteralsAndKeepTheLongLengthMark) {
  StoreFixture f({5, 0, 70000, 3, 9}, 11);
  varn::SeqStore v;
  varn::deriveSeqStoreChunk(v, f.store, 0, 2);
  EXPECT_EQ(v.litBegin, f.store.litBegin);
  EXPECT_EQ(v.litEnd - v.litBegin, 5);
  EXPECT_EQ(v.longLengthKind, varn::longNone);

  varn::deriveSeqStoreChunk(v, f.store, 2, 4);
  EXPECT_EQ(v.litBegin - f.store.litBegin, 5);
  EXPECT_EQ(v.litEnd - v.litBegin, 70003);
  EXPECT_EQ(v.longLengthKind, varn::longLiteral);
  EXPECT_EQ(v.longLengthIndex, 0u);
  EXPECT_EQ(varn::literalLengthOf(v, 0), 70000u);
  EXPECT_EQ(v.offsetCodes - f.store.offsetCodes, 2);
  EXPECT_EQ(v.seqBegin->offsetCode, 12u);

  // The last view takes the block's last literals too.
  varn::deriveSeqStoreChunk(v, f.store, 3, 5);
  EXPECT_EQ(v.litBegin - f.store.litBegin, 70005);
  EXPECT_EQ(v.litEnd, f.store.litEnd);
  EXPECT_EQ(v.litEnd - v.litBegin, 3 + 9 + 11);
  EXPECT_EQ(v.longLengthKind, varn::longNone);
  EXPECT_EQ(v.seqEnd, f.store.seqEnd);
}

}  // namespace

// --- Repeat codes across parts ----------------------------------------------

// One planned sequence: literals, then a match at a real distance.
struct Planned {
  Bytes literals;
  uint32_t distance;
  uint32_t matchLength;
};

// The source the planned sequences decode to (last literals appended).
Bytes execute(const std::vector<Planned>& plan, const Bytes& lastLiterals) {
  Bytes out;
  for (Planned const& p : plan) {
    out.insert(out.end(), p.literals.begin(), p.literals.end());
    for (uint32_t i = 0; i < p.matchLength; ++i) out.push_back(out[out.size() - p.distance]);
  }
  out.insert(out.end(), lastLiterals.begin(), lastLiterals.end());
  return out;
}

// Seeded literal runs for planned sequences: letters of a 6-symbol alphabet
// (Huffman-friendly) or random bytes (stored raw).
struct PlanBytes {
  std::mt19937 rng;
  explicit PlanBytes(unsigned seed) : rng(seed) {}
  Bytes letters(size_t n) {
    Bytes b(n);
    for (auto& c : b) c = uint8_t('a' + rng() % 6);
    return b;
  }
  Bytes noise(size_t n) {
    Bytes b(n);
    for (auto& c : b) c = uint8_t(rng());
    return b;
  }
};

// Fills the context's SeqStore with the planned sequences of src, as a match
// finder would have stored them against the previous block's repeat offsets.
void storePlan(varn::CCtx& cctx, const std::vector<Planned>& plan, const Bytes& src, size_t lastLiterals) {
  varn::SeqStore& store = cctx.seqStore;
  varn::resetSeqStore(store);
  uint32_t rep[3];
  std::memcpy(rep, cctx.prevBlock->repeatOffsets, sizeof rep);
  const uint8_t* ip = src.data();
  for (Planned const& p : plan) {
    bool const litZero = p.literals.empty();
    uint32_t const code = varn::offsetCodeForDistance(p.distance, rep, litZero);
    varn::appendSequence(store, p.literals.size(), ip, src.data() + src.size(), code, p.matchLength);
    varn::updateRepeatOffsets(rep, code, litZero);
    ip += p.literals.size() + p.matchLength;
  }
  varn::appendLastLiterals(store, ip, lastLiterals);
}

// Part 1 compresses, part 2 (random literals) is stored raw, and part 3
// opens with a repeat code that means part 2's last distance to the match
// finder; a decoder never saw part 2's sequences, so that code must be
// written as the real distance.
TEST(SplitParts, RepeatCodeAfterARawPartIsWrittenAsItsDistance) {
  PlanBytes bytes(5);
  auto letters = [&](size_t n) { return bytes.letters(n); };
  auto noise = [&](size_t n) { return bytes.noise(n); };
  std::vector<Planned> plan;
  plan.push_back({letters(1000), 1000, 600});
  for (int i = 0; i < 20; ++i) plan.push_back({letters(2), 1000, 40});
  size_t const part2 = plan.size();
  for (int i = 0; i < 10; ++i) plan.push_back({noise(200), 777, 3});
  size_t const part3 = plan.size();
  plan.push_back({letters(5), 777, 100});
  for (int i = 0; i < 20; ++i) plan.push_back({letters(3), 1000, 50});
  Bytes const lastLiterals = letters(30);
  Bytes const src = execute(plan, lastLiterals);

  CCtxPtr owner(VARN_createCCtx());
  varn::CCtx& cctx = *owner;
  ASSERT_FALSE(VARN_isError(VARN_compressBegin(&cctx, 3)));
  varn::SeqStore& store = cctx.seqStore;
  storePlan(cctx, plan, src, lastLiterals.size());
  ASSERT_EQ(store.seqBegin[part3].offsetCode, 1u) << "the match finder's view: repeat offset 1";

  uint32_t decoderRep[3], encoderRep[3];
  std::memcpy(decoderRep, cctx.prevBlock->repeatOffsets, sizeof decoderRep);
  std::memcpy(encoderRep, cctx.prevBlock->repeatOffsets, sizeof encoderRep);
  Bytes frame = varn_test::frameHeader(varn_test::FrameSpec{}, src.size());
  size_t const header = frame.size();
  frame.resize(header + VARN_compressBound(src.size()));
  size_t const bounds[4] = {0, part2, part3, varn::seqCount(store)};
  size_t pos = header;
  const uint8_t* part = src.data();
  for (int i = 0; i < 3; ++i) {
    varn::SeqStore view;
    varn::deriveSeqStoreChunk(view, store, bounds[i], bounds[i + 1]);
    size_t partSize = 0;
    for (size_t k = 0; k < varn::seqCount(view); ++k)
      partSize += varn::literalLengthOf(view, k) + varn::matchLengthOf(view, k);
    if (i == 2) partSize = size_t(src.data() + src.size() - part);
    size_t const w = varn::compressSeqStoreSingleBlock(cctx, view, decoderRep, encoderRep, frame.data() + pos,
                                                       frame.size() - pos, part, partSize, i == 2, true);
    ASSERT_FALSE(VARN_isError(w)) << VARN_getErrorName(w);
    unsigned const type = (varn::readLE24(frame.data() + pos) >> 1) & 3;
    EXPECT_EQ(type, i == 1 ? 0u : 2u) << "part " << i;
    pos += w;
    part += partSize;
  }
  frame.resize(pos);
  EXPECT_EQ(store.seqBegin[part3].offsetCode, varn::offsetCodeOfDistance(777));
  EXPECT_EQ(decompressFrame(frame, src.size()), src);
}

// One small compressible part and many parts of random literals: every raw
// part pays a block header, so the parts together cost more than the block
// stored raw (and could pass the frame bound). The block is then stored raw,
// and the tables the first part described are not reused by the next block,
// since the decoder never saw them.
TEST(SplitParts, PartsCostlierThanTheRawBlockAreStoredRawAndTheirTablesForgotten) {
  PlanBytes bytes(9);
  auto letters = [&](size_t n) { return bytes.letters(n); };
  auto noise = [&](size_t n) { return bytes.noise(n); };
  std::vector<Planned> plan;
  plan.push_back({letters(200), 30, 4});
  for (int i = 0; i < 90; ++i) plan.push_back({noise(20), 200, 3});
  Bytes const src = execute(plan, Bytes{});
  std::vector<Planned> plan2;
  plan2.push_back({letters(100), 30, 4});
  Bytes const src2 = execute(plan2, Bytes{});

  CCtxPtr owner(VARN_createCCtx());
  varn::CCtx& cctx = *owner;
  ASSERT_FALSE(VARN_isError(VARN_compressBegin(&cctx, 3)));
  cctx.frame.firstBlock = 0;
  storePlan(cctx, plan, src, 0);
  std::vector<uint32_t> partitions;
  for (uint32_t k = 1; k < 91; k += 2) partitions.push_back(k);
  partitions.push_back(uint32_t(varn::seqCount(cctx.seqStore)));
  size_t const splits = partitions.size() - 1;

  uint32_t decoderRep[3], encoderRep[3];
  std::memcpy(decoderRep, cctx.prevBlock->repeatOffsets, sizeof decoderRep);
  std::memcpy(encoderRep, cctx.prevBlock->repeatOffsets, sizeof encoderRep);
  uint32_t const repBefore[3] = {decoderRep[0], decoderRep[1], decoderRep[2]};
  Bytes frame = varn_test::frameHeader(varn_test::FrameSpec{}, src.size() + src2.size());
  size_t pos = frame.size();
  frame.resize(pos + VARN_compressBound(src.size() + src2.size()));
  size_t const w = varn::writeBlockParts(cctx, partitions.data(), splits, decoderRep, encoderRep,
                                         frame.data() + pos, frame.size() - pos, src.data(), src.size(), 0);
  ASSERT_FALSE(VARN_isError(w)) << VARN_getErrorName(w);
  EXPECT_EQ(w, src.size() + 3) << "one raw block";
  EXPECT_EQ((varn::readLE24(frame.data() + pos) >> 1) & 3, 0u);
  EXPECT_EQ(std::memcmp(cctx.prevBlock->repeatOffsets, repBefore, sizeof repBefore), 0);
  pos += w;

  // The next block, with the same letter statistics as the first part.
  storePlan(cctx, plan2, src2, 0);
  uint32_t rep2[3], enc2[3];
  std::memcpy(rep2, cctx.prevBlock->repeatOffsets, sizeof rep2);
  std::memcpy(enc2, cctx.prevBlock->repeatOffsets, sizeof enc2);
  size_t const w2 = varn::compressSeqStoreSingleBlock(cctx, cctx.seqStore, rep2, enc2, frame.data() + pos,
                                                      frame.size() - pos, src2.data(), src2.size(), 1, false);
  ASSERT_FALSE(VARN_isError(w2)) << VARN_getErrorName(w2);
  pos += w2;
  frame.resize(pos);
  Bytes whole = src;
  whole.insert(whole.end(), src2.begin(), src2.end());
  EXPECT_EQ(decompressFrame(frame, whole.size()), whole);
}

// Export of a split block: each part gives its sequences and a delimiter
// (0 literals except after the last part), and the records compress back
// to a frame of the same input.
TEST(BlockSplit, GeneratedSequencesEndEachPartAndCompressBack) {
  Bytes const& src = archive();
  CCtxPtr cctx(VARN_createCCtx());
  VARN_CCtx_setParameter(cctx.get(), VARN_p_level, 16);
  std::vector<VARN_Sequence> seqs(VARN_sequenceBound(src.size()));
  size_t const n = VARN_generateSequences(cctx.get(), seqs.data(), seqs.size(), src.data(), src.size());
  ASSERT_FALSE(VARN_isError(n)) << VARN_getErrorName(n);
  seqs.resize(n);
  size_t delimiters = 0, covered = 0;
  for (VARN_Sequence const& s : seqs) {
    delimiters += s.distance == 0 && s.matchSize == 0;
    covered += s.literalLength + s.matchSize;
  }
  EXPECT_EQ(covered, src.size());
  EXPECT_GT(delimiters, 3u) << "300 kB are three blocks; split ones end every part";

  CCtxPtr back(VARN_createCCtx());
  VARN_CCtx_setParameter(back.get(), VARN_p_level, 16);
  VARN_CCtx_setParameter(back.get(), VARN_p_sequenceDelimiters, 1);
  VARN_CCtx_setParameter(back.get(), VARN_p_checkSequences, 1);
  Bytes frame(VARN_compressBound(src.size()));
  size_t const r =
      VARN_compressSequences(back.get(), frame.data(), frame.size(), seqs.data(), seqs.size(), src.data(), src.size());
  ASSERT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
  frame.resize(r);
  EXPECT_EQ(decompressFrame(frame, src.size()), src);
}
