// A regular input file read ahead of the decoder by a thread of its own, into
// a few large buffers that are used in turn. The decoder reads each piece in
// place; the thread's copies out of the page cache overlap the decoding, and
// the decoder's input then lies in the process's own warm memory, which it
// read a few percent faster than a mapping of the file.
#ifndef VARN_PROGRAMS_READER_H
#define VARN_PROGRAMS_READER_H

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "varn_util.h"

namespace varn_cli {

class ReadAhead {
 public:
  // Piece size, and the room kept before each piece: what the decoder has
  // not used of one piece is moved there, in front of the next, so that a
  // block never straddles two buffers. That rest is less than one block and
  // its header.
  static constexpr size_t kPiece = size_t(4) << 20;
  static constexpr size_t kFront = size_t(256) << 10;

  explicit ReadAhead(int fd) : fd_(fd) {
    for (Slot& s : slots_) s.buffer.reserveFresh(kFront + kPiece);
    thread_ = std::thread([this] { run(); });
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  // Replaces the view [data, data + size) of which the caller has used the
  // first `used` bytes by one that starts with the rest and goes on with the
  // next piece. False on a read error (errno set) or a rest too long to move;
  // at the end of the file the view keeps the rest alone and `end` is set.
  bool next(const unsigned char*& data, size_t& size, size_t used, bool& end) {
    size_t const rest = size - used;
    if (rest > kFront) {
      errno = EINVAL;
      return false;
    }
    if (finished_) {
      end = true;
      return true;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    Slot& s = slots_[current_];
    ready_.wait(lock, [&] { return s.state == State::filled; });
    if (s.error) {
      errno = s.error;
      return false;
    }
    unsigned char* const front = s.buffer.data() + kFront - rest;
    // The rest lies in the previous piece, which stays ours until now.
    if (rest) std::memmove(front, data + used, rest);
    if (holding_ >= 0) {
      slots_[holding_].state = State::free;
      wake_.notify_all();
    }
    holding_ = current_;
    s.state = State::inUse;
    data = front;
    size = rest + s.size;
    end = finished_ = s.size < kPiece;
    total_ += s.size;
    current_ = (current_ + 1) % kSlots;
    return true;
  }
  // Bytes read so far (the file's size once `end` was reported).
  uint64_t total() const { return total_; }

 private:
  static constexpr int kSlots = 3;
  enum class State { free, filled, inUse };
  struct Slot {
    ByteBuffer buffer;
    size_t size = 0;
    int error = 0;
    State state = State::free;
  };

  void run() {
    int at = 0;
    for (;;) {
      Slot& s = slots_[at];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || s.state == State::free; });
        if (stop_) return;
      }
      // The slot is free: only this thread touches its buffer now.
      size_t n = 0;
      int error = 0;
      while (n < kPiece) {
        ssize_t const r = read(fd_, s.buffer.data() + kFront + n, kPiece - n);
        if (r > 0) {
          n += static_cast<size_t>(r);
        } else if (r == 0) {
          break;
        } else if (errno != EINTR) {
          error = errno;
          break;
        }
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        s.size = n;
        s.error = error;
        s.state = State::filled;
      }
      ready_.notify_all();
      if (n < kPiece) return;  // the end of the file, or an error: nothing more to read
      at = (at + 1) % kSlots;
    }
  }

  int fd_;
  Slot slots_[kSlots];
  std::mutex mutex_;
  std::condition_variable wake_;   // the reader waits for a free slot
  std::condition_variable ready_;  // the decoder waits for a filled one
  int current_ = 0;                // the next slot the decoder takes
  int holding_ = -1;               // the slot whose bytes the decoder reads now
  uint64_t total_ = 0;
  bool finished_ = false;  // the last piece was handed out
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace varn_cli

#endif
