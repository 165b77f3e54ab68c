// Owning handles for the library's objects in tests: each frees its object
// through the matching public free function. Public interface only, so the
// tests of the shared library can use it too.
#ifndef VARN_TESTS_SUPPORT_HANDLES_H
#define VARN_TESTS_SUPPORT_HANDLES_H

#include <memory>

#include "varn.h"

namespace varn_test {

struct CCtxDeleter {
  void operator()(VARN_CCtx* c) const { VARN_freeCCtx(c); }
};
struct DCtxDeleter {
  void operator()(VARN_DCtx* d) const { VARN_freeDCtx(d); }
};
struct CDictDeleter {
  void operator()(VARN_CDict* d) const { VARN_freeCDict(d); }
};
struct DDictDeleter {
  void operator()(VARN_DDict* d) const { VARN_freeDDict(d); }
};

using CCtxPtr = std::unique_ptr<VARN_CCtx, CCtxDeleter>;
using DCtxPtr = std::unique_ptr<VARN_DCtx, DCtxDeleter>;
using CDictPtr = std::unique_ptr<VARN_CDict, CDictDeleter>;
using DDictPtr = std::unique_ptr<VARN_DDict, DDictDeleter>;

}  // namespace varn_test

#endif  // VARN_TESTS_SUPPORT_HANDLES_H
