// The COVER trainer: dictionary content made of segments that cover the
// samples' most widespread d-byte substrings (dmers).
//
// The training part of the samples is cut into epochs; from each epoch the
// k-byte segment whose distinct dmers occur in the most samples is taken,
// the frequencies of its dmers are zeroed so that later segments bring new
// material, and the epochs are visited cyclically until the dictionary is
// full. Segments are placed from the end of the buffer towards its start, so
// the best ones end up nearest to the data (smallest offsets).
//
// Dmers are identified exactly: positions are sorted by their d-byte prefix
// once per d, and each group of equal prefixes gets the index of its first
// element as id, so every later lookup is array indexing.
#include "dictbuilder/cover.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/alloc.h"
#include "common/error.h"
#include "common/mem.h"
#include "dictbuilder/finalize.h"
#include "dictbuilder/notify.h"
#include "varn.h"
#include "varn_dict.h"
#include "varn_pool.h"

namespace varn {
namespace {

// Real dmer ids are indexes below dmerCount, which initCtx keeps under kCoverSamplesSizeMax, so no
// id can equal this marker. All its bytes are 0xFF, which is what lets clear empty the map with
// one memset.
constexpr uint32_t kMapEmpty = 0xFFFFFFFFu;
constexpr uint32_t kMapPrime = 2654435761u;

// Open-addressing map from dmer id to its count in the active window, sized
// so the load stays below one half. Backward-shift deletion keeps probe runs
// intact without tombstones.
struct DmerMap {
  struct Slot {
    uint32_t key;
    uint32_t value;
  };
  Slot* slots = nullptr;
  uint32_t sizeLog = 0;
  uint32_t size = 0;
  uint32_t mask = 0;

  bool init(uint32_t elements) {
    // The table gets at least twice as many slots as elements. A window of 43 dmers gives
    // highBit32 = 5, so sizeLog = 7 and 128 slots. The extra 2 also keeps sizeLog at 2 or more, so
    // the shift in hash stays below 32, where it would be undefined.
    sizeLog = highBit32(elements) + 2;
    size = uint32_t(1) << sizeLog;
    mask = size - 1;
    slots = static_cast<Slot*>(customMalloc(sizeof(Slot) * size, kDefaultAllocator));
    if (!slots) {
      sizeLog = size = 0;
      return false;
    }
    clear();
    return true;
  }
  void destroy() {
    customFree(slots, kDefaultAllocator);
    slots = nullptr;
  }
  void clear() { std::memset(slots, 0xFF, sizeof(Slot) * size); }
  // The multiplication wraps modulo 2^32 and the shift keeps its top sizeLog bits, so the result
  // is a valid slot index without masking.
  uint32_t hash(uint32_t key) const { return (key * kMapPrime) >> (32 - sizeLog); }
  // Linear probing from the home slot. The result is either the slot holding key or the empty slot
  // where it would go, so callers must test the key. The loop ends because the table keeps free
  // slots; a full table without key would spin.
  uint32_t find(uint32_t key) const {
    uint32_t i = hash(key);
    for (;; i = (i + 1) & mask) {
      if (slots[i].key == kMapEmpty || slots[i].key == key) return i;
    }
  }
  // The count of key, inserted with 0 when absent.
  uint32_t& at(uint32_t key) {
    // The returned reference points into the table, so it goes stale as soon as remove shifts
    // entries or clear runs.
    Slot& s = slots[find(key)];
    if (s.key == kMapEmpty) {
      s.key = key;
      s.value = 0;
    }
    return s.value;
  }
  void remove(uint32_t key) {
    uint32_t i = find(key);
    if (slots[i].key == kMapEmpty) return;
    // Move later entries of the run back into the hole when their home slot
    // is not between the hole and them.
    for (uint32_t shift = 1;; ++shift) {
      // The mask wraps the scan from the last slot to the first. The scan ends at the first empty
      // slot, since no probe run continues beyond it.
      uint32_t const j = (i + shift) & mask;
      if (slots[j].key == kMapEmpty) {
        slots[i].key = kMapEmpty;
        return;
      }
      // The left side is how far the entry at j sits from its home slot; shift is how far j is
      // from the hole. With the hole at 5 and an entry at 7, home 4 gives 3 >= 2 and the entry
      // moves. Home 6 gives 1 < 2 and it stays, because a lookup starting at 6 would miss it in
      // slot 5.
      if (((j - hash(slots[j].key)) & mask) >= shift) {
        slots[i] = slots[j];
        i = j;
        // The moved entry leaves a new hole at j; the loop increment brings shift back to 1 for
        // the slot after it.
        shift = 0;
      }
    }
  }
};

using Segment = CoverSegment;

// Training state for one value of d. suffix, dmerAt and offsets are owned and released by
// destroyCtx, while samples and sampleSizes are borrowed from the caller and must outlive the
// context.
struct CoverCtx {
  const uint8_t* samples = nullptr;
  // Has nbSamples + 1 entries: offsets[i] is where sample i starts, and the last entry is the
  // total size.
  size_t* offsets = nullptr;
  const size_t* sampleSizes = nullptr;
  size_t nbSamples = 0;
  size_t nbTrain = 0;
  size_t nbTest = 0;
  // Number of start positions in the training part at which a dmer is read; it is also the length
  // of suffix and dmerAt.
  size_t dmerCount = 0;
  uint32_t* suffix = nullptr;  // sorted positions, then the frequencies by dmer id
  // Maps a start position to its dmer id, which in turn indexes freqs.
  uint32_t* dmerAt = nullptr;
  uint32_t* freqs = nullptr;
  unsigned d = 0;
};

// freqs is cleared but not freed, because it aliases suffix. Resetting the pointers keeps a second
// call from freeing the same blocks again.
void destroyCtx(CoverCtx& ctx) {
  customFree(ctx.suffix, kDefaultAllocator);
  customFree(ctx.dmerAt, kDefaultAllocator);
  customFree(ctx.offsets, kDefaultAllocator);
  ctx.suffix = ctx.dmerAt = ctx.freqs = nullptr;
  ctx.offsets = nullptr;
}

// d <= k guarantees that a segment holds at least one dmer, so k - d + 1 cannot wrap in the code
// that sizes the map and the window.
bool checkParameters(const VDICT_CoverParams& p, size_t capacity) {
  if (p.dmerSize == 0 || p.segmentSize == 0) return false;
  if (p.segmentSize > capacity) return false;
  if (p.dmerSize > p.segmentSize) return false;
  if (p.trainFraction <= 0 || p.trainFraction > 1) return false;
  return true;
}

// The first of [first, last) that is not below value, or last.
const size_t* lowerBound(const size_t* first, const size_t* last, size_t value) {
  // Entries before first are below value, and those from first + count on are not. Each round
  // halves the undecided range between them until it is empty.
  size_t count = size_t(last - first);
  while (count) {
    size_t const step = count / 2;
    const size_t* mid = first + step;
    if (*mid < value) {
      first = mid + 1;
      count -= step + 1;
    } else {
      count = step;
    }
  }
  return first;
}

// Assigns the dmer id g to every position of the group and stores, at index
// g, the approximate number of samples that contain it.
void groupDmers(CoverCtx& ctx, size_t groupBegin, size_t groupEnd) {
  // The group's first index serves as id, so ids are unique but not consecutive, and
  // suffix[dmerId] is a slot that belongs to this group alone.
  uint32_t const dmerId = uint32_t(groupBegin);
  uint32_t freq = 0;
  const size_t* cursor = ctx.offsets;
  const size_t* const offsetsEnd = ctx.offsets + ctx.nbSamples;
  size_t limit = ctx.offsets[0];
  for (size_t g = groupBegin; g != groupEnd; ++g) {
    uint32_t const pos = ctx.suffix[g];
    ctx.dmerAt[pos] = dmerId;
    // Positions in a group ascend, so those below limit lie in a sample already counted. With
    // offsets 0, 100, 200 and positions 10, 50, 120, position 10 counts and moves limit to 100, 50
    // is skipped, and 120 counts again, giving 2.
    if (pos < limit) continue;
    freq += 1;
    if (g + 1 != groupEnd) {
      // The search may return offsetsEnd itself, which is still readable because offsets has one
      // entry more than there are samples. It is skipped for the last position, as nothing would
      // use the new limit.
      const size_t* const sampleEnd = lowerBound(cursor, offsetsEnd, pos);
      limit = *sampleEnd;
      cursor = sampleEnd + 1;
    }
  }
  // This overwrites a sorted position, so it must follow the loop that reads the group. Slots that
  // are not an id keep stale positions and are not meaningful as frequencies.
  ctx.suffix[dmerId] = freq;
}

size_t initCtx(CoverCtx& ctx, const uint8_t* samples, const size_t* sampleSizes, unsigned nbSamples, unsigned d,
               double fraction, const Notifier& out) {
  size_t const total = COVER_sum(sampleSizes, nbSamples);
  // A fraction below 1 splits the samples in order: 10 samples at 0.75 give 7 for training and the
  // last 3 for testing. At 1.0 both sets are the whole input.
  size_t const nbTrain = fraction < 1.0 ? size_t(double(nbSamples) * fraction) : nbSamples;
  size_t const nbTest = fraction < 1.0 ? nbSamples - nbTrain : nbSamples;
  size_t const trainSize = fraction < 1.0 ? COVER_sum(sampleSizes, unsigned(nbTrain)) : total;
  size_t const testSize = fraction < 1.0 ? COVER_sum(sampleSizes + nbTrain, unsigned(nbTest)) : total;
  // For d up to 8 the comparisons load 8 bytes whatever d is, so each position needs that many
  // bytes after it.
  size_t const readLength = std::max<size_t>(d, 8);
  if (total < readLength || total >= kCoverSamplesSizeMax) {
    out.say(1, "Total samples size is too large (%u MB), maximum size is %u MB\n", unsigned(total >> 20),
            unsigned(kCoverSamplesSizeMax >> 20));
    return error(VARN_errWrongSourceSize);
  }
  if (nbTrain < 5) {
    out.say(1, "Total number of training samples is %u and is invalid.", unsigned(nbTrain));
    return error(VARN_errWrongSourceSize);
  }
  if (nbTest < 1) {
    out.say(1, "Total number of testing samples is %u and is invalid.", unsigned(nbTest));
    return error(VARN_errWrongSourceSize);
  }
  // The training part alone must hold a dmer, or the dmer count would wrap.
  if (trainSize < readLength) {
    out.say(1, "Total samples size is too large (%u MB), maximum size is %u MB\n", unsigned(total >> 20),
            unsigned(kCoverSamplesSizeMax >> 20));
    return error(VARN_errWrongSourceSize);
  }
  // The checks above return before anything is allocated, so they need no cleanup.
  ctx = CoverCtx{};
  ctx.samples = samples;
  ctx.sampleSizes = sampleSizes;
  ctx.nbSamples = nbSamples;
  ctx.nbTrain = nbTrain;
  ctx.nbTest = nbTest;
  ctx.d = d;
  out.say(2, "Training on %u samples of total size %u\n", unsigned(nbTrain), unsigned(trainSize));
  out.say(2, "Testing on %u samples of total size %u\n", unsigned(nbTest), unsigned(testSize));
  // With 1000 training bytes and d = 6 there are 993 positions; the last one, 992, reads bytes 992
  // to 999.
  ctx.dmerCount = trainSize - readLength + 1;
  ctx.suffix = static_cast<uint32_t*>(customMalloc(ctx.dmerCount * sizeof(uint32_t), kDefaultAllocator));
  ctx.dmerAt = static_cast<uint32_t*>(customMalloc(ctx.dmerCount * sizeof(uint32_t), kDefaultAllocator));
  ctx.offsets = static_cast<size_t*>(customMalloc((size_t(nbSamples) + 1) * sizeof(size_t), kDefaultAllocator));
  if (!ctx.suffix || !ctx.dmerAt || !ctx.offsets) {
    out.say(1, "Failed to allocate scratch buffers\n");
    // The context is released here because searchCoverGrid does not call its destroy function when
    // initialisation fails.
    destroyCtx(ctx);
    return error(VARN_errOutOfMemory);
  }
  ctx.offsets[0] = 0;
  for (unsigned i = 1; i <= nbSamples; ++i) ctx.offsets[i] = ctx.offsets[i - 1] + sampleSizes[i - 1];

  out.say(2, "Constructing partial suffix array\n");
  uint32_t const n = uint32_t(ctx.dmerCount);
  for (uint32_t i = 0; i < n; ++i) ctx.suffix[i] = i;
  // Equal prefixes sort by position, so the order is total and any sort
  // gives the same array.
  if (d <= 8) {
    // The mask keeps the first d bytes of a little-endian load, for example the low 48 bits for d
    // = 6. d = 8 is handled apart because shifting a 64-bit value by 64 is undefined. The
    // resulting order is not lexicographic, which is fine because it just has to bring equal dmers
    // together.
    uint64_t const mask = d == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * d)) - 1;
    std::sort(ctx.suffix, ctx.suffix + n, [&](uint32_t a, uint32_t b) {
      uint64_t const va = readLE64(samples + a) & mask, vb = readLE64(samples + b) & mask;
      return va != vb ? va < vb : a < b;
    });
  } else {
    std::sort(ctx.suffix, ctx.suffix + n, [&](uint32_t a, uint32_t b) {
      int const c = std::memcmp(samples + a, samples + b, d);
      return c != 0 ? c < 0 : a < b;
    });
  }

  out.say(2, "Computing frequencies\n");
  // Must agree with the equality used by the sort, or one dmer would be split over several groups
  // and get several ids.
  auto samePrefix = [&](uint32_t a, uint32_t b) {
    if (d <= 8) {
      uint64_t const mask = d == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * d)) - 1;
      return ((readLE64(samples + a) ^ readLE64(samples + b)) & mask) == 0;
    }
    return std::memcmp(samples + a, samples + b, d) == 0;
  };
  // The end of the group is found before groupDmers runs, since that call replaces suffix[g], the
  // reference for the comparison, with a frequency.
  for (size_t g = 0; g < n;) {
    size_t e = g + 1;
    while (e < n && samePrefix(ctx.suffix[g], ctx.suffix[e])) ++e;
    groupDmers(ctx, g, e);
    g = e;
  }
  ctx.freqs = ctx.suffix;  // the same allocation, freed once through suffix
  return 0;
}

// Slides a window of dmer positions over [begin, end) and keeps the best scoring one. Both the
// window and the result count start positions with an exclusive end, so the bytes covered reach d
// - 1 further. The dmers of the chosen segment are zeroed in freqs, which makes the outcome depend
// on earlier calls.
Segment selectSegment(const CoverCtx& ctx, uint32_t* freqs, DmerMap& active, uint32_t begin, uint32_t end,
                      unsigned k, unsigned d) {
  // For k = 50 and d = 8 a segment holds 43 dmers.
  uint32_t const dmersInK = k - d + 1;
  Segment best{0, 0, 0};
  Segment window{begin, begin, 0};
  active.clear();
  while (window.end < end) {
    uint32_t const newDmer = ctx.dmerAt[window.end];
    uint32_t& occ = active.at(newDmer);
    // A dmer adds its frequency just once per window, on its first occurrence, so repeats inside a
    // segment earn nothing.
    if (occ == 0) window.score += freqs[newDmer];
    window.end += 1;
    occ += 1;
    // The window has grown one dmer too long, so the oldest one leaves before the score is
    // compared. The new dmer was counted first, which keeps its entry alive if both are the same
    // dmer.
    if (window.end - window.begin == dmersInK + 1) {
      uint32_t const delDmer = ctx.dmerAt[window.begin];
      uint32_t& delOcc = active.at(delDmer);
      window.begin += 1;
      delOcc -= 1;
      // The frequency is taken back only when the last copy leaves the window. The count reference
      // is not used after remove, which may move slots.
      if (delOcc == 0) {
        active.remove(delDmer);
        window.score -= freqs[delDmer];
      }
    }
    // The strict comparison keeps the earliest of equal windows. If no window scores, best stays
    // empty with score 0, which buildCoverDictionary counts towards its run of fruitless epochs.
    if (window.score > best.score) best = window;
  }
  // Trim the ends that bring nothing new.
  uint32_t newBegin = best.end, newEnd = best.end;
  // With frequencies 0, 0, 5, 0, 7, 0 at positions 10 to 15 the segment becomes [12, 15). Zeros in
  // the middle stay, and the score needs no update because the trimmed dmers added nothing to it.
  for (uint32_t pos = best.begin; pos != best.end; ++pos) {
    if (freqs[ctx.dmerAt[pos]] != 0) {
      newBegin = std::min(newBegin, pos);
      newEnd = pos + 1;
    }
  }
  best.begin = newBegin;
  best.end = newEnd;
  for (uint32_t pos = best.begin; pos != best.end; ++pos) freqs[ctx.dmerAt[pos]] = 0;
  return best;
}

// Fills dict[tail .. capacity) from its end; returns tail.
size_t buildDictionary(const CoverCtx& ctx, uint32_t* freqs, DmerMap& active, uint8_t* dict, size_t capacity,
                       unsigned k, unsigned d, Notifier& out) {
  // Four passes are planned over the epochs. The zero-run limit is an eighth of the epoch count,
  // held between 10 and 100: 400 epochs allow 50 fruitless ones in a row, 40 epochs allow 10.
  return buildCoverDictionary(
      ctx.samples, ctx.dmerCount, dict, capacity, k, d, 4,
      [](uint32_t epochCount) { return std::max<size_t>(10, std::min<size_t>(100, epochCount >> 3)); },
      [&](uint32_t begin, uint32_t end) { return selectSegment(ctx, freqs, active, begin, end, k, d); }, out);
}

using TryArgs = CoverJob<CoverCtx>;

// Builds and scores one dictionary for one (d, k) pair. Failures are not returned: selection
// starts as an error and goes to COVER_best_finish on every path, so the pending count drops even
// when an allocation fails.
void tryParameters(void* opaque) {
  TryArgs* const args = static_cast<TryArgs*>(opaque);
  const CoverCtx& ctx = *args->ctx;
  VDICT_CoverParams const params = args->params;
  size_t const capacity = args->capacity;
  Notifier out(params.common.displayLevel);
  COVER_DictSelection selection = COVER_dictSelectionError(error(VARN_errGeneric));
  DmerMap active;
  auto* dict = static_cast<uint8_t*>(customMalloc(capacity, kDefaultAllocator));
  auto* freqs = static_cast<uint32_t*>(customMalloc(ctx.dmerCount * sizeof(uint32_t), kDefaultAllocator));
  if (!active.init(params.segmentSize - params.dmerSize + 1)) {
    out.say(1, "Failed to allocate dmer map: out of memory\n");
  } else if (!dict || !freqs) {
    out.say(1, "Failed to allocate buffers: out of memory\n");
  } else {
    // Selecting segments zeroes frequencies, and the context is shared by all jobs with the same
    // d, so each job works on its own copy.
    std::memcpy(freqs, ctx.freqs, ctx.dmerCount * sizeof(uint32_t));
    size_t const tail =
        buildDictionary(ctx, freqs, active, dict, capacity, params.segmentSize, params.dmerSize, out);
    selection = COVER_selectDict(dict + tail, capacity, capacity - tail, ctx.samples, ctx.sampleSizes,
                                 unsigned(ctx.nbTrain), ctx.nbTrain, ctx.nbSamples, params, ctx.offsets, 0);
    if (COVER_dictSelectionIsError(selection)) out.say(1, "Failed to select dictionary\n");
  }
  customFree(dict, kDefaultAllocator);
  // COVER_best_finish copies the dictionary if it wins, so the selection is still this job's to
  // free afterwards.
  COVER_best_finish(args->best, params, selection);
  customFree(args, kDefaultAllocator);
  active.destroy();
  COVER_dictSelectionFree(selection);
  customFree(freqs, kDefaultAllocator);
}

}  // namespace
}  // namespace varn

using namespace varn;

extern "C" {

VARN_API size_t COVER_sum(const size_t* sampleSizes, unsigned sampleCount) {
  size_t sum = 0;
  for (unsigned i = 0; i < sampleCount; ++i) sum += sampleSizes[i];
  return sum;
}

// Compares dmer positions with dictionary size: 500000 positions for a 100000 byte dictionary give
// a ratio of 5 and the warning. Training goes on either way.
VARN_API void COVER_warnOnSmallCorpus(size_t maxDictSize, size_t dmerCount, int displayLevel) {
  double const ratio = double(dmerCount) / double(maxDictSize);
  if (ratio >= 10) return;
  Notifier const out(displayLevel < 0 ? 0u : unsigned(displayLevel));
  out.say(1,
          "WARNING: The maximum dictionary size %u is too large compared to the source size %u! "
          "size(source)/size(dictionary) = %f, but it should be >= 10! This may lead to a subpar dictionary! We "
          "recommend training on sources at least 10x, and preferably 100x the size of the dictionary! \n",
          unsigned(maxDictSize), unsigned(dmerCount), ratio);
}

// Splits the positions into epochs so that about passes rounds fill the dictionary with k-byte
// segments. With 110000 bytes, k = 1000 and 4 passes there are 27 epochs; 10000000 dmers make each
// 370370 long. count * size does not exceed dmerCount, so every epoch stays inside the position
// tables.
VARN_API COVER_EpochInfo COVER_computeEpochs(unsigned maxDictSize, unsigned dmerCount, unsigned k,
                                             unsigned passes) {
  k = std::max(k, 1u);
  passes = std::max(passes, 1u);
  uint32_t const minEpochSize = k * 10;
  COVER_EpochInfo epochs;
  epochs.count = std::max(1u, maxDictSize / k / passes);
  epochs.size = dmerCount / epochs.count;
  if (epochs.size >= minEpochSize) return epochs;
  // Short epochs offer too little choice, so they are widened to 10 * k and their number drops. In
  // the same example with 50000 dmers, 27 epochs would hold 1851 positions each, so the result is
  // 5 epochs of 10000.
  epochs.size = std::min(minEpochSize, dmerCount);
  // An empty set of positions still makes one (empty) epoch, never a
  // division by zero.
  epochs.count = epochs.size ? dmerCount / epochs.size : 1;
  return epochs;
}

VARN_API size_t COVER_checkTotalCompressedSize(VDICT_CoverParams params, const size_t* sampleSizes,
                                               const unsigned char* samples, const size_t* offsets,
                                               size_t nbTrain, size_t nbSamples, const unsigned char* dict,
                                               size_t dictSize) {
  // With a split, scoring uses the test samples alone; without one, it uses all samples.
  size_t const first = params.trainFraction < 1.0 ? nbTrain : 0;
  size_t maxSampleSize = 0;
  // One output buffer sized for the largest sample serves every compression in the loop.
  for (size_t i = first; i < nbSamples; ++i) maxSampleSize = std::max(maxSampleSize, sampleSizes[i]);
  size_t const dstCapacity = VARN_compressBound(maxSampleSize);
  void* const dst = customMalloc(dstCapacity, kDefaultAllocator);
  VARN_CCtx* const cctx = VARN_createCCtx();
  VARN_CDict* const cdict = VARN_createCDict(dict, dictSize, params.common.targetLevel);
  // This value is what the caller gets if one of the three allocations fails.
  size_t total = error(VARN_errGeneric);
  if (dst && cctx && cdict) {
    // The dictionary's own size is part of the score, so a larger dictionary must save more than
    // it adds.
    total = dictSize;
    for (size_t i = first; i < nbSamples; ++i) {
      size_t const size = VARN_compress_usingCDict(cctx, dst, dstCapacity, samples + offsets[i], sampleSizes[i], cdict);
      if (isError(size)) {
        total = size;
        break;
      }
      total += size;
    }
  }
  VARN_freeCCtx(cctx);
  VARN_freeCDict(cdict);
  customFree(dst, kDefaultAllocator);
  return total;
}

// The error code travels in totalCompressedSize together with a null dict, the two things
// COVER_dictSelectionIsError looks at.
VARN_API COVER_DictSelection COVER_dictSelectionError(size_t err) {
  COVER_DictSelection selection{nullptr, 0, err};
  return selection;
}

VARN_API unsigned COVER_dictSelectionIsError(COVER_DictSelection selection) {
  return isError(selection.totalCompressedSize) || selection.dict == nullptr;
}

VARN_API void COVER_dictSelectionFree(COVER_DictSelection selection) { customFree(selection.dict, kDefaultAllocator); }

// Finalizes the content into a dictionary, measures it, and with shrinkEnabled tries smaller ones
// first to last. The returned dict is a fresh allocation that the caller releases with
// COVER_dictSelectionFree; content stays the caller's.
VARN_API COVER_DictSelection COVER_selectDict(unsigned char* content, size_t dictCapacity, size_t contentSize,
                                              const unsigned char* samples, const size_t* sampleSizes,
                                              unsigned nbFinalizeSamples, size_t nbTrain, size_t nbSamples,
                                              VDICT_CoverParams params, const size_t* offsets,
                                              size_t /*totalCompressedSize*/) {
  const unsigned char* const contentEnd = content + contentSize;
  auto* const largest = static_cast<unsigned char*>(customMalloc(dictCapacity, kDefaultAllocator));
  auto* const candidate = static_cast<unsigned char*>(customMalloc(dictCapacity, kDefaultAllocator));
  auto fail = [&](size_t err) {
    customFree(largest, kDefaultAllocator);
    customFree(candidate, kDefaultAllocator);
    return COVER_dictSelectionError(err);
  };
  if (!largest || !candidate) return fail(error(VARN_errOutOfMemory));
  // shrinkTolerance is a percentage: 1 gives a factor of 1.01, so against a full total of 100000 a
  // smaller dictionary may cost up to 101000.
  double const tolerance = double(params.shrinkTolerance) / 100.0 + 1.0;

  size_t const fullSize = finalizeDictionary(largest, dictCapacity, content, contentSize, samples,
                                             sampleSizes, nbFinalizeSamples, params.common);
  if (isError(fullSize)) return fail(fullSize);
  size_t const fullTotal = COVER_checkTotalCompressedSize(params, sampleSizes, samples, offsets, nbTrain,
                                                          nbSamples, largest, fullSize);
  if (isError(fullTotal)) return fail(fullTotal);

  if (params.shrinkEnabled) {
    // Candidates take the last s bytes of the content; once s reaches the
    // content size a candidate would be the full dictionary again.
    size_t s = kCoverDictCapacityMin;
    while (s < fullSize && s < contentSize) {
      // The candidate is cut from the end of the content because the segments chosen first, from
      // the still untouched frequencies, were placed there.
      size_t const candSize = finalizeDictionary(candidate, dictCapacity, contentEnd - s, s, samples,
                                                 sampleSizes, nbFinalizeSamples, params.common);
      if (isError(candSize)) return fail(candSize);
      size_t const candTotal = COVER_checkTotalCompressedSize(params, sampleSizes, samples, offsets, nbTrain,
                                                              nbSamples, candidate, candSize);
      if (isError(candTotal)) return fail(candTotal);
      // Sizes are tried in growing order, so the first candidate within tolerance is returned
      // without trying larger ones.
      if (double(candTotal) <= double(fullTotal) * tolerance) {
        customFree(largest, kDefaultAllocator);
        return COVER_DictSelection{candidate, candSize, candTotal};
      }
      // The next content size is twice the finished candidate's size, not twice s: a candidate of
      // 400 bytes leads to s = 800.
      s = candSize * 2;
    }
  }
  customFree(candidate, kDefaultAllocator);
  return COVER_DictSelection{largest, fullSize, fullTotal};
}

VARN_API void COVER_best_init(COVER_Best* best) {
  if (!best) return;
  best->pendingJobs = 0;
  best->dict = nullptr;
  best->dictSize = 0;
  std::memset(&best->parameters, 0, sizeof(best->parameters));
  // The largest size_t value makes any real total count as an improvement.
  best->compressedSize = size_t(-1);
}

// Must be called once before each job is handed out; COVER_best_finish is its counterpart.
VARN_API void COVER_best_start(COVER_Best* best) {
  if (!best) return;
  ++best->pendingJobs;
}

VARN_API void COVER_best_finish(COVER_Best* best, VDICT_CoverParams params, COVER_DictSelection selection) {
  if (!best) return;
  if (best->pendingJobs) --best->pendingJobs;
  // Only a selection that holds a dictionary can become the best one: an
  // error selection carries no size worth comparing.
  if (selection.dict == nullptr || isError(selection.totalCompressedSize)) return;
  // On a tie the earlier result stays, so the order in which jobs finish decides between equal
  // totals.
  if (selection.totalCompressedSize >= best->compressedSize) return;
  // The buffer is reused when the new dictionary fits in the size last stored. Its old content
  // needs no saving, as it is about to be overwritten.
  if (!best->dict || best->dictSize < selection.dictSize) {
    customFree(best->dict, kDefaultAllocator);
    best->dict = static_cast<unsigned char*>(customMalloc(selection.dictSize, kDefaultAllocator));
    if (!best->dict) {
      // The error code takes the place of the size, which searchCoverGrid tests after its last
      // job.
      best->compressedSize = error(VARN_errGeneric);
      best->dictSize = 0;
      return;
    }
  }
  std::memcpy(best->dict, selection.dict, selection.dictSize);
  best->dictSize = selection.dictSize;
  best->parameters = params;
  best->compressedSize = selection.totalCompressedSize;
}

// Jobs run to completion on the calling thread, so nothing is ever pending
// by the time a caller waits.
VARN_API void COVER_best_wait(COVER_Best* best) { (void)best; }

VARN_API void COVER_best_destroy(COVER_Best* best) {
  if (!best) return;
  COVER_best_wait(best);
  customFree(best->dict, kDefaultAllocator);
  best->dict = nullptr;
  best->dictSize = 0;
}

VARN_API size_t VDICT_trainFromBuffer_cover(void* dst, size_t dstCapacity, const void* samples,
                                            const size_t* sampleSizes, unsigned sampleCount,
                                            VDICT_CoverParams params) {
  Notifier out(params.common.displayLevel);
  // A single training run has no test step, so the caller's fraction is ignored and every sample
  // is used for training.
  params.trainFraction = 1.0;
  if (!checkParameters(params, dstCapacity)) {
    out.say(1, "Cover parameters incorrect\n");
    return error(VARN_errParameterOutOfBounds);
  }
  VARN_TRY(checkCoverInput("Cover", sampleCount, dstCapacity, out));
  CoverCtx ctx;
  VARN_TRY(initCtx(ctx, static_cast<const uint8_t*>(samples), sampleSizes, sampleCount, params.dmerSize,
                   params.trainFraction, out));
  COVER_warnOnSmallCorpus(dstCapacity, ctx.dmerCount, int(out.level));
  DmerMap active;
  if (!active.init(params.segmentSize - params.dmerSize + 1)) {
    out.say(1, "Failed to allocate dmer map: out of memory\n");
    destroyCtx(ctx);
    return error(VARN_errOutOfMemory);
  }
  out.say(2, "Building dictionary\n");
  uint8_t* const dict = static_cast<uint8_t*>(dst);
  // The frequencies are consumed in place, without a copy, because this context builds one
  // dictionary and is then discarded. dst doubles as the work area: content gathers at its end,
  // and finalizeDictionary then builds the result in the same buffer.
  size_t const tail =
      buildDictionary(ctx, ctx.freqs, active, dict, dstCapacity, params.segmentSize, params.dmerSize, out);
  size_t const size = finalizeDictionary(dict, dstCapacity, dict + tail, dstCapacity - tail, samples,
                                         sampleSizes, sampleCount, params.common);
  if (!isError(size)) out.say(2, "Constructed dictionary of size %u\n", unsigned(size));
  destroyCtx(ctx);
  active.destroy();
  return size;
}

VARN_API size_t VDICT_optimizeTrainFromBuffer_cover(void* dst, size_t dstCapacity, const void* samples,
                                                    const size_t* sampleSizes, unsigned sampleCount,
                                                    VDICT_CoverParams* params) {
  if (!params) return error(VARN_errGeneric);
  Notifier out(params->common.displayLevel);
  // Zero in a field asks for its default: d = 6 and 8, k from 50 to 2000, 40 steps, and all
  // samples for training. A non-zero d or k pins that dimension to one value.
  double const fraction = params->trainFraction <= 0.0 ? 1.0 : params->trainFraction;
  unsigned const kMinD = params->dmerSize == 0 ? 6 : params->dmerSize;
  unsigned const kMaxD = params->dmerSize == 0 ? 8 : params->dmerSize;
  unsigned const kMinK = params->segmentSize == 0 ? 50 : params->segmentSize;
  unsigned const kMaxK = params->segmentSize == 0 ? 2000 : params->segmentSize;
  unsigned const steps = params->searchSteps == 0 ? 40 : params->searchSteps;
  // The defaults give 1950 / 40 = 48, so k takes 41 values and the grid has 82 pairs. The minimum
  // of 1 matters when k is pinned and the range is 0, since the grid size is computed by dividing
  // by the step.
  unsigned const kStep = std::max((kMaxK - kMinK) / steps, 1u);
  // The smallest segment must be able to hold the largest dmer, so the limits are compared
  // crosswise.
  if (fraction <= 0 || fraction > 1 || kMinK < kMaxD || kMaxK < kMinK) {
    out.say(1, "Incorrect parameters\n");
    return error(VARN_errParameterOutOfBounds);
  }
  VARN_TRY(checkCoverInput("Cover", sampleCount, dstCapacity, out));
  // Without a pool searchCoverGrid calls each job directly. A pool created here is released by
  // that function on every return, so it must not be freed again.
  POOL_ctx* pool = nullptr;
  if (params->threadCount > 1) {
    pool = POOL_create(params->threadCount, 1);
    if (!pool) return error(VARN_errOutOfMemory);
  }
  CoverGrid const grid{kMinD, kMaxD, kMinK, kMaxK, kStep, steps, fraction};
  return searchCoverGrid<CoverCtx>(
      grid, *params, "Cover", dst, dstCapacity, pool,
      [&](CoverCtx& ctx, unsigned d, Notifier& inner) {
        // Dmer ids depend on d, so the context is rebuilt for each d and shared by the jobs for
        // all its k values.
        return initCtx(ctx, static_cast<const uint8_t*>(samples), sampleSizes, sampleCount, d, fraction, inner);
      },
      [](CoverCtx& ctx) { destroyCtx(ctx); },
      [&](const VDICT_CoverParams& p) { return checkParameters(p, dstCapacity); }, &tryParameters, out, params);
}

}  // extern "C"
