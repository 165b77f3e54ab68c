// The library's view of xxHash: the header-only build of version 0.8.1,
// inlined into the library, so no xxHash shared object is needed at run time.
// XXH64 with seed 0 is the frame content checksum.
#ifndef VARN_COMMON_XXHASH_H
#define VARN_COMMON_XXHASH_H

#ifndef XXH_INLINE_ALL
#  define XXH_INLINE_ALL
#endif
#define XXH_NO_XXH3
#include <xxhash.h>

static_assert(XXH_VERSION_NUMBER == 801, "xxHash interface 0.8.1 expected");

#endif  // VARN_COMMON_XXHASH_H
