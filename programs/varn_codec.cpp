// Stream compression and decompression for the varn command-line tool.
//
// Both directions keep memory bounded whatever the input size: they go through
// the library's streaming compressor and decoder with fixed-size buffers, and
// the library keeps at most one window of history of its own. Reads and writes
// are large (kIoChunk) so that system calls and loop overhead stay small next
// to the codec's own work.
//
// The decoder is given the data frame by frame: at each frame start the tool
// reads the frame header itself, so that a missing dictionary, a window larger
// than the limit or a missing delta reference is reported with what the frame
// needs and what to pass, before any output is written for that frame.
#include "varn_codec.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "varn.h"
#include "varn_frames.h"
#include "varn_mapped.h"
#include "varn_reader.h"
#include "varn_threads.h"

namespace varn_cli {

namespace {

constexpr size_t kIoChunk = size_t(1) << 20;
// Decoding rings from this size on are mapped ahead of the decoder.
constexpr size_t kPrefaultFrom = size_t(4) << 20;
// Decoded output is handed to the writer thread in pieces of a quarter of
// the ring, from kIoChunk up to this size: each hand-off may wake the writer,
// which costs more than the write itself (an interprocessor interrupt, on a
// virtual machine an exit to the host), and a small ring still keeps pieces
// in flight while the decoder fills the next.
constexpr size_t kWriteStep = 4 * kIoChunk;

CodecResult fail(ExitCode code, std::string message) {
  CodecResult r;
  r.code = code;
  r.message = std::move(message);
  return r;
}

std::string libraryMessage(const char* what, size_t err) {
  return std::string(what) + ": " + VARN_getErrorName(err);
}

// Owns a compression context for the duration of one frame.
struct CCtxHolder {
  VARN_CCtx* cctx = VARN_createCCtx();
  ~CCtxHolder() { VARN_freeCCtx(cctx); }
};

// Writes ranges of an output ring on a thread of its own, in order, so that
// the copy into the page cache or the pipe overlaps compression or decoding.
// The producer asks before it writes into a part of the ring that a queued
// range still holds.
class RingWriter {
 public:
  explicit RingWriter(FILE* out) : out_(out), thread_([this] { run(); }) {}
  RingWriter(const RingWriter&) = delete;
  RingWriter& operator=(const RingWriter&) = delete;
  ~RingWriter() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // Queues [p, p + n) for writing; false once a write has failed.
  bool put(const unsigned char* p, size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return false;
    if (n) queue_.push_back({p, n});
    wake_.notify_all();
    return true;
  }
  // Waits until no queued range overlaps [p, p + n).
  void waitClear(const unsigned char* p, size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] {
      if (failed_) return true;
      for (const Range& r : queue_)
        if (r.p < p + n && p < r.p + r.n) return false;
      return true;
    });
  }
  // Waits until everything queued is written; false (with the error number
  // of the failure) when a write failed.
  bool drain(int& error) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return failed_ || queue_.empty(); });
    error = error_;
    return !failed_;
  }

 private:
  struct Range {
    const unsigned char* p;
    size_t n;
  };
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || (!queue_.empty() && !failed_); });
      if (queue_.empty() || failed_) {
        if (stop_) return;
        continue;
      }
      Range const r = queue_.front();
      lock.unlock();
      bool const ok = writeThrough(out_, r.p, r.n);
      int const e = errno;
      lock.lock();
      queue_.pop_front();
      if (!ok) {
        failed_ = true;
        error_ = e;
      }
      done_.notify_all();
    }
  }
  FILE* out_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Range> queue_;
  bool stop_ = false, failed_ = false;
  int error_ = 0;
  std::thread thread_;
};

// Compressed output: the compressor writes into a ring of the tool's own and
// the RingWriter writes each filled piece out while compression goes on.
class Sink {
 public:
  Sink(FILE* out, CodecResult& result, const std::string& name)
      : result_(result), name_(name), writer_(out ? new RingWriter(out) : nullptr) {
    ring_.reserveFresh(kRingBytes);
  }
  // n (at most kIoChunk) writable bytes for the next piece.
  unsigned char* room(size_t n) {
    if (kRingBytes - pos_ < n) pos_ = 0;
    if (writer_) writer_->waitClear(ring_.data() + pos_, n);
    return ring_.data() + pos_;
  }
  // Queues the first n bytes of the last room() for writing.
  bool commit(size_t n) {
    if (writer_ && !writer_->put(ring_.data() + pos_, n)) return failed();
    pos_ += n;
    result_.bytesOut += n;
    return true;
  }
  bool put(const void* data, size_t n) {
    std::memcpy(room(n), data, n);
    return commit(n);
  }
  // Waits until everything queued is written.
  bool finish() {
    int e = 0;
    if (writer_ && !writer_->drain(e)) return failed();
    return true;
  }

 private:
  static constexpr size_t kRingBytes = 4 * kIoChunk;
  bool failed() {
    int e = 0;
    writer_->drain(e);
    errno = e;
    result_.code = kExitIo;
    result_.message = ioMessage(("write error on " + name_).c_str());
    return false;
  }
  CodecResult& result_;
  const std::string& name_;
  ByteBuffer ring_;  // not cleared: a small output touches only its first pages
  size_t pos_ = 0;
  std::unique_ptr<RingWriter> writer_;
};

uint64_t referenceHash(const std::vector<unsigned char>& ref) { return VARN_XXH64(ref.data(), ref.size(), 0); }

}  // namespace

unsigned windowLogFor(uint64_t bytes) {
  unsigned log = 10;
  while (log < 63 && (1ull << log) < bytes) ++log;
  return log;
}

size_t readSome(FILE* in, unsigned char* dst, size_t size) {
  size_t done = 0;
  while (done < size) {
    size_t const n = std::fread(dst + done, 1, size - done, in);
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool longDistanceAvailable() {
  static int known = -1;
  if (known < 0) {
    CCtxHolder h;
    unsigned char src[64] = {0};
    unsigned char dst[256];
    size_t r = VARN_CCtx_setParameter(h.cctx, VARN_p_longDistanceMode, VARN_switchOn);
    if (!VARN_isError(r)) r = VARN_compress2(h.cctx, dst, sizeof dst, src, sizeof src);
    known = VARN_isError(r) ? 0 : 1;
  }
  return known == 1;
}

CodecResult compressFailure(size_t err, const CodecOptions& o, uint64_t knownSize) {
  switch (VARN_getErrorCode(err)) {
    case VARN_errUnsupportedParameter:
    case VARN_errParameterOutOfBounds: {
      VARN_CParams const cp = VARN_getCParams(o.level, knownSize == kUnknownSize ? 0 : knownSize, 0);
      unsigned const wlog = o.longWindowLog ? o.longWindowLog : cp.windowSizeLog;
      std::string m = "compression level " + std::to_string(o.level) + " cannot be used here: the library answers \"" +
                      VARN_getErrorName(err) + "\"";
      if (o.longWindowLog || (cp.strategy >= VARN_btopt && wlog >= 27)) {
        int lower = o.level - 1;
        for (; lower > 1; --lower) {
          VARN_CParams const lp = VARN_getCParams(lower, knownSize == kUnknownSize ? 0 : knownSize, 0);
          if (lp.strategy < VARN_btopt || lp.windowSizeLog < 27) break;
        }
        m += " (with a window of " + humanSize(1ull << wlog) + " this level needs long-distance matching, which "
             "this build of the library lacks); pass -" + std::to_string(lower) + " or a lower level";
        if (knownSize == kUnknownSize) m += ", or compress a file rather than standard input so the window fits the size";
        if (o.longWindowLog) m += ", or leave out --long";
      } else {
        m += "; pass another level";
      }
      return fail(kExitUsage, m);
    }
    case VARN_errWrongSourceSize:
      return fail(kExitIo, "the input changed size while being read");
    case VARN_errOutOfMemory:
      return fail(kExitIo, "out of memory");
    default:
      return fail(kExitIo, libraryMessage("compression failed", err));
  }
}

namespace {

// Sets the frame parameters of one compression on `cctx`: level, checksum,
// pledged size, dictionary or delta reference, long window.
size_t configure(VARN_CCtx* cctx, const CodecOptions& o, uint64_t knownSize) {
  size_t r = VARN_CCtx_setParameter(cctx, VARN_p_level, o.level);
  if (!VARN_isError(r)) r = VARN_CCtx_setParameter(cctx, VARN_p_storeChecksum, o.checksum ? 1 : 0);
  if (!VARN_isError(r) && knownSize != kUnknownSize) r = VARN_CCtx_setPledgedSrcSize(cctx, knownSize);
  if (!VARN_isError(r) && o.dict) r = VARN_CCtx_loadDictionary(cctx, o.dict->data(), o.dict->size());
  unsigned windowLog = o.longWindowLog;
  bool ldm = o.longWindowLog != 0 && longDistanceAvailable();
  if (!VARN_isError(r) && o.reference) {
    // The window covers the reference and the new content, so that every
    // byte of the reference stays reachable to the end of the input.
    uint64_t const span = o.reference->size() + (knownSize == kUnknownSize ? o.reference->size() : knownSize);
    windowLog = std::max(windowLog, std::min(windowLogFor(span), kLargestWindowLog));
    ldm = longDistanceAvailable();
    if (!ldm) {
      // Without long-distance matching the strategy's own tables must index
      // the reference: give the hash table one entry for every position, up
      // to a bounded size.
      VARN_CParams const cp = VARN_getCParams(o.level, span, 0);
      unsigned const hashLog = std::max(cp.hashTableLog, std::min(windowLog, 26u));
      r = VARN_CCtx_setParameter(cctx, VARN_p_hashTableLog, static_cast<int>(hashLog));
      if (!VARN_isError(r) && cp.strategy >= VARN_greedy)
        r = VARN_CCtx_setParameter(cctx, VARN_p_chainTableLog,
                                   static_cast<int>(std::max(cp.chainTableLog, std::min(windowLog, 25u))));
    }
    if (!VARN_isError(r)) r = VARN_CCtx_refPrefix(cctx, o.reference->data(), o.reference->size());
  }
  if (!VARN_isError(r) && windowLog) r = VARN_CCtx_setParameter(cctx, VARN_p_windowSizeLog, static_cast<int>(windowLog));
  if (!VARN_isError(r) && ldm) r = VARN_CCtx_setParameter(cctx, VARN_p_longDistanceMode, VARN_switchOn);
  return r;
}

CodecResult compressViaStream(FILE* in, uint64_t knownSize, FILE* out, const CodecOptions& o, Progress& progress) {
  CodecResult result;
  CCtxHolder h;
  if (!h.cctx) return fail(kExitIo, "out of memory");
  if (size_t r = configure(h.cctx, o, knownSize); VARN_isError(r)) return compressFailure(r, o, knownSize);
  Sink sink(out, result, o.outName);
  if (o.reference) {
    unsigned char mark[kReferenceMarkBytes];
    unsigned char payload[kReferenceMarkPayload];
    putReferenceMarkPayload(payload, ReferenceMark{o.reference->size(), referenceHash(*o.reference)});
    size_t const n = VARN_writeSkippableFrame(mark, sizeof mark, payload, sizeof payload, kReferenceMarkVariant);
    if (VARN_isError(n)) return fail(kExitIo, libraryMessage("cannot write the reference mark", n));
    if (!sink.put(mark, n)) return result;
  }

  if (MappedInput map; knownSize != kUnknownSize && knownSize >= kIoChunk && map.open(in, knownSize)) {
    // The library reads the mapped file in place (stable input): no copy into
    // its own window buffer, and one contiguous history. Pages further behind
    // than the window are dropped as the frame advances, so memory stays
    // bounded like the buffered path's.
    map.startPaging();
    size_t r = VARN_CCtx_setParameter(h.cctx, VARN_p_stableInput, 1);
    if (VARN_isError(r)) return compressFailure(r, o, knownSize);
    VARN_CParams const cp = VARN_getCParams(o.level, knownSize, o.dict ? o.dict->size() : 0);
    unsigned const windowLog = std::max({cp.windowSizeLog, o.longWindowLog, o.reference ? kLargestWindowLog : 0u});
    size_t const size = static_cast<size_t>(knownSize);
    VARN_InBuffer input{map.data(), 0, 0};
    while (input.pos < size || input.size < size) {
      input.size = std::min(size, input.size + 4 * kIoChunk);
      bool const last = input.size == size;
      for (;;) {
        VARN_OutBuffer output{sink.room(kIoChunk), kIoChunk, 0};
        size_t const left = VARN_compressStream2(h.cctx, &output, &input, last ? VARN_finishFrame : VARN_keepGoing);
        if (VARN_isError(left)) return compressFailure(left, o, knownSize);
        if (!sink.commit(output.pos)) return result;
        if (last ? left == 0 : input.pos == input.size) break;
      }
      result.bytesIn = input.pos;
      size_t const reach = (size_t(1) << windowLog) + kIoChunk;
      map.advance(input.size, input.pos > reach + kIoChunk ? input.pos - reach : 0);
      progress.update(result.bytesIn, result.bytesOut);
      if (last) break;
    }
    if (!sink.finish()) return result;
    if (!map.unchanged()) return fail(kExitIo, "the input changed size while being read");
    return result;
  }
  ByteBuffer inBuf;
  inBuf.reserveFresh(kIoChunk);
  bool last = false;
  size_t carry = 0;  // a byte read ahead to tell the end of the input
  bool haveCarry = false;
  while (!last) {
    size_t n = 0;
    if (haveCarry) inBuf[n++] = static_cast<unsigned char>(carry);
    n += readSome(in, inBuf.data() + n, inBuf.size() - n);
    if (std::ferror(in)) return fail(kExitIo, ioMessage("read error"));
    last = n < inBuf.size();
    if (!last) {
      int const c = std::getc(in);
      if (c == EOF) {
        last = true;
        haveCarry = false;
      } else {
        carry = static_cast<unsigned char>(c);
        haveCarry = true;
      }
    }
    result.bytesIn += n;
    VARN_InBuffer input{inBuf.data(), n, 0};
    VARN_EndDirective const mode = last ? VARN_finishFrame : VARN_keepGoing;
    for (;;) {
      VARN_OutBuffer output{sink.room(kIoChunk), kIoChunk, 0};
      size_t const left = VARN_compressStream2(h.cctx, &output, &input, mode);
      if (VARN_isError(left)) return compressFailure(left, o, knownSize);
      if (!sink.commit(output.pos)) return result;
      if (last ? left == 0 : input.pos == input.size) break;
    }
    progress.update(result.bytesIn, result.bytesOut);
  }
  sink.finish();
  return result;
}

// What the tool learnt from the header of the frame the decoder is about to read.
struct FrameNote {
  bool known = false;
  uint64_t windowBytes = 0;
  unsigned dictionaryId = 0;
};

CodecResult withCounts(CodecResult f, const CodecResult& so_far) {
  f.bytesIn = so_far.bytesIn;
  f.bytesOut = so_far.bytesOut;
  return f;
}

std::string windowAdvice(uint64_t windowBytes, unsigned limitLog) {
  unsigned const log = windowLogFor(windowBytes);
  std::string m = "the frame needs a window of " + humanSize(windowBytes) + " (window log " + std::to_string(log) +
                  "), more than the limit of " + humanSize(1ull << limitLog);
  if (log > kLargestWindowLog) return m + ", and more than this decoder can accept";
  uint64_t const mib = (windowBytes + (1u << 20) - 1) >> 20;
  return m + ": pass --memory=" + std::to_string(mib) + "MiB or --long=" + std::to_string(log);
}

// Decoder errors as the user should read them, given the frame's header.
CodecResult decodeFailure(size_t err, const CodecOptions& o, const FrameNote& frame) {
  unsigned const limitLog = o.maxWindowLog ? o.maxWindowLog : kDefaultMaxWindowLog;
  switch (VARN_getErrorCode(err)) {
    case VARN_errUnknownMagic:
      return fail(kExitData, "not in varn format");
    case VARN_errFrameNeedsTooMuchMemory:
      if (frame.known) return fail(kExitData, windowAdvice(frame.windowBytes, limitLog));
      return fail(kExitData, "the frame needs a larger window than the limit of " + humanSize(1ull << limitLog) +
                                 " (raise it with --memory=SIZE or --long=N)");
    case VARN_errChecksumMismatch:
      if (o.reference) return fail(kExitData, "checksum mismatch: the data is corrupt, or " + o.referenceName +
                                                  " is not the reference it was compressed against");
      return fail(kExitData, "checksum mismatch: the data is corrupt");
    case VARN_errDictionaryMismatch:
      if (frame.known && frame.dictionaryId)
        return fail(kExitData, "the frame needs the dictionary with ID " + std::to_string(frame.dictionaryId) +
                                   (o.dict ? "; " + o.dictName + " is another one" : ": pass it with -D DICT"));
      return fail(kExitData, o.dict ? "the frame was compressed with another dictionary"
                                    : "the frame needs a dictionary (-D DICT)");
    case VARN_errCorruptDictionary:
      return fail(kExitData, "the dictionary is corrupt");
    case VARN_errOutOfMemory:
      return fail(kExitIo, "out of memory");
    default:
      return fail(kExitData, libraryMessage("corrupt frame", err));
  }
}

}  // namespace

CodecResult compressStream(FILE* in, uint64_t knownSize, FILE* out, const CodecOptions& options,
                           Progress& progress) {
  // -T with a dictionary or a reference stays on one context: every job
  // would need the whole dictionary or reference as its history.
  if (options.threads && !options.dict && !options.reference && threadsAvailable())
    return compressJobs(in, knownSize, out, options, progress);
  return compressViaStream(in, knownSize, out, options, progress);
}

// Decoding goes through the bufferless interface into a ring of the tool's
// own: each block is decoded straight into the ring and written out from
// there, so the bytes are not copied once more out of a decoder buffer. The
// ring holds a window and at least two blocks' room: a block decoded at the
// start of the ring after a wrap still finds the window's older part at the
// ring's end, which the decoder keeps as a second history segment.
//
// Each block is offered the room of a block and of its literals beyond it,
// so that the decoder can keep large literal sections in the ring as it does
// when decoding in memory. It does so only where the room holds no history:
// after a wrap the older segment is therefore declared as the ring's last
// part only (at least a window, up to half the ring), and dropped once the
// current segment alone reaches that far back.
CodecResult decompressStream(FILE* in, FILE* out, const CodecOptions& o, Progress& progress) {
  CodecResult result;
  struct Holder {
    VARN_DCtx* dctx = VARN_createDCtx();
    VARN_DDict* dict = nullptr;
    VARN_DDict* reference = nullptr;
    ~Holder() {
      VARN_freeDCtx(dctx);
      VARN_freeDDict(dict);
      VARN_freeDDict(reference);
    }
  } h;
  if (!h.dctx) return fail(kExitIo, "out of memory");
  unsigned limitLog = o.maxWindowLog ? o.maxWindowLog : kDefaultMaxWindowLog;
  unsigned dictId = 0;
  if (o.dict) {
    h.dict = VARN_createDDict_advanced(o.dict->data(), o.dict->size(), VARN_callerOwned, VARN_detectKind,
                                       VARN_CustomMem{nullptr, nullptr, nullptr});
    if (!h.dict) return fail(kExitData, "cannot load the dictionary " + o.dictName + ": it is corrupt");
    dictId = VARN_getDictID_fromDict(o.dict->data(), o.dict->size());
  }
  if (o.reference) {
    // The reference is raw history, whatever its first bytes look like.
    h.reference = VARN_createDDict_advanced(o.reference->data(), o.reference->size(), VARN_callerOwned,
                                            VARN_contentOnly, VARN_CustomMem{nullptr, nullptr, nullptr});
    if (!h.reference) return fail(kExitIo, "out of memory");
  }
  // Input: a regular file is read ahead by a thread of its own, in large
  // pieces that the decoder reads in place; anything else is read in
  // kIoChunk pieces into inBuf.
  ByteBuffer inBuf;
  const unsigned char* inData = nullptr;
  size_t have = 0, pos = 0;
  bool eof = false;
  std::unique_ptr<ReadAhead> ahead;
  struct stat st;
  if (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) >= kIoChunk &&
      lseek(fileno(in), 0, SEEK_CUR) == 0) {
    ahead.reset(new ReadAhead(fileno(in)));
  } else {
    inBuf.reserveFresh(kIoChunk);
    inData = inBuf.data();
  }
  // Keeps what is left and reads more behind it.
  auto refill = [&]() -> bool {
    if (ahead) {
      uint64_t const before = ahead->total();
      if (!ahead->next(inData, have, pos, eof)) return false;
      pos = 0;
      result.bytesIn += ahead->total() - before;
      return true;
    }
    std::memmove(inBuf.data(), inBuf.data() + pos, have - pos);
    have -= pos;
    pos = 0;
    size_t const n = readSome(in, inBuf.data() + have, inBuf.size() - have);
    if (std::ferror(in)) return false;
    if (n == 0) eof = true;
    have += n;
    result.bytesIn += n;
    return true;
  };
  ByteBuffer ring;
  Prefault prefault;  // after the ring: stops before the ring is freed
  size_t ringPos = 0, flushed = 0;
  std::unique_ptr<RingWriter> writer(out ? new RingWriter(out) : nullptr);
  auto writeFailed = [&] {
    int e = 0;
    writer->drain(e);
    errno = e;
    result.code = kExitIo;
    result.message = ioMessage(("write error on " + o.outName).c_str());
  };
  auto flush = [&]() -> bool {
    size_t const n = ringPos - flushed;
    if (writer && !writer->put(ring.data() + flushed, n)) {
      writeFailed();
      return false;
    }
    result.bytesOut += n;
    flushed = ringPos;
    return true;
  };
  // Everything handed to the writer is written (before the ring is reused or
  // released, and at the end).
  auto drain = [&]() -> bool {
    int e = 0;
    if (writer && !writer->drain(e)) {
      writeFailed();
      return false;
    }
    return true;
  };
  // Each block is decoded into kRoom bytes of the ring: a block, the
  // literals the decoder may keep after it (placed 128 KiB + 32 on, with 32
  // bytes of slack) and a margin. The ring wraps when less than that is
  // left, so after a wrap the window's older part ends at least kRoom before
  // the ring's end; with a ring of a window and 2 x kRoom, a block's output
  // never reaches history still needed, and the decoder puts literals only
  // where no history is.
  constexpr size_t kRoom = 2 * VARN_BLOCKSIZE_MAX + 192;
  // The one byte of the stand-in older segment that replaces the real one
  // when it is dropped (a frame within its window never reaches it).
  unsigned char standIn = 0;
  size_t olderReach = 0;  // after a wrap: the older segment is dropped when ringPos reaches this
  FrameNote frame;
  bool inFrame = false;     // a frame (or skippable frame) has begun
  bool any = false;
  bool frameEnded = false;  // at least one frame was decoded completely
  bool referenced = false;  // a reference mark was read: the next frame is a delta frame
  for (;;) {
    if (!inFrame) {
      // A frame starts: look at its header first.
      if (have - pos < kReferenceMarkBytes && !eof) {
        if (!refill()) return withCounts(fail(kExitIo, ioMessage("read error")), result);
        continue;
      }
      if (pos == have) break;
      any = true;
      const unsigned char* const p = inData + pos;
      size_t const n = have - pos;
      ReferenceMark mark;
      frame = FrameNote();
      VARN_FrameHeader fh;
      const VARN_DDict* use = h.dict;
      if (readReferenceMark(p, n, mark)) {
        if (!o.reference)
          return withCounts(fail(kExitUsage, "the data was compressed against a reference file of " +
                                                 std::to_string(mark.size) + " bytes: pass it with --delta=FILE"),
                            result);
        if (mark.size != o.reference->size() || mark.hash != referenceHash(*o.reference))
          return withCounts(fail(kExitData, o.referenceName + " is not the reference the data was compressed "
                                                "against (that one has " + std::to_string(mark.size) + " bytes)"),
                            result);
        referenced = true;
      }
      if (n >= VARN_SKIPPABLEHEADERSIZE && (frames_detail::le32(p) & VARN_MAGIC_SKIPPABLE_MASK) == VARN_MAGIC_SKIPPABLE_START) {
        // Skippable frames are passed over here, in pieces: their declared
        // size (up to 4 GiB) is never held in memory.
        uint64_t left = VARN_SKIPPABLEHEADERSIZE + uint64_t(frames_detail::le32(p + 4));
        for (;;) {
          size_t const take = static_cast<size_t>(std::min<uint64_t>(left, have - pos));
          pos += take;
          left -= take;
          if (left == 0) break;
          if (eof) return withCounts(fail(kExitData, "truncated input: the last frame is incomplete"), result);
          if (!refill()) return withCounts(fail(kExitIo, ioMessage("read error")), result);
        }
        frameEnded = true;
        continue;
      }
      if (n >= 5 && VARN_getFrameHeader(&fh, p, n) == 0 && fh.kind == VARN_regularKind) {
        frame.known = true;
        frame.windowBytes = fh.windowBytes;
        frame.dictionaryId = fh.dictionaryId;
        if (referenced) {
          // The reference is history that the frame counts in its window.
          referenced = false;
          use = h.reference;
          unsigned const need = windowLogFor(fh.windowBytes);
          if (need > limitLog && need <= kLargestWindowLog) limitLog = need;
        }
        if (fh.dictionaryId && fh.dictionaryId != dictId) {
          std::string m = "the frame needs the dictionary with ID " + std::to_string(fh.dictionaryId);
          if (!o.dict) m += ": pass it with -D DICT";
          else if (dictId) m += "; " + o.dictName + " has ID " + std::to_string(dictId);
          else m += "; " + o.dictName + " is raw content without an ID";
          return withCounts(fail(kExitData, m), result);
        }
        if (fh.windowBytes > (1ull << limitLog))
          return withCounts(fail(kExitData, windowAdvice(fh.windowBytes, limitLog)), result);
        uint64_t const content = fh.contentSize == VARN_unknownSizeMark ? ~0ull : fh.contentSize;
        // Blocks decoded within a window after a wrap read history from two
        // segments, which costs little; a ring of three windows (at least
        // 4 MiB, at most a window and 16 MiB) keeps the writes large. A
        // larger ring decoded no faster and costs fresh pages, whose first
        // touch can take longer than decoding into them.
        uint64_t const window = fh.windowBytes;
        uint64_t const slack = std::max({uint64_t(2 * kRoom), std::min<uint64_t>(2 * window, 16u << 20),
                                         window < (4u << 20) ? (4u << 20) - window : 0});
        // A frame that fits whole never wraps (content + kRoom, and no
        // overflow for an unknown size); any other ring holds a window and
        // twice kRoom, as wrapping needs.
        uint64_t const span = content < window + slack - kRoom ? content + kRoom : window + slack;
        size_t const minimum = VARN_decodingBufferSize_min(fh.windowBytes, fh.contentSize);
        size_t const size = static_cast<size_t>(std::max<uint64_t>(span, VARN_isError(minimum) ? 0 : minimum));
        if (ring.size() < size) {
          if (!drain()) return result;
          prefault.finish();
          ring.reserveFresh(size);
          // The first pass through a large ring meets only fresh pages.
          if (size >= kPrefaultFrom) prefault.start(ring.data(), ring.size(), kIoChunk);
        }
      }
      size_t const r = VARN_decompressBegin_usingDDict(h.dctx, use);
      if (VARN_isError(r)) return withCounts(fail(kExitIo, libraryMessage("cannot start decoding", r)), result);
      ringPos = flushed = 0;
      olderReach = 0;
      inFrame = true;
    }
    size_t const need = VARN_nextSrcSizeToDecompress(h.dctx);
    if (need == 0) {
      if (!flush()) return result;
      inFrame = false;
      frameEnded = true;
      progress.update(result.bytesIn, result.bytesOut);
      continue;
    }
    if (have - pos < need) {
      if (eof) return withCounts(fail(kExitData, "truncated input: the last frame is incomplete"), result);
      if (!refill()) return withCounts(fail(kExitIo, ioMessage("read error")), result);
      continue;
    }
    VARN_NextInputType const type = VARN_nextInputType(h.dctx);
    if ((type == VARN_expectBlockBody || type == VARN_expectLastBlockBody) && ring.size() - ringPos < kRoom) {
      if (!flush()) return result;
      if (frame.known) {
        // Declare only the ring's last `keep` bytes as the older segment.
        // A history segment is replaced by inserting another: first the
        // stand-in (the whole pass becomes the older segment, then is
        // forgotten), then the part kept, which the next block's
        // discontinuity turns into the older segment.
        size_t const window = static_cast<size_t>(std::min<uint64_t>(frame.windowBytes, ringPos));
        size_t const keep = std::max(window, (ringPos - kRoom) / 2);
        VARN_insertBlock(h.dctx, &standIn, 1);
        VARN_insertBlock(h.dctx, ring.data() + ringPos - keep, keep);
        olderReach = keep;
      }
      ringPos = flushed = 0;
    }
    if (olderReach && ringPos >= olderReach) {
      // The current segment reaches as far back as the older one did.
      VARN_insertBlock(h.dctx, &standIn, 1);
      VARN_insertBlock(h.dctx, ring.data(), ringPos);
      olderReach = 0;
    }
    if (ring.empty()) ring.reserveFresh(kRoom);  // a frame whose header the tool could not read: the decoder tells
    // The decoder writes only here; the writer must be done with it.
    size_t const room = std::min(ring.size() - ringPos, kRoom);
    if (writer) writer->waitClear(ring.data() + ringPos, room);
    size_t const r = VARN_decompressContinue(h.dctx, ring.data() + ringPos, room, inData + pos, need);
    if (VARN_isError(r)) {
      CodecResult f = decodeFailure(r, o, frame);
      if (frameEnded && VARN_getErrorCode(r) == VARN_errUnknownMagic)
        f.message = "unknown data after the last frame (not in varn format)";
      return withCounts(f, result);
    }
    pos += need;
    ringPos += r;
    if (ringPos - flushed >= std::clamp(ring.size() / 4, kIoChunk, kWriteStep)) {
      if (!flush()) return result;
      progress.update(result.bytesIn, result.bytesOut);
    }
  }
  if (!drain()) return result;
  if (!any) return fail(kExitData, "empty input: no frame");
  if (inFrame) return withCounts(fail(kExitData, "truncated input: the last frame is incomplete"), result);
  if (ahead && ahead->total() != static_cast<uint64_t>(st.st_size))
    return withCounts(fail(kExitIo, "the input changed size while being read"), result);
  return result;
}

}  // namespace varn_cli
