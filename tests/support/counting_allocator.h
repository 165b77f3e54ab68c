// An allocator record for tests that counts what the library takes through
// it: calls made and blocks still held. Public interface only.
#ifndef VARN_TESTS_SUPPORT_COUNTING_ALLOCATOR_H
#define VARN_TESTS_SUPPORT_COUNTING_ALLOCATOR_H

#include <cstddef>
#include <cstdlib>

#include "varn.h"

namespace varn_test {

struct CountingAllocator {
  size_t live = 0, calls = 0;
  static void* alloc(void* opaque, size_t size) {
    auto* a = static_cast<CountingAllocator*>(opaque);
    ++a->live;
    ++a->calls;
    return std::malloc(size);
  }
  static void release(void* opaque, void* p) {
    if (p) --static_cast<CountingAllocator*>(opaque)->live;
    std::free(p);
  }
  VARN_CustomMem mem() { return VARN_CustomMem{alloc, release, this}; }
};

}  // namespace varn_test

#endif  // VARN_TESTS_SUPPORT_COUNTING_ALLOCATOR_H
