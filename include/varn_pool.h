/*
 * varn_pool.h - the job pool used by the dictionary trainers.
 *
 * This build is single-threaded: the pool is a placeholder and every job runs
 * at once on the calling thread.
 */
#ifndef VARN_POOL_H
#define VARN_POOL_H

#include <stddef.h>
#include "varn.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct POOL_ctx_s POOL_ctx;
typedef void (*POOL_function)(void* opaque);

VARN_API POOL_ctx* POOL_create(size_t numThreads, size_t queueSize);
VARN_API POOL_ctx* POOL_create_advanced(size_t numThreads, size_t queueSize, VARN_CustomMem customMem);
VARN_API void POOL_free(POOL_ctx* ctx);
VARN_API void POOL_joinJobs(POOL_ctx* ctx);
VARN_API int POOL_resize(POOL_ctx* ctx, size_t numThreads);
VARN_API size_t POOL_sizeof(const POOL_ctx* ctx);
VARN_API void POOL_add(POOL_ctx* ctx, POOL_function function, void* opaque);
VARN_API int POOL_tryAdd(POOL_ctx* ctx, POOL_function function, void* opaque);

#ifdef __cplusplus
}
#endif
#endif /* VARN_POOL_H */
