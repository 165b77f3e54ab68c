// Replay of the sequences a match finder stores, as a decoder would run
// them: literals, then a match whose distance follows the offset-code and
// repeat-offset rules of the format. The finder tests and fuzz targets use
// it to demand that every block is rebuilt exactly from what was stored.
// Free of any test framework, so fuzz targets can use it too.
#ifndef VARN_TESTS_SUPPORT_SEQ_REPLAY_H
#define VARN_TESTS_SUPPORT_SEQ_REPLAY_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress/params.h"
#include "compress/seq_store.h"

namespace varn_test {

// A SeqStore with room for one block of the largest size, reset.
struct SeqStoreBuffers {
  std::vector<varn::StoredSeq> seqs = std::vector<varn::StoredSeq>(varn::kBlockSizeMax / 3 + 1);
  std::vector<uint8_t> lits = std::vector<uint8_t>(varn::kBlockSizeMax + varn::kLiteralSlack);
  varn::SeqStore store{};

  SeqStoreBuffers() {
    store.seqBegin = seqs.data();
    store.litBegin = lits.data();
    store.seqCapacity = seqs.size();
    store.litCapacity = varn::kBlockSizeMax;
    varn::resetSeqStore(store);
  }
};

// The match distance of a sequence with offset code `code` and literal
// length ll; reps is updated as the decoder updates its repeat offsets.
inline uint32_t replayDistance(uint32_t code, uint32_t ll, uint32_t reps[3]) {
  uint32_t distance;
  if (code > 3) {
    distance = code - 3;
  } else {
    uint32_t const k = code - 1 + (ll == 0);
    distance = k == 0 ? reps[0] : k == 3 ? reps[0] - 1 : reps[k];
  }
  varn::updateRepeatOffsets(reps, code, ll == 0);
  return distance;
}

// What stopped a replay: nothing (what == nullptr), or the first impossible
// step and the index of its sequence.
struct ReplayFault {
  const char* what = nullptr;
  size_t seq = 0;
};

// Appends to out (the history the block's matches may reach) the bytes the
// store rebuilds: its sequences, then the last `last` bytes of the block as
// last literals. A match of distance 0 or beyond out, or shorter than
// minMatch, or more last literals than the block holds, stops the replay.
inline ReplayFault replaySequences(const varn::SeqStore& store, size_t last, const uint8_t* block, size_t size,
                                   unsigned minMatch, uint32_t reps[3], std::vector<uint8_t>& out) {
  const uint8_t* lit = store.litBegin;
  for (size_t i = 0; i < varn::seqCount(store); ++i) {
    uint32_t const ll = varn::literalLengthOf(store, i), ml = varn::matchLengthOf(store, i);
    out.insert(out.end(), lit, lit + ll);
    lit += ll;
    uint32_t const distance = replayDistance(store.seqBegin[i].offsetCode, ll, reps);
    if (distance == 0) return {"match distance 0", i};
    if (distance > out.size()) return {"match distance beyond the history", i};
    if (ml < minMatch) return {"match shorter than the minimum", i};
    for (uint32_t j = 0; j < ml; ++j) out.push_back(out[out.size() - distance]);
  }
  if (last > size) return {"more last literals than the block holds", varn::seqCount(store)};
  out.insert(out.end(), block + size - last, block + size);
  return {};
}

// For fuzz targets: replays onto history (everything the block's matches
// may reach) and aborts unless the replay succeeds and appends exactly the
// block.
inline void replayOrAbort(const varn::SeqStore& store, size_t last, std::vector<uint8_t>& history,
                          const uint8_t* block, size_t size, unsigned minMatch, uint32_t reps[3]) {
  size_t const start = history.size();
  if (replaySequences(store, last, block, size, minMatch, reps, history).what) std::abort();
  if (history.size() - start != size || std::memcmp(history.data() + start, block, size) != 0) std::abort();
}

}  // namespace varn_test

#endif  // VARN_TESTS_SUPPORT_SEQ_REPLAY_H
