// Frames of the formats 0.4, 0.5 and 0.6: header parsing, one-shot frame
// decoding, the bufferless stages, the frame-size walk and the dictionary
// loader of 0.5 and 0.6.
//
// Headers: 0.4 and 0.5 have 5 bytes (magic, then a descriptor whose bits
// 0-3 are the window log minus 11 and whose bits 4-7 must be 0); 0.6 has a
// descriptor with the window log minus 12 in bits 0-3, a reserved bit 5 and
// a content-size code in bits 6-7 (0, 1, 2 + 256 or 8 bytes follow).
#include <cstring>

#include "common/mem.h"
#include "legacy/legacy_common.h"

namespace varn {
namespace legacy {

namespace {

// Versions other than 0.4 and 0.5 get the 0.6 magic, so a 0.7 frame must not be checked against
// this value.
uint32_t frameMagic(Version v) {
  switch (v) {
    case Version::v04: return 0xFD2FB524;
    case Version::v05: return 0xFD2FB525;
    default: return 0xFD2FB526;
  }
}

}  // namespace

// Reads src[4] for 0.6, so callers make sure of 5 bytes first. The top two descriptor bits pick
// the extra length: descriptor 0x80 has code 2 and gives 5 + 2 = 7 bytes.
size_t classicHeaderSize(Version v, const uint8_t* src) {
  if (v != Version::v06) return 5;
  static constexpr uint8_t kContentSizeBytes[4] = {0, 1, 2, 8};
  return 5 + kContentSizeBytes[src[4] >> 6];
}

// Returns 0 once h is filled, the header size wanted when the input is too short, or an error. A
// size request does not test as an error, so a caller has to compare with 0 as well, unless it
// passes exactly classicHeaderSize bytes.
size_t classicFrameParams(Version v, ClassicHeader* h, const uint8_t* src, size_t size) {
  if (size < 5) return 5;
  if (readLE32(src) != frameMagic(v)) return error(VARN_errUnknownMagic);
  size_t const hSize = classicHeaderSize(v, src);
  if (size < hSize) return hSize;
  uint8_t const d = src[4];
  h->contentSize = 0;
  if (v == Version::v06) {
    h->windowLog = (d & 15) + 12;
    switch (d >> 6) {
      case 1: h->contentSize = src[5]; break;
      // The 2-byte form stores the size minus 256, as the 1-byte form already covers 0 to 255: a
      // stored 44 means 300 bytes.
      case 2: h->contentSize = uint64_t(readLE16(src + 5)) + 256; break;
      case 3: h->contentSize = readLE64(src + 5); break;
      default: break;
    }
    if (d & 0x20) return error(VARN_errUnsupportedFrameParameter);
  } else {
    h->windowLog = (d & 15) + 11;
    if (d >> 4) return error(VARN_errUnsupportedFrameParameter);
  }
  return 0;
}

// Decodes block after block straight into dst and returns the bytes written. It does not reset the
// context, so the caller has to prepare it, with or without a dictionary, beforehand.
size_t classicDecompressFrame(Context& c, void* dst, size_t capacity, const uint8_t* src, size_t size) {
  Version const v = c.version;
  // The smallest input is a 5-byte header plus a 3-byte block header. The test also makes src[4]
  // readable for the header size below.
  if (size < 8) return error(VARN_errWrongSourceSize);
  size_t const hSize = classicHeaderSize(v, src);
  if (size < hSize + 3) return error(VARN_errWrongSourceSize);
  ClassicHeader h;
  size_t const r = classicFrameParams(v, &h, src, hSize);
  // 0.6 reports every header fault, a wrong magic included, as corruption, while 0.4 and 0.5 pass
  // on the specific error.
  if (isError(r)) return v == Version::v06 ? error(VARN_errCorruptData) : r;
  if (!dst) capacity = 0;
  // This must come before the first block: it makes dst the current segment and keeps earlier
  // history, such as a dictionary, reachable as the previous one.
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
    if (bh.type == blockEnd) {
      if (remaining != 0) return error(VARN_errWrongSourceSize);
      return size_t(op - ostart);
    }
    if (bh.type == blockRle) return error(VARN_errGeneric);
    // A raw or compressed block of size 0 also ends the frame, with the output so far as the
    // result.
    if (bh.size == 0) return size_t(op - ostart);
    if (bh.size > remaining) return error(VARN_errWrongSourceSize);
    size_t produced;
    if (bh.type == blockCompressed) {
      produced = decodeBlock(c, op, size_t(oend - op), ip, bh.size);
      if (isError(produced)) return produced;
    } else {
      if (bh.size > size_t(oend - op)) return error(VARN_errDestinationTooSmall);
      std::memcpy(op, ip, bh.size);
      produced = bh.size;
    }
    op += produced;
    ip += bh.size;
    remaining -= bh.size;
  }
}

// One step of the bufferless state machine: header prefix, optional header rest, then block header
// and block content in turn. Header steps return 0; content steps return the bytes produced. Each
// step sets nextInputSize, which the next call must match exactly.
size_t classicDecompressContinue(Context& c, void* dst, size_t capacity, const void* srcv, size_t size) {
  const uint8_t* const src = static_cast<const uint8_t*>(srcv);
  Version const v = c.version;
  if (size != c.progress.nextInputSize) return error(VARN_errWrongSourceSize);
  if (!dst) capacity = 0;
  // A call without output room, as header steps may be, leaves the history segments alone.
  if (capacity) checkContinuity(c, dst);
  switch (c.progress.stage) {
    case Stage::headerPrefix:
    case Stage::headerRest: {
      if (c.progress.stage == Stage::headerPrefix) {
        if (size < 5) return error(VARN_errWrongSourceSize);
        std::memcpy(c.progress.headerBuffer, src, 5);
        c.progress.headerSize = uint32_t(classicHeaderSize(v, src));
        // Only a 0.6 header can be longer than 5 bytes; its remaining 1, 2 or 8 bytes are asked
        // for in a separate step.
        if (c.progress.headerSize > 5) {
          c.progress.nextInputSize = c.progress.headerSize - 5;
          c.progress.stage = Stage::headerRest;
          return 0;
        }
      } else {
        std::memcpy(c.progress.headerBuffer + 5, src, size);
      }
      ClassicHeader h;
      size_t const r = classicFrameParams(v, &h, c.progress.headerBuffer, c.progress.headerSize);
      if (isError(r)) return r;
      if (r != 0) return error(VARN_errWrongSourceSize);
      c.frame.contentSize = h.contentSize;
      c.frame.windowLog = h.windowLog;
      c.progress.nextInputSize = 3;
      c.progress.stage = Stage::blockHeader;
      return 0;
    }
    case Stage::blockHeader: {
      BlockHeader const bh = readBlockHeader(src);
      c.progress.pendingType = bh.type;
      if (bh.type == blockEnd || (bh.type != blockRle && bh.size == 0)) {
        // An empty raw or compressed block ends the frame, as on the
        // one-shot path.
        c.progress.nextInputSize = 0;
        c.progress.stage = Stage::headerPrefix;
        return 0;
      }
      c.progress.nextInputSize = bh.type == blockRle ? 1 : bh.size;
      c.progress.stage = Stage::blockContent;
      return 0;
    }
    case Stage::blockContent: {
      size_t produced;
      if (c.progress.pendingType == blockCompressed) {
        produced = decodeBlock(c, dst, capacity, src, size);
        if (isError(produced)) return produced;
      } else if (c.progress.pendingType == blockRaw) {
        if (size > capacity) return error(VARN_errDestinationTooSmall);
        std::memmove(dst, src, size);
        produced = size;
      } else {
        return error(VARN_errGeneric);
      }
      // Moving the end forward lets a block written right behind this one continue the same
      // segment; output at another address starts a new segment in checkContinuity.
      if (capacity) c.history.lastOutputEnd = reinterpret_cast<uintptr_t>(dst) + produced;
      c.progress.nextInputSize = 3;
      c.progress.stage = Stage::blockHeader;
      return produced;
    }
    default:
      return error(VARN_errGeneric);
  }
}

// Steps from block header to block header without decoding. dBound holds the failure mark until
// the walk succeeds, so the early returns need to set cSize alone.
void classicFindFrameSizeInfo(Version v, const void* srcv, size_t srcSize, size_t* cSize,
                              unsigned long long* dBound) {
  const uint8_t* const s = static_cast<const uint8_t*>(srcv);
  *dBound = VARN_failedSizeMark;
  if (srcSize < 5) {
    *cSize = error(VARN_errWrongSourceSize);
    return;
  }
  if (readLE32(s) != frameMagic(v)) {
    *cSize = error(VARN_errUnknownMagic);
    return;
  }
  size_t pos = classicHeaderSize(v, s);
  size_t nbBlocks = 0;
  for (;;) {
    // Testing pos first keeps the subtraction from wrapping when a 0.6 header is longer than the
    // input.
    if (pos > srcSize || srcSize - pos < 3) {
      *cSize = error(VARN_errWrongSourceSize);
      return;
    }
    BlockHeader const bh = readBlockHeader(s + pos);
    pos += 3;
    if (bh.type == blockEnd || (bh.type != blockRle && bh.size == 0)) break;
    // An RLE block stores one byte whatever its size field says. The bound counts a full block for
    // each one walked: 3 blocks give 3 * kBlockMax.
    size_t const content = bh.type == blockRle ? 1 : bh.size;
    if (content > srcSize - pos) {
      *cSize = error(VARN_errWrongSourceSize);
      return;
    }
    pos += content;
    ++nbBlocks;
  }
  *cSize = pos;
  *dBound = (unsigned long long)nbBlocks * kBlockMax;
}

// Bytes without the version's dictionary magic become plain history. With the magic, entropy
// tables come first and whatever follows them is the history. An empty dictionary changes nothing.
size_t classicLoadDictionary(Context& c, const uint8_t* dict, size_t size) {
  if (!dict || size == 0) return 0;
  uint32_t const magic = c.version == Version::v05 ? 0xEC30A435 : 0xEC30A436;
  if (size < 4 || readLE32(dict) != magic) {
    referenceContent(c, dict, size);
    return 0;
  }
  size_t const t = loadDictionaryTables(c, dict + 4, size - 4);
  if (isError(t)) return error(VARN_errCorruptDictionary);
  // Permits treeless literals and repeated sequence tables, which are refused in these formats
  // without a loaded dictionary.
  c.tables.tableReuse = true;
  referenceContent(c, dict + 4 + t, size - 4 - t);
  return 0;
}

size_t classicBeginUsingDict(Context& c, const void* dict, size_t size) {
  // The reset comes first because it clears the very history and table flags that the loader sets.
  resetContext(c);
  return classicLoadDictionary(c, static_cast<const uint8_t*>(dict), size);
}

size_t classicDecompressUsingDict(Context& c, void* dst, size_t capacity, const void* src, size_t size,
                                  const void* dict, size_t dictSize) {
  VARN_TRY(classicBeginUsingDict(c, dict, dictSize));
  return classicDecompressFrame(c, dst, capacity, static_cast<const uint8_t*>(src), size);
}

size_t classicDecompressPrepared(Context& c, const Context& prepared, void* dst, size_t capacity, const void* src,
                                 size_t size) {
  // Works on a copy, so the prepared context stays unchanged and can serve further frames.
  copyContextState(&c, &prepared);
  return classicDecompressFrame(c, dst, capacity, static_cast<const uint8_t*>(src), size);
}

size_t classicDecompressOneShot(Version v, void* dst, size_t capacity, const void* src, size_t size) {
  Context* const c = createContext(v, kDefaultAllocator);
  if (!c) return error(VARN_errOutOfMemory);
  size_t const r = classicDecompressUsingDict(*c, dst, capacity, src, size, nullptr, 0);
  freeContext(c);
  return r;
}

}  // namespace legacy
}  // namespace varn
