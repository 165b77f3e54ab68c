// The allocator record: every allocation of the library goes through here.
//
// An object remembers the VARN_CustomMem it was created with and frees itself
// and everything it owns through the same record. With neither function set,
// the platform allocator is used.
#ifndef VARN_COMMON_ALLOC_H
#define VARN_COMMON_ALLOC_H

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "varn.h"

namespace varn {

constexpr VARN_CustomMem kDefaultAllocator = {nullptr, nullptr, nullptr};

// A record is usable when both functions or neither are given.
inline bool isValidAllocator(VARN_CustomMem mem) {
  return (mem.customAlloc == nullptr) == (mem.customFree == nullptr);
}

inline void* customMalloc(size_t size, VARN_CustomMem mem) {
  if (mem.customAlloc) return mem.customAlloc(mem.opaque, size);
  return std::malloc(size);
}

inline void* customCalloc(size_t size, VARN_CustomMem mem) {
  if (mem.customAlloc) {
    void* p = mem.customAlloc(mem.opaque, size);
    if (p) std::memset(p, 0, size);
    return p;
  }
  return std::calloc(1, size);
}

inline void customFree(void* ptr, VARN_CustomMem mem) {
  if (!ptr) return;
  if (mem.customFree) mem.customFree(mem.opaque, ptr);
  else std::free(ptr);
}

}  // namespace varn

#endif  // VARN_COMMON_ALLOC_H
