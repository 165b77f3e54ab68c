// The sequence-level interface through the shared library: sequences taken
// from a compression and given back (both delimiter modes, several levels,
// with a dictionary), the error of every kind of invalid sequence, the
// splitting of records at block ends, referenced raw sequences, and
// external producers with and without fallback. Every frame is decoded by
// the library's decoder and compared with the input.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/handles.h"
#include "support/sample_data.h"
#include "varn.h"

namespace {

using Bytes = std::vector<uint8_t>;
using varn_test::CCtxPtr;
using varn_test::DCtxPtr;

const char* const kWords[] = {"sequence ", "delimiter ", "literal ", "match ", "block ", "frame ",
                              "offset ", "repeat ", "the ", "of ", "\n", "42 "};

// Text with a stretch of noise and a run, so that blocks hold long matches,
// literal-only stretches and repeat offsets.
Bytes mixedInput(size_t n, uint32_t seed) {
  Bytes b = varn_test::wordText(n, seed, kWords);
  Bytes const noise = varn_test::randomBytes(n / 10, seed + 1);
  std::memcpy(b.data() + n / 3, noise.data(), noise.size());
  std::memset(b.data() + n / 2, 'z', n / 20);
  return b;
}

Bytes decode(const Bytes& frame, size_t size, const Bytes& dict = {}) {
  Bytes out(size + 16);
  DCtxPtr d(VARN_createDCtx());
  size_t const r = VARN_decompress_usingDict(d.get(), out.data(), out.size(), frame.data(), frame.size(),
                                             dict.empty() ? nullptr : dict.data(), dict.size());
  EXPECT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
  out.resize(VARN_isError(r) ? 0 : r);
  return out;
}

std::vector<VARN_Sequence> generate(VARN_CCtx* c, const Bytes& src) {
  std::vector<VARN_Sequence> seqs(VARN_sequenceBound(src.size()));
  size_t const n = VARN_generateSequences(c, seqs.data(), seqs.size(), src.data(), src.size());
  EXPECT_FALSE(VARN_isError(n)) << VARN_getErrorName(n);
  seqs.resize(VARN_isError(n) ? 0 : n);
  return seqs;
}

size_t compressSeqs(VARN_CCtx* c, Bytes& frame, const std::vector<VARN_Sequence>& seqs, const Bytes& src) {
  frame.assign(VARN_compressBound(src.size()), 0);
  size_t const r = VARN_compressSequences(c, frame.data(), frame.size(), seqs.data(), seqs.size(), src.data(),
                                          src.size());
  frame.resize(VARN_isError(r) ? 0 : r);
  return r;
}

void setParam(VARN_CCtx* c, VARN_CParamId id, int v) {
  ASSERT_FALSE(VARN_isError(VARN_CCtx_setParameter(c, id, v))) << id;
}

// Sum of the literal and match lengths the records describe.
size_t describedBytes(const std::vector<VARN_Sequence>& seqs) {
  size_t n = 0;
  for (const VARN_Sequence& s : seqs) n += s.literalLength + s.matchSize;
  return n;
}

TEST(SequenceApi, GeneratedSequencesCompressBackToTheInput) {
  Bytes const src = mixedInput(300000, 7);
  Bytes const dict = varn_test::wordText(30000, 99, kWords);
  struct Case {
    int level;
    bool withDict;
    VARN_Switch repSearch;
    int check;
  } const cases[] = {{1, false, VARN_switchAuto, 1}, {3, true, VARN_switchOff, 1}, {5, false, VARN_switchOn, 0},
                     {9, true, VARN_switchAuto, 1},  {13, false, VARN_switchOff, 0}, {19, true, VARN_switchOn, 1},
                     {-5, false, VARN_switchAuto, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.level);
    CCtxPtr c(VARN_createCCtx());
    setParam(c.get(), VARN_p_level, k.level);
    setParam(c.get(), VARN_p_storeChecksum, 1);
    if (k.withDict) {
      ASSERT_FALSE(VARN_isError(VARN_CCtx_loadDictionary(c.get(), dict.data(), dict.size())));
    }
    std::vector<VARN_Sequence> seqs = generate(c.get(), src);
    ASSERT_FALSE(seqs.empty());
    EXPECT_EQ(describedBytes(seqs), src.size());
    for (const VARN_Sequence& s : seqs) EXPECT_LE(s.repeatCode, 3u);

    for (int delimiters : {1, 0}) {
      SCOPED_TRACE(delimiters);
      std::vector<VARN_Sequence> in = seqs;
      if (!delimiters) in.resize(VARN_mergeBlockDelimiters(in.data(), in.size()));
      VARN_CCtx_reset(c.get(), VARN_resetFrameState);
      setParam(c.get(), VARN_p_sequenceDelimiters, delimiters);
      setParam(c.get(), VARN_p_checkSequences, k.check);
      setParam(c.get(), VARN_p_externalRepSearch, k.repSearch);
      Bytes frame;
      size_t const r = compressSeqs(c.get(), frame, in, src);
      ASSERT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
      EXPECT_EQ(decode(frame, src.size(), k.withDict ? dict : Bytes{}), src);
      VARN_CCtx_reset(c.get(), VARN_resetFrameState);
    }
  }
}

TEST(SequenceApi, GenerateOnSmallAndUniqueInputs) {
  CCtxPtr c(VARN_createCCtx());
  // No repetition: one delimiter carrying every byte as literals.
  Bytes const unique = varn_test::randomBytes(100, 3);
  std::vector<VARN_Sequence> seqs = generate(c.get(), unique);
  ASSERT_EQ(seqs.size(), 1u);
  EXPECT_EQ(seqs[0].distance, 0u);
  EXPECT_EQ(seqs[0].matchSize, 0u);
  EXPECT_EQ(seqs[0].literalLength, 100u);
  // A block below 7 bytes is stored as it is and contributes nothing.
  VARN_CCtx_reset(c.get(), VARN_resetFrameState);
  EXPECT_TRUE(generate(c.get(), Bytes{1, 2, 3, 4, 5}).empty());
  // Too small an array is an error, not a write past it.
  Bytes const text = mixedInput(20000, 4);
  std::vector<VARN_Sequence> small(5, VARN_Sequence{9, 9, 9, 9});
  VARN_CCtx_reset(c.get(), VARN_resetFrameState);
  size_t const r = VARN_generateSequences(c.get(), small.data(), 4, text.data(), text.size());
  EXPECT_EQ(VARN_getErrorCode(r), VARN_errDestinationTooSmall);
  EXPECT_EQ(small[4].distance, 9u);
}

TEST(SequenceApi, MergeBlockDelimiters) {
  std::vector<VARN_Sequence> s = {{5, 2, 4, 0}, {0, 3, 0, 0}, {7, 1, 3, 0}, {0, 0, 0, 0}, {9, 0, 5, 0},
                                  {0, 5, 0, 0}};
  size_t const n = VARN_mergeBlockDelimiters(s.data(), s.size());
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(s[0].literalLength, 2u);
  EXPECT_EQ(s[1].literalLength, 4u);  // 1 + the 3 of the delimiter before it
  EXPECT_EQ(s[1].distance, 7u);
  EXPECT_EQ(s[2].literalLength, 0u);  // the final delimiter's 5 literals are dropped
  EXPECT_EQ(VARN_mergeBlockDelimiters(nullptr, 0), 0u);
}

// "abcabcabc..." of n bytes: every match of distance 3 is valid from byte 3.
Bytes periodic(size_t n) { return varn_test::letterCycle(n, 3); }

TEST(SequenceApi, InvalidSequencesGiveTheirError) {
  Bytes const src = periodic(1000);
  struct Case {
    const char* what;
    std::vector<VARN_Sequence> seqs;
    int delimiters;
    int minMatch;  // 0: level default
  } const cases[] = {
      {"distance beyond the bytes seen", {{4, 3, 997, 0}, {0, 0, 0, 0}}, 1, 0},
      {"distance beyond the bytes seen, no delimiters", {{4, 3, 997, 0}}, 0, 0},
      {"distance reaching into the match itself", {{10, 0, 1000, 0}, {0, 0, 0, 0}}, 1, 0},
      {"zero distance", {{3, 3, 0, 0}, {0, 0, 0, 0}}, 1, 0},
      {"match of 2", {{3, 3, 2, 0}, {0, 995, 0, 0}}, 1, 0},
      {"match of 3 with a minimum of 4", {{3, 3, 3, 0}, {0, 994, 0, 0}}, 1, 4},
      {"delimiter with a match", {{3, 3, 100, 0}, {0, 897, 5, 0}}, 1, 0},
      {"no delimiter", {{3, 3, 997, 0}}, 1, 0},
      {"block shorter than its records", {{3, 3, 997, 0}, {0, 1, 0, 0}}, 1, 0},
      {"records past the source", {{3, 3, 1200, 0}, {0, 0, 0, 0}}, 1, 0},
      {"records past the source, no delimiters", {{3, 3, 1200, 0}}, 0, 0},
      {"distance with no match", {{3, 1000, 0, 0}, {0, 0, 0, 0}}, 1, 0},
  };
  for (const Case& k : cases) {
    CCtxPtr c(VARN_createCCtx());
    setParam(c.get(), VARN_p_checkSequences, 1);
    setParam(c.get(), VARN_p_sequenceDelimiters, k.delimiters);
    if (k.minMatch) setParam(c.get(), VARN_p_minMatchLength, k.minMatch);
    Bytes frame;
    EXPECT_EQ(VARN_getErrorCode(compressSeqs(c.get(), frame, k.seqs, src)), VARN_errInvalidExternalSequences)
        << k.what;
  }
  // The stricter minimum is the validation's own rule: without validation a
  // match of 3 is a valid sequence of the format.
  CCtxPtr c(VARN_createCCtx());
  setParam(c.get(), VARN_p_sequenceDelimiters, 1);
  setParam(c.get(), VARN_p_minMatchLength, 4);
  Bytes frame;
  std::vector<VARN_Sequence> const three = {{3, 3, 3, 0}, {0, 994, 0, 0}};
  ASSERT_FALSE(VARN_isError(compressSeqs(c.get(), frame, three, src)));
  EXPECT_EQ(decode(frame, src.size()), src);
}

// Hand-built sequences over several blocks: many short blocks with explicit
// delimiters (some below 7 bytes, some one repeated byte), and one record
// whose match runs over several blocks without delimiters.
TEST(SequenceApi, HandBuiltSequencesAcrossBlocks) {
  Bytes src = periodic(200000);
  std::memset(src.data() + 1000, 'q', 500);
  CCtxPtr c(VARN_createCCtx());
  setParam(c.get(), VARN_p_sequenceDelimiters, 1);
  std::vector<VARN_Sequence> seqs = {{3, 3, 997, 0}, {0, 0, 0, 0},  // block 1: 1000 bytes
                                     {0, 4, 0, 0},                   // block 2: 4 raw bytes
                                     {1, 1, 495, 0}, {0, 0, 0, 0},   // block 3: the run of q
                                     {3, 6, 20, 0},  {0, 3, 0, 0}};  // block 4
  size_t const covered = describedBytes(seqs);
  seqs.push_back({3, uint32_t(200000 - covered) - 10, 10, 0});
  seqs.push_back({0, 0, 0, 0});
  // The last block is above the block size: refused.
  Bytes frame;
  EXPECT_EQ(VARN_getErrorCode(compressSeqs(c.get(), frame, seqs, src)), VARN_errInvalidExternalSequences);
  // Cut it below the block size, then the rest as one more block.
  seqs.pop_back();
  seqs.pop_back();
  size_t const tail = 200000 - covered;
  seqs.push_back({3, 100, uint32_t(100000 - 100), 0});
  seqs.push_back({0, 0, 0, 0});
  seqs.push_back({3, 0, uint32_t(tail - 100000), 0});
  seqs.push_back({0, 0, 0, 0});
  VARN_CCtx_reset(c.get(), VARN_resetFrameState);
  ASSERT_FALSE(VARN_isError(compressSeqs(c.get(), frame, seqs, src)));
  EXPECT_EQ(decode(frame, src.size()), src);

  // Without delimiters the blocks are cut by the compressor: one match of
  // 199 997 bytes is split at every block end.
  VARN_CCtx_reset(c.get(), VARN_resetFrameState);
  setParam(c.get(), VARN_p_sequenceDelimiters, 0);
  Bytes const p = periodic(200000);
  std::vector<VARN_Sequence> const one = {{3, 3, 199997, 0}};
  ASSERT_FALSE(VARN_isError(compressSeqs(c.get(), frame, one, p)));
  EXPECT_EQ(decode(frame, p.size()), p);
  EXPECT_LT(frame.size(), 200u);
}

TEST(SequenceApi, NoDelimiterCopySplitsOrMovesTheBlockEnd) {
  Bytes const src = periodic(4000);
  CCtxPtr c(VARN_createCCtx());
  ASSERT_FALSE(VARN_isError(VARN_compressBegin(c.get(), 3)));
  struct Case {
    VARN_Sequence seq;
    size_t block;
    size_t shortened;
    unsigned index, positionInRecord;
  } const cases[] = {
      {{3, 10, 95, 0}, 100, 90, 0, 10},      // match shorter than a block: the end moves to its start
      {{3, 10, 1000, 0}, 1008, 998, 0, 10},  // the same, however little of it is left over
      {{3, 10, 2000, 0}, 100, 0, 0, 100},    // longer than a block: split at the end
      {{3, 1, 101, 0}, 100, 2, 0, 98},       // its rest would be 2: the end moves back to leave 4, this level's minimum
      {{3, 150, 10, 0}, 100, 0, 0, 100},     // the end falls in the literals
      {{3, 10, 90, 0}, 100, 0, 1, 0},        // the record ends with the block
  };
  for (const Case& k : cases) {
    // As if 1000 bytes of the frame came before, so that every distance has
    // history to reach.
    VARN_SequencePosition pos{0, 0, 1000};
    size_t const r = VARN_copySequencesToSeqStoreNoBlockDelim(c.get(), &pos, &k.seq, 1, src.data(), k.block,
                                                              VARN_switchAuto);
    ASSERT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
    EXPECT_EQ(r, k.shortened) << k.seq.matchSize;
    EXPECT_EQ(pos.index, k.index) << k.seq.matchSize;
    EXPECT_EQ(pos.positionInRecord, k.positionInRecord) << k.seq.matchSize;
    EXPECT_EQ(pos.sourcePosition, 1000 + k.block - k.shortened);
  }
  // The explicit copy needs the block to be exactly its records.
  VARN_SequencePosition pos{0, 0, 0};
  VARN_Sequence const two[] = {{3, 10, 90, 0}, {0, 5, 0, 0}};
  EXPECT_EQ(VARN_copySequencesToSeqStoreExplicitBlockDelim(c.get(), &pos, two, 2, src.data(), 105,
                                                           VARN_switchOff),
            0u);
  EXPECT_EQ(pos.index, 2u);
  pos = VARN_SequencePosition{0, 0, 0};
  EXPECT_EQ(VARN_getErrorCode(VARN_copySequencesToSeqStoreExplicitBlockDelim(c.get(), &pos, two, 2, src.data(),
                                                                             104, VARN_switchOff)),
            VARN_errInvalidExternalSequences);
}

// Literal-only records before a match that the block end cuts: the block
// end moves back to the match, and every pending literal must stay in the
// block as its last literals.
TEST(SequenceApi, PendingLiteralsSurviveAMovedBlockEnd) {
  Bytes const src = periodic(3000);
  CCtxPtr c(VARN_createCCtx());
  setParam(c.get(), VARN_p_blockSizeLimit, 1024);
  std::vector<VARN_Sequence> const seqs = {{0, 500, 0, 0}, {3, 500, 100, 0}, {0, 700, 0, 0}, {3, 1, 1199, 0}};
  Bytes frame;
  size_t const r = compressSeqs(c.get(), frame, seqs, src);
  ASSERT_FALSE(VARN_isError(r)) << VARN_getErrorName(r);
  EXPECT_EQ(decode(frame, src.size()), src);
}

// Sequences whose matches do not copy the source's own bytes describe other
// content. With a content checksum (computed over the source) such a frame
// would fail its own check at decoding, so it is refused; the same
// sequences with a matching dictionary, or without the checksum, give a
// frame that decodes to what they describe.
TEST(SequenceApi, ChecksummedFrameFromMismatchedSequencesIsRefused) {
  Bytes const src = periodic(600);  // "abcabc..."
  std::vector<VARN_Sequence> const wrong = {{0, 10, 0, 0}, {1, 0, 590, 0}, {0, 0, 0, 0}};  // claims a run
  std::vector<VARN_Sequence> const right = {{0, 10, 0, 0}, {3, 0, 590, 0}, {0, 0, 0, 0}};
  for (int checksum : {1, 0}) {
    CCtxPtr c(VARN_createCCtx());
    setParam(c.get(), VARN_p_sequenceDelimiters, 1);
    setParam(c.get(), VARN_p_storeChecksum, checksum);
    Bytes frame;
    size_t const r = compressSeqs(c.get(), frame, wrong, src);
    if (checksum) {
      EXPECT_EQ(VARN_getErrorCode(r), VARN_errInvalidExternalSequences);
    } else {
      ASSERT_FALSE(VARN_isError(r));
      Bytes described(src.begin(), src.begin() + 10);
      described.insert(described.end(), 590, src[9]);
      EXPECT_EQ(decode(frame, src.size()), described);
    }
    VARN_CCtx_reset(c.get(), VARN_resetFrameState);
    ASSERT_FALSE(VARN_isError(compressSeqs(c.get(), frame, right, src)));
    EXPECT_EQ(decode(frame, src.size()), src);
  }
  // A match into a dictionary is compared with the dictionary's bytes.
  Bytes const dict = periodic(300);
  std::vector<VARN_Sequence> const intoDict = {{3, 0, 600, 0}, {0, 0, 0, 0}};
  std::vector<VARN_Sequence> const offDict = {{4, 0, 600, 0}, {0, 0, 0, 0}};
  CCtxPtr c(VARN_createCCtx());
  setParam(c.get(), VARN_p_sequenceDelimiters, 1);
  setParam(c.get(), VARN_p_storeChecksum, 1);
  ASSERT_FALSE(VARN_isError(VARN_CCtx_loadDictionary(c.get(), dict.data(), dict.size())));
  Bytes frame;
  ASSERT_FALSE(VARN_isError(compressSeqs(c.get(), frame, intoDict, src)));
  EXPECT_EQ(decode(frame, src.size(), dict), src);
  VARN_CCtx_reset(c.get(), VARN_resetFrameState);
  EXPECT_EQ(VARN_getErrorCode(compressSeqs(c.get(), frame, offDict, src)), VARN_errInvalidExternalSequences);
}

TEST(SequenceApi, ReferencedRawSequencesDriveTheFrame) {
  Bytes const src = mixedInput(200000, 11);
  CCtxPtr c(VARN_createCCtx());
  std::vector<VARN_Sequence> seqs = generate(c.get(), src);
  seqs.resize(VARN_mergeBlockDelimiters(seqs.data(), seqs.size()));
  std::vector<VARN_RawSeq> raw;
  for (const VARN_Sequence& s : seqs) raw.push_back(VARN_RawSeq{s.distance, s.literalLength, s.matchSize});

  for (int level : {2, 6, 17}) {
    SCOPED_TRACE(level);
    std::vector<VARN_RawSeq> list = raw;  // consumed in place
    EXPECT_EQ(VARN_getErrorCode(VARN_referenceExternalSequences(c.get(), list.data(), list.size())),
              VARN_errOperationAtWrongStage);
    ASSERT_FALSE(VARN_isError(VARN_compressBegin(c.get(), level)));
    ASSERT_EQ(VARN_referenceExternalSequences(c.get(), list.data(), list.size()), 0u);
    Bytes frame(VARN_compressBound(src.size()));
    size_t const n = VARN_compressEnd(c.get(), frame.data(), frame.size(), src.data(), src.size());
    ASSERT_FALSE(VARN_isError(n)) << VARN_getErrorName(n);
    frame.resize(n);
    EXPECT_EQ(decode(frame, src.size()), src);
  }
}

// A producer that describes each block with one match per 64 bytes of the
// block at distance 3 when the bytes allow it (periodic input), counting its
// calls; the failure modes return what a broken producer returns.
struct Producer {
  enum Mode { good, returnsZero, overCapacity, tooLong } mode = good;
  int calls = 0;
  static size_t produce(void* state, VARN_Sequence* out, size_t capacity, const void* src, size_t srcSize,
                        const void* dict, size_t dictSize, int, size_t windowSize) {
    Producer& p = *static_cast<Producer*>(state);
    ++p.calls;
    EXPECT_EQ(dict, nullptr);
    EXPECT_EQ(dictSize, 0u);
    EXPECT_GE(srcSize, 7u);
    EXPECT_GE(capacity, srcSize / 3 + 1);
    EXPECT_GT(windowSize, 0u);
    (void)src;
    switch (p.mode) {
      case returnsZero: return 0;
      case overCapacity: return capacity + 1;
      case tooLong: out[0] = VARN_Sequence{0, uint32_t(srcSize + 1), 0, 0}; return 1;
      case good: break;
    }
    size_t n = 0, pos = 0;
    while (srcSize - pos >= 64) {
      out[n++] = VARN_Sequence{3, 3, 61, 0};
      pos += 64;
    }
    out[n++] = VARN_Sequence{0, uint32_t(srcSize - pos), 0, 0};
    return n;
  }
};

TEST(SequenceApi, ProducerIsCalledPerBlockAndFallsBackOnlyWhenAsked) {
  Bytes const src = periodic(400000);  // four blocks of 128 KiB at most
  for (Producer::Mode mode : {Producer::good, Producer::returnsZero, Producer::overCapacity, Producer::tooLong}) {
    for (int fallback : {0, 1}) {
      SCOPED_TRACE(int(mode) * 10 + fallback);
      Producer p;
      p.mode = mode;
      CCtxPtr c(VARN_createCCtx());
      VARN_registerSequenceProducer(c.get(), &p, &Producer::produce);
      setParam(c.get(), VARN_p_producerFallback, fallback);
      Bytes frame(VARN_compressBound(src.size()));
      size_t const n = VARN_compress2(c.get(), frame.data(), frame.size(), src.data(), src.size());
      if (mode == Producer::good || fallback) {
        ASSERT_FALSE(VARN_isError(n)) << VARN_getErrorName(n);
        frame.resize(n);
        EXPECT_EQ(decode(frame, src.size()), src);
        EXPECT_EQ(p.calls, 4);
      } else {
        EXPECT_EQ(VARN_getErrorCode(n), mode == Producer::tooLong ? VARN_errInvalidExternalSequences
                                                                   : VARN_errExternalProducerFailed);
        EXPECT_EQ(p.calls, 1);
      }
    }
  }
  // Long-distance matching and a producer cannot run together; once
  // unregistered, the frame compresses.
  Producer p;
  CCtxPtr c(VARN_createCCtx());
  VARN_registerSequenceProducer(c.get(), &p, &Producer::produce);
  setParam(c.get(), VARN_p_longDistanceMode, VARN_switchOn);
  Bytes frame(VARN_compressBound(src.size()));
  EXPECT_EQ(VARN_getErrorCode(VARN_compress2(c.get(), frame.data(), frame.size(), src.data(), src.size())),
            VARN_errUnsupportedParameterCombination);
  VARN_registerSequenceProducer(c.get(), nullptr, nullptr);
  EXPECT_FALSE(VARN_isError(VARN_compress2(c.get(), frame.data(), frame.size(), src.data(), src.size())));
  EXPECT_EQ(p.calls, 0);
}

}  // namespace
