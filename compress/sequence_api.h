// The sequence-level interface inside the block pipeline: exporting a
// block's sequences while VARN_generateSequences collects them, running a
// registered sequence producer for a block, and the bookkeeping of sequences
// referenced for a frame.
#ifndef VARN_COMPRESS_SEQUENCE_API_H
#define VARN_COMPRESS_SEQUENCE_API_H

#include <cstddef>
#include <cstdint>

#include "compress/cctx_fwd.h"
#include "compress/seq_store.h"
#include "varn.h"

namespace varn {

// Appends the sequences of store (starting from repeat offsets rep, which a
// decoder would have before the block) to the collector, then one delimiter
// carrying the literals no sequence covers. errDestinationTooSmall when the
// collector's array cannot take them all (nothing is written then).
size_t copyBlockSequences(CCtx& cctx, const SeqStore& store, const uint32_t rep[3]);

// Result of runSequenceProducer when the producer failed and fallback is on:
// the caller runs the strategy's own finder instead.
constexpr size_t kProducerFellBack = ~size_t(0) >> 1;

// The registered producer for one block of at least 7 bytes: its records
// copied into the SeqStore (0), the producer's failure (an error, or
// kProducerFellBack with fallback on), or an error of the copy.
size_t runSequenceProducer(CCtx& cctx, const void* src, size_t size);

// A block too small to compress still consumes its bytes of the referenced
// sequences, so that the next block starts where it should.
void skipReferencedSequences(CCtx& cctx, size_t size);

// Registers a block-level sequence producer with its state (a null
// function clears it); the producer's scratch buffer is dropped.
void registerSequenceProducer(CCtx& cctx, void* state, VARN_sequenceProducer_F produce);

}  // namespace varn

#endif  // VARN_COMPRESS_SEQUENCE_API_H
