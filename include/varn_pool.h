/*
 * varn_pool.h - the job pool used by the dictionary trainers.
 *
 * This build is single-threaded: the pool is a placeholder and every job runs
 * at once on the calling thread. The calls keep the shape of a real pool so
 * that code written for one (the trainers' optimizers) needs no change:
 *   POOL_ctx* pool = POOL_create(4, 1);
 *   POOL_add(pool, job, arg);     (runs job(arg) before returning)
 *   POOL_joinJobs(pool);          (nothing is pending)
 *   POOL_free(pool);
 * Nothing is allocated; the placeholder holds no state, so any thread may use
 * it at any time.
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

/* The shared placeholder pool, whatever the thread and queue counts (never
 * null); the allocator is not used. Free does nothing (null accepted). */
VARN_API POOL_ctx* POOL_create(size_t numThreads, size_t queueSize);
VARN_API POOL_ctx* POOL_create_advanced(size_t numThreads, size_t queueSize, VARN_CustomMem customMem);
VARN_API void POOL_free(POOL_ctx* ctx);
/* Waits for the pending jobs: returns at once, as none is ever pending. */
VARN_API void POOL_joinJobs(POOL_ctx* ctx);
/* Always succeeds: returns 0. */
VARN_API int POOL_resize(POOL_ctx* ctx, size_t numThreads);
/* Size of the pool record; 0 for null. */
VARN_API size_t POOL_sizeof(const POOL_ctx* ctx);
/* Runs function(opaque) on the calling thread before returning; tryAdd
 * returns 1 (the job was taken). */
VARN_API void POOL_add(POOL_ctx* ctx, POOL_function function, void* opaque);
VARN_API int POOL_tryAdd(POOL_ctx* ctx, POOL_function function, void* opaque);

#ifdef __cplusplus
}
#endif
#endif /* VARN_POOL_H */
