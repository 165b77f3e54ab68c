// The dispatch of block match finders by strategy, row mode and dictionary
// mode. A combination that has no finder (dedicated dictionary search outside
// greedy, lazy and lazy2, or an identifier out of range) gets missingFinder,
// which reports it as unsupported instead of compressing it wrongly.
#include "compress/match_finder.h"

#include "common/error.h"
#include "compress/match_bt.h"
#include "compress/match_double_fast.h"
#include "compress/match_fast.h"
#include "compress/match_lazy.h"
#include "compress/match_row.h"
#include "compress/match_opt.h"

namespace varn {
namespace {

size_t missingFinder(MatchState&, SeqStore&, uint32_t*, const void*, size_t) {
  return error(VARN_errUnsupportedParameter);
}

constexpr unsigned kDictModeCount = 4;

// Rows: strategies 0..9 (0 holds the fast finders); columns: noDict,
// extDict, dictMatchState, dedicatedDictSearch. Dedicated search exists for
// greedy, lazy and lazy2 only; btultra2 with a dictionary runs btultra's
// finder of that mode, since its first-pass statistics need no dictionary.
constexpr BlockMatchFinder kMainFinders[kStrategyMax + 1][kDictModeCount] = {
    {compressBlockFast, compressBlockFastExtDict, compressBlockFastDictMatchState, missingFinder},  // 0: fast
    {compressBlockFast, compressBlockFastExtDict, compressBlockFastDictMatchState, missingFinder},  // fast
    {compressBlockDoubleFast, compressBlockDoubleFastExtDict, compressBlockDoubleFastDictMatchState,
     missingFinder},  // doubleFast
    {compressBlockGreedy, compressBlockGreedyExtDict, compressBlockGreedyDictMatchState,
     compressBlockGreedyDedicatedDictSearch},
    {compressBlockLazy, compressBlockLazyExtDict, compressBlockLazyDictMatchState,
     compressBlockLazyDedicatedDictSearch},
    {compressBlockLazy2, compressBlockLazy2ExtDict, compressBlockLazy2DictMatchState,
     compressBlockLazy2DedicatedDictSearch},
    {compressBlockBtLazy2, compressBlockBtLazy2ExtDict, compressBlockBtLazy2DictMatchState, missingFinder},
    {compressBlockBtOpt, compressBlockBtOptExtDict, compressBlockBtOptDictMatchState, missingFinder},
    {compressBlockBtUltra, compressBlockBtUltraExtDict, compressBlockBtUltraDictMatchState, missingFinder},
    {compressBlockBtUltra2, compressBlockBtUltraExtDict, compressBlockBtUltraDictMatchState,
     missingFinder},  // btultra2: btultra's finders with a dictionary
};

// The row-based finders of greedy, lazy and lazy2.
constexpr BlockMatchFinder kRowFinders[3][kDictModeCount] = {
    {compressBlockGreedyRow, compressBlockGreedyExtDictRow, compressBlockGreedyDictMatchStateRow,
     compressBlockGreedyDedicatedDictSearchRow},
    {compressBlockLazyRow, compressBlockLazyExtDictRow, compressBlockLazyDictMatchStateRow,
     compressBlockLazyDedicatedDictSearchRow},
    {compressBlockLazy2Row, compressBlockLazy2ExtDictRow, compressBlockLazy2DictMatchStateRow,
     compressBlockLazy2DedicatedDictSearchRow},
};

// Dictionary indexing: fast, doubleFast, lazy with the dedicated layout,
// lazy with rows, lazy with hash chains, binary trees.
enum IndexerKind : unsigned { idxFast, idxDoubleFast, idxDedicated, idxRow, idxChain, idxTree, idxCount };
constexpr DictionaryIndexer kIndexers[idxCount] = {fillHashTable,           fillDoubleHashTable,
                                                   indexDedicatedDictionary, indexRowDictionary,
                                                   indexChainDictionary,     indexTreeDictionary};

}  // namespace

BlockMatchFinder selectBlockCompressor(unsigned strategy, VARN_Switch rowMatching, DictMode mode, CpuFeatures cpu) {
  if (strategy > kStrategyMax || unsigned(mode) >= kDictModeCount) return missingFinder;
  if (rowMatching == VARN_switchOn && usesRowMatcher(strategy)) return kRowFinders[strategy - VARN_greedy][mode];
  // The plain fast and double-fast finders also have processor builds.
  if (mode == noDict && strategy <= VARN_doubleFast && scalarIsa(cpu) != Isa::portable)
    return strategy == VARN_doubleFast ? doubleFastFinderFor(scalarIsa(cpu)) : fastFinderFor(scalarIsa(cpu));
  return kMainFinders[strategy][mode];
}

bool hasBlockCompressor(unsigned strategy, VARN_Switch rowMatching, DictMode mode) {
  return selectBlockCompressor(strategy, rowMatching, mode, CpuFeatures()) != missingFinder;
}

DictionaryIndexer dictionaryIndexerFor(unsigned strategy, VARN_Switch rowMatching, bool dedicatedLayout) {
  switch (strategy) {
    case VARN_fast: return kIndexers[idxFast];
    case VARN_doubleFast: return kIndexers[idxDoubleFast];
    case VARN_greedy:
    case VARN_lazy:
    case VARN_lazy2:
      if (dedicatedLayout) return kIndexers[idxDedicated];
      return rowMatching == VARN_switchOn ? kIndexers[idxRow] : kIndexers[idxChain];
    default: return kIndexers[idxTree];
  }
}

}  // namespace varn
