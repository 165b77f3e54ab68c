// Multi-threaded compression of the varn tool.
#include "varn_threads.h"

namespace varn_cli {

bool threadsAvailable() { return false; }

}  // namespace varn_cli
