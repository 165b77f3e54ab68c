// Dictionaries on the decoding side: the structured format's validity checks,
// digested dictionaries (copy, reference, static), every way a dictionary
// reaches a context, and the set of dictionaries chosen per frame by ID.
//
// The frames here hold compressed blocks written by hand, so that what they
// take from a dictionary is known exactly: matches that reach into the
// dictionary's content, its repeat offsets, and its entropy tables (a
// treeless literals section and repeated sequence tables).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/mem.h"
#include "common/xxhash.h"
#include "decompress/dctx.h"
#include "decompress/ddict.h"
#include "decompress/dict_format.h"
#include "support/entropy_writer.h"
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
using varn_test::HuffmanCode;
using varn_test::buildFrame;
using varn_test::concat;
using varn_test::putLE;
using varn_test::rawBlock;

using varn_test::DCtxPtr;
using varn_test::DDictPtr;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---------------------------------------------------------------------------
// Writers of dictionaries and compressed blocks.

// Codes chosen so that every sequence is "4 literals, then an 8-byte match":
// literal-length code 4 and match-length code 5 carry no extra bits.
constexpr uint8_t kLitLengthCode = 4;   // 4 literals
constexpr uint8_t kMatchLengthCode = 5; // 8 bytes
constexpr size_t kLitsPerSeq = 4;
constexpr size_t kMatchPerSeq = 8;

// Counts of a table log 5 distribution that gives every cell to one code, so
// that the decoder reads 5 bits of initial state and no state bits after.
std::vector<int16_t> singleCode(unsigned code) {
  std::vector<int16_t> counts(code + 1, 0);
  counts[code] = 32;
  return counts;
}

HuffmanCode literalCode() { return varn_test::codeForData(bytesOf("abracadabra, alakazam! the wizard said")); }

struct DictSpec {
  uint32_t id = 0x1234;
  uint32_t rep[3] = {10, 20, 30};
  Bytes content = bytesOf("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij");
  // Overrides used to make invalid dictionaries.
  std::vector<int16_t> offsetCounts = singleCode(0);
  unsigned offsetLog = 5;
  std::vector<int16_t> matchCounts = singleCode(kMatchLengthCode);
  unsigned matchLog = 5;
  std::vector<int16_t> litCounts = singleCode(kLitLengthCode);
  unsigned litLog = 5;
};

// A structured dictionary; headerSize receives the offset of its content.
Bytes buildDict(const DictSpec& s, size_t* headerSize = nullptr) {
  Bytes out;
  putLE(out, 0xEC30A437u, 4);
  putLE(out, s.id, 4);
  Bytes const huf = varn_test::writeWeightsHeader(literalCode().weights, false);
  out.insert(out.end(), huf.begin(), huf.end());
  for (const Bytes& d : {varn_test::writeNCount(s.offsetCounts, s.offsetLog),
                         varn_test::writeNCount(s.matchCounts, s.matchLog),
                         varn_test::writeNCount(s.litCounts, s.litLog)})
    out.insert(out.end(), d.begin(), d.end());
  for (uint32_t r : s.rep) putLE(out, r, 4);
  if (headerSize) *headerSize = out.size();
  out.insert(out.end(), s.content.begin(), s.content.end());
  return out;
}

Bytes rawLiteralsSection(const Bytes& lits) {
  Bytes out;
  if (lits.size() < 32) {
    out.push_back(uint8_t(lits.size() << 3));
  } else {
    putLE(out, (uint32_t(lits.size()) << 4) | (1u << 2), 2);
  }
  out.insert(out.end(), lits.begin(), lits.end());
  return out;
}

// A block whose sequences use one code each through RLE-mode tables: no
// tables are needed from anywhere, so it decodes with raw-content history.
// Every sequence is 4 literals and an 8-byte match at the given offset.
Bytes blockWithExplicitOffset(const Bytes& lits, uint32_t offset) {
  size_t const nbSeq = lits.size() / kLitsPerSeq;
  uint32_t const value = offset + 3;
  unsigned code = 0;
  while ((2u << code) <= value) ++code;
  Bytes out = rawLiteralsSection(lits);
  out.push_back(uint8_t(nbSeq));
  out.push_back(0x54);  // RLE mode for literal lengths, offsets and match lengths
  out.push_back(kLitLengthCode);
  out.push_back(uint8_t(code));
  out.push_back(kMatchLengthCode);
  varn_test::BackwardStream bits;
  for (size_t i = 0; i < nbSeq; ++i) bits.put(value - (1u << code), code);
  Bytes const stream = bits.finish();
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

// A block that relies on a structured dictionary for everything: a treeless
// literals section (the dictionary's Huffman table), repeated sequence tables
// (the dictionary's), and offset code 0, which with literals present means
// the first repeat offset (the dictionary's).
Bytes blockUsingDictTables(const Bytes& lits) {
  HuffmanCode const code = literalCode();
  Bytes const stream = varn_test::writeHuffmanStream(lits.data(), lits.size(), code);
  Bytes out;
  putLE(out, 3u | (uint32_t(lits.size()) << 4) | (uint32_t(stream.size()) << 14), 3);  // treeless, 1 stream
  out.insert(out.end(), stream.begin(), stream.end());
  out.push_back(uint8_t(lits.size() / kLitsPerSeq));
  out.push_back(0xFC);  // repeat mode for all three
  varn_test::BackwardStream bits;
  for (int i = 0; i < 3; ++i) bits.put(0, 5);  // initial states
  Bytes const seq = bits.finish();
  out.insert(out.end(), seq.begin(), seq.end());
  return out;
}

Bytes compressedFrame(const Bytes& blockContent, uint32_t dictId, int dictIdBytes = 4, bool checksum = false,
                      const Bytes* expected = nullptr) {
  FrameSpec spec;
  spec.windowDescriptor = 0x10;  // 4 KiB
  spec.declareSize = false;
  spec.dictIdBytes = dictId ? dictIdBytes : 0;
  spec.dictId = dictId;
  spec.checksum = false;
  Bytes frame = buildFrame(spec, {Block{Block::compressed, blockContent, uint32_t(blockContent.size())}});
  if (checksum && expected) {
    frame[4] |= 4;
    putLE(frame, uint32_t(XXH64(expected->data(), expected->size(), 0)), 4);
  }
  return frame;
}

// What the sequences above produce: each group of 4 literals followed by an
// 8-byte copy from offset bytes back, with history before the output.
Bytes expectedOutput(const Bytes& history, const Bytes& lits, size_t offset) {
  Bytes all = history;
  for (size_t i = 0; i < lits.size(); i += kLitsPerSeq) {
    all.insert(all.end(), lits.begin() + long(i), lits.begin() + long(i + kLitsPerSeq));
    for (size_t k = 0; k < kMatchPerSeq; ++k) all.push_back(all[all.size() - offset]);
  }
  return Bytes(all.begin() + long(history.size()), all.end());
}

// Decodes with one call and returns the output or the error.
struct Result {
  size_t code;
  Bytes output;
};
Result decodeWith(const std::function<size_t(VARN_DCtx*, void*, size_t)>& call, VARN_DCtx* dctx, size_t capacity) {
  GuardedBuffer out(capacity);
  size_t const r = call(dctx, out.data(), capacity);
  if (isError(r)) return {r, {}};
  return {r, Bytes(out.data(), out.data() + r)};
}

// Streams a frame byte by byte in and out through a context set up by the
// caller.
Result streamBytewise(VARN_DCtx* dctx, const Bytes& frame) {
  Bytes output;
  size_t r = 0;
  size_t pos = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    uint8_t in1[1] = {0};
    size_t const n = pos < frame.size() ? 1 : 0;
    if (n) in1[0] = frame[pos];
    VARN_InBuffer in = {in1, n, 0};
    uint8_t byte = 0;
    VARN_OutBuffer out = {&byte, 1, 0};
    r = VARN_decompressStream(dctx, &out, &in);
    if (isError(r)) return {r, {}};
    pos += in.pos;
    if (out.pos) output.push_back(byte);
    if (pos == frame.size() && r == 0) break;
    if (n == 0 && out.pos == 0) break;
  }
  return {r, output};
}

// ---------------------------------------------------------------------------
// The format's validity checks.

TEST(DictFormat, ValidityChecks) {
  DictSpec const base;
  size_t header = 0;
  Bytes const valid = buildDict(base, &header);
  size_t const contentSize = base.content.size();
  auto withReps = [](uint32_t a, uint32_t b, uint32_t c) {
    DictSpec s;
    s.rep[0] = a, s.rep[1] = b, s.rep[2] = c;
    return buildDict(s);
  };
  auto modified = [](auto change) {
    DictSpec s;
    change(s);
    return buildDict(s);
  };
  uint32_t const n = uint32_t(contentSize);
  Bytes badHuffman = valid;
  badHuffman[8] = 0;  // FSE-compressed weights of size 0
  struct Case {
    const char* name;
    Bytes dict;
    bool valid;
  } const cases[] = {
      {"valid", valid, true},
      {"first repeat offset equal to the content size", withReps(n, 1, 2), true},
      {"first repeat offset one past the content", withReps(n + 1, 1, 2), false},
      {"third repeat offset one past the content", withReps(1, 2, n + 1), false},
      {"zero repeat offset", withReps(1, 0, 2), false},
      {"offset table log 9", modified([](DictSpec& s) { s.offsetCounts = singleCode(0); s.offsetLog = 9;
                                                        s.offsetCounts[0] = 512; }), false},
      {"offset table log 8", modified([](DictSpec& s) { s.offsetLog = 8; s.offsetCounts[0] = 256; }), true},
      {"offset code 32", modified([](DictSpec& s) { s.offsetCounts = singleCode(32); }), false},
      {"match-length table log 10", modified([](DictSpec& s) { s.matchLog = 10; s.matchCounts.back() = 1024; }),
       false},
      {"match-length code 53", modified([](DictSpec& s) { s.matchCounts = singleCode(53); }), false},
      {"literal-length code 36", modified([](DictSpec& s) { s.litCounts = singleCode(36); }), false},
      {"literal-length table log 9", modified([](DictSpec& s) { s.litLog = 9; s.litCounts.back() = 512; }), true},
      {"no content", modified([](DictSpec& s) { s.content.clear(); }), false},  // repeat offsets exceed it
      {"bad Huffman description", badHuffman, false},
      {"cut inside the repeat offsets", Bytes(valid.begin(), valid.begin() + long(header) - 1), false},
      {"cut inside the tables", Bytes(valid.begin(), valid.begin() + 30), false},
      {"magic and ID only", Bytes(valid.begin(), valid.begin() + 8), false},
      {"magic, ID and one byte", Bytes(valid.begin(), valid.begin() + 9), false},
  };
  for (const Case& c : cases) {
    varn::EntropyTables tables;
    size_t const r = varn::loadDEntropy(&tables, c.dict.data(), c.dict.size());
    EXPECT_EQ(!isError(r), c.valid) << c.name << ": " << VARN_getErrorName(r);
    if (c.valid) {
      EXPECT_EQ(r, c.dict.size() - contentSize) << c.name;
    }
    DDictPtr ddict(VARN_createDDict(c.dict.data(), c.dict.size()));
    EXPECT_EQ(ddict != nullptr, c.valid) << c.name;
    DDictPtr full(VARN_createDDict_advanced(c.dict.data(), c.dict.size(), VARN_ownCopy, VARN_requireFull,
                                            VARN_CustomMem{nullptr, nullptr, nullptr}));
    EXPECT_EQ(full != nullptr, c.valid) << c.name;
    // As raw content, any bytes are a dictionary.
    DDictPtr raw(VARN_createDDict_advanced(c.dict.data(), c.dict.size(), VARN_ownCopy, VARN_contentOnly,
                                           VARN_CustomMem{nullptr, nullptr, nullptr}));
    EXPECT_NE(raw, nullptr) << c.name;
    EXPECT_EQ(VARN_getDictID_fromDDict(raw.get()), 0u);
    // The ID is read from the bytes whatever the tables hold.
    EXPECT_EQ(VARN_getDictID_fromDict(c.dict.data(), c.dict.size()), 0x1234u) << c.name;
    // Loading into a context reports any creation failure as out of memory;
    // bytes loaded per frame report it as a corrupt dictionary.
    DCtxPtr d(VARN_createDCtx());
    EXPECT_EQ(VARN_DCtx_loadDictionary(d.get(), c.dict.data(), c.dict.size()),
              c.valid ? 0 : error(VARN_errOutOfMemory))
        << c.name;
    EXPECT_EQ(VARN_decompressBegin_usingDict(d.get(), c.dict.data(), c.dict.size()),
              c.valid ? 0 : error(VARN_errCorruptDictionary))
        << c.name;
  }
}

TEST(DictFormat, KindsOfShortBuffers) {
  Bytes const seven = {0x37, 0xA4, 0x30, 0xEC, 1, 2, 3};
  Bytes const eight = {0x37, 0xA4, 0x30, 0xEC, 1, 0, 0, 0};
  VARN_CustomMem const none = {nullptr, nullptr, nullptr};
  DDictPtr a(VARN_createDDict(seven.data(), seven.size()));
  ASSERT_NE(a, nullptr);  // raw content: too short for the magic to count
  EXPECT_EQ(VARN_getDictID_fromDDict(a.get()), 0u);
  EXPECT_EQ(VARN_getDictID_fromDict(seven.data(), seven.size()), 0u);
  EXPECT_EQ(VARN_createDDict_advanced(seven.data(), seven.size(), VARN_ownCopy, VARN_requireFull, none), nullptr);
  EXPECT_EQ(VARN_createDDict(eight.data(), eight.size()), nullptr);
  DDictPtr b(VARN_createDDict_advanced(eight.data(), eight.size(), VARN_ownCopy, VARN_contentOnly, none));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(VARN_DDict_dictSize(b.get()), 8u);
  EXPECT_EQ(VARN_getDictID_fromDict(eight.data(), eight.size()), 1u);
  Bytes const text = bytesOf("plain text dictionary");
  EXPECT_EQ(VARN_createDDict_advanced(text.data(), text.size(), VARN_ownCopy, VARN_requireFull, none), nullptr);
  EXPECT_EQ(VARN_createDDict_advanced(text.data(), text.size(), VARN_ownCopy, VARN_DictKind(3), none), nullptr);
  EXPECT_EQ(VARN_createDDict_advanced(text.data(), text.size(), VARN_DictStorage(2), VARN_detectKind, none),
            nullptr);
}

// ---------------------------------------------------------------------------
// Digested dictionaries.

TEST(DDict, CopyReferenceAndSizes) {
  Bytes const dict = buildDict(DictSpec{});
  DDictPtr copy(VARN_createDDict(dict.data(), dict.size()));
  DDictPtr ref(VARN_createDDict_byReference(dict.data(), dict.size()));
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(ref, nullptr);
  EXPECT_NE(VARN_DDict_dictContent(copy.get()), dict.data());
  EXPECT_EQ(0, std::memcmp(VARN_DDict_dictContent(copy.get()), dict.data(), dict.size()));
  EXPECT_EQ(VARN_DDict_dictContent(ref.get()), dict.data());
  EXPECT_EQ(VARN_DDict_dictSize(ref.get()), dict.size());
  EXPECT_EQ(VARN_getDictID_fromDDict(copy.get()), 0x1234u);
  EXPECT_EQ(VARN_sizeof_DDict(copy.get()), VARN_estimateDDictSize(dict.size(), VARN_ownCopy));
  EXPECT_EQ(VARN_sizeof_DDict(ref.get()), VARN_estimateDDictSize(dict.size(), VARN_callerOwned));
  EXPECT_EQ(VARN_estimateDDictSize(dict.size(), VARN_ownCopy),
            VARN_estimateDDictSize(0, VARN_callerOwned) + dict.size());
  EXPECT_EQ(VARN_sizeof_DDict(nullptr), 0u);
  EXPECT_EQ(VARN_getDictID_fromDDict(nullptr), 0u);
  EXPECT_EQ(VARN_freeDDict(nullptr), 0u);
  DDictPtr empty(VARN_createDDict(nullptr, 5));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(VARN_DDict_dictSize(empty.get()), 0u);
}

TEST(DDict, CustomAllocator) {
  struct Counter {
    int live = 0;
    static void* alloc(void* o, size_t n) {
      static_cast<Counter*>(o)->live++;
      return std::malloc(n);
    }
    static void release(void* o, void* p) {
      static_cast<Counter*>(o)->live--;
      std::free(p);
    }
  } counter;
  Bytes const dict = buildDict(DictSpec{});
  VARN_CustomMem const mem = {Counter::alloc, Counter::release, &counter};
  VARN_DDict* d = VARN_createDDict_advanced(dict.data(), dict.size(), VARN_ownCopy, VARN_detectKind, mem);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(counter.live, 2);
  EXPECT_EQ(VARN_freeDDict(d), 0u);
  EXPECT_EQ(counter.live, 0);
  // A failed creation frees what it took.
  Bytes broken = dict;
  broken[8] = 0;
  EXPECT_EQ(VARN_createDDict_advanced(broken.data(), broken.size(), VARN_ownCopy, VARN_detectKind, mem), nullptr);
  EXPECT_EQ(counter.live, 0);
  VARN_CustomMem const half = {Counter::alloc, nullptr, &counter};
  EXPECT_EQ(VARN_createDDict_advanced(dict.data(), dict.size(), VARN_ownCopy, VARN_detectKind, half), nullptr);
  // A context's dictionary is made and released through the context's allocator.
  VARN_DCtx* dctx = VARN_createDCtx_advanced(mem);
  int const withContext = counter.live;
  ASSERT_EQ(VARN_DCtx_loadDictionary(dctx, dict.data(), dict.size()), 0u);
  EXPECT_EQ(counter.live, withContext + 2);
  ASSERT_EQ(VARN_DCtx_loadDictionary_byReference(dctx, dict.data(), dict.size()), 0u);
  EXPECT_EQ(counter.live, withContext + 1);
  EXPECT_EQ(VARN_sizeof_DCtx(dctx), VARN_estimateDCtxSize() + VARN_estimateDDictSize(0, VARN_callerOwned));
  VARN_freeDCtx(dctx);
  EXPECT_EQ(counter.live, 0);
}

TEST(DDict, Static) {
  Bytes const dict = buildDict(DictSpec{});
  size_t const need = VARN_estimateDDictSize(dict.size(), VARN_ownCopy);
  std::vector<uint64_t> workspace(need / 8 + 2);
  EXPECT_EQ(VARN_initStaticDDict(workspace.data(), need - 1, dict.data(), dict.size(), VARN_ownCopy,
                                 VARN_detectKind),
            nullptr);
  EXPECT_EQ(VARN_initStaticDDict(reinterpret_cast<uint8_t*>(workspace.data()) + 4, need, dict.data(), dict.size(),
                                 VARN_ownCopy, VARN_detectKind),
            nullptr);
  const VARN_DDict* d =
      VARN_initStaticDDict(workspace.data(), need, dict.data(), dict.size(), VARN_ownCopy, VARN_detectKind);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(VARN_getDictID_fromDDict(d), 0x1234u);
  EXPECT_EQ(static_cast<const uint8_t*>(VARN_DDict_dictContent(d)), reinterpret_cast<uint8_t*>(workspace.data()) +
                                                                         VARN_estimateDDictSize(0, VARN_ownCopy));
  // Freeing a dictionary that lives in the caller's memory is refused.
  EXPECT_EQ(VARN_freeDDict(const_cast<VARN_DDict*>(d)), error(VARN_errOutOfMemory));
  const VARN_DDict* byRef = VARN_initStaticDDict(workspace.data(), VARN_estimateDDictSize(0, VARN_callerOwned),
                                                 dict.data(), dict.size(), VARN_callerOwned, VARN_detectKind);
  ASSERT_NE(byRef, nullptr);
  EXPECT_EQ(VARN_DDict_dictContent(byRef), dict.data());
  Bytes broken = dict;
  broken[8] = 0;
  EXPECT_EQ(VARN_initStaticDDict(workspace.data(), need, broken.data(), broken.size(), VARN_ownCopy,
                                 VARN_detectKind),
            nullptr);
}

// ---------------------------------------------------------------------------
// Dictionaries in use.

const Bytes kLits = bytesOf("abrawiza");  // two sequences

// A structured dictionary's Huffman table, sequence tables and first repeat
// offset decode a block that carries none of them, by every path that can
// bring the dictionary.
TEST(DictUse, StructuredDictionaryTablesAndRepeatOffsets) {
  DictSpec spec;
  size_t header = 0;
  Bytes const dict = buildDict(spec, &header);
  Bytes const expected = expectedOutput(spec.content, kLits, spec.rep[0]);
  Bytes const frame = compressedFrame(blockUsingDictTables(kLits), spec.id);
  DDictPtr ddict(VARN_createDDict(dict.data(), dict.size()));
  ASSERT_NE(ddict, nullptr);
  size_t const cap = 64;

  struct Path {
    const char* name;
    std::function<Result(VARN_DCtx*)> run;
  } const paths[] = {
      {"bytes per frame", [&](VARN_DCtx* d) {
         return decodeWith([&](VARN_DCtx* c, void* o, size_t n) {
           return VARN_decompress_usingDict(c, o, n, frame.data(), frame.size(), dict.data(), dict.size());
         }, d, cap);
       }},
      {"digested", [&](VARN_DCtx* d) {
         return decodeWith([&](VARN_DCtx* c, void* o, size_t n) {
           return VARN_decompress_usingDDict(c, o, n, frame.data(), frame.size(), ddict.get());
         }, d, cap);
       }},
      {"referenced", [&](VARN_DCtx* d) {
         EXPECT_EQ(VARN_DCtx_refDDict(d, ddict.get()), 0u);
         return decodeWith([&](VARN_DCtx* c, void* o, size_t n) {
           return VARN_decompressDCtx(c, o, n, frame.data(), frame.size());
         }, d, cap);
       }},
      {"loaded", [&](VARN_DCtx* d) {
         EXPECT_EQ(VARN_DCtx_loadDictionary(d, dict.data(), dict.size()), 0u);
         return decodeWith([&](VARN_DCtx* c, void* o, size_t n) {
           return VARN_decompressDCtx(c, o, n, frame.data(), frame.size());
         }, d, cap);
       }},
      {"prefix as full dictionary", [&](VARN_DCtx* d) {
         EXPECT_EQ(VARN_DCtx_refPrefix_advanced(d, dict.data(), dict.size(), VARN_requireFull), 0u);
         return decodeWith([&](VARN_DCtx* c, void* o, size_t n) {
           return VARN_decompressDCtx(c, o, n, frame.data(), frame.size());
         }, d, cap);
       }},
      {"stream, referenced", [&](VARN_DCtx* d) {
         EXPECT_EQ(VARN_initDStream_usingDDict(d, ddict.get()), 5u);
         return streamBytewise(d, frame);
       }},
      {"stream, loaded", [&](VARN_DCtx* d) {
         EXPECT_EQ(VARN_initDStream_usingDict(d, dict.data(), dict.size()), 5u);
         return streamBytewise(d, frame);
       }},
      {"bufferless, bytes", [&](VARN_DCtx* d) {
         EXPECT_EQ(VARN_decompressBegin_usingDict(d, dict.data(), dict.size()), 0u);
         Bytes out(cap);
         size_t pos = 0, produced = 0;
         while (size_t want = VARN_nextSrcSizeToDecompress(d)) {
           size_t const r = VARN_decompressContinue(d, out.data() + produced, cap - produced, frame.data() + pos, want);
           if (isError(r)) return Result{r, {}};
           pos += want;
           produced += r;
         }
         return Result{0, Bytes(out.begin(), out.begin() + long(produced))};
       }},
  };
  for (const Path& p : paths) {
    DCtxPtr d(VARN_createDCtx());
    Result const r = p.run(d.get());
    EXPECT_FALSE(isError(r.code)) << p.name << ": " << VARN_getErrorName(r.code);
    EXPECT_TRUE(r.output == expected) << p.name;
  }

  // The same block without the dictionary's tables fails cleanly.
  DDictPtr raw(VARN_createDDict_advanced(dict.data(), dict.size(), VARN_ownCopy, VARN_contentOnly,
                                         VARN_CustomMem{nullptr, nullptr, nullptr}));
  DCtxPtr d(VARN_createDCtx());
  Bytes const noId = compressedFrame(blockUsingDictTables(kLits), 0);
  char out[64];
  size_t const r = VARN_decompress_usingDDict(d.get(), out, sizeof out, noId.data(), noId.size(), raw.get());
  EXPECT_TRUE(r == error(VARN_errCorruptDictionary) || r == error(VARN_errCorruptData)) << VARN_getErrorName(r);
  EXPECT_EQ(VARN_decompress(out, sizeof out, noId.data(), noId.size()), r);
}

// A digested dictionary makes its whole buffer history, header included;
// dictionary bytes loaded per frame make only the content history.
TEST(DictUse, OffsetsIntoTheDictionaryHeader) {
  DictSpec spec;
  size_t header = 0;
  Bytes const dict = buildDict(spec, &header);
  size_t const offset = spec.content.size() + 8;  // reaches 4 bytes into the header
  Bytes const frame = compressedFrame(blockWithExplicitOffset(kLits, uint32_t(offset)), spec.id);
  DDictPtr ddict(VARN_createDDict(dict.data(), dict.size()));
  DCtxPtr d(VARN_createDCtx());
  char out[64];
  size_t const r = VARN_decompress_usingDDict(d.get(), out, sizeof out, frame.data(), frame.size(), ddict.get());
  ASSERT_FALSE(isError(r)) << VARN_getErrorName(r);
  Bytes const expected = expectedOutput(dict, kLits, offset);
  EXPECT_TRUE(Bytes(out, out + r) == expected);
  EXPECT_EQ(VARN_decompress_usingDict(d.get(), out, sizeof out, frame.data(), frame.size(), dict.data(), dict.size()),
            error(VARN_errCorruptData));
}

TEST(DictUse, RawContentDictionaryAndPrefix) {
  Bytes const history = bytesOf("raw content history: 0123456789");
  Bytes const frame = compressedFrame(blockWithExplicitOffset(kLits, 17), 0);
  Bytes const expected = expectedOutput(history, kLits, 17);
  char out[64];
  DCtxPtr d(VARN_createDCtx());
  // Without history the match has nowhere to come from.
  EXPECT_EQ(VARN_decompressDCtx(d.get(), out, sizeof out, frame.data(), frame.size()), error(VARN_errCorruptData));
  size_t r = VARN_decompress_usingDict(d.get(), out, sizeof out, frame.data(), frame.size(), history.data(),
                                       history.size());
  ASSERT_EQ(r, expected.size()) << VARN_getErrorName(r);
  EXPECT_TRUE(Bytes(out, out + r) == expected);

  // A prefix serves the next decompression only.
  ASSERT_EQ(VARN_DCtx_refPrefix(d.get(), history.data(), history.size()), 0u);
  r = VARN_decompressDCtx(d.get(), out, sizeof out, frame.data(), frame.size());
  ASSERT_EQ(r, expected.size()) << VARN_getErrorName(r);
  EXPECT_TRUE(Bytes(out, out + r) == expected);
  EXPECT_EQ(VARN_decompressDCtx(d.get(), out, sizeof out, frame.data(), frame.size()), error(VARN_errCorruptData));
  // ... and one streamed frame.
  ASSERT_EQ(VARN_DCtx_refPrefix(d.get(), history.data(), history.size()), 0u);
  Result const streamed = streamBytewise(d.get(), frame);
  EXPECT_EQ(streamed.code, 0u) << VARN_getErrorName(streamed.code);
  EXPECT_TRUE(streamed.output == expected);
  EXPECT_EQ(streamBytewise(d.get(), frame).code, error(VARN_errCorruptData));
  ASSERT_EQ(VARN_DCtx_reset(d.get(), VARN_resetFrameState), 0u);
  // A raw-content dictionary serves only frames that name no dictionary.
  FrameSpec named;
  named.dictIdBytes = 1;
  named.dictId = 5;
  Bytes const five = buildFrame(named, {rawBlock("x")});
  EXPECT_EQ(VARN_decompress_usingDict(d.get(), out, sizeof out, five.data(), five.size(), history.data(),
                                      history.size()),
            error(VARN_errDictionaryMismatch));
  // A prefix given the structured kind must be one.
  EXPECT_EQ(VARN_DCtx_refPrefix_advanced(d.get(), history.data(), history.size(), VARN_requireFull),
            error(VARN_errOutOfMemory));
}

TEST(DictUse, MismatchedId) {
  DictSpec spec;
  Bytes const dict = buildDict(spec);
  Bytes const frame = compressedFrame(blockUsingDictTables(kLits), spec.id + 1);
  DDictPtr ddict(VARN_createDDict(dict.data(), dict.size()));
  DCtxPtr d(VARN_createDCtx());
  char out[64];
  EXPECT_EQ(VARN_decompress_usingDDict(d.get(), out, sizeof out, frame.data(), frame.size(), ddict.get()),
            error(VARN_errDictionaryMismatch));
  EXPECT_EQ(VARN_decompress_usingDict(d.get(), out, sizeof out, frame.data(), frame.size(), dict.data(), dict.size()),
            error(VARN_errDictionaryMismatch));
  ASSERT_EQ(VARN_initDStream_usingDDict(d.get(), ddict.get()), 5u);
  EXPECT_EQ(streamBytewise(d.get(), frame).code, error(VARN_errDictionaryMismatch));
}

TEST(DictUse, ClearingTheDictionary) {
  Bytes const history = bytesOf("raw content history: 0123456789");
  Bytes const frame = compressedFrame(blockWithExplicitOffset(kLits, 17), 0);
  DCtxPtr d(VARN_createDCtx());
  char out[64];
  ASSERT_EQ(VARN_DCtx_loadDictionary(d.get(), history.data(), history.size()), 0u);
  EXPECT_FALSE(isError(VARN_decompressDCtx(d.get(), out, sizeof out, frame.data(), frame.size())));
  EXPECT_FALSE(isError(VARN_decompressDCtx(d.get(), out, sizeof out, frame.data(), frame.size())));
  ASSERT_EQ(VARN_DCtx_loadDictionary(d.get(), nullptr, 0), 0u);
  EXPECT_EQ(d->dict.active, nullptr);
  EXPECT_EQ(VARN_decompressDCtx(d.get(), out, sizeof out, frame.data(), frame.size()), error(VARN_errCorruptData));
  ASSERT_EQ(VARN_DCtx_loadDictionary(d.get(), history.data(), history.size()), 0u);
  ASSERT_EQ(VARN_initDStream(d.get()), 5u);
  EXPECT_EQ(d->dict.active, nullptr);
  EXPECT_EQ(d->own.ddict, nullptr);
}

// Block-level decoding: history registered with VARN_insertBlock, then
// blocks without frame framing, the second matching into the first.
TEST(DictUse, BlockLevelDecodingWithInsertedHistory) {
  Bytes const history = bytesOf("raw content history: 0123456789");
  Bytes const block = blockWithExplicitOffset(kLits, 17);
  Bytes const expected = expectedOutput(history, kLits, 17);
  DCtxPtr d(VARN_createDCtx());
  ASSERT_EQ(VARN_decompressBegin(d.get()), 0u);
  ASSERT_EQ(VARN_insertBlock(d.get(), history.data(), history.size()), history.size());
  uint8_t out[64];
  size_t r = VARN_decompressBlock(d.get(), out, sizeof out, block.data(), block.size());
  ASSERT_EQ(r, expected.size()) << VARN_getErrorName(r);
  EXPECT_TRUE(Bytes(out, out + r) == expected);
  // Contiguous with the first output: offset 17 now reaches only into it.
  Bytes const second = expectedOutput(Bytes(out, out + r), kLits, 17);
  size_t const r2 = VARN_decompressBlock_deprecated(d.get(), out + r, sizeof out - r, block.data(), block.size());
  ASSERT_EQ(r2, second.size()) << VARN_getErrorName(r2);
  EXPECT_TRUE(Bytes(out + r, out + r + r2) == second);
  // Without the inserted history the first block has nothing to copy from.
  DCtxPtr e(VARN_createDCtx());
  ASSERT_EQ(VARN_decompressBegin(e.get()), 0u);
  EXPECT_EQ(VARN_decompressBlock(e.get(), out, sizeof out, block.data(), block.size()), error(VARN_errCorruptData));
}

// ---------------------------------------------------------------------------
// Several referenced dictionaries, chosen per frame.

struct NumberedDicts {
  std::vector<Bytes> bytes;
  std::vector<DDictPtr> ddicts;
  explicit NumberedDicts(int count) {
    for (int id = 1; id <= count; ++id) {
      DictSpec s;
      s.id = uint32_t(id);
      for (auto& c : s.content) c = uint8_t(c + id);  // distinct content per dictionary
      bytes.push_back(buildDict(s));
      ddicts.emplace_back(VARN_createDDict(bytes.back().data(), bytes.back().size()));
    }
  }
  Bytes contentOf(int id) const {
    DictSpec s;
    for (auto& c : s.content) c = uint8_t(c + id);
    return s.content;
  }
};

TEST(DictSet, FrameChoosesItsDictionary) {
  NumberedDicts const dicts(20);
  DCtxPtr d(VARN_createDCtx());
  ASSERT_EQ(VARN_DCtx_setParameter(d.get(), VARN_dp_multipleDDicts, 1), 0u);
  for (const DDictPtr& dd : dicts.ddicts) ASSERT_EQ(VARN_DCtx_refDDict(d.get(), dd.get()), 0u);
  // Grown once past a quarter of 64 slots, and every ID still found.
  EXPECT_EQ(d->own.dictSet->slotCount, 128u);
  EXPECT_EQ(d->own.dictSet->storedCount, 20u);
  for (int id = 1; id <= 20; ++id) EXPECT_EQ(varn::findReferencedDict(d.get(), uint32_t(id)), dicts.ddicts[id - 1].get());
  EXPECT_EQ(varn::findReferencedDict(d.get(), 21), nullptr);

  DictSpec s7;
  Bytes const frame7 = compressedFrame(blockUsingDictTables(kLits), 7);
  Bytes const expected7 = expectedOutput(dicts.contentOf(7), kLits, s7.rep[0]);
  char out[64];
  size_t r = VARN_decompressDCtx(d.get(), out, sizeof out, frame7.data(), frame7.size());
  ASSERT_FALSE(isError(r)) << VARN_getErrorName(r);
  EXPECT_TRUE(Bytes(out, out + r) == expected7);
  // Streaming picks by ID too, one frame after another.
  Bytes const frame3 = compressedFrame(blockUsingDictTables(kLits), 3);
  Result const s3 = streamBytewise(d.get(), frame3);
  EXPECT_EQ(s3.code, 0u) << VARN_getErrorName(s3.code);
  EXPECT_TRUE(s3.output == expectedOutput(dicts.contentOf(3), kLits, s7.rep[0]));
  Result const again7 = streamBytewise(d.get(), frame7);
  EXPECT_TRUE(again7.output == expected7);
  // Two frames in one input, one call each.
  Bytes const both = concat({frame3, frame7});
  VARN_OutBuffer ob = {out, sizeof out, 0};
  VARN_InBuffer ib = {both.data(), both.size(), 0};
  EXPECT_EQ(VARN_decompressStream(d.get(), &ob, &ib), 0u);
  EXPECT_EQ(VARN_decompressStream(d.get(), &ob, &ib), 0u);
  EXPECT_EQ(ib.pos, both.size());
  EXPECT_TRUE(Bytes(out, out + ob.pos) == concat({expectedOutput(dicts.contentOf(3), kLits, s7.rep[0]), expected7}));

  // Without the parameter only the last referenced dictionary is in force.
  DCtxPtr single(VARN_createDCtx());
  for (const DDictPtr& dd : dicts.ddicts) ASSERT_EQ(VARN_DCtx_refDDict(single.get(), dd.get()), 0u);
  EXPECT_EQ(single->own.dictSet, nullptr);
  EXPECT_EQ(VARN_decompressDCtx(single.get(), out, sizeof out, frame7.data(), frame7.size()),
            error(VARN_errDictionaryMismatch));
}

// The slot of a dictionary ID in a table of slotCount slots.
size_t slotOf(uint32_t id, size_t slotCount) {
  uint8_t key[4];
  varn::writeLE32(key, id);
  return size_t(XXH64(key, 4, 0)) & (slotCount - 1);
}

TEST(DictSet, SameIdReplaces) {
  DictSpec a;
  a.id = 9;
  DictSpec b = a;
  b.content = bytesOf("a different content, long enough for the offsets");
  Bytes const bytesA = buildDict(a), bytesB = buildDict(b);
  DDictPtr da(VARN_createDDict(bytesA.data(), bytesA.size()));
  DDictPtr db(VARN_createDDict(bytesB.data(), bytesB.size()));
  DCtxPtr d(VARN_createDCtx());
  ASSERT_EQ(VARN_DCtx_setParameter(d.get(), VARN_dp_multipleDDicts, 1), 0u);
  ASSERT_EQ(VARN_DCtx_refDDict(d.get(), da.get()), 0u);
  ASSERT_EQ(VARN_DCtx_refDDict(d.get(), db.get()), 0u);
  EXPECT_EQ(d->own.dictSet->storedCount, 1u);
  EXPECT_EQ(varn::findReferencedDict(d.get(), 9), db.get());
  ASSERT_EQ(VARN_DCtx_refDDict(d.get(), da.get()), 0u);  // in force: a, but the frame's ID picks b's slot
  EXPECT_EQ(varn::findReferencedDict(d.get(), 9), da.get());
}

// A dictionary without an ID in the probe run of another ID must not end the
// lookup: the frame would then be refused although its dictionary is there.
TEST(DictSet, RawDictionaryInTheProbeRunHidesNothing) {
  uint32_t id = 1;
  while (slotOf(id, 64) != slotOf(0, 64)) ++id;
  DictSpec spec;
  spec.id = id;
  Bytes const full = buildDict(spec);
  DDictPtr withId(VARN_createDDict(full.data(), full.size()));
  Bytes const rawBytes = bytesOf("raw dictionary without an ID");
  DDictPtr raw(VARN_createDDict(rawBytes.data(), rawBytes.size()));
  DCtxPtr d(VARN_createDCtx());
  ASSERT_EQ(VARN_DCtx_setParameter(d.get(), VARN_dp_multipleDDicts, 1), 0u);
  ASSERT_EQ(VARN_DCtx_refDDict(d.get(), raw.get()), 0u);
  ASSERT_EQ(VARN_DCtx_refDDict(d.get(), withId.get()), 0u);
  ASSERT_EQ(VARN_DCtx_refDDict(d.get(), raw.get()), 0u);  // the raw one is in force
  EXPECT_EQ(d->own.dictSet->storedCount, 2u);
  EXPECT_EQ(varn::findReferencedDict(d.get(), id), withId.get());
  Bytes const frame = compressedFrame(blockUsingDictTables(kLits), id);
  char out[64];
  size_t const r = VARN_decompressDCtx(d.get(), out, sizeof out, frame.data(), frame.size());
  ASSERT_FALSE(isError(r)) << VARN_getErrorName(r);
  EXPECT_TRUE(Bytes(out, out + r) == expectedOutput(spec.content, kLits, spec.rep[0]));
}

TEST(DictSet, AllocationFailure) {
  struct Refuser {
    bool refuse = false;
    static void* alloc(void* o, size_t n) { return static_cast<Refuser*>(o)->refuse ? nullptr : std::malloc(n); }
    static void release(void*, void* p) { std::free(p); }
  } refuser;
  VARN_DCtx* d = VARN_createDCtx_advanced({Refuser::alloc, Refuser::release, &refuser});
  ASSERT_EQ(VARN_DCtx_setParameter(d, VARN_dp_multipleDDicts, 1), 0u);
  Bytes const dict = buildDict(DictSpec{});
  DDictPtr dd(VARN_createDDict(dict.data(), dict.size()));
  refuser.refuse = true;
  EXPECT_EQ(VARN_DCtx_refDDict(d, dd.get()), error(VARN_errOutOfMemory));
  EXPECT_EQ(d->own.dictSet, nullptr);
  refuser.refuse = false;
  EXPECT_EQ(VARN_DCtx_refDDict(d, dd.get()), 0u);
  EXPECT_NE(d->own.dictSet, nullptr);
  // A parameter reset keeps the set.
  EXPECT_EQ(VARN_DCtx_reset(d, VARN_resetSettings), 0u);
  EXPECT_NE(d->own.dictSet, nullptr);
  VARN_freeDCtx(d);
}

}  // namespace
