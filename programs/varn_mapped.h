// Regular input files mapped for reading, so that the library can read the
// bytes in place (no copy into a window buffer of its own) and parallel jobs
// can take their history straight from the file's bytes.
#ifndef VARN_PROGRAMS_MAPPED_H
#define VARN_PROGRAMS_MAPPED_H

#include <cstdint>
#include <cstdio>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varn_cli {

// A regular input file mapped for reading. Touching a page of a file that was
// truncated meanwhile raises SIGBUS; the tool's handler then removes its
// temporary output as for an interrupt.
class MappedInput {
 public:
  MappedInput() = default;
  MappedInput(const MappedInput&) = delete;
  MappedInput& operator=(const MappedInput&) = delete;
  ~MappedInput() {
    if (base_) munmap(base_, size_);
  }
  // Maps the whole file behind `in` when it is a regular file of `size` bytes
  // read from its start; false (nothing changed) otherwise.
  bool open(FILE* in, uint64_t size) {
    int const fd = fileno(in);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != size) return false;
    if (size > UINT64_C(1) << 46 || lseek(fd, 0, SEEK_CUR) != 0) return false;
    void* const p = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return false;
    (void)madvise(p, static_cast<size_t>(size), MADV_SEQUENTIAL);
    base_ = p;
    size_ = static_cast<size_t>(size);
    fd_ = fd;
    return true;
  }
  const unsigned char* data() const { return static_cast<const unsigned char*>(base_); }
  // Lets the kernel drop the pages before `end` (they are read again from the
  // file should anything touch them). Pages go in steps of at least 16 MiB:
  // each drop makes the kernel interrupt the processors of the tool's other
  // threads (the writer) to flush their address translations.
  void release(size_t end) {
    size_t const page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    end -= end % page;
    if (end >= released_ + kReleaseStep) {
      (void)madvise(static_cast<char*>(base_) + released_, end - released_, MADV_DONTNEED);
      released_ = end;
    }
  }
  bool unchanged() const {
    struct stat st;
    return fstat(fd_, &st) == 0 && static_cast<size_t>(st.st_size) == size_;
  }

 private:
  static constexpr size_t kReleaseStep = size_t(16) << 20;
  void* base_ = nullptr;
  size_t size_ = 0;
  size_t released_ = 0;
  int fd_ = -1;
};

}  // namespace varn_cli

#endif
