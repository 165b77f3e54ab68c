// Shared pieces of the varn command-line tool: exit codes, messages on
// standard error filtered by the verbosity, a monotonic clock, size
// formatting, checked writes, and the rate-limited progress line.
#ifndef VARN_PROGRAMS_UTIL_H
#define VARN_PROGRAMS_UTIL_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace varn_cli {

// Exit status of the tool. When several files are processed the largest code
// met is returned, so a data error is never hidden behind a later success.
enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,  // bad command line
  kExitIo = 2,     // missing or unreadable input, output refused or not writable, disk full
  kExitData = 3,   // not a varn frame, corrupt or truncated frame, checksum or dictionary mismatch
};

// 0 silent, 1 errors only, 2 errors and summaries (default), 3 details, 4 debugging.
extern int gVerbosity;

// Prints to stderr when level <= gVerbosity. Messages carry no "varn: " prefix;
// error() adds it.
void note(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

double nowSeconds();

// "1.50 MiB" style, for people; exact byte counts are printed where they matter.
std::string humanSize(uint64_t bytes);

// Writes all bytes; false with errno set on failure (a short write of a full
// disk reports ENOSPC).
bool writeAll(FILE* out, const void* data, size_t size);
// The same without the stream's buffer: whatever the stream holds is flushed
// first, then the bytes go to its file descriptor in as few system calls as
// the kernel takes (fwrite splits a large piece that does not end on its
// buffer's boundary into two writes).
bool writeThrough(FILE* out, const void* data, size_t size);

// Message for an I/O failure on `what`, from errno.
std::string ioMessage(const char* what);

// A byte buffer that is not cleared when it grows: a window-sized buffer
// costs memory only for the pages that data reaches. Growing forgets the
// contents. Large buffers (rings and windows of several MiB, written through
// once per use) are aligned to and marked for huge pages where the system
// offers them on request: a few hundred times fewer page faults on first
// touch and fewer address-translation misses while the codec reads back
// through its history.
class ByteBuffer {
 public:
  unsigned char* data() { return bytes_.get(); }
  const unsigned char* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void reserveFresh(size_t n);
  unsigned char& operator[](size_t i) { return bytes_.get()[i]; }

 private:
  struct Free {
    void operator()(unsigned char* p) const { std::free(p); }
  };
  std::unique_ptr<unsigned char, Free> bytes_;
  size_t size_ = 0;
};

// Maps the pages of a fresh buffer from a thread of its own, from the
// buffer's end towards its front, while the caller fills it from the front:
// on a virtual machine the first touch of a page can cost more than filling
// it, and this takes that cost off the filling thread (the contents are not
// touched). finish() must come before the buffer is freed or reused.
class Prefault {
 public:
  Prefault() = default;
  Prefault(const Prefault&) = delete;
  Prefault& operator=(const Prefault&) = delete;
  ~Prefault() { finish(); }
  // Maps [data + skip, data + size): the caller faults in the first bytes itself.
  void start(unsigned char* data, size_t size, size_t skip);
  void finish();

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// The progress line: shown only at the default verbosity or above when stderr
// is a terminal, and redrawn at most every quarter of a second.
class Progress {
 public:
  // `total`: the input size when known (shown as a percentage of work done), else ~0.
  Progress(const char* name, bool compressing, uint64_t total = ~0ull);
  ~Progress() { clear(); }
  void update(uint64_t in, uint64_t out);
  void clear();

 private:
  const char* name_;
  bool compressing_;
  uint64_t total_;
  bool enabled_;
  bool shown_ = false;
  double last_ = 0;
};

}  // namespace varn_cli

#endif
