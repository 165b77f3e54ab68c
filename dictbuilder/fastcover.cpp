// The FASTCOVER trainer: the COVER algorithm with the sort replaced by
// hashing. Every dmer (6 or 8 bytes) is hashed into 2^f buckets and the
// buckets count occurrences, so dmers that share a bucket share a frequency
// and are taken together. Epochs, segment placement, dictionary selection
// and the optimizer's best-result tracking are the COVER trainer's.
//
// Acceleration counts only every (skip + 1)-th dmer and finalizes with a
// share of the training samples.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/alloc.h"
#include "common/error.h"
#include "common/mem.h"
#include "compress/hash.h"
#include "dictbuilder/cover.h"
#include "dictbuilder/fastcover.h"
#include "dictbuilder/finalize.h"
#include "dictbuilder/notify.h"
#include "varn.h"
#include "varn_dict.h"
#include "varn_pool.h"

namespace varn {
namespace {

// One acceleration level: how sparsely computeFrequency samples the dmers, and how many training
// samples finalizeSampleCount then allows.
struct AccelRow {
  unsigned finalizePercent;  // share of training samples used when finalizing
  unsigned skip;             // dmers skipped between two counted ones
};
// Indexed directly by the acceleration level. Both entry points turn level 0 into 1 before the
// lookup. The percentages roughly follow 100 / (skip + 1): level 3 skips 2, so it counts every
// third dmer and finalizes with 34 percent.
constexpr AccelRow kAccelTable[11] = {{100, 0}, {100, 0}, {50, 1}, {34, 2}, {25, 3}, {20, 4},
                                      {17, 5},  {14, 6},  {13, 7}, {11, 8}, {10, 9}};
// Must stay the last valid index of kAccelTable, because the range checks against it are what keep
// the table lookups in bounds.
constexpr unsigned kAccelMax = 10;
constexpr unsigned kDefaultHashBits = 20;

// Everything derived from the samples for one dmer size. samples and sampleSizes are borrowed from
// the caller and must outlive the context; offsets and freqs are owned and released by destroyCtx.
// Search jobs see it as const, so one context can serve several segment sizes.
struct FastCoverCtx {
  const uint8_t* samples = nullptr;
  // Holds nbSamples + 1 entries: sample i spans offsets[i] up to offsets[i + 1], and the last
  // entry is the total size.
  size_t* offsets = nullptr;
  const size_t* sampleSizes = nullptr;
  size_t nbSamples = 0;
  size_t nbTrain = 0;
  size_t nbTest = 0;
  // Number of dmer start positions in the training part, counted so that at least 8 bytes can be
  // read from each of them.
  size_t dmerCount = 0;
  // One counter per bucket, 2^f in all, indexed by dmerHash.
  uint32_t* freqs = nullptr;
  unsigned d = 0;
  unsigned f = 0;
  AccelRow accel{100, 0};
};

// Any d other than 6 is hashed as 8 bytes, so d has to pass checkParameters first. Counting and
// segment selection must both go through this function, or a dmer would be looked up in a bucket
// other than the one it was counted in.
VARN_FORCE_INLINE size_t dmerHash(const uint8_t* p, unsigned f, unsigned d) {
  return d == 6 ? hashPtr<6>(p, f) : hashPtr<8>(p, f);
}

void destroyCtx(FastCoverCtx& ctx) {
  customFree(ctx.freqs, kDefaultAllocator);
  customFree(ctx.offsets, kDefaultAllocator);
  ctx.freqs = nullptr;
  ctx.offsets = nullptr;
}

// Rejects zero values instead of replacing them, so defaults must be filled in beforehand.
// Requiring dmerSize <= segmentSize keeps k - d + 1 in selectSegment at 1 or more, and the limits
// on f and accel keep the table sizes and the kAccelTable index in range.
bool checkParameters(const VDICT_CoverParams& p, size_t capacity, unsigned f, unsigned accel) {
  if (p.dmerSize == 0 || p.segmentSize == 0) return false;
  if (p.dmerSize != 6 && p.dmerSize != 8) return false;
  if (p.segmentSize > capacity) return false;
  if (p.dmerSize > p.segmentSize) return false;
  if (f == 0 || f > 31) return false;
  if (p.trainFraction <= 0 || p.trainFraction > 1) return false;
  if (accel == 0 || accel > kAccelMax) return false;
  return true;
}

// The COVER parameters have no place for hashBits and acceleration, so callers carry those two
// separately and hand them back to toFastCoverParams.
VDICT_CoverParams toCoverParams(const VDICT_FastCoverParams& p) {
  VDICT_CoverParams c;
  c.segmentSize = p.segmentSize;
  c.dmerSize = p.dmerSize;
  c.searchSteps = p.searchSteps;
  c.threadCount = p.threadCount;
  c.trainFraction = p.trainFraction;
  c.shrinkEnabled = p.shrinkEnabled;
  c.shrinkTolerance = p.shrinkTolerance;
  c.common = p.common;
  return c;
}

VDICT_FastCoverParams toFastCoverParams(const VDICT_CoverParams& c, unsigned f, unsigned accel) {
  VDICT_FastCoverParams p;
  p.segmentSize = c.segmentSize;
  p.dmerSize = c.dmerSize;
  p.hashBits = f;
  p.searchSteps = c.searchSteps;
  p.threadCount = c.threadCount;
  p.trainFraction = c.trainFraction;
  p.acceleration = accel;
  p.shrinkEnabled = c.shrinkEnabled;
  p.shrinkTolerance = c.shrinkTolerance;
  p.common = c.common;
  return p;
}

// Occurrence counts per bucket over the training samples; dmers never
// straddle two samples.
void computeFrequency(FastCoverCtx& ctx) {
  // At least 8 bytes must remain even when d is 6. A 20-byte sample therefore has 13 starts, 0 to
  // 12, and a sample shorter than 8 bytes adds nothing.
  size_t const readLength = std::max<size_t>(ctx.d, 8);
  for (size_t i = 0; i < ctx.nbTrain; ++i) {
    size_t start = ctx.offsets[i];
    size_t const end = ctx.offsets[i + 1];
    while (start + readLength <= end) {
      ctx.freqs[dmerHash(ctx.samples + start, ctx.f, ctx.d)]++;
      // The stride restarts at the beginning of each sample. With skip 1, a 20-byte sample is
      // counted at 0, 2, ... 12, which is 7 dmers.
      start += ctx.accel.skip + 1;
    }
  }
}

// Returns 0, or an error code with no allocation left in ctx, so a caller need not destroy it
// after a failure. With a fraction below 1 the leading samples train and the rest test: 10 samples
// at 0.75 give 7 and 3. At 1.0 both sets are all the samples.
size_t initCtx(FastCoverCtx& ctx, const uint8_t* samples, const size_t* sampleSizes, unsigned nbSamples,
               unsigned d, double fraction, unsigned f, AccelRow accel, const Notifier& out) {
  size_t const total = COVER_sum(sampleSizes, nbSamples);
  size_t const nbTrain = fraction < 1.0 ? size_t(double(nbSamples) * fraction) : nbSamples;
  size_t const nbTest = fraction < 1.0 ? nbSamples - nbTrain : nbSamples;
  size_t const trainSize = fraction < 1.0 ? COVER_sum(sampleSizes, unsigned(nbTrain)) : total;
  size_t const testSize = fraction < 1.0 ? COVER_sum(sampleSizes + nbTrain, unsigned(nbTest)) : total;
  size_t const readLength = std::max<size_t>(d, 8);
  // The training part alone must hold a dmer, or the dmer count would wrap.
  if (total < readLength || total >= kCoverSamplesSizeMax || trainSize < readLength) {
    out.say(1, "Total samples size is too large (%u MB), maximum size is %u MB\n", unsigned(total >> 20),
            unsigned(kCoverSamplesSizeMax >> 20));
    return error(VARN_errWrongSourceSize);
  }
  // The rounded-down count is what matters: at 0.75, 6 samples give 4 and are refused, while 7
  // give 5 and pass.
  if (nbTrain < 5) {
    out.say(1, "Total number of training samples is %u and is invalid\n", unsigned(nbTrain));
    return error(VARN_errWrongSourceSize);
  }
  if (nbTest < 1) {
    out.say(1, "Total number of testing samples is %u and is invalid.\n", unsigned(nbTest));
    return error(VARN_errWrongSourceSize);
  }
  // Overwrites the pointers without freeing them, so ctx must be new or already destroyed. The
  // reset also leaves freqs null if an allocation below fails.
  ctx = FastCoverCtx{};
  out.say(2, "Training on %u samples of total size %u\n", unsigned(nbTrain), unsigned(trainSize));
  out.say(2, "Testing on %u samples of total size %u\n", unsigned(nbTest), unsigned(testSize));
  ctx.samples = samples;
  ctx.sampleSizes = sampleSizes;
  ctx.nbSamples = nbSamples;
  ctx.nbTrain = nbTrain;
  ctx.nbTest = nbTest;
  // Cannot wrap, since trainSize >= readLength was checked above. 1000 training bytes give 1000 -
  // 8 + 1 = 993 positions.
  ctx.dmerCount = trainSize - readLength + 1;
  ctx.d = d;
  ctx.f = f;
  ctx.accel = accel;
  ctx.offsets = static_cast<size_t*>(customCalloc((size_t(nbSamples) + 1) * sizeof(size_t), kDefaultAllocator));
  if (!ctx.offsets) {
    out.say(1, "Failed to allocate scratch buffers \n");
    return error(VARN_errOutOfMemory);
  }
  // Running sum that relies on the zeroed allocation for offsets[0]. Sizes 3 and 5 give offsets 0,
  // 3, 8.
  for (unsigned i = 1; i <= nbSamples; ++i) ctx.offsets[i] = ctx.offsets[i - 1] + sampleSizes[i - 1];
  // Zeroed because computeFrequency just increments. The default f of 20 takes 2^20 counters of 4
  // bytes, or 4 MiB.
  ctx.freqs = static_cast<uint32_t*>(customCalloc((size_t(1) << f) * sizeof(uint32_t), kDefaultAllocator));
  if (!ctx.freqs) {
    out.say(1, "Failed to allocate frequency table \n");
    destroyCtx(ctx);
    return error(VARN_errOutOfMemory);
  }
  out.say(2, "Computing frequencies\n");
  computeFrequency(ctx);
  return 0;
}

using Segment = CoverSegment;

// windowCounts is all zero on entry and on return.
Segment selectSegment(const FastCoverCtx& ctx, uint32_t* freqs, uint32_t begin, uint32_t end, unsigned k,
                      unsigned d, uint32_t* windowCounts) {
  // Slides a window of up to dmersInK dmer starts over [begin, end) and keeps the best-scoring
  // one. The score is the sum of the frequencies of the distinct buckets in the window. k = 50 and
  // d = 8 give 43 starts, which together cover 50 bytes. end must not exceed ctx.dmerCount, or the
  // hash would read past the training data.
  uint32_t const dmersInK = k - d + 1;
  unsigned const f = ctx.f;
  Segment best{0, 0, 0};
  Segment window{begin, begin, 0};
  while (window.end < end) {
    size_t const idx = dmerHash(ctx.samples + window.end, f, d);
    // A bucket scores once per window however often it repeats, so repetitive data inside one
    // segment earns nothing extra. The test must come before the increment below.
    if (windowCounts[idx] == 0) window.score += freqs[idx];
    window.end += 1;
    windowCounts[idx] += 1;
    // The window is one dmer too long, so the oldest leaves. Its frequency is subtracted when its
    // last copy goes: for buckets A, B, A with frequencies 5 and 3 the score is 8, and dropping
    // the first A leaves it at 8.
    if (window.end - window.begin == dmersInK + 1) {
      size_t const del = dmerHash(ctx.samples + window.begin, f, d);
      windowCounts[del] -= 1;
      if (windowCounts[del] == 0) window.score -= freqs[del];
      window.begin += 1;
    }
    // Compared after trimming, so best never exceeds dmersInK starts. The strict comparison keeps
    // the earliest of equal windows, and if every frequency is zero the result stays the empty {0,
    // 0, 0}.
    if (window.score > best.score) best = window;
  }
  // Restores the all-zero table by undoing the dmers still in the window, at most dmersInK steps,
  // instead of clearing 2^f counters for each segment.
  while (window.begin < window.end) {
    windowCounts[dmerHash(ctx.samples + window.begin, f, d)] -= 1;
    window.begin += 1;
  }
  // Content already chosen must not score again in later segments. This modifies freqs
  // permanently, including for other dmers that share these buckets.
  for (uint32_t pos = best.begin; pos != best.end; ++pos) freqs[dmerHash(ctx.samples + pos, f, d)] = 0;
  return best;
}

// Returns the offset where the content starts: the callers read it from dict + tail up to
// capacity. freqs is used up on the way, since each selected segment zeroes its buckets, and
// windowCounts must come in all zero.
size_t buildDictionary(const FastCoverCtx& ctx, uint32_t* freqs, uint8_t* dict, size_t capacity, unsigned k,
                       unsigned d, uint32_t* windowCounts, Notifier& out) {
  return buildCoverDictionary(
      ctx.samples, ctx.dmerCount, dict, capacity, k, d, 1, [](uint32_t) -> size_t { return 10; },
      [&](uint32_t begin, uint32_t end) { return selectSegment(ctx, freqs, begin, end, k, d, windowCounts); }, out);
}

unsigned finalizeSampleCount(const FastCoverCtx& ctx) {
  // Multiplies before dividing to keep precision, then rounds down: 1000 training samples at 34
  // percent give 340, and 7 at 50 percent give 3.
  return unsigned(ctx.nbTrain * ctx.accel.finalizePercent / 100);
}

using TryArgs = CoverJob<FastCoverCtx>;

// Evaluates one parameter pair as a job, possibly on a pool thread. It owns args and frees it,
// while the context stays shared. Failures travel through the selection handed to
// COVER_best_finish, which is reached on every path.
void tryParameters(void* opaque) {
  TryArgs* const args = static_cast<TryArgs*>(opaque);
  const FastCoverCtx& ctx = *args->ctx;
  VDICT_CoverParams const params = args->params;
  size_t const capacity = args->capacity;
  Notifier out(params.common.displayLevel);
  size_t const buckets = size_t(1) << ctx.f;
  auto* windowCounts = static_cast<uint32_t*>(customCalloc(buckets * sizeof(uint32_t), kDefaultAllocator));
  auto* dict = static_cast<uint8_t*>(customMalloc(capacity, kDefaultAllocator));
  auto* freqs = static_cast<uint32_t*>(customMalloc(buckets * sizeof(uint32_t), kDefaultAllocator));
  // Starts as an error so that a failed allocation is reported as a failed try without a separate
  // exit.
  COVER_DictSelection selection = COVER_dictSelectionError(error(VARN_errGeneric));
  if (!windowCounts || !dict || !freqs) {
    out.say(1, "Failed to allocate buffers: out of memory\n");
  } else {
    // buildDictionary zeroes entries as it selects, so each job works on its own copy and the
    // context's counts stay intact for jobs with other segment sizes.
    std::memcpy(freqs, ctx.freqs, buckets * sizeof(uint32_t));
    size_t const tail = buildDictionary(ctx, freqs, dict, capacity, params.segmentSize, params.dmerSize,
                                        windowCounts, out);
    selection = COVER_selectDict(dict + tail, capacity, capacity - tail, ctx.samples, ctx.sampleSizes,
                                 finalizeSampleCount(ctx), ctx.nbTrain, ctx.nbSamples, params, ctx.offsets, 0);
    if (COVER_dictSelectionIsError(selection)) out.say(1, "Failed to select dictionary\n");
  }
  customFree(dict, kDefaultAllocator);
  // Has to run before args and selection are freed, because it uses both. params is a local copy
  // and does not depend on args.
  COVER_best_finish(args->best, params, selection);
  customFree(args, kDefaultAllocator);
  customFree(windowCounts, kDefaultAllocator);
  COVER_dictSelectionFree(selection);
  customFree(freqs, kDefaultAllocator);
}

}  // namespace

size_t optimizeTrainFastCover(void* dst, size_t dstCapacity, const void* samples,
                              const size_t* sampleSizes, unsigned sampleCount,
                              VDICT_FastCoverParams* params) {
  if (!params) return error(VARN_errGeneric);
  Notifier out(params->common.displayLevel);
  double const fraction = params->trainFraction <= 0.0 ? 0.75 : params->trainFraction;
  // A zero dmerSize or segmentSize opens a search range, 6 to 8 and 50 to 2000; a given value
  // makes both ends equal and pins that dimension.
  unsigned const kMinD = params->dmerSize == 0 ? 6 : params->dmerSize;
  unsigned const kMaxD = params->dmerSize == 0 ? 8 : params->dmerSize;
  unsigned const kMinK = params->segmentSize == 0 ? 50 : params->segmentSize;
  unsigned const kMaxK = params->segmentSize == 0 ? 2000 : params->segmentSize;
  unsigned const steps = params->searchSteps == 0 ? 40 : params->searchSteps;
  unsigned const f = params->hashBits == 0 ? kDefaultHashBits : params->hashBits;
  unsigned const accel = params->acceleration == 0 ? 1 : params->acceleration;
  if (fraction <= 0 || fraction > 1) {
    out.say(1, "Incorrect splitPoint\n");
    return error(VARN_errParameterOutOfBounds);
  }
  if (accel == 0 || accel > kAccelMax) {
    out.say(1, "Incorrect accel\n");
    return error(VARN_errParameterOutOfBounds);
  }
  // The smallest segment must hold the largest dmer tried. With dmerSize left at 0, a segmentSize
  // of 7 fails because 7 < 8.
  if (kMinK < kMaxD || kMaxK < kMinK) {
    out.say(1, "Incorrect k\n");
    return error(VARN_errParameterOutOfBounds);
  }
  VARN_TRY(checkCoverInput("FASTCOVER", sampleCount, dstCapacity, out));
  // A bucket count the frequency tables cannot be sized for: every job
  // would be rejected, so reject the call at once.
  if (f > 31) {
    out.say(1, "FASTCOVER parameters incorrect\n");
    return error(VARN_errParameterOutOfBounds);
  }
  // The defaults give (2000 - 50) / 40 = 48. A fixed segment size gives 0, which is raised to 1
  // because a zero step would never advance.
  unsigned const kStep = std::max((kMaxK - kMinK) / steps, 1u);
  // Stays null for a thread count of 0 or 1.
  POOL_ctx* pool = nullptr;
  if (params->threadCount > 1) {
    pool = POOL_create(params->threadCount, 1);
    if (!pool) return error(VARN_errOutOfMemory);
  }
  CoverGrid const grid{kMinD, kMaxD, kMinK, kMaxK, kStep, steps, fraction};
  VDICT_CoverParams chosen;
  // The context is set up for a given d because the bucket counts depend on the dmer size. The
  // callbacks capture locals by reference, so they are valid only during this call. accel was
  // range-checked above, which keeps the table lookup in bounds.
  size_t const size = searchCoverGrid<FastCoverCtx>(
      grid, toCoverParams(*params), "FASTCOVER", dst, dstCapacity, pool,
      [&](FastCoverCtx& ctx, unsigned d, Notifier& inner) {
        return initCtx(ctx, static_cast<const uint8_t*>(samples), sampleSizes, sampleCount, d, fraction, f,
                       kAccelTable[accel], inner);
      },
      [](FastCoverCtx& ctx) { destroyCtx(ctx); },
      [&](const VDICT_CoverParams& p) { return checkParameters(p, dstCapacity, f, accel); }, &tryParameters, out,
      &chosen);
  // Writes back the winning values with the resolved hashBits and acceleration in place of zeros.
  // On an error the caller's parameters stay as they were.
  if (!isError(size)) *params = toFastCoverParams(chosen, f, accel);
  return size;
}

}  // namespace varn

using namespace varn;

extern "C" {

VARN_API size_t VDICT_trainFromBuffer_fastCover(void* dst, size_t dstCapacity, const void* samples,
                                                const size_t* sampleSizes, unsigned sampleCount,
                                                VDICT_FastCoverParams params) {
  Notifier out(params.common.displayLevel);
  // Segment and dmer size are given, so no samples are held back for comparing candidates. params
  // is a by-value copy, and the caller's fraction is unaffected.
  params.trainFraction = 1.0;
  // Defaults go in before checkParameters, which rejects zero. segmentSize and dmerSize get no
  // default here, so leaving either at 0 is an error.
  params.hashBits = params.hashBits == 0 ? kDefaultHashBits : params.hashBits;
  params.acceleration = params.acceleration == 0 ? 1 : params.acceleration;
  VDICT_CoverParams const cover = toCoverParams(params);
  if (!checkParameters(cover, dstCapacity, params.hashBits, params.acceleration)) {
    out.say(1, "FASTCOVER parameters incorrect\n");
    return error(VARN_errParameterOutOfBounds);
  }
  VARN_TRY(checkCoverInput("FASTCOVER", sampleCount, dstCapacity, out));
  FastCoverCtx ctx;
  size_t const init = initCtx(ctx, static_cast<const uint8_t*>(samples), sampleSizes, sampleCount, params.dmerSize,
                              params.trainFraction, params.hashBits, kAccelTable[params.acceleration], out);
  if (isError(init)) {
    out.say(1, "Failed to initialize context\n");
    return init;
  }
  COVER_warnOnSmallCorpus(dstCapacity, ctx.dmerCount, int(out.level));
  out.say(2, "Building dictionary\n");
  // The zeroed allocation provides the all-zero state selectSegment expects on entry.
  auto* windowCounts =
      static_cast<uint32_t*>(customCalloc((size_t(1) << ctx.f) * sizeof(uint32_t), kDefaultAllocator));
  if (!windowCounts) {
    out.say(1, "Failed to allocate buffers: out of memory\n");
    destroyCtx(ctx);
    return error(VARN_errOutOfMemory);
  }
  uint8_t* const dict = static_cast<uint8_t*>(dst);
  // The context's own counts are consumed directly, without the copy tryParameters makes, because
  // this context builds a single dictionary. ctx.freqs no longer holds the real frequencies
  // afterwards.
  size_t const tail = buildDictionary(ctx, ctx.freqs, dict, dstCapacity, params.segmentSize, params.dmerSize,
                                      windowCounts, out);
  // The content already sits at the end of dst, so input and output share one buffer. An error
  // code from here is returned after the same cleanup as a size.
  size_t const size = finalizeDictionary(dict, dstCapacity, dict + tail, dstCapacity - tail, samples,
                                         sampleSizes, finalizeSampleCount(ctx), params.common);
  if (!isError(size)) out.say(2, "Constructed dictionary of size %u\n", unsigned(size));
  destroyCtx(ctx);
  customFree(windowCounts, kDefaultAllocator);
  return size;
}

VARN_API size_t VDICT_optimizeTrainFromBuffer_fastCover(void* dst, size_t dstCapacity, const void* samples,
                                                        const size_t* sampleSizes, unsigned sampleCount,
                                                        VDICT_FastCoverParams* params) {
  return optimizeTrainFastCover(dst, dstCapacity, samples, sampleSizes, sampleCount, params);
}

}  // extern "C"
