// The plain training entry point and the suffix-array trainer.
//
// VDICT_trainFromBuffer runs the FASTCOVER optimizer with fixed settings:
// d = 8, four search steps over k = 50..2000, level 3, a 75 % training share,
// no messages.
//
// The suffix-array trainer sorts every suffix of the concatenated samples,
// walks the input for positions whose following bytes repeat in many places,
// grows each into the longest string that still repeats often enough, scores
// it by the bytes it would save, and keeps a ranked list of segments,
// merging overlapping ones. The best segments, up to the requested size,
// become the content; the best one ends at the last byte.
//
// The samples are copied with 32 bytes of guard noise after them, so that
// prefix comparisons running past the data stop on bytes that do not match.
// The noise is not trusted for memory safety: the samples may contain the
// noise itself, so every comparison and mark is also bounded by the copy.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/alloc.h"
#include "common/error.h"
#include "common/mem.h"
#include "dictbuilder/fastcover.h"
#include "dictbuilder/finalize.h"
#include "dictbuilder/notify.h"
#include "dictbuilder/suffix_array.h"
#include "varn.h"
#include "varn_dict.h"

namespace varn {
namespace {

constexpr size_t kNoiseLength = 32;
constexpr uint32_t kMinRatio = 4;
constexpr uint32_t kMinMatchLength = 7;
constexpr uint32_t kLengthLimit = 64;
constexpr size_t kMaxSamplesSize = size_t(2000) << 20;
constexpr size_t kMinSamplesSize = 512;
constexpr size_t kMinContentSize = 128;
constexpr size_t kMinDictSize = 256;
constexpr unsigned kDefaultSelectivity = 9;
constexpr uint32_t kListSizeDefault = 10000;

struct DictItem {
  uint32_t pos;
  uint32_t length;
  uint32_t savings;
};
static_assert(sizeof(DictItem) == 12, "segment records are 12 bytes");

void fillNoise(uint8_t* p, size_t length) {
  uint32_t acc = 2654435761u;
  for (size_t i = 0; i < length; ++i) {
    acc *= 2246822519u;
    p[i] = uint8_t(acc >> 21);
  }
}

// The buffer under analysis: data bytes followed by the noise.
struct Text {
  const uint8_t* b;
  size_t size;   // data bytes B
  size_t limit;  // readable bytes: B + noise

  // Common prefix length of the suffixes at p and q, 8 bytes at a time while
  // both words lie inside the buffer.
  size_t count(size_t p, size_t q) const {
    size_t const start = p;
    while (std::max(p, q) + 8 <= limit) {
      uint64_t const diff = readLE64(b + p) ^ readLE64(b + q);
      if (diff) return p - start + (countTrailingZeros64(diff) >> 3);
      p += 8;
      q += 8;
    }
    while (std::max(p, q) < limit && b[p] == b[q]) {
      ++p;
      ++q;
    }
    return p - start;
  }
  uint16_t read16(size_t p) const { return p + 2 <= limit ? readLE16(b + p) : uint16_t(0xFFFF ^ b[limit - 1]); }
};

struct SuffixTables {
  int32_t* suffix0 = nullptr;  // B + 2 entries; suffix = suffix0 + 1, with sentinels at -1 and B
  uint32_t* inverse = nullptr;
  uint8_t* done = nullptr;  // B + 16
  uint32_t* filePos = nullptr;
  void release() {
    customFree(suffix0, kDefaultAllocator);
    customFree(inverse, kDefaultAllocator);
    customFree(done, kDefaultAllocator);
    customFree(filePos, kDefaultAllocator);
  }
};

DictItem analyzePos(uint8_t* done, const int32_t* suffix, uint32_t start, const Text& t, uint32_t minRatio,
                    const Notifier& out) {
  uint32_t lengthList[kLengthLimit] = {};
  uint32_t cumulLength[kLengthLimit] = {};
  const uint8_t* const b = t.b;
  size_t const B = t.size;
  size_t pos = size_t(suffix[start]);
  uint32_t end = start;
  DictItem solution{0, 0, 0};
  done[pos] = 1;

  // Runs of one or two repeated bytes are skipped and marked at once.
  if (t.read16(pos) == t.read16(pos + 2) || t.read16(pos + 1) == t.read16(pos + 3) ||
      t.read16(pos + 2) == t.read16(pos + 4)) {
    uint16_t const pattern16 = t.read16(pos + 4);
    size_t patternEnd = 6;
    while (pos + patternEnd + 2 <= t.limit && t.read16(pos + patternEnd) == pattern16) patternEnd += 2;
    if (pos + patternEnd < t.limit && b[pos + patternEnd] == b[pos + patternEnd - 1]) patternEnd++;
    size_t const markEnd = std::min(pos + patternEnd, B);
    for (size_t u = pos + 1; u < markEnd; ++u) done[u] = 1;
    return solution;
  }

  // Neighbours in suffix order sharing at least the minimum match length.
  // suffix[B] is the sentinel B (the noise); the walks never step past it.
  for (;;) {
    ++end;
    if (end >= B) break;
    if (t.count(pos, size_t(suffix[end])) < kMinMatchLength) break;
  }
  while (start > 0 && t.count(pos, size_t(suffix[start - 1])) >= kMinMatchLength) --start;

  if (end - start < minRatio) {
    for (uint32_t id = start; id < end; ++id) done[suffix[id]] = 1;
    return solution;
  }

  out.say(4, "\n");
  out.say(4, "found %3u matches of length >= %i at pos %7u  ", unsigned(end - start), int(kMinMatchLength),
          unsigned(pos));
  out.say(4, "\n");

  // Refine: follow the largest group of suffixes that agree on one more byte.
  uint32_t refinedStart = start, refinedEnd = end;
  auto byteAt = [&](size_t p) -> int { return p < t.limit ? int(b[p]) : -1; };
  for (uint32_t mml = kMinMatchLength;; ++mml) {
    int currentChar = 0;
    uint32_t currentCount = 0, currentId = refinedStart;
    uint32_t selectedCount = 0, selectedId = currentId;
    for (uint32_t id = refinedStart; id < refinedEnd; ++id) {
      int const c = byteAt(size_t(suffix[id]) + mml);
      if (c != currentChar) {
        if (currentCount > selectedCount) {
          selectedCount = currentCount;
          selectedId = currentId;
        }
        currentId = id;
        currentChar = c;
        currentCount = 0;
      }
      currentCount++;
    }
    if (currentCount > selectedCount) {
      selectedCount = currentCount;
      selectedId = currentId;
    }
    if (selectedCount < minRatio) break;
    // A group reaching past the buffer cannot grow further.
    if (byteAt(size_t(suffix[selectedId]) + mml) < 0) break;
    refinedStart = selectedId;
    refinedEnd = refinedStart + selectedCount;
  }

  // Re-measure around the first suffix of the refined range.
  start = refinedStart;
  pos = size_t(suffix[refinedStart]);
  end = start;
  for (;;) {
    ++end;
    size_t length = end >= B ? 0 : t.count(pos, size_t(suffix[end]));
    if (length >= kLengthLimit) length = kLengthLimit - 1;
    lengthList[length]++;
    if (length < kMinMatchLength) break;
  }
  {
    size_t length = kMinMatchLength;
    while (length >= kMinMatchLength && start > 0) {
      length = t.count(pos, size_t(suffix[start - 1]));
      if (length >= kLengthLimit) length = kLengthLimit - 1;
      lengthList[length]++;
      if (length >= kMinMatchLength) start--;
    }
  }

  cumulLength[kLengthLimit - 1] = lengthList[kLengthLimit - 1];
  for (int i = int(kLengthLimit) - 2; i >= 0; --i) cumulLength[i] = cumulLength[i + 1] + lengthList[i];
  int i = int(kLengthLimit) - 1;
  for (; i >= int(kMinMatchLength); --i) {
    if (cumulLength[i] >= minRatio) break;
  }
  size_t maxLength = size_t(i);
  // Do not end inside a run of one byte.
  {
    size_t l = maxLength;
    uint8_t const c = b[pos + maxLength - 1];
    while (l > 1 && b[pos + l - 2] == c) l--;
    maxLength = l;
  }
  if (maxLength < kMinMatchLength) return solution;

  uint32_t savings = 0;
  for (size_t u = kMinMatchLength; u <= maxLength; ++u) savings += lengthList[u] * uint32_t(u - 3);
  out.say(4, "Selected dict at position %u, of length %u : saves %u (ratio: %.2f)  \n", unsigned(pos),
          unsigned(maxLength), unsigned(savings), double(savings) / double(maxLength));

  solution.pos = uint32_t(pos);
  solution.length = uint32_t(maxLength);
  solution.savings = savings;

  for (uint32_t id = start; id < end && id < B; ++id) {
    size_t const tested = size_t(suffix[id]);
    size_t length;
    if (tested == pos) {
      length = solution.length;
    } else {
      length = std::min<size_t>(t.count(pos, tested), solution.length);
    }
    size_t const markEnd = std::min(tested + length, B);
    for (size_t p = tested; p < markEnd; ++p) done[p] = 1;
  }
  return solution;
}

bool isIncluded(const Text& t, size_t in, size_t container, size_t length) {
  if (container + length > t.limit || in + length > t.limit) return false;
  return std::memcmp(t.b + in, t.b + container, length) == 0;
}

// Merges elt into an overlapping entry of the ranked list; returns that
// entry's index, or 0 when nothing overlaps.
uint32_t tryMerge(DictItem* table, DictItem elt, uint32_t skip, const Text& t) {
  uint32_t const tableSize = table[0].pos;
  uint32_t const eltEnd = elt.pos + elt.length;

  // Tail overlap: an entry starting inside elt grows to start where elt does.
  for (uint32_t u = 1; u < tableSize; ++u) {
    if (u == skip) continue;
    if (table[u].pos > elt.pos && table[u].pos <= eltEnd) {
      uint32_t const added = table[u].pos - elt.pos;
      table[u].length += added;
      table[u].pos = elt.pos;
      table[u].savings += elt.savings * added / elt.length;
      table[u].savings += elt.length / 8;
      elt = table[u];
      while (u > 1 && table[u - 1].savings < elt.savings) {
        table[u] = table[u - 1];
        u--;
      }
      table[u] = elt;
      return u;
    }
  }

  for (uint32_t u = 1; u < tableSize; ++u) {
    if (u == skip) continue;
    // Front overlap: elt starts inside an entry, which grows to its end.
    if (table[u].pos + table[u].length >= elt.pos && table[u].pos < elt.pos) {
      int32_t const added = int32_t(eltEnd) - int32_t(table[u].pos + table[u].length);
      table[u].savings += elt.length / 8;
      if (added > 0) {
        table[u].length += uint32_t(added);
        table[u].savings += elt.savings * uint32_t(added) / elt.length;
      }
      elt = table[u];
      while (u > 1 && table[u - 1].savings < elt.savings) {
        table[u] = table[u - 1];
        u--;
      }
      table[u] = elt;
      return u;
    }
    // Containment: the entry appears in elt shifted by one byte.
    if (size_t(elt.pos) + 1 + 8 <= t.limit && size_t(table[u].pos) + 8 <= t.limit &&
        readLE64(t.b + table[u].pos) == readLE64(t.b + elt.pos + 1) &&
        isIncluded(t, table[u].pos, size_t(elt.pos) + 1, table[u].length)) {
      uint32_t const added = uint32_t(std::max(int32_t(elt.length) - int32_t(table[u].length), int32_t(1)));
      table[u].pos = elt.pos;
      table[u].savings += elt.savings * added / elt.length;
      table[u].length = std::min(elt.length, table[u].length + 1);
      return u;
    }
  }
  return 0;
}

void removeItem(DictItem* table, uint32_t id) {
  uint32_t const max = table[0].pos;
  if (!id) return;
  for (uint32_t u = id; u + 1 < max; ++u) table[u] = table[u + 1];
  table[0].pos--;
}

void insertItem(DictItem* table, uint32_t maxSize, DictItem elt, const Text& t) {
  uint32_t mergeId = tryMerge(table, elt, 0, t);
  if (mergeId) {
    uint32_t newMerge = 1;
    while (newMerge) {
      newMerge = tryMerge(table, table[mergeId], mergeId, t);
      if (newMerge) removeItem(table, mergeId);
      mergeId = newMerge;
    }
    return;
  }
  uint32_t nextElt = table[0].pos;
  if (nextElt >= maxSize) nextElt = maxSize - 1;
  uint32_t current = nextElt - 1;
  // The header's savings are the largest value, so the walk stops there.
  while (table[current].savings < elt.savings) {
    table[current + 1] = table[current];
    current--;
  }
  table[current + 1] = elt;
  table[0].pos = nextElt + 1;
}

uint32_t contentSizeOf(const DictItem* table) {
  uint32_t total = 0;
  for (uint32_t u = 1; u < table[0].pos; ++u) total += table[u].length;
  return total;
}

size_t findSegments(DictItem* list, uint32_t listSize, const uint8_t* buffer, size_t bufferSize,
                    const size_t* sampleSizes, unsigned nbSamples, uint32_t minRatio, const Notifier& out) {
  Notifier progress(out.level, 300000);
  out.say(2, "\r%70s\r", "");
  size_t const fullSize = bufferSize;
  SuffixTables tables;
  tables.suffix0 = static_cast<int32_t*>(customMalloc((bufferSize + 2) * sizeof(int32_t), kDefaultAllocator));
  tables.inverse = static_cast<uint32_t*>(customMalloc(bufferSize * sizeof(uint32_t), kDefaultAllocator));
  tables.done = static_cast<uint8_t*>(customMalloc(bufferSize + 16, kDefaultAllocator));
  tables.filePos = static_cast<uint32_t*>(customMalloc((nbSamples ? nbSamples : 1) * sizeof(uint32_t), kDefaultAllocator));
  if (!tables.suffix0 || !tables.inverse || !tables.done || !tables.filePos) {
    tables.release();
    return error(VARN_errOutOfMemory);
  }
  if (minRatio < kMinRatio) minRatio = kMinRatio;
  std::memset(tables.done, 0, bufferSize + 16);

  if (bufferSize > kMaxSamplesSize) out.say(3, "sample set too large : reduced to %u MB ...\n", unsigned(kMaxSamplesSize >> 20));
  while (bufferSize > kMaxSamplesSize && nbSamples > 0) bufferSize -= sampleSizes[--nbSamples];
  if (bufferSize > kMaxSamplesSize) bufferSize = kMaxSamplesSize;

  out.say(2, "sorting %u files of total size %u MB ...\n", nbSamples, unsigned(bufferSize >> 20));
  int32_t* const suffix = tables.suffix0 + 1;
  if (buildSuffixArray(buffer, suffix, int32_t(bufferSize), kDefaultAllocator) != kSuffixOk) {
    tables.release();
    return error(VARN_errGeneric);
  }
  suffix[bufferSize] = int32_t(bufferSize);
  tables.suffix0[0] = int32_t(bufferSize);
  for (size_t p = 0; p < bufferSize; ++p) tables.inverse[suffix[p]] = uint32_t(p);
  if (nbSamples) {
    tables.filePos[0] = 0;
    for (unsigned u = 1; u < nbSamples; ++u) tables.filePos[u] = uint32_t(tables.filePos[u - 1] + sampleSizes[u - 1]);
  }

  out.say(2, "finding patterns ... \n");
  out.say(3, "minimum ratio : %u \n", minRatio);
  // Comparisons may read the whole copy: later data (when the set was
  // reduced) and the noise.
  Text const t{buffer, bufferSize, fullSize + kNoiseLength};
  for (size_t cursor = 0; cursor < bufferSize;) {
    if (tables.done[cursor]) {
      cursor++;
      continue;
    }
    DictItem const solution = analyzePos(tables.done, suffix, tables.inverse[cursor], t, minRatio, out);
    if (solution.length == 0) {
      cursor++;
      continue;
    }
    insertItem(list, listSize, solution, t);
    cursor += solution.length;
    progress.progress(2, "\r%4.2f %% \r", double(cursor) / double(bufferSize) * 100.0);
  }
  tables.release();
  return 0;
}

size_t trainLegacyUnsafe(void* dst, size_t maxDictSize, const uint8_t* samples, size_t samplesSize,
                         const size_t* sampleSizes, unsigned nbSamples, VDICT_LegacyParams params) {
  uint32_t const listSize = uint32_t(std::max<size_t>(std::max<size_t>(kListSizeDefault, nbSamples), maxDictSize / 16));
  auto* const list = static_cast<DictItem*>(customMalloc(size_t(listSize) * sizeof(DictItem), kDefaultAllocator));
  unsigned const selectivity = params.selectivity == 0 ? kDefaultSelectivity : params.selectivity;
  uint32_t const minRep = selectivity > 30 ? kMinRatio : nbSamples >> selectivity;
  Notifier const out(params.common.displayLevel);
  if (!list) return error(VARN_errOutOfMemory);
  struct ListGuard {
    DictItem* p;
    ~ListGuard() { customFree(p, kDefaultAllocator); }
  } const guard{list};
  if (maxDictSize < kMinDictSize) return error(VARN_errDestinationTooSmall);
  if (samplesSize < kMinSamplesSize) return error(VARN_errDictionaryTrainingFailed);

  list[0] = DictItem{1, 0, 0xFFFFFFFFu};
  VARN_TRY(findSegments(list, listSize, samples, samplesSize, sampleSizes, nbSamples, minRep, out));

  if (out.level >= 3) {
    unsigned const nb = std::min<unsigned>(25, list[0].pos);
    out.say(3, "\n %u segments found, of total size %u \n", unsigned(list[0].pos - 1), contentSizeOf(list));
    out.say(3, "list %u best segments \n", nb - 1);
    for (unsigned u = 1; u < nb; ++u) {
      unsigned const pos = list[u].pos, length = list[u].length;
      if (pos > samplesSize || size_t(pos) + length > samplesSize) return error(VARN_errGeneric);
      out.say(3, "%3u:%3u bytes at pos %8u, savings %7u bytes |", u, length, pos, unsigned(list[u].savings));
      char shown[41];
      unsigned const n = std::min(40u, length);
      for (unsigned i = 0; i < n; ++i) {
        uint8_t const c = samples[pos + i];
        shown[i] = (c < 32 || c > 126) ? '.' : char(c);
      }
      shown[n] = 0;
      out.say(3, "%s", shown);
      out.say(3, "| \n");
    }
  }

  uint32_t contentSize = contentSizeOf(list);
  if (contentSize < kMinContentSize) return error(VARN_errDictionaryTrainingFailed);
  if (contentSize < maxDictSize / 4) {
    out.say(2, "!  warning : selected content significantly smaller than requested (%u < %u) \n", contentSize,
            unsigned(maxDictSize));
    if (samplesSize < 10 * maxDictSize)
      out.say(2, "!  consider increasing the number of samples (total size : %u MB)\n", unsigned(samplesSize >> 20));
    if (minRep > kMinRatio) {
      out.say(2, "!  consider increasing selectivity to produce larger dictionary (-s%u) \n", selectivity + 1);
      out.say(2, "!  note : larger dictionaries are not necessarily better, test its efficiency on samples \n");
    }
  }
  if (contentSize > maxDictSize * 3 && nbSamples > 2 * kMinRatio && selectivity > 1) {
    unsigned proposed = selectivity - 1;
    while (proposed > 0 && (nbSamples >> proposed) <= kMinRatio) proposed--;
    out.say(2, "!  note : calculated dictionary significantly larger than requested (%u > %u) \n", contentSize,
            unsigned(maxDictSize));
    out.say(2, "!  consider increasing dictionary size, or produce denser dictionary (-s%u) \n", proposed);
    out.say(2, "!  always test dictionary efficiency on real samples \n");
  }

  // Keep segments in rank order while they fit.
  {
    uint32_t const max = list[0].pos;
    size_t current = 0;
    uint32_t n = 1;
    for (; n < max; ++n) {
      current += list[n].length;
      if (current > maxDictSize) {
        current -= list[n].length;
        break;
      }
    }
    list[0].pos = n;
    contentSize = uint32_t(current);
  }

  // Best segment last, nearest to the data to be compressed.
  uint8_t* const base = static_cast<uint8_t*>(dst);
  uint8_t* ptr = base + maxDictSize;
  for (uint32_t u = 1; u < list[0].pos; ++u) {
    uint32_t const l = list[u].length;
    if (size_t(ptr - base) < l) return error(VARN_errGeneric);
    if (size_t(list[u].pos) + l > samplesSize) return error(VARN_errGeneric);  // a segment outside the samples
    ptr -= l;
    std::memcpy(ptr, samples + list[u].pos, l);
  }
  return addEntropyTables(dst, contentSize, maxDictSize, samples, sampleSizes, nbSamples,
                          params.common);
}

}  // namespace
}  // namespace varn

using namespace varn;

extern "C" {

VARN_API size_t VDICT_trainFromBuffer_legacy(void* dst, size_t dstCapacity, const void* samples,
                                             const size_t* sampleSizes, unsigned sampleCount,
                                             VDICT_LegacyParams params) {
  size_t total = 0;
  for (unsigned i = 0; i < sampleCount; ++i) total += sampleSizes[i];
  if (total < kMinSamplesSize) return 0;  // not enough to learn from: no dictionary
  auto* const copy = static_cast<uint8_t*>(customMalloc(total + kNoiseLength, kDefaultAllocator));
  if (!copy) return error(VARN_errOutOfMemory);
  std::memcpy(copy, samples, total);
  fillNoise(copy + total, kNoiseLength);
  size_t const result = trainLegacyUnsafe(dst, dstCapacity, copy, total, sampleSizes, sampleCount, params);
  customFree(copy, kDefaultAllocator);
  return result;
}

VARN_API size_t VDICT_trainFromBuffer(void* dst, size_t dstCapacity, const void* samples,
                                      const size_t* sampleSizes, unsigned sampleCount) {
  VDICT_FastCoverParams params{};
  params.dmerSize = 8;
  params.searchSteps = 4;
  params.common.targetLevel = 3;
  return optimizeTrainFastCover(dst, dstCapacity, samples, sampleSizes, sampleCount, &params);
}

}  // extern "C"
