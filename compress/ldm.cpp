// Long-distance matching: split-point detection with the gear hash, the
// bucketed table, and the generation of a block's raw sequences.
#include "compress/ldm.h"

#include <cstring>

#include "common/error.h"
#include "common/mem.h"
#include "common/xxhash.h"
#include "compress/match_finder.h"

namespace varn {
namespace {

// The gear table: 256 fixed, distinct 64-bit values. Five are pinned; the
// others come from a splitmix64 sequence, generated at compile time.
constexpr uint64_t splitmix(uint64_t& s) {
  // The state is advanced through the reference, so successive calls yield successive values of
  // the sequence.
  s += 0x9E3779B97F4A7C15ull;
  uint64_t z = s;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

struct GearTable {
  uint64_t v[256];
};

constexpr GearTable makeGearTable() {
  GearTable t{};
  uint64_t seed = 0x6C646D2D67656172ull;
  // All 256 slots are generated before the pinned ones are overwritten; skipping the pinned slots
  // here would shift every later value and move the split points.
  for (unsigned i = 0; i < 256; ++i) t.v[i] = splitmix(seed);
  t.v[0] = 0xF5B8F72C5F77775Cull;
  t.v[1] = 0x84935F266B7AC412ull;
  t.v[2] = 0xB647ADA9CA730CCCull;
  t.v[3] = 0xB065BB4B114FB1DEull;
  t.v[255] = 0x2B4DA14F2613D8F4ull;
  return t;
}

constexpr GearTable kGear = makeGearTable();

// Compares all 32640 pairs during compilation. Two bytes with equal values would look the same to
// the rolling hash.
constexpr bool allDistinct(const GearTable& t) {
  for (unsigned i = 0; i < 256; ++i)
    for (unsigned j = i + 1; j < 256; ++j)
      if (t.v[i] == t.v[j]) return false;
  return true;
}
static_assert(allDistinct(kGear), "gear values must be distinct");

// Data is fed through 8 bytes before the end of the input, so that the
// match comparisons of a candidate always have their read slack.
constexpr size_t kReadSlack = 8;
// Index correction and the window limit are applied once per chunk, so the chunk size sets how
// often they run.
constexpr size_t kChunkSize = size_t(1) << 20;

// Rolling state of split-point detection. The hash carries over from one
// feed to the next.
struct Gear {
  uint64_t hash;
  uint64_t stopMask;
};

// The mask selects the rateLog highest-weight bits among those the last
// min(minMatch, 64) bytes influence: a split point then depends on a whole
// minimum match of content and occurs once every 2^rateLog bytes on average.
Gear gearInit(const LdmParams& p) {
  Gear g{0xFFFFFFFFull, 0};
  unsigned const r = p.insertRateLog;
  unsigned const k = p.minMatchLength < 64 ? p.minMatchLength : 64;
  // A shift by 64 would be undefined, hence the separate case. A rate log of 0 gives an empty
  // mask, which makes every position a split point.
  uint64_t const low = r >= 64 ? ~uint64_t(0) : (uint64_t(1) << r) - 1;
  // Bit b of the hash depends on the last b + 1 bytes. With minMatchLength 32 and rate log 4 the
  // mask covers bits 28 to 31, so the top one sees all 32 bytes. A rate log above k cannot be
  // shifted into that range and uses the low bits.
  g.stopMask = (r > 0 && r <= k) ? low << (k - r) : low;
  return g;
}

// Feeds data[0, size) until the 64th split point; split offsets (one past
// the byte that completed the split) go to splits. Returns the bytes fed.
size_t gearFeed(Gear& g, const uint8_t* data, size_t size, size_t* splits, unsigned* numSplits) {
  uint64_t hash = g.hash;
  uint64_t const mask = g.stopMask;
  unsigned n = 0;
  size_t i = 0;
  while (i < size) {
    // Each step shifts older bytes one bit up, so a byte has left the 64-bit hash after 64 further
    // steps and no explicit removal is needed.
    hash = (hash << 1) + kGear.v[data[i]];
    ++i;
    if ((hash & mask) == 0) {
      splits[n++] = i;
      // Stops before splits overflows. The return value tells the caller where to resume, and the
      // saved hash lets the next feed go on as if there had been no break.
      if (n == kLdmBatchSize) break;
    }
  }
  g.hash = hash;
  *numSplits = n;
  return i;
}

struct TableShape {
  unsigned bucketLog;
  uint32_t bucketMask;  // bucket numbers are the low hashLog - bucketLog bits
};

// A bucket cannot be larger than the table: bucketLog 4 with hashLog 3 becomes one bucket of 8
// entries and mask 0. With hashLog 20 and bucketLog 4 there are 65536 buckets of 16.
TableShape shapeOf(const LdmParams& p) {
  unsigned const bucketLog = p.bucketLog < p.hashLog ? p.bucketLog : p.hashLog;
  return TableShape{bucketLog, (uint32_t(1) << (p.hashLog - bucketLog)) - 1};
}

// Each bucket is a ring whose cursor names the next slot to write, so a full bucket loses its
// oldest entry. In a bucket of 16, cursor 15 wraps to 0.
void insertEntry(LdmState& ls, uint32_t bucket, LdmEntry e, unsigned bucketLog) {
  uint8_t& cursor = ls.bucketCursors[bucket];
  ls.entries[(size_t(bucket) << bucketLog) + cursor] = e;
  cursor = uint8_t((cursor + 1u) & ((1u << bucketLog) - 1));
}

// Equal bytes before p and m, going back no further than pLow and mLow.
size_t countBackwards(const uint8_t* p, const uint8_t* pLow, const uint8_t* m, const uint8_t* mLow) {
  size_t n = 0;
  while (p - n > pLow && m - n > mLow && p[-ptrdiff_t(n) - 1] == m[-ptrdiff_t(n) - 1]) ++n;
  return n;
}

// Rebases the window and the table once the chunk end passes the correction
// trigger; the chunk start's index becomes maxDistance + 2.
void ldmCorrectOverflow(LdmState& ls, const LdmParams& p, const uint8_t* chunkStart, const uint8_t* chunkEnd) {
  Window& w = ls.window;
  if (indexOf(w, chunkEnd) <= kIndexCorrectionTrigger) return;
  uint32_t const correction = correctionFor(0, p.windowLog, indexOf(w, chunkStart));
  // An index is a pointer minus its origin, so moving the origin up lowers the indices while the
  // data stays where it is. Both origins move by the same amount, which preserves distances
  // between the two segments.
  w.origin += correction;
  w.extOrigin += correction;
  // The comparison comes before the subtraction because the unsigned difference could wrap to a
  // huge index.
  w.validStartIndex = w.validStartIndex < correction + 2 ? kFirstIndex : w.validStartIndex - correction;
  w.segmentStartIndex = w.segmentStartIndex < correction + 2 ? kFirstIndex : w.segmentStartIndex - correction;
  ++w.correctionCount;
  size_t const n = size_t(1) << p.hashLog;
  for (size_t i = 0; i < n; ++i) {
    uint32_t& pos = ls.entries[i].position;
    // With a correction of 1000, position 1500 becomes 500 and position 900 becomes 0, the empty
    // mark. Entries left in the old numbering would point at the wrong bytes.
    pos = pos < correction ? 0 : pos - correction;
  }
  // The old dictionary end was an index in the former numbering.
  ls.dictEndIndex = 0;
}

// The sequences of one chunk [chunk, chunk + len), the end of the current
// segment. *leftover receives the literal count after the last sequence.
size_t generateChunk(LdmState& ls, RawSeqStore& store, const LdmParams& p, const uint8_t* chunk, size_t len,
                     size_t* leftover) {
  uint32_t const minMatch = p.minMatchLength;
  // Too short to hold a match, so the whole chunk is literals and nothing is inserted in the
  // table.
  if (len < minMatch) {
    *leftover = len;
    return 0;
  }
  TableShape const shape = shapeOf(p);
  unsigned const bucketSize = 1u << shape.bucketLog;
  Window const& w = ls.window;
  bool const ext = hasExternalSegment(w);
  // Candidates at or below this index are rejected; with an external segment the search may reach
  // back into it, otherwise only to the start of the current one.
  uint32_t const lowestIndex = ext ? w.validStartIndex : w.segmentStartIndex;
  const uint8_t* const base = w.origin;
  const uint8_t* const extBase = w.extOrigin;
  const uint8_t* const extStart = extBase + w.validStartIndex;
  const uint8_t* const extEnd = extBase + w.segmentStartIndex;
  const uint8_t* const prefixStart = base + w.segmentStartIndex;

  const uint8_t* const iend = chunk + len;
  // A chunk of 8 bytes or less leaves the limit at its start, so the loop below does not run.
  const uint8_t* const ilimit = len > kReadSlack ? iend - kReadSlack : chunk;
  const uint8_t* anchor = chunk;
  // A split's hashed content ends at the split point. Starting minMatch bytes in keeps that
  // content inside the chunk.
  const uint8_t* ip = chunk + minMatch;
  Gear gear = gearInit(p);

  while (ip < ilimit) {
    unsigned numSplits = 0;
    size_t const fed = gearFeed(gear, ip, size_t(ilimit - ip), ls.splitPositions, &numSplits);
    // The first pass hashes the whole batch and prefetches its buckets; the second searches them.
    // Doing both in one pass would wait on memory for each bucket.
    for (unsigned n = 0; n < numSplits; ++n) {
      const uint8_t* const split = ip + ls.splitPositions[n] - minMatch;
      uint64_t const h = XXH64(split, minMatch, 0);
      // The low half of the hash picks the bucket and the high half is the tag, so the tag adds
      // information the bucket number does not hold.
      uint32_t const bucket = uint32_t(h) & shape.bucketMask;
      LdmCandidate& c = ls.candidates[n];
      c.split = split;
      c.bucket = bucket;
      c.tag = uint32_t(h >> 32);
      c.bucketEntries = ls.entries + (size_t(bucket) << shape.bucketLog);
      VARN_PREFETCH_L1(c.bucketEntries);
    }

    bool jumped = false;
    for (unsigned n = 0; n < numSplits; ++n) {
      LdmCandidate const c = ls.candidates[n];
      const uint8_t* const split = c.split;
      LdmEntry const entry{uint32_t(split - base), c.tag};
      // This split starts inside a match already emitted, so no new match may begin here. It is
      // still inserted for later data to find.
      if (split < anchor) {
        insertEntry(ls, c.bucket, entry, shape.bucketLog);
        continue;
      }

      size_t bestTotal = 0, bestForward = 0, bestBackward = 0;
      const LdmEntry* best = nullptr;
      for (unsigned e = 0; e < bucketSize; ++e) {
        LdmEntry const& cur = c.bucketEntries[e];
        // The tag rejects most wrong entries without touching their data. Zero-filled slots fail
        // the position test, as lowestIndex cannot be below 0.
        if (cur.tag != c.tag || cur.position <= lowestIndex) continue;
        size_t forward, backward;
        if (ext) {
          bool const inExt = cur.position < w.segmentStartIndex;
          const uint8_t* const m = (inExt ? extBase : base) + cur.position;
          const uint8_t* const mEnd = inExt ? extEnd : iend;
          // The external segment is followed logically by the current one, so a match that reaches
          // mEnd there can go on at prefixStart.
          forward = count2Segments(split, m, iend, mEnd, prefixStart);
          if (forward < minMatch) continue;
          if (inExt) {
            backward = countBackwards(split, anchor, m, extStart);
          } else {
            // Back from the current segment into the external one.
            backward = countBackwards(split, anchor, m, prefixStart);
            if (m - backward == prefixStart && split - backward > anchor)
              backward += countBackwards(split - backward, anchor, extEnd, extStart);
          }
        } else {
          const uint8_t* const m = base + cur.position;
          forward = countMatchLength(split, m, iend);
          if (forward < minMatch) continue;
          // Stopping at anchor keeps the extension from overlapping the previous sequence.
          backward = countBackwards(split, anchor, m, prefixStart);
        }
        // On equal totals the entry in the lower slot wins.
        if (forward + backward > bestTotal) {
          bestTotal = forward + backward;
          bestForward = forward;
          bestBackward = backward;
          best = &cur;
        }
      }

      if (best == nullptr) {
        insertEntry(ls, c.bucket, entry, shape.bucketLog);
        continue;
      }
      // The caller checks for a full store only between chunks, so running out within a chunk is
      // an error.
      if (store.count == store.maxItems) return error(VARN_errDestinationTooSmall);
      RawSeq& seq = store.items[store.count++];
      // Indices run on across both segments, so a plain difference is the distance: 5000 against
      // 1200 gives 3800. Extending backwards moves both ends equally and leaves it unchanged. It
      // must be read before the insertion below, which may overwrite the slot best points to.
      seq.distance = entry.position - best->position;
      // With anchor 100, split 150, 10 bytes backward and 70 forward, this is 40 literals and a
      // match of 80, and the next anchor is 220.
      seq.literalSpan = uint32_t(split - bestBackward - anchor);
      seq.matchSpan = uint32_t(bestTotal);
      insertEntry(ls, c.bucket, entry, shape.bucketLog);
      anchor = split + bestForward;
      // A match past the bytes fed covers later split points of the batch:
      // feeding resumes at its end.
      if (anchor > ip + fed) {
        ip = anchor;
        jumped = true;
        break;
      }
    }
    if (!jumped) ip += fed;
  }
  *leftover = size_t(iend - anchor);
  return 0;
}

}  // namespace

// An externally visible copy of kGear, built from it in 64 groups of four, so the two cannot drift
// apart.
const uint64_t kLdmGearTable[256] = {
#define VARN_GEAR_ROW(i) kGear.v[i], kGear.v[i + 1], kGear.v[i + 2], kGear.v[i + 3]
    VARN_GEAR_ROW(0),   VARN_GEAR_ROW(4),   VARN_GEAR_ROW(8),   VARN_GEAR_ROW(12),  VARN_GEAR_ROW(16),
    VARN_GEAR_ROW(20),  VARN_GEAR_ROW(24),  VARN_GEAR_ROW(28),  VARN_GEAR_ROW(32),  VARN_GEAR_ROW(36),
    VARN_GEAR_ROW(40),  VARN_GEAR_ROW(44),  VARN_GEAR_ROW(48),  VARN_GEAR_ROW(52),  VARN_GEAR_ROW(56),
    VARN_GEAR_ROW(60),  VARN_GEAR_ROW(64),  VARN_GEAR_ROW(68),  VARN_GEAR_ROW(72),  VARN_GEAR_ROW(76),
    VARN_GEAR_ROW(80),  VARN_GEAR_ROW(84),  VARN_GEAR_ROW(88),  VARN_GEAR_ROW(92),  VARN_GEAR_ROW(96),
    VARN_GEAR_ROW(100), VARN_GEAR_ROW(104), VARN_GEAR_ROW(108), VARN_GEAR_ROW(112), VARN_GEAR_ROW(116),
    VARN_GEAR_ROW(120), VARN_GEAR_ROW(124), VARN_GEAR_ROW(128), VARN_GEAR_ROW(132), VARN_GEAR_ROW(136),
    VARN_GEAR_ROW(140), VARN_GEAR_ROW(144), VARN_GEAR_ROW(148), VARN_GEAR_ROW(152), VARN_GEAR_ROW(156),
    VARN_GEAR_ROW(160), VARN_GEAR_ROW(164), VARN_GEAR_ROW(168), VARN_GEAR_ROW(172), VARN_GEAR_ROW(176),
    VARN_GEAR_ROW(180), VARN_GEAR_ROW(184), VARN_GEAR_ROW(188), VARN_GEAR_ROW(192), VARN_GEAR_ROW(196),
    VARN_GEAR_ROW(200), VARN_GEAR_ROW(204), VARN_GEAR_ROW(208), VARN_GEAR_ROW(212), VARN_GEAR_ROW(216),
    VARN_GEAR_ROW(220), VARN_GEAR_ROW(224), VARN_GEAR_ROW(228), VARN_GEAR_ROW(232), VARN_GEAR_ROW(236),
    VARN_GEAR_ROW(240), VARN_GEAR_ROW(244), VARN_GEAR_ROW(248), VARN_GEAR_ROW(252),
#undef VARN_GEAR_ROW
};

// Only the pointers are taken over; neither area is cleared here. Both must arrive zero-filled, as
// reserveFrameAreas() delivers them, or stale positions and cursors would be used.
void ldmResetState(LdmState& ls, void* table, uint8_t* bucketCursors) {
  windowInit(ls.window);
  ls.entries = static_cast<LdmEntry*>(table);
  ls.bucketCursors = bucketCursors;
  ls.dictEndIndex = 0;
}

// Inserts split points without searching or emitting anything. The window must already cover the
// data, because positions are stored relative to its origin.
void ldmFillHashTable(LdmState& ls, const uint8_t* start, const uint8_t* end, const LdmParams& params) {
  uint32_t const minMatch = params.minMatchLength;
  TableShape const shape = shapeOf(params);
  const uint8_t* const base = ls.window.origin;
  Gear gear = gearInit(params);
  const uint8_t* ip = start;
  while (ip < end) {
    unsigned numSplits = 0;
    size_t const fed = gearFeed(gear, ip, size_t(end - ip), ls.splitPositions, &numSplits);
    for (unsigned n = 0; n < numSplits; ++n) {
      const uint8_t* const q = ip + ls.splitPositions[n];
      // The hashed content would begin before start: with minMatchLength 64, a split point 40
      // bytes in is passed over.
      if (q < start + minMatch) continue;
      const uint8_t* const split = q - minMatch;
      uint64_t const h = XXH64(split, minMatch, 0);
      insertEntry(ls, uint32_t(h) & shape.bucketMask, LdmEntry{uint32_t(split - base), uint32_t(h >> 32)},
                  shape.bucketLog);
    }
    ip += fed;
  }
}

void ldmLoadDictionary(LdmState& ls, const LdmParams& params, bool strictWindow, const void* src, size_t size) {
  const uint8_t* const e = static_cast<const uint8_t*>(src) + size;
  size_t const maxLength = size_t(kIndexCorrectionTrigger) - 2;
  // An oversized dictionary keeps its tail, the part closest to the data that follows.
  const uint8_t* const s = size > maxLength ? e - maxLength : static_cast<const uint8_t*>(src);
  // The window comes first, since both the end index and the table positions below are measured
  // from its origin.
  windowUpdate(ls.window, s, size_t(e - s), false);
  ls.dictEndIndex = strictWindow ? 0 : indexOf(ls.window, e);
  ldmFillHashTable(ls, s, e, params);
}

// Works through the input chunk by chunk and appends to the store until input or store runs out.
// Literals after the last sequence are not recorded, so the sequences may cover less than size
// bytes.
size_t ldmGenerateSequences(LdmState& ls, RawSeqStore& store, const LdmParams& params, const void* src,
                            size_t size) {
  uint32_t const maxDistance = uint32_t(1) << params.windowLog;
  const uint8_t* const istart = static_cast<const uint8_t*>(src);
  const uint8_t* const iend = istart + size;
  size_t leftover = 0;
  for (const uint8_t* chunk = istart; chunk < iend && store.count < store.maxItems;) {
    size_t const remaining = size_t(iend - chunk);
    size_t const chunkSize = remaining < kChunkSize ? remaining : kChunkSize;
    const uint8_t* const chunkEnd = chunk + chunkSize;
    size_t const before = store.count;

    // Correction precedes the window limit so that the limit is computed in the new numbering.
    ldmCorrectOverflow(ls, params, chunk, chunkEnd);
    const MatchState* noAttachedDict = nullptr;
    applyWindowLimit(ls.window, chunkEnd, maxDistance, &ls.dictEndIndex, &noAttachedDict);

    size_t chunkLeftover = 0;
    VARN_TRY(generateChunk(ls, store, params, chunk, chunkSize, &chunkLeftover));
    if (store.count > before) {
      // Literals left by earlier chunks belong to the first sequence of this one. After a 1 MiB
      // chunk without matches, a first literal span of 50 becomes 1048626.
      store.items[before].literalSpan += uint32_t(leftover);
      leftover = chunkLeftover;
    } else {
      leftover += chunkSize;
    }
    chunk = chunkEnd;
  }
  return 0;
}

}  // namespace varn
