// Every way of decoding the same frames must give the same bytes. The input
// chooses how frames are made from its own content (level, magic-less,
// checksum, a raw or structured dictionary or a prefix, two frames with a
// skippable frame between, two structured dictionaries picked by ID) and
// whether a few bytes of them are then corrupted; then it chooses one
// decoding path of the public interface:
//   static context and dictionary, one shot; streaming through
//   VARN_decompressStream_simpleArgs after each of the init/reset/reference
//   calls, in fuzzer-chosen pieces, from a dynamic or a static stream;
//   bufferless decoding begun with a digested dictionary or bytes, copied to
//   another context halfway; contexts and dictionaries on an allocator that
//   fails where the input says; referenced dictionaries selected by frame ID;
//   block-level compression and decoding with inserted raw blocks.
// Intact frames must decode to their content on every path (an allocation
// failure may refuse them, never change them); corrupted frames must decode
// as the plain one-shot decoder decodes them whenever both succeed. Every
// block the allocator hands out must be back when the objects are freed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "support/guarded_buffer.h"
#include "varn.h"
#include "varn_dict.h"

namespace {

using varn_fuzz::AlignedBlock;
using varn_fuzz::check;
using varn_fuzz::FailingAllocator;
using varn_fuzz::FuzzInput;
using varn_fuzz::Piecer;
using varn_fuzz::same;
using Bytes = std::vector<uint8_t>;

enum class Dict : uint8_t { none, raw, structured, prefix, byId };

struct Frames {
  Bytes bytes;
  Bytes content;  // what they decode to
  Dict dict = Dict::none;
  Bytes dictBytes;       // raw content, structured dictionary or prefix
  Bytes secondDict;      // Dict::byId: the dictionary of the second frame
  bool magicless = false;
  bool corrupted = false;
};

// A structured dictionary of the given content with a forced ID.
Bytes structuredDict(const uint8_t* content, size_t size, unsigned id) {
  Bytes out(size + 1024);
  VDICT_Params const params{1, 0, id};
  size_t const r = VDICT_finalizeDictionary(out.data(), out.size(), content, size, nullptr, nullptr, 0, params);
  check(!VDICT_isError(r));
  out.resize(r);
  return out;
}

// Compresses `src` as one frame into `out` with the chosen dictionary.
void compressFrame(VARN_CCtx* cctx, const Bytes& dict, Dict kind, const uint8_t* src, size_t size, Bytes* out) {
  if (kind == Dict::prefix) check(!VARN_isError(VARN_CCtx_refPrefix(cctx, dict.data(), dict.size())));
  else if (kind != Dict::none) check(!VARN_isError(VARN_CCtx_loadDictionary(cctx, dict.data(), dict.size())));
  else check(!VARN_isError(VARN_CCtx_loadDictionary(cctx, nullptr, 0)));
  size_t const at = out->size();
  out->resize(at + VARN_compressBound(size));
  size_t const c = VARN_compress2(cctx, out->data() + at, out->size() - at, src, size);
  check(!VARN_isError(c));
  out->resize(at + c);
}

Frames makeFrames(FuzzInput& opts, FuzzInput& in) {
  Frames f;
  uint8_t const a = opts.byte();
  uint8_t const b = opts.byte();
  f.magicless = a & 1;
  f.dict = Dict((a >> 1) % 5);
  bool const two = (a & 0x10) || f.dict == Dict::byId;
  bool const skippable = (a & 0x20) && !f.magicless;
  f.corrupted = a & 0x40;
  static const int kLevels[8] = {-3, 1, 2, 3, 4, 5, 7, 13};
  int const level = kLevels[b & 7];

  size_t dictSize = 0;
  const uint8_t* const dictBytes = in.take(f.dict == Dict::none ? 0 : opts.byte() * 4u, &dictSize);
  // Raw content and prefixes need at least a byte.
  if (dictSize == 0 && (f.dict == Dict::raw || f.dict == Dict::prefix)) f.dict = Dict::none;
  size_t size = 0;
  const uint8_t* const src = in.rest(&size);
  if (f.dict == Dict::structured || f.dict == Dict::byId) {
    f.dictBytes = structuredDict(dictBytes, dictSize, 1000 + (b >> 4));
    if (f.dict == Dict::byId) {
      // The second dictionary: the same content reversed, its own ID.
      Bytes reversed(dictBytes, dictBytes + dictSize);
      for (size_t i = 0; i < reversed.size() / 2; ++i) std::swap(reversed[i], reversed[reversed.size() - 1 - i]);
      f.secondDict = structuredDict(reversed.data(), reversed.size(), 2000 + (b >> 4));
    }
  } else {
    f.dictBytes.assign(dictBytes, dictBytes + dictSize);
    // Loaded by kind detection, raw content that happens to begin with the
    // dictionary magic would be read as a structured dictionary: one changed
    // bit keeps it raw.
    if (f.dict == Dict::raw && dictSize >= 4 && f.dictBytes[0] == 0x37 && f.dictBytes[1] == 0xA4 &&
        f.dictBytes[2] == 0x30 && f.dictBytes[3] == 0xEC)
      f.dictBytes[0] ^= 1;
  }

  VARN_CCtx* cctx = VARN_createCCtx();
  check(cctx != nullptr);
  VARN_CCtx_setParameter(cctx, VARN_p_level, level);
  VARN_CCtx_setParameter(cctx, VARN_p_frameFormat, f.magicless ? VARN_formatMagicless : VARN_formatStandard);
  VARN_CCtx_setParameter(cctx, VARN_p_storeChecksum, (b >> 3) & 1);
  VARN_CCtx_setParameter(cctx, VARN_p_storeContentSize, !((a >> 7) & 1));
  size_t const half = two ? size / 2 : size;
  compressFrame(cctx, f.dictBytes, f.dict, src, half, &f.bytes);
  if (two) {
    if (skippable) {
      static const uint8_t kSkippable[12] = {0x53, 0x2A, 0x4D, 0x18, 4, 0, 0, 0, 1, 2, 3, 4};
      f.bytes.insert(f.bytes.end(), kSkippable, kSkippable + sizeof kSkippable);
    }
    // A prefix is good for one frame only; the second one goes without.
    Dict const second = f.dict == Dict::prefix ? Dict::none : f.dict;
    compressFrame(cctx, f.dict == Dict::byId ? f.secondDict : f.dictBytes, second == Dict::byId ? Dict::raw : second,
                  src + half, size - half, &f.bytes);
  }
  VARN_freeCCtx(cctx);
  f.content.assign(src, src + size);

  if (f.corrupted && !f.bytes.empty()) {
    unsigned const flips = 1 + opts.byte() % 4;
    for (unsigned i = 0; i < flips; ++i) f.bytes[opts.u16() % f.bytes.size()] ^= uint8_t(1 + opts.byte());
  }
  return f;
}

// Outcome of one decoding: an error, or the bytes of complete frames.
struct Outcome {
  bool ok = false;
  Bytes out;
};

void setFormat(VARN_DCtx* d, const Frames& f, bool viaParameter) {
  VARN_Format const format = f.magicless ? VARN_formatMagicless : VARN_formatStandard;
  if (viaParameter) check(!VARN_isError(VARN_DCtx_setParameter(d, VARN_dp_frameFormat, format)));
  else check(!VARN_isError(VARN_DCtx_setFormat(d, format)));
  int got = -1;
  check(!VARN_isError(VARN_DCtx_getParameter(d, VARN_dp_frameFormat, &got)) && got == int(format));
}

// The dictionaries a context uses, digested once per decoding.
struct DDicts {
  VARN_DDict* first = nullptr;
  VARN_DDict* second = nullptr;
  ~DDicts() {
    VARN_freeDDict(first);
    VARN_freeDDict(second);
  }
};

// Readies a context for the frames' dictionary through the reference calls;
// false when one fails (the table of referenced dictionaries is allocated).
bool referenceDictionaries(VARN_DCtx* d, const Frames& f, const VARN_DDict* first, const VARN_DDict* second) {
  switch (f.dict) {
    case Dict::none: return true;
    case Dict::prefix: return !VARN_isError(VARN_DCtx_refPrefix(d, f.dictBytes.data(), f.dictBytes.size()));
    case Dict::byId:
      check(!VARN_isError(VARN_DCtx_setParameter(d, VARN_dp_multipleDDicts, 1)));
      return !VARN_isError(VARN_DCtx_refDDict(d, first)) && !VARN_isError(VARN_DCtx_refDDict(d, second));
    default: return !VARN_isError(VARN_DCtx_refDDict(d, first));
  }
}

Outcome decodeReference(const Frames& f) {
  Outcome o;
  VARN_DCtx* d = VARN_createDCtx();
  check(d != nullptr);
  setFormat(d, f, true);
  DDicts dd;
  if (f.dict == Dict::byId) {
    dd.first = VARN_createDDict(f.dictBytes.data(), f.dictBytes.size());
    dd.second = VARN_createDDict(f.secondDict.data(), f.secondDict.size());
    check(dd.first && dd.second);
  }
  check(referenceDictionaries(d, f, dd.first, dd.second));
  o.out.resize(f.content.size() + 64);
  varn_test::GuardedBuffer src(f.bytes.data(), f.bytes.size());
  size_t r;
  if (f.dict == Dict::raw || f.dict == Dict::structured)
    r = VARN_decompress_usingDict(d, o.out.data(), o.out.size(), src.data(), src.size(), f.dictBytes.data(),
                                  f.dictBytes.size());
  else
    r = VARN_decompressDCtx(d, o.out.data(), o.out.size(), src.data(), src.size());
  VARN_freeDCtx(d);
  o.ok = !VARN_isError(r);
  o.out.resize(o.ok ? r : 0);
  return o;
}

// A static context never allocates, so it refuses to digest a dictionary
// itself (loading or a prefix); it leaves nothing behind when abandoned.
void abandonStatic(VARN_DCtx* d) {
  check(!VARN_isError(VARN_DCtx_reset(d, VARN_resetEverything)));
  check(VARN_freeDCtx(d) != 0);
}

// One shot on a static context with a static digested dictionary.
Outcome decodeStatic(const Frames& f, FuzzInput& in) {
  Outcome o;
  AlignedBlock ws(VARN_estimateDCtxSize());
  VARN_DCtx* d = VARN_initStaticDCtx(ws.data(), ws.size());
  check(d != nullptr);
  check(VARN_initStaticDCtx(ws.data(), ws.size() - 1) == nullptr);
  setFormat(d, f, in.bit());
  VARN_DictStorage const storage = in.bit() ? VARN_callerOwned : VARN_ownCopy;
  AlignedBlock dws(VARN_estimateDDictSize(f.dictBytes.size(), storage));
  const VARN_DDict* ddict = nullptr;
  if (f.dict == Dict::raw || f.dict == Dict::structured) {
    ddict = VARN_initStaticDDict(dws.data(), dws.size(), f.dictBytes.data(), f.dictBytes.size(), storage,
                                 VARN_detectKind);
    check(ddict != nullptr);
  }
  if (f.dict == Dict::prefix) {
    // Refused: the prefix goes in as a static content-only dictionary. A
    // second frame, made without it, decodes the same with it.
    check(VARN_getErrorCode(VARN_DCtx_refPrefix(d, f.dictBytes.data(), f.dictBytes.size())) ==
          VARN_errOutOfMemory);
    ddict = VARN_initStaticDDict(dws.data(), dws.size(), f.dictBytes.data(), f.dictBytes.size(), storage,
                                 VARN_contentOnly);
    check(ddict != nullptr);
  }
  if (f.dict == Dict::byId) return decodeReference(f);  // static contexts keep no dictionary table
  o.out.resize(f.content.size() + 64);
  varn_test::GuardedBuffer src(f.bytes.data(), f.bytes.size());
  size_t const r = ddict ? VARN_decompress_usingDDict(d, o.out.data(), o.out.size(), src.data(), src.size(), ddict)
                         : VARN_decompressDCtx(d, o.out.data(), o.out.size(), src.data(), src.size());
  abandonStatic(d);
  o.ok = !VARN_isError(r);
  o.out.resize(o.ok ? r : 0);
  return o;
}

// Streams the frames through simpleArgs in pieces; ok when the last frame
// ended with all input consumed.
bool streamPieces(VARN_DCtx* d, const Frames& f, Piecer inCuts, Piecer outCuts, Bytes* out) {
  size_t const capacity = f.content.size() + 64;
  varn_test::GuardedBuffer inSlot(f.bytes.size());
  varn_test::GuardedBuffer outSlot(capacity);
  size_t inPos = 0, last = 1;
  for (size_t call = 0; call < 2 * (f.bytes.size() + capacity) + 64; ++call) {
    size_t inPiece = inCuts.next();
    if (inPiece > f.bytes.size() - inPos) inPiece = f.bytes.size() - inPos;
    uint8_t* const inData = inSlot.data() + inSlot.size() - inPiece;
    if (inPiece) std::memcpy(inData, f.bytes.data() + inPos, inPiece);
    size_t outPiece = outCuts.next();
    if (outPiece > capacity) outPiece = capacity;
    uint8_t* const outData = outSlot.data() + capacity - outPiece;
    size_t srcPos = 0, dstPos = 0;
    size_t const r = VARN_decompressStream_simpleArgs(d, outData, outPiece, &dstPos, inData, inPiece, &srcPos);
    check(srcPos <= inPiece && dstPos <= outPiece);
    if (VARN_isError(r)) return false;
    out->insert(out->end(), outData, outData + dstPos);
    inPos += srcPos;
    last = r;
    if (inPos == f.bytes.size() && r == 0) break;
    if (inPos == f.bytes.size() && srcPos == 0 && dstPos == 0) break;
  }
  return inPos == f.bytes.size() && last == 0;
}

// Decoder parameters set anywhere near their bounds: accepted exactly inside
// them and read back as set; then every setting goes back to its default.
void exerciseParameters(VARN_DCtx* d, bool isStatic, FuzzInput& in) {
  static const int kIds[] = {VARN_dp_maxWindowLog, VARN_dp_frameFormat,   VARN_dp_stableOutput,
                             VARN_dp_ignoreChecksum, VARN_dp_multipleDDicts, VARN_dp_plainHuffman};
  for (int id : kIds) {
    VARN_Bounds const b = VARN_dParam_getBounds(VARN_DParamId(id));
    check(b.error == 0 && b.lowerBound <= b.upperBound);
    int const value = b.lowerBound - 1 + int(in.byte() % unsigned(b.upperBound - b.lowerBound + 3));
    size_t const r = VARN_DCtx_setParameter(d, VARN_DParamId(id), value);
    bool const inside = value >= b.lowerBound && value <= b.upperBound;
    if (!(isStatic && id == VARN_dp_multipleDDicts)) check(VARN_isError(r) == !inside);
    int got = -12345;
    check(!VARN_isError(VARN_DCtx_getParameter(d, VARN_DParamId(id), &got)));
    if (!VARN_isError(r) && !(id == VARN_dp_maxWindowLog && value == 0)) check(got == value);
  }
  int const unknown = int(in.u16() % 1024);  // the range of the enumeration
  if (VARN_isError(VARN_dParam_getBounds(VARN_DParamId(unknown)).error)) {
    int got = 0;
    check(VARN_isError(VARN_DCtx_setParameter(d, VARN_DParamId(unknown), 0)));
    check(VARN_isError(VARN_DCtx_getParameter(d, VARN_DParamId(unknown), &got)));
  }
  check(!VARN_isError(VARN_DCtx_reset(d, VARN_resetSettings)));
}

Outcome decodeStream(const Frames& f, FuzzInput& in) {
  Outcome o;
  uint8_t const how = in.byte();
  Piecer const inCuts{in.u32(), size_t(1) + in.byte() % 64};
  Piecer const outCuts{in.u32(), size_t(1) + in.byte() % 200};
  // A static stream has no table of referenced dictionaries to select from.
  bool const isStatic = (how & 1) && f.dict != Dict::byId;
  AlignedBlock ws(isStatic ? VARN_estimateDStreamSize(size_t(1) << 17) : 8);
  VARN_DStream* d = isStatic ? VARN_initStaticDStream(ws.data(), ws.size()) : VARN_createDStream();
  check(d != nullptr);
  if (how & 0x40) exerciseParameters(d, isStatic, in);
  setFormat(d, f, how & 2);
  // Windows up to 2^17 only, so that the static stream always has room.
  if (how & 4) check(!VARN_isError(VARN_DCtx_setMaxWindowSize(d, size_t(1) << 17)));
  else check(!VARN_isError(VARN_DCtx_setParameter(d, VARN_dp_maxWindowLog, 17)));
  if (how & 8) VARN_DCtx_setParameter(d, VARN_dp_plainHuffman, 1);
  DDicts dd;
  if (f.dict == Dict::structured || f.dict == Dict::raw || f.dict == Dict::byId) {
    dd.first = VARN_createDDict_byReference(f.dictBytes.data(), f.dictBytes.size());
    check(dd.first != nullptr);
  }
  if (f.dict == Dict::byId) {
    dd.second = VARN_createDDict(f.secondDict.data(), f.secondDict.size());
    check(dd.second != nullptr);
  }
  bool const viaInit = how & 0x10;
  size_t r = 0;
  AlignedBlock dws(isStatic ? VARN_estimateDDictSize(f.dictBytes.size(), VARN_callerOwned) : 8);
  if (isStatic && (f.dict == Dict::prefix || (viaInit && !(how & 0x20) && f.dict != Dict::none))) {
    // A static stream refuses to digest bytes itself; it takes them as a
    // static dictionary instead (a prefix as content only).
    bool const prefix = f.dict == Dict::prefix;
    size_t const refused = prefix ? VARN_DCtx_refPrefix(d, f.dictBytes.data(), f.dictBytes.size())
                                  : VARN_initDStream_usingDict(d, f.dictBytes.data(), f.dictBytes.size());
    check(VARN_getErrorCode(refused) == VARN_errOutOfMemory);
    const VARN_DDict* const sd = VARN_initStaticDDict(dws.data(), dws.size(), f.dictBytes.data(), f.dictBytes.size(),
                                                      VARN_callerOwned, prefix ? VARN_contentOnly : VARN_detectKind);
    check(sd != nullptr);
    r = VARN_initDStream_usingDDict(d, sd);
  } else if (f.dict == Dict::byId || f.dict == Dict::prefix || !viaInit) {
    r = (how & 0x20) ? VARN_resetDStream(d) : VARN_initDStream(d);
    check(!VARN_isError(r));
    check(referenceDictionaries(d, f, dd.first, dd.second));
  } else if (f.dict != Dict::none) {
    r = (how & 0x20) ? VARN_initDStream_usingDDict(d, dd.first)
                     : VARN_initDStream_usingDict(d, f.dictBytes.data(), f.dictBytes.size());
  }
  o.ok = !VARN_isError(r) && streamPieces(d, f, inCuts, outCuts, &o.out);
  if (isStatic) abandonStatic(d);
  else VARN_freeDStream(d);
  return o;
}

// Bufferless decoding into one contiguous output, copied into a second
// context after a fuzzer-chosen number of steps.
Outcome decodeBufferless(const Frames& f, FuzzInput& in) {
  Outcome o;
  if (f.dict == Dict::byId) return decodeReference(f);
  VARN_DCtx* d = VARN_createDCtx();
  VARN_DCtx* copy = VARN_createDCtx();
  check(d && copy);
  setFormat(d, f, in.bit());
  unsigned const copyAt = in.byte() % 16;
  bool const viaDDict = in.bit();
  DDicts dd;
  auto begin = [&](VARN_DCtx* c) {
    if (f.dict == Dict::prefix && o.out.empty()) {
      // Prefix bytes loaded as raw content for the first frame only.
      return VARN_decompressBegin_usingDict(c, f.dictBytes.data(), f.dictBytes.size());
    }
    if (f.dict == Dict::raw || f.dict == Dict::structured) {
      if (!viaDDict) return VARN_decompressBegin_usingDict(c, f.dictBytes.data(), f.dictBytes.size());
      if (!dd.first) dd.first = VARN_createDDict(f.dictBytes.data(), f.dictBytes.size());
      check(dd.first != nullptr);
      return VARN_decompressBegin_usingDDict(c, dd.first);
    }
    return VARN_decompressBegin(c);
  };
  Bytes out(f.content.size() + 64);
  size_t outPos = 0, inPos = 0;
  unsigned step = 0;
  bool ok = !VARN_isError(begin(d));
  VARN_DCtx* cur = d;
  while (ok && inPos < f.bytes.size()) {
    size_t const want = VARN_nextSrcSizeToDecompress(cur);
    if (want == 0) {
      o.out.assign(out.begin(), out.begin() + outPos);  // marks the first frame done for the prefix
      ok = !VARN_isError(begin(cur));
      continue;
    }
    if (want > f.bytes.size() - inPos) {
      ok = false;
      break;
    }
    if (++step == copyAt && cur == d) {
      VARN_copyDCtx(copy, d);
      cur = copy;
    }
    varn_test::GuardedBuffer piece(f.bytes.data() + inPos, want);
    size_t const r = VARN_decompressContinue(cur, out.data() + outPos, out.size() - outPos, piece.data(), want);
    if (VARN_isError(r)) {
      ok = false;
      break;
    }
    check(r <= out.size() - outPos);
    inPos += want;
    outPos += r;
  }
  o.ok = ok && VARN_nextSrcSizeToDecompress(cur) == 0;
  o.out.assign(out.begin(), out.begin() + outPos);
  VARN_freeDCtx(d);
  VARN_freeDCtx(copy);
  return o;
}

// Contexts and dictionaries on an allocator that fails where the input says.
// Whatever fails, every block comes back; when nothing failed the result
// is the reference's.
Outcome decodeFailingAllocator(const Frames& f, FuzzInput& in, bool* allocationFailed) {
  Outcome o;
  FailingAllocator alloc;
  alloc.failAt = in.byte() % 8;
  alloc.failAfter = in.bit();
  bool const streaming = in.bit();
  VARN_DictStorage const storage = in.bit() ? VARN_callerOwned : VARN_ownCopy;
  {
    VARN_DCtx* d = streaming ? VARN_createDStream_advanced(alloc.mem()) : VARN_createDCtx_advanced(alloc.mem());
    DDicts dd;
    bool usable = d != nullptr;
    if (usable && f.dict != Dict::none && f.dict != Dict::prefix) {
      dd.first = VARN_createDDict_advanced(f.dictBytes.data(), f.dictBytes.size(), storage, VARN_detectKind,
                                           alloc.mem());
      if (f.dict == Dict::byId)
        dd.second = VARN_createDDict_advanced(f.secondDict.data(), f.secondDict.size(), storage, VARN_detectKind,
                                              alloc.mem());
      usable = dd.first && (f.dict != Dict::byId || dd.second);
    }
    if (usable) setFormat(d, f, true);
    usable = usable && referenceDictionaries(d, f, dd.first, dd.second);
    if (usable) {
      if (streaming) {
        o.ok = streamPieces(d, f, Piecer{7, 300}, Piecer{11, 900}, &o.out);
      } else {
        o.out.resize(f.content.size() + 64);
        varn_test::GuardedBuffer src(f.bytes.data(), f.bytes.size());
        size_t const r = VARN_decompressDCtx(d, o.out.data(), o.out.size(), src.data(), src.size());
        o.ok = !VARN_isError(r);
        o.out.resize(o.ok ? r : 0);
      }
    }
    VARN_freeDCtx(d);
  }
  check(alloc.live == 0);
  *allocationFailed = alloc.failed;
  return o;
}

// Block-level round trip: blocks compressed one by one into a growing
// history, stored raw (and inserted on the decoding side) when they do not
// shrink. Both sides keep every block in one contiguous buffer.
void blockRoundTrip(FuzzInput& opts, FuzzInput& in) {
  size_t size = 0;
  const uint8_t* const src = in.rest(&size);
  int const level = opts.range(-2, 6);
  VARN_CCtx* c = VARN_createCCtx();
  VARN_DCtx* d = VARN_createDCtx();
  check(c && d);
  check(!VARN_isError(VARN_compressBegin(c, level)));
  check(!VARN_isError(VARN_decompressBegin(d)));
  size_t const blockMax = VARN_getBlockSize(c);
  check(blockMax > 0);
  Bytes original(src, src + size);
  Bytes decoded(size + 1);
  Bytes packed(VARN_compressBound(blockMax));
  size_t pos = 0;
  while (pos < size) {
    size_t piece = 1 + (opts.left() ? opts.u16() : 65535) % blockMax;
    if (piece > size - pos) piece = size - pos;
    size_t const r = VARN_compressBlock(c, packed.data(), packed.size(), original.data() + pos, piece);
    check(!VARN_isError(r));
    if (r == 0) {
      std::memcpy(decoded.data() + pos, original.data() + pos, piece);
      check(!VARN_isError(VARN_insertBlock(d, decoded.data() + pos, piece)));
    } else {
      varn_test::GuardedBuffer block(packed.data(), r);
      size_t const n = VARN_decompressBlock(d, decoded.data() + pos, decoded.size() - pos, block.data(), r);
      check(n == piece);
    }
    pos += piece;
  }
  check(same(decoded.data(), size, original.data(), size));
  VARN_freeCCtx(c);
  VARN_freeDCtx(d);
}

}  // namespace

// The first 32 bytes are choices, the rest dictionary content and content.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t const optionBytes = size < 32 ? size : 32;
  FuzzInput opts(data, optionBytes);
  FuzzInput in(data + optionBytes, size - optionBytes);
  uint8_t const path = opts.byte();
  if (path % 6 == 5) {
    blockRoundTrip(opts, in);
    return 0;
  }
  Frames const f = makeFrames(opts, in);
  Outcome got;
  bool allocationFailed = false;
  switch (path % 6) {
    case 0: got = decodeStatic(f, opts); break;
    case 1:
    case 2: got = decodeStream(f, opts); break;
    case 3: got = decodeBufferless(f, opts); break;
    default: got = decodeFailingAllocator(f, opts, &allocationFailed); break;
  }
  if (!f.corrupted) {
    if (!allocationFailed) check(got.ok);
    if (got.ok) check(same(got.out.data(), got.out.size(), f.content.data(), f.content.size()));
  } else if (got.ok) {
    Outcome const ref = decodeReference(f);
    if (ref.ok) check(same(got.out.data(), got.out.size(), ref.out.data(), ref.out.size()));
  }
  return 0;
}
