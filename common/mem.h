// Memory access and bit helpers shared by every coder.
//
// Unaligned little-endian loads and stores are written with memcpy, which the
// compilers turn into single instructions on x86-64 and aarch64; there is no
// type punning through casts and no shift by the full width of a type. These
// functions sit in the inner loops, so they are all inline.
#ifndef VARN_COMMON_MEM_H
#define VARN_COMMON_MEM_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) || defined(__clang__)
#  define VARN_FORCE_INLINE inline __attribute__((always_inline))
#  define VARN_NOINLINE __attribute__((noinline))
#  define VARN_LIKELY(x) __builtin_expect(!!(x), 1)
#  define VARN_UNLIKELY(x) __builtin_expect(!!(x), 0)
#  define VARN_PREFETCH_L1(p) __builtin_prefetch((p), 0, 3)
#  define VARN_PREFETCH_L2(p) __builtin_prefetch((p), 0, 2)
#else
#  define VARN_FORCE_INLINE inline
#  define VARN_NOINLINE
#  define VARN_LIKELY(x) (x)
#  define VARN_UNLIKELY(x) (x)
#  define VARN_PREFETCH_L1(p) ((void)(p))
#  define VARN_PREFETCH_L2(p) ((void)(p))
#endif

namespace varn {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kLittleEndian = false;
#else
constexpr bool kLittleEndian = true;
#endif

static_assert(sizeof(size_t) == 8 || sizeof(size_t) == 4, "size_t must be 32 or 64 bits");
constexpr bool k64Bit = sizeof(size_t) == 8;

// Native-order unaligned access.
VARN_FORCE_INLINE uint16_t read16(const void* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
VARN_FORCE_INLINE uint32_t read32(const void* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
VARN_FORCE_INLINE uint64_t read64(const void* p) { uint64_t v; std::memcpy(&v, p, 8); return v; }
VARN_FORCE_INLINE size_t readST(const void* p) { size_t v; std::memcpy(&v, p, sizeof v); return v; }
VARN_FORCE_INLINE void write16(void* p, uint16_t v) { std::memcpy(p, &v, 2); }
VARN_FORCE_INLINE void write32(void* p, uint32_t v) { std::memcpy(p, &v, 4); }
VARN_FORCE_INLINE void write64(void* p, uint64_t v) { std::memcpy(p, &v, 8); }

VARN_FORCE_INLINE uint16_t byteSwap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
VARN_FORCE_INLINE uint32_t byteSwap32(uint32_t v) { return __builtin_bswap32(v); }
VARN_FORCE_INLINE uint64_t byteSwap64(uint64_t v) { return __builtin_bswap64(v); }

// Little-endian unaligned access (the byte order of every format field).
VARN_FORCE_INLINE uint16_t readLE16(const void* p) {
  return kLittleEndian ? read16(p) : byteSwap16(read16(p));
}
VARN_FORCE_INLINE uint32_t readLE24(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return uint32_t(readLE16(b)) | (uint32_t(b[2]) << 16);
}
VARN_FORCE_INLINE uint32_t readLE32(const void* p) {
  return kLittleEndian ? read32(p) : byteSwap32(read32(p));
}
VARN_FORCE_INLINE uint64_t readLE64(const void* p) {
  return kLittleEndian ? read64(p) : byteSwap64(read64(p));
}
VARN_FORCE_INLINE size_t readLEST(const void* p) {
  if constexpr (k64Bit) return size_t(readLE64(p));
  else return size_t(readLE32(p));
}
VARN_FORCE_INLINE void writeLE16(void* p, uint16_t v) { write16(p, kLittleEndian ? v : byteSwap16(v)); }
VARN_FORCE_INLINE void writeLE24(void* p, uint32_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  writeLE16(b, uint16_t(v));
  b[2] = uint8_t(v >> 16);
}
VARN_FORCE_INLINE void writeLE32(void* p, uint32_t v) { write32(p, kLittleEndian ? v : byteSwap32(v)); }
VARN_FORCE_INLINE void writeLE64(void* p, uint64_t v) { write64(p, kLittleEndian ? v : byteSwap64(v)); }
VARN_FORCE_INLINE void writeLEST(void* p, size_t v) {
  if constexpr (k64Bit) writeLE64(p, uint64_t(v));
  else writeLE32(p, uint32_t(v));
}

// Bit indices. The argument must be non-zero.
// As 31 - clz: for v != 0 the count is 0..31, where subtracting from 31 and
// xoring with 31 agree; GCC folds the xor into bsr (one instruction) and
// keeps the subtraction as three.
VARN_FORCE_INLINE unsigned highBit32(uint32_t v) { return 31u ^ unsigned(__builtin_clz(v)); }
VARN_FORCE_INLINE unsigned highBit64(uint64_t v) { return 63u ^ unsigned(__builtin_clzll(v)); }
VARN_FORCE_INLINE unsigned countTrailingZeros32(uint32_t v) { return unsigned(__builtin_ctz(v)); }
VARN_FORCE_INLINE unsigned countTrailingZeros64(uint64_t v) { return unsigned(__builtin_ctzll(v)); }
// countTrailingZeros64 as a 64-bit index, for walking a mask of slots: the
// builtin gives an int, so compilers widen it and clear the destination
// first (against a false dependency of older Intel cores) on each use. The
// x86-64 form is the tzcnt encoding, which runs as bsf on processors without
// it: the same result for a non-zero argument.
VARN_FORCE_INLINE size_t lowestBitIndex64(uint64_t v) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  uint64_t r;
  __asm__("tzcnt %1, %0" : "=r"(r) : "r"(v) : "cc");
  return size_t(r);
#else
  return size_t(countTrailingZeros64(v));
#endif
}
VARN_FORCE_INLINE unsigned countLeadingZeros32(uint32_t v) { return unsigned(__builtin_clz(v)); }
VARN_FORCE_INLINE unsigned countLeadingZeros64(uint64_t v) { return unsigned(__builtin_clzll(v)); }

// Copies of exactly 8 / 16 bytes between possibly unaligned addresses.
VARN_FORCE_INLINE void copy8(void* dst, const void* src) { std::memcpy(dst, src, 8); }
VARN_FORCE_INLINE void copy16(void* dst, const void* src) { std::memcpy(dst, src, 16); }

}  // namespace varn

#endif  // VARN_COMMON_MEM_H
