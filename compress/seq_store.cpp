// Repeat-offset bookkeeping shared by every producer and reader of sequences.
#include "compress/seq_store.h"

namespace varn {

// k = code - 1 + z picks the repeat offset: 0 keeps the order, 1 and 2 move
// r[1] or r[2] to the front, 3 puts r[0] - 1 in front.
void updateRepeatOffsets(uint32_t rep[3], uint32_t offsetCode, bool litLengthZero) {
  if (!isRepeatCode(offsetCode)) {
    rep[2] = rep[1];
    rep[1] = rep[0];
    rep[0] = distanceOfOffsetCode(offsetCode);
    return;
  }
  uint32_t const k = offsetCode - 1 + (litLengthZero ? 1 : 0);
  if (k == 0) return;
  uint32_t const chosen = k == 3 ? rep[0] - 1 : rep[k];
  if (k >= 2) rep[2] = rep[1];
  rep[1] = rep[0];
  rep[0] = chosen;
}

// The tests run in this order, so the first equal repeat offset wins.
uint32_t offsetCodeForDistance(uint32_t distance, const uint32_t rep[3], bool litLengthZero) {
  uint32_t const z = litLengthZero ? 1 : 0;
  if (z == 0 && distance == rep[0]) return 1;
  if (distance == rep[1]) return 2 - z;
  if (distance == rep[2]) return 3 - z;
  if (z == 1 && distance == rep[0] - 1) return 3;
  return offsetCodeOfDistance(distance);
}

}  // namespace varn
