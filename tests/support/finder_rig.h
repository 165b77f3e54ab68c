// The rig the match-finder tests run a finder on: a workspace, a match state
// reset for the given parameters, and a SeqStore with room for one block;
// the dictionary loader and the dispatch-table lookup a finder test needs;
// and the replay that turns a stored block back into bytes. Also the input
// those tests share: words with noise, long runs and long copies, so that
// there are matches of every length at near and far offsets and stretches
// without any.
#ifndef VARN_TESTS_SUPPORT_FINDER_RIG_H
#define VARN_TESTS_SUPPORT_FINDER_RIG_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "common/alloc.h"
#include "compress/match_finder.h"
#include "compress/match_state.h"
#include "compress/params.h"
#include "compress/seq_store.h"
#include "compress/workspace.h"
#include "support/seq_replay.h"

namespace varn_test {

// n bytes of the finder tests' input. A run of one byte is 300 bytes plus up
// to runSpread - 1 more (the lazy tests keep runs short, the optimal parser's
// tests make some of them longer than its largest match).
inline std::vector<uint8_t> finderSample(size_t n, uint32_t seed, unsigned runSpread) {
  static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ", "zeta ", "eta\n",
                                       "theta ", "iota, ", "kappa. "};
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < n) {
    unsigned const r = rng() % 64;
    if (r == 0) {
      out.insert(out.end(), 300 + rng() % runSpread, uint8_t(rng()));
    } else if (r == 1 && out.size() > 5000) {
      size_t const from = rng() % (out.size() - 2000), len = 100 + rng() % 1500;
      for (size_t i = 0; i < len; ++i) out.push_back(out[from + i]);
    } else if (r == 2) {
      for (unsigned i = 0, k = 2000 + rng() % 2000; i < k; ++i) out.push_back(uint8_t(rng()));
    } else if (r < 8) {
      out.push_back(uint8_t(rng()));
    } else {
      const char* w = kWords[rng() % 10];
      out.insert(out.end(), w, w + std::strlen(w));
    }
  }
  out.resize(n);
  return out;
}

// A match state with its tables in a workspace of workspaceSize bytes, and a
// SeqStore with room for one block. dedicated asks for the layout of a match
// state that a dictionary keeps for attaching.
struct FinderRig : SeqStoreBuffers {
  varn::Workspace ws{};
  varn::MatchState ms{};
  VARN_Switch rowMode;

  FinderRig(const VARN_CParams& cp, VARN_Switch rows, varn::ResetTarget target, size_t workspaceSize,
            bool dedicated = false)
      : rowMode(rows) {
    EXPECT_EQ(ws.create(workspaceSize, varn::kDefaultAllocator), 0u);
    ms.dedicatedLayout = dedicated;
    EXPECT_EQ(varn::resetMatchState(ms, ws, cp, rowMode, varn::zeroTables, varn::resetIndices, target), 0u);
  }
  ~FinderRig() { ws.release(varn::kDefaultAllocator); }
  FinderRig(const FinderRig&) = delete;
  FinderRig& operator=(const FinderRig&) = delete;

  void loadDictionary(const uint8_t* d, size_t n) {
    varn::CCtxParams params;
    varn::initCCtxParams(params, 0);
    params.rowMatching = rowMode;
    varn::loadDictionaryContent(ms, ws, params, d, n, varn::denseLoad, varn::fillForDictionary);
  }
  // The finder the dispatch table gives for the current dictionary mode.
  varn::BlockMatchFinder finder() const {
    return varn::selectBlockCompressor(ms.params.strategy, rowMode, varn::dictModeOf(ms), varn::detectCpuFeatures());
  }
};

// Replays the store against history + block as a decoder would, with matches
// of at least minMatch bytes; returns the rebuilt block. An impossible
// sequence is a test failure and gives an empty result.
inline std::vector<uint8_t> replayBlock(const varn::SeqStore& store, size_t lastLiterals,
                                        const std::vector<uint8_t>& history, const std::vector<uint8_t>& block,
                                        uint32_t reps[3], unsigned minMatch) {
  std::vector<uint8_t> out = history;
  ReplayFault const fault = replaySequences(store, lastLiterals, block.data(), block.size(), minMatch, reps, out);
  if (fault.what) {
    ADD_FAILURE() << fault.what << ", sequence " << fault.seq;
    return {};
  }
  return std::vector<uint8_t>(out.begin() + long(history.size()), out.end());
}

}  // namespace varn_test

#endif  // VARN_TESTS_SUPPORT_FINDER_RIG_H
