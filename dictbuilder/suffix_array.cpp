// Suffix sorting by induced sorting (SA-IS), linear in time and memory.
//
// Every position of the text is of type S (its suffix is smaller than the
// next one) or L (larger); the text is followed by a virtual end marker that
// is smaller than every character, so the last position is L. A position of
// type S whose predecessor is L is an LMS position. Once the LMS suffixes are
// in order, one left-to-right pass places every L suffix and one right-to-left
// pass every S suffix ("inducing"), using bucket pointers per first character.
// To order the LMS suffixes, the same two passes first sort the LMS
// substrings (from one LMS position to the next, inclusive); equal substrings
// get equal names, and when some names repeat, the string of names (at most
// half the text) is sorted recursively.
//
// Working memory is the output array itself: the reduced string and its
// names live in the part of the array not yet used, and only the bucket
// tables are extra (a count and a pointer per symbol): on the stack for
// byte-sized alphabets; for the reduced strings in the free middle of the
// caller's array as far as they fit, and from the allocator record otherwise.
// The recursion at least halves the text at each level, so it is at most 31
// levels deep.
//
// The induce passes mark entries by complementing them (~j is negative,
// positions are below 2^31): in the L pass an entry is stored complemented
// when its predecessor is of type S and is left to the S pass; the pass then
// flips every scanned entry, so that the S pass sees as positive exactly the
// suffixes whose predecessor it must place, and restores the others.
#include "dictbuilder/suffix_array.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/alloc.h"
#include "common/mem.h"
#include "varn_suffix.h"

namespace varn {
namespace {

constexpr int32_t kByteAlphabet = 256;

// The passes below read the text (and the names) at the positions the array
// holds, in array order: random accesses, each a likely cache miss on large
// inputs. They fetch the character a fixed number of entries ahead.
constexpr int32_t kPrefetchDistance = 32;

// Fetches the character before the suffix that sa[i] holds (whatever marks it
// carries), when i is inside the array. (i is wide: n may be close to 2^31.)
template <typename Char>
inline void prefetchBefore(const Char* t, const int32_t* sa, int64_t i, int32_t n) {
  if (i < 0 || i >= n) return;
  int32_t p = sa[i];
  p = p < 0 ? ~p : p;
  VARN_PREFETCH_L1(t + (p > 0 ? p - 1 : 0));
}

// Bucket boundaries per symbol: the counts, and the moving pointers of one
// pass.
struct Buckets {
  int32_t* count = nullptr;
  int32_t* pointer = nullptr;
  int32_t k = 0;

  void starts() {
    int32_t sum = 0;
    for (int32_t c = 0; c < k; ++c) {
      pointer[c] = sum;
      sum += count[c];
    }
  }
  void ends() {
    int32_t sum = 0;
    for (int32_t c = 0; c < k; ++c) {
      sum += count[c];
      pointer[c] = sum;
    }
  }
};

// What the passes leave behind: every suffix in order, or (when sorting the
// LMS substrings, where only their order is wanted) the LMS positions
// complemented, in order, among non-negative entries of no further use.
enum class Induced { allSuffixes, lmsOnly };

// Places every L suffix from the sorted S suffixes already in sa (at the
// ends of their buckets, the rest of sa zero), then every S suffix from the
// L suffixes. The last position comes first in its bucket: it follows the end
// marker, the smallest suffix of all.
template <Induced kWanted, typename Char>
void induce(const Char* t, int32_t* sa, int32_t n, Buckets& b) {
  constexpr bool kLmsOnly = kWanted == Induced::lmsOnly;
  b.starts();
  int32_t j = n - 1;
  int32_t c1 = int32_t(t[j]);
  int32_t* out = sa + b.pointer[c1];
  *out++ = (j > 0 && int32_t(t[j - 1]) < c1) ? ~j : j;
  for (int32_t i = 0; i < n; ++i) {
    prefetchBefore(t, sa, int64_t(i) + kPrefetchDistance, n);
    j = sa[i];
    // Only entries with a predecessor of type S matter to the S pass; for
    // the LMS order the others are dropped instead of restored.
    sa[i] = kLmsOnly ? (j < 0 ? ~j : 0) : ~j;
    if (j > 0) {
      --j;
      int32_t const c0 = int32_t(t[j]);
      if (c0 != c1) {
        b.pointer[c1] = int32_t(out - sa);
        c1 = c0;
        out = sa + b.pointer[c1];
      }
      *out++ = (j > 0 && int32_t(t[j - 1]) < c1) ? ~j : j;
    }
  }
  b.ends();
  c1 = 0;
  out = sa + b.pointer[0];
  for (int32_t i = n - 1; i >= 0; --i) {
    prefetchBefore(t, sa, int64_t(i) - kPrefetchDistance, n);
    j = sa[i];
    if (j > 0) {
      --j;
      int32_t const c0 = int32_t(t[j]);
      if (c0 != c1) {
        b.pointer[c1] = int32_t(out - sa);
        c1 = c0;
        out = sa + b.pointer[c1];
      }
      // Complemented: an LMS suffix (predecessor of type L), or suffix 0.
      // For the LMS order suffix 0 is left plain: it induces nothing either.
      if (kLmsOnly) *--out = (j > 0 && int32_t(t[j - 1]) > c1) ? ~j : j;
      else *--out = (j == 0 || int32_t(t[j - 1]) > c1) ? ~j : j;
    } else if (!kLmsOnly) {
      sa[i] = ~j;
    }
  }
}

// Calls visit(p) for every LMS position p, from the last to the first.
template <typename Char, typename Visit>
void forEachLmsBackwards(const Char* t, int32_t n, Visit&& visit) {
  bool nextIsS = false;  // the last position is L
  int32_t c1 = int32_t(t[n - 1]);
  for (int32_t i = n - 2; i >= 0; --i) {
    int32_t const c0 = int32_t(t[i]);
    bool const isS = c0 < c1 || (c0 == c1 && nextIsS);
    if (!isS && nextIsS) visit(i + 1);
    nextIsS = isS;
    c1 = c0;
  }
}

// Gives each LMS substring a name, equal names for equal substrings, in the
// sorted order that sa[0..m) holds, and leaves the string of names (in text
// order) in sa[n - m, n). Returns the number of distinct names. The slot of
// LMS position p is m + p / 2: LMS positions are at least two apart, so the
// slots are distinct and stay below n since m <= n / 2.
template <typename Char>
int32_t nameSubstrings(const Char* t, int32_t* sa, int32_t n, int32_t m) {
  std::fill(sa + m, sa + n, 0);
  int32_t next = n;
  forEachLmsBackwards(t, n, [&](int32_t p) {
    sa[m + (p >> 1)] = next - p + 1;  // the last one includes the end marker
    next = p;
  });
  int32_t names = 0;
  int32_t prev = 0;
  int32_t prevLength = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (i + kPrefetchDistance < m) {
      int32_t const ahead = sa[i + kPrefetchDistance];
      VARN_PREFETCH_L1(t + ahead);
      VARN_PREFETCH_L1(sa + m + (ahead >> 1));
    }
    int32_t const p = sa[i];
    int32_t const length = sa[m + (p >> 1)];
    bool differs = true;
    // A substring reaching the end marker equals no other. (Compared as
    // differences: p + length may exceed the largest int.)
    if (length == prevLength && length <= n - p && length <= n - prev) {
      int32_t d = 0;
      while (d < length && t[p + d] == t[prev + d]) ++d;
      differs = d < length;
    }
    if (differs) {
      ++names;
      prev = p;
      prevLength = length;
    }
    sa[m + (p >> 1)] = names;
  }
  int32_t j = n - 1;
  for (int32_t i = n - 1; i >= m; --i) {
    if (sa[i] != 0) sa[j--] = sa[i] - 1;
  }
  return names;
}

// Sorts the suffixes of t (n symbols below k) into sa[0..n). spare holds
// spareSize entries that are free for the duration of the call: the part of
// the caller's array between its suffix array and its reduced string; the
// bucket tables of a large alphabet go there as far as they fit.
template <typename Char>
int sais(const Char* t, int32_t* sa, int32_t n, int32_t k, int32_t* spare, int32_t spareSize, VARN_CustomMem mem) {
  int32_t local[2 * kByteAlphabet];
  struct Tables {
    int32_t* taken[2] = {nullptr, nullptr};
    VARN_CustomMem mem;
    ~Tables() {
      customFree(taken[0], mem);
      customFree(taken[1], mem);
    }
  } tables{{nullptr, nullptr}, mem};
  Buckets b{local, local + kByteAlphabet, k};
  if (k > kByteAlphabet) {
    int32_t** const slots[2] = {&b.count, &b.pointer};
    for (int u = 0; u < 2; ++u) {
      if (k <= spareSize) {
        *slots[u] = spare;
        spare += k;
        spareSize -= k;
        continue;
      }
      tables.taken[u] = static_cast<int32_t*>(customMalloc(size_t(k) * sizeof(int32_t), mem));
      if (!tables.taken[u]) return kSuffixOutOfMemory;
      *slots[u] = tables.taken[u];
    }
  }

  // Stage 1: the LMS positions at the ends of their buckets, in text order.
  std::fill(b.count, b.count + k, 0);
  for (int32_t i = 0; i < n; ++i) b.count[t[i]]++;
  b.ends();
  std::fill(sa, sa + n, 0);
  int32_t m = 0;
  forEachLmsBackwards(t, n, [&](int32_t p) {
    sa[--b.pointer[t[p]]] = p;
    ++m;
  });

  if (m > 1) {
    // Sort the LMS substrings and gather their positions, in order, at the
    // front.
    induce<Induced::lmsOnly>(t, sa, n, b);
    int32_t found = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (sa[i] < 0) sa[found++] = ~sa[i];
    }

    int32_t const names = nameSubstrings(t, sa, n, m);
    int32_t* const reduced = sa + n - m;
    if (names < m) {
      int r = sais<int32_t>(reduced, sa, m, names, sa + m, n - 2 * m, mem);
      if (r != kSuffixOk) return r;
    } else {
      for (int32_t i = 0; i < m; ++i) sa[reduced[i]] = i;
    }

    // Stage 2: from ranks of LMS suffixes back to positions, then each to
    // the end of its bucket, in sorted order. Moving from the largest down,
    // a destination is never below the source slot.
    int32_t slot = m;
    forEachLmsBackwards(t, n, [&](int32_t p) { reduced[--slot] = p; });
    for (int32_t i = 0; i < m; ++i) {
      if (i + kPrefetchDistance < m) VARN_PREFETCH_L1(reduced + sa[i + kPrefetchDistance]);
      sa[i] = reduced[sa[i]];
    }
    std::fill(sa + m, sa + n, 0);
    b.ends();
    for (int32_t i = m - 1; i >= 0; --i) {
      int32_t const p = sa[i];
      sa[i] = 0;
      sa[--b.pointer[t[p]]] = p;
    }
  }
  // Stage 3: every suffix from the sorted LMS suffixes.
  induce<Induced::allSuffixes>(t, sa, n, b);
  return kSuffixOk;
}

}  // namespace

int buildSuffixArray(const uint8_t* text, int32_t* sa, int32_t n, VARN_CustomMem mem) {
  if (!text || !sa || n < 0) return kSuffixBadArgument;
  if (n == 0) return kSuffixOk;
  if (n == 1) {
    sa[0] = 0;
    return kSuffixOk;
  }
  return sais<uint8_t>(text, sa, n, kByteAlphabet, nullptr, 0, mem);
}

int32_t buildBwt(const uint8_t* text, uint8_t* out, int32_t* scratch, int32_t n, VARN_CustomMem mem) {
  if (!text || !out || n < 0) return kSuffixBadArgument;
  if (n <= 1) {
    if (n == 1) out[0] = text[0];
    return n;
  }
  int32_t* sa = scratch;
  if (!sa) {
    sa = static_cast<int32_t*>(customMalloc(size_t(n) * sizeof(int32_t), mem));
    if (!sa) return kSuffixOutOfMemory;
  }
  int32_t primary = kSuffixOutOfMemory;
  if (sais<uint8_t>(text, sa, n, kByteAlphabet, nullptr, 0, mem) == kSuffixOk) {
    // Read every character before writing any, so that out may be text.
    uint8_t const last = text[n - 1];
    int32_t rankOfWhole = 0;
    for (int32_t i = 0; i < n; ++i) {
      int32_t const p = sa[i];
      if (p == 0) rankOfWhole = i;
      else sa[i] = text[p - 1];
    }
    out[0] = last;
    int32_t o = 1;
    for (int32_t i = 0; i < rankOfWhole; ++i) out[o++] = uint8_t(sa[i]);
    for (int32_t i = rankOfWhole + 1; i < n; ++i) out[o++] = uint8_t(sa[i]);
    primary = rankOfWhole + 1;
  }
  if (sa != scratch) customFree(sa, mem);
  return primary;
}

}  // namespace varn

extern "C" VARN_API int divsufsort(const unsigned char* T, int* SA, int n) {
  return varn::buildSuffixArray(T, SA, n, varn::kDefaultAllocator);
}

extern "C" VARN_API int divbwt(const unsigned char* T, unsigned char* U, int* A, int n) {
  return varn::buildBwt(T, U, A, n, varn::kDefaultAllocator);
}
