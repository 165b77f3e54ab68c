// Fuzzes the parameter surface: any sequence of (identifier, value) settings
// on a parameter set, then level selection, adjustment and the memory
// estimates on whatever the set and the input hold. Every accepted setting
// must keep the set inside its bounds, and every parameter set the library
// derives must pass its own bounds check; nothing may trap on any value.
// The error queries of every family, on results near the error range and on
// any code, must agree with one another; the job-pool stubs run jobs at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/error.h"
#include "compress/params.h"
#include "varn.h"
#include "varn_dict.h"
#include "varn_errors.h"
#include "varn_fse.h"
#include "varn_hist.h"
#include "varn_huf.h"
#include "varn_pool.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  uint32_t u32() {
    uint32_t v = 0;
    size_t const k = n < 4 ? n : 4;
    std::memcpy(&v, p, k);
    p += k;
    n -= k;
    return v;
  }
  uint64_t u64() { return uint64_t(u32()) | (uint64_t(u32()) << 32); }
};

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  VARN_CCtxParams* params = VARN_createCCtxParams();
  if (!params) return 0;

  unsigned const settings = in.u32() % 16;
  for (unsigned i = 0; i < settings && in.n; ++i) {
    // Mostly known identifiers, sometimes anything.
    uint32_t const pick = in.u32();
    int id = int(pick);
    if (pick & 1) {
      static const int kIds[] = {10, 100, 101, 102, 103, 104, 105, 106, 107, 160, 161, 162, 163, 164,
                                 200, 201, 202, 400, 401, 402, 500, 1000, 1001, 1002, 1003, 1004, 1005,
                                 1006, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015, 1016};
      id = kIds[(pick >> 1) % (sizeof kIds / sizeof kIds[0])];
    }
    int const value = int(in.u32());
    size_t const r = VARN_CCtxParams_setParameter(params, VARN_CParamId(id), value);
    VARN_Bounds const b = VARN_cParam_getBounds(VARN_CParamId(id));
    int got = 0;
    if (!varn::isError(r) && !varn::isError(VARN_CCtxParams_getParameter(params, VARN_CParamId(id), &got))) {
      check(b.error == 0);
      // 0 means "not set" for several identifiers.
      check(got == 0 || (got >= b.lowerBound && got <= b.upperBound));
    }
  }

  uint64_t const sizeHint = in.u64();
  size_t const dictSize = size_t(in.u64());
  for (int mode = 0; mode < 4; ++mode) {
    VARN_CParams const cp =
        varn::getCParamsFromCCtxParams(*params, sizeHint, dictSize, varn::CParamMode(mode));
    check(VARN_checkCParams(cp) == 0);
  }
  VARN_estimateCCtxSize_usingCCtxParams(params);
  VARN_estimateCStreamSize_usingCCtxParams(params);

  VARN_CParams raw;
  raw.windowSizeLog = in.u32();
  raw.chainTableLog = in.u32();
  raw.hashTableLog = in.u32();
  raw.searchDepthLog = in.u32();
  raw.minMatchLength = in.u32();
  raw.targetMatchLength = in.u32();
  raw.strategy = in.u32();
  check(VARN_checkCParams(VARN_adjustCParams(raw, sizeHint, dictSize)) == 0);
  VARN_estimateCCtxSize_usingCParams(raw);
  VARN_estimateCStreamSize_usingCParams(raw);
  int const level = int(in.u32());
  check(VARN_checkCParams(VARN_getCParams(level, sizeHint, dictSize)) == 0);
  VARN_getParams(level, sizeHint, dictSize);
  // Bounded levels only: the estimate walks every level up to the one asked.
  VARN_estimateCCtxSize(level % 64);
  VARN_estimateCStreamSize(level % 64);

  VARN_freeCCtxParams(params);

  // A result from the input, pulled into or near the error range half the time.
  size_t result = size_t(in.u64());
  if (result & 1) result = ~size_t(0) - (result >> 1) % 130;
  unsigned const isErr = VARN_isError(result);
  const char* const name = VARN_getErrorName(result);
  check(name != nullptr && std::strlen(name) > 0);
  check(isErr == (VARN_getErrorCode(result) != VARN_errNone || (result > ~size_t(0) - 119)));
  check(FSE_isError(result) == isErr && HUF_isError(result) == isErr && HIST_isError(result) == isErr &&
        VDICT_isError(result) == isErr);
  check(std::strcmp(FSE_getErrorName(result), name) == 0 && std::strcmp(HUF_getErrorName(result), name) == 0 &&
        std::strcmp(VDICT_getErrorName(result), name) == 0);
  VARN_ErrorKind const code = VARN_ErrorKind(in.u32() % 128);  // the range of the enumeration
  check(std::strcmp(ERR_getErrorString(code), VARN_getErrorString(code)) == 0);
  if (isErr) check(std::strcmp(VARN_getErrorString(VARN_getErrorCode(result)), name) == 0);

  // The pool stubs: jobs run at once on the calling thread.
  POOL_ctx* pool = POOL_create(in.u32() % 4, in.u32() % 4);
  int ran = 0;
  POOL_add(pool, [](void* opaque) { ++*static_cast<int*>(opaque); }, &ran);
  check(POOL_tryAdd(pool, [](void* opaque) { ++*static_cast<int*>(opaque); }, &ran) == 1);
  check(ran == 2);
  POOL_joinJobs(pool);
  check(POOL_resize(pool, in.u32() % 4) == 0);
  POOL_sizeof(pool);
  POOL_free(pool);
  return 0;
}
