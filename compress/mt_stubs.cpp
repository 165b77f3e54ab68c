// Multi-threaded compression entry points of a single-threaded build: they
// exist so that callers link, and report that no worker is available.
#include "varn.h"

extern "C" {

VARN_API VARN_CCtx* VARNMT_createCCtx_advanced(unsigned, VARN_CustomMem, void*) { return nullptr; }
VARN_API size_t VARN_toFlushNow(VARN_CCtx*) { return 0; }

}  // extern "C"
