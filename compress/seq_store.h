// The sequence store: what a producer of sequences found in one block, as a
// list of (literal length, match length, offset code) and a buffer of the
// literal bytes the sequences do not cover.
//
// Offset codes: a real distance d is stored as d + 3; a repeat offset number
// r (1..3) is stored as r. When the literal length is 0 the repeat codes shift
// by one: 1 means the second repeat offset, 2 the third, and 3 the first minus
// one. Code 0 never occurs.
//
// Lengths are kept in 16 bits. A block of at most 128 KiB holds at most one
// literal length or match length base of 65536 or more; that sequence is
// marked (longLengthKind, longLengthIndex) and its true value is the stored
// one + 65536. Every reader applies the mark (literalLengthOf, matchLengthOf).
#ifndef VARN_COMPRESS_SEQ_STORE_H
#define VARN_COMPRESS_SEQ_STORE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/format.h"
#include "common/mem.h"

namespace varn {

constexpr unsigned kRepeatCodeCount = 3;
constexpr size_t kLiteralSlack = 32;

constexpr uint32_t offsetCodeOfDistance(uint32_t distance) { return distance + kRepeatCodeCount; }
constexpr uint32_t offsetCodeOfRepeat(uint32_t repeat) { return repeat; }  // 1..3
constexpr bool isRepeatCode(uint32_t offsetCode) { return offsetCode <= kRepeatCodeCount; }
constexpr uint32_t distanceOfOffsetCode(uint32_t offsetCode) { return offsetCode - kRepeatCodeCount; }

struct StoredSeq {
  uint32_t offsetCode;
  uint16_t literalLength;
  uint16_t matchLengthBase;
};
static_assert(sizeof(StoredSeq) == 8, "a stored sequence packs into 8 bytes");

enum LongLengthKind : uint32_t { longNone = 0, longLiteral = 1, longMatch = 2 };

struct SeqStore {
  StoredSeq* seqBegin;
  StoredSeq* seqEnd;
  uint8_t* litBegin;
  uint8_t* litEnd;
  uint8_t* literalLengthCodes;
  uint8_t* matchLengthCodes;
  uint8_t* offsetCodes;
  size_t seqCapacity;
  size_t litCapacity;
  LongLengthKind longLengthKind;
  uint32_t longLengthIndex;
};

// Sequence slots a block of blockSize bytes can need: every sequence an
// internal producer stores covers at least the divisor in bytes.
constexpr size_t seqCapacityFor(size_t blockSize, unsigned minMatchLength, bool producerRegistered) {
  return blockSize / ((minMatchLength == 3 || producerRegistered) ? 3 : 4);
}

inline void resetSeqStore(SeqStore& store) {
  store.seqEnd = store.seqBegin;
  store.litEnd = store.litBegin;
  store.longLengthKind = longNone;
}

inline size_t seqCount(const SeqStore& store) { return size_t(store.seqEnd - store.seqBegin); }

// True lengths of sequence i, with the long-length mark applied.
inline uint32_t literalLengthOf(const SeqStore& store, size_t i) {
  uint32_t v = store.seqBegin[i].literalLength;
  if (store.longLengthKind == longLiteral && store.longLengthIndex == i) v += 65536;
  return v;
}
inline uint32_t matchLengthOf(const SeqStore& store, size_t i) {
  uint32_t v = uint32_t(store.seqBegin[i].matchLengthBase) + kMinMatchBase;
  if (store.longLengthKind == longMatch && store.longLengthIndex == i) v += 65536;
  return v;
}

// The literal copy of a sequence that ends within 32 bytes of readLimit:
// 16-byte steps up to 32 bytes before the limit, then byte by byte. Out of
// line: it runs a few times per block, and inside a finder its loops only
// took registers from the search.
VARN_NOINLINE inline void copyLiteralsNearEnd(uint8_t* dst, const uint8_t* src, size_t n, const uint8_t* readLimit) {
  size_t const room = size_t(readLimit - src);  // bytes readable from src
  size_t fast = 0;
  if (room > kLiteralSlack) {
    fast = room - kLiteralSlack;  // < n here, so the steps stay inside dst's slack
    for (size_t i = 0; i < fast; i += 16) copy16(dst + i, src + i);
  }
  for (size_t i = fast; i < n; ++i) dst[i] = src[i];
}

// Copies n literal bytes with 16- and 32-byte steps that may write up to 32
// bytes past the end (the literal buffer's slack), but read no further than
// readLimit: the tail within 32 bytes of the limit goes byte by byte.
// (The test is on the distance from the literals' end, which a finder
// already holds: its match starts there.)
VARN_FORCE_INLINE void copyLiterals(uint8_t* dst, const uint8_t* src, size_t n, const uint8_t* readLimit) {
  if (VARN_UNLIKELY(size_t(readLimit - (src + n)) < kLiteralSlack)) return copyLiteralsNearEnd(dst, src, n, readLimit);
  copy16(dst, src);
  for (size_t i = 16; i < n; i += 32) {
    copy16(dst + i, src + i);
    copy16(dst + i + 16, src + i + 16);
  }
}

// Marks sequence index as the block's one long length (kind: which of its
// two lengths is 65536 or more).
VARN_NOINLINE inline void markLongLength(SeqStore& store, size_t index, LongLengthKind kind) {
  store.longLengthKind = kind;
  store.longLengthIndex = uint32_t(index);
}

// Appends one sequence and its literals: literals points at the first literal
// in the block's source, literalLimit at the block end, matchLength is the
// full length (at least 3).
VARN_FORCE_INLINE void appendSequence(SeqStore& store, size_t literalLength, const uint8_t* literals,
                                      const uint8_t* literalLimit, uint32_t offsetCode,
                                      size_t matchLength) {
  copyLiterals(store.litEnd, literals, literalLength, literalLimit);
  store.litEnd += literalLength;
  StoredSeq* const seq = store.seqEnd;
  size_t const mlBase = matchLength - kMinMatchBase;
  // One test for both lengths: a block holds at most one that needs 17 bits.
  if (VARN_UNLIKELY((literalLength | mlBase) >= 65536))
    markLongLength(store, size_t(seq - store.seqBegin), mlBase >= 65536 ? longMatch : longLiteral);
  seq->literalLength = uint16_t(literalLength);
  seq->offsetCode = offsetCode;
  seq->matchLengthBase = uint16_t(mlBase);
  store.seqEnd = seq + 1;
}

// A producer's working copy of the store, written back when it goes out of
// scope. A search that appends through the copy can keep the cursors in
// registers: through the context's store they are loaded and stored again
// around every sequence, since the literal copy may write any memory the
// compiler cannot tell apart from the store record.
class LocalSeqStore {
 public:
  explicit LocalSeqStore(SeqStore& store) : store(store), out_(store) {}
  ~LocalSeqStore() { out_ = store; }
  LocalSeqStore(const LocalSeqStore&) = delete;
  LocalSeqStore& operator=(const LocalSeqStore&) = delete;
  SeqStore store;

 private:
  SeqStore& out_;
};

inline void appendLastLiterals(SeqStore& store, const uint8_t* literals, size_t length) {
  if (length) std::memcpy(store.litEnd, literals, length);
  store.litEnd += length;
}

// The repeat-offset update after a sequence with offset code o; z says
// whether its literal length was 0.
void updateRepeatOffsets(uint32_t rep[3], uint32_t offsetCode, bool litLengthZero);

// The offset code a producer stores for a real distance.
uint32_t offsetCodeForDistance(uint32_t distance, const uint32_t rep[3], bool litLengthZero);

}  // namespace varn

#endif  // VARN_COMPRESS_SEQ_STORE_H
