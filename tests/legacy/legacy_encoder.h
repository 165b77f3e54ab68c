// Test-only writer of legacy frames (formats 0.4 to 0.7), written from the
// formats with the reference entropy writers of tests/support, so that the
// decoders are checked against an independent producer: frame headers,
// raw / RLE / end blocks, and compressed blocks with raw, RLE or Huffman
// literals and sequences coded with predefined, RLE, direct or compressed
// tables. A greedy parser turns data into sequences for round trips.
#ifndef VARN_TESTS_LEGACY_LEGACY_ENCODER_H
#define VARN_TESTS_LEGACY_LEGACY_ENCODER_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/xxhash.h"
#include "support/entropy_writer.h"

namespace legacy_test {

using varn_test::Bytes;
using varn_test::FseRefCell;

enum class Ver { v04 = 4, v05 = 5, v06 = 6, v07 = 7 };

// A sequence: litLength literals then a match. ofCode < 0 codes offset as a
// new offset; otherwise ofCode and ofExtra are written as given (repeat codes).
struct Seq {
  // For 0.4 and 0.5 matchLength must be at least 4, for 0.6 and 0.7 at least 3, because those
  // minimums are subtracted unchecked.
  uint32_t litLength;
  uint32_t matchLength;
  uint32_t offset;
  // With 0.4 and 0.5 a given ofCode is written without extra bits; with 0.6 and 0.7 ofExtra
  // follows in ofCode bits.
  int ofCode = -1;
  uint32_t ofExtra = 0;
  bool viaExtension = false;  // 0.4 / 0.5: code the match length through the extension area
};

// huf4 and huf1 differ in the number of Huffman streams. 0.4 writes four streams for both.
enum class Lit { raw, rle, huf4, huf1 };
// Table modes: automatic picks predefined (0.6/0.7) or direct (0.4/0.5)
// unless every code is equal (RLE); compressed writes counts; repeat reuses.
enum class Tab { predefined, rle, compressed, repeat };

// Bits of v above the n-th byte are dropped silently, so callers must pick n wide enough.
inline void putLE(Bytes& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// ---------------------------------------------------------------------------
// Frame framing.

inline Bytes blockHeader(unsigned type, uint32_t size) {
  // Type takes the top two bits and size the low 19 of three big-endian bytes, so sizes stop at
  // 524287. Type 1 with size 0x12345 gives 41 23 45.
  return Bytes{uint8_t((type << 6) | ((size >> 16) & 7)), uint8_t(size >> 8), uint8_t(size)};
}
// sizeField is separate from content.size() because an RLE block stores its repeat count there
// while holding one byte.
inline void appendBlock(Bytes& f, unsigned type, const Bytes& content, uint32_t sizeField) {
  Bytes const h = blockHeader(type, sizeField);
  f.insert(f.end(), h.begin(), h.end());
  f.insert(f.end(), content.begin(), content.end());
}
inline void appendRaw(Bytes& f, const Bytes& d) { appendBlock(f, 1, d, uint32_t(d.size())); }
inline void appendRle(Bytes& f, uint8_t v, uint32_t n) { appendBlock(f, 2, Bytes{v}, n); }
inline void appendCompressed(Bytes& f, const Bytes& c) { appendBlock(f, 0, c, uint32_t(c.size())); }
inline void appendEnd(Bytes& f, uint32_t checksum22 = 0) {
  // 0xC0 is block type 3; the 22 bits below it carry the checksum where other blocks carry a size.
  f.push_back(uint8_t(0xC0 | ((checksum22 >> 16) & 0x3F)));
  f.push_back(uint8_t(checksum22 >> 8));
  f.push_back(uint8_t(checksum22));
}

// 0.7 header: window descriptor 0x50 (2^20) unless single segment.
inline Bytes header07(uint64_t contentSize, bool withSize, uint32_t dictId = 0, bool checksum = false,
                      uint8_t windowDescriptor = 0x50) {
  Bytes h;
  putLE(h, 0xFD2FB527, 4);
  unsigned fcsCode = 0;
  // The two-byte form stores the size minus 256, so it reaches 65791 (stored as 65535), which is
  // why the limit is 65536 + 256.
  if (withSize) fcsCode = contentSize < 256 ? 0 : contentSize < 65536 + 256 ? 1 : contentSize < (1ull << 32) ? 2 : 3;
  // Code 0 alone would mean that no size is present. The single segment flag makes it a one-byte
  // size, and the window descriptor is then left out.
  bool const single = withSize && fcsCode == 0;
  unsigned const didCode = dictId == 0 ? 0 : dictId < 256 ? 1 : dictId < 65536 ? 2 : 3;
  h.push_back(uint8_t((fcsCode << 6) | (single ? 0x20 : 0) | (checksum ? 4 : 0) | didCode));
  if (!single) h.push_back(windowDescriptor);
  // Field width in bytes for each dictionary ID code: code 3 means four bytes, and code 0 writes
  // nothing.
  static const int kDid[4] = {0, 1, 2, 4};
  putLE(h, dictId, kDid[didCode]);
  if (single) h.push_back(uint8_t(contentSize));
  else if (fcsCode == 1) putLE(h, contentSize - 256, 2);
  else if (fcsCode == 2) putLE(h, contentSize, 4);
  else if (fcsCode == 3) putLE(h, contentSize, 8);
  return h;
}

// The caller picks fcsCode and must match it to contentSize: 1 stores one byte, 2 stores the size
// minus 256 in two bytes, 3 stores eight. windowLog must be at least 12. A windowLog of 20 with
// code 3 gives the descriptor 0xC8.
inline Bytes header06(unsigned windowLog, int fcsCode = 0, uint64_t contentSize = 0) {
  Bytes h;
  putLE(h, 0xFD2FB526, 4);
  h.push_back(uint8_t((fcsCode << 6) | (windowLog - 12)));
  if (fcsCode == 1) h.push_back(uint8_t(contentSize));
  if (fcsCode == 2) putLE(h, contentSize - 256, 2);
  if (fcsCode == 3) putLE(h, contentSize, 8);
  return h;
}

inline Bytes header45(Ver v, unsigned windowLog) {
  Bytes h;
  putLE(h, v == Ver::v05 ? 0xFD2FB525 : 0xFD2FB524, 4);
  // windowLog must be at least 11; 20 is stored as 9.
  h.push_back(uint8_t(windowLog - 11));
  return h;
}

// ---------------------------------------------------------------------------
// Literals sections.

inline Bytes literalsHeader567(unsigned type, size_t litSize, size_t cSize, bool single) {
  Bytes h;
  if (type == 0 || type == 1) {
    // Both sizes take 10 bits here. Size format 1 marks a single stream and has no wider form, so
    // single requires both sizes below 1024. Type 0 with 600 literals in 400 bytes gives 09 61 90.
    if (single || (litSize < 1024 && cSize < 1024)) {
      unsigned const sf = single ? 1 : 0;
      h = {uint8_t((type << 6) | (sf << 4) | (litSize >> 6)), uint8_t(((litSize & 63) << 2) | (cSize >> 8)),
           uint8_t(cSize)};
    } else if (litSize < 16384 && cSize < 16384) {
      // 2 + 2 + 14 + 14 bits fill four bytes; the last form uses 18-bit sizes and fills five.
      h = {uint8_t((type << 6) | (2 << 4) | (litSize >> 10)), uint8_t(litSize >> 2),
           uint8_t(((litSize & 3) << 6) | (cSize >> 8)), uint8_t(cSize)};
    } else {
      h = {uint8_t((type << 6) | (3 << 4) | (litSize >> 14)), uint8_t(litSize >> 6),
           uint8_t(((litSize & 63) << 2) | (cSize >> 16)), uint8_t(cSize >> 8), uint8_t(cSize)};
    }
    return h;
  }
  // Raw and RLE headers hold only the literal count, so cSize is ignored. A count below 32 leaves
  // bit 5 clear, which tells this form from the next two. Type 2 with 300 literals gives A1 2C.
  if (litSize < 32) return Bytes{uint8_t((type << 6) | litSize)};
  if (litSize < 4096) return Bytes{uint8_t((type << 6) | (2 << 4) | (litSize >> 8)), uint8_t(litSize)};
  return Bytes{uint8_t((type << 6) | (3 << 4) | (litSize >> 16)), uint8_t(litSize >> 8), uint8_t(litSize)};
}

inline Bytes huffmanPayload(const Bytes& lits, bool four) {
  varn_test::HuffmanCode const code = varn_test::codeForData(lits, 11);
  // Direct weight headers above 241 mean runs of weight 1 in these formats.
  Bytes out = varn_test::writeWeightsHeader(code.weights, code.weights.size() - 1 > 114);
  // The streams follow the weights header directly, and the compressed size in the section header
  // covers both.
  Bytes const body = four ? varn_test::writeHuffman4Streams(lits, code)
                          : varn_test::writeHuffmanStream(lits.data(), lits.size(), code);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline Bytes literalsSection(Ver v, const Bytes& lits, Lit mode) {
  Bytes out;
  if (v == Ver::v04) {
    switch (mode) {
      // 0.4 keeps the type in the low two bits of a little-endian field, leaving 22 bits for the
      // count: 5 raw literals give 15 00 00.
      case Lit::raw: putLE(out, 1 | (lits.size() << 2), 3); out.insert(out.end(), lits.begin(), lits.end()); break;
      case Lit::rle: putLE(out, 2 | (lits.size() << 2), 3); out.push_back(lits.empty() ? 0 : lits[0]); break;
      default: {
        Bytes const p = huffmanPayload(lits, true);
        // Type 0 in two bits, then two 19-bit sizes, 40 bits in all. A literal count of 2^19 or
        // more would run into the compressed size.
        putLE(out, (uint64_t(lits.size()) << 2) | (uint64_t(p.size()) << 21), 5);
        out.insert(out.end(), p.begin(), p.end());
      }
    }
    return out;
  }
  switch (mode) {
    case Lit::raw:
      out = literalsHeader567(2, lits.size(), 0, false);
      out.insert(out.end(), lits.begin(), lits.end());
      break;
    case Lit::rle:
      out = literalsHeader567(3, lits.size(), 0, false);
      out.push_back(lits.empty() ? 0 : lits[0]);
      break;
    default: {
      // huf1 needs fewer than 1024 literals, the limit of the single-stream header; encodeFrame
      // switches longer ones to huf4.
      bool const four = mode == Lit::huf4;
      Bytes const p = huffmanPayload(lits, four);
      out = literalsHeader567(0, lits.size(), p.size(), !four);
      out.insert(out.end(), p.begin(), p.end());
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Sequences.

constexpr uint32_t kLLBase[36] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   9,   10,  11,
                                  12, 13, 14, 15, 16, 18, 20,  22,  24,  28,  32,  40,
                                  48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
// A code covers its base up to base + 2^bits - 1, which ends just before the next base. Literal
// length 30 is code 21 (base 28, 2 bits) with extra value 2.
constexpr uint8_t kLLBits[36] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,  1,
                                 1, 1, 2, 2, 3, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Match lengths count from 3: length 100 is code 42 (base 99, 5 bits) with extra value 1.
constexpr uint32_t kMLBase[53] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 12,  13,  14,   15,   16,
                                  17, 18, 19, 20, 21, 22, 23, 24, 25, 26,  27,  28,   29,   30,
                                  31, 32, 33, 34, 35, 37, 39, 41, 43, 47,  51,  59,   67,   83,
                                  99, 131, 259, 515, 1027, 2051, 4099, 8195, 16387, 32771, 65539};
constexpr uint8_t kMLBits[53] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
                                 2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Kinds are 0 literal lengths, 1 offsets, 2 match lengths. With -1 counted as one cell, the counts
// add up to 64, 32 and 64, so they only suit the table logs 6, 5 and 6 that sequencesSection
// passes.
inline std::vector<int16_t> defaultCounts(int kind) {
  if (kind == 0)
    return {4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
  if (kind == 1)
    return {1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};
  std::vector<int16_t> c = {1, 4, 3, 2, 2, 2, 2, 2, 2};
  c.resize(9 + 37, 1);
  c.resize(53, -1);
  return c;
}

// Finds the last code whose base does not exceed v; base must be ascending. A v below base[0]
// still returns 0, and the extra value computed from it would wrap.
inline unsigned codeFor(const uint32_t* base, unsigned n, uint32_t v) {
  unsigned c = 0;
  while (c + 1 < n && base[c + 1] <= v) ++c;
  return c;
}

// Decoding table of one code kind. log is also the width of the initial state in the stream, so an
// RLE table with log 0 costs no bits at all.
struct KindTable {
  std::vector<FseRefCell> cells;
  unsigned log = 0;
};

inline KindTable fseKind(const std::vector<int16_t>& counts, unsigned log) {
  return KindTable{varn_test::fseReferenceTable(counts, log), log};
}
inline KindTable rleKind(unsigned symbol) { return KindTable{{FseRefCell{symbol, 0, 0}}, 0}; }
// Each code is its own cell and can be followed by any state, so every transition writes the
// following code in width plain bits.
inline KindTable directKind(unsigned width) {
  KindTable k;
  k.log = width;
  for (unsigned u = 0; u < (1u << width); ++u) k.cells.push_back(FseRefCell{u, width, 0});
  return k;
}

// Moves the encoder state to the cell of symbol whose range covers it,
// returning the bits to write.
inline void encodeSymbol(varn_test::BackwardStream& s, const KindTable& t, unsigned& state, unsigned symbol) {
  for (unsigned u = 0; u < t.cells.size(); ++u) {
    FseRefCell const& c = t.cells[u];
    if (c.symbol != symbol) continue;
    // A decoder in cell u reads nbBits and adds them to newState, so only the cell whose range
    // holds the current state can lead there. An RLE cell spans just state 0 and writes nothing.
    if (state >= c.newState && state < c.newState + (1u << c.nbBits)) {
      s.put(state - c.newState, c.nbBits);
      state = u;
      return;
    }
  }
  std::abort();  // symbol absent from the table
}

// Codes of one sequence in a version's terms.
struct Coded {
  // Extra values and widths that a version does not use stay zero, and put then writes zero bits
  // for them.
  unsigned ll, ml, of;
  uint32_t llExtra, mlExtra, ofExtra;
  unsigned llBits, mlBits, ofBits;
};

// Per-kind mode choice and the section, for a block with these sequences.
struct SeqOptions {
  Tab ll = Tab::predefined, of = Tab::predefined, ml = Tab::predefined;
};

inline void extensionBytes(Ver v, Bytes& area, uint32_t value, uint32_t base) {
  // A value below base wraps to a huge difference and so takes the escape path. That is how
  // viaExtension works for short matches: 10 with base 127 becomes 255 followed by the full 10.
  if (value - base < 255) {
    area.push_back(uint8_t(value - base));
    return;
  }
  area.push_back(255);
  if (v == Ver::v04) {
    // After the 255 marker comes the whole value, not its distance from base. A literal length of
    // 400 gives FF 90 01 00 in 0.4.
    putLE(area, value, 3);
  } else if (2 * value < 65536) {
    putLE(area, 2 * value, 2);
  } else {
    // In 0.5 the lowest bit tells the width: even means two bytes, odd means a third follows. 400
    // is stored as 20 03, and 40000 becomes 80001, stored as 81 38 01.
    uint32_t const x = 2 * value + 1;
    putLE(area, x & 0xFFFF, 2);
    area.push_back(uint8_t(x >> 16));
  }
}

inline Bytes sequencesSection(Ver v, const std::vector<Seq>& seqs, SeqOptions opt) {
  bool const direct = v == Ver::v04 || v == Ver::v05;
  std::vector<Coded> coded;
  Bytes area;
  for (const Seq& s : seqs) {
    Coded c{};
    if (direct) {
      // The top code, 63 here and 127 for matches, is an escape. An exact 63 therefore still needs
      // its extension byte, which is 0.
      c.ll = s.litLength < 63 ? s.litLength : 63;
      if (c.ll == 63) extensionBytes(v, area, s.litLength, 63);
      uint32_t const m = s.matchLength - 4;
      c.ml = (m < 127 && !s.viaExtension) ? m : 127;
      if (c.ml == 127) extensionBytes(v, area, m, 127);
      if (s.ofCode >= 0) {
        c.of = unsigned(s.ofCode);
      } else {
        unsigned n = 0;
        while ((2u << n) <= s.offset) ++n;
        // The code is one above the highest set bit of offset, so new offsets never produce code
        // 0. Offset 1000 gives code 10 with 488 in 9 bits. offset must not be 0.
        c.of = n + 1;
        c.ofBits = n;
        c.ofExtra = s.offset - (1u << n);
      }
    } else {
      c.ll = codeFor(kLLBase, 36, s.litLength);
      c.llBits = kLLBits[c.ll];
      c.llExtra = s.litLength - kLLBase[c.ll];
      c.ml = codeFor(kMLBase, 53, s.matchLength);
      c.mlBits = kMLBits[c.ml];
      c.mlExtra = s.matchLength - kMLBase[c.ml];
      if (s.ofCode >= 0) {
        c.of = unsigned(s.ofCode);
        c.ofBits = c.of;
        c.ofExtra = s.ofExtra;
      } else {
        // New offsets are shifted by 3, so they start at code 2 and leave 0 and 1 to repeat codes.
        // Offset 1000 is coded as 1003: code 9 with extra value 491.
        unsigned n = 0;
        while ((2u << n) <= s.offset + 3) ++n;
        c.of = n;
        c.ofBits = n;
        c.ofExtra = s.offset + 3 - (1u << n);
      }
    }
    coded.push_back(c);
  }

  Bytes out;
  size_t const n = seqs.size();
  if (v == Ver::v04) {
    putLE(out, n, 2);
  } else {
    if (n == 0) return Bytes{0};
    // Below 0x7F00 the first byte stays under 0xFF, which leaves 0xFF free to mark the long form.
    // 300 sequences give 81 2C. 0.5 has no long form, so its count must stay below 0x8000.
    if (n < 128) out.push_back(uint8_t(n));
    else if (direct || n < 0x7F00) { out.push_back(uint8_t(0x80 + (n >> 8))); out.push_back(uint8_t(n)); }
    else { out.push_back(0xFF); putLE(out, n - 0x7F00, 2); }
  }

  // Tables and descriptions.
  Bytes desc;
  KindTable tables[3];
  unsigned modes[3];
  // Tables, modes and states are all indexed 0 literal length, 1 offset, 2 match length.
  Tab const want[3] = {opt.ll, opt.of, opt.ml};
  static const unsigned kWidth[3] = {6, 5, 7};
  static const unsigned kLog67[3] = {9, 8, 9};
  for (int k = 0; k < 3; ++k) {
    std::vector<unsigned> codes;
    for (const Coded& c : coded) codes.push_back(k == 0 ? c.ll : k == 1 ? c.of : c.ml);
    Tab t = want[k];
    if (t == Tab::rle) {
      // Only the first code is stored, so rle requires all codes to be equal; a different one
      // makes encodeSymbol abort. The empty case arises in 0.4, which writes its tables even
      // without sequences.
      unsigned const sym = codes.empty() ? 0 : codes[0];
      tables[k] = rleKind(sym);
      desc.push_back(uint8_t(sym));
      // 0.4 numbers its modes 0 compressed, 1 direct, 2 RLE; later versions use 0 predefined or
      // direct, 1 RLE, 2 repeat, 3 compressed.
      modes[k] = v == Ver::v04 ? 2 : 1;
    } else if (t == Tab::compressed && !codes.empty()) {
      Bytes data(codes.begin(), codes.end());
      unsigned const log = direct ? 6 : (kLog67[k] < 6 ? kLog67[k] : 6);
      std::vector<int16_t> counts = varn_test::normalizeCounts(data, log);
      Bytes const d = varn_test::writeNCount(counts, log);
      desc.insert(desc.end(), d.begin(), d.end());
      tables[k] = fseKind(counts, log);
      modes[k] = v == Ver::v04 ? 0 : 3;
    } else if (t == Tab::repeat) {
      // The repeated table is taken to be an RLE table of the first code
      // when every code is equal, else the predefined (direct) table.
      modes[k] = 2;
      bool same = true;
      for (unsigned c : codes) same &= c == codes[0];
      if (same && !codes.empty()) tables[k] = rleKind(codes[0]);
      else if (direct) tables[k] = directKind(kWidth[k]);
      else tables[k] = fseKind(defaultCounts(k), k == 1 ? 5 : 6);
    } else if (direct) {
      tables[k] = directKind(kWidth[k]);
      modes[k] = v == Ver::v04 ? 1 : 0;
    } else {
      tables[k] = fseKind(defaultCounts(k), k == 1 ? 5 : 6);
      modes[k] = 0;
    }
  }
  // The low two bits stay free; 0.4 and 0.5 use them for the size of the extension area.
  uint8_t flags = uint8_t((modes[0] << 6) | (modes[1] << 4) | (modes[2] << 2));
  if (direct) {
    // Bit 0 holds the ninth bit of the area size, while bit 1 announces a separate 16-bit size. An
    // area of 300 bytes sets bit 0 and then writes 2C.
    if (area.size() < 512) {
      out.push_back(uint8_t(flags | (area.size() >> 8)));
      out.push_back(uint8_t(area.size()));
    } else {
      out.push_back(uint8_t(flags | 2));
      out.push_back(uint8_t(area.size() >> 8));
      out.push_back(uint8_t(area.size()));
    }
    out.insert(out.end(), area.begin(), area.end());
  } else {
    out.push_back(flags);
  }
  out.insert(out.end(), desc.begin(), desc.end());
  if (n == 0 && v != Ver::v04) return out;

  // The stream, written in reverse of the reading order. Every symbol is
  // encoded from the state the next one left, the last one from state 0, so
  // that the decoder's updates after the last sequence end the stream.
  varn_test::BackwardStream s;
  unsigned st[3] = {0, 0, 0};
  // The decoder reads from the end of the stream, so the last sequence goes first, and within each
  // sequence the fields go in the opposite of their reading order. Changing any order here
  // desynchronizes the decoder.
  for (size_t i = n; i-- > 0;) {
    Coded const& c = coded[i];
    if (v == Ver::v04) {
      // Read order: LL state, OF state, offset bits, ML state.
      encodeSymbol(s, tables[2], st[2], c.ml);
      s.put(c.ofExtra, c.ofBits);
      encodeSymbol(s, tables[1], st[1], c.of);
      encodeSymbol(s, tables[0], st[0], c.ll);
    } else if (v == Ver::v05) {
      // Read order: offset bits, then states OF, LL, ML.
      encodeSymbol(s, tables[2], st[2], c.ml);
      encodeSymbol(s, tables[0], st[0], c.ll);
      encodeSymbol(s, tables[1], st[1], c.of);
      s.put(c.ofExtra, c.ofBits);
    } else {
      // Read order: offset, ML, LL extra bits, then states LL, ML, OF.
      encodeSymbol(s, tables[1], st[1], c.of);
      encodeSymbol(s, tables[2], st[2], c.ml);
      encodeSymbol(s, tables[0], st[0], c.ll);
      s.put(c.llExtra, c.llBits);
      s.put(c.mlExtra, c.mlBits);
      s.put(c.ofExtra, c.ofBits);
    }
  }
  // Initial states are read LL, OF, ML.
  s.put(st[2], tables[2].log);
  // Written last, the initial states are the first thing read. Each takes its table's log in bits,
  // 6, 5 and 7 for direct tables.
  s.put(st[1], tables[1].log);
  s.put(st[0], tables[0].log);
  Bytes const stream = s.finish();
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

inline Bytes compressedBlock(Ver v, const Bytes& lits, Lit litMode, const std::vector<Seq>& seqs,
                             SeqOptions opt = {}) {
  // Literals come before sequences. The result has no block header; appendCompressed adds it.
  Bytes b = literalsSection(v, lits, litMode);
  Bytes const s = sequencesSection(v, seqs, opt);
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

// ---------------------------------------------------------------------------
// A greedy parser: sequences and literals of data[from, to) with matches
// reaching back to data[0] (the frame's history).
struct Parsed {
  // Literals of all sequences back to back, then those after the last match, which no sequence
  // counts.
  Bytes literals;
  std::vector<Seq> seqs;
};

inline Parsed parse(const Bytes& data, size_t from, size_t to, uint32_t minMatch, uint32_t maxOffset) {
  Parsed p;
  // Maps a hash of four bytes to the latest position that had it, -1 for none. The shift by 18
  // leaves 14 bits, matching the 1 << 14 entries.
  std::vector<int64_t> head(1 << 14, -1);
  auto hash = [&](size_t i) {
    uint32_t v;
    std::memcpy(&v, data.data() + i, 4);
    return (v * 2654435761u) >> 18;
  };
  size_t const start = from > maxOffset ? from - maxOffset : 0;
  // The table is new on each call, so the history within maxOffset is indexed again for every
  // block.
  for (size_t i = start; i + 4 <= from; ++i) head[hash(i)] = int64_t(i);
  size_t anchor = from;
  size_t i = from;
  while (i + 4 <= to) {
    // The old entry must be read before it is overwritten, or each position would find itself.
    int64_t const cand = head[hash(i)];
    head[hash(i)] = int64_t(i);
    // Different bytes can share a hash, hence the comparison. Matches thus have at least 4 bytes,
    // even when minMatch is 3.
    if (cand >= 0 && i - size_t(cand) <= maxOffset && std::memcmp(&data[size_t(cand)], &data[i], 4) == 0) {
      // The match may run past position i into its own output, as in a run of one byte, but never
      // past to, so it stays inside the block.
      size_t len = 4;
      while (i + len < to && data[size_t(cand) + len] == data[i + len] && len < 60000) ++len;
      if (len >= minMatch) {
        p.literals.insert(p.literals.end(), data.begin() + long(anchor), data.begin() + long(i));
        p.seqs.push_back(Seq{uint32_t(i - anchor), uint32_t(len), uint32_t(i - size_t(cand))});
        // Positions inside the match are indexed too, so that later data can refer to them.
        for (size_t k = i + 1; k < i + len && k + 4 <= to; ++k) head[hash(k)] = int64_t(k);
        i += len;
        anchor = i;
        continue;
      }
    }
    ++i;
  }
  p.literals.insert(p.literals.end(), data.begin() + long(anchor), data.begin() + long(to));
  return p;
}

// A whole frame of data: blocks of blockSize, each compressed with the
// given literal mode (raw when a block holds no match).
inline Bytes encodeFrame(Ver v, const Bytes& data, size_t blockSize, Lit litMode, SeqOptions opt = {},
                         bool checksum = false) {
  Bytes f;
  switch (v) {
    case Ver::v07: f = header07(data.size(), true, 0, checksum); break;
    case Ver::v06: f = header06(20, 3, data.size()); break;
    default: f = header45(v, 20); break;
  }
  uint32_t const minMatch = (v == Ver::v07 || v == Ver::v06) ? 3 : 4;
  // blockSize must not be 0, or the loop never advances. Empty data gives just a header and an end
  // block.
  for (size_t from = 0; from < data.size(); from += blockSize) {
    size_t const to = from + blockSize < data.size() ? from + blockSize : data.size();
    // The offset limit equals the 2^20 window that the headers declare.
    Parsed const p = parse(data, from, to, minMatch, 1u << 20);
    // Lit::rle passes through unchecked and keeps only the first literal, so it suits only data
    // whose literals are all equal.
    Lit mode = litMode;
    if (mode == Lit::huf1 && p.literals.size() >= 1024) mode = Lit::huf4;
    if (mode == Lit::huf4 || mode == Lit::huf1) {
      bool distinct = false;
      for (uint8_t b : p.literals) distinct |= b != p.literals[0];
      // (The reference FSE writer cannot code weights that are all equal;
      // such literals gain nothing from Huffman anyway.)
      bool weightsVary = false;
      if (distinct) {
        varn_test::HuffmanCode const code = varn_test::codeForData(p.literals, 11);
        // The last weight is left out of the comparison, as it is from the count tested below.
        // With at most 114 weights the header is written directly, so equal weights do no harm
        // there.
        for (size_t k = 0; k + 1 < code.weights.size(); ++k) weightsVary |= code.weights[k] != code.weights[0];
        weightsVary |= code.weights.size() - 1 <= 114;
      }
      // The size test must stay last: huffmanPayload may only run once the weights are known to be
      // codable. Empty literals leave distinct false and end up raw.
      if (p.literals.size() < 16 || !distinct || !weightsVary ||
          huffmanPayload(p.literals, mode == Lit::huf4).size() >= p.literals.size())
        mode = Lit::raw;
    }
    Bytes const c = compressedBlock(v, p.literals, mode, p.seqs, opt);
    // A compressed block is kept only if it is shorter than its input and at least 11 bytes long;
    // otherwise the input is stored raw.
    if (c.size() < to - from && c.size() >= 11) appendCompressed(f, c);
    else appendRaw(f, Bytes(data.begin() + long(from), data.begin() + long(to)));
  }
  uint64_t const digest = XXH64(data.data(), data.size(), 0);
  // The checksum is bits 11 to 32 of the content's XXH64 with seed 0. Only the 0.7 header
  // announces it.
  appendEnd(f, checksum ? uint32_t(digest >> 11) & 0x3FFFFF : 0);
  return f;
}

}  // namespace legacy_test

#endif  // VARN_TESTS_LEGACY_LEGACY_ENCODER_H
