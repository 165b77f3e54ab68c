// Hash functions of the match finders.
//
// Each hashes the first `length` bytes at a position (little-endian reads) by
// a multiplicative hash whose top `bits` bits are kept. Tables of a digested
// dictionary for the fast strategies, and the row matcher, ask for 8 more bits
// than the table's log and keep the low 8 as a tag. The salted forms XOR a
// salt into the product before the shift; only the row matcher salts.
//
// Lengths 5..7 multiply the whole 64-bit word by a constant whose low bytes
// are zero, so only the first `length` bytes reach the kept top bits. Every
// caller stops hashing 8 bytes before the end of its data, so the 8-byte read
// stays inside the input.
#ifndef VARN_COMPRESS_HASH_H
#define VARN_COMPRESS_HASH_H

#include <cstddef>
#include <cstdint>

#include "common/mem.h"

namespace varn {

constexpr uint32_t kPrime3Bytes = 0x35A7BD00u;  // three-byte table: the low byte is shifted out first
constexpr uint32_t kPrime4Bytes = 2654435761u;
constexpr uint64_t kPrime5Bytes = 0xCF1BBCDCBB000000ull;
constexpr uint64_t kPrime6Bytes = 0xCF1BBCDCBF9B0000ull;
constexpr uint64_t kPrime7Bytes = 0xCF1BBCDCBFA56300ull;
constexpr uint64_t kPrime8Bytes = 0xCF1BBCDCB7A56463ull;

// bits is 1..32 for the 32-bit hashes and 1..64 for the 64-bit ones.
VARN_FORCE_INLINE uint32_t hash3Value(uint32_t u, unsigned bits, uint32_t salt = 0) {
  return ((u * kPrime3Bytes) ^ salt) >> (32 - bits);
}
VARN_FORCE_INLINE uint32_t hash4Value(uint32_t u, unsigned bits, uint32_t salt = 0) {
  return ((u * kPrime4Bytes) ^ salt) >> (32 - bits);
}
template <unsigned kLength>
VARN_FORCE_INLINE size_t hash64Value(uint64_t u, unsigned bits, uint64_t salt = 0) {
  static_assert(kLength >= 5 && kLength <= 8, "64-bit hashes cover 5 to 8 bytes");
  constexpr uint64_t kPrime = kLength == 5 ? kPrime5Bytes
                              : kLength == 6 ? kPrime6Bytes
                              : kLength == 7 ? kPrime7Bytes
                                             : kPrime8Bytes;
  return size_t(((u * kPrime) ^ salt) >> (64 - bits));
}

// The three-byte table's hash (only the low 3 bytes of the word matter).
VARN_FORCE_INLINE uint32_t hash3Ptr(const void* p, unsigned bits) { return hash3Value(readLE32(p), bits); }

// hashBytes for a length fixed at compile time: 4 and every length outside
// 5..8 (3 included) use the 32-bit hash of 4 bytes.
template <unsigned kLength>
VARN_FORCE_INLINE size_t hashPtr(const void* p, unsigned bits) {
  if constexpr (kLength >= 5 && kLength <= 8) return hash64Value<kLength>(readLE64(p), bits);
  else return hash4Value(readLE32(p), bits);
}
template <unsigned kLength>
VARN_FORCE_INLINE size_t hashPtrSalted(const void* p, unsigned bits, uint64_t salt) {
  if constexpr (kLength >= 5 && kLength <= 8) return hash64Value<kLength>(readLE64(p), bits, salt);
  else return hash4Value(readLE32(p), bits, uint32_t(salt));
}

// Run-time length selection (dictionary loading, tests, cold paths).
VARN_FORCE_INLINE size_t hashBytes(const void* p, unsigned bits, unsigned length) {
  switch (length) {
    case 5: return hashPtr<5>(p, bits);
    case 6: return hashPtr<6>(p, bits);
    case 7: return hashPtr<7>(p, bits);
    case 8: return hashPtr<8>(p, bits);
    default: return hashPtr<4>(p, bits);
  }
}
VARN_FORCE_INLINE size_t hashBytesSalted(const void* p, unsigned bits, unsigned length, uint64_t salt) {
  switch (length) {
    case 5: return hashPtrSalted<5>(p, bits, salt);
    case 6: return hashPtrSalted<6>(p, bits, salt);
    case 7: return hashPtrSalted<7>(p, bits, salt);
    case 8: return hashPtrSalted<8>(p, bits, salt);
    default: return hashPtrSalted<4>(p, bits, salt);
  }
}

// Tagged tables: the hash carries 8 bits more than the table's log; the slot
// is hash >> 8 and the entry keeps the index above the 8 tag bits.
constexpr unsigned kTagBits = 8;
constexpr uint32_t kTagMask = (1u << kTagBits) - 1;
VARN_FORCE_INLINE void storeTagged(uint32_t* table, size_t hashAndTag, uint32_t index) {
  table[hashAndTag >> kTagBits] = (index << kTagBits) | uint32_t(hashAndTag & kTagMask);
}
VARN_FORCE_INLINE bool tagMatches(uint32_t entry, size_t hashAndTag) {
  return (entry & kTagMask) == uint32_t(hashAndTag & kTagMask);
}

// Renewal of the row matcher's salt (a 64-bit mixer).
constexpr uint64_t rotr64(uint64_t v, unsigned r) { return (v >> r) | (v << (64 - r)); }
constexpr uint64_t saltMix(uint64_t v, uint64_t n) {
  v ^= rotr64(v, 49) ^ rotr64(v, 24);
  v *= 0x9FB21C651E98DF25ull;
  v ^= (v >> 35) + n;
  v *= 0x9FB21C651E98DF25ull;
  return v ^ (v >> 28);
}

}  // namespace varn

#endif  // VARN_COMPRESS_HASH_H
