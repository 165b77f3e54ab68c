// Byte histograms.
//
// Two counting loops. The simple one walks the source once with one table.
// The parallel one spreads consecutive bytes over four tables, so that a run
// of one byte value increments four different counters in turn instead of
// serialising every increment on the load-add-store of a single counter; the
// tables are summed at the end. Sources below kHistParallelMinSize use the
// simple loop, where the four-table setup would cost more than it saves.
//
// Both loops are memory-safe whatever the content: the unchecked forms ignore
// bytes above the allowed largest value (the caller promised there are none)
// and never write counts beyond it.
#include "entropy/hist.h"

#include <cstdint>
#include <cstring>

#include "common/error.h"
#include "common/mem.h"

namespace varn {

unsigned settleLargest(const unsigned* counts, unsigned* maxSymbolPtr) {
  unsigned largest = *maxSymbolPtr;
  while (largest > 0 && counts[largest] == 0) --largest;
  *maxSymbolPtr = largest;
  unsigned maxCount = 0;
  for (unsigned s = 0; s <= largest; ++s) maxCount = counts[s] > maxCount ? counts[s] : maxCount;
  return maxCount;
}

namespace {

unsigned countSimple(unsigned* counts, unsigned* maxSymbolPtr, const uint8_t* src, size_t size) {
  unsigned const allowed = *maxSymbolPtr;
  std::memset(counts, 0, (size_t(allowed) + 1) * sizeof(*counts));
  if (allowed >= 255) {
    for (size_t i = 0; i < size; ++i) counts[src[i]]++;
  } else {
    for (size_t i = 0; i < size; ++i) {
      unsigned const b = src[i];
      if (b <= allowed) counts[b]++;
    }
  }
  if (allowed > 255) *maxSymbolPtr = 255;
  return settleLargest(counts, maxSymbolPtr);
}

// The four-table count. tables is the 4 x 256 counter workspace; counts may
// overlap it (the final copy is a memmove).
size_t countParallel(unsigned* counts, unsigned* maxSymbolPtr, const uint8_t* src, size_t size,
                     bool checkRange, uint32_t* tables) {
  unsigned const allowed = *maxSymbolPtr;
  uint32_t* const t0 = tables;
  uint32_t* const t1 = tables + 256;
  uint32_t* const t2 = tables + 512;
  uint32_t* const t3 = tables + 768;
  std::memset(tables, 0, 4 * 256 * sizeof(uint32_t));

  const uint8_t* ip = src;
  const uint8_t* const end = src + size;
  // 16 bytes per pass; byte k of each 32-bit word goes to table k.
  while (size_t(end - ip) >= 16) {
    uint32_t const a = readLE32(ip);
    uint32_t const b = readLE32(ip + 4);
    uint32_t const c = readLE32(ip + 8);
    uint32_t const d = readLE32(ip + 12);
    ip += 16;
    t0[a & 0xFF]++; t1[(a >> 8) & 0xFF]++; t2[(a >> 16) & 0xFF]++; t3[a >> 24]++;
    t0[b & 0xFF]++; t1[(b >> 8) & 0xFF]++; t2[(b >> 16) & 0xFF]++; t3[b >> 24]++;
    t0[c & 0xFF]++; t1[(c >> 8) & 0xFF]++; t2[(c >> 16) & 0xFF]++; t3[c >> 24]++;
    t0[d & 0xFF]++; t1[(d >> 8) & 0xFF]++; t2[(d >> 16) & 0xFF]++; t3[d >> 24]++;
  }
  while (ip < end) t1[*ip++]++;

  for (unsigned s = 0; s < 256; ++s) t0[s] += t1[s] + t2[s] + t3[s];

  unsigned present = 255;
  while (present > 0 && t0[present] == 0) --present;
  if (checkRange && present > allowed) return error(VARN_errInsufficientMaxSymbol);

  // Without the range check, values above the allowed one are dropped.
  unsigned const kept = allowed < 255 ? allowed : 255;
  std::memmove(counts, t0, (size_t(kept) + 1) * sizeof(*counts));
  if (allowed > 255) std::memset(counts + 256, 0, size_t(allowed - 255) * sizeof(*counts));
  *maxSymbolPtr = kept;
  return settleLargest(counts, maxSymbolPtr);
}

size_t checkWorkspace(const void* workspace, size_t workspaceSize) {
  if (reinterpret_cast<uintptr_t>(workspace) & 3) return error(VARN_errGeneric);
  if (workspaceSize < kHistWorkspaceBytes) return error(VARN_errInsufficientWorkspace);
  return 0;
}

size_t countFastWksp(unsigned* counts, unsigned* maxSymbolPtr, const void* src, size_t size,
                     void* workspace, size_t workspaceSize) {
  const uint8_t* const s = static_cast<const uint8_t*>(src);
  if (size < kHistParallelMinSize) return countSimple(counts, maxSymbolPtr, s, size);
  if (size_t r = checkWorkspace(workspace, workspaceSize); isError(r)) return r;
  return countParallel(counts, maxSymbolPtr, s, size, false, static_cast<uint32_t*>(workspace));
}

size_t countWksp(unsigned* counts, unsigned* maxSymbolPtr, const void* src, size_t size,
                 void* workspace, size_t workspaceSize) {
  if (size_t r = checkWorkspace(workspace, workspaceSize); isError(r)) return r;
  if (*maxSymbolPtr < 255) {
    return countParallel(counts, maxSymbolPtr, static_cast<const uint8_t*>(src), size, true,
                         static_cast<uint32_t*>(workspace));
  }
  *maxSymbolPtr = 255;
  return countFastWksp(counts, maxSymbolPtr, src, size, workspace, workspaceSize);
}

}  // namespace
}  // namespace varn

extern "C" {

VARN_API unsigned HIST_count_simple(unsigned* counts, unsigned* maxSymbolValuePtr, const void* src,
                                    size_t srcSize) {
  return varn::countSimple(counts, maxSymbolValuePtr, static_cast<const uint8_t*>(src), srcSize);
}

VARN_API size_t HIST_countFast_wksp(unsigned* counts, unsigned* maxSymbolValuePtr, const void* src,
                                    size_t srcSize, void* workspace, size_t workspaceSize) {
  return varn::countFastWksp(counts, maxSymbolValuePtr, src, srcSize, workspace, workspaceSize);
}

VARN_API size_t HIST_count_wksp(unsigned* counts, unsigned* maxSymbolValuePtr, const void* src,
                                size_t srcSize, void* workspace, size_t workspaceSize) {
  return varn::countWksp(counts, maxSymbolValuePtr, src, srcSize, workspace, workspaceSize);
}

VARN_API size_t HIST_countFast(unsigned* counts, unsigned* maxSymbolValuePtr, const void* src,
                               size_t srcSize) {
  uint32_t tables[HIST_WORKSPACE_U32];
  return varn::countFastWksp(counts, maxSymbolValuePtr, src, srcSize, tables, sizeof(tables));
}

VARN_API size_t HIST_count(unsigned* counts, unsigned* maxSymbolValuePtr, const void* src,
                           size_t srcSize) {
  uint32_t tables[HIST_WORKSPACE_U32];
  return varn::countWksp(counts, maxSymbolValuePtr, src, srcSize, tables, sizeof(tables));
}

}  // extern "C"
