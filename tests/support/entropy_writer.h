// Test-only writers of entropy-coded data: FSE table descriptions,
// two-state FSE blocks, Huffman weights headers and one- or four-stream
// Huffman payloads. They are written straight from the format (simple and
// slow, never tuned, none of the library's code), so that the decoders are
// checked against an independent producer rather than against themselves,
// and tests of the public interface can use them too.
#ifndef VARN_TESTS_SUPPORT_ENTROPY_WRITER_H
#define VARN_TESTS_SUPPORT_ENTROPY_WRITER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "support/sample_data.h"

namespace varn_test {

using Bytes = std::vector<uint8_t>;

// A forward bit sequence (the table-description order): bit n is bit n % 8
// of byte n / 8, fields least significant bit first.
class ForwardBits {
 public:
  void put(uint32_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) {
      if (bitCount_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= uint8_t(1u << (bitCount_ % 8));
      ++bitCount_;
    }
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  size_t bitCount_ = 0;
};

// Collects backward-stream fields (each under 32 bits) and finishes them: a
// backward stream is written in the forward bit order and closed by a 1 bit,
// the end mark; its reader starts from the last byte.
class BackwardStream {
 public:
  void put(uint64_t value, unsigned width) { fields_.push_back({value, width}); }
  Bytes finish() const {
    ForwardBits b;
    for (const Field& f : fields_) {
      if (f.width >= 32) std::abort();
      b.put(uint32_t(f.value), f.width);
    }
    b.put(1, 1);
    return b.bytes();
  }

 private:
  struct Field {
    uint64_t value;
    unsigned width;
  };
  std::vector<Field> fields_;
};

// ---------------------------------------------------------------------------
// FSE.

// The description of normalized counts[0 .. counts.size()) at tableLog.
inline Bytes writeNCount(const std::vector<int16_t>& counts, unsigned tableLog) {
  ForwardBits b;
  b.put(tableLog - 5, 4);
  int remaining = (1 << tableLog) + 1;
  int threshold = 1 << tableLog;
  unsigned width = tableLog + 1;
  size_t s = 0;
  bool previousZero = false;
  while (remaining > 1 && s < counts.size()) {
    if (previousZero) {
      size_t run = 0;
      while (s < counts.size() && counts[s] == 0) ++run, ++s;
      while (run >= 3) b.put(3, 2), run -= 3;
      b.put(uint32_t(run), 2);
      if (s >= counts.size()) break;
    }
    int const count = counts[s++];
    int const raw = count + 1;
    int const max = 2 * threshold - 1 - remaining;
    if (raw < max) {
      b.put(uint32_t(raw), width - 1);
    } else if (raw < threshold) {
      b.put(uint32_t(raw), width);
    } else {
      b.put(uint32_t(raw + max), width);
    }
    remaining -= count < 0 ? 1 : count;
    previousZero = count == 0;
    if (remaining < threshold) {
      width = 0;
      while ((1 << width) <= remaining) ++width;  // highest bit + 1
      threshold = 1 << (width - 1);
    }
  }
  return b.bytes();
}

// The decoding table of the format, computed from scratch: spread by the
// odd step, low-probability symbols at the top, then next states.
struct FseRefCell {
  unsigned symbol, nbBits, newState;
};
inline std::vector<FseRefCell> fseReferenceTable(const std::vector<int16_t>& counts, unsigned tableLog) {
  unsigned const size = 1u << tableLog;
  std::vector<FseRefCell> t(size);
  unsigned high = size - 1;
  for (unsigned s = 0; s < counts.size(); ++s)
    if (counts[s] == -1) t[high--].symbol = s;
  unsigned const step = (size >> 1) + (size >> 3) + 3;
  unsigned p = 0;
  for (unsigned s = 0; s < counts.size(); ++s)
    for (int i = 0; i < counts[s]; ++i) {
      t[p].symbol = s;
      do p = (p + step) & (size - 1);
      while (p > high);
    }
  std::vector<unsigned> next(counts.size());
  for (unsigned s = 0; s < counts.size(); ++s) next[s] = counts[s] == -1 ? 1 : unsigned(counts[s] < 0 ? 0 : counts[s]);
  for (unsigned u = 0; u < size; ++u) {
    unsigned const x = next[t[u].symbol]++;
    unsigned hb = 0;
    while ((2u << hb) <= x) ++hb;
    t[u].nbBits = tableLog - hb;
    t[u].newState = (x << t[u].nbBits) - size;
  }
  return t;
}

// A two-state FSE stream of `data` (2 bytes or more) under the counts: the
// inverse of the decoder, symbols from last to first alternating the states,
// the last symbol of each state entered without bits, then state 2 and state 1.
inline Bytes writeFseStream(const Bytes& data, const std::vector<int16_t>& counts, unsigned tableLog) {
  std::vector<FseRefCell> const t = fseReferenceTable(counts, tableLog);
  BackwardStream out;
  unsigned state[2] = {0, 0};
  bool started[2] = {false, false};
  for (size_t k = data.size(); k-- > 0;) {
    unsigned const m = unsigned(k & 1);
    unsigned const sym = data[k];
    bool found = false;
    for (unsigned u = 0; u < t.size() && !found; ++u) {
      if (t[u].symbol != sym) continue;
      if (!started[m]) {
        if (t[u].nbBits == 0) continue;  // the decoder must over-run on the last symbol
        state[m] = u;
        found = true;
      } else if (state[m] >= t[u].newState && state[m] < t[u].newState + (1u << t[u].nbBits)) {
        out.put(state[m] - t[u].newState, t[u].nbBits);
        state[m] = u;
        found = true;
      }
    }
    if (!found) std::abort();
    started[m] = true;
  }
  out.put(state[1], tableLog);
  out.put(state[0], tableLog);
  return out.finish();
}

// Normalized counts at tableLog for the histogram of data (every present
// symbol gets at least one cell; -1 is used for rare ones when lowProb).
inline std::vector<int16_t> normalizeCounts(const Bytes& data, unsigned tableLog, bool lowProb = true) {
  unsigned maxSym = 0;
  std::vector<size_t> hist(256, 0);
  for (uint8_t c : data) hist[c]++, maxSym = c > maxSym ? c : maxSym;
  std::vector<int16_t> counts(maxSym + 1, 0);
  int const size = 1 << tableLog;
  int total = 0;
  for (unsigned s = 0; s <= maxSym; ++s) {
    if (!hist[s]) continue;
    long v = long(hist[s] * size / data.size());
    if (v == 0) counts[s] = lowProb ? -1 : 1;
    else counts[s] = int16_t(v);
    total += counts[s] < 0 ? 1 : counts[s];
  }
  // Put the difference on the most frequent symbol.
  unsigned big = 0;
  for (unsigned s = 0; s <= maxSym; ++s) if (hist[s] > hist[big]) big = s;
  counts[big] = int16_t(counts[big] + (size - total));
  if (counts[big] <= 0) std::abort();
  return counts;
}

// A complete FSE block: description then stream.
inline Bytes writeFseBlock(const Bytes& data, unsigned tableLog, bool lowProb = true) {
  std::vector<int16_t> const counts = normalizeCounts(data, tableLog, lowProb);
  Bytes block = writeNCount(counts, tableLog);
  Bytes const stream = writeFseStream(data, counts, tableLog);
  block.insert(block.end(), stream.begin(), stream.end());
  return block;
}

// ---------------------------------------------------------------------------
// Huffman.

// Code lengths (0 = absent) for a histogram, limited to maxBits, by the
// package-merge-free simple method: Huffman lengths, then repaired by
// lengthening the shortest codes until Kraft holds. Good enough for tests.
inline std::vector<unsigned> huffmanLengths(const std::vector<size_t>& hist, unsigned maxBits) {
  size_t const n = hist.size();
  std::vector<unsigned> len(n, 0);
  // Plain Huffman by repeated merging of the two lightest nodes.
  struct Node { size_t w; int a, b; };
  std::vector<Node> nodes;
  std::vector<int> live;
  for (size_t s = 0; s < n; ++s)
    if (hist[s]) { nodes.push_back({hist[s], -1 - int(s), 0}); live.push_back(int(nodes.size()) - 1); }
  if (live.size() < 2) std::abort();
  while (live.size() > 1) {
    auto lightest = [&]() {
      size_t bi = 0;
      for (size_t i = 1; i < live.size(); ++i) if (nodes[live[i]].w < nodes[live[bi]].w) bi = i;
      int const id = live[bi];
      live.erase(live.begin() + long(bi));
      return id;
    };
    int const x = lightest(), y = lightest();
    nodes.push_back({nodes[x].w + nodes[y].w, x, y});
    live.push_back(int(nodes.size()) - 1);
  }
  std::vector<std::pair<int, unsigned>> stack{{live[0], 0}};
  while (!stack.empty()) {
    auto [id, d] = stack.back();
    stack.pop_back();
    if (nodes[id].a < 0) { len[size_t(-1 - nodes[id].a)] = d; continue; }
    stack.push_back({nodes[id].a, d + 1});
    stack.push_back({nodes[id].b, d + 1});
  }
  // Limit: clamp, then fix the Kraft sum by lengthening short codes.
  for (auto& l : len) if (l > maxBits) l = maxBits;
  auto kraft = [&]() { uint64_t k = 0; for (auto l : len) if (l) k += uint64_t(1) << (maxBits - l); return k; };
  while (kraft() > (uint64_t(1) << maxBits)) {
    size_t best = n;
    for (size_t s = 0; s < n; ++s)
      if (len[s] && len[s] < maxBits && (best == n || len[s] > len[best])) best = s;
    if (best == n) std::abort();  // more symbols than 2^maxBits
    len[best]++;
  }
  // Make it complete (Kraft == 1) by shortening the longest codes.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t s = 0; s < n; ++s) {
      if (len[s] > 1) {
        uint64_t const k = kraft() + (uint64_t(1) << (maxBits - len[s]));
        if (k <= (uint64_t(1) << maxBits)) { len[s]--; changed = true; }
      }
    }
  }
  return len;
}

struct HuffmanCode {
  unsigned codeLog = 0;            // L
  std::vector<unsigned> weights;   // per symbol 0..maxSymbol
  std::vector<uint32_t> value;     // code value per symbol
  std::vector<unsigned> length;    // code length per symbol
};

// Canonical codes from weights: by increasing weight, then symbol.
inline HuffmanCode canonicalCode(const std::vector<unsigned>& weights) {
  HuffmanCode c;
  c.weights = weights;
  uint32_t total = 0;
  for (unsigned w : weights) if (w) total += 1u << (w - 1);
  unsigned L = 0;
  while ((1u << L) < total) ++L;
  if ((1u << L) != total) std::abort();
  c.codeLog = L;
  c.value.assign(weights.size(), 0);
  c.length.assign(weights.size(), 0);
  uint32_t p = 0;
  for (unsigned w = 1; w <= 12; ++w)
    for (size_t s = 0; s < weights.size(); ++s)
      if (weights[s] == w) {
        c.value[s] = p >> (w - 1);
        c.length[s] = L + 1 - w;
        p += 1u << (w - 1);
      }
  return c;
}

inline std::vector<unsigned> weightsFromLengths(const std::vector<unsigned>& lengths) {
  unsigned L = 0;
  for (unsigned l : lengths) L = l > L ? l : L;
  std::vector<unsigned> w(lengths.size(), 0);
  for (size_t s = 0; s < lengths.size(); ++s) if (lengths[s]) w[s] = L + 1 - lengths[s];
  // Trim trailing absent symbols: the last present symbol's weight is implied.
  while (!w.empty() && w.back() == 0) w.pop_back();
  return w;
}

inline HuffmanCode codeForData(const Bytes& data, unsigned maxBits = 11) {
  std::vector<size_t> hist(256, 0);
  for (uint8_t c : data) hist[c]++;
  size_t maxSym = 255;
  while (hist[maxSym] == 0) --maxSym;
  hist.resize(maxSym + 1);
  size_t present = 0;
  for (size_t h : hist) present += h != 0;
  while ((size_t(1) << maxBits) < present) ++maxBits;
  return canonicalCode(weightsFromLengths(huffmanLengths(hist, maxBits)));
}

// The weights header: direct nibbles, or FSE-compressed when fse is set.
inline Bytes writeWeightsHeader(const std::vector<unsigned>& weights, bool fse) {
  size_t const stored = weights.size() - 1;  // the last weight is implied
  Bytes out;
  if (!fse) {
    out.push_back(uint8_t(127 + stored));
    for (size_t i = 0; i < stored; i += 2)
      out.push_back(uint8_t((weights[i] << 4) | (i + 1 < stored ? weights[i + 1] : 0)));
    return out;
  }
  Bytes w(weights.begin(), weights.begin() + long(stored));
  Bytes const block = writeFseBlock(w, 6);
  out.push_back(uint8_t(block.size()));
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

inline Bytes writeHuffmanStream(const uint8_t* data, size_t size, const HuffmanCode& c) {
  BackwardStream s;
  for (size_t k = size; k-- > 0;) s.put(c.value[data[k]], c.length[data[k]]);
  return s.finish();
}

inline Bytes writeHuffman4Streams(const Bytes& data, const HuffmanCode& c) {
  size_t const segment = (data.size() + 3) / 4;
  Bytes streams[4];
  for (size_t i = 0; i < 4; ++i) {
    size_t const from = i * segment;
    size_t const to = i < 3 ? from + segment : data.size();
    streams[i] = writeHuffmanStream(data.data() + from, to - from, c);
  }
  Bytes out;
  for (size_t i = 0; i < 3; ++i) {
    out.push_back(uint8_t(streams[i].size()));
    out.push_back(uint8_t(streams[i].size() >> 8));
  }
  for (auto& s : streams) out.insert(out.end(), s.begin(), s.end());
  return out;
}

}  // namespace varn_test

#endif  // VARN_TESTS_SUPPORT_ENTROPY_WRITER_H
