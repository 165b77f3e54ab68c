// Streaming decompression: the bufferless stage machine and the buffered
// decoder built on it.
//
// The bufferless decoder (VARN_decompressContinue) is fed exactly the bytes it
// asks for next: a frame header prefix, the rest of the header, a block
// header, a block's content (a raw block may come in pieces), the checksum,
// or a skippable frame's header and content. The caller keeps every earlier
// output byte in place, since later blocks copy from it.
//
// The buffered decoder (VARN_decompressStream) accepts any input and output
// sizes. It gathers the frame header, sizes one allocation holding an input
// buffer (one block) and a history buffer (window + one block + slack, or the
// whole content when that is smaller), and then moves bytes between the
// caller's buffers and its own through the bufferless decoder. With a stable
// output buffer it decodes straight into the caller's output and needs no
// history buffer at all.
#include <cstring>

#include "common/alloc.h"
#include "common/error.h"
#include "common/mem.h"
#include "decompress/block.h"
#include "decompress/dctx.h"
#include "decompress/ddict.h"
#include "decompress/dparams.h"
#include "decompress/frame.h"

namespace varn {

namespace {

constexpr int32_t kStallLimit = 16;
constexpr size_t kOversizeFactor = 3;
constexpr size_t kOversizeStreakLimit = 128;

size_t minimumHeaderSize(VARN_Format format) { return format == VARN_formatMagicless ? 2 : 6; }

bool rawBlockPending(const DCtx* dctx) {
  return (dctx->progress.stage == BufferlessStage::awaitBlock ||
          dctx->progress.stage == BufferlessStage::awaitLastBlock) &&
         dctx->progress.pendingBlockType == kBlockTypeRaw;
}

// What the bufferless decoder accepts next, given that inputSize bytes are at
// hand: exactly nextInputSize, except that a raw block's content may be taken
// in pieces of 1 to nextInputSize bytes.
size_t wantedInputSize(const DCtx* dctx, size_t inputSize) {
  if (!rawBlockPending(dctx)) return dctx->progress.nextInputSize;
  size_t const wanted = inputSize < dctx->progress.nextInputSize ? inputSize : dctx->progress.nextInputSize;
  return wanted < 1 ? 1 : wanted;
}

// Header decode shared by the bufferless and buffered paths: the record, the
// dictionary-ID check against the dictionary the frame was begun with, and
// the checksum set-up.
size_t decodeFrameHeader(DCtx* dctx, const uint8_t* header, size_t headerSize) {
  size_t const r = getFrameHeader(&dctx->frame.header, header, headerSize, dctx->params.format);
  if (isError(r)) return r;
  if (r != 0) return error(VARN_errWrongSourceSize);
  if (dctx->frame.header.kind != VARN_regularKind) return error(VARN_errUnknownMagic);
  if (dctx->frame.header.dictionaryId != 0 && dctx->frame.header.dictionaryId != dctx->dict.loadedId)
    return error(VARN_errDictionaryMismatch);
  dctx->frame.verifyChecksum = dctx->frame.header.hasChecksum && !dctx->params.skipChecksum;
  if (dctx->frame.verifyChecksum) XXH64_reset(&dctx->frame.checksum, 0);
  return 0;
}

void endFrame(DCtx* dctx) {
  traceFrameEnd(dctx, true, size_t(dctx->progress.producedBytes), size_t(dctx->progress.consumedBytes));
  dctx->progress.nextInputSize = 0;
  dctx->progress.stage = BufferlessStage::awaitHeaderPrefix;
}

// After the last block's content: the declared size must match, then the
// checksum follows or the frame ends.
size_t finishLastBlock(DCtx* dctx) {
  if (dctx->frame.header.contentSize != kUnknownSize && dctx->progress.producedBytes != dctx->frame.header.contentSize)
    return error(VARN_errCorruptData);
  if (dctx->frame.header.hasChecksum) {
    dctx->progress.nextInputSize = kChecksumSize;
    dctx->progress.stage = BufferlessStage::awaitChecksum;
  } else {
    endFrame(dctx);
  }
  return 0;
}

// Decodes one block's content (or a piece of a raw block) into dst.
size_t decodeBlockContent(DCtx* dctx, uint8_t* dst, size_t dstCapacity, const uint8_t* src, size_t srcSize) {
  switch (dctx->progress.pendingBlockType) {
    case kBlockTypeRaw:
      if (srcSize > dstCapacity) return error(VARN_errDestinationTooSmall);
      if (srcSize == 0) return 0;
      if (dst == nullptr) return error(VARN_errNullDestination);
      std::memmove(dst, src, srcSize);
      dctx->progress.nextInputSize -= srcSize;
      return srcSize;
    case kBlockTypeRle:
      if (dctx->progress.rleBlockSize > dstCapacity) return error(VARN_errDestinationTooSmall);
      if (dctx->progress.rleBlockSize != 0) {
        if (dst == nullptr) return error(VARN_errNullDestination);
        std::memset(dst, src[0], dctx->progress.rleBlockSize);
      }
      dctx->progress.nextInputSize = 0;
      return dctx->progress.rleBlockSize;
    case kBlockTypeCompressed: {
      size_t const produced = decompressBlockInternal(dctx, dst, dst ? dstCapacity : 0, src, srcSize,
                                                      RoomPastBlock::history, BlockLimit::frameHeader);
      if (!isError(produced)) dctx->progress.nextInputSize = 0;
      return produced;
    }
    default:
      return error(VARN_errCorruptData);
  }
}

size_t decompressContinue(DCtx* dctx, void* dstVoid, size_t dstCapacity, const void* srcVoid, size_t srcSize) {
  if (srcSize != wantedInputSize(dctx, srcSize)) return error(VARN_errWrongSourceSize);
  if (srcVoid == nullptr && srcSize != 0) return error(VARN_errWrongSourceSize);
  uint8_t* const dst = static_cast<uint8_t*>(dstVoid);
  const uint8_t* const src = static_cast<const uint8_t*>(srcVoid);
  // Room that can really be written: none behind a null destination.
  size_t const room = dst ? dstCapacity : 0;
  checkContinuity(dctx, dst, room);
  dctx->progress.consumedBytes += srcSize;
  VARN_Format const format = dctx->params.format;

  switch (dctx->progress.stage) {
    case BufferlessStage::awaitHeaderPrefix: {
      size_t const prefix = framePrefixSize(format);
      if (srcSize < prefix) return error(VARN_errWrongSourceSize);
      std::memcpy(dctx->frame.headerAssembly, src, srcSize);
      if (format == VARN_formatStandard && isSkippableMagic(readLE32(src))) {
        dctx->progress.nextInputSize = kSkippableHeaderSize - srcSize;
        dctx->progress.stage = BufferlessStage::awaitSkippableHeader;
        return 0;
      }
      size_t const headerSize = frameHeaderSize(src, srcSize, format);
      if (isError(headerSize)) return headerSize;
      dctx->frame.headerBytes = headerSize;
      dctx->progress.nextInputSize = headerSize - srcSize;
      dctx->progress.stage = BufferlessStage::awaitFrameHeader;
      return 0;
    }

    case BufferlessStage::awaitFrameHeader: {
      size_t const have = dctx->frame.headerBytes - srcSize;
      if (srcSize != 0) std::memcpy(dctx->frame.headerAssembly + have, src, srcSize);
      VARN_TRY(decodeFrameHeader(dctx, dctx->frame.headerAssembly, dctx->frame.headerBytes));
      dctx->progress.nextInputSize = kBlockHeaderSize;
      dctx->progress.stage = BufferlessStage::awaitBlockHeader;
      return 0;
    }

    case BufferlessStage::awaitBlockHeader: {
      BlockHeader block;
      size_t const contentSize = readBlockHeader(src, srcSize, &block);
      if (isError(contentSize)) return contentSize;
      if (block.size > dctx->frame.header.maxBlockBytes) return error(VARN_errCorruptData);
      dctx->progress.pendingBlockType = block.type;
      dctx->progress.rleBlockSize = block.size;
      dctx->progress.nextInputSize = contentSize;
      if (contentSize != 0) {
        dctx->progress.stage = block.lastBlock ? BufferlessStage::awaitLastBlock : BufferlessStage::awaitBlock;
        return 0;
      }
      // A compressed block cannot be empty: it holds at least a literals
      // section. Let the block decoder judge it, exactly as the one-shot
      // decoder does, rather than skipping it.
      if (block.type == kBlockTypeCompressed) {
        size_t const produced =
            decompressBlockInternal(dctx, dst, room, src + srcSize, 0, RoomPastBlock::history, BlockLimit::frameHeader);
        if (isError(produced)) return produced;
        if (produced != 0) return error(VARN_errCorruptData);
      }
      if (!block.lastBlock) {
        dctx->progress.nextInputSize = kBlockHeaderSize;
        return 0;
      }
      VARN_TRY(finishLastBlock(dctx));
      return 0;
    }

    case BufferlessStage::awaitBlock:
    case BufferlessStage::awaitLastBlock: {
      size_t const produced = decodeBlockContent(dctx, dst, dstCapacity, src, srcSize);
      if (isError(produced)) return produced;
      if (produced > dctx->frame.header.maxBlockBytes) return error(VARN_errCorruptData);
      dctx->progress.producedBytes += produced;
      if (dctx->frame.verifyChecksum && produced != 0) XXH64_update(&dctx->frame.checksum, dst, produced);
      // With no room given the continuity check did not move the history
      // onto dst, so the end of the history stays where it was.
      if (room != 0) dctx->history.lastOutputEnd = dst + produced;
      if (dctx->progress.nextInputSize > 0) return produced;  // a raw block fed in pieces
      if (dctx->progress.stage == BufferlessStage::awaitLastBlock) {
        VARN_TRY(finishLastBlock(dctx));
      } else {
        dctx->progress.nextInputSize = kBlockHeaderSize;
        dctx->progress.stage = BufferlessStage::awaitBlockHeader;
      }
      return produced;
    }

    case BufferlessStage::awaitChecksum:
      if (dctx->frame.verifyChecksum && readLE32(src) != uint32_t(XXH64_digest(&dctx->frame.checksum)))
        return error(VARN_errChecksumMismatch);
      endFrame(dctx);
      return 0;

    case BufferlessStage::awaitSkippableHeader: {
      size_t const have = kSkippableHeaderSize - srcSize;
      std::memcpy(dctx->frame.headerAssembly + have, src, srcSize);
      uint32_t const contentSize = readLE32(dctx->frame.headerAssembly + 4);
      // The frame's total size must fit in 32 bits; the one-shot decoder
      // refuses such a frame in the same way.
      if (contentSize >= kSkippableSizeLimit) return error(VARN_errUnsupportedFrameParameter);
      dctx->progress.nextInputSize = contentSize;
      dctx->progress.stage = BufferlessStage::skipContent;
      return 0;
    }

    case BufferlessStage::skipContent:
      dctx->progress.nextInputSize = 0;
      dctx->progress.stage = BufferlessStage::awaitHeaderPrefix;
      return 0;

    default:
      return error(VARN_errGeneric);
  }
}

// ---------------------------------------------------------------------------
// Buffered decoding.

bool sameOutBuffer(const VARN_OutBuffer& a, const VARN_OutBuffer& b) {
  return a.dst == b.dst && a.size == b.size && a.pos == b.pos;
}

// Sizes the streaming buffers for the frame whose header was just decoded.
// The window limit is checked first, so that a frame asking for too much
// memory is refused before anything is allocated.
size_t prepareBuffers(DCtx* dctx) {
  VARN_FrameHeader& header = dctx->frame.header;
  if (header.windowBytes < (uint64_t(1) << kWindowLogAbsoluteMin)) header.windowBytes = uint64_t(1) << kWindowLogAbsoluteMin;
  if (header.windowBytes > dctx->params.windowByteLimit) return error(VARN_errFrameNeedsTooMuchMemory);

  size_t const inputNeeded = header.maxBlockBytes > kChecksumSize ? header.maxBlockBytes : kChecksumSize;
  size_t outputNeeded = 0;
  if (dctx->params.outBufferMode == BufferMode::buffered) {
    outputNeeded = decodingBufferSizeMin(header.windowBytes, header.contentSize);
    if (isError(outputNeeded)) return outputNeeded;
  }
  size_t const needed = inputNeeded + outputNeeded;
  if (dctx->stream.inputBufferSize + dctx->stream.outputBufferSize >= kOversizeFactor * needed)
    dctx->stream.oversizeStreak++;
  else
    dctx->stream.oversizeStreak = 0;

  bool const tooSmall = dctx->stream.inputBufferSize < inputNeeded || dctx->stream.outputBufferSize < outputNeeded;
  bool const tooLarge = dctx->stream.oversizeStreak >= kOversizeStreakLimit;
  if (!tooSmall && !tooLarge) return 0;
  if (dctx->own.staticCapacity != 0) {
    if (needed > dctx->own.staticCapacity - sizeof(DCtx)) return error(VARN_errOutOfMemory);
  } else {
    customFree(dctx->stream.inputBuffer, dctx->own.allocator);
    dctx->stream.inputBuffer = nullptr;
    dctx->stream.outputBuffer = nullptr;
    dctx->stream.inputBufferSize = 0;
    dctx->stream.outputBufferSize = 0;
    dctx->stream.inputBuffer = static_cast<uint8_t*>(customMalloc(needed, dctx->own.allocator));
    if (dctx->stream.inputBuffer == nullptr) return error(VARN_errOutOfMemory);
  }
  dctx->stream.oversizeStreak = 0;
  dctx->stream.inputBufferSize = inputNeeded;
  dctx->stream.outputBuffer = dctx->stream.inputBuffer + inputNeeded;
  dctx->stream.outputBufferSize = outputNeeded;
  return 0;
}

// One buffered call. Positions are kept as indices so that null buffers of
// size 0 never take part in pointer arithmetic.
class StreamCall {
 public:
  StreamCall(DCtx* dctx, VARN_OutBuffer* output, VARN_InBuffer* input)
      : dctx_(dctx),
        output_(output),
        input_(input),
        src_(static_cast<const uint8_t*>(input->src)),
        dst_(static_cast<uint8_t*>(output->dst)),
        ipStart_(input->pos),
        opStart_(output->pos),
        ip_(input->pos),
        op_(output->pos) {}

  size_t run();

 private:
  size_t inputLeft() const { return input_->size - ip_; }
  size_t outputRoom() const { return output_->size - op_; }
  const uint8_t* in() const { return src_ ? src_ + ip_ : nullptr; }
  uint8_t* out() const { return dst_ ? dst_ + op_ : nullptr; }

  // Returns 0 to go on, kStop to end the loop, or an error; a result that
  // ends the call at once (incomplete header) is stored in earlyResult_.
  static constexpr size_t kStop = 1;
  size_t gatherHeader();
  size_t dispatch();
  size_t fillInput();
  size_t drainOutput();
  size_t decodePiece(const uint8_t* src, size_t size);
  size_t finish();

  DCtx* const dctx_;
  VARN_OutBuffer* const output_;
  VARN_InBuffer* const input_;
  const uint8_t* const src_;
  uint8_t* const dst_;
  size_t const ipStart_;
  size_t const opStart_;
  size_t ip_;
  size_t op_;
  bool early_ = false;
  size_t earlyResult_ = 0;
};

size_t StreamCall::gatherHeader() {
  DCtx* const d = dctx_;
  VARN_Format const format = d->params.format;
  size_t const need = getFrameHeader(&d->frame.header, d->frame.headerAssembly, d->stream.headerFill, format);
  if (isError(need)) return need;
  if (need != 0) {
    size_t const toLoad = need - d->stream.headerFill;
    if (toLoad > inputLeft()) {
      size_t const left = inputLeft();
      if (left != 0) std::memcpy(d->frame.headerAssembly + d->stream.headerFill, in(), left);
      d->stream.headerFill += left;
      ip_ = input_->size;
      input_->pos = ip_;
      output_->pos = op_;
      // The bytes held may already show that this is no frame.
      size_t const r = getFrameHeader(&d->frame.header, d->frame.headerAssembly, d->stream.headerFill, format);
      if (isError(r)) return r;
      size_t const headerSize = need > minimumHeaderSize(format) ? need : minimumHeaderSize(format);
      early_ = true;
      earlyResult_ = headerSize - d->stream.headerFill + kBlockHeaderSize;
      return kStop;
    }
    std::memcpy(d->frame.headerAssembly + d->stream.headerFill, in(), toLoad);
    d->stream.headerFill = need;
    ip_ += toLoad;
    return 0;  // parse again, now complete
  }

  VARN_FrameHeader const header = d->frame.header;
  bool const skippable = header.kind == VARN_skippableKind;
  if (!skippable && header.dictionaryId != 0) selectFrameDDict(d, header.dictionaryId);

  // Single pass: the whole frame is in the input and its content fits in the
  // output, so decode it in one go. Only when the frame starts where this
  // call's input started, since that is where the frame is scanned. The scan
  // and the decoding read the context's format, so a magic-less stream gives
  // the same result whether it comes whole or in pieces.
  bool const headerFromThisCall = ip_ - ipStart_ == d->stream.headerFill;
  if (!skippable && header.contentSize != kUnknownSize && outputRoom() >= header.contentSize && headerFromThisCall) {
    const uint8_t* const frameStart = src_ ? src_ + ipStart_ : nullptr;
    size_t const available = input_->size - ipStart_;
    FrameSizeInfo const scan = scanFrame(frameStart, available, format);
    if (!isError(scan.frameBytes) && scan.frameBytes <= available) {
      const DDict* const ddict = chooseDDict(d);
      size_t const written = decompressSingleFrame(d, out(), outputRoom(), frameStart, scan.frameBytes, ddict);
      if (isError(written)) return written;
      ip_ = ipStart_ + scan.frameBytes;
      op_ += written;
      d->progress.nextInputSize = 0;
      d->stream.stage = BufferedStage::phaseStart;
      return kStop;
    }
  }

  if (d->params.outBufferMode == BufferMode::stable && !skippable && header.contentSize != kUnknownSize &&
      header.contentSize > outputRoom())
    return error(VARN_errDestinationTooSmall);

  resetForFrameWithDDict(d, chooseDDict(d));
  d->progress.consumedBytes = d->stream.headerFill;
  if (skippable) {
    if (header.contentSize >= kSkippableSizeLimit) return error(VARN_errUnsupportedFrameParameter);
    d->frame.header = header;
    d->progress.nextInputSize = size_t(header.contentSize);
    d->progress.stage = BufferlessStage::skipContent;
  } else {
    d->frame.headerBytes = d->stream.headerFill;
    VARN_TRY(decodeFrameHeader(d, d->frame.headerAssembly, d->stream.headerFill));
    d->progress.nextInputSize = kBlockHeaderSize;
    d->progress.stage = BufferlessStage::awaitBlockHeader;
  }
  VARN_TRY(prepareBuffers(d));
  d->stream.stage = BufferedStage::phaseDispatch;
  return 0;
}

size_t StreamCall::decodePiece(const uint8_t* src, size_t size) {
  DCtx* const d = dctx_;
  bool const skipping = d->progress.stage == BufferlessStage::skipContent;
  if (d->params.outBufferMode == BufferMode::buffered) {
    size_t const capacity = skipping ? 0 : d->stream.outputBufferSize - d->stream.unflushedStart;
    size_t const produced =
        decompressContinue(d, d->stream.outputBuffer + d->stream.unflushedStart, capacity, src, size);
    if (isError(produced)) return produced;
    if (produced == 0 && !skipping) {
      d->stream.stage = BufferedStage::phaseDispatch;
    } else {
      d->stream.decodedEnd = d->stream.unflushedStart + produced;
      d->stream.stage = BufferedStage::phaseDrainOutput;
    }
  } else {
    size_t const capacity = skipping ? 0 : outputRoom();
    size_t const produced = decompressContinue(d, out(), capacity, src, size);
    if (isError(produced)) return produced;
    op_ += produced;
    d->stream.stage = BufferedStage::phaseDispatch;
  }
  return 0;
}

size_t StreamCall::dispatch() {
  DCtx* const d = dctx_;
  size_t const wanted = wantedInputSize(d, inputLeft());
  if (wanted == 0) {  // the frame is finished
    d->stream.stage = BufferedStage::phaseStart;
    return kStop;
  }
  if (inputLeft() >= wanted) {
    const uint8_t* const src = in();
    ip_ += wanted;
    return decodePiece(src, wanted);
  }
  if (inputLeft() == 0) return kStop;
  d->stream.stage = BufferedStage::phaseFillInput;
  return 0;
}

size_t StreamCall::fillInput() {
  DCtx* const d = dctx_;
  size_t const needed = d->progress.nextInputSize;
  if (d->stream.inputFill > needed) return error(VARN_errCorruptData);
  size_t const toLoad = needed - d->stream.inputFill;
  bool const skipping = d->progress.stage == BufferlessStage::skipContent;
  size_t const loaded = toLoad < inputLeft() ? toLoad : inputLeft();
  if (!skipping) {
    if (toLoad > d->stream.inputBufferSize - d->stream.inputFill) return error(VARN_errCorruptData);
    if (loaded != 0) std::memcpy(d->stream.inputBuffer + d->stream.inputFill, in(), loaded);
  }
  ip_ += loaded;
  d->stream.inputFill += loaded;
  if (loaded < toLoad) return kStop;
  d->stream.inputFill = 0;
  return decodePiece(d->stream.inputBuffer, needed);
}

size_t StreamCall::drainOutput() {
  DCtx* const d = dctx_;
  size_t const pending = d->stream.decodedEnd - d->stream.unflushedStart;
  size_t const n = pending < outputRoom() ? pending : outputRoom();
  if (n != 0) std::memcpy(out(), d->stream.outputBuffer + d->stream.unflushedStart, n);
  op_ += n;
  d->stream.unflushedStart += n;
  if (n != pending) return kStop;
  d->stream.stage = BufferedStage::phaseDispatch;
  // Start again at the front of the history buffer when the next block might
  // not fit behind the output so far; the window stays intact behind it.
  if (d->stream.outputBufferSize < d->frame.header.contentSize &&
      d->stream.unflushedStart + d->frame.header.maxBlockBytes > d->stream.outputBufferSize) {
    d->stream.unflushedStart = 0;
    d->stream.decodedEnd = 0;
  }
  return 0;
}

size_t StreamCall::run() {
  DCtx* const d = dctx_;
  for (;;) {
    size_t r = 0;
    switch (d->stream.stage) {
      case BufferedStage::phaseStart:
        d->stream.stage = BufferedStage::phaseGatherHeader;
        d->stream.headerFill = 0;
        d->stream.inputFill = 0;
        d->stream.unflushedStart = 0;
        d->stream.decodedEnd = 0;
        d->stream.heldByte = false;
        d->stream.previousOutput = *output_;
        break;
      case BufferedStage::phaseGatherHeader: r = gatherHeader(); break;
      case BufferedStage::phaseDispatch: r = dispatch(); break;
      case BufferedStage::phaseFillInput: r = fillInput(); break;
      case BufferedStage::phaseDrainOutput: r = drainOutput(); break;
      default: return error(VARN_errGeneric);
    }
    if (isError(r)) return r;
    if (early_) return earlyResult_;
    if (r == kStop) break;
  }
  return finish();
}

size_t StreamCall::finish() {
  DCtx* const d = dctx_;
  input_->pos = ip_;
  output_->pos = op_;
  d->stream.previousOutput = *output_;

  if (ip_ == ipStart_ && op_ == opStart_) {
    if (d->stream.stallCount < kStallLimit) d->stream.stallCount++;
    if (d->stream.stallCount >= kStallLimit) {
      if (op_ == output_->size) return error(VARN_errStalledOutputFull);
      if (ip_ == input_->size) return error(VARN_errStalledInputEmpty);
    }
  } else {
    d->stream.stallCount = 0;
  }

  if (d->progress.nextInputSize != 0) {
    size_t hint = d->progress.nextInputSize + (d->progress.stage == BufferlessStage::awaitBlock ? kBlockHeaderSize : 0);
    return hint - d->stream.inputFill;
  }
  // The frame is decoded. While output is still held here, keep one input
  // byte back, so that a caller that loops until its input is used up calls
  // again and receives the rest.
  if (d->stream.decodedEnd == d->stream.unflushedStart) {
    if (d->stream.heldByte) {
      if (input_->pos >= input_->size) {
        d->stream.stage = BufferedStage::phaseDispatch;
        return 1;
      }
      input_->pos++;
    }
    return 0;
  }
  if (!d->stream.heldByte && input_->pos > 0) {
    input_->pos--;
    d->stream.heldByte = true;
  }
  return 1;
}

size_t decompressStream(DCtx* dctx, VARN_OutBuffer* output, VARN_InBuffer* input) {
  if (dctx == nullptr || output == nullptr || input == nullptr) return error(VARN_errGeneric);
  if (input->pos > input->size) return error(VARN_errWrongSourceSize);
  if (output->pos > output->size) return error(VARN_errDestinationTooSmall);
  if (input->src == nullptr && input->size != 0) return error(VARN_errWrongSourceSize);
  if (output->dst == nullptr && output->size != 0) return error(VARN_errNullDestination);
  if (dctx->params.outBufferMode == BufferMode::stable && dctx->stream.stage != BufferedStage::phaseStart &&
      !sameOutBuffer(*output, dctx->stream.previousOutput))
    return error(VARN_errWrongDestinationBuffer);
  StreamCall call(dctx, output, input);
  return call.run();
}

size_t startingInputLength(const DCtx* dctx) { return framePrefixSize(dctx->params.format); }

// One block of the block-level interface, with no frame around it.
size_t decompressBareBlock(DCtx* dctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize) {
  if (dctx == nullptr) return error(VARN_errGeneric);
  if (dst == nullptr) dstCapacity = 0;
  checkContinuity(dctx, dst, dstCapacity);
  size_t const written =
      decompressBlockInternal(dctx, dst, dstCapacity, src, srcSize, RoomPastBlock::free, BlockLimit::formatMax);
  if (isError(written)) return written;
  // With no room the continuity check did not run, so the history's end
  // must not move either; with room but nothing written it is dst already.
  if (written != 0) dctx->history.lastOutputEnd = static_cast<uint8_t*>(dst) + written;
  return written;
}

}  // namespace

}  // namespace varn

using namespace varn;

extern "C" {

VARN_API size_t VARN_decompressBegin(VARN_DCtx* dctx) {
  if (dctx == nullptr) return error(VARN_errGeneric);
  resetForFrame(dctx);
  return 0;
}

VARN_API size_t VARN_decompressBegin_usingDict(VARN_DCtx* dctx, const void* dict, size_t dictSize) {
  if (dctx == nullptr) return error(VARN_errGeneric);
  resetForFrame(dctx);
  if (dict != nullptr && dictSize != 0 && isError(loadDictionaryBytes(dctx, dict, dictSize)))
    return error(VARN_errCorruptDictionary);
  return 0;
}

VARN_API size_t VARN_decompressBegin_usingDDict(VARN_DCtx* dctx, const VARN_DDict* ddict) {
  if (dctx == nullptr) return error(VARN_errGeneric);
  resetForFrameWithDDict(dctx, ddict);
  return 0;
}

VARN_API size_t VARN_nextSrcSizeToDecompress(VARN_DCtx* dctx) { return dctx ? dctx->progress.nextInputSize : 0; }

VARN_API VARN_NextInputType VARN_nextInputType(VARN_DCtx* dctx) {
  if (dctx == nullptr) return VARN_expectFrameHeader;
  switch (dctx->progress.stage) {
    case BufferlessStage::awaitHeaderPrefix:
    case BufferlessStage::awaitFrameHeader: return VARN_expectFrameHeader;
    case BufferlessStage::awaitBlockHeader: return VARN_expectBlockHeader;
    case BufferlessStage::awaitBlock: return VARN_expectBlockBody;
    case BufferlessStage::awaitLastBlock: return VARN_expectLastBlockBody;
    case BufferlessStage::awaitChecksum: return VARN_expectChecksum;
    case BufferlessStage::awaitSkippableHeader:
    case BufferlessStage::skipContent: return VARN_expectSkippableFrame;
    default: return VARN_expectFrameHeader;
  }
}

VARN_API size_t VARN_decompressContinue(VARN_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                        size_t srcSize) {
  if (dctx == nullptr) return error(VARN_errGeneric);
  return decompressContinue(dctx, dst, dstCapacity, src, srcSize);
}

VARN_API size_t VARN_insertBlock(VARN_DCtx* dctx, const void* blockStart, size_t blockSize) {
  if (dctx == nullptr) return error(VARN_errGeneric);
  if (blockStart == nullptr) return blockSize == 0 ? 0 : error(VARN_errGeneric);
  // An empty block adds nothing, and moving the history's end without the
  // continuity check (which skips empty ranges) would make everything
  // between the old end and blockStart look like history.
  if (blockSize == 0) return 0;
  checkContinuity(dctx, blockStart, blockSize);
  dctx->history.lastOutputEnd = static_cast<const uint8_t*>(blockStart) + blockSize;
  return blockSize;
}

VARN_API size_t VARN_decompressBlock(VARN_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                     size_t srcSize) {
  return decompressBareBlock(dctx, dst, dstCapacity, src, srcSize);
}

VARN_API size_t VARN_decompressBlock_deprecated(VARN_DCtx* dctx, void* dst, size_t dstCapacity, const void* src,
                                                size_t srcSize) {
  return decompressBareBlock(dctx, dst, dstCapacity, src, srcSize);
}

VARN_API size_t VARN_decompressStream(VARN_DStream* dctx, VARN_OutBuffer* output, VARN_InBuffer* input) {
  return decompressStream(dctx, output, input);
}

VARN_API size_t VARN_decompressStream_simpleArgs(VARN_DCtx* dctx, void* dst, size_t dstCapacity, size_t* dstPos,
                                                 const void* src, size_t srcSize, size_t* srcPos) {
  if (dstPos == nullptr || srcPos == nullptr) return error(VARN_errGeneric);
  VARN_OutBuffer output = {dst, dstCapacity, *dstPos};
  VARN_InBuffer input = {src, srcSize, *srcPos};
  size_t const r = decompressStream(dctx, &output, &input);
  *dstPos = output.pos;
  *srcPos = input.pos;
  return r;
}

VARN_API size_t VARN_initDStream(VARN_DStream* dctx) {
  if (dctx == nullptr) return error(VARN_errGeneric);
  VARN_TRY(resetDCtx(dctx, VARN_resetFrameState));
  VARN_TRY(refDDict(dctx, nullptr));
  return startingInputLength(dctx);
}

VARN_API size_t VARN_initDStream_usingDict(VARN_DStream* dctx, const void* dict, size_t dictSize) {
  if (dctx == nullptr) return error(VARN_errGeneric);
  VARN_TRY(resetDCtx(dctx, VARN_resetFrameState));
  VARN_TRY(loadDictionary(dctx, dict, dictSize, VARN_ownCopy, VARN_detectKind));
  return startingInputLength(dctx);
}

VARN_API size_t VARN_initDStream_usingDDict(VARN_DStream* dctx, const VARN_DDict* ddict) {
  if (dctx == nullptr) return error(VARN_errGeneric);
  VARN_TRY(resetDCtx(dctx, VARN_resetFrameState));
  VARN_TRY(refDDict(dctx, ddict));
  return startingInputLength(dctx);
}

VARN_API size_t VARN_resetDStream(VARN_DStream* dctx) {
  if (dctx == nullptr) return error(VARN_errGeneric);
  VARN_TRY(resetDCtx(dctx, VARN_resetFrameState));
  return startingInputLength(dctx);
}

}  // extern "C"
