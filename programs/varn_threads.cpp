// Multi-threaded compression of the varn tool.
//
// The input is cut into jobs whose size depends only on the level and the
// input size, never on the thread count. Job k is compressed in a context of
// its own as a frame of its own whose history (a raw-content prefix) is the
// end of the input before it, up to a bound; the repeat offsets of that
// context are invalidated, because the decoder enters job k with the repeat
// offsets that job k-1 left, which job k's context cannot know. The frame
// written is then
//   job 0's frame header, the blocks of every job in order, the last job's
//   last block, and the checksum of the whole input
// (each later job's own frame header is cut off, and the last job's checksum
// is replaced). Every block refers only to the job's data and its history,
// both inside the frame's window, so any decoder reads the frame, and since a
// job's output depends on nothing but its bytes and its history, the frame is
// the same for every thread count, one included.
//
// Memory: at most threads + 2 jobs are in flight (history and input, output
// bound), plus one compression context per thread; a mapped input file is
// read in place.
#include "varn_threads.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "varn.h"
#include "varn_mapped.h"

namespace varn_cli {

namespace {

struct Plan {
  VARN_CParams cparams;     // of every job but the first
  unsigned frameWindowLog;  // of the frame, and of job 0
  size_t jobSize;
  size_t history;
};

// Job size and history by strategy: fast strategies index a whole window of
// history cheaply; the slower a strategy inserts, the smaller the history and
// the job, so that a large input still makes enough jobs for every thread.
//
// The frame's window is twice the jobs' own: a job's context may refer to its
// history, as to any dictionary, until its position is a window past the
// history's end, so from up to history + window bytes back. Job 0, which has
// no history, is compressed with the frame's window, and its header is the
// frame's. A window of 2^27 or more (the decoder's default limit) is the
// frame's and the jobs take half of it, so that -T never asks the decoder for
// more than the same command without -T.
Plan planFor(int level, uint64_t knownSize, unsigned longWindowLog) {
  Plan p;
  p.cparams = VARN_getCParams(level, knownSize == kUnknownSize ? 0 : knownSize, 0);
  if (longWindowLog) p.cparams.windowSizeLog = longWindowLog;
  p.frameWindowLog = p.cparams.windowSizeLog + 1;
  if (p.cparams.windowSizeLog >= kDefaultMaxWindowLog || p.frameWindowLog > kLargestWindowLog) {
    p.frameWindowLog = p.cparams.windowSizeLog;
    --p.cparams.windowSizeLog;
  }
  size_t const window = size_t(1) << p.cparams.windowSizeLog;
  if (p.cparams.strategy < VARN_greedy) {
    p.jobSize = std::max<size_t>(size_t(2) << 20, 4 * window);
    p.history = window;
  } else if (p.cparams.strategy < VARN_btopt) {
    p.jobSize = std::max<size_t>(size_t(2) << 20, 2 * window);
    p.history = window / 4;
  } else {
    p.jobSize = std::max<size_t>(size_t(2) << 20, window / 2);
    p.history = window / 4;
  }
  // Long windows (--long) keep their history but not jobs of several
  // windows: a job's buffers are held once per job in flight.
  p.jobSize = std::min<size_t>(p.jobSize, size_t(64) << 20);
  return p;
}

struct Job {
  const unsigned char* history = nullptr;
  size_t historySize = 0;
  const unsigned char* data = nullptr;
  size_t size = 0;
  bool first = false, last = false;
  ByteBuffer input;   // stream input: history then data
  ByteBuffer output;
  size_t outStart = 0, outSize = 0;
  size_t error = 0;
  bool done = false;
};

struct Worker {
  VARN_CCtx* cctx = VARN_createCCtx();
  VARN_CCtxParams* params = nullptr;
  bool paramsForFirst = false;
  ~Worker() {
    VARN_freeCCtx(cctx);
    VARN_freeCCtxParams(params);
  }
};

// Compresses one job into job.output[outStart, outStart + outSize).
void runJob(Worker& w, Job& job, const Plan& plan, const CodecOptions& o, uint64_t knownSize) {
  if (!w.params || job.first || w.paramsForFirst) {
    VARN_freeCCtxParams(w.params);
    w.paramsForFirst = job.first;
    VARN_Params p;
    p.cParams = plan.cparams;
    if (job.first) p.cParams.windowSizeLog = plan.frameWindowLog;
    p.fParams.storeContentSize = 1;
    p.fParams.storeChecksum = o.checksum ? 1 : 0;
    p.fParams.omitDictID = 1;
    w.params = VARN_createCCtxParams();
    if (!w.params) {
      job.error = size_t(0) - size_t(VARN_errOutOfMemory);
      return;
    }
    size_t r = VARN_CCtxParams_init_advanced(w.params, p);
    if (!VARN_isError(r) && o.longWindowLog && longDistanceAvailable())
      r = VARN_CCtxParams_setParameter(w.params, VARN_p_longDistanceMode, VARN_switchOn);
    if (VARN_isError(r)) {
      job.error = r;
      return;
    }
  }
  // The frame header of job 0 is the frame's: it carries the content size
  // when it is known. Later jobs pledge their own size, which keeps their
  // parameters from being shrunk for an input of unknown size.
  unsigned long long pledged = job.size;
  if (job.first) pledged = knownSize != kUnknownSize ? knownSize : job.last ? job.size : VARN_unknownSizeMark;
  size_t r = VARN_compressBegin_advanced_internal(w.cctx, job.historySize ? job.history : nullptr, job.historySize,
                                                  VARN_contentOnly, VARN_sparseLoad, nullptr, w.params, pledged);
  if (VARN_isError(r)) {
    job.error = r;
    return;
  }
  if (!job.first) VARN_invalidateRepCodes(w.cctx);
  size_t const capacity = VARN_compressBound(job.size) + VARN_FRAMEHEADERSIZE_MAX + 8;
  job.output.reserveFresh(capacity);
  r = job.last ? VARN_compressEnd(w.cctx, job.output.data(), capacity, job.data, job.size)
               : VARN_compressContinue(w.cctx, job.output.data(), capacity, job.data, job.size);
  if (VARN_isError(r)) {
    job.error = r;
    return;
  }
  size_t header = 0;
  if (!job.first) {
    header = VARN_frameHeaderSize(job.output.data(), r);
    if (VARN_isError(header)) {
      job.error = header;
      return;
    }
  }
  job.outStart = header;
  job.outSize = r - header;
}

}  // namespace

bool threadsAvailable() { return true; }

CodecResult compressJobs(FILE* in, uint64_t knownSize, FILE* out, const CodecOptions& o, Progress& progress) {
  CodecResult result;
  Plan const plan = planFor(o.level, knownSize, o.longWindowLog);
  // No more threads than jobs: a small input is one job on one thread.
  unsigned threads = std::max(1u, o.threads);
  if (knownSize != kUnknownSize)
    threads = static_cast<unsigned>(std::min<uint64_t>(threads, std::max<uint64_t>(1, (knownSize + plan.jobSize - 1) / plan.jobSize)));
  MappedInput map;
  bool const mapped = knownSize != kUnknownSize && knownSize > 0 && map.open(in, knownSize);
  // A job for each thread, one being written and one being read.
  size_t const slots = static_cast<size_t>(threads) + 2;
  std::vector<Job> jobs(slots);

  std::mutex mutex;
  std::condition_variable wake;     // workers: a job was queued or the run ends
  std::condition_variable finished; // main thread: a job is done
  std::deque<Job*> queue;
  bool stop = false;
  std::vector<std::thread> pool;
  std::vector<std::unique_ptr<Worker>> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back(new Worker());
    if (!workers.back()->cctx) return CodecResult{kExitIo, "out of memory"};
  }
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      Worker& w = *workers[t];
      for (;;) {
        Job* job;
        {
          std::unique_lock<std::mutex> lock(mutex);
          wake.wait(lock, [&] { return stop || !queue.empty(); });
          if (queue.empty()) return;
          job = queue.front();
          queue.pop_front();
        }
        runJob(w, *job, plan, o, knownSize);
        {
          std::lock_guard<std::mutex> lock(mutex);
          job->done = true;
        }
        finished.notify_all();
      }
    });
  }
  // On every way out: jobs not started are dropped, running ones finish.
  struct Joiner {
    std::mutex& m;
    std::condition_variable& c;
    bool& stop;
    std::vector<std::thread>& pool;
    std::deque<Job*>& queue;
    ~Joiner() {
      {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
        queue.clear();
      }
      c.notify_all();
      for (std::thread& t : pool) t.join();
    }
  } joiner{mutex, wake, stop, pool, queue};

  VARN_XXH64_state_t* const hash = VARN_XXH64_createState();
  if (!hash) return CodecResult{kExitIo, "out of memory"};
  struct HashFree {
    VARN_XXH64_state_t* h;
    ~HashFree() { VARN_XXH64_freeState(h); }
  } hashFree{hash};
  VARN_XXH64_reset(hash, 0);

  size_t const windowBytes = size_t(1) << plan.cparams.windowSizeLog;
  uint64_t offset = 0;     // input bytes given to jobs so far
  uint64_t submitted = 0;  // jobs queued
  uint64_t written = 0;    // jobs written out
  bool inputDone = false;
  int carry = EOF;         // a byte read ahead to tell the end of a stream
  result.threadsUsed = threads;
  result.memoryBytes = threads * VARN_estimateCCtxSize_usingCParams(plan.cparams) +
                       slots * (VARN_compressBound(plan.jobSize) + (mapped ? 0 : plan.history + plan.jobSize));

  auto fill = [&](Job& job, uint64_t index) -> bool {
    job.done = false;
    job.error = 0;
    job.first = index == 0;
    if (mapped) {
      size_t const at = static_cast<size_t>(offset);
      job.size = static_cast<size_t>(std::min<uint64_t>(plan.jobSize, knownSize - offset));
      job.historySize = std::min(plan.history, at);
      job.history = map.data() + at - job.historySize;
      job.data = map.data() + at;
      job.last = offset + job.size == knownSize;
    } else {
      // History: the end of the previous job's history and data, which sit
      // one after the other in its buffer.
      const Job* const prev = index ? &jobs[(index - 1) % slots] : nullptr;
      size_t const prevTotal = prev ? prev->historySize + prev->size : 0;
      size_t const h = std::min(plan.history, prevTotal);
      job.input.reserveFresh(plan.history + plan.jobSize);
      if (h) std::memcpy(job.input.data(), prev->input.data() + prevTotal - h, h);
      size_t n = 0;
      if (carry != EOF) {
        job.input[h] = static_cast<unsigned char>(carry);
        n = 1;
        carry = EOF;
      }
      n += readSome(in, job.input.data() + h + n, plan.jobSize - n);
      if (std::ferror(in)) return false;
      job.last = n < plan.jobSize || (carry = std::getc(in)) == EOF;
      job.history = job.input.data();
      job.historySize = h;
      job.data = job.input.data() + h;
      job.size = n;
    }
    VARN_XXH64_update(hash, job.data, job.size);
    offset += job.size;
    result.bytesIn = offset;
    inputDone = job.last;
    return true;
  };

  while (written < submitted || !inputDone) {
    // Queue jobs while a slot is free (its output written).
    while (!inputDone && submitted - written < slots) {
      Job& job = jobs[submitted % slots];
      // The previous job's buffer must not be reused before this job has
      // taken its history from it: slot reuse is two jobs apart at least.
      if (!fill(job, submitted)) return CodecResult{kExitIo, ioMessage("read error")};
      {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(&job);
      }
      wake.notify_one();
      ++submitted;
    }
    // Write the next job out when it is done.
    Job& next = jobs[written % slots];
    {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&] { return next.done; });
    }
    if (next.error) return compressFailure(next.error, o, knownSize);
    unsigned char* const bytes = next.output.data() + next.outStart;
    if (next.last && o.checksum && next.outSize >= 4) {
      uint32_t const sum = static_cast<uint32_t>(VARN_XXH64_digest(hash));
      for (unsigned i = 0; i < 4; ++i) bytes[next.outSize - 4 + i] = static_cast<unsigned char>(sum >> (8 * i));
    }
    if (out && !writeAll(out, bytes, next.outSize))
      return CodecResult{kExitIo, ioMessage(("write error on " + o.outName).c_str()), result.bytesIn, result.bytesOut};
    result.bytesOut += next.outSize;
    ++written;
    if (mapped && written < submitted) {
      // Pages before the oldest history still needed can go.
      const Job& oldest = jobs[written % slots];
      size_t const keep = static_cast<size_t>(oldest.history - map.data());
      if (keep > windowBytes) map.release(keep - windowBytes);
    }
    progress.update(result.bytesIn, result.bytesOut);
  }
  if (mapped && !map.unchanged()) return CodecResult{kExitIo, "the input changed size while being read"};
  return result;
}

}  // namespace varn_cli
