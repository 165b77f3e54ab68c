// The reference XXH32/XXH64 for tests of the public interface: xxHash's own
// header, inlined, so that those tests need none of the library's internal
// headers and check the exported hashes and frame digests independently.
#ifndef VARN_TESTS_SUPPORT_XXHASH_REFERENCE_H
#define VARN_TESTS_SUPPORT_XXHASH_REFERENCE_H

#ifndef XXH_INLINE_ALL
#  define XXH_INLINE_ALL
#endif
// The library's own view of the header sets the same, so that the two can
// meet in one test file.
#ifndef XXH_NO_XXH3
#  define XXH_NO_XXH3
#endif
#include <xxhash.h>

#endif  // VARN_TESTS_SUPPORT_XXHASH_REFERENCE_H
