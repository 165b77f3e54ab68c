// The decompression context's lifecycle, the per-frame reset, the one-shot
// decoder that walks any number of frames and skippable frames, and the frame
// queries that measure frames without decoding them.
#include <cstring>
#include <type_traits>

#include "common/alloc.h"
#include "common/error.h"
#include "common/mem.h"
#include "decompress/block.h"
#include "decompress/dctx.h"
#include "decompress/ddict.h"
#include "decompress/frame.h"

// Host tracing hooks, bound weakly: when the host program does not define
// them their address is null and they are never called.
extern "C" {
__attribute__((weak)) unsigned long long VARN_trace_decompress_begin(const VARN_DCtx* dctx);
__attribute__((weak)) void VARN_trace_decompress_end(unsigned long long handle, const VARN_TraceRecord* record);
}

namespace varn {

static_assert(alignof(DCtx) <= 8, "a static context needs only 8-byte alignment");

namespace {

// The context's own tables as no block has filled them: the prepared
// Huffman table descriptor and the starting repeat offsets. The cells
// themselves are written before they are read.
void resetOwnTables(EntropyTables& tables) {
  tables.huffmanCells[0] = kHufFullTableDescriptor;
  for (int i = 0; i < 3; ++i) tables.repeatOffsets[i] = kStartingRepeatOffsets[i];
}

}  // namespace

// Every record takes its defaults but the table cells, the literal state and
// the scratch, which a frame or block fills before use. A context used by the
// bufferless or block-level interface before any VARN_decompressBegin accepts
// nothing until begun, and its table pointers and frame record hold defined
// values.
void initDCtx(DCtx* dctx) {
  dctx->params = DParams{};
  dctx->history = OutputHistory{};
  dctx->progress = FrameProgress{};
  dctx->frame = FrameState{};
  dctx->dict = DictRefs{};
  dctx->own = Ownership{};
  dctx->stream = StreamBuffers{};
  dctx->traceHandle = 0;
  dctx->cpu = detectCpuFeatures();
  resetOwnTables(dctx->tables);
  dctx->active = ActiveTables::of(dctx->tables);
}

void resetForFrame(DCtx* dctx) {
  dctx->traceHandle = VARN_trace_decompress_begin ? VARN_trace_decompress_begin(dctx) : 0;
  dctx->progress = FrameProgress{};
  dctx->progress.nextInputSize = framePrefixSize(dctx->params.format);
  dctx->history = OutputHistory{};
  dctx->dict.loadedId = 0;
  resetOwnTables(dctx->tables);
  dctx->active = ActiveTables::of(dctx->tables);
}

void checkContinuity(DCtx* dctx, const void* dst, size_t dstCapacity) {
  const uint8_t* const out = static_cast<const uint8_t*>(dst);
  if (dstCapacity == 0 || out == dctx->history.lastOutputEnd) return;
  dctx->history.externalEnd = dctx->history.lastOutputEnd;
  // virtualBase only ever serves as a reference point for offsets; keep the
  // arithmetic in integers so that no pointer is formed outside an object.
  dctx->history.virtualBase = reinterpret_cast<const uint8_t*>(
      reinterpret_cast<uintptr_t>(out) - (reinterpret_cast<uintptr_t>(dctx->history.lastOutputEnd) -
                                          reinterpret_cast<uintptr_t>(dctx->history.segmentStart)));
  dctx->history.segmentStart = out;
  dctx->history.lastOutputEnd = out;
}

void traceFrameEnd(DCtx* dctx, bool streaming, size_t rawBytes, size_t packedBytes) {
  if (dctx->traceHandle == 0 || !VARN_trace_decompress_end) return;
  VARN_TraceRecord record;
  std::memset(&record, 0, sizeof record);
  record.libraryVersion = VARN_VERSION_NUMBER;
  record.isStreaming = streaming ? 1 : 0;
  if (dctx->dict.active) {
    record.dictionaryId = ddictId(dctx->dict.active);
    record.dictionaryCold = unsigned(dctx->dict.cold);
    record.dictionaryBytes = ddictContentSize(dctx->dict.active);
  }
  record.rawBytes = rawBytes;
  record.packedBytes = packedBytes;
  record.decompressionContext = dctx;
  VARN_trace_decompress_end(dctx->traceHandle, &record);
}

namespace {

DCtx* createDCtx(VARN_CustomMem mem) {
  if (!isValidAllocator(mem)) return nullptr;
  DCtx* const dctx = static_cast<DCtx*>(customMalloc(sizeof(DCtx), mem));
  if (!dctx) return nullptr;
  initDCtx(dctx);
  dctx->own.allocator = mem;
  return dctx;
}

DCtx* initStaticDCtx(void* workspace, size_t workspaceSize) {
  if (workspace == nullptr || workspaceSize < sizeof(DCtx)) return nullptr;
  if (reinterpret_cast<uintptr_t>(workspace) & 7) return nullptr;
  DCtx* const dctx = static_cast<DCtx*>(workspace);
  initDCtx(dctx);
  dctx->own.allocator = kDefaultAllocator;
  dctx->own.staticCapacity = workspaceSize;
  dctx->stream.inputBuffer = reinterpret_cast<uint8_t*>(dctx + 1);
  return dctx;
}

size_t freeDCtx(DCtx* dctx) {
  if (dctx == nullptr) return 0;
  if (dctx->own.staticCapacity) return error(VARN_errOutOfMemory);
  VARN_CustomMem const mem = dctx->own.allocator;
  freeOwnedDDict(dctx);
  customFree(dctx->stream.inputBuffer, mem);
  freeReferencedDicts(dctx);
  customFree(dctx, mem);
  return 0;
}

size_t sizeofDCtx(const DCtx* dctx) {
  if (dctx == nullptr) return 0;
  return sizeof(DCtx) + sizeofOwnedDDict(dctx) + dctx->stream.inputBufferSize + dctx->stream.outputBufferSize;
}

// Output of one frame and the input it took.
struct FrameResult {
  size_t written;   // or an error result
  size_t consumed;
};

// Decodes one frame at the start of src into [dst, dst + dstCapacity). The
// context was reset for the frame and any dictionary loaded.
FrameResult decompressFrame(DCtx* dctx, uint8_t* dst, size_t dstCapacity, const uint8_t* src, size_t srcSize) {
  VARN_Format const format = dctx->params.format;
  auto fail = [](size_t err) { return FrameResult{err, 0}; };
  if (srcSize < frameMinimumInput(format)) return fail(error(VARN_errWrongSourceSize));
  size_t const headerSize = frameHeaderSize(src, srcSize, format);
  if (isError(headerSize)) return fail(headerSize);
  if (srcSize < headerSize + kBlockHeaderSize) return fail(error(VARN_errWrongSourceSize));
  {
    size_t const r = getFrameHeader(&dctx->frame.header, src, headerSize, format);
    if (isError(r)) return fail(r);
    if (r != 0) return fail(error(VARN_errWrongSourceSize));
  }
  // A skippable frame cannot reach here in the standard format (the caller
  // skipped it); in the magic-less format there are no skippable headers.
  if (dctx->frame.header.dictionaryId != 0 && dctx->frame.header.dictionaryId != dctx->dict.loadedId)
    return fail(error(VARN_errDictionaryMismatch));
  dctx->frame.verifyChecksum = dctx->frame.header.hasChecksum && !dctx->params.skipChecksum;
  if (dctx->frame.verifyChecksum) XXH64_reset(&dctx->frame.checksum, 0);

  const uint8_t* ip = src + headerSize;
  size_t remaining = srcSize - headerSize;
  // With a null destination nothing may be written; keep the arithmetic
  // pointer-free by treating the capacity as zero.
  uint8_t* const ostart = dst;
  size_t const capacity = dst ? dstCapacity : 0;
  size_t written = 0;

  for (;;) {
    BlockHeader block;
    size_t const contentSize = readBlockHeader(ip, remaining, &block);
    if (isError(contentSize)) return fail(contentSize);
    ip += kBlockHeaderSize;
    remaining -= kBlockHeaderSize;
    if (contentSize > remaining) return fail(error(VARN_errWrongSourceSize));

    uint8_t* const op = ostart ? ostart + written : nullptr;
    size_t const room = capacity - written;
    // In-place decoding: when the block's content lies in the unwritten part
    // of the destination, output must stop where that content starts.
    size_t writable = room;
    if (op != nullptr) {
      uintptr_t const o = reinterpret_cast<uintptr_t>(op);
      uintptr_t const i = reinterpret_cast<uintptr_t>(ip);
      if (i >= o && i < o + room) writable = size_t(i - o);
    }

    size_t decoded = 0;
    switch (block.type) {
      case kBlockTypeCompressed:
        decoded =
            decompressBlockInternal(dctx, op, writable, ip, contentSize, RoomPastBlock::free, BlockLimit::frameHeader);
        if (isError(decoded)) return fail(decoded);
        break;
      case kBlockTypeRle:
        decoded = block.size;
        if (decoded != 0) {
          if (op == nullptr) return fail(error(VARN_errNullDestination));
          if (decoded > writable) return fail(error(VARN_errDestinationTooSmall));
          std::memset(op, *ip, decoded);
        }
        break;
      case kBlockTypeRaw:
        decoded = block.size;
        if (decoded != 0) {
          if (op == nullptr) return fail(error(VARN_errNullDestination));
          if (decoded > room) return fail(error(VARN_errDestinationTooSmall));
          std::memmove(op, ip, decoded);
        }
        break;
      default:
        return fail(error(VARN_errCorruptData));
    }
    if (dctx->frame.verifyChecksum && decoded != 0) XXH64_update(&dctx->frame.checksum, op, decoded);
    written += decoded;
    if (op != nullptr) dctx->history.lastOutputEnd = op + decoded;
    ip += contentSize;
    remaining -= contentSize;
    if (block.lastBlock) break;
  }

  if (dctx->frame.header.contentSize != kUnknownSize && dctx->frame.header.contentSize != written)
    return fail(error(VARN_errCorruptData));
  if (dctx->frame.header.hasChecksum) {
    if (remaining < kChecksumSize) return fail(error(VARN_errChecksumMismatch));
    if (!dctx->params.skipChecksum) {
      uint32_t const expected = uint32_t(XXH64_digest(&dctx->frame.checksum));
      if (readLE32(ip) != expected) return fail(error(VARN_errChecksumMismatch));
    }
    ip += kChecksumSize;
    remaining -= kChecksumSize;
  }
  size_t const consumed = srcSize - remaining;
  traceFrameEnd(dctx, false, written, consumed);
  return FrameResult{written, consumed};
}

// Releases a context's dictionary when the one-shot call uses none.
void dropDictionary(DCtx* dctx) {
  freeOwnedDDict(dctx);
  dctx->dict.active = nullptr;
}

// The dictionary of a one-shot call: digested (ddict) or bytes loaded afresh
// per frame. Selection by ID may replace the digested one for this frame and
// the following ones.
struct FrameDictionary {
  const void* bytes;
  size_t size;
  const DDict* ddict;
};

// Resets the context for the frame at the start of src with its dictionary,
// then decodes that frame.
FrameResult decodeFrameWithDictionary(DCtx* dctx, uint8_t* out, size_t capacity, const uint8_t* src,
                                      size_t srcSize, FrameDictionary& dict) {
  if (dict.ddict && dctx->params.selectDictById && dctx->own.dictSet) {
    VARN_FrameHeader header;
    std::memset(&header, 0, sizeof header);
    if (getFrameHeader(&header, src, srcSize, dctx->params.format) == 0 && header.dictionaryId != 0) {
      if (const VARN_DDict* found = findReferencedDict(dctx, header.dictionaryId)) {
        freeOwnedDDict(dctx);
        dctx->dict.active = found;
        dctx->dict.use = DictUse::everyFrame;
        dict = FrameDictionary{ddictContent(found), ddictContentSize(found), found};
      }
    }
  }
  if (dict.ddict) {
    dctx->dict.cold = dctx->history.externalEnd != static_cast<const uint8_t*>(dict.bytes) + dict.size;
    resetForFrame(dctx);
    applyDDict(dctx, dict.ddict);
  } else {
    resetForFrame(dctx);
    if (dict.bytes != nullptr && dict.size != 0) {
      size_t const r = loadDictionaryBytes(dctx, dict.bytes, dict.size);
      if (isError(r)) return FrameResult{error(VARN_errCorruptDictionary), 0};
    }
  }
  checkContinuity(dctx, out, capacity);
  return decompressFrame(dctx, out, capacity, src, srcSize);
}

// The multi-frame loop shared by the one-shot operations with a context. The
// dictionary is either digested (ddict) or bytes loaded afresh per frame.
size_t decompressMultiFrame(DCtx* dctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                            const void* dictBytes, size_t dictSize, const VARN_DDict* ddict) {
  if (src == nullptr && srcSize != 0) return error(VARN_errGeneric);
  FrameDictionary dict{dictBytes, dictSize, ddict};
  if (ddict) dict = FrameDictionary{ddictContent(ddict), ddictContentSize(ddict), ddict};
  uint8_t* out = static_cast<uint8_t*>(dst);
  size_t capacity = out ? dstCapacity : 0;
  const uint8_t* in = static_cast<const uint8_t*>(src);
  size_t remaining = srcSize;
  size_t total = 0;
  bool decodedAFrame = false;
  size_t const prefix = framePrefixSize(dctx->params.format);

  while (remaining >= prefix) {
    if (remaining >= 4 && isSkippableMagic(readLE32(in))) {
      if (remaining < kSkippableHeaderSize) return error(VARN_errWrongSourceSize);
      uint32_t const size = readLE32(in + 4);
      if (size >= kSkippableSizeLimit) return error(VARN_errUnsupportedFrameParameter);
      if (kSkippableHeaderSize + size > remaining) return error(VARN_errWrongSourceSize);
      in += kSkippableHeaderSize + size;
      remaining -= kSkippableHeaderSize + size;
      continue;
    }
    FrameResult const frame = decodeFrameWithDictionary(dctx, out, capacity, in, remaining, dict);
    if (isError(frame.written)) {
      if (errorCode(frame.written) == VARN_errUnknownMagic && decodedAFrame) return error(VARN_errWrongSourceSize);
      return frame.written;
    }
    decodedAFrame = true;
    if (out) out += frame.written;
    capacity -= frame.written;
    total += frame.written;
    in += frame.consumed;
    remaining -= frame.consumed;
  }
  if (remaining != 0) return error(VARN_errWrongSourceSize);
  return total;
}

}  // namespace

size_t decompressSingleFrame(DCtx* dctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                             const DDict* ddict) {
  FrameDictionary dict{ddictContent(ddict), ddictContentSize(ddict), ddict};
  uint8_t* const out = static_cast<uint8_t*>(dst);
  FrameResult const frame =
      decodeFrameWithDictionary(dctx, out, out ? dstCapacity : 0, static_cast<const uint8_t*>(src), srcSize, dict);
  if (isError(frame.written)) return frame.written;
  if (frame.consumed != srcSize) return error(VARN_errWrongSourceSize);
  return frame.written;
}

FrameSizeInfo scanFrame(const void* src, size_t srcSize) { return scanFrame(src, srcSize, VARN_formatStandard); }

FrameSizeInfo scanFrame(const void* src, size_t srcSize, VARN_Format format) {
  FrameSizeInfo info = {0, 0, 0};
  auto fail = [](size_t err) { return FrameSizeInfo{err, 0, kFailedSize}; };
  const uint8_t* const in = static_cast<const uint8_t*>(src);
  if (src == nullptr) return fail(error(VARN_errWrongSourceSize));
  if (format == VARN_formatStandard && srcSize >= kSkippableHeaderSize && isSkippableMagic(readLE32(in))) {
    uint32_t const size = readLE32(in + 4);
    if (size >= kSkippableSizeLimit) return fail(error(VARN_errUnsupportedFrameParameter));
    if (kSkippableHeaderSize + size > srcSize) return fail(error(VARN_errWrongSourceSize));
    info.frameBytes = kSkippableHeaderSize + size;
    return info;
  }
  VARN_FrameHeader header;
  size_t const r = getFrameHeader(&header, src, srcSize, format);
  if (isError(r)) return fail(r);
  if (r != 0) return fail(error(VARN_errWrongSourceSize));
  size_t pos = header.headerBytes;
  for (;;) {
    BlockHeader block;
    size_t const contentSize = readBlockHeader(in + pos, srcSize - pos, &block);
    if (isError(contentSize)) return fail(contentSize);
    pos += kBlockHeaderSize;
    if (contentSize > srcSize - pos) return fail(error(VARN_errWrongSourceSize));
    pos += contentSize;
    info.blockCount++;
    if (block.lastBlock) break;
  }
  if (header.hasChecksum) {
    if (srcSize - pos < kChecksumSize) return fail(error(VARN_errWrongSourceSize));
    pos += kChecksumSize;
  }
  info.frameBytes = pos;
  info.outputBound = header.contentSize != kUnknownSize ? header.contentSize
                                                         : uint64_t(info.blockCount) * header.maxBlockBytes;
  return info;
}

namespace {

// The content size a standard frame header declares: 0 for a skippable
// frame, kUnknownSize when not declared, kFailedSize when unreadable.
uint64_t frameContentSize(const void* src, size_t srcSize) {
  VARN_FrameHeader header;
  if (getFrameHeader(&header, src, srcSize, VARN_formatStandard) != 0) return kFailedSize;
  if (header.kind == VARN_skippableKind) return 0;
  return header.contentSize;
}

}  // namespace

}  // namespace varn

using namespace varn;

extern "C" {

VARN_API VARN_DCtx* VARN_createDCtx(void) { return createDCtx(kDefaultAllocator); }
VARN_API VARN_DCtx* VARN_createDCtx_advanced(VARN_CustomMem customMem) { return createDCtx(customMem); }
VARN_API VARN_DCtx* VARN_initStaticDCtx(void* workspace, size_t workspaceSize) {
  return initStaticDCtx(workspace, workspaceSize);
}
VARN_API size_t VARN_freeDCtx(VARN_DCtx* dctx) { return freeDCtx(dctx); }
VARN_API size_t VARN_sizeof_DCtx(const VARN_DCtx* dctx) { return sizeofDCtx(dctx); }
VARN_API size_t VARN_estimateDCtxSize(void) { return sizeof(DCtx); }

VARN_API VARN_DStream* VARN_createDStream(void) { return createDCtx(kDefaultAllocator); }
VARN_API VARN_DStream* VARN_createDStream_advanced(VARN_CustomMem customMem) { return createDCtx(customMem); }
VARN_API VARN_DStream* VARN_initStaticDStream(void* workspace, size_t workspaceSize) {
  return initStaticDCtx(workspace, workspaceSize);
}
VARN_API size_t VARN_freeDStream(VARN_DStream* dctx) { return freeDCtx(dctx); }
VARN_API size_t VARN_sizeof_DStream(const VARN_DStream* dctx) { return sizeofDCtx(dctx); }

// Copies the decoding state, parameters and dictionary references. What the
// destination owns stays its own (the Ownership record: its allocator,
// whether it is static, the dictionary it digested and its set of referenced
// dictionaries; copying those would make two contexts free the same memory),
// and so do its streaming buffers. A dictionary the
// source owns is only referenced by the copy, so the source must outlive that
// use, as with any referenced dictionary. Table pointers that pointed into the
// source's own tables are moved to the copy's.
VARN_API void VARN_copyDCtx(VARN_DCtx* dst, const VARN_DCtx* src) {
  if (dst == nullptr || src == nullptr || dst == src) return;
  dst->params = src->params;
  dst->tables = src->tables;
  dst->history = src->history;
  dst->progress = src->progress;
  // The frame record holds the header bytes the bufferless decoder has taken
  // so far: a copy made between two header pieces needs them too.
  dst->frame = src->frame;
  dst->dict = src->dict;
  dst->stream.stage = src->stream.stage;
  auto rebase = [&](auto* p) {
    using T = std::remove_pointer_t<decltype(p)>;
    uintptr_t const base = reinterpret_cast<uintptr_t>(&src->tables);
    uintptr_t const at = reinterpret_cast<uintptr_t>(p);
    if (at < base || at >= base + sizeof(src->tables)) return p;
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(&dst->tables) + (at - base));
  };
  dst->active = src->active;
  dst->active.literalLengths = rebase(src->active.literalLengths);
  dst->active.matchLengths = rebase(src->active.matchLengths);
  dst->active.offsets = rebase(src->active.offsets);
  dst->active.huffman = rebase(src->active.huffman);
}

VARN_API size_t VARN_decompressDCtx(VARN_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                    size_t srcSize) {
  if (dctx == nullptr) return error(VARN_errGeneric);
  const VARN_DDict* ddict = nullptr;
  switch (dctx->dict.use) {
    case DictUse::everyFrame: ddict = dctx->dict.active; break;
    case DictUse::nextFrame:
      ddict = dctx->dict.active;
      dctx->dict.use = DictUse::noFrame;
      break;
    default: dropDictionary(dctx); break;
  }
  return decompressMultiFrame(dctx, dst, dstCapacity, src, srcSize, nullptr, 0, ddict);
}

VARN_API size_t VARN_decompress(void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  DCtx* const dctx = createDCtx(kDefaultAllocator);
  if (dctx == nullptr) return error(VARN_errOutOfMemory);
  size_t const r = decompressMultiFrame(dctx, dst, dstCapacity, src, srcSize, nullptr, 0, nullptr);
  freeDCtx(dctx);
  return r;
}

VARN_API size_t VARN_decompress_usingDict(VARN_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                          size_t srcSize, const void* dict, size_t dictSize) {
  if (dctx == nullptr) return error(VARN_errGeneric);
  return decompressMultiFrame(dctx, dst, dstCapacity, src, srcSize, dict, dictSize, nullptr);
}

VARN_API size_t VARN_decompress_usingDDict(VARN_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                           size_t srcSize, const VARN_DDict* ddict) {
  if (dctx == nullptr) return error(VARN_errGeneric);
  return decompressMultiFrame(dctx, dst, dstCapacity, src, srcSize, nullptr, 0, ddict);
}

VARN_API unsigned long long VARN_getFrameContentSize(const void* src, size_t srcSize) {
  return frameContentSize(src, srcSize);
}

VARN_API unsigned long long VARN_getDecompressedSize(const void* src, size_t srcSize) {
  uint64_t const size = frameContentSize(src, srcSize);
  return size >= kFailedSize ? 0 : size;
}

VARN_API size_t VARN_findFrameCompressedSize(const void* src, size_t srcSize) {
  return scanFrame(src, srcSize).frameBytes;
}

VARN_API unsigned long long VARN_findDecompressedSize(const void* src, size_t srcSize) {
  const uint8_t* in = static_cast<const uint8_t*>(src);
  if (in == nullptr) return srcSize == 0 ? 0 : kFailedSize;
  uint64_t total = 0;
  while (srcSize >= framePrefixSize(VARN_formatStandard)) {
    if (isSkippableMagic(readLE32(in))) {
      FrameSizeInfo const skip = scanFrame(in, srcSize);
      if (isError(skip.frameBytes)) return kFailedSize;
      in += skip.frameBytes;
      srcSize -= skip.frameBytes;
      continue;
    }
    uint64_t const size = frameContentSize(in, srcSize);
    if (size >= kFailedSize) return size;
    if (total + size < total) return kFailedSize;
    total += size;
    FrameSizeInfo const frame = scanFrame(in, srcSize);
    if (isError(frame.frameBytes)) return kFailedSize;
    in += frame.frameBytes;
    srcSize -= frame.frameBytes;
  }
  if (srcSize != 0) return kFailedSize;
  return total;
}

VARN_API unsigned long long VARN_decompressBound(const void* src, size_t srcSize) {
  const uint8_t* in = static_cast<const uint8_t*>(src);
  if (in == nullptr) return srcSize == 0 ? 0 : kFailedSize;
  uint64_t bound = 0;
  while (srcSize > 0) {
    FrameSizeInfo const frame = scanFrame(in, srcSize);
    if (isError(frame.frameBytes) || frame.outputBound == kFailedSize) return kFailedSize;
    if (bound + frame.outputBound < bound) return kFailedSize;
    bound += frame.outputBound;
    in += frame.frameBytes;
    srcSize -= frame.frameBytes;
  }
  return bound;
}

VARN_API size_t VARN_decompressionMargin(const void* src, size_t srcSize) {
  const uint8_t* in = static_cast<const uint8_t*>(src);
  if (in == nullptr) return srcSize == 0 ? 0 : error(VARN_errCorruptData);
  size_t margin = 0;
  size_t largestBlock = 0;
  while (srcSize > 0) {
    VARN_FrameHeader header;
    size_t const r = getFrameHeader(&header, in, srcSize, VARN_formatStandard);
    if (isError(r)) return r;
    FrameSizeInfo const frame = scanFrame(in, srcSize);
    if (isError(frame.frameBytes) || frame.outputBound == kFailedSize) return error(VARN_errCorruptData);
    if (header.kind == VARN_skippableKind) {
      margin += frame.frameBytes;
    } else {
      margin += header.headerBytes + (header.hasChecksum ? kChecksumSize : 0) + kBlockHeaderSize * frame.blockCount;
      if (header.maxBlockBytes > largestBlock) largestBlock = header.maxBlockBytes;
    }
    in += frame.frameBytes;
    srcSize -= frame.frameBytes;
  }
  return margin + largestBlock;
}

}  // extern "C"
