// A buffer placed flush against an unmapped guard page, so that any read or
// write one byte past its end faults at once, even without a sanitizer.
// Used by the tests and the fuzz targets for destinations and inputs.
#ifndef VARN_TESTS_SUPPORT_GUARDED_BUFFER_H
#define VARN_TESTS_SUPPORT_GUARDED_BUFFER_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace varn_test {

class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size) : size_(size) {
    size_t const page = size_t(sysconf(_SC_PAGESIZE));
    size_t const dataPages = (size + page - 1) / page;
    mapSize_ = (dataPages + 1) * page;
    void* map = mmap(nullptr, mapSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) std::abort();
    map_ = static_cast<uint8_t*>(map);
    if (mprotect(map_ + dataPages * page, page, PROT_NONE) != 0) std::abort();
    data_ = map_ + dataPages * page - size;
  }
  GuardedBuffer(const void* content, size_t size) : GuardedBuffer(size) {
    if (size) std::memcpy(data_, content, size);
  }
  ~GuardedBuffer() { munmap(map_, mapSize_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  size_t mapSize_ = 0;
  uint8_t* map_ = nullptr;
  uint8_t* data_ = nullptr;
};

}  // namespace varn_test

#endif  // VARN_TESTS_SUPPORT_GUARDED_BUFFER_H
