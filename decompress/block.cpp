// The compressed-block decoder: the literals section, then the sequences
// section, executed into the output. Also chooses, per block, which of the
// three sequence decoders runs.
#include "decompress/block.h"

#include <cstdint>

#include "common/error.h"
#include "decompress/literals.h"
#include "decompress/sequences.h"

namespace varn {

namespace {

// History spans beyond this make far offsets likely enough to look at the
// offset table for the prefetching decoder.
constexpr size_t kFarHistory = size_t(1) << 24;
// Offsets with more than this many extra bits are "far".
constexpr unsigned kFarOffsetBits = 22;
// Far cells per 256 offset cells from which prefetching pays (about 2.7 %).
constexpr unsigned kFarCellsWanted = 7;
// Destinations this close to the top of the address space are refused, so
// that no output pointer arithmetic can wrap.
constexpr uintptr_t kTopGuard = uintptr_t(1) << 20;

bool farOffsetsLikely(const SeqDecodeCell* offsetTable) {
  unsigned const log = seqTableLog(offsetTable);
  size_t const cells = size_t(1) << log;
  unsigned far = 0;
  for (size_t u = 1; u <= cells; ++u) far += offsetTable[u].extraBits > kFarOffsetBits;
  return (far << (kOffsetTableLogMax - log)) >= kFarCellsWanted;
}

// The block decoder for one use of the room past the block.
size_t decodeBlock(DCtx* dctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize, RoomPastBlock past,
                   BlockLimit limit) {
  const uint8_t* ip = static_cast<const uint8_t*>(src);
  size_t const literalsSize = decodeLiteralsBlock(dctx, ip, srcSize, dst, dstCapacity, past);
  if (isError(literalsSize)) return literalsSize;
  ip += literalsSize;
  srcSize -= literalsSize;

  size_t const frameMax = limit == BlockLimit::frameHeader ? size_t(dctx->frame.header.maxBlockBytes) : kBlockSizeMax;
  size_t const blockMax = dstCapacity < frameMax ? dstCapacity : frameMax;
  bool prefetch = dctx->dict.cold;

  int nbSeq = 0;
  size_t const headerSize = decodeSeqHeaders(dctx, &nbSeq, ip, srcSize);
  if (isError(headerSize)) return headerSize;
  ip += headerSize;
  srcSize -= headerSize;

  uintptr_t const out = reinterpret_cast<uintptr_t>(dst);
  if (nbSeq > 0 && (dst == nullptr || dstCapacity == 0)) return error(VARN_errDestinationTooSmall);
  if (UINTPTR_MAX - out < kTopGuard) return error(VARN_errDestinationTooSmall);

  if (!prefetch && nbSeq > 8 && out + blockMax - reinterpret_cast<uintptr_t>(dctx->history.virtualBase) > kFarHistory)
    prefetch = farOffsetsLikely(dctx->active.offsets);
  dctx->dict.cold = false;
  if (nbSeq == 0 && dctx->literals.placement == LiteralPlacement::asOutput) return dctx->literals.count;

  SeqDecoderKind const kind = prefetch ? SeqDecoderKind::prefetching : SeqDecoderKind::regular;
  return decodeSequences(dctx, kind, dst, dstCapacity, ip, srcSize, nbSeq);
}

}  // namespace

size_t decompressBlockInternal(DCtx* dctx, void* dst, size_t dstCapacity, const void* src, size_t srcSize,
                               RoomPastBlock past, BlockLimit limit) {
  if (srcSize > kBlockSizeMax) return error(VARN_errWrongSourceSize);
  if (past != RoomPastBlock::history) return decodeBlock(dctx, dst, dstCapacity, src, srcSize, past, limit);
  // Streaming literals placed past the block's output area limit the output
  // to that area, where the block-area placement would let a corrupt block
  // run on to the end of the room. Output and success are the same either
  // way; a failed block is decoded once more with the room left untouched so
  // that it fails with the same error. The first attempt changed nothing
  // that the second reads: history and input lie outside what it wrote,
  // tables are rebuilt from the same bytes, and repeat offsets are stored
  // only on success.
  bool const cold = dctx->dict.cold;
  size_t const r = decodeBlock(dctx, dst, dstCapacity, src, srcSize, past, limit);
  if (!isError(r) || dctx->literals.placement != LiteralPlacement::withinOutput) return r;
  dctx->dict.cold = cold;
  return decodeBlock(dctx, dst, dstCapacity, src, srcSize, RoomPastBlock::untouched, limit);
}

}  // namespace varn
