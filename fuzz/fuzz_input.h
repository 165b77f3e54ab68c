// Helpers shared by the fuzz targets that drive the public interface: a
// reader that turns the fuzz input into choices, the piece sizes of a
// stream, and an allocator record that fails where the input says and
// counts the blocks still held, so a target can check that every path frees
// what it took.
#ifndef VARN_FUZZ_FUZZ_INPUT_H
#define VARN_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "varn.h"

namespace varn_fuzz {

// Hands out the input front to back; once it is used up every read gives 0.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  uint8_t byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  uint32_t u16() { return uint32_t(byte()) | uint32_t(byte()) << 8; }
  uint32_t u32() { return u16() | u16() << 16; }
  bool bit() { return byte() & 1; }
  // A value in [lo, hi].
  int range(int lo, int hi) { return lo + int(u16() % uint32_t(hi - lo + 1)); }
  // The next `want` bytes (fewer when the input ends), consumed.
  const uint8_t* take(size_t want, size_t* got) {
    *got = want < n_ ? want : n_;
    const uint8_t* const at = p_;
    p_ += *got;
    n_ -= *got;
    return at;
  }
  const uint8_t* rest(size_t* got) { return take(n_, got); }
  size_t left() const { return n_; }

 private:
  const uint8_t* p_;
  size_t n_;
};

// Piece sizes of a stream: 1 up to `range`, from a seed.
struct Piecer {
  uint32_t state;
  size_t range;
  size_t next() {
    state = state * 1103515245u + 12345u;
    return 1 + (state >> 8) % range;
  }
};

// Sample sizes for the trainers: `total` bytes cut into pieces of 1 up to
// `longest` bytes, from a seed.
inline std::vector<size_t> cutSamples(size_t total, uint8_t seed, size_t longest) {
  std::vector<size_t> sizes;
  uint32_t acc = seed | 1u;
  while (total) {
    acc = acc * 1103515245u + 12345u;
    size_t piece = 1 + (acc >> 16) % longest;
    if (piece > total) piece = total;
    sizes.push_back(piece);
    total -= piece;
  }
  return sizes;
}

// Fails allocation number `failAt` (counted from 1; 0 never fails) and every
// later one when `failAfter` is set, and any request above `limit` bytes
// (0: no limit), as a machine short of memory would. `live` counts blocks
// not yet freed.
struct FailingAllocator {
  size_t live = 0;
  size_t calls = 0;
  size_t failAt = 0;
  size_t limit = 0;
  bool failAfter = false;
  bool failed = false;
  static void* alloc(void* opaque, size_t size) {
    auto* a = static_cast<FailingAllocator*>(opaque);
    ++a->calls;
    if ((a->failAt != 0 && (a->calls == a->failAt || (a->failAfter && a->calls > a->failAt))) ||
        (a->limit != 0 && size > a->limit)) {
      a->failed = true;
      return nullptr;
    }
    void* const p = std::malloc(size);
    if (p) ++a->live;
    return p;
  }
  static void release(void* opaque, void* p) {
    if (!p) return;
    auto* a = static_cast<FailingAllocator*>(opaque);
    if (a->live == 0) __builtin_trap();  // freed more than was taken
    --a->live;
    std::free(p);
  }
  VARN_CustomMem mem() { return VARN_CustomMem{alloc, release, this}; }
};

// 8-byte aligned scratch for the static objects, freed on scope exit.
class AlignedBlock {
 public:
  explicit AlignedBlock(size_t size) : size_(size), p_(std::malloc(size ? size : 1)) {
    if (!p_) std::abort();
  }
  ~AlignedBlock() { std::free(p_); }
  AlignedBlock(const AlignedBlock&) = delete;
  AlignedBlock& operator=(const AlignedBlock&) = delete;
  void* data() { return p_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  void* p_;
};

inline void check(bool ok) {
  if (!ok) __builtin_trap();
}

inline bool same(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize) {
  return aSize == bSize && (aSize == 0 || std::memcmp(a, b, aSize) == 0);
}

}  // namespace varn_fuzz

#endif  // VARN_FUZZ_FUZZ_INPUT_H
