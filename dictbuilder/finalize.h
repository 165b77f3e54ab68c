// Dictionary finalisation, as the trainers call it: the internal forms of
// VDICT_finalizeDictionary and VDICT_addEntropyTablesFromBuffer_advanced
// (same arguments, results and errors; include/varn_dict.h documents them).
#ifndef VARN_DICTBUILDER_FINALIZE_H
#define VARN_DICTBUILDER_FINALIZE_H

#include <cstddef>

#include "varn_dict.h"

namespace varn {

// Writes magic, ID, entropy tables measured on the samples and the content
// (padded to the smallest usable size) into dst.
size_t finalizeDictionary(void* dst, size_t dstCapacity, const void* content, size_t contentSize,
                          const void* samples, const size_t* sampleSizes, unsigned sampleCount,
                          VDICT_Params params);

// The same for content already at the end of buf: the header and tables go
// in front of it, overwriting its start when they do not fit.
size_t addEntropyTables(void* buf, size_t contentSize, size_t capacity, const void* samples,
                        const size_t* sampleSizes, unsigned sampleCount, VDICT_Params params);

}  // namespace varn

#endif  // VARN_DICTBUILDER_FINALIZE_H
