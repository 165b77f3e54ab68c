// The binary-tree search of btlazy2: a tree per hash bucket, sorted lazily.
//
// secondaryTable holds two u32 per position, at 2 * (i & treeMask): the
// smaller and the larger child, ordered by the bytes that follow each
// position. Insertion is a constant-time push: the new position links to the
// previous one of its bucket and carries the unsorted mark 1 in its second
// entry. A search first walks the unsorted run at the head of its bucket
// (reversing the links to remember it), sorts those positions into the tree
// oldest first, then descends the tree from the head to find the best match
// and insert the searched position itself. Sorting work is thus paid only
// where searches happen, and bounded by 2^searchDepthLog per search.
//
// While descending (TreeLinks), lenSmaller and lenLarger are the common lengths with the
// nearest smaller and larger nodes seen so far; every node below lies between
// them, so its comparison can start at the smaller of the two.
#include "compress/match_bt.h"

#include "compress/hash.h"
#include "compress/match_lazy.h"

namespace varn {
namespace {

constexpr uint32_t kUnsortedMark = 1;

template <unsigned kMls, DictMode kMode>
struct TreeSearch {
  static constexpr size_t kEndMargin = 8;
  static void blockStart(MatchState&, const uint8_t*) {}
  static void skippingEnds(MatchState&, const uint8_t*) {}

  // Pushes insertCursor..p - 1 as unsorted nodes.
  static void insert(MatchState& ms, const uint8_t* p) {
    uint32_t* const head = ms.primaryTable;
    uint32_t* const tree = ms.secondaryTable;
    unsigned const hlog = ms.params.hashTableLog;
    uint32_t const treeMask = (uint32_t(1) << (ms.params.chainTableLog - 1)) - 1;
    const uint8_t* const base = ms.window.origin;
    uint32_t const x = indexOf(ms.window, p);
    for (uint32_t idx = ms.insertCursor; idx < x; ++idx) {
      size_t const h = hashPtr<kMls>(base + idx, hlog);
      uint32_t* const node = tree + 2 * size_t(idx & treeMask);
      node[0] = head[h];
      node[1] = kUnsortedMark;
      head[h] = idx;
    }
    ms.insertCursor = x;
  }

  // Sorts the unsorted position q into the tree below it: the descent of a
  // search without a best match, with compare budget k and floor f.
  static void sortPosition(MatchState& ms, uint32_t q, const uint8_t* inputEnd, unsigned k, uint32_t f) {
    uint32_t* const tree = ms.secondaryTable;
    uint32_t const treeMask = (uint32_t(1) << (ms.params.chainTableLog - 1)) - 1;
    const uint8_t* const base = ms.window.origin;
    const uint8_t* const extBase = ms.window.extOrigin;
    uint32_t const S = ms.window.segmentStartIndex;
    const uint8_t* const prefixStart = base + S;
    const uint8_t* const extEnd = extBase + S;
    bool const qInExt = kMode == extDict && q < S;
    const uint8_t* const ip = qInExt ? extBase + q : base + q;
    const uint8_t* const iend = qInExt ? extEnd : inputEnd;
    uint32_t const valid = ms.window.validStartIndex;
    uint32_t const maxDistance = uint32_t(1) << ms.params.windowSizeLog;
    uint32_t const windowLow = q - valid > maxDistance ? q - maxDistance : valid;

    TreeLinks links(tree + 2 * size_t(q & treeMask));
    uint32_t j = *links.smallerSlot;  // the next sorted candidate; the second entry is free
    uint32_t sink;

    size_t const room = size_t(iend - ip);
    for (; k > 0 && j > windowLow; --k) {
      uint32_t* const next = tree + 2 * size_t(j & treeMask);
      size_t len = links.commonLength();
      uint8_t matchByte;
      if (kMode != extDict || j + len >= S || qInExt) {
        const uint8_t* const m = (kMode != extDict || j + len >= S) ? base + j : extBase + j;
        len = extendMatch(ip, m, len, room);
        if (len == room) break;
        matchByte = m[len];
      } else {
        const uint8_t* const m = extBase + j;
        len += count2Segments(ip + len, m + len, iend, extEnd, prefixStart);
        if (len == room) break;
        matchByte = j + len >= S ? base[j + len] : m[len];
      }
      if (!links.link(matchByte < ip[len], j, next, len, f, &sink)) break;
    }
    links.close();
  }

  // The attached dictionary's tree, fully sorted when it was digested; read
  // only. Dictionary index j is context index j + delta.
  static size_t searchDictTree(const MatchState& ms, const uint8_t* p, const uint8_t* end, unsigned compares,
                               size_t best, uint32_t* offsetCode) {
    const MatchState& dms = *ms.attachedDict;
    if (dms.secondaryTable == nullptr) return best;
    const uint32_t* const dTree = dms.secondaryTable;
    uint32_t const dTreeMask = (uint32_t(1) << (dms.params.chainTableLog - 1)) - 1;
    const uint8_t* const dBase = dms.window.origin;
    const uint8_t* const dEnd = dms.window.segmentEnd;
    uint32_t const dEndIndex = uint32_t(dEnd - dBase);
    uint32_t const dLow = dms.window.validStartIndex;
    uint32_t const dTreeLow = dTreeMask >= dEndIndex - dLow ? dLow : dEndIndex - dTreeMask;
    const uint8_t* const prefixStart = ms.window.origin + ms.window.segmentStartIndex;
    uint32_t const delta = ms.window.validStartIndex - dEndIndex;
    uint32_t const x = indexOf(ms.window, p);

    uint32_t j = dms.primaryTable[hashPtr<kMls>(p, dms.params.hashTableLog)];
    size_t lenSmaller = 0, lenLarger = 0;
    for (; compares > 0 && j > dLow && j < dEndIndex; --compares) {
      const uint32_t* const next = dTree + 2 * size_t(j & dTreeMask);
      size_t len = lenSmaller < lenLarger ? lenSmaller : lenLarger;
      const uint8_t* const m = dBase + j;
      len += count2Segments(p + len, m + len, end, dEnd, prefixStart);
      if (len > best) {
        uint32_t const matchIndex = j + delta;
        if (4 * int(len - best) > int(highBit32(x - matchIndex + 1)) - int(highBit32(*offsetCode + 1))) {
          best = len;
          *offsetCode = offsetCodeOfDistance(x - matchIndex);
        }
        if (p + len == end) break;
      }
      if (p + len == end) break;
      uint8_t const matchByte = j + len >= dEndIndex ? prefixStart[j + len - dEndIndex] : m[len];
      if (j <= dTreeLow) break;
      if (matchByte < p[len]) {
        lenSmaller = len;
        j = next[1];
      } else {
        lenLarger = len;
        j = next[0];
      }
    }
    return best;
  }

  static size_t find(MatchState& ms, const uint8_t* p, const uint8_t* end, uint32_t* offsetCode) {
    VARN_CParams const& cp = ms.params;
    const uint8_t* const base = ms.window.origin;
    // Inside a stretch that a long match let the tree skip.
    if (p < base + ms.insertCursor) return 0;
    insert(ms, p);

    uint32_t* const head = ms.primaryTable;
    uint32_t* const tree = ms.secondaryTable;
    uint32_t const treeMask = (uint32_t(1) << (cp.chainTableLog - 1)) - 1;
    const uint8_t* const extBase = ms.window.extOrigin;
    uint32_t const S = ms.window.segmentStartIndex;
    const uint8_t* const prefixStart = base + S;
    const uint8_t* const extEnd = extBase + S;
    uint32_t const x = indexOf(ms.window, p);
    size_t const h = hashPtr<kMls>(p, cp.hashTableLog);
    uint32_t const low = reachableStart(ms, x, cp.windowSizeLog);
    uint32_t const treeLow = treeMask >= x ? 0 : x - treeMask;
    uint32_t const unsortedFloor = treeLow > low ? treeLow : low;
    unsigned compares = 1u << cp.searchDepthLog;
    unsigned budget = compares;

    // Collect the unsorted run, reversing its links through the free entry.
    {
      uint32_t j = head[h];
      uint32_t previous = 0;
      uint32_t* node = tree + 2 * size_t(j & treeMask);
      while (j > unsortedFloor && node[1] == kUnsortedMark && budget > 1) {
        node[1] = previous;
        previous = j;
        j = node[0];
        node = tree + 2 * size_t(j & treeMask);
        --budget;
      }
      // Past the budget: an unsorted node would never be sorted; drop it.
      if (j > unsortedFloor && node[1] == kUnsortedMark) node[0] = node[1] = 0;

      for (uint32_t q = previous; q != 0;) {
        uint32_t const newer = tree[2 * size_t(q & treeMask) + 1];
        sortPosition(ms, q, end, budget, unsortedFloor);
        q = newer;
        ++budget;
      }
    }

    // Descend from the head: find the best match and insert p.
    uint32_t j = head[h];
    head[h] = x;
    TreeLinks links(tree + 2 * size_t(x & treeMask));
    size_t best = 0;
    uint32_t reachEnd = x + 8 + 1;
    uint32_t sink;

    size_t const room = size_t(end - p);
    for (; compares > 0 && j > low; --compares) {
      uint32_t* const next = tree + 2 * size_t(j & treeMask);
      size_t len = links.commonLength();
      uint8_t matchByte;
      if (kMode != extDict || j + len >= S) {
        const uint8_t* const m = base + j;
        len = extendMatch(p, m, len, room);
        matchByte = len == room ? 0 : m[len];
      } else {
        const uint8_t* const m = extBase + j;
        len += count2Segments(p + len, m + len, end, extEnd, prefixStart);
        matchByte = len == room ? 0 : (j + len >= S ? base[j + len] : m[len]);
      }
      if (len > best) {
        if (len > reachEnd - j) reachEnd = j + uint32_t(len);
        if (4 * int(len - best) > int(highBit32(x - j + 1)) - int(highBit32(*offsetCode))) {
          best = len;
          *offsetCode = offsetCodeOfDistance(x - j);
        }
        if (len == room) {
          if (kMode == dictMatchState) compares = 0;  // nothing longer in the dictionary either
          break;
        }
      }
      if (len == room) break;  // only after a longer one reached it: keeps p[len] in bounds
      if (!links.link(matchByte < p[len], j, next, len, treeLow, &sink)) break;
    }
    links.close();

    if constexpr (kMode == dictMatchState) {
      if (compares > 0) best = searchDictTree(ms, p, end, compares, best, offsetCode);
    }
    ms.insertCursor = reachEnd - 8;  // a long match lets the next positions go uninserted
    return best;
  }
};

template <DictMode kMode>
size_t treeFinder(MatchState& ms, SeqStore& store, uint32_t rep[3], const void* src, size_t size) {
  switch (lazyHashLength(ms.params.minMatchLength)) {
    case 5: return lazy::parseBlock<TreeSearch<5, kMode>, 2, kMode>(ms, store, rep, src, size);
    case 6: return lazy::parseBlock<TreeSearch<6, kMode>, 2, kMode>(ms, store, rep, src, size);
    default: return lazy::parseBlock<TreeSearch<4, kMode>, 2, kMode>(ms, store, rep, src, size);
  }
}

// Sorts position q into its tree; returns how far the insertion may
// advance: past the reach of the longest match seen (less 8), or, after a
// very long one, up to 192 positions.
uint32_t insertSorted(MatchState& ms, uint32_t q, const uint8_t* end, uint32_t low, unsigned hashLength) {
  VARN_CParams const& cp = ms.params;
  uint32_t* const head = ms.primaryTable;
  uint32_t* const tree = ms.secondaryTable;
  uint32_t const treeMask = (uint32_t(1) << (cp.chainTableLog - 1)) - 1;
  const uint8_t* const base = ms.window.origin;
  const uint8_t* const extBase = ms.window.extOrigin;
  uint32_t const S = ms.window.segmentStartIndex;
  bool const ext = hasExternalSegment(ms.window);
  const uint8_t* const ip = base + q;
  size_t const h = hashBytes(ip, cp.hashTableLog, hashLength);
  uint32_t j = head[h];
  head[h] = q;
  TreeLinks links(tree + 2 * size_t(q & treeMask));
  uint32_t const treeLow = treeMask >= q ? 0 : q - treeMask;
  size_t best = 8;
  uint32_t reachEnd = q + 8 + 1;
  uint32_t sink;

  size_t const room = size_t(end - ip);
  for (unsigned compares = 1u << cp.searchDepthLog; compares > 0 && j >= low; --compares) {
    uint32_t* const next = tree + 2 * size_t(j & treeMask);
    size_t len = links.commonLength();
    const uint8_t* m;
    if (!ext || j + len >= S) {
      m = base + j;
      len = extendMatch(ip, m, len, room);
    } else {
      m = extBase + j;
      len += count2Segments(ip + len, m + len, end, extBase + S, base + S);
    }
    if (len > best) {
      best = len;
      if (len > reachEnd - j) reachEnd = j + uint32_t(len);
    }
    if (len == room) break;
    uint8_t const matchByte = (ext && j < S && j + len >= S) ? base[j + len] : m[len];
    if (!links.link(matchByte < ip[len], j, next, len, treeLow, &sink)) break;
  }
  links.close();
  uint32_t const longSkip = best > 384 ? uint32_t(best - 384 < 192 ? best - 384 : 192) : 0;
  uint32_t const reach = reachEnd - (q + 8);
  return reach > longSkip ? reach : longSkip;
}

}  // namespace

void updateTree(MatchState& ms, const uint8_t* p, const uint8_t* end) {
  unsigned const hashLength = lazyHashLength(ms.params.minMatchLength);  // 3 hashes as 4
  uint32_t const t = indexOf(ms.window, p);
  uint32_t const low = reachableStart(ms, t, ms.params.windowSizeLog);
  for (uint32_t q = ms.insertCursor; q < t;) q += insertSorted(ms, q, end, low, hashLength);
  ms.insertCursor = t;
}

void indexTreeDictionary(MatchState& ms, const uint8_t* end, LoadMethod, FillPurpose) {
  updateTree(ms, end - 8, end);
}

size_t compressBlockBtLazy2(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return treeFinder<noDict>(ms, s, rep, src, n);
}
size_t compressBlockBtLazy2ExtDict(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src, size_t n) {
  return treeFinder<extDict>(ms, s, rep, src, n);
}
size_t compressBlockBtLazy2DictMatchState(MatchState& ms, SeqStore& s, uint32_t rep[3], const void* src,
                                         size_t n) {
  return treeFinder<dictMatchState>(ms, s, rep, src, n);
}

}  // namespace varn
