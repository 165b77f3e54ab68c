// Test-only frame writer: see frame_builder.h.
#include "frame_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "entropy/bitstream.h"
#include "common/mem.h"
#include "common/xxhash.h"

namespace varn_test {

namespace {

// Ends the test program at once, so an impossible specification shows up here and not as a
// puzzling decoder error. Being noreturn, it can also close a branch that has no value to return,
// as in predecessor.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "frame builder: %s\n", what);
  std::abort();
}

// Index of the highest set bit: 1 gives 0 and 40 gives 5. The argument must not be 0, for which
// __builtin_clz is undefined; compressedBlock therefore rejects offset value 0 before calling
// this.
unsigned highBit(uint32_t v) { return 31u - unsigned(__builtin_clz(v)); }

// ---------------------------------------------------------------------------
// Code tables of the three sequence code kinds. An independent copy of the
// format's tables (common/format.h), so that frames built here check the
// decoder against the format rather than against the library's own tables.

constexpr uint32_t kLlBase[36] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   9,   10,  11,  12,   13,   14,   15,   16,   18,
                                  20, 22, 24, 28, 32, 40, 48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
// Number of extra bits that follow each literal-length code. Base and bits together tile the
// lengths: code 24 is 48 plus 4 bits, so 48 to 63, and code 25 starts at 64.
constexpr uint8_t kLlBits[36] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1,
                                 1, 1, 2, 2, 3, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Match lengths start at 3, so code 0 stands for 3. Codes 0 to 31 each stand for one length, and
// from code 32 (35 plus 1 bit) a code covers a range.
constexpr uint32_t kMlBase[53] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  12,  13,   14,   15,   16,   17,    18,    19,   20,
                                  21, 22, 23, 24, 25, 26, 27, 28, 29,  30,  31,   32,   33,   34,   35,    37,    39,   41,
                                  43, 47, 51, 59, 67, 83, 99, 131, 259, 515, 1027, 2051, 4099, 8195, 16387, 32771, 65539};
constexpr uint8_t kMlBits[53] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Predefined counts. A count of -1 still takes one cell, so the literal-length and match-length
// rows each fill 64 cells and the offset row 32. These sums must agree with the logs 6 and 5 set
// in compressedBlock, or FseTable::build aborts.
constexpr int16_t kLlDefault[36] = {4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2,
                                    2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
constexpr int16_t kOfDefault[29] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};
constexpr int16_t kMlDefault[53] = {1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};
// Indexed like all per-kind arrays here: literal length, offset, match length. This is the largest
// code a histogram has room for, and kMaxLog is the largest table log a described table may use.
constexpr unsigned kMaxCode[3] = {35, 31, 52};
constexpr unsigned kMaxLog[3] = {9, 8, 9};

// Finds the last code whose base is not above ll. For ll = 50 that is code 24 with base 48, and
// the caller stores the rest, 2, in 4 extra bits. The bound of 35 stops the scan before it reads
// past the table.
unsigned llCode(uint32_t ll) {
  unsigned c = 0;
  while (c < 35 && kLlBase[c + 1] <= ll) ++c;
  return c;
}
// Same scan for match lengths: 40 gives code 34 with base 39 and leaves 1 for its single extra
// bit. Lengths below 3 have no code.
unsigned mlCode(uint32_t ml) {
  if (ml < 3) fail("match length below 3");
  unsigned c = 0;
  while (c < 52 && kMlBase[c + 1] <= ml) ++c;
  return c;
}

// ---------------------------------------------------------------------------
// Bit packing.

// Forward bits, least significant first (table descriptions).
struct ForwardBits {
  Bytes bytes;
  size_t bitPos = 0;
  // Appends the n low bits of value, adding a byte only when a bit needs it, so the unused high
  // bits of the last byte stay 0. For example put(5, 4) and then put(3, 2) leave the single byte
  // 0x35.
  void put(uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i, ++bitPos) {
      if ((bitPos >> 3) >= bytes.size()) bytes.push_back(0);
      if ((value >> i) & 1) bytes[bitPos >> 3] |= uint8_t(1u << (bitPos & 7));
    }
  }
};

using Field = std::pair<uint32_t, unsigned>;  // value, bit count (< 32)

// A backward stream whose reader takes `fields` in this order: they are
// written in reverse with the library's writer.
Bytes backwardStream(const std::vector<Field>& fields) {
  size_t bits = 0;
  for (auto const& f : fields) bits += f.second;
  // The payload rounded down to bytes plus 32 spare bytes, which leaves room for the partial byte
  // and the closing mark. The vector is cut to the real size once the writer has finished.
  Bytes out(bits / 8 + 32);
  varn::BitWriter w;
  if (varn::isError(varn::initWriter(w, out.data(), out.size()))) fail("writer");
  // The reader starts at the end of the stream, so the field it takes first has to be written
  // last. Flushing after each field keeps few bits pending before the next one, which may be up to
  // 31 bits wide.
  for (size_t i = fields.size(); i-- > 0;) {
    varn::putBits(w, fields[i].first, fields[i].second);
    varn::flushBytes(w);
  }
  size_t const size = varn::finishWriter(w);
  if (size == 0) fail("stream did not fit");
  out.resize(size);
  return out;
}

// ---------------------------------------------------------------------------
// FSE tables as the decoder builds them, with the inverse map for encoding.

struct FseTable {
  // The table has 1 << log cells. From cell u the decoder emits symbol[u], reads nbBits[u] bits
  // and moves to cell base[u] plus those bits. cellsOf lists, for each symbol, its cells in rising
  // order, which is what the encoding direction searches.
  unsigned log = 0;
  std::vector<uint8_t> symbol;
  std::vector<uint8_t> nbBits;
  std::vector<uint32_t> base;
  std::vector<std::vector<uint32_t>> cellsOf;

  // Lays out the cells from normalized counts, where -1 means one cell taken from the top of the
  // table. The counts, with -1 taken as 1, must add up to 1 << tableLog.
  void build(const std::vector<int16_t>& counts, unsigned tableLog) {
    log = tableLog;
    uint32_t const size = 1u << log;
    symbol.assign(size, 0);
    nbBits.assign(size, 0);
    base.assign(size, 0);
    cellsOf.assign(counts.size(), {});
    std::vector<uint32_t> next(counts.size());
    uint32_t high = size - 1;
    for (size_t s = 0; s < counts.size(); ++s) {
      if (counts[s] == -1) {
        symbol[high--] = uint8_t(s);
        // Starting at 1 gives this single cell nbBits equal to log and base 0, so the decoder
        // reads a completely new state after a rare symbol.
        next[s] = 1;
      } else {
        next[s] = uint32_t(std::max<int>(counts[s], 0));
      }
    }
    // The step is odd and the size a power of two, so the walk visits every cell once before it
    // returns to 0; for 64 cells the step is 43. Cells above high already belong to the -1 symbols
    // and are skipped.
    uint32_t const step = (size >> 1) + (size >> 3) + 3;
    uint32_t pos = 0;
    for (size_t s = 0; s < counts.size(); ++s) {
      for (int i = 0; i < counts[s]; ++i) {
        symbol[pos] = uint8_t(s);
        do pos = (pos + step) & (size - 1);
        while (pos > high);
      }
    }
    // The walk is back at 0 after it has filled exactly the free cells. Any other end position
    // means that the counts did not match the table size.
    if (pos != 0) fail("counts do not fill the table");
    for (uint32_t u = 0; u < size; ++u) {
      // A symbol with count c numbers its cells c to 2c - 1, and its ranges of next states then
      // tile the table. With 32 cells and count 3, n = 3 reads 4 bits from base 16, n = 4 reads 3
      // bits from base 0, and n = 5 reads 3 bits from base 8.
      uint32_t const n = next[symbol[u]]++;
      nbBits[u] = uint8_t(log - highBit(n));
      base[u] = (n << nbBits[u]) - size;
      cellsOf[symbol[u]].push_back(u);
    }
  }

  // A table of one cell that costs no bits: log 0 makes the initial state zero bits wide, and each
  // update reads nothing and stays at state 0. The state chains can thus treat RLE mode like any
  // other table.
  void buildRle(unsigned code) {
    log = 0;
    symbol.assign(1, uint8_t(code));
    nbBits.assign(1, 0);
    base.assign(1, 0);
    cellsOf.assign(code + 1, {});
    cellsOf[code].push_back(0);
  }

  // The state holding `code` from which the decoder moves to `next`, and
  // the bits it reads for that.
  uint32_t predecessor(unsigned code, uint32_t next, uint32_t* bits) const {
    if (code >= cellsOf.size()) fail("code missing from table");
    for (uint32_t u : cellsOf[code]) {
      // The ranges of one symbol's cells do not overlap and together cover all states, so exactly
      // one cell matches and the search fails only for a symbol without cells.
      if (next >= base[u] && next < base[u] + (1u << nbBits[u])) {
        *bits = next - base[u];
        return u;
      }
    }
    fail("code missing from table");
  }
  // For the last symbol of a chain, whose state has no successor to lead to: any of its cells
  // decodes correctly, and the first keeps the output reproducible.
  uint32_t anyState(unsigned code) const {
    if (code >= cellsOf.size() || cellsOf[code].empty()) fail("code missing from table");
    return cellsOf[code][0];
  }
};

// Normalizes a histogram to 2^log, every present symbol at least 1 (or -1
// when lowProbability and its share is below one cell), none above cap.
std::vector<int16_t> normalize(const std::vector<uint32_t>& hist, unsigned log, bool lowProbability, int cap) {
  uint64_t total = 0;
  for (uint32_t h : hist) total += h;
  int const size = 1 << log;
  std::vector<int16_t> norm(hist.size(), 0);
  int sum = 0;
  for (size_t s = 0; s < hist.size(); ++s) {
    if (!hist[s]) continue;
    uint64_t const share = uint64_t(hist[s]) * uint64_t(size) / total;
    if (share == 0 && lowProbability) {
      norm[s] = -1;
      sum += 1;
      continue;
    }
    norm[s] = int16_t(std::min<uint64_t>(std::max<uint64_t>(share, 1), uint64_t(cap)));
    sum += norm[s];
  }
  // One cell is added or taken per round, from the most frequent symbol that can still change; on
  // a tie the lowest symbol wins. Entries of -1 are left as they are, cap limits growth, and no
  // count drops below 1.
  while (sum != size) {
    int best = -1;
    for (size_t s = 0; s < hist.size(); ++s) {
      if (norm[s] <= 0) continue;
      if (sum < size ? norm[s] < cap : norm[s] > 1) {
        if (best < 0 || hist[s] > hist[size_t(best)]) best = int(s);
      }
    }
    if (best < 0) fail("histogram cannot be normalized");
    norm[size_t(best)] = int16_t(norm[size_t(best)] + (sum < size ? 1 : -1));
    sum += sum < size ? 1 : -1;
  }
  return norm;
}

// The FSE table description of counts (trailing zero counts not written).
Bytes writeDescription(const std::vector<int16_t>& counts, unsigned log) {
  ForwardBits out;
  out.put(log - 5, 4);
  // One more than the cells still to give out, so it is 1 at the end.
  int remaining = (1 << log) + 1;
  int threshold = 1 << log;
  unsigned width = log + 1;
  size_t s = 0;
  while (remaining > 1) {
    if (s >= counts.size()) fail("counts do not add up");
    int const count = counts[s];
    // Values below maxValue save one bit. At log 5, remaining is 33 and maxValue 30: 0 to 29 take
    // 5 bits, 30 and 31 take 6, and 32 and 33 are sent as 62 and 63. Their low five bits are 30 or
    // 31, which tells the reader to take the sixth.
    int const maxValue = 2 * threshold - 1 - remaining;
    int raw = count + 1;
    if (raw >= threshold) raw += maxValue;
    if (raw < maxValue) out.put(uint32_t(raw), width - 1);
    else out.put(uint32_t(raw), width);
    remaining -= count < 0 ? -count : count;
    ++s;
    // A zero count is followed by the number of further zeros in 2-bit groups, where 3 means three
    // zeros and another group to come. Seven more zeros give 3, 3, 1, and exactly three give 3, 0.
    // The group is written even when no further zero follows.
    if (count == 0) {
      size_t zeros = 0;
      while (s + zeros < counts.size() && counts[s + zeros] == 0) ++zeros;
      s += zeros;
      while (zeros >= 3) {
        out.put(3, 2);
        zeros -= 3;
      }
      out.put(uint32_t(zeros), 2);
    }
    // Refits the field to what is left: with remaining 20, width becomes 5 and threshold 16. At
    // remaining 1 nothing more is written, so no refit is needed.
    if (remaining < threshold && remaining > 1) {
      width = highBit(uint32_t(remaining)) + 1;
      threshold = 1 << (width - 1);
    }
  }
  return out.bytes;
}

// ---------------------------------------------------------------------------
// Huffman.

// Code lengths (at most maxLength bits) for the symbols of hist.
std::vector<uint8_t> huffmanLengths(const std::vector<uint32_t>& hist, unsigned maxLength) {
  std::vector<uint8_t> lengths(256, 0);
  std::vector<int> present;
  for (int s = 0; s < 256; ++s)
    if (hist[size_t(s)]) present.push_back(s);
  if (present.empty()) fail("no literals to code");
  // A complete code needs two symbols, so a lone one gets a neighbour and both receive 1-bit
  // codes. The neighbour has histogram count 0, which is why node weights are raised to at least 1
  // below.
  if (present.size() == 1) present.push_back(present[0] == 0 ? 1 : present[0] - 1);
  // Plain Huffman merge over (weight, node) pairs, depths through parents.
  struct Node {
    uint64_t weight;
    int parent;
  };
  std::vector<Node> nodes;
  std::vector<int> live;
  for (int s : present) {
    nodes.push_back({std::max<uint64_t>(hist[size_t(s)], 1), -1});
    live.push_back(int(nodes.size()) - 1);
  }
  while (live.size() > 1) {
    // Sorted with the heaviest first, so the two lightest nodes are taken from the back.
    std::sort(live.begin(), live.end(), [&](int a, int b) { return nodes[size_t(a)].weight > nodes[size_t(b)].weight; });
    int const a = live.back();
    live.pop_back();
    int const b = live.back();
    live.pop_back();
    nodes.push_back({nodes[size_t(a)].weight + nodes[size_t(b)].weight, -1});
    nodes[size_t(a)].parent = nodes[size_t(b)].parent = int(nodes.size()) - 1;
    live.push_back(int(nodes.size()) - 1);
  }
  unsigned longest = 0;
  for (size_t i = 0; i < present.size(); ++i) {
    unsigned d = 0;
    // Leaves were pushed first and in the order of present, so node i belongs to present[i]. Its
    // number of steps to the root is its code length.
    for (int n = int(i); nodes[size_t(n)].parent >= 0; n = nodes[size_t(n)].parent) ++d;
    lengths[size_t(present[i])] = uint8_t(d);
    longest = std::max(longest, d);
  }
  if (longest > maxLength) {
    // Two lengths L and L-1 fill the code exactly for any symbol count.
    unsigned const k = unsigned(present.size());
    unsigned L = 1;
    while ((1u << L) < k) ++L;
    // With k symbols and the smallest L for which 2^L is at least k, 2^L - k symbols get L - 1
    // bits. For k = 5 that is three codes of 2 bits and two of 3 bits, and 3/4 + 2/8 = 1. L is at
    // most 8 for 256 symbols, so it stays within the limit of 11 used here.
    unsigned shortCount = (1u << L) - k;
    std::sort(present.begin(), present.end(), [&](int a, int b) { return hist[size_t(a)] > hist[size_t(b)]; });
    for (size_t i = 0; i < present.size(); ++i) lengths[size_t(present[i])] = uint8_t(i < shortCount ? L - 1 : L);
  }
  return lengths;
}

struct HuffmanCode {
  unsigned log = 0;
  uint32_t code[256] = {};
  uint8_t length[256] = {};
};

// Assigns code values in order of rising weight, then symbol, where weight is log + 1 - length and
// a code takes 2^(weight - 1) of the 2^log slots. Lengths 1, 2, 2 give symbol 1 the code 00,
// symbol 2 the code 01 and symbol 0 the code 1.
HuffmanCode canonicalCode(const std::vector<uint8_t>& lengths) {
  HuffmanCode c;
  for (uint8_t l : lengths) c.log = std::max<unsigned>(c.log, l);
  uint32_t p = 0;
  for (unsigned w = 1; w <= c.log; ++w) {
    for (int s = 0; s < 256; ++s) {
      if (!lengths[size_t(s)] || c.log + 1 - lengths[size_t(s)] != w) continue;
      c.code[s] = p >> (w - 1);
      c.length[s] = lengths[size_t(s)];
      p += 1u << (w - 1);
    }
  }
  // Every slot must be taken, because the reader derives the unstored last weight from the gap up
  // to a power of two.
  if (p != (1u << c.log)) fail("Huffman code is not complete");
  return c;
}

// The table description of a code. Returns false when the weights cannot be
// stored (more than 128 of them and not FSE-compressible in 127 bytes).
bool huffmanDescription(const std::vector<uint8_t>& lengths, Bytes* out) {
  unsigned log = 0;
  int last = -1;
  for (int s = 0; s < 256; ++s) {
    log = std::max<unsigned>(log, lengths[size_t(s)]);
    if (lengths[size_t(s)]) last = s;
  }
  std::vector<uint8_t> weights;
  // Stops before the last present symbol, whose weight is implied. For lengths 1, 2, 2 the stored
  // weights are 2, 1, written as the bytes 129 and 0x21.
  for (int s = 0; s < last; ++s) weights.push_back(lengths[size_t(s)] ? uint8_t(log + 1 - lengths[size_t(s)]) : 0);
  size_t const n = weights.size();
  if (n <= 128) {
    out->push_back(uint8_t(127 + n));
    for (size_t i = 0; i < n; i += 2)
      out->push_back(uint8_t((weights[i] << 4) | (i + 1 < n ? weights[i + 1] : 0)));
    return true;
  }
  // FSE-compressed weights: two interleaved states over one table of log 6.
  std::vector<uint32_t> hist(13, 0);
  for (uint8_t w : weights) ++hist[w];
  unsigned distinct = 0;
  for (uint32_t h : hist) distinct += h != 0;
  // A single weight value, as when all 256 bytes have 8-bit codes, cannot be sent this way: its
  // table would need no bits per symbol, and the end could not be recognized.
  if (distinct < 2) return false;
  unsigned const fseLog = 6;
  // The cap of half the table keeps every nbBits at 1 or more: a count of 32 in 64 cells numbers
  // them 32 to 63, which gives 1 bit each. A cell of 0 bits would let the last update succeed
  // without over-running the stream.
  std::vector<int16_t> counts = normalize(hist, fseLog, false, 1 << (fseLog - 1));
  while (!counts.empty() && counts.back() == 0) counts.pop_back();
  FseTable t;
  t.build(counts, fseLog);
  // Symbol k is decoded from state A (k even) or B (k odd); the update read
  // after symbol k leads its state to symbol k + 2. The update after symbol
  // n - 2 is left unwritten: reading it over-runs the stream, which is how
  // the decoder knows that symbol n - 1 is the last.
  std::vector<uint32_t> state(n), bits(n, 0);
  state[n - 1] = t.anyState(weights[n - 1]);
  state[n - 2] = t.anyState(weights[n - 2]);
  // Runs backwards because the state of symbol k can be chosen only once the state of symbol k +
  // 2, which it must lead to, is known.
  for (size_t k = n - 2; k-- > 0;) state[k] = t.predecessor(weights[k], state[k + 2], &bits[k]);
  std::vector<Field> fields{{state[0], fseLog}, {state[1], fseLog}};
  for (size_t k = 0; k + 2 < n; ++k) fields.push_back({bits[k], t.nbBits[state[k]]});
  Bytes block = writeDescription(counts, fseLog);
  Bytes const stream = backwardStream(fields);
  block.insert(block.end(), stream.begin(), stream.end());
  // The first byte tells the two forms apart: below 128 it is the compressed size, from 128 up it
  // is 127 plus the number of direct weights.
  if (block.size() >= 128) return false;
  out->push_back(uint8_t(block.size()));
  out->insert(out->end(), block.begin(), block.end());
  return true;
}

Bytes huffmanStream(const HuffmanCode& c, const uint8_t* data, size_t size) {
  std::vector<Field> fields;
  for (size_t i = 0; i < size; ++i) {
    if (!c.length[data[i]]) fail("literal missing from the Huffman code");
    fields.push_back({c.code[data[i]], c.length[data[i]]});
  }
  return backwardStream(fields);
}

// With four streams the literals are cut into segments of a quarter, rounded up, and the last
// stream takes the rest: 10 literals split into 3, 3, 3, 1. The clamps matter for tiny inputs,
// where 5 literals give 2, 2, 1, 0.
Bytes huffmanPayload(const HuffmanCode& c, const Bytes& lits, bool four) {
  if (!four) return huffmanStream(c, lits.data(), lits.size());
  size_t const seg = (lits.size() + 3) / 4;
  Bytes streams[4];
  for (int i = 0; i < 4; ++i) {
    size_t const from = std::min(lits.size(), seg * size_t(i));
    size_t const to = i == 3 ? lits.size() : std::min(lits.size(), seg * size_t(i + 1));
    streams[i] = huffmanStream(c, lits.data() + from, to - from);
  }
  Bytes out;
  // Only three sizes are stored, 16 bits each; the reader gets the fourth from the total size.
  for (int i = 0; i < 3; ++i) {
    if (streams[i].size() > 0xFFFF) fail("Huffman stream too long");
    out.push_back(uint8_t(streams[i].size()));
    out.push_back(uint8_t(streams[i].size() >> 8));
  }
  for (auto const& s : streams) out.insert(out.end(), s.begin(), s.end());
  return out;
}

void appendLE(Bytes& out, uint64_t v, unsigned bytes) {
  for (unsigned i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Raw and RLE header with the count n.
void rawRleHeader(Bytes& out, unsigned type, size_t n, int format) {
  // A negative format picks the shortest header that holds n. A caller can force a longer one to
  // exercise the decoder, but a format too short for n aborts.
  if (format < 0) format = n <= 31 ? 0 : n <= 4095 ? 1 : 3;
  switch (format) {
    // In the one-byte form only the lowest format bit counts, as the bit above it is already part
    // of n. Formats 0 and 2 therefore write the same byte; 20 raw literals give 0xA0.
    case 0:
    case 2:
      if (n > 31) fail("count too large for a 1-byte header");
      out.push_back(uint8_t(type | (n << 3)));
      break;
    case 1:
      if (n > 4095) fail("count too large for a 2-byte header");
      appendLE(out, type | (1u << 2) | (n << 4), 2);
      break;
    default:
      if (n > 0xFFFFF) fail("count too large");
      appendLE(out, type | (3u << 2) | (n << 4), 3);
      break;
  }
}

// Here n is the regenerated size and c the size of all that follows the header, weights and stream
// sizes included. Format 0 means one stream and 1 to 3 mean four, with 10, 10, 14 or 18 bits per
// size, so the header takes 3, 3, 4 or 5 bytes.
void huffmanHeader(Bytes& out, unsigned type, bool four, size_t n, size_t c, int format) {
  if (format < 0) {
    if (!four) format = 0;
    else if (n <= 1023 && c <= 1023) format = 1;
    else if (n <= 16383 && c <= 16383) format = 2;
    else format = 3;
  }
  uint64_t const h = type | (uint64_t(format) << 2);
  switch (format) {
    case 0:
    case 1:
      if (n > 1023 || c > 1023) fail("sizes too large for a 3-byte header");
      appendLE(out, h | (n << 4) | (uint64_t(c) << 14), 3);
      break;
    case 2:
      if (n > 16383 || c > 16383) fail("sizes too large for a 4-byte header");
      appendLE(out, h | (n << 4) | (uint64_t(c) << 18), 4);
      break;
    default:
      appendLE(out, h | (n << 4) | (uint64_t(c) << 22), 5);
      break;
  }
}

}  // namespace

FrameBuilder::FrameBuilder() { resetTables(); }

// Forgets the tables that treeless literals and repeat mode refer to. It must run at the start of
// each frame, since a decoder starts a frame without them.
void FrameBuilder::resetTables() {
  hufValid_ = false;
  hufLengths_.assign(256, 0);
  for (auto& t : tables_) t = TableState{};
}

// Returns the block body without its 3-byte header. Huffman lengths and sequence tables stay in
// the builder for the next call, so blocks must be built in the order in which they will be
// decoded.
Bytes FrameBuilder::compressedBlock(const BlockSpec& spec) {
  Bytes out;
  Bytes const& lits = spec.literals;
  // Literals section.
  switch (spec.litMode) {
    case LitMode::raw:
      rawRleHeader(out, 0, lits.size(), spec.litSizeFormat);
      out.insert(out.end(), lits.begin(), lits.end());
      break;
    case LitMode::rle:
      rawRleHeader(out, 1, lits.size(), spec.litSizeFormat);
      // One byte is stored and repeated by the count in the header, so the literals are expected
      // to be all equal. The byte is present even when the count is 0.
      out.push_back(lits.empty() ? 0 : lits[0]);
      break;
    default: {
      bool const four = spec.litMode == LitMode::huffman4 || spec.litMode == LitMode::treeless4;
      bool const treeless = spec.litMode == LitMode::treeless1 || spec.litMode == LitMode::treeless4;
      Bytes body;
      if (!treeless) {
        std::vector<uint32_t> hist(256, 0);
        for (uint8_t b : lits) ++hist[b];
        // Kept in the builder, since a later treeless block rebuilds its codes from these lengths.
        hufLengths_ = huffmanLengths(hist, 11);
        if (!huffmanDescription(hufLengths_, &body)) fail("Huffman weights cannot be described");
        hufValid_ = true;
      } else if (!hufValid_) {
        fail("treeless literals without an earlier table");
      }
      Bytes const payload = huffmanPayload(canonicalCode(hufLengths_), lits, four);
      body.insert(body.end(), payload.begin(), payload.end());
      // Written after the body has been built, because the header holds the body's size.
      huffmanHeader(out, treeless ? 3 : 2, four, lits.size(), body.size(), spec.litSizeFormat);
      out.insert(out.end(), body.begin(), body.end());
      break;
    }
  }

  // Sequences section.
  size_t const nbSeq = spec.sequences.size();
  // Without sequences the section is this one byte: no mode byte follows, and the stored tables
  // remain as they were.
  if (nbSeq == 0) {
    out.push_back(0);
    return out;
  }
  if (nbSeq < 128) {
    out.push_back(uint8_t(nbSeq));
  } else if (nbSeq < 0x7F00) {
    // Two bytes with the high one offset by 0x80: 300 sequences give 0x81 0x2C. From 0x7F00 up the
    // first byte would reach 0xFF, which marks the three-byte form.
    out.push_back(uint8_t((nbSeq >> 8) + 0x80));
    out.push_back(uint8_t(nbSeq));
  } else {
    out.push_back(0xFF);
    appendLE(out, nbSeq - 0x7F00, 2);
  }
  TableMode const modes[3] = {spec.llMode, spec.ofMode, spec.mlMode};
  // The enumerator values of TableMode go straight into the mode byte, so they must keep the
  // numbers the format uses. The two lowest bits stay 0.
  out.push_back(uint8_t((unsigned(modes[0]) << 6) | (unsigned(modes[1]) << 4) | (unsigned(modes[2]) << 2)));

  // Codes and extra bits of every sequence, per kind (0 LL, 1 OF, 2 ML).
  std::vector<unsigned> codes[3];
  std::vector<Field> extras[3];
  for (auto const& s : spec.sequences) {
    unsigned const lc = llCode(s.litLength);
    codes[0].push_back(lc);
    extras[0].push_back({s.litLength - kLlBase[lc], kLlBits[lc]});
    if (s.offsetValue == 0) fail("offset value 0");
    // The offset code is the bit length minus one, and the extra bits are everything below the top
    // bit: value 10 gives code 3 and the extra 2 in 3 bits.
    unsigned const oc = highBit(s.offsetValue);
    codes[1].push_back(oc);
    extras[1].push_back({s.offsetValue - (1u << oc), oc});
    unsigned const mc = mlCode(s.matchLength);
    codes[2].push_back(mc);
    extras[2].push_back({s.matchLength - kMlBase[mc], kMlBits[mc]});
  }

  FseTable tables[3];
  // Descriptions are appended in this loop, so its order is also their order in the block. Every
  // mode except repeat replaces the stored table, including predefined, so a following repeat
  // refers to whatever was used last.
  for (int k = 0; k < 3; ++k) {
    TableState& st = tables_[k];
    switch (modes[k]) {
      case TableMode::predefined: {
        static const std::vector<int16_t> defaults[3] = {
            std::vector<int16_t>(kLlDefault, kLlDefault + 36), std::vector<int16_t>(kOfDefault, kOfDefault + 29),
            std::vector<int16_t>(kMlDefault, kMlDefault + 53)};
        st.valid = true;
        st.counts = defaults[k];
        st.log = k == 1 ? 5 : 6;
        break;
      }
      case TableMode::rle:
        for (unsigned c : codes[k])
          if (c != codes[k][0]) fail("RLE table mode with differing codes");
        st.valid = true;
        // Empty counts mark the stored table as an RLE one; the choice between buildRle and build
        // after the switch depends on it.
        st.counts.clear();
        st.rleCode = codes[k][0];
        out.push_back(uint8_t(st.rleCode));
        break;
      case TableMode::compressed: {
        std::vector<uint32_t> hist(kMaxCode[k] + 1, 0);
        for (unsigned c : codes[k]) ++hist[c];
        unsigned distinct = 0;
        for (uint32_t h : hist) distinct += h != 0;
        unsigned log = spec.tableLog;
        if (log == 0) {
          // Aims at about four cells per sequence: 20 sequences need 80 cells and get log 7. After
          // the cap, the log rises again if needed so that each distinct code can have a cell.
          log = 5;
          while (log < kMaxLog[k] && (1u << log) < 4 * nbSeq) ++log;
        }
        log = std::min(log, kMaxLog[k]);
        while ((1u << log) < distinct) ++log;
        st.valid = true;
        st.log = log;
        // The cap is the whole table, so a single repeated code is allowed here and then costs no
        // bits. Unlike the Huffman weights, the sequences have a stored count and do not rely on
        // an over-run to end.
        st.counts = normalize(hist, log, spec.lowProbability, 1 << log);
        while (!st.counts.empty() && st.counts.back() == 0) st.counts.pop_back();
        Bytes const d = writeDescription(st.counts, log);
        out.insert(out.end(), d.begin(), d.end());
        break;
      }
      case TableMode::repeat:
        if (!st.valid) fail("repeat table mode without an earlier table");
        break;
    }
    if (st.counts.empty()) tables[k].buildRle(st.rleCode);
    else tables[k].build(st.counts, st.log);
  }

  // State chains, from the last sequence backwards.
  std::vector<uint32_t> state[3], bits[3];
  for (int k = 0; k < 3; ++k) {
    state[k].assign(nbSeq, 0);
    bits[k].assign(nbSeq, 0);
    state[k][nbSeq - 1] = tables[k].anyState(codes[k][nbSeq - 1]);
    for (size_t i = nbSeq - 1; i-- > 0;) state[k][i] = tables[k].predecessor(codes[k][i], state[k][i + 1], &bits[k][i]);
  }
  // The fields follow the reader's order: the three initial states first, then for each sequence
  // the extra bits of offset, match length and literal length, then the state updates for literal
  // length, match length and offset. Changing any of these orders makes the stream decode to other
  // values.
  std::vector<Field> fields{{state[0][0], tables[0].log}, {state[1][0], tables[1].log}, {state[2][0], tables[2].log}};
  for (size_t i = 0; i < nbSeq; ++i) {
    fields.push_back(extras[1][i]);
    fields.push_back(extras[2][i]);
    fields.push_back(extras[0][i]);
    // No symbol follows the last sequence, so normally no update is written for it. With
    // writeFinalStateBits, zero bits of the width its states ask for are added, giving a stream
    // with bits left over.
    if (i + 1 < nbSeq || spec.writeFinalStateBits) {
      static constexpr int kUpdateOrder[3] = {0, 2, 1};
      for (int k : kUpdateOrder) fields.push_back({bits[k][i], tables[k].nbBits[state[k][i]]});
    }
  }
  Bytes const stream = backwardStream(fields);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

// The low bit is the last-block flag, the next two are the type and the rest is the size: a last
// block of type 2 with 100 bytes is 805, stored as 25 03 00 in hexadecimal.
void appendBlockHeader(Bytes& out, unsigned type, size_t size, bool last) {
  appendLE(out, (last ? 1u : 0u) | (type << 1) | (uint32_t(size) << 3), 3);
}

// The content is used only for the checksum, and the size is taken from contentSize as given, so a
// test can declare a size that differs. A single-segment frame has no window byte, as its window
// is the content size.
Bytes wrapFrame(const Bytes& blocks, size_t contentSize, bool checksum, const Bytes& content, bool singleSegment) {
  Bytes out;
  appendLE(out, 0xFD2FB528u, 4);
  if (singleSegment) {
    out.push_back(uint8_t((2u << 6) | (1u << 5) | (checksum ? 4u : 0u)));
    appendLE(out, contentSize, 4);
  } else {
    out.push_back(uint8_t((2u << 6) | (checksum ? 4u : 0u)));
    out.push_back(uint8_t((27 - 10) << 3));  // window 128 MiB
    appendLE(out, contentSize, 4);
  }
  out.insert(out.end(), blocks.begin(), blocks.end());
  // Only the low 32 bits of the hash are stored.
  if (checksum) appendLE(out, uint32_t(XXH64(content.data(), content.size(), 0)), 4);
  return out;
}

// Clears the tables first, so one builder can serve several frames. At least one block is
// expected, since the last-block flag goes on the final one. The content is not compared with what
// the blocks expand to.
Bytes buildCompressedFrame(FrameBuilder& b, const std::vector<BlockSpec>& blocks, const Bytes& content, bool checksum) {
  b.resetTables();
  Bytes body;
  for (size_t i = 0; i < blocks.size(); ++i) {
    Bytes const block = b.compressedBlock(blocks[i]);
    appendBlockHeader(body, 2, block.size(), i + 1 == blocks.size());
    body.insert(body.end(), block.begin(), block.end());
  }
  return wrapFrame(body, content.size(), checksum, content);
}

// Turns real offsets into offset values: 1 to 3 name a repeat offset, larger ones are the offset
// plus 3. rep is updated in place, so passing the same array for the next block keeps it in step
// with the decoder.
std::vector<SeqSpec> encodeOffsets(const std::vector<Match>& matches, uint32_t rep[3]) {
  std::vector<SeqSpec> out;
  for (auto const& m : matches) {
    uint32_t value = m.offset + 3;
    if (m.litLength > 0) {
      if (m.offset == rep[0]) value = 1;
      else if (m.offset == rep[1]) value = 2;
      else if (m.offset == rep[2]) value = 3;
    } else {
      // Without literals the meanings shift by one: 1 and 2 name the second and third repeat
      // offset, and 3 means the first minus one. The test rep[0] > 1 keeps that last form from
      // standing for offset 0.
      if (m.offset == rep[1]) value = 1;
      else if (m.offset == rep[2]) value = 2;
      else if (rep[0] > 1 && m.offset == rep[0] - 1) value = 3;
    }
    // The decoder's update of the repeat offsets.
    if (value > 3) {
      rep[2] = rep[1];
      rep[1] = rep[0];
      rep[0] = m.offset;
    } else {
      // From rep 1, 4, 8, offset 4 after literals has value 2 and k = 1, so rep becomes 4, 1, 8.
      // Offset 1 without literals then has value 1 and again k = 1, which restores 1, 4, 8. With k
      // = 0 nothing moves.
      unsigned const k = value - 1 + (m.litLength == 0 ? 1 : 0);
      if (k != 0) {
        if (k != 1) rep[2] = rep[1];
        rep[1] = rep[0];
        rep[0] = m.offset;
      }
    }
    out.push_back({m.litLength, m.matchLength, value});
  }
  return out;
}

Bytes expandSequences(const Bytes& history, const Bytes& literals, const std::vector<Match>& matches) {
  Bytes out = history;
  size_t lit = 0;
  for (auto const& m : matches) {
    out.insert(out.end(), literals.begin() + long(lit), literals.begin() + long(lit + m.litLength));
    lit += m.litLength;
    // Copies byte by byte because a match may overlap its own output: after "ab", offset 2 and
    // length 5 append "ababa". Offsets may also reach into history, which is cut off from the
    // result.
    for (uint32_t i = 0; i < m.matchLength; ++i) out.push_back(out[out.size() - m.offset]);
  }
  out.insert(out.end(), literals.begin() + long(lit), literals.end());
  return Bytes(out.begin() + long(history.size()), out.end());
}

// Appends one block's matches and literals to the given vectors. The literals of all matches are
// joined in one run, and those after the last match have no entry in matches.
void greedyParse(const Bytes& content, size_t start, size_t end, Bytes* literals, std::vector<Match>* matches) {
  constexpr unsigned kHashLog = 16;
  std::vector<int64_t> table(size_t(1) << kHashLog, -1);
  auto hash = [&](size_t p) { return (varn::readLE32(&content[p]) * 2654435761u) >> (32 - kHashLog); };
  // Enters up to 64 KiB before the block, so that its matches can reach into earlier blocks.
  for (size_t p = start > 65536 ? start - 65536 : 0; p + 4 <= start; ++p) table[hash(p)] = int64_t(p);
  size_t anchor = start;
  size_t p = start;
  while (p + 8 <= end) {
    uint32_t const h = hash(p);
    int64_t const cand = table[h];
    table[h] = int64_t(p);
    // Different bytes can share a hash, so the four bytes are compared before the candidate is
    // accepted. The distance limit of 4 MiB lies well inside the window that wrapFrame declares.
    if (cand >= 0 && p - size_t(cand) < (size_t(1) << 22) &&
        varn::readLE32(&content[size_t(cand)]) == varn::readLE32(&content[p])) {
      size_t len = 4;
      while (p + len < end && content[size_t(cand) + len] == content[p + len]) ++len;
      literals->insert(literals->end(), content.begin() + long(anchor), content.begin() + long(p));
      matches->push_back({uint32_t(p - anchor), uint32_t(len), uint32_t(p - size_t(cand))});
      // Entering every third position inside a match costs less than entering all, and still lets
      // later matches start from there.
      for (size_t q = p + 1; q < p + len && q + 4 <= end; q += 3) table[hash(q)] = int64_t(q);
      p += len;
      anchor = p;
    } else {
      ++p;
    }
  }
  literals->insert(literals->end(), content.begin() + long(anchor), content.begin() + long(end));
}

// blockSize must not be 0, or the loop over the content would not advance. Empty content still
// needs a block to carry the last-block flag, so it gets one raw block of size 0.
Bytes compressForTest(const Bytes& content, size_t blockSize, bool checksum) {
  FrameBuilder b;
  // The repeat offsets a frame starts with. They live outside the loop because the decoder carries
  // them from block to block too.
  uint32_t rep[3] = {1, 4, 8};
  Bytes body;
  if (content.empty()) {
    appendBlockHeader(body, 0, 0, true);
    return wrapFrame(body, 0, checksum, content);
  }
  for (size_t start = 0; start < content.size(); start += blockSize) {
    size_t const end = std::min(content.size(), start + blockSize);
    BlockSpec spec;
    std::vector<Match> matches;
    greedyParse(content, start, end, &spec.literals, &matches);
    spec.sequences = encodeOffsets(matches, rep);
    spec.litMode = spec.literals.size() >= 64 ? LitMode::huffman4 : LitMode::raw;
    if (spec.litMode == LitMode::huffman4) {
      // Fall back to raw literals when the weights cannot be described.
      std::vector<uint32_t> hist(256, 0);
      for (uint8_t x : spec.literals) ++hist[x];
      Bytes probe;
      // compressedBlock aborts when the weights cannot be described, so the same lengths are tried
      // here first with the same limit of 11.
      if (!huffmanDescription(huffmanLengths(hist, 11), &probe)) spec.litMode = LitMode::raw;
    }
    TableMode const m = spec.sequences.size() >= 16 ? TableMode::compressed : TableMode::predefined;
    spec.llMode = spec.ofMode = spec.mlMode = m;
    Bytes const block = b.compressedBlock(spec);
    appendBlockHeader(body, 2, block.size(), end == content.size());
    body.insert(body.end(), block.begin(), block.end());
  }
  return wrapFrame(body, content.size(), checksum, content);
}

namespace {
// A xorshift step. Zero would stay zero for ever, which is why the samplers add a constant when
// they derive the state from the seed: seed 0 still works.
uint32_t nextRandom(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}
}  // namespace

Bytes sampleText(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"the", "of", "and", "a", "to", "in", "is", "you", "that", "it",
                                       "he", "was", "for", "on", "are", "as", "with", "his", "they", "I",
                                       "compression", "block", "literal", "sequence", "offset", "window",
                                       "decoder", "stream", "table", "frame", "buffer", "history"};
  uint32_t s = seed * 2654435761u + 1;
  Bytes out;
  while (out.size() < size) {
    uint32_t const r = nextRandom(s);
    // The mean of two draws from 0 to 31 favours the middle of the list (4 and 25 give 14), so
    // word frequencies are uneven and entropy coding has something to gain.
    const char* w = kWords[(r % 32 + (r >> 8) % 32) / 2];
    out.insert(out.end(), w, w + std::strlen(w));
    out.push_back((r >> 20) % 13 == 0 ? '\n' : (r >> 20) % 7 == 0 ? ',' : ' ');
    if ((r >> 24) % 29 == 0) {
      char num[16];
      int const n = std::snprintf(num, sizeof num, "%u ", r % 100000);
      out.insert(out.end(), num, num + n);
    }
  }
  // The last word or number usually runs past the wanted size and is cut here.
  out.resize(size);
  return out;
}

// Writes records of 12 bytes with a slowly rising id, small values and one noisy byte, so that
// many columns repeat or nearly repeat.
Bytes sampleBinary(size_t size, uint32_t seed) {
  uint32_t s = seed * 2246822519u + 7;
  Bytes out;
  uint32_t id = 1000;
  while (out.size() < size) {
    uint32_t const r = nextRandom(s);
    id += 1 + (r & 3);
    appendLE(out, id, 4);
    appendLE(out, (r >> 4) % 600, 2);
    out.push_back(uint8_t((r >> 16) & 0x0F));
    out.push_back(uint8_t(r >> 24));
    appendLE(out, 0x3F800000u + ((r >> 8) & 0xFFF), 4);
    // About one record in eight is 4 bytes longer, so repeated fields do not stay at one fixed
    // distance.
    if ((r & 0x70) == 0) appendLE(out, nextRandom(s), 4);
  }
  out.resize(size);
  return out;
}

}  // namespace varn_test
