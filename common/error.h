// Error results: the one small set of helpers for making and testing them.
//
// A result is an error when it is one of the 119 highest size_t values; error
// code n is returned as 0 - n. Every family's isError is isError() below.
#ifndef VARN_COMMON_ERROR_H
#define VARN_COMMON_ERROR_H

#include <cstddef>
#include <cstdint>

#include "varn_errors.h"

namespace varn {

constexpr size_t kErrorCodeMax = 119;

constexpr size_t makeError(VARN_ErrorKind code) { return size_t(0) - size_t(code); }

constexpr bool isError(size_t result) { return result > size_t(0) - (kErrorCodeMax + 1); }

constexpr VARN_ErrorKind errorCode(size_t result) {
  return isError(result) ? VARN_ErrorKind(uint32_t(size_t(0) - result)) : VARN_errNone;
}

const char* errorString(VARN_ErrorKind code);

// Shorthand used throughout: `return error(VARN_errCorruptData);`
constexpr size_t error(VARN_ErrorKind code) { return makeError(code); }

}  // namespace varn

// Propagates an error result from an expression: VARN_TRY(readHeader(...));
#define VARN_TRY(expr)                                     \
  do {                                                     \
    size_t const varnTryResult_ = (expr);                  \
    if (::varn::isError(varnTryResult_)) return varnTryResult_; \
  } while (0)

#endif  // VARN_COMMON_ERROR_H
