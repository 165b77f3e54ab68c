// Messages, clock, size formatting, checked writes and the progress line of
// the varn command-line tool.
#include "varn_util.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <sys/mman.h>
#include <unistd.h>

#include <new>

namespace varn_cli {

int gVerbosity = 2;

void note(int level, const char* fmt, ...) {
  if (level > gVerbosity) return;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fflush(stderr);
}

void error(const char* fmt, ...) {
  if (gVerbosity < 1) return;
  std::fputs("varn: ", stderr);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// Only differences between two calls mean anything: the monotonic clock has no fixed origin, but
// setting the system time does not make it jump.
double nowSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Divides by 1024 until the value is below 1024 or the units run out: 1536 gives "1.50 KiB". Below
// 1 KiB the count is printed exactly, as in "1023 B".
std::string humanSize(uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
  double v = static_cast<double>(bytes);
  unsigned u = 0;
  while (v >= 1024 && u + 1 < sizeof kUnits / sizeof kUnits[0]) {
    v /= 1024;
    ++u;
  }
  char buf[32];
  if (u == 0) std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
  else std::snprintf(buf, sizeof buf, "%.2f %s", v, kUnits[u]);
  return buf;
}

// Success means that the stream took the bytes; a later flush can still fail. errno is cleared
// first so that an old value is not reported, and EIO stands in when the failure sets none.
bool writeAll(FILE* out, const void* data, size_t size) {
  if (size == 0) return true;
  errno = 0;
  size_t const n = std::fwrite(data, 1, size, out);
  if (n == size) return true;
  if (errno == 0) errno = EIO;
  return false;
}

bool writeThrough(FILE* out, const void* data, size_t size) {
  errno = 0;
  if (std::fflush(out) != 0) {
    if (errno == 0) errno = EIO;
    return false;
  }
  const char* p = static_cast<const char*>(data);
  int const fd = fileno(out);
  while (size) {
    // write may take only part of the data, so the loop goes on from where it stopped, and a call
    // interrupted by a signal is repeated.
    ssize_t const n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Treated as an error, since retrying without progress could loop forever.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Does nothing when the buffer is already large enough, so the old contents then stay.
void ByteBuffer::reserveFresh(size_t n) {
  if (n <= size_) return;
  // The old block goes before the new one is requested, so the two never exist together. If
  // allocation throws, the buffer is left empty.
  bytes_.reset();
  size_ = 0;
  constexpr size_t kHuge = size_t(2) << 20;
  void* p = nullptr;
  // From 8 MiB up the block is aligned and rounded to 2 MiB: 9 MiB takes 10. size_ still records
  // the `n` asked for.
  if (n >= 4 * kHuge) {
    size_t const rounded = (n + kHuge - 1) / kHuge * kHuge;
    if (posix_memalign(&p, kHuge, rounded) != 0) p = nullptr;
#ifdef MADV_HUGEPAGE
    if (p) (void)madvise(p, rounded, MADV_HUGEPAGE);
#endif
  }
  // Serves small sizes and is the fallback when the aligned request fails; free() releases both
  // kinds.
  if (!p) p = std::malloc(n);
  if (!p) throw std::bad_alloc();
  bytes_.reset(static_cast<unsigned char*>(p));
  size_ = n;
}

void Prefault::start(unsigned char* data, size_t size, size_t skip) {
  // Assigning to a std::thread that is still joinable would end the program.
  finish();
#ifdef MADV_POPULATE_WRITE
  if (size <= skip) return;
  stop_.store(false, std::memory_order_relaxed);
  thread_ = std::thread([this, data, size, skip] {
    constexpr size_t kStep = size_t(2) << 20;
    size_t const page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Whole pages only, inside the buffer.
    uintptr_t const from = (reinterpret_cast<uintptr_t>(data) + skip + page - 1) / page * page;
    uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) / page * page;
    while (end > from && !stop_.load(std::memory_order_relaxed)) {
      // Steps of at most 2 MiB let finish() take effect between two calls.
      uintptr_t const begin = end - from > kStep ? end - kStep : from;
      if (madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) != 0) break;
      end = begin;
    }
  });
#else
  (void)data, (void)size, (void)skip;
#endif
}

void Prefault::finish() {
  if (!thread_.joinable()) return;
  stop_.store(true, std::memory_order_relaxed);
  thread_.join();
}

std::string ioMessage(const char* what) {
  // Saved first, because building the string may change errno.
  int const e = errno;
  std::string m = what;
  m += ": ";
  m += std::strerror(e ? e : EIO);
  return m;
}

Progress::Progress(const char* name, bool compressing, uint64_t total)
    : name_(name), compressing_(compressing), total_(total), enabled_(gVerbosity >= 2 && isatty(STDERR_FILENO)) {
  // Starting the interval here means that work shorter than a quarter of a second draws no line.
  last_ = nowSeconds();
}

void Progress::update(uint64_t in, uint64_t out) {
  if (!enabled_) return;
  double const now = nowSeconds();
  if (now - last_ < 0.25) return;
  last_ = now;
  uint64_t const raw = compressing_ ? in : out;
  uint64_t const packed = compressing_ ? out : in;
  std::fprintf(stderr, "\r%s: ", name_);
  // The test for zero avoids a division by zero on empty input.
  if (total_ != ~0ull && total_ > 0)
    std::fprintf(stderr, "%3.0f%% of input, ", 100.0 * static_cast<double>(in) / static_cast<double>(total_));
  std::fprintf(stderr, "%s", humanSize(raw).c_str());
  if (raw) std::fprintf(stderr, " ==> %.2f%%", 100.0 * static_cast<double>(packed) / static_cast<double>(raw));
  std::fputs("\x1b[K", stderr);  // clear the rest of the line
  std::fflush(stderr);
  shown_ = true;
}

void Progress::clear() {
  if (!shown_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace varn_cli
