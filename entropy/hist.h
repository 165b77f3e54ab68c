// Byte histograms: the counts behind every entropy decision of the encoder.
//
// The exported HIST_ functions (include/varn_hist.h) are the interface; this
// header adds the constants the other encoders size their scratch space with,
// and the summary of counts made elsewhere.
#ifndef VARN_COMPRESS_HIST_H
#define VARN_COMPRESS_HIST_H

#include <cstddef>

#include "varn_hist.h"

namespace varn {

// Four tables of 256 32-bit counters.
constexpr size_t kHistWorkspaceBytes = HIST_WORKSPACE_BYTES;
static_assert(kHistWorkspaceBytes == 4 * 4 * 256, "four 256-entry tables");

// Sources shorter than this are counted in one table; the four-table pass
// pays off only once its clearing and summing are amortised.
constexpr size_t kHistParallelMinSize = 1500;

// Lowers *maxSymbolPtr to the largest value with a non-zero count (0 when
// none) and returns the largest count among 0 .. that value: what every
// histogram reports, also for counts made elsewhere.
unsigned settleLargest(const unsigned* counts, unsigned* maxSymbolPtr);

}  // namespace varn

#endif  // VARN_COMPRESS_HIST_H
