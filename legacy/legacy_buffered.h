// The buffered decoder of the legacy formats, one body for every version.
//
// It sits on a version's bufferless decoder: it gathers the frame header,
// sizes an input buffer of one block and an output buffer that holds the
// window plus one block, then cycles read / load / flush. Output is written
// into the buffer contiguously and restarts at the buffer's start only when
// the next block would not fit; at that point more than a window of history
// lies behind the write position, so the previous output, which becomes the
// external history segment, is never overwritten before it is read.
//
// Traits supply: frameParams (0, bytes needed, or an error; sets the window
// size), nextSize, decompressContinue, headerHint and resultHint.
#ifndef VARN_LEGACY_LEGACY_BUFFERED_H
#define VARN_LEGACY_LEGACY_BUFFERED_H

#include <cstring>

#include "legacy/legacy_common.h"

namespace varn {
namespace legacy {

enum class BufferedStage : uint8_t { init, loadHeader, read, load, flush };

struct Buffered {
  Context* core;
  VARN_CustomMem mem;
  BufferedStage stage;  // init when zeroed
  uint8_t* inBuffer;
  size_t inBufferSize;
  size_t inPos;
  uint8_t* outBuffer;
  size_t outBufferSize;
  size_t outStart;
  size_t outEnd;
  size_t blockSize;
  uint8_t headerBuffer[24];
  size_t headerFill;
  const void* dict;  // 0.4: raw history in front of the frame
  size_t dictSize;
};

inline Buffered* createBuffered(Version v, VARN_CustomMem mem) {
  if (!isValidAllocator(mem)) return nullptr;
  Buffered* b = static_cast<Buffered*>(customCalloc(sizeof(Buffered), mem));
  if (!b) return nullptr;
  b->mem = mem;
  b->core = createContext(v, mem);
  if (!b->core) {
    customFree(b, mem);
    return nullptr;
  }
  return b;
}

inline size_t freeBuffered(Buffered* b) {
  if (!b) return 0;
  VARN_CustomMem const mem = b->mem;
  freeContext(b->core);
  customFree(b->inBuffer, mem);
  customFree(b->outBuffer, mem);
  customFree(b, mem);
  return 0;
}

inline void initBuffered(Buffered* b) {
  b->stage = BufferedStage::loadHeader;
  b->headerFill = 0;
  b->inPos = 0;
  b->outStart = b->outEnd = 0;
  b->dict = nullptr;
  b->dictSize = 0;
}

inline size_t growBuffer(Buffered* b, uint8_t** buffer, size_t* size, size_t needed) {
  if (*size >= needed) return 0;
  customFree(*buffer, b->mem);
  *size = 0;
  *buffer = static_cast<uint8_t*>(customMalloc(needed, b->mem));
  if (!*buffer) return error(VARN_errOutOfMemory);
  *size = needed;
  return 0;
}

template <class Traits>
size_t continueBuffered(Buffered* b, void* dst, size_t* dstCapacity, const void* src, size_t* srcSize) {
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const uint8_t* ip = istart;
  const uint8_t* const iend = istart + *srcSize;
  uint8_t* const ostart = static_cast<uint8_t*>(dst);
  uint8_t* op = ostart;
  uint8_t* const oend = ostart + (ostart ? *dstCapacity : 0);
  Context& c = *b->core;

  for (bool more = true; more;) {
    switch (b->stage) {
      case BufferedStage::init: return error(VARN_errContextNotInitialized);

      case BufferedStage::loadHeader: {
        uint32_t window = 0;
        size_t const need = Traits::frameParams(b->headerBuffer, b->headerFill, &window);
        if (isError(need)) return need;
        if (need != 0) {
          size_t const missing = need - b->headerFill;
          size_t const avail = size_t(iend - ip);
          if (missing > avail) {
            if (avail) std::memcpy(b->headerBuffer + b->headerFill, ip, avail);
            b->headerFill += avail;
            *srcSize = size_t(iend - istart);
            *dstCapacity = 0;
            return Traits::headerHint(need - b->headerFill);
          }
          std::memcpy(b->headerBuffer + b->headerFill, ip, missing);
          b->headerFill = need;
          ip += missing;
          break;
        }
        // Complete header: hand it to the bufferless decoder.
        size_t const first = Traits::nextSize(c);
        size_t const n1 = first < b->headerFill ? first : b->headerFill;
        VARN_TRY(Traits::decompressContinue(c, nullptr, 0, b->headerBuffer, n1));
        if (b->headerFill > n1)
          VARN_TRY(Traits::decompressContinue(c, nullptr, 0, b->headerBuffer + n1, b->headerFill - n1));
        size_t const win = window < 1024 ? 1024 : window;
        b->blockSize = win < kBlockMax ? win : kBlockMax;
        VARN_TRY(growBuffer(b, &b->inBuffer, &b->inBufferSize, b->blockSize));
        VARN_TRY(growBuffer(b, &b->outBuffer, &b->outBufferSize, win + b->blockSize + 16));
        if (b->dictSize) referenceContent(c, b->dict, b->dictSize);
        b->stage = BufferedStage::read;
        break;
      }

      case BufferedStage::read: {
        size_t const needed = Traits::nextSize(c);
        if (needed == 0) {  // frame complete
          b->stage = BufferedStage::init;
          more = false;
          break;
        }
        if (size_t(iend - ip) >= needed) {
          size_t const produced =
              Traits::decompressContinue(c, b->outBuffer + b->outStart, b->outBufferSize - b->outStart, ip, needed);
          if (isError(produced)) return produced;
          ip += needed;
          if (produced == 0) break;
          b->outEnd = b->outStart + produced;
          b->stage = BufferedStage::flush;
          break;
        }
        if (ip == iend) {
          more = false;
          break;
        }
        b->stage = BufferedStage::load;
        break;
      }

      case BufferedStage::load: {
        size_t const needed = Traits::nextSize(c);
        size_t const toLoad = needed - b->inPos;
        if (toLoad > b->inBufferSize - b->inPos) return error(VARN_errCorruptData);
        size_t const avail = size_t(iend - ip);
        size_t const loaded = toLoad < avail ? toLoad : avail;
        if (loaded) std::memcpy(b->inBuffer + b->inPos, ip, loaded);
        ip += loaded;
        b->inPos += loaded;
        if (loaded < toLoad) {
          more = false;
          break;
        }
        size_t const produced = Traits::decompressContinue(c, b->outBuffer + b->outStart,
                                                           b->outBufferSize - b->outStart, b->inBuffer, needed);
        if (isError(produced)) return produced;
        b->inPos = 0;
        if (produced == 0) {
          b->stage = BufferedStage::read;
          break;
        }
        b->outEnd = b->outStart + produced;
        b->stage = BufferedStage::flush;
        break;
      }

      case BufferedStage::flush: {
        size_t const toFlush = b->outEnd - b->outStart;
        size_t const room = size_t(oend - op);
        size_t const flushed = toFlush < room ? toFlush : room;
        if (flushed) std::memcpy(op, b->outBuffer + b->outStart, flushed);
        op += flushed;
        b->outStart += flushed;
        if (flushed == toFlush) {
          b->stage = BufferedStage::read;
          if (b->outStart + b->blockSize > b->outBufferSize) b->outStart = b->outEnd = 0;
          break;
        }
        more = false;
        break;
      }

      default:
        return error(VARN_errGeneric);
    }
  }

  *srcSize = size_t(ip - istart);
  *dstCapacity = size_t(op - ostart);
  return Traits::resultHint(Traits::nextSize(c), b->inPos);
}

}  // namespace legacy
}  // namespace varn

#endif  // VARN_LEGACY_LEGACY_BUFFERED_H
