// Pieces of the COVER trainer that the FASTCOVER trainer shares: the limits
// on the sample set, the checks of the training entries, the epoch loop that
// fills a dictionary with segments and the optimizer's walk over the (d, k)
// grid. The two trainers differ only in how dmers are counted and how a
// segment is scored, which they pass in.
#ifndef VARN_DICTBUILDER_COVER_H
#define VARN_DICTBUILDER_COVER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/alloc.h"
#include "common/error.h"
#include "dictbuilder/notify.h"
#include "varn_dict.h"
#include "varn_pool.h"

namespace varn {

constexpr size_t kCoverDictCapacityMin = 256;
// Positions are 32-bit; the total sample size stays below 2^32 - 1.
constexpr size_t kCoverSamplesSizeMax = 0xFFFFFFFFu;

// The notification level of the optimizer's inner steps: one lower, 0 stays 0.
constexpr unsigned innerDisplayLevel(unsigned level) { return level ? level - 1 : 0; }

struct CoverSegment {
  uint32_t begin;
  uint32_t end;
  uint32_t score;
};

// The sample set and destination checks that every training entry makes
// once its parameters are vetted: 0, or the error with its message said.
inline size_t checkCoverInput(const char* trainer, unsigned sampleCount, size_t dstCapacity, Notifier& out) {
  if (sampleCount == 0) {
    out.say(1, "%s must have at least one input file\n", trainer);
    return error(VARN_errWrongSourceSize);
  }
  if (dstCapacity < kCoverDictCapacityMin) {
    out.say(1, "dictBufferCapacity must be at least %u\n", unsigned(kCoverDictCapacityMin));
    return error(VARN_errDestinationTooSmall);
  }
  return 0;
}

// Fills dict[tail .. capacity) from its end and returns tail. The training
// samples are cut into epochs (COVER_computeEpochs with passes), epochs are
// visited cyclically and each gives the segment select(begin, end) picks;
// maxZeroRun(epoch count) epochs in a row without a scoring segment end the
// loop, so a corpus that has run dry cannot spin.
template <class Select>
size_t buildCoverDictionary(const uint8_t* samples, size_t dmerCount, uint8_t* dict, size_t capacity, unsigned k,
                            unsigned d, unsigned passes, size_t (*maxZeroRun)(uint32_t), Select select,
                            Notifier& out) {
  size_t tail = capacity;
  COVER_EpochInfo const epochs = COVER_computeEpochs(uint32_t(capacity), uint32_t(dmerCount), k, passes);
  size_t const zeroRunLimit = maxZeroRun(epochs.count);
  size_t zeroRun = 0;
  out.say(2, "Breaking content into %u epochs of size %u\n", epochs.count, epochs.size);
  for (size_t epoch = 0; tail > 0; epoch = (epoch + 1) % epochs.count) {
    uint32_t const epochBegin = uint32_t(epoch * epochs.size);
    uint32_t const epochEnd = epochBegin + epochs.size;
    CoverSegment const segment = select(epochBegin, epochEnd);
    if (segment.score == 0) {
      if (++zeroRun >= zeroRunLimit) break;
      continue;
    }
    zeroRun = 0;
    size_t const length = std::min<size_t>(segment.end - segment.begin + d - 1, tail);
    if (length < d) break;
    tail -= length;
    std::memcpy(dict + tail, samples + segment.begin, length);
    out.progress(2, "\r%u%%       ", unsigned((capacity - tail) * 100 / capacity));
  }
  out.say(2, "\r%79s\r", "");
  return tail;
}

// One optimizer job; the job function owns (and frees) its record.
template <class Ctx>
struct CoverJob {
  const Ctx* ctx;
  COVER_Best* best;
  size_t capacity;
  VDICT_CoverParams params;
};

// The optimizer's grid: d from minD to maxD by 2, k from minK to maxK by kStep.
struct CoverGrid {
  unsigned minD, maxD, minK, maxK, kStep, steps;
  double fraction;
};

// Trains with every (d, k) of the grid, as pool jobs when pool is set, and
// copies the best dictionary into dst. init(ctx, d, notifier) builds the
// context of one d (0 or an error), destroy(ctx) frees it, check(params)
// vets one job's parameters (rejected ones are skipped), run is the job.
// Takes over best's and pool's lifetime: both are released on every return.
// Returns the dictionary size with *chosen set, or an error.
template <class Ctx, class Init, class Destroy, class Check>
size_t searchCoverGrid(const CoverGrid& g, const VDICT_CoverParams& base, const char* trainer, void* dst,
                       size_t dstCapacity, POOL_ctx* pool, Init init, Destroy destroy, Check check,
                       void (*run)(void*), Notifier& out, VDICT_CoverParams* chosen) {
  unsigned const iterations = (1 + (g.maxD - g.minD) / 2) * (1 + (g.maxK - g.minK) / g.kStep);
  COVER_Best best;
  COVER_best_init(&best);
  Notifier inner(innerDisplayLevel(out.level));
  out.say(2, "Trying %u different sets of parameters\n", iterations);
  unsigned iteration = 1;
  for (unsigned d = g.minD; d <= g.maxD; d += 2) {
    Ctx ctx;
    out.say(3, "d=%u\n", d);
    size_t const r = init(ctx, d, inner);
    if (isError(r)) {
      out.say(1, "Failed to initialize context\n");
      COVER_best_destroy(&best);
      POOL_free(pool);
      return r;
    }
    if (d == g.minD) COVER_warnOnSmallCorpus(dstCapacity, ctx.dmerCount, int(inner.level));
    for (unsigned k = g.minK; k <= g.maxK; k += g.kStep) {
      out.say(3, "k=%u\n", k);
      auto* args = static_cast<CoverJob<Ctx>*>(customMalloc(sizeof(CoverJob<Ctx>), kDefaultAllocator));
      if (!args) {
        out.say(1, "Failed to allocate parameters\n");
        COVER_best_destroy(&best);
        destroy(ctx);
        POOL_free(pool);
        return error(VARN_errOutOfMemory);
      }
      args->ctx = &ctx;
      args->best = &best;
      args->capacity = dstCapacity;
      args->params = base;
      args->params.segmentSize = k;
      args->params.dmerSize = d;
      args->params.trainFraction = g.fraction;
      args->params.searchSteps = g.steps;
      args->params.shrinkEnabled = 0;
      args->params.common.displayLevel = inner.level;
      if (!check(args->params)) {
        out.say(1, "%s parameters incorrect\n", trainer);
        customFree(args, kDefaultAllocator);
        continue;
      }
      COVER_best_start(&best);
      if (pool) POOL_add(pool, run, args);
      else run(args);
      out.progress(2, "\r%u%%       ", unsigned((iteration * 100) / iterations));
      ++iteration;
      // Stop at the top of the range before k + kStep wraps.
      if (g.maxK - k < g.kStep) break;
    }
    COVER_best_wait(&best);
    destroy(ctx);
    if (g.maxD - d < 2) break;
  }
  out.say(2, "\r%79s\r", "");
  size_t const compressed = best.compressedSize;
  if (isError(compressed)) {
    COVER_best_destroy(&best);
    POOL_free(pool);
    return compressed;
  }
  *chosen = best.parameters;
  std::memcpy(dst, best.dict, best.dictSize);
  size_t const size = best.dictSize;
  COVER_best_destroy(&best);
  POOL_free(pool);
  return size;
}

}  // namespace varn

#endif  // VARN_DICTBUILDER_COVER_H
