// Multi-threaded compression of the varn tool (-T): one standard frame made
// of jobs compressed in parallel, byte-identical for every thread count.
#ifndef VARN_PROGRAMS_THREADS_H
#define VARN_PROGRAMS_THREADS_H

#include "varn_codec.h"

namespace varn_cli {

// Whether the library has what the job-based compressor needs.
bool threadsAvailable();

}  // namespace varn_cli

#endif
