// Format 0.7 (magic 0xFD2FB527): frame header, one-shot and bufferless
// decoding, dictionaries and the buffered decoder.
//
// The frame header has the current layout (descriptor, window descriptor or
// single segment, dictionary ID, content size); a window above 2^27 is
// refused. There is no checksum field: an end block closes the frame and,
// when the frame has a checksum, carries bits 11 to 32 of the XXH64 digest of
// the content in its 22 low bits.
#include <cstring>

#include "common/mem.h"
#include "legacy/legacy_buffered.h"
#include "legacy/legacy_common.h"
#include "varn_legacy.h"

namespace varn {
namespace legacy {
namespace {

constexpr uint32_t kMagic07 = 0xFD2FB527;
constexpr uint32_t kDictMagic07 = 0xEC30A437;
constexpr uint32_t kSkippableMagic = 0x184D2A50;
// 134217728 bytes; a window of exactly this size is still accepted.
constexpr uint32_t kWindowMax07 = uint32_t(1) << 27;

inline Context* ctx(VARNv07_DCtx* d) { return reinterpret_cast<Context*>(d); }
inline const Context* ctx(const VARNv07_DCtx* d) { return reinterpret_cast<const Context*>(d); }

// The low four bits are free, so the 16 values 0x184D2A50 to 0x184D2A5F all mark a skippable
// frame.
bool isSkippable(uint32_t magic) { return (magic & 0xFFFFFFF0u) == kSkippableMagic; }

// Header size from the descriptor at byte 4 (at least 5 bytes given).
size_t headerSize07(const uint8_t* src) {
  // Indexed by the two low descriptor bits; code 3 means 4 bytes, not 3.
  static constexpr uint8_t kDictIdBytes[4] = {0, 1, 2, 4};
  static constexpr uint8_t kContentSizeBytes[4] = {0, 2, 4, 8};
  uint8_t const d = src[4];
  bool const singleSegment = (d >> 5) & 1;
  unsigned const fcsCode = d >> 6;
  // The 5 is the magic plus the descriptor. A single-segment frame has no window byte, but with
  // size code 0 it has a one-byte content size. Descriptor 0x20 gives 5 + 1 = 6 and 0xC3 gives 5 +
  // 1 + 4 + 8 = 18. These are the smallest and largest results, so a header always goes on past
  // its first 5 bytes and fits headerBuffer.
  return 5 + (singleSegment ? 0 : 1) + kDictIdBytes[d & 3] + kContentSizeBytes[fcsCode] +
         ((singleSegment && fcsCode == 0) ? 1 : 0);
}

size_t getFrameParams07(LegacyFrameParams* p, const uint8_t* src, size_t size) {
  // A result that is neither 0 nor an error is the total number of bytes needed from the start of
  // the frame, not the number still missing. Nothing is written to p in that case.
  if (size < 5) return 5;
  uint32_t const magic = readLE32(src);
  if (magic != kMagic07) {
    if (!isSkippable(magic)) return error(VARN_errUnknownMagic);
    if (size < 8) return 8;
    // For a skippable frame the content size is the length of the data to skip and the other
    // fields are zero. A zero window thus goes with such a frame, and callers that want only real
    // frames must test the magic themselves.
    std::memset(p, 0, sizeof(*p));
    p->frameContentSize = readLE32(src + 4);
    return 0;
  }
  size_t const hSize = headerSize07(src);
  if (size < hSize) return hSize;
  uint8_t const d = src[4];
  if (d & 8) return error(VARN_errUnsupportedFrameParameter);
  bool const singleSegment = (d >> 5) & 1;
  size_t pos = 5;
  uint32_t window = 0;
  if (!singleSegment) {
    uint8_t const wd = src[pos++];
    // The upper five bits add to a base logarithm of 10, so 0x8F is the last byte that stays at
    // 27. The test also keeps the shift below in range: 0xFF would ask for a shift by 41 on a
    // 32-bit value.
    if (wd >= 0x90) return error(VARN_errUnsupportedFrameParameter);
    unsigned const windowLog = 10 + (wd >> 3);
    uint32_t const base = uint32_t(1) << windowLog;
    // The low three bits add eighths of the base. For 0x0B the logarithm is 11, so the window is
    // 2048 + 3 * 256 = 2816.
    window = base + (base >> 3) * (wd & 7);
  }
  uint32_t dictId = 0;
  switch (d & 3) {
    case 1: dictId = src[pos]; pos += 1; break;
    case 2: dictId = readLE16(src + pos); pos += 2; break;
    case 3: dictId = readLE32(src + pos); pos += 4; break;
    default: break;
  }
  uint64_t fcs = 0;
  switch (d >> 6) {
    // Without a single segment, code 0 means that the header has no content size; it is then
    // reported as 0, just like a real size of 0.
    case 0: if (singleSegment) fcs = src[pos]; break;
    // The one-byte form already covers 0 to 255, so the two-byte form starts at 256: stored 0
    // means 256 and stored 65535 means 65791.
    case 1: fcs = uint64_t(readLE16(src + pos)) + 256; break;
    case 2: fcs = readLE32(src + pos); break;
    default: fcs = readLE64(src + pos); break;
  }
  if (singleSegment) window = uint32_t(fcs);
  // Still needed after the test of the window byte, because the eighths can pass the limit: 0x88
  // gives exactly 2^27 and is accepted, 0x89 gives 2^27 + 2^24 and is refused.
  if (window > kWindowMax07) return error(VARN_errUnsupportedFrameParameter);
  p->frameContentSize = fcs;
  p->windowSize = window;
  p->dictID = dictId;
  p->checksumFlag = (d >> 2) & 1;
  return 0;
}

size_t loadDictionary07(Context& c, const uint8_t* dict, size_t size) {
  if (!dict || size == 0) return 0;
  // Anything too short for a magic and an ID, or with another magic, is used as raw history: no
  // tables, no repeat offsets and no dictionary ID are taken from it.
  if (size < 8 || readLE32(dict) != kDictMagic07) {
    referenceContent(c, dict, size);
    return 0;
  }
  c.dictId = readLE32(dict + 4);
  size_t const t = loadDictionaryTables(c, dict + 8, size - 8);
  if (isError(t)) return error(VARN_errCorruptDictionary);
  // t counts from behind the 8 bytes of magic and ID, so they are added back to get a position in
  // dict.
  size_t pos = 8 + t;
  if (size - pos < 12) return error(VARN_errCorruptDictionary);
  for (int i = 0; i < 3; ++i) {
    uint32_t const r = readLE32(dict + pos + 4 * i);
    // An offset of 0 would point at the output position itself. The upper bound is the number of
    // bytes behind the magic and ID: a dictionary of 1000 bytes may hold offsets 1 to 991.
    if (r == 0 || r >= size - 8) return error(VARN_errCorruptDictionary);
    c.tables.rep[i] = r;
  }
  pos += 12;
  // Set only once tables and offsets have all been accepted, so that after a reset a refused
  // dictionary does not leave its tables marked as usable.
  c.tables.hufValid = c.tables.seqTablesValid = true;
  referenceContent(c, dict + pos, size - pos);
  return 0;
}

// One frame, all in memory. The checksum in the end block is not compared
// here, and the content size is not compared with the output.
size_t decompressFrame07(Context& c, void* dst, size_t capacity, const uint8_t* src, size_t size) {
  // Makes sure that the magic and the descriptor at byte 4 can be read; headerSize07 looks at that
  // byte before the magic has been checked.
  if (size < 8) return error(VARN_errWrongSourceSize);
  size_t const hSize = headerSize07(src);
  if (size < hSize + 3) return error(VARN_errWrongSourceSize);
  LegacyFrameParams p;
  // Skippable frames are refused here too. This has to come before getFrameParams07, which would
  // accept one and return 0 although no blocks follow its header.
  if (readLE32(src) != kMagic07) return error(VARN_errCorruptData);
  size_t const r = getFrameParams07(&p, src, hSize);
  if (r != 0) return error(VARN_errCorruptData);
  // A frame with ID 0 names no dictionary and is decoded with whatever is loaded; any other ID
  // must match.
  if (p.dictID != 0 && p.dictID != c.dictId) return error(VARN_errCorruptData);
  if (p.checksumFlag) XXH64_reset(&c.progress.checksumState, 0);
  // With a null destination each block that yields output fails for lack of room, while a frame
  // with empty content still decodes to 0 bytes.
  if (!dst) capacity = 0;
  checkContinuity(c, dst);

  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  uint8_t* op = ostart;
  uint8_t* const oend = ostart + capacity;
  const uint8_t* ip = src + hSize;
  size_t remaining = size - hSize;
  for (;;) {
    if (remaining < 3) return error(VARN_errWrongSourceSize);
    BlockHeader const bh = readBlockHeader(ip);
    ip += 3;
    remaining -= 3;
    // For an RLE block the size field is the length of the output and a single byte follows: size
    // 1000 reads 1 byte and writes 1000. An end block has no content, as its low bits are not a
    // size.
    size_t const content = bh.type == blockRle ? 1 : bh.type == blockEnd ? 0 : bh.size;
    if (content > remaining) return error(VARN_errWrongSourceSize);
    size_t produced = 0;
    switch (bh.type) {
      case blockCompressed:
        produced = decodeBlock(c, op, size_t(oend - op), ip, content);
        if (isError(produced)) return produced;
        break;
      case blockRaw:
        if (bh.size > size_t(oend - op)) return error(VARN_errDestinationTooSmall);
        // The test keeps memcpy from being called with a null op, which is not allowed even for 0
        // bytes.
        if (bh.size) std::memcpy(op, ip, bh.size);
        produced = bh.size;
        break;
      case blockRle:
        if (bh.size > size_t(oend - op)) return error(VARN_errDestinationTooSmall);
        if (bh.size) std::memset(op, ip[0], bh.size);
        produced = bh.size;
        break;
      default:
        // The end block must be the last thing in src, so the caller has to pass exactly one
        // frame; VARNv07_findFrameSizeInfoLegacy can find its length in a longer buffer.
        if (remaining != 0) return error(VARN_errWrongSourceSize);
        return size_t(op - ostart);
    }
    if (p.checksumFlag && produced) XXH64_update(&c.progress.checksumState, op, produced);
    op += produced;
    ip += content;
    remaining -= content;
  }
}

size_t decompressContinue07(Context& c, void* dst, size_t capacity, const void* srcv, size_t size) {
  const uint8_t* const src = static_cast<const uint8_t*>(srcv);
  // Input is taken only in pieces of exactly the size asked for, so each stage below can rely on
  // having its whole header or block at once.
  if (size != c.progress.nextInputSize) return error(VARN_errWrongSourceSize);
  if (!dst) capacity = 0;
  // Calls without room for output, such as those for headers, must not move the history, so the
  // check is left out for them.
  if (capacity) checkContinuity(c, dst);
  switch (c.progress.stage) {
    case Stage::headerPrefix: {
      // A finished frame leaves this stage with 0 bytes wanted, so a further call with no input
      // passes the size test above and stops here. The context must be reset before the next frame
      // to want 5 bytes again.
      if (size < 5) return error(VARN_errWrongSourceSize);
      uint32_t const magic = readLE32(src);
      std::memcpy(c.progress.headerBuffer, src, 5);
      if (isSkippable(magic)) {
        // A skippable header has 8 bytes, magic and length; 5 are already stored, which leaves 3.
        c.progress.nextInputSize = 3;
        c.progress.stage = Stage::skippableHeader;
        return 0;
      }
      if (magic != kMagic07) return error(VARN_errUnknownMagic);
      c.progress.headerSize = uint32_t(headerSize07(src));
      // At least 1, since the shortest header has 6 bytes; the 0 that signals a finished frame
      // cannot arise here.
      c.progress.nextInputSize = c.progress.headerSize - 5;
      c.progress.stage = Stage::headerRest;
      return 0;
    }
    case Stage::headerRest: {
      // Joins both parts of the header, because getFrameParams07 reads it as one piece from its
      // first byte.
      std::memcpy(c.progress.headerBuffer + 5, src, size);
      LegacyFrameParams p;
      size_t const r = getFrameParams07(&p, c.progress.headerBuffer, c.progress.headerSize);
      if (isError(r)) return r;
      if (r != 0) return error(VARN_errWrongSourceSize);
      // The same rule as in decompressFrame07, but reported with its own error code instead of
      // errCorruptData.
      if (p.dictID != 0 && p.dictID != c.dictId) return error(VARN_errDictionaryMismatch);
      c.frame.contentSize = p.frameContentSize;
      c.frame.windowSize = p.windowSize;
      c.frame.frameDictId = p.dictID;
      c.frame.checksumFlag = p.checksumFlag;
      if (c.frame.checksumFlag) XXH64_reset(&c.progress.checksumState, 0);
      c.progress.nextInputSize = 3;
      c.progress.stage = Stage::blockHeader;
      return 0;
    }
    case Stage::blockHeader: {
      BlockHeader const bh = readBlockHeader(src);
      if (bh.type == blockEnd) {
        if (c.frame.checksumFlag) {
          // Taken at the end block, when the digest has seen the output of each block since the
          // header was accepted. The shift and the mask keep 22 bits, as many as the block header
          // can carry.
          uint32_t const h = uint32_t(XXH64_digest(&c.progress.checksumState) >> 11) & 0x3FFFFF;
          if (h != bh.checksum22) return error(VARN_errChecksumMismatch);
        }
        // 0 wanted bytes tell the caller that the frame is complete.
        c.progress.nextInputSize = 0;
        c.progress.stage = Stage::headerPrefix;
        return 0;
      }
      // The content arrives in a later call, when the header bytes are gone, so the type has to be
      // kept in the context.
      c.progress.pendingType = bh.type;
      if (bh.type == blockRle) {
        c.progress.nextInputSize = 1;
      } else if (bh.size == 0) {
        // An empty block asks for no content: a raw one produces nothing and
        // the next block header follows; a compressed one cannot hold the
        // sections it needs. (Asking for 0 bytes would read as a finished
        // frame to a caller that drives this decoder.)
        if (bh.type == blockCompressed) return error(VARN_errCorruptData);
        // The stage stays at blockHeader, so the next 3 bytes are read as another header.
        c.progress.nextInputSize = 3;
        return 0;
      } else {
        c.progress.nextInputSize = bh.size;
      }
      c.progress.stage = Stage::blockContent;
      return 0;
    }
    case Stage::blockContent: {
      size_t produced;
      switch (c.progress.pendingType) {
        case blockCompressed:
          produced = decodeBlock(c, dst, capacity, src, size);
          if (isError(produced)) return produced;
          break;
        case blockRaw:
          if (size > capacity) return error(VARN_errDestinationTooSmall);
          // memmove allows the caller's input and output buffers to overlap.
          std::memmove(dst, src, size);
          produced = size;
          break;
        default:
          return error(VARN_errGeneric);
      }
      if (c.frame.checksumFlag && produced) XXH64_update(&c.progress.checksumState, dst, produced);
      // checkContinuity compares the next destination with this address: output that goes on from
      // here extends the current segment, and output elsewhere turns it into the external one.
      if (capacity) c.history.lastOutputEnd = reinterpret_cast<uintptr_t>(dst) + produced;
      c.progress.nextInputSize = 3;
      c.progress.stage = Stage::blockHeader;
      return produced;
    }
    case Stage::skippableHeader:
      std::memcpy(c.progress.headerBuffer + 5, src, 3);
      // The length field lies in bytes 4 to 7. Its first byte came with the prefix and the other
      // three were just added, so it can only be read now.
      c.progress.nextInputSize = readLE32(c.progress.headerBuffer + 4);
      c.progress.stage = Stage::skippableContent;
      return 0;
    case Stage::skippableContent:
      // The content is not looked at, but it still has to be passed in one call of the full
      // length.
      c.progress.nextInputSize = 0;
      c.progress.stage = Stage::headerPrefix;
      return 0;
    default:
      return error(VARN_errGeneric);
  }
}

// The 0.7 side of the interface that continueBuffered expects, with the same five functions as
// ClassicTraits. The window is written only when the header is complete and valid.
struct Traits07 {
  static size_t frameParams(const uint8_t* h, size_t n, uint32_t* window) {
    LegacyFrameParams p;
    size_t const r = getFrameParams07(&p, h, n);
    if (r == 0) *window = p.windowSize;
    return r;
  }
  static size_t nextSize(const Context& c) { return c.progress.nextInputSize; }
  static size_t decompressContinue(Context& c, void* dst, size_t cap, const void* src, size_t n) {
    return decompressContinue07(c, dst, cap, src, n);
  }
  // Asks for the first block header along with the rest of the frame header: 2 missing bytes give
  // a hint of 5.
  static size_t headerHint(size_t missing) { return missing + 3; }
  static size_t resultHint(size_t next, size_t buffered) { return next - buffered; }
};

}  // namespace
}  // namespace legacy
}  // namespace varn

using varn::legacy::Context;
using varn::legacy::Version;
namespace L = varn::legacy;

namespace {

// The dictionary start and the whole-frame decoder of the 0.7 context, which
// the exported functions below share.
size_t beginUsingDict07(Context& c, const void* dict, size_t dictSize) {
  // The reset must come first, because it clears the history and marks the tables invalid; done
  // after loading, it would throw the dictionary away.
  L::resetContext(c);
  return L::loadDictionary07(c, static_cast<const uint8_t*>(dict), dictSize);
}

size_t decompressUsingDict07(Context& c, void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                             const void* dict, size_t dictSize) {
  // Each call starts with a reset, so nothing of an earlier frame or dictionary carries over into
  // this one.
  VARN_TRY(beginUsingDict07(c, dict, dictSize));
  return L::decompressFrame07(c, dst, dstCapacity, static_cast<const uint8_t*>(src), srcSize);
}

}  // namespace

// A dictionary parsed once for many frames: a private copy of its bytes and a context already
// started with it. The history of prepared points into content, so the two must live and be
// released together.
struct VARNv07_DDict_s {
  VARN_CustomMem mem;
  void* content;
  size_t size;
  Context* prepared;
};

extern "C" {

VARN_API size_t VARNv07_getFrameParams(LegacyFrameParams* params, const void* src, size_t srcSize) {
  return L::getFrameParams07(params, static_cast<const uint8_t*>(src), srcSize);
}

VARN_API unsigned long long VARNv07_getDecompressedSize(const void* src, size_t srcSize) {
  LegacyFrameParams p;
  // 0 is returned for an error, for a header that is cut short and for a frame without a content
  // size, so the caller cannot tell these from an empty frame. For a skippable frame the result is
  // its data length.
  if (L::getFrameParams07(&p, static_cast<const uint8_t*>(src), srcSize) != 0) return 0;
  return p.frameContentSize;
}

VARN_API void VARNv07_findFrameSizeInfoLegacy(const void* src, size_t srcSize, size_t* cSize,
                                              unsigned long long* dBound) {
  const uint8_t* const s = static_cast<const uint8_t*>(src);
  *dBound = VARN_failedSizeMark;
  if (srcSize < 8) {
    *cSize = varn::error(VARN_errWrongSourceSize);
    return;
  }
  LegacyFrameParams p;
  size_t const r = L::getFrameParams07(&p, s, srcSize);
  if (varn::isError(r)) {
    *cSize = r;
    return;
  }
  // r is not 0 when the header is longer than the input. A skippable frame passes the parser but
  // has no blocks to walk, so it is reported as an unknown magic.
  if (r != 0 || L::isSkippable(varn::readLE32(s))) {
    *cSize = varn::error(r != 0 ? VARN_errWrongSourceSize : VARN_errUnknownMagic);
    return;
  }
  size_t pos = L::headerSize07(s);
  size_t nbBlocks = 0;
  for (;;) {
    // The subtraction cannot wrap: the header was found to fit, and each content size is checked
    // before pos moves over it.
    if (srcSize - pos < 3) {
      *cSize = varn::error(VARN_errWrongSourceSize);
      return;
    }
    L::BlockHeader const bh = L::readBlockHeader(s + pos);
    pos += 3;
    // Stops behind the end block whatever follows, so src may hold more data after the frame.
    if (bh.type == L::blockEnd) break;
    size_t const content = bh.type == L::blockRle ? 1 : bh.size;
    if (content > srcSize - pos) {
      *cSize = varn::error(VARN_errWrongSourceSize);
      return;
    }
    pos += content;
    // Blocks are counted because a compressed block's header gives only its compressed size. The
    // bound allows 131072 bytes for each: three blocks give 393216, however small they are.
    ++nbBlocks;
  }
  *cSize = pos;
  *dBound = (unsigned long long)nbBlocks * L::kBlockMax;
}

VARN_API VARNv07_DCtx* VARNv07_createDCtx_advanced(VARN_CustomMem customMem) {
  return reinterpret_cast<VARNv07_DCtx*>(L::createContext(Version::v07, customMem));
}

VARN_API VARNv07_DCtx* VARNv07_createDCtx(void) {
  return reinterpret_cast<VARNv07_DCtx*>(L::createContext(Version::v07, varn::kDefaultAllocator));
}

VARN_API size_t VARNv07_freeDCtx(VARNv07_DCtx* dctx) {
  L::freeContext(L::ctx(dctx));
  return 0;
}

VARN_API size_t VARNv07_sizeofDCtx(const VARNv07_DCtx* dctx) { return dctx ? sizeof(Context) : 0; }

VARN_API size_t VARNv07_estimateDCtxSize(void) { return sizeof(Context); }

VARN_API void VARNv07_copyDCtx(VARNv07_DCtx* dst, const VARNv07_DCtx* src) {
  L::copyContextState(L::ctx(dst), L::ctx(src));
}

VARN_API size_t VARNv07_decompressBegin(VARNv07_DCtx* dctx) {
  L::resetContext(*L::ctx(dctx));
  return 0;
}

VARN_API size_t VARNv07_decompressBegin_usingDict(VARNv07_DCtx* dctx, const void* dict, size_t dictSize) {
  return beginUsingDict07(*L::ctx(dctx), dict, dictSize);
}

VARN_API size_t VARNv07_decompress_usingDict(VARNv07_DCtx* dctx, void* dst, size_t dstCapacity,
                                             const void* src, size_t srcSize, const void* dict,
                                             size_t dictSize) {
  return decompressUsingDict07(*L::ctx(dctx), dst, dstCapacity, src, srcSize, dict, dictSize);
}

VARN_API size_t VARNv07_decompressDCtx(VARNv07_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                       size_t srcSize) {
  return decompressUsingDict07(*L::ctx(dctx), dst, dstCapacity, src, srcSize, nullptr, 0);
}

VARN_API size_t VARNv07_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  Context* const c = L::createContext(Version::v07, varn::kDefaultAllocator);
  if (!c) return varn::error(VARN_errOutOfMemory);
  // The result is held back so that the context is released on success and on failure alike.
  size_t const r = decompressUsingDict07(*c, dst, dstCapacity, src, srcSize, nullptr, 0);
  L::freeContext(c);
  return r;
}

VARN_API VARNv07_DDict* VARNv07_createDDict(const void* dict, size_t dictSize) {
  VARN_CustomMem const mem = varn::kDefaultAllocator;
  // The zeroed memory matters when dictSize is 0: content is then not assigned, yet it is passed
  // on and released below.
  VARNv07_DDict* const d = static_cast<VARNv07_DDict*>(varn::customCalloc(sizeof(VARNv07_DDict), mem));
  if (!d) return nullptr;
  d->mem = mem;
  d->size = dictSize;
  if (dictSize) {
    d->content = varn::customMalloc(dictSize, mem);
    if (!d->content) {
      varn::customFree(d, mem);
      return nullptr;
    }
    // With its own copy, the dictionary does not depend on the caller's buffer after this function
    // returns.
    std::memcpy(d->content, dict, dictSize);
  }
  d->prepared = L::createContext(Version::v07, mem);
  // The copy is loaded, not the caller's bytes, because the prepared history keeps the address. An
  // entropy dictionary that does not parse makes creation fail, and all that was allocated is
  // given back.
  if (!d->prepared || varn::isError(beginUsingDict07(*d->prepared, d->content, d->size))) {
    L::freeContext(d->prepared);
    varn::customFree(d->content, mem);
    varn::customFree(d, mem);
    return nullptr;
  }
  return d;
}

VARN_API size_t VARNv07_freeDDict(VARNv07_DDict* ddict) {
  if (!ddict) return 0;
  // Copied out first because the record lies inside the object that is released last.
  VARN_CustomMem const mem = ddict->mem;
  L::freeContext(ddict->prepared);
  varn::customFree(ddict->content, mem);
  varn::customFree(ddict, mem);
  return 0;
}

VARN_API size_t VARNv07_decompress_usingDDict(VARNv07_DCtx* dctx, void* dst, size_t dstCapacity,
                                              const void* src, size_t srcSize, const VARNv07_DDict* ddict) {
  if (!ddict) return decompressUsingDict07(*L::ctx(dctx), dst, dstCapacity, src, srcSize, nullptr, 0);
  // Takes the place of reset and dictionary loading, so the tables are not parsed again. The
  // history of dctx then points into the dictionary's copy, so ddict must not be freed before the
  // frame is decoded.
  L::copyContextState(L::ctx(dctx), ddict->prepared);
  return L::decompressFrame07(*L::ctx(dctx), dst, dstCapacity, static_cast<const uint8_t*>(src), srcSize);
}

VARN_API size_t VARNv07_nextSrcSizeToDecompress(VARNv07_DCtx* dctx) { return L::ctx(dctx)->progress.nextInputSize; }

VARN_API size_t VARNv07_decompressContinue(VARNv07_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                           size_t srcSize) {
  return L::decompressContinue07(*L::ctx(dctx), dst, dstCapacity, src, srcSize);
}

VARN_API int VARNv07_isSkipFrame(VARNv07_DCtx* dctx) {
  // True only between the header of a skippable frame and its content, which tells the caller that
  // the next input produces no output.
  return L::ctx(dctx)->progress.stage == L::Stage::skippableContent;
}

VARN_API size_t VARNv07_insertBlock(VARNv07_DCtx* dctx, const void* blockStart, size_t blockSize) {
  // For a block whose content the caller already has in plain form: nothing is decoded or copied,
  // and later blocks can refer to these bytes, which must therefore stay in place.
  L::referenceContent(*L::ctx(dctx), blockStart, blockSize);
  return blockSize;
}

VARN_API size_t VARNv07_decompressBlock(VARNv07_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                        size_t srcSize) {
  // Expects the bare content of a compressed block; raw content goes through VARNv07_insertBlock
  // instead.
  return L::decompressBlockContinued(*L::ctx(dctx), dst, dstCapacity, src, srcSize);
}

// Buffered decoder.

VARN_API VBUFFv07_DCtx* VBUFFv07_createDCtx_advanced(VARN_CustomMem customMem) {
  return reinterpret_cast<VBUFFv07_DCtx*>(L::createBuffered(Version::v07, customMem));
}

VARN_API VBUFFv07_DCtx* VBUFFv07_createDCtx(void) {
  return reinterpret_cast<VBUFFv07_DCtx*>(L::createBuffered(Version::v07, varn::kDefaultAllocator));
}

VARN_API size_t VBUFFv07_freeDCtx(VBUFFv07_DCtx* zbd) {
  return L::freeBuffered(reinterpret_cast<L::Buffered*>(zbd));
}

VARN_API size_t VBUFFv07_decompressInitDictionary(VBUFFv07_DCtx* zbd, const void* dict, size_t dictSize) {
  L::Buffered* const b = reinterpret_cast<L::Buffered*>(zbd);
  L::initBuffered(b);
  // An error here is that of the dictionary, and decoding should not be started after it.
  return beginUsingDict07(*b->core, dict, dictSize);
}

VARN_API size_t VBUFFv07_decompressInit(VBUFFv07_DCtx* zbd) {
  L::Buffered* const b = reinterpret_cast<L::Buffered*>(zbd);
  L::initBuffered(b);
  return beginUsingDict07(*b->core, nullptr, 0);
}

VARN_API size_t VBUFFv07_decompressContinue(VBUFFv07_DCtx* zbd, void* dst, size_t* dstCapacityPtr,
                                            const void* src, size_t* srcSizePtr) {
  // Traits07 connects the generic buffering loop to decompressContinue07, which takes input only
  // in exact sizes.
  return L::continueBuffered<L::Traits07>(reinterpret_cast<L::Buffered*>(zbd), dst, dstCapacityPtr, src,
                                          srcSizePtr);
}

VARN_API size_t VBUFFv07_recommendedDInSize(void) { return L::kBlockMax + 3; }
VARN_API size_t VBUFFv07_recommendedDOutSize(void) { return L::kBlockMax; }

}  // extern "C"
