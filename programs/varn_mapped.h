// Regular input files mapped for reading, so that the library can read the
// bytes in place (no copy into a window buffer of its own) and parallel jobs
// can take their history straight from the file's bytes.
#ifndef VARN_PROGRAMS_MAPPED_H
#define VARN_PROGRAMS_MAPPED_H

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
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
    stopPaging();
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
  // threads to flush their address translations.
  void release(size_t end) {
    size_t const page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    end -= end % page;
    if (end >= released_ + kReleaseStep) {
      (void)madvise(static_cast<char*>(base_) + released_, end - released_, MADV_DONTNEED);
      released_ = end;
    }
  }

  // For a reader that goes through the file once, front to back: a thread of
  // its own maps the pages ahead of the reader (kAhead bytes beyond its
  // position) and drops those behind it, so the reader neither takes a page
  // fault per 64 KiB of input nor pays for the drops. Without the kernel's
  // populate call the reader simply faults the pages in itself.
  void startPaging() {
#ifdef MADV_POPULATE_READ
    if (!base_ || pager_.joinable() || size_ <= kAhead) return;
    pager_ = std::thread([this] { pagerLoop(); });
#endif
  }
  // The reader is at `readPos` and no longer needs the bytes before `drop`.
  // Wakes the pager only when it has at least a step of work, so a call per
  // block costs a comparison.
  void advance(size_t readPos, size_t drop) {
    if (!pager_.joinable()) {
      release(drop);
      return;
    }
    if (readPos < nextWake_ && drop < reportedDrop_ + kReleaseStep) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      readPos_ = readPos;
      drop_ = drop;
    }
    wake_.notify_one();
    nextWake_ = readPos + kPopulateStep;
    reportedDrop_ = drop;
  }
  bool unchanged() const {
    struct stat st;
    return fstat(fd_, &st) == 0 && static_cast<size_t>(st.st_size) == size_;
  }

 private:
  static constexpr size_t kReleaseStep = size_t(16) << 20;
  static constexpr size_t kPopulateStep = size_t(4) << 20;
  static constexpr size_t kAhead = size_t(32) << 20;

  void stopPaging() {
    if (!pager_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    pager_.join();
  }
  void pagerLoop() {
#ifdef MADV_POPULATE_READ
    size_t const page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t populated = 0;
    bool canPopulate = true;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      size_t const want = std::min(size_, readPos_ + kAhead);
      size_t const drop = drop_;
      if (canPopulate && populated < want) {
        size_t const end = std::min(want, populated + kPopulateStep);
        lock.unlock();
        // Fails on a file cut short meanwhile (the reader then sees SIGBUS
        // itself) or on a kernel without the call: either way, stop here.
        canPopulate = madvise(static_cast<char*>(base_) + populated, end - populated, MADV_POPULATE_READ) == 0;
        populated = end;
        lock.lock();
      } else if (drop >= released_ + kReleaseStep + page) {
        lock.unlock();
        release(drop);
        lock.lock();
      } else {
        wake_.wait(lock);
      }
    }
#endif
  }

  void* base_ = nullptr;
  size_t size_ = 0;
  size_t released_ = 0;  // with a pager, used by the pager only
  int fd_ = -1;
  std::thread pager_;
  std::mutex mutex_;
  std::condition_variable wake_;
  size_t readPos_ = 0, drop_ = 0;  // the reader's last report (under mutex_)
  size_t nextWake_ = 0, reportedDrop_ = 0;  // the reader's own: when to report again
  bool stop_ = false;
};

}  // namespace varn_cli

#endif
