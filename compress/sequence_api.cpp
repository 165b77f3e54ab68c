// The sequence-level interface: exporting the sequences a compression
// chooses, compressing a frame from caller-supplied sequences (with or
// without block delimiters), referencing raw sequences for a frame, and
// external sequence producers that replace the match finder block by block.
//
// Caller sequences are untrusted. Whatever the validation switch says, a
// sequence is stored only when the frame can describe it: a distance of at
// least 1 that stays inside the history the decoder will have (the frame so
// far plus the dictionary, or the window once the frame is longer than it),
// a match of at least 3 bytes, and lengths that stay inside the block. The
// validation switch adds the stricter minimum match length of the
// parameters. With a content checksum, which covers the source, every match
// must also copy the source's own bytes, or the frame would fail its check.
// Every other record is errInvalidExternalSequences, so a frame built from
// sequences always decodes to what they describe.
#include "compress/sequence_api.h"

#include <cstring>

#include "common/alloc.h"
#include "common/error.h"
#include "common/mem.h"
#include "compress/block_compress.h"
#include "compress/cctx.h"
#include "compress/cstream.h"
#include "compress/frame_write.h"
#include "compress/ldm_block.h"
#include "compress/raw_seq.h"
#include "varn_huf.h"

namespace varn {
namespace {

constexpr size_t kMinSequenceBlock = 7;
// An RLE block from sequences: a few sequences over a handful of literals.
constexpr size_t kRleMaxSequences = 3;
constexpr size_t kRleMaxLiterals = 9;

size_t invalid() { return error(VARN_errInvalidExternalSequences); }

bool isDelimiter(const VARN_Sequence& s) { return s.distance == 0 && s.matchSize == 0; }

// What a copy may accept, fixed for one frame (or one producer block).
struct CopyLimits {
  uint64_t windowSize;
  uint64_t dictSize;  // history before position 0 of the copy position
  uint32_t minMatch;  // with validation: 3, or 4 when the parameters ask for more
  bool validate;
  uint32_t splitMin;  // shortest part a split match may leave on either side
  // With a content checksum the frame must decode to the source itself, so
  // every match is compared with the bytes it claims to copy: those of the
  // frame before it, then the dictionary content that ends at dictEnd.
  bool verifyContent;
  const uint8_t* frameStart;
  const uint8_t* dictEnd;
  size_t dictBytes;
};

// Bytes of history a window holds at its current end.
size_t windowContent(const Window& w) { return uint32_t(w.segmentEnd - w.origin) - w.validStartIndex; }

// History a frame just begun can reach before its first byte: the content
// loaded into the context, or that of the attached dictionary.
size_t historyBeforeFrame(const MatchState& ms) {
  size_t const own = windowContent(ms.window);
  return ms.attachedDict ? own + windowContent(ms.attachedDict->window) : own;
}

CopyLimits limitsOf(const CCtx& cctx, size_t dictSize) {
  CCtxParams const& ap = cctx.applied;
  CopyLimits lim;
  lim.windowSize = uint64_t(1) << ap.compressionParams.windowSizeLog;
  lim.dictSize = dictSize;
  lim.minMatch = (ap.compressionParams.minMatchLength == 3 || ap.producerRegistered) ? 3 : 4;
  lim.validate = ap.checkSequences;
  lim.splitMin = lim.minMatch;
  lim.verifyContent = false;
  lim.frameStart = nullptr;
  lim.dictEnd = nullptr;
  lim.dictBytes = 0;
  return lim;
}

// The contiguous dictionary content just before a frame begun on the
// context: the attached dictionary's, or the segment loaded into the context.
void dictionaryBytes(const MatchState& ms, const uint8_t** end, size_t* size) {
  const Window& w = ms.attachedDict ? ms.attachedDict->window : ms.window;
  *end = w.segmentEnd;
  *size = uint32_t(w.segmentEnd - w.origin) - w.segmentStartIndex;
}

// Whether the match of matchSize bytes at match (inside the frame) copies
// bytes equal to its own from distance back.
bool matchHolds(const CopyLimits& lim, const uint8_t* match, size_t matchSize, uint32_t distance) {
  size_t const p = size_t(match - lim.frameStart);
  for (size_t i = 0; i < matchSize; ++i) {
    size_t const q = p + i;
    uint8_t b;
    if (q >= distance) {
      b = lim.frameStart[q - distance];
    } else {
      size_t const back = distance - q;
      if (back > lim.dictBytes) return false;
      b = lim.dictEnd[-static_cast<ptrdiff_t>(back)];
    }
    if (b != match[i]) return false;
  }
  return true;
}

// seen: bytes of the frame before the match.
size_t checkSequence(const CopyLimits& lim, uint64_t seen, uint32_t distance, uint32_t matchSize,
                     const uint8_t* match) {
  if (distance == 0 || matchSize < kMinMatchBase) return invalid();
  uint64_t const reach = seen > lim.windowSize ? lim.windowSize : seen + lim.dictSize;
  if (distance > reach) return invalid();
  if (lim.validate && matchSize < lim.minMatch) return invalid();
  if (lim.verifyContent && !matchHolds(lim, match, matchSize, distance)) return invalid();
  return 0;
}

// The repeat offsets a block leaves when its offsets were all written as
// real distances: the last three distances, older offsets filling up.
void rebuildRepeatOffsets(uint32_t rep[3], const uint32_t last[3], size_t stored) {
  if (stored >= 3) {
    rep[0] = last[0];
    rep[1] = last[1];
    rep[2] = last[2];
  } else if (stored == 2) {
    rep[2] = rep[0];
    rep[0] = last[0];
    rep[1] = last[1];
  } else if (stored == 1) {
    rep[2] = rep[1];
    rep[1] = rep[0];
    rep[0] = last[0];
  }
}

// One block ending with a delimiter. The block's bytes must be exactly the
// records' literals and matches plus the delimiter's literals.
size_t copyExplicit(CCtx& cctx, VARN_SequencePosition& pos, const VARN_Sequence* seqs, size_t count,
                    const uint8_t* src, size_t blockSize, VARN_Switch repSearch, const CopyLimits& lim) {
  SeqStore& store = cctx.seqStore;
  uint32_t rep[3];
  std::memcpy(rep, cctx.prevBlock->repeatOffsets, sizeof rep);
  uint32_t last[3] = {0, 0, 0};  // most recent distance first
  bool const search = repSearch != VARN_switchOff;
  const uint8_t* ip = src;
  const uint8_t* const iend = src + blockSize;
  size_t stored = 0;
  size_t idx = pos.index;
  for (; idx < count && !isDelimiter(seqs[idx]); ++idx) {
    VARN_Sequence const& s = seqs[idx];
    uint64_t const span = uint64_t(s.literalLength) + s.matchSize;
    if (span > uint64_t(iend - ip)) return invalid();
    VARN_TRY(checkSequence(lim, pos.sourcePosition + s.literalLength, s.distance, s.matchSize,
                           ip + s.literalLength));
    if (seqCount(store) >= store.seqCapacity) return invalid();
    uint32_t code = offsetCodeOfDistance(s.distance);
    if (search) {
      code = offsetCodeForDistance(s.distance, rep, s.literalLength == 0);
      updateRepeatOffsets(rep, code, s.literalLength == 0);
    }
    appendSequence(store, s.literalLength, ip, iend, code, s.matchSize);
    ip += span;
    pos.sourcePosition += span;
    last[2] = last[1];
    last[1] = last[0];
    last[0] = s.distance;
    ++stored;
  }
  if (idx >= count) return invalid();
  uint32_t const lastLiterals = seqs[idx].literalLength;
  if (lastLiterals != uint64_t(iend - ip)) return invalid();
  appendLastLiterals(store, ip, lastLiterals);
  pos.sourcePosition += lastLiterals;
  if (!search) rebuildRepeatOffsets(rep, last, stored);
  std::memcpy(cctx.nextBlock->repeatOffsets, rep, sizeof rep);
  pos.index = uint32_t(idx + 1);
  return 0;
}

// Stores one sequence found by the no-delimiter walk, with repeat detection.
size_t storeWalked(CCtx& cctx, uint32_t rep[3], const CopyLimits& lim, uint64_t seen, const uint8_t* anchor,
                   size_t literalLength, const uint8_t* limit, uint32_t distance, size_t matchLength) {
  SeqStore& store = cctx.seqStore;
  VARN_TRY(checkSequence(lim, seen, distance, uint32_t(matchLength), anchor + literalLength));
  if (seqCount(store) >= store.seqCapacity) return invalid();
  uint32_t const code = offsetCodeForDistance(distance, rep, literalLength == 0);
  updateRepeatOffsets(rep, code, literalLength == 0);
  appendSequence(store, literalLength, anchor, limit, code, matchLength);
  return 0;
}

// One block of at most blockSize bytes from records without delimiters,
// continuing positionInRecord bytes into the current record. A record cut by
// the block end either ends the block in its literals, is split (a match
// longer than a block, leaving at least splitMin bytes on each side), or
// moves the block end back to the start of its match. Records with no match
// are literal runs that join the next sequence's literals. Returns the
// number of bytes the block was shortened by.
size_t copyNoDelim(CCtx& cctx, VARN_SequencePosition& pos, const VARN_Sequence* seqs, size_t count,
                   const uint8_t* src, size_t blockSize, const CopyLimits& lim) {
  uint32_t rep[3];
  std::memcpy(rep, cctx.prevBlock->repeatOffsets, sizeof rep);
  const uint8_t* anchor = src;  // first literal not yet stored
  const uint8_t* ip = src;      // next byte to describe
  const uint8_t* iend = src + blockSize;
  const uint8_t* const limit = iend;
  size_t idx = pos.index;
  uint64_t consumed = pos.positionInRecord;
  while (ip < iend && idx < count) {
    VARN_Sequence const& s = seqs[idx];
    uint64_t const L = s.literalLength;
    uint64_t const M = s.matchSize;
    if (consumed >= L + M && !(L + M == 0 && consumed == 0)) return invalid();
    uint64_t const litLeft = consumed < L ? L - consumed : 0;
    uint64_t const matchLeft = consumed <= L ? M : L + M - consumed;
    uint64_t const room = uint64_t(iend - ip);
    if (M == 0) {
      if (s.distance != 0) return invalid();
      if (litLeft > room) {
        consumed += room;
        ip = iend;
        break;
      }
      ip += litLeft;
      ++idx;
      consumed = 0;
      continue;
    }
    const uint8_t* const matchStart = ip + (litLeft < room ? litLeft : room);
    uint64_t const seen = pos.sourcePosition + uint64_t(matchStart - src);
    if (litLeft + matchLeft <= room) {
      VARN_TRY(storeWalked(cctx, rep, lim, seen, anchor, size_t(matchStart - anchor), limit, s.distance,
                           size_t(matchLeft)));
      ip = anchor = matchStart + matchLeft;
      ++idx;
      consumed = 0;
      continue;
    }
    if (room <= litLeft) {  // the block ends inside the literals
      consumed += room;
      ip = iend;
      break;
    }
    uint64_t inBlock = room - litLeft;
    uint64_t back = 0;
    bool split = false;
    if (matchLeft > blockSize && inBlock >= lim.splitMin) {
      uint64_t const rest = matchLeft - inBlock;
      back = rest < lim.splitMin ? lim.splitMin - rest : 0;
      split = inBlock - back >= lim.splitMin;
    }
    if (split) {
      inBlock -= back;
      VARN_TRY(storeWalked(cctx, rep, lim, seen, anchor, size_t(matchStart - anchor), limit, s.distance,
                           size_t(inBlock)));
      iend = matchStart + inBlock;
      anchor = iend;
      consumed += litLeft + inBlock;
    } else {
      // The pending literals up to the match become the last literals.
      iend = matchStart;
      consumed += litLeft;
    }
    ip = iend;
    break;
  }
  // A block shortened to nothing would never advance: the records describe
  // more than the source holds.
  if (iend == src) return invalid();
  appendLastLiterals(cctx.seqStore, anchor, size_t(iend - anchor));
  pos.sourcePosition += uint64_t(iend - src);
  pos.index = uint32_t(idx);
  pos.positionInRecord = uint32_t(consumed);
  std::memcpy(cctx.nextBlock->repeatOffsets, rep, sizeof rep);
  return size_t(limit - iend);
}

// The size of the next block with explicit delimiters: the records up to and
// including the next delimiter.
size_t explicitBlockSize(const VARN_Sequence* seqs, size_t count, size_t from) {
  uint64_t sum = 0;
  for (size_t i = from; i < count; ++i) {
    sum += uint64_t(seqs[i].literalLength) + seqs[i].matchSize;
    if (seqs[i].distance == 0) {
      if (seqs[i].matchSize != 0) return invalid();
      return sum > kBlockSizeMax ? invalid() : size_t(sum);
    }
    if (sum > kBlockSizeMax) return invalid();
  }
  return invalid();
}

bool allBytesEqual(const uint8_t* p, size_t n) {
  for (size_t i = 1; i < n; ++i)
    if (p[i] != p[0]) return false;
  return true;
}

size_t compressSequencesImpl(CCtx& cctx, uint8_t* dst, size_t capacity, const VARN_Sequence* seqs, size_t count,
                             const uint8_t* src, size_t srcSize) {
  VARN_TRY(initCompressStream2(cctx, VARN_finishFrame, srcSize));
  CCtxParams const& ap = cctx.applied;
  CopyLimits lim = limitsOf(cctx, historyBeforeFrame(cctx.matchState));
  if (ap.frameParams.storeChecksum) {
    lim.verifyContent = true;
    lim.frameStart = src;
    dictionaryBytes(cctx.matchState, &lim.dictEnd, &lim.dictBytes);
  }
  bool const delimiters = ap.sequenceDelimiters;
  VARN_Switch const repSearch = ap.externalRepSearch;
  uint8_t* op = dst;
  uint8_t* const oend = dst + capacity;

  size_t const header = writeFrameHeader(op, capacity, ap, srcSize, cctx.frame.dictId);
  if (isError(header)) return header;
  op += header;
  if (ap.frameParams.storeChecksum && srcSize) XXH64_update(&cctx.frame.checksumState, src, srcSize);
  if (srcSize == 0) {
    if (oend - op < 4) return error(VARN_errDestinationTooSmall);
    writeLE24(op, 1u);
    op += 3;
  }

  VARN_SequencePosition pos{0, 0, 0};
  const uint8_t* ip = src;
  size_t remaining = srcSize;
  while (remaining) {
    size_t block;
    if (delimiters) {
      block = explicitBlockSize(seqs, count, pos.index);
      if (isError(block)) return block;
      if (block > cctx.frame.blockSize || block > remaining) return invalid();
    } else {
      block = remaining < cctx.frame.blockSize ? remaining : cctx.frame.blockSize;
    }
    resetSeqStore(cctx.seqStore);
    if (delimiters) {
      VARN_TRY(copyExplicit(cctx, pos, seqs, count, ip, block, repSearch, lim));
    } else {
      size_t const shortened = copyNoDelim(cctx, pos, seqs, count, ip, block, lim);
      if (isError(shortened)) return shortened;
      block -= shortened;
    }
    uint32_t const last = block == remaining ? 1 : 0;
    size_t const room = size_t(oend - op);
    size_t written;
    if (block < kMinSequenceBlock) {
      if (block + 3 > room) return error(VARN_errDestinationTooSmall);
      writeLE24(op, last + (0u << 1) + uint32_t(block << 3));
      if (block) std::memcpy(op + 3, ip, block);
      written = block + 3;
    } else {
      if (room < 3) return error(VARN_errDestinationTooSmall);
      SeqStore const& store = cctx.seqStore;
      size_t const body = entropyCompressSeqStore(store, *cctx.prevBlock, *cctx.nextBlock, ap, op + 3, room - 3,
                                                  block, cctx.entropyScratch, kEntropyScratchBytes, cctx.cpu);
      if (isError(body)) return body;
      if (!cctx.frame.firstBlock && seqCount(store) <= kRleMaxSequences &&
          size_t(store.litEnd - store.litBegin) <= kRleMaxLiterals && allBytesEqual(ip, block)) {
        if (room < 4) return error(VARN_errDestinationTooSmall);
        writeLE24(op, last + (1u << 1) + uint32_t(block << 3));
        op[3] = ip[0];
        written = 4;
      } else if (body == 0) {
        if (block + 3 > room) return error(VARN_errDestinationTooSmall);
        writeLE24(op, last + (0u << 1) + uint32_t(block << 3));
        std::memcpy(op + 3, ip, block);
        written = block + 3;
      } else {
        BlockEntropyState* const t = cctx.prevBlock;
        cctx.prevBlock = cctx.nextBlock;
        cctx.nextBlock = t;
        writeLE24(op, last + (2u << 1) + uint32_t(body << 3));
        written = body + 3;
      }
    }
    // A table that came with a dictionary is trusted without a coverage
    // check by the first block only.
    if (cctx.prevBlock->offsetReuse == VARN_reuseValid) cctx.prevBlock->offsetReuse = VARN_reuseCheck;
    op += written;
    ip += block;
    remaining -= block;
    cctx.frame.firstBlock = false;
  }

  // Without delimiters the source may end before the records do only at a
  // record boundary: a record cut by the end describes bytes that are not
  // there.
  if (!delimiters && pos.positionInRecord != 0) return invalid();

  if (ap.frameParams.storeChecksum) {
    if (oend - op < 4) return error(VARN_errDestinationTooSmall);
    writeLE32(op, uint32_t(XXH64_digest(&cctx.frame.checksumState)));
    op += 4;
  }
  // The frame is complete: a later continue or streaming call must begin a
  // new one rather than add blocks to it. The host's end hook sees it like
  // any other frame.
  cctx.frame.stage = CompressionStage::none;
  cctx.frame.consumed = srcSize;
  cctx.frame.produced = uint64_t(op - dst);
  traceCompressEnd(cctx, 0);
  return size_t(op - dst);
}

}  // namespace

size_t copyBlockSequences(CCtx& cctx, const SeqStore& store, const uint32_t repIn[3]) {
  size_t const nbSeq = seqCount(store);
  if (cctx.collector.capacity < cctx.collector.next || cctx.collector.capacity - cctx.collector.next < nbSeq + 1)
    return error(VARN_errDestinationTooSmall);
  VARN_Sequence* const out = static_cast<VARN_Sequence*>(cctx.collector.out) + cctx.collector.next;
  uint32_t rep[3] = {repIn[0], repIn[1], repIn[2]};
  size_t covered = 0;
  for (size_t i = 0; i < nbSeq; ++i) {
    uint32_t const ll = literalLengthOf(store, i);
    uint32_t const code = store.seqBegin[i].offsetCode;
    VARN_Sequence& o = out[i];
    o.literalLength = ll;
    o.matchSize = matchLengthOf(store, i);
    if (!isRepeatCode(code)) {
      o.distance = distanceOfOffsetCode(code);
      o.repeatCode = 0;
    } else {
      o.repeatCode = code;
      uint32_t const k = code - 1 + (ll == 0 ? 1 : 0);
      o.distance = k == 3 ? rep[0] - 1 : rep[k];
    }
    updateRepeatOffsets(rep, code, ll == 0);
    covered += ll;
  }
  size_t const literals = size_t(store.litEnd - store.litBegin);
  out[nbSeq] = VARN_Sequence{0, uint32_t(literals - covered), 0, 0};
  cctx.collector.next += nbSeq + 1;
  return 0;
}

size_t runSequenceProducer(CCtx& cctx, const void* src, size_t size) {
  CCtxParams const& ap = cctx.applied;
  MatchState& ms = cctx.matchState;
  size_t const capacity = cctx.producer.capacity;
  size_t result = error(VARN_errExternalProducerFailed);
  if (cctx.producer.function && cctx.producer.buffer && capacity) {
    size_t n = cctx.producer.function(cctx.producer.state, cctx.producer.buffer, capacity, src, size, nullptr, 0,
                                      ap.level, size_t(1) << ap.compressionParams.windowSizeLog);
    VARN_Sequence* const seqs = cctx.producer.buffer;
    if (n >= 1 && n <= capacity && (isDelimiter(seqs[n - 1]) || n < capacity)) {
      if (!isDelimiter(seqs[n - 1])) seqs[n++] = VARN_Sequence{0, 0, 0, 0};
      uint64_t sum = 0;
      for (size_t i = 0; i < n; ++i) sum += uint64_t(seqs[i].literalLength) + seqs[i].matchSize;
      if (sum > size) {
        result = invalid();
      } else {
        // Distances may reach back over the frame so far and whatever the
        // window still holds of a dictionary, never past the window.
        const uint8_t* const ip = static_cast<const uint8_t*>(src);
        size_t const attached = ms.attachedDict ? windowContent(ms.attachedDict->window) : 0;
        CopyLimits const lim = limitsOf(cctx, attached);
        VARN_SequencePosition pos{0, 0, uint32_t(ip - ms.window.origin) - ms.window.validStartIndex};
        resetSeqStore(cctx.seqStore);
        result = copyExplicit(cctx, pos, seqs, n, ip, size, ap.externalRepSearch, lim);
        // The last record must be the block's only delimiter.
        if (!isError(result) && pos.index != n) result = invalid();
      }
    }
  }
  if (!isError(result)) {
    ms.ldmCandidates = nullptr;
    return 0;
  }
  if (!ap.producerFallback) return result;
  // The strategy's own finder takes the block from a clean store.
  resetSeqStore(cctx.seqStore);
  std::memcpy(cctx.nextBlock->repeatOffsets, cctx.prevBlock->repeatOffsets, sizeof cctx.prevBlock->repeatOffsets);
  return kProducerFellBack;
}

void skipReferencedSequences(CCtx& cctx, size_t size) {
  RawSeqStore& store = cctx.externalSequences;
  if (rawSeqStoreExhausted(store)) return;
  VARN_CParams const& cp = cctx.applied.compressionParams;
  if (cp.strategy >= VARN_btopt)
    ldmSkipRawSeqStoreBytes(store, size);
  else
    ldmSkipSequences(store, size, cp.minMatchLength);
}

void registerSequenceProducer(CCtx& cctx, void* state, VARN_sequenceProducer_F produce) {
  cctx.producer.state = produce ? state : nullptr;
  cctx.producer.function = produce;
  cctx.producer.buffer = nullptr;
  cctx.producer.capacity = 0;
  cctx.requested.producerRegistered = produce != nullptr;
}

}  // namespace varn

using namespace varn;

namespace {

// The copy entries work on a frame begun on the context: they need its
// sequence store and its parameters.
size_t checkCopyEntry(const CCtx* cctx, const VARN_SequencePosition* position, const void* src, size_t blockSize) {
  if (!cctx || !position || (!src && blockSize)) return error(VARN_errGeneric);
  if (cctx->frame.stage == CompressionStage::none || !cctx->initialized) return error(VARN_errOperationAtWrongStage);
  if (blockSize > cctx->frame.blockSize) return error(VARN_errInvalidExternalSequences);
  return 0;
}

}  // namespace

extern "C" {

VARN_API size_t VARN_sequenceBound(size_t srcSize) { return srcSize / 3 + 1; }

VARN_API size_t VARN_generateSequences(VARN_CCtx* cctx, VARN_Sequence* outSeqs, size_t outCapacity, const void* src,
                                       size_t srcSize) {
  if (!cctx || (!outSeqs && outCapacity) || (!src && srcSize)) return error(VARN_errGeneric);
  size_t const bound = compressBound(srcSize);
  if (isError(bound)) return bound;
  void* const scratch = customMalloc(bound, kDefaultAllocator);
  if (!scratch) return error(VARN_errOutOfMemory);
  cctx->collector.enabled = true;
  cctx->collector.out = outSeqs;
  cctx->collector.next = 0;
  cctx->collector.capacity = outCapacity;
  size_t const r = compressFrameInternal(cctx, scratch, bound, src, srcSize);
  customFree(scratch, kDefaultAllocator);
  cctx->collector.enabled = false;
  cctx->collector.out = nullptr;
  // The frame itself is thrown away, but a compression that failed did not
  // see the whole input: its sequences are not the input's.
  if (isError(r)) return r;
  return cctx->collector.next;
}

VARN_API size_t VARN_mergeBlockDelimiters(VARN_Sequence* sequences, size_t count) {
  if (!sequences) return 0;
  size_t out = 0;
  for (size_t i = 0; i < count; ++i) {
    VARN_Sequence const s = sequences[i];
    if (s.distance == 0 && s.matchSize == 0) {
      if (i + 1 < count) sequences[i + 1].literalLength += s.literalLength;
      continue;
    }
    sequences[out++] = s;
  }
  return out;
}

VARN_API size_t VARN_compressSequences(VARN_CCtx* cctx, void* dst, size_t dstCapacity, const VARN_Sequence* inSeqs,
                                       size_t inSeqsSize, const void* src, size_t srcSize) {
  if (!cctx || (!dst && dstCapacity) || (!inSeqs && inSeqsSize) || (!src && srcSize)) return error(VARN_errGeneric);
  return compressSequencesImpl(*cctx, static_cast<uint8_t*>(dst), dstCapacity, inSeqs, inSeqsSize,
                               static_cast<const uint8_t*>(src), srcSize);
}

VARN_API size_t VARN_copySequencesToSeqStoreExplicitBlockDelim(VARN_CCtx* cctx, VARN_SequencePosition* position,
                                                               const VARN_Sequence* inSeqs, size_t inSeqsSize,
                                                               const void* src, size_t blockSize,
                                                               VARN_Switch externalRepSearch) {
  VARN_TRY(checkCopyEntry(cctx, position, src, blockSize));
  resetSeqStore(cctx->seqStore);
  CopyLimits const lim = limitsOf(*cctx, historyBeforeFrame(cctx->matchState));
  return copyExplicit(*cctx, *position, inSeqs, inSeqs ? inSeqsSize : 0, static_cast<const uint8_t*>(src),
                      blockSize, externalRepSearch, lim);
}

VARN_API size_t VARN_copySequencesToSeqStoreNoBlockDelim(VARN_CCtx* cctx, VARN_SequencePosition* position,
                                                         const VARN_Sequence* inSeqs, size_t inSeqsSize,
                                                         const void* src, size_t blockSize,
                                                         VARN_Switch externalRepSearch) {
  (void)externalRepSearch;  // this mode always searches for repeat offsets
  VARN_TRY(checkCopyEntry(cctx, position, src, blockSize));
  if (blockSize == 0) return 0;
  resetSeqStore(cctx->seqStore);
  CopyLimits const lim = limitsOf(*cctx, historyBeforeFrame(cctx->matchState));
  return copyNoDelim(*cctx, *position, inSeqs, inSeqs ? inSeqsSize : 0, static_cast<const uint8_t*>(src),
                     blockSize, lim);
}

VARN_API size_t VARN_referenceExternalSequences(VARN_CCtx* cctx, VARN_RawSeq* seqs, size_t count) {
  if (!cctx) return error(VARN_errGeneric);
  if (cctx->frame.stage != CompressionStage::begun) return error(VARN_errOperationAtWrongStage);
  if (cctx->applied.ldm.mode == VARN_switchOn) return error(VARN_errUnsupportedParameter);
  if (!seqs) count = 0;
  cctx->externalSequences = RawSeqStore{seqs, 0, 0, count, count};
  return 0;
}

VARN_API void VARN_registerSequenceProducer(VARN_CCtx* cctx, void* state, VARN_sequenceProducer_F produce) {
  if (!cctx) return;
  registerSequenceProducer(*cctx, state, produce);
}

}  // extern "C"
