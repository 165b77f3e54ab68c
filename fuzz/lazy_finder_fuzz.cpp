// The lazy finders (hash chains, tree, rows with both tag comparisons) on
// fuzzer-chosen bytes, parameters and dictionary mode. Inputs and
// dictionaries sit flush against guard pages, so any read past them faults;
// every block's sequences are replayed and must rebuild it exactly.
//
// Input: 8 control bytes (strategy, row mode and tag kernel, dictionary
// mode, minimum match, search depth, window log and placement near the
// index-correction trigger, split point, chain log),
// then the data. The part before the split is the dictionary (attached
// modes) or the first segment (external mode).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/alloc.h"
#include "common/error.h"
#include "compress/match_finder.h"
#include "compress/match_lazy.h"
#include "compress/match_row.h"
#include "compress/match_state.h"
#include "compress/params.h"
#include "compress/seq_store.h"
#include "compress/workspace.h"
#include "support/guarded_buffer.h"
#include "support/seq_replay.h"

namespace {

using namespace varn;
using varn_test::GuardedBuffer;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  unsigned const strategy = VARN_greedy + data[0] % 4;
  unsigned const rowSel = usesRowMatcher(strategy) ? data[1] % 3 : 0;  // 0 chains, 1 vector rows, 2 portable
  DictMode const mode = DictMode(data[2] % 4 == 3 && strategy == VARN_btlazy2 ? 2 : data[2] % 4);
  unsigned const minMatch = 3 + data[3] % 5;
  unsigned const depth = 1 + data[4] % 8;
  unsigned const windowLog = 10 + data[5] % 8;
  // Without an attached dictionary the data may be placed just below the
  // index that triggers overflow correction, so the tables are rebased
  // between (or before) its blocks.
  bool const nearTrigger = (data[5] & 0x80) && DictMode(data[2] % 4) != dictMatchState &&
                           DictMode(data[2] % 4) != dedicatedDictSearch;
  unsigned const chainLog = 8 + data[7] % 8;
  data += 8;
  size -= 8;
  size_t const split = mode == noDict ? 0 : (size * data[-2]) / 256;
  bool const dedicated = mode == dedicatedDictSearch;
  bool const rows = rowSel != 0;
  VARN_Switch const rowMode = rows ? VARN_switchOn : VARN_switchOff;

  VARN_CParams const cp{windowLog, chainLog, 14, depth, minMatch, 16, strategy};
  Workspace ws{}, dws{};
  if (isError(ws.create(size_t(2) << 20, kDefaultAllocator))) return 0;
  MatchState ms{}, dms{};
  if (isError(resetMatchState(ms, ws, cp, rowMode, zeroTables, resetIndices, forContext))) std::abort();
  GuardedBuffer first(data, split), second(data + split, size - split);
  std::vector<uint8_t> history;
  varn_test::SeqStoreBuffers st;

  if (mode == dictMatchState || dedicated) {
    // A dedicated layout needs more hash than chain entries.
    VARN_CParams const dcp{windowLog, dedicated ? 12u : chainLog, dedicated ? 16u : 14u, depth, minMatch, 16, strategy};
    VARN_Switch const dictRows = dedicated ? VARN_switchOff : rowMode;
    if (isError(dws.create(size_t(2) << 20, kDefaultAllocator))) std::abort();
    dms.dedicatedLayout = dedicated;
    if (isError(resetMatchState(dms, dws, dcp, dictRows, zeroTables, resetIndices, forDictionary))) std::abort();
    CCtxParams params;
    initCCtxParams(params, 0);
    params.rowMatching = dictRows;
    loadDictionaryContent(dms, dws, params, first.data(), first.size(), denseLoad, fillForDictionary);
    ms.window.segmentEnd = ms.window.origin + uint32_t(dms.window.segmentEnd - dms.window.origin);
    windowClear(ms.window);
    if (first.size() > 0) ms.attachedDict = &dms;
    history.assign(first.data(), first.data() + first.size());
  }

  if (nearTrigger) {
    const uint8_t* const start = mode == extDict && first.size() > 0 ? first.data() : second.data();
    uint32_t const startIndex = kIndexCorrectionTrigger - uint32_t(size / 2) - 1;
    ms.window.origin = start - startIndex;
    ms.window.extOrigin = ms.window.origin;
    ms.window.segmentStartIndex = ms.window.validStartIndex = startIndex;
    ms.window.segmentEnd = start;
    ms.insertCursor = startIndex;
  }

  uint32_t rep[3] = {1, 4, 8}, reps[3] = {1, 4, 8};
  auto runBlocks = [&](const uint8_t* src, size_t n) {
    windowUpdate(ms.window, src, n, false);
    if (ms.insertCursor < ms.window.segmentStartIndex || ms.insertCursor > indexOf(ms.window, src))
      ms.insertCursor = ms.window.segmentStartIndex;
    for (size_t off = 0; off < n; off += kBlockSizeMax) {
      size_t const len = n - off < kBlockSizeMax ? n - off : kBlockSizeMax;
      overflowCorrectIfNeeded(ms, ws, src + off, src + off + len);
      applyWindowLimit(ms.window, src + off, 1u << windowLog, &ms.dictEndIndex, &ms.attachedDict);
      applyCatchUpLimit(ms, src + off);
      DictMode const m = dictModeOf(ms);
      BlockMatchFinder const f = rowSel ? rowFinderFor(strategy, m, rowSel == 1 ? kVectorIsa : Isa::portable)
                                        : selectBlockCompressor(strategy, VARN_switchOff, m, detectCpuFeatures());
      resetSeqStore(st.store);
      size_t const last = f(ms, st.store, rep, src + off, len);
      if (isError(last)) std::abort();
      varn_test::replayOrAbort(st.store, last, history, src + off, len, 4, reps);
      if (rep[0] != reps[0] || rep[1] != reps[1]) std::abort();
    }
  };
  if (mode == extDict && first.size() > 0) runBlocks(first.data(), first.size());
  if (second.size() > 0) runBlocks(second.data(), second.size());

  ws.release(kDefaultAllocator);
  dws.release(kDefaultAllocator);
  return 0;
}
