// The job pool of a single-threaded build: one static placeholder stands for
// every pool, and each job runs at once on the calling thread.
#include "varn_pool.h"

struct POOL_ctx_s {
  int placeholder;
};

namespace varn {
namespace {
POOL_ctx gPlaceholderPool = {0};
}  // namespace
}  // namespace varn

extern "C" {

VARN_API POOL_ctx* POOL_create(size_t, size_t) { return &varn::gPlaceholderPool; }
VARN_API POOL_ctx* POOL_create_advanced(size_t, size_t, VARN_CustomMem) { return &varn::gPlaceholderPool; }
VARN_API void POOL_free(POOL_ctx*) {}
VARN_API void POOL_joinJobs(POOL_ctx*) {}
VARN_API int POOL_resize(POOL_ctx*, size_t) { return 0; }
VARN_API size_t POOL_sizeof(const POOL_ctx* ctx) { return ctx ? sizeof(*ctx) : 0; }
VARN_API void POOL_add(POOL_ctx*, POOL_function function, void* opaque) { function(opaque); }
VARN_API int POOL_tryAdd(POOL_ctx*, POOL_function function, void* opaque) {
  function(opaque);
  return 1;
}

}  // extern "C"
