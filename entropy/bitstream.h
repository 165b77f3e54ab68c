// Bit streams written forwards and read backwards.
//
// Every entropy-coded payload (FSE streams, Huffman streams, the sequences
// stream) uses one format: fields are packed from bit 0 of the first byte
// upwards, each field least significant bit first, and the writer closes the
// stream with a single 1 bit (the end mark) directly above the last field, so
// the last byte of a finished stream is never 0. The reader starts at the
// last byte, finds the end mark as its highest set bit and takes the fields
// back in reverse order of writing.
//
// Both objects are plain values meant to live in locals so the compiler keeps
// accumulator, counts and cursors in registers; every operation is a small
// inline function. No operation shifts by the full width of the container and
// no pointer is ever formed outside [start, end] of the buffer.
#ifndef VARN_COMMON_BITSTREAM_H
#define VARN_COMMON_BITSTREAM_H

#include <cstddef>
#include <cstdint>

#include "common/error.h"
#include "common/mem.h"

namespace varn {

// kBitMask[n] = 2^n - 1. Field widths given to the writer and to the reader's
// masking reads are below 32.
constexpr uint32_t kBitMask[32] = {
    0x00000000, 0x00000001, 0x00000003, 0x00000007, 0x0000000F, 0x0000001F, 0x0000003F,
    0x0000007F, 0x000000FF, 0x000001FF, 0x000003FF, 0x000007FF, 0x00000FFF, 0x00001FFF,
    0x00003FFF, 0x00007FFF, 0x0000FFFF, 0x0001FFFF, 0x0003FFFF, 0x0007FFFF, 0x000FFFFF,
    0x001FFFFF, 0x003FFFFF, 0x007FFFFF, 0x00FFFFFF, 0x01FFFFFF, 0x03FFFFFF, 0x07FFFFFF,
    0x0FFFFFFF, 0x1FFFFFFF, 0x3FFFFFFF, 0x7FFFFFFF};

// ---------------------------------------------------------------------------
// Writer.
//
// Between two flushes at most 57 bits may be added (a flush leaves at most 7
// pending). A flush stores all 8 accumulator bytes but advances only by the
// whole bytes it holds, so the destination must extend 8 bytes past the last
// byte kept: limit is capacity - 8, and the cursor never goes beyond it.
struct BitWriter {
  uint64_t accumulator;
  unsigned bitCount;
  uint8_t* start;
  uint8_t* cursor;
  uint8_t* limit;
};

// Fails with errDestinationTooSmall when capacity is 8 bytes or less.
inline size_t initWriter(BitWriter& w, void* dst, size_t capacity) {
  w.accumulator = 0;
  w.bitCount = 0;
  w.start = static_cast<uint8_t*>(dst);
  w.cursor = w.start;
  if (capacity <= sizeof(w.accumulator)) {
    w.limit = w.start;
    return error(VARN_errDestinationTooSmall);
  }
  w.limit = w.start + capacity - sizeof(w.accumulator);
  return 0;
}

// Adds the low n bits of value (n < 32); higher bits of value are ignored.
VARN_FORCE_INLINE void putBits(BitWriter& w, uint64_t value, unsigned n) {
  // bitCount reaches 64 only when the last field filled the accumulator; the
  // masked value is then 0 (n = 0), and "& 63" keeps the shift defined.
  w.accumulator |= (value & kBitMask[n]) << (w.bitCount & 63);
  w.bitCount += n;
}

// As putBits, for a value that is known to have no bits at or above n.
VARN_FORCE_INLINE void putBitsClean(BitWriter& w, uint64_t value, unsigned n) {
  w.accumulator |= value << (w.bitCount & 63);
  w.bitCount += n;
}

VARN_FORCE_INLINE void flushBytesUnchecked(BitWriter& w) {
  unsigned const nbBytes = w.bitCount >> 3;
  writeLE64(w.cursor, w.accumulator);
  w.cursor += nbBytes;
  w.bitCount &= 7;
  unsigned const shift = nbBytes * 8;
  w.accumulator = shift >= 64 ? 0 : w.accumulator >> shift;
}

// Stores the accumulator and advances by its whole bytes, sticking at limit
// when the destination is full (finishWriter then reports 0).
VARN_FORCE_INLINE void flushBytes(BitWriter& w) {
  unsigned const nbBytes = w.bitCount >> 3;
  writeLE64(w.cursor, w.accumulator);
  size_t const room = size_t(w.limit - w.cursor);
  w.cursor += nbBytes < room ? nbBytes : room;
  w.bitCount &= 7;
  unsigned const shift = nbBytes * 8;
  w.accumulator = shift >= 64 ? 0 : w.accumulator >> shift;
}

// Writes the end mark and returns the stream size, or 0 when it did not fit.
inline size_t finishWriter(BitWriter& w) {
  putBitsClean(w, 1, 1);
  flushBytes(w);
  if (w.cursor >= w.limit) return 0;
  return size_t(w.cursor - w.start) + (w.bitCount > 0 ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Reader.
//
// The container holds 8 stream bytes loaded little-endian from cursor;
// `consumed` counts the bits already taken from its top (bit 63) downwards.
// Values above 64 mean the stream was over-read; the reader never moves
// before start, so an over-read is only visible through refill's status.

// Ordered: a status above inProgress means the end of the stream is near.
enum class BitReaderStatus : unsigned {
  inProgress = 0,     // window moved; at least 57 bits may be taken before the next refill
  atBufferStart = 1,  // window at the first byte with unread bits left
  exhausted = 2,      // window at the first byte and exactly all bits consumed
  overrun = 3,        // more bits consumed than the stream holds
};

struct BitReader {
  uint64_t container;
  unsigned consumed;
  const uint8_t* cursor;
  const uint8_t* start;
  const uint8_t* fastLimit;
};

// Positions the reader on the end mark of the stream src[0 .. size).
// A missing end mark is errGeneric for streams of 8 bytes or more and
// errCorruptData for shorter ones; callers report either as corruption.
inline size_t initFromEnd(BitReader& r, const void* src, size_t size) {
  if (size == 0) {
    r.container = 0;
    r.consumed = 0;
    r.cursor = r.start = r.fastLimit = nullptr;
    return error(VARN_errWrongSourceSize);
  }
  const uint8_t* const s = static_cast<const uint8_t*>(src);
  r.start = s;
  // start + 8 for streams of 8 bytes or more; shorter streams sit at start
  // for good, and start + size keeps every test against it false as well.
  r.fastLimit = s + (size < sizeof(r.container) ? size : sizeof(r.container));
  uint8_t const last = s[size - 1];
  if (size >= sizeof(r.container)) {
    r.cursor = s + size - sizeof(r.container);
    r.container = readLE64(r.cursor);
    r.consumed = last ? 8 - highBit32(last) : 0;
    if (last == 0) return error(VARN_errGeneric);
  } else {
    r.cursor = s;
    uint64_t c = 0;
    for (size_t i = 0; i < size; ++i) c |= uint64_t(s[i]) << (8 * i);
    r.container = c;
    if (last == 0) {
      r.consumed = 0;
      return error(VARN_errCorruptData);
    }
    r.consumed = 8 - highBit32(last) + unsigned(8 * (sizeof(r.container) - size));
  }
  return size;
}

// The n bits below the consumed ones (n < 32, n = 0 allowed); no consumption.
VARN_FORCE_INLINE size_t peekBits(const BitReader& r, unsigned n) {
  unsigned const shift = (64u - r.consumed - n) & 63;
  return size_t((r.container >> shift) & kBitMask[n]);
}

// The same for 1 <= n <= 63 without the mask load.
VARN_FORCE_INLINE size_t peekBitsNonZero(const BitReader& r, unsigned n) {
  return size_t((r.container << (r.consumed & 63)) >> ((64u - n) & 63));
}

VARN_FORCE_INLINE void consumeBits(BitReader& r, unsigned n) { r.consumed += n; }

VARN_FORCE_INLINE size_t getBits(BitReader& r, unsigned n) {
  size_t const v = peekBits(r, n);
  consumeBits(r, n);
  return v;
}

VARN_FORCE_INLINE size_t getBitsNonZero(BitReader& r, unsigned n) {
  size_t const v = peekBitsNonZero(r, n);
  consumeBits(r, n);
  return v;
}

// The window move without boundary handling, for loops whose bounds were
// established beforehand. An over-read (consumed > 64) is reported as
// overrun rather than moved, so the cursor can never pass below start.
VARN_FORCE_INLINE BitReaderStatus refillFast(BitReader& r) {
  if (VARN_UNLIKELY(r.cursor < r.fastLimit) || VARN_UNLIKELY(r.consumed > 64))
    return BitReaderStatus::overrun;
  r.cursor -= r.consumed >> 3;
  r.consumed &= 7;
  r.container = readLE64(r.cursor);
  return BitReaderStatus::inProgress;
}

// Moves the window down by the whole bytes consumed, stopping at start.
VARN_FORCE_INLINE BitReaderStatus refill(BitReader& r) {
  if (r.consumed > 64) return BitReaderStatus::overrun;
  if (r.cursor >= r.fastLimit) {
    r.cursor -= r.consumed >> 3;
    r.consumed &= 7;
    r.container = readLE64(r.cursor);
    return BitReaderStatus::inProgress;
  }
  if (r.cursor == r.start) {
    return r.consumed < 64 ? BitReaderStatus::atBufferStart : BitReaderStatus::exhausted;
  }
  // start < cursor < start + 8: the stream is at least 8 bytes long here, so
  // an 8-byte load at any position in [start, cursor) stays inside it.
  unsigned k = r.consumed >> 3;
  BitReaderStatus status = BitReaderStatus::inProgress;
  if (size_t(r.cursor - r.start) < k) {
    k = unsigned(r.cursor - r.start);
    status = BitReaderStatus::atBufferStart;
  }
  r.cursor -= k;
  r.consumed -= k * 8;
  r.container = readLE64(r.cursor);
  return status;
}

VARN_FORCE_INLINE bool isFullyConsumed(const BitReader& r) {
  return r.cursor == r.start && r.consumed == 64;
}

}  // namespace varn

#endif  // VARN_COMMON_BITSTREAM_H
