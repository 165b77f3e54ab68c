// Compressed blocks are not decodable yet: the literals and sequences
// decoders arrive with their own files.
#include "decompress/block.h"

namespace varn {

size_t decompressBlockInternal(DCtx*, void*, size_t, const void*, size_t, int) {
  return error(VARN_errGeneric);
}

}  // namespace varn
