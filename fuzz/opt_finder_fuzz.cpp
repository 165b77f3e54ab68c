// The optimal finders (btopt, btultra, btultra2) on fuzzer-chosen bytes,
// parameters and dictionary mode. Inputs and dictionaries sit flush against
// guard pages, so any read past them faults; every block's sequences are
// replayed and must rebuild it exactly. The previous block's entropy tables
// the first block's statistics may be seeded from come from the input too,
// marked valid, so the seeding is safe on any table contents.
//
// Input: 8 control bytes (strategy, table seeding, dictionary mode, minimum
// match, search depth, window log, split point, chain log and target
// length), then the data. The part before the split is the dictionary
// (attached mode) or the first segment (external mode).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/alloc.h"
#include "common/error.h"
#include "compress/cctx.h"
#include "entropy/huf_compress.h"
#include "compress/match_finder.h"
#include "compress/match_opt.h"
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
  unsigned const strategy = VARN_btopt + data[0] % 3;
  bool const seedTables = data[1] & 1;
  DictMode const mode = DictMode(data[2] % 3);
  unsigned const minMatch = 3 + data[3] % 5;
  unsigned const depth = 1 + data[4] % 8;
  unsigned const windowLog = 10 + data[5] % 8;
  unsigned const chainLog = 8 + data[7] % 8;
  unsigned const target = 1u << (data[7] >> 4 & 15);  // 1 .. 32768, past the parser's 4095 cap
  data += 8;
  size -= 8;
  size_t const split = mode == noDict ? 0 : (size * data[-2]) / 256;

  VARN_CParams const cp{windowLog, chainLog, 14, depth, minMatch, target, strategy};
  Workspace ws{}, dws{};
  if (isError(ws.create(size_t(3) << 20, kDefaultAllocator))) return 0;
  MatchState ms{}, dms{};
  if (isError(resetMatchState(ms, ws, cp, VARN_switchOff, zeroTables, resetIndices, forContext))) std::abort();
  GuardedBuffer first(data, split), second(data + split, size - split);
  std::vector<uint8_t> history;
  varn_test::SeqStoreBuffers st;

  // Tables from the input bytes, cycled.
  std::vector<uint8_t> tableBytes(sizeof(BlockEntropyState));
  for (size_t i = 0; i < tableBytes.size(); ++i) tableBytes[i] = size ? data[i % size] : 0;
  BlockEntropyState prev;
  std::memcpy(&prev, tableBytes.data(), sizeof prev);
  prev.huffmanReuse = VARN_reuseValid;
  if (seedTables) ms.priceState.entropySource = &prev;
  ms.priceState.literalMode = VARN_Switch(data[-7] >> 1 & 1 ? VARN_switchOff : VARN_switchAuto);

  if (mode == dictMatchState) {
    VARN_CParams const dcp{windowLog, chainLog, 14, depth, minMatch, target, strategy};
    if (isError(dws.create(size_t(2) << 20, kDefaultAllocator))) std::abort();
    if (isError(resetMatchState(dms, dws, dcp, VARN_switchOff, zeroTables, resetIndices, forDictionary)))
      std::abort();
    CCtxParams params;
    initCCtxParams(params, 0);
    loadDictionaryContent(dms, dws, params, first.data(), first.size(), denseLoad, fillForDictionary);
    ms.window.segmentEnd = ms.window.origin + uint32_t(dms.window.segmentEnd - dms.window.origin);
    windowClear(ms.window);
    if (first.size() > 0) ms.attachedDict = &dms;
    history.assign(first.data(), first.data() + first.size());
  }

  uint32_t rep[3] = {1, 4, 8}, reps[3] = {1, 4, 8};
  auto runBlocks = [&](const uint8_t* src, size_t n) {
    windowUpdate(ms.window, src, n, false);
    if (ms.insertCursor < ms.window.segmentStartIndex || ms.insertCursor > indexOf(ms.window, src))
      ms.insertCursor = ms.window.segmentStartIndex;
    for (size_t off = 0; off < n; off += kBlockSizeMax) {
      size_t const len = n - off < kBlockSizeMax ? n - off : kBlockSizeMax;
      applyWindowLimit(ms.window, src + off, 1u << windowLog, &ms.dictEndIndex, &ms.attachedDict);
      applyCatchUpLimit(ms, src + off);
      BlockMatchFinder const f = selectBlockCompressor(strategy, VARN_switchOff, dictModeOf(ms), CpuFeatures());
      resetSeqStore(st.store);
      size_t const last = f(ms, st.store, rep, src + off, len);
      if (isError(last)) std::abort();
      varn_test::replayOrAbort(st.store, last, history, src + off, len, 3, reps);
      if (rep[0] != reps[0] || rep[1] != reps[1] || rep[2] != reps[2]) std::abort();
    }
  };
  if (mode == extDict && first.size() > 0) runBlocks(first.data(), first.size());
  if (second.size() > 0) runBlocks(second.data(), second.size());

  ws.release(kDefaultAllocator);
  dws.release(kDefaultAllocator);
  return 0;
}
