// Reader of the structured dictionary format's entropy section.
//
// Until the entropy-table readers are in place no structured dictionary is
// accepted: every one is reported invalid.
#include "decompress/dict_format.h"

#include "common/error.h"

namespace varn {

size_t loadDEntropy(EntropyTables*, const void*, size_t dictSize) {
  if (dictSize <= kDictHeaderPrefix) return error(VARN_errCorruptDictionary);
  return error(VARN_errCorruptDictionary);
}

}  // namespace varn
