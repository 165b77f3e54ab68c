// Multi-threaded compression of the varn tool (-T): one standard frame made
// of jobs compressed in parallel, byte-identical for every thread count.
#ifndef VARN_PROGRAMS_THREADS_H
#define VARN_PROGRAMS_THREADS_H

#include <cstdio>

#include "varn_codec.h"

namespace varn_cli {

// Whether this build of the tool compresses jobs on several threads.
bool threadsAvailable();

// Compresses all of `in` into one frame as jobs on options.threads threads.
// Needs no dictionary and no reference (the caller keeps those on one
// context).
CodecResult compressJobs(FILE* in, uint64_t knownSize, FILE* out, const CodecOptions& options, Progress& progress);

}  // namespace varn_cli

#endif
