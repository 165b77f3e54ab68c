// The compressed-block decoder of the legacy formats: literals sections,
// sequences sections (baseline-coded for 0.6 and 0.7, directly coded with an
// extension area for 0.4 and 0.5), sequence execution over two history
// segments, and the context lifecycle they share.
#include <cstring>

#include "entropy/bitstream.h"
#include "entropy/fse.h"
#include "common/mem.h"
#include "entropy/huf_decompress.h"
#include "legacy/legacy_common.h"

namespace varn {
namespace legacy {

// ---------------------------------------------------------------------------
// Context lifecycle and history.

Context* createContext(Version v, VARN_CustomMem mem) {
  // Sets the fields that resetContext leaves alone (version, allocator, CPU features) before
  // calling it. The literal buffer is not cleared. Returns null for a refused allocator or a
  // failed allocation.
  if (!isValidAllocator(mem)) return nullptr;
  Context* c = static_cast<Context*>(customMalloc(sizeof(Context), mem));
  if (!c) return nullptr;
  // Zeroed tables, so that no frame can read cells that nothing wrote.
  std::memset(&c->tables, 0, sizeof c->tables);
  c->version = v;
  c->mem = mem;
  c->cpu = detectCpuFeatures();
  resetContext(*c);
  return c;
}

void freeContext(Context* c) {
  // The allocator is read from the context itself, so the block goes back to the one that supplied
  // it.
  if (c) customFree(c, c->mem);
}

// Leaves out the literal state, the allocator and the CPU features. lit.ptr can point into the
// source's own buffer, and dst must later be freed with the allocator that made it.
void copyContextState(Context* dst, const Context* src) {
  dst->tables = src->tables;
  dst->history = src->history;
  dst->frame = src->frame;
  dst->progress = src->progress;
  dst->dictId = src->dictId;
  dst->version = src->version;
}

// The table cells are written before they are read; the rest of the
// decoding state takes its defaults.
void resetContext(Context& c) {
  c.progress = Progress{};
  c.history = History{};
  c.frame = FrameParams{};
  // Starting repeat offsets for 0.7, which carries them from block to block. The decoders of the
  // other versions start from their own local values in every block.
  c.tables.rep[0] = 1;
  c.tables.rep[1] = 4;
  c.tables.rep[2] = 8;
  c.tables.hufValid = c.tables.seqTablesValid = c.tables.tableReuse = false;
  c.dictId = 0;
  c.lit.ptr = c.lit.buffer;
  c.lit.size = 0;
  // Restores the table's declared capacity and clears the rest of its descriptor, so a table from
  // an earlier frame is not taken for a current one.
  hufSetDesc(c.tables.hufTable, HufDTableDesc{uint8_t(kHufCapacityLog), 0, 0, 0});
}

// Starts a new segment when dst is not where the last output ended; the old segment becomes the
// external one and the one before it is forgotten. Example: with segmentStart 1000 and
// lastOutputEnd 1500, a dst of 4000 gives externalEnd 1500 and virtualBase 4000 - 500 = 3500, so
// positions 3500 to 3999 stand for the old 500 bytes.
void checkContinuity(Context& c, const void* dst) {
  uintptr_t const d = reinterpret_cast<uintptr_t>(dst);
  if (d == c.history.lastOutputEnd) return;
  c.history.externalEnd = c.history.lastOutputEnd;
  c.history.virtualBase = d - (c.history.lastOutputEnd - c.history.segmentStart);
  c.history.segmentStart = d;
  c.history.lastOutputEnd = d;
}

// Makes the content the current segment as if it had just been decoded. Nothing is copied, so the
// bytes must stay readable while matches can reach them.
void referenceContent(Context& c, const void* content, size_t size) {
  checkContinuity(c, content);
  c.history.lastOutputEnd = reinterpret_cast<uintptr_t>(content) + size;
}

// ---------------------------------------------------------------------------
// Entropy tables.

namespace {

// Run lengths of weight-1 symbols named by the header bytes 242 to 255.
constexpr uint8_t kWeightOneRuns[14] = {1, 2, 3, 4, 7, 8, 15, 16, 31, 32, 63, 64, 127, 128};

// One stack buffer serves both table readers, so it takes the larger of their two needs.
constexpr size_t kHufWorkspaceBytes =
    kHufX2WorkspaceSize > kHufX1WorkspaceSize ? kHufX2WorkspaceSize : kHufX1WorkspaceSize;

// Table log 0 with a single cell: the state starts at 0, each update reads 0 bits and stays at 0,
// and the same symbol comes out for every sequence.
void buildRleTable(uint32_t* table, unsigned symbol) {
  table[0] = 0;
  table[1] = packFseCell(0, symbol, 0);
}

// Direct mode of 0.4 and 0.5: state u decodes to code u and reads the full
// width for the next state.
void buildDirectTable(uint32_t* table, unsigned width) {
  table[0] = width | (1u << 16);
  // The next-state base is 0 in every cell, so with width 6 the next 6 bits are themselves the
  // next code. Table log and cell count agree: 64 cells for 6 bits.
  for (unsigned u = 0; u < (1u << width); ++u) table[1 + u] = packFseCell(0, u, width);
}

}  // namespace

// Reads a Huffman description into dtable, as a single-symbol or double-symbol table, and returns
// the source bytes it used. The descriptor is reset first because the readers need the capacity of
// dtable, not the state a previous table left there.
size_t readHufDescription(uint32_t* dtable, const uint8_t* src, size_t size, bool doubleSymbol) {
  hufSetDesc(dtable, HufDTableDesc{uint8_t(kHufCapacityLog), 0, 0, 0});
  if (size == 0) return error(VARN_errWrongSourceSize);
  alignas(8) uint8_t workspace[kHufWorkspaceBytes];
  uint8_t const h = src[0];
  if (h >= 242) {
    // A run of weight-1 symbols is the nibble description of that many ones
    // (the last weight is implied as usual).
    unsigned const count = kWeightOneRuns[h - 242];
    uint8_t expanded[2 + 64];
    // The header 127 + count announces count weights of 4 bits each. Example: h = 246 selects a
    // count of 7, so the header is 134, followed by 4 bytes of 0x11 and a zero byte. The longest
    // run, 128, gives header 255 and fills all 66 bytes.
    expanded[0] = uint8_t(127 + count);
    size_t const body = (count + 1) / 2;
    std::memset(expanded + 1, 0x11, body);
    expanded[1 + body] = 0;
    size_t const r = doubleSymbol
                         ? hufReadDTableX2(dtable, expanded, body + 2, workspace, sizeof(workspace))
                         : hufReadDTableX1(dtable, expanded, body + 2, workspace, sizeof(workspace));
    if (isError(r)) return r;
    // Only the header byte came from the source; the other bytes were made up here.
    return 1;
  }
  if (h < 2) return error(VARN_errWrongSourceSize);
  return doubleSymbol ? hufReadDTableX2(dtable, src, size, workspace, sizeof(workspace))
                      : hufReadDTableX1(dtable, src, size, workspace, sizeof(workspace));
}

// Reads a normalized-count description, builds the decoding table from it and returns the
// description's size. maxCode bounds the symbols, which later serve as indices into the baseline
// arrays.
size_t readFseTable(uint32_t* table, unsigned maxCode, unsigned maxLog, const uint8_t* src, size_t size) {
  int16_t counts[256];
  unsigned maxSymbol = maxCode;
  unsigned tableLog = 0;
  size_t const r = readNCount(counts, &maxSymbol, &tableLog, src, size);
  if (isError(r)) return r;
  // This has to precede the build: the tables are dimensioned for maxLog, and the workspace for a
  // log of at most 10.
  if (tableLog > maxLog) return error(VARN_errCorruptData);
  uint8_t workspace[fseBuildDTableWorkspaceSize(10, 255)];
  VARN_TRY(buildFseDTable(table, counts, maxSymbol, tableLog, workspace, sizeof(workspace)));
  return r;
}

// ---------------------------------------------------------------------------
// Literals.

namespace {

// Table kind for four streams: estimated times of the single-symbol (T1) and
// double-symbol (T2) decoders, by compression class Q and output size.
struct TableCost {
  // Time is modelled as a + b * (litSize / 256): a is the fixed cost of building the table, b the
  // cost per 256 literals.
  uint16_t a1, b1, a2, b2;
};
constexpr TableCost kTableCost[16] = {
    {0, 0, 1, 1},         {0, 0, 1, 1},         {38, 130, 1313, 74},  {448, 128, 1353, 74},
    {556, 128, 1353, 74}, {714, 128, 1418, 74}, {883, 128, 1437, 74}, {897, 128, 1515, 75},
    {926, 128, 1613, 75}, {947, 128, 1729, 77}, {1107, 128, 2083, 81}, {1177, 128, 2379, 87},
    {1242, 128, 2415, 93}, {1349, 128, 2644, 106}, {1455, 128, 2422, 124}, {722, 128, 1891, 145}};

// surchargeShift: 3 for 0.7 (T2 + T2/8), 4 for older formats (T2 + T2/16).
bool useDoubleSymbol(size_t litSize, size_t cSize, unsigned surchargeShift) {
  // Example: 4096 literals from 1024 bytes give q = 4 and n = 16, so t1 = 556 + 2048 = 2604 and t2
  // = 1353 + 1184 = 2537. With shift 4, t2 grows to 2695 and the single-symbol table wins. At
  // 65536 literals of the same class n is 256, and 21565 against 33324 picks the double-symbol
  // one.
  size_t const q = cSize * 16 / litSize;  // cSize < litSize, so q <= 15
  size_t const n = litSize >> 8;
  TableCost const& k = kTableCost[q];
  size_t const t1 = k.a1 + k.b1 * n;
  size_t t2 = k.a2 + k.b2 * n;
  t2 += t2 >> surchargeShift;
  return t2 < t1;
}

// Publishes the buffered literals and zeroes the slack behind them. The caller must have bounded
// litSize so that both fit the buffer.
void finishLiterals(Context& c, size_t litSize) {
  std::memset(c.lit.buffer + litSize, 0, kLiteralSlack);
  c.lit.ptr = c.lit.buffer;
  c.lit.size = litSize;
}

// Four Huffman streams into the literal buffer with a table of the chosen
// kind read into table. Every failure is corruption.
size_t decodeHuffman4(Context& c, uint32_t* table, const uint8_t* src, size_t cSize, size_t litSize,
                      unsigned surchargeShift) {
  // The callers have ruled out litSize 0 and cSize >= litSize; the first would divide by zero, the
  // second would index past the cost table.
  bool const x2 = useDoubleSymbol(litSize, cSize, surchargeShift);
  size_t const h = readHufDescription(table, src, cSize, x2);
  // A description that takes up the whole section leaves no bytes for the streams.
  if (isError(h) || h >= cSize) return error(VARN_errCorruptData);
  size_t const r = hufDecompress4X(c.lit.buffer, litSize, src + h, cSize - h, table, 0, scalarIsa(c.cpu));
  if (isError(r)) return error(VARN_errCorruptData);
  return 0;
}

size_t decodeHuffman1(Context& c, uint32_t* table, const uint8_t* src, size_t cSize, size_t litSize) {
  size_t const h = readHufDescription(table, src, cSize, false);
  if (isError(h) || h > cSize) return error(VARN_errCorruptData);
  size_t const r = hufDecompress1X(c.lit.buffer, litSize, src + h, cSize - h, table, scalarIsa(c.cpu));
  if (isError(r)) return error(VARN_errCorruptData);
  return 0;
}

// Literals section of 0.5 to 0.7 (byte 0: type in bits 6-7, size format in
// bits 4-5, sizes most significant bits first). srcSize >= 3.
size_t decodeLiterals(Context& c, const uint8_t* src, size_t srcSize) {
  Version const v = c.version;
  unsigned const type = src[0] >> 6;
  unsigned const sizeFormat = (src[0] >> 4) & 3;
  switch (type) {
    case 0: {  // Huffman-compressed
      // The longest header has 5 bytes, so one test here covers the reads of all size formats.
      if (srcSize < 5) return error(VARN_errCorruptData);
      size_t lhSize, litSize, cSize;
      bool const single = sizeFormat == 1;
      switch (sizeFormat) {
        case 0:
        case 1:
          lhSize = 3;
          // Example: bytes 0x12 0x34 0x50 mean type 0, format 1 (a single stream), litSize = (2 <<
          // 6) | 13 = 141 and cSize = 80.
          litSize = (size_t(src[0] & 15) << 6) | (src[1] >> 2);
          cSize = (size_t(src[1] & 3) << 8) | src[2];
          break;
        case 2:
          lhSize = 4;
          litSize = (size_t(src[0] & 15) << 10) | (size_t(src[1]) << 2) | (src[2] >> 6);
          cSize = (size_t(src[2] & 63) << 8) | src[3];
          break;
        default:
          lhSize = 5;
          litSize = (size_t(src[0] & 15) << 14) | (size_t(src[1]) << 6) | (src[2] >> 2);
          cSize = (size_t(src[2] & 3) << 16) | (size_t(src[3]) << 8) | src[4];
          break;
      }
      // Every size format is bounded by the literal buffer (the 4-byte form
      // can describe up to 2^18 - 1 literals).
      if (litSize > kBlockMax) return error(VARN_errCorruptData);
      if (lhSize + cSize > srcSize) return error(VARN_errCorruptData);
      const uint8_t* const cs = src + lhSize;
      // 0.7 replaces the persistent table, so a later treeless section can use the one read here.
      // 0.5 and 0.6 read into a separate table, which keeps the dictionary's table intact for
      // treeless sections.
      uint32_t* const table = v == Version::v07 ? c.tables.hufTable : c.tables.hufSectionTable;
      if (single) {
        VARN_TRY(decodeHuffman1(c, table, cs, cSize, litSize));
      } else if (v == Version::v07) {
        if (litSize == 0 || cSize < 2 || cSize >= litSize) return error(VARN_errCorruptData);
        VARN_TRY(decodeHuffman4(c, table, cs, cSize, litSize, 3));
      } else {
        if (litSize == 0 || cSize > litSize) return error(VARN_errCorruptData);
        // Equal sizes mean stored literals in 0.6, while 0.5 refuses them. A compressed size of 1
        // is a single byte repeated litSize times. 0.7 takes neither shortcut.
        if (cSize == litSize) {
          if (v == Version::v05) return error(VARN_errCorruptData);
          std::memcpy(c.lit.buffer, cs, litSize);
        } else if (cSize == 1) {
          std::memset(c.lit.buffer, cs[0], litSize);
        } else {
          VARN_TRY(decodeHuffman4(c, table, cs, cSize, litSize, 4));
        }
      }
      if (v == Version::v07) c.tables.hufValid = true;
      finishLiterals(c, litSize);
      return lhSize + cSize;
    }
    case 1: {  // treeless: the table of the dictionary (or, in 0.7, of an earlier section)
      if (sizeFormat != 1) return error(VARN_errCorruptData);
      size_t const litSize = (size_t(src[0] & 15) << 6) | (src[1] >> 2);
      size_t const cSize = (size_t(src[1] & 3) << 8) | src[2];
      if (v == Version::v07) {
        if (!c.tables.hufValid) return error(VARN_errCorruptDictionary);
        // The dictionary loader builds this table with the double-symbol reader. In 0.7 a section
        // may have replaced it since, so its kind is checked again before use.
        if (hufGetDesc(c.tables.hufTable).tableType != 1) return error(VARN_errCorruptData);
      } else if (!c.tables.tableReuse) {
        return error(VARN_errCorruptDictionary);
      }
      if (3 + cSize > srcSize) return error(VARN_errCorruptData);
      size_t const r = hufDecompress1X(c.lit.buffer, litSize, src + 3, cSize, c.tables.hufTable, scalarIsa(c.cpu));
      if (isError(r)) return error(VARN_errCorruptData);
      finishLiterals(c, litSize);
      return 3 + cSize;
    }
    case 2: {  // raw
      size_t lhSize, litSize;
      switch (sizeFormat) {
        case 0:
        // Both one-byte formats land here because bit 4 belongs to the size: 0x9A has format 1 and
        // describes 26 literals.
        case 1: lhSize = 1; litSize = src[0] & 31; break;
        case 2: lhSize = 2; litSize = (size_t(src[0] & 15) << 8) | src[1]; break;
        default: lhSize = 3; litSize = (size_t(src[0] & 15) << 16) | (size_t(src[1]) << 8) | src[2]; break;
      }
      // With kLiteralSlack bytes still behind them, the literals are used in place. c.lit.ptr then
      // points into the block, which must stay readable until its sequences have been executed.
      if (lhSize + litSize + kLiteralSlack <= srcSize) {
        c.lit.ptr = src + lhSize;
        c.lit.size = litSize;
        return lhSize + litSize;
      }
      if (lhSize + litSize > srcSize) return error(VARN_errCorruptData);
      // The buffer is large enough because decodeBlock admits only blocks below kBlockMax and the
      // literals lie within the block.
      std::memcpy(c.lit.buffer, src + lhSize, litSize);
      finishLiterals(c, litSize);
      return lhSize + litSize;
    }
    default: {  // RLE
      size_t lhSize, litSize;
      switch (sizeFormat) {
        case 0:
        case 1: lhSize = 1; litSize = src[0] & 31; break;
        case 2: lhSize = 2; litSize = (size_t(src[0] & 15) << 8) | src[1]; break;
        default:
          // A 3-byte header plus the repeated byte needs 4 bytes; the shorter forms are covered by
          // the 3 bytes promised on entry.
          if (srcSize < 4) return error(VARN_errCorruptData);
          lhSize = 3;
          litSize = (size_t(src[0] & 15) << 16) | (size_t(src[1]) << 8) | src[2];
          if (litSize > kBlockMax) return error(VARN_errCorruptData);
          break;
      }
      std::memset(c.lit.buffer, src[lhSize], litSize + kLiteralSlack);
      c.lit.ptr = c.lit.buffer;
      c.lit.size = litSize;
      return lhSize + 1;
    }
  }
}

// Literals section of 0.4 (type in bits 0-1, sizes little-endian above it).
size_t decodeLiterals04(Context& c, const uint8_t* src, size_t srcSize) {
  switch (src[0] & 3) {
    case 0: {
      // The 40 header bits hold 2 bits of type, 19 bits of litSize and 19 bits of cSize, from the
      // lowest bit up.
      uint64_t const h = uint64_t(readLE32(src)) | (uint64_t(src[4]) << 32);
      size_t const litSize = size_t(h >> 2) & 0x7FFFF;
      size_t const cSize = size_t(h >> 21) & 0x7FFFF;
      if (litSize > kBlockMax || litSize == 0 || 5 + cSize > srcSize || cSize > litSize)
        return error(VARN_errCorruptData);
      const uint8_t* const cs = src + 5;
      if (cSize == litSize) {
        std::memcpy(c.lit.buffer, cs, litSize);
      } else if (cSize == 1) {
        std::memset(c.lit.buffer, cs[0], litSize);
      } else {
        VARN_TRY(decodeHuffman4(c, c.tables.hufSectionTable, cs, cSize, litSize, 4));
      }
      finishLiterals(c, litSize);
      return 5 + cSize;
    }
    case 1: {
      size_t const litSize = (readLE24(src) >> 2) & 0x3FFFFF;
      // No test against kBlockMax is needed for literals used in place: they lie inside the block,
      // whose size is already limited to it.
      if (3 + litSize + kLiteralSlack <= srcSize) {
        c.lit.ptr = src + 3;
        c.lit.size = litSize;
        return 3 + litSize;
      }
      if (litSize > kBlockMax || 3 + litSize > srcSize) return error(VARN_errCorruptData);
      std::memcpy(c.lit.buffer, src + 3, litSize);
      finishLiterals(c, litSize);
      return 3 + litSize;
    }
    case 2: {
      size_t const litSize = (readLE24(src) >> 2) & 0x3FFFFF;
      if (litSize > kBlockMax) return error(VARN_errCorruptData);
      std::memset(c.lit.buffer, src[3], litSize + kLiteralSlack);
      c.lit.ptr = c.lit.buffer;
      c.lit.size = litSize;
      return 4;
    }
    default:
      return error(VARN_errCorruptData);
  }
}

// ---------------------------------------------------------------------------
// Sequence execution.

// Copies len bytes from off bytes back, forwards in effect (a short offset
// repeats its pattern). The source run grows with every step, so long runs
// of a short pattern take a logarithmic number of copies.
VARN_FORCE_INLINE void copyMatch(uint8_t* op, size_t off, size_t len) {
  const uint8_t* const from = op - off;
  if (off >= len) {
    std::memcpy(op, from, len);
    return;
  }
  while (len) {
    // The source start stays fixed while the copied run grows, and a step never exceeds the
    // distance between the two, so memcpy sees no overlap. Example: off 3 and len 10 copy 3, 6 and
    // then 1 byte. An offset of 0 would never advance; executeSequence refuses it beforehand.
    size_t const n = size_t(op - from) < len ? size_t(op - from) : len;
    std::memcpy(op, from, n);
    op += n;
    len -= n;
  }
}

// Write position in the output and read position in the literals of one block. Both move forward
// only, and executeSequence checks each against its end before copying.
struct Output {
  uint8_t* op;
  uint8_t* end;
  const uint8_t* lit;
  const uint8_t* litEnd;
};

// One sequence: ll literals, then ml bytes from off back. The sequence must
// fit the output exactly (no copy here writes past what it produces), its
// literals must have been decoded, and the match may reach back to the
// virtual start of the previous segment and no further.
VARN_FORCE_INLINE size_t executeSequence(const Context& c, Output& o, size_t ll, size_t ml, size_t off) {
  size_t const room = size_t(o.end - o.op);
  // ll is tested before the subtraction so that room - ll cannot wrap.
  if (ll > room || ml > room - ll) return error(VARN_errDestinationTooSmall);
  if (ll > size_t(o.litEnd - o.lit)) return error(VARN_errCorruptData);
  if (ll) std::memcpy(o.op, o.lit, ll);
  o.lit += ll;
  uint8_t* op = o.op + ll;
  uintptr_t const pos = reinterpret_cast<uintptr_t>(op);
  if (off == 0) return error(VARN_errCorruptData);
  // The match starts before the current segment. Example: segmentStart 4000, virtualBase 3500,
  // externalEnd 1500, op at 4100 and off 150 give before = 50 and from = 1450. A match of 80 bytes
  // takes 50 from there and the other 30 from 4000 on.
  if (off > pos - c.history.segmentStart) {
    if (off > pos - c.history.virtualBase) return error(VARN_errCorruptData);
    size_t const before = off - (pos - c.history.segmentStart);  // bytes taken from the previous segment
    const uint8_t* const from = reinterpret_cast<const uint8_t*>(c.history.externalEnd - before);
    if (before >= ml) {
      // The output may overlap the previous segment in memory, for instance when a caller reuses
      // its buffer, hence memmove.
      std::memmove(op, from, ml);
      o.op = op + ml;
      return 0;
    }
    // After this copy op - off is exactly segmentStart, so copyMatch continues at the first byte
    // of the current segment with the offset unchanged.
    std::memmove(op, from, before);
    op += before;
    ml -= before;
  }
  copyMatch(op, off, ml);
  o.op = op + ml;
  return 0;
}

// Writes the literals left over after the last sequence and returns the total output of the block.
// A block without sequences consists of these alone.
size_t copyLastLiterals(Output& o, uint8_t* ostart) {
  size_t const left = size_t(o.litEnd - o.lit);
  if (left > size_t(o.end - o.op)) return error(VARN_errDestinationTooSmall);
  if (left) std::memcpy(o.op, o.lit, left);
  o.op += left;
  return size_t(o.op - ostart);
}

// ---------------------------------------------------------------------------
// Sequences of 0.6 and 0.7: FSE-coded codes with baselines and extra bits.
// The tables below are frozen copies for these older formats: the current
// format's facts live in common/format.h, and a change there must not reach
// these decoders.

constexpr unsigned kMaxLLCode67 = 35, kMaxOFCode67 = 28, kMaxMLCode67 = 52;
// Upper limits for the table logs read from a block or a dictionary. Their sum, 26, also bounds
// the bits that one round of state updates takes.
constexpr unsigned kMaxLLLog67 = 9, kMaxOFLog67 = 8, kMaxMLLog67 = 9;

// A literal length is base plus extra bits. Code 24 has base 48 and 4 bits, so it covers 48 to 63,
// and code 25 goes on at 64. Base and bit count must be changed together or lengths would overlap
// or be skipped.
constexpr uint32_t kLLBase[36] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   9,   10,  11,
                                  12, 13, 14, 15, 16, 18, 20,  22,  24,  28,  32,  40,
                                  48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
constexpr uint8_t kLLBits[36] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,  1,
                                 1, 1, 2, 2, 3, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Match lengths start at 3, the shortest match. Code 40 has base 67 and 4 bits and covers 67 to
// 82; code 41 starts at 83.
constexpr uint32_t kMLBase[53] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 12,  13,  14,   15,   16,
                                  17, 18, 19, 20, 21, 22, 23, 24, 25, 26,  27,  28,   29,   30,
                                  31, 32, 33, 34, 35, 37, 39, 41, 43, 47,  51,  59,   67,   83,
                                  99, 131, 259, 515, 1027, 2051, 4099, 8195, 16387, 32771, 65539};
constexpr uint8_t kMLBits[53] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
                                 2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Counts for a table of log 6: with each -1 taking one cell they add up to 64. The offset counts
// add up to 32 for log 5, the match length counts to 64 again. The logs passed to selectTable67
// depend on these sums.
constexpr int16_t kLLDefault[36] = {4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2,
                                    2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
constexpr int16_t kOFDefault[29] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1,
                                    1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};
constexpr int16_t kMLDefault[53] = {1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};

size_t buildPredefined(uint32_t* table, const int16_t* counts, unsigned maxCode, unsigned log) {
  // Sized for the largest of the three predefined tables: log 6 and codes up to 52.
  uint8_t workspace[fseBuildDTableWorkspaceSize(6, 52)];
  return buildFseDTable(table, counts, maxCode, log, workspace, sizeof(workspace));
}

// One table of a 0.6 / 0.7 sequences header. Modes: 0 predefined, 1 RLE,
// 2 repeat, 3 compressed. Returns the description bytes used.
size_t selectTable67(uint32_t* table, unsigned mode, unsigned maxCode, unsigned maxLog,
                     const int16_t* defaults, unsigned defaultLog, bool repeatAllowed,
                     const uint8_t* src, size_t size) {
  switch (mode) {
    case 0:
      VARN_TRY(buildPredefined(table, defaults, maxCode, defaultLog));
      return 0;
    case 1:
      // The symbol indexes the base and bit arrays later, so a code above the kind's maximum is
      // refused here.
      if (size < 1 || src[0] > maxCode) return error(VARN_errCorruptData);
      buildRleTable(table, src[0]);
      return 1;
    case 2:
      if (!repeatAllowed) return error(VARN_errCorruptData);
      // Repeat reads no bytes and leaves the table in place, whether a dictionary or an earlier
      // block put it there.
      return 0;
    default:
      return readFseTable(table, maxCode, maxLog, src, size);
  }
}

// One of the three interleaved FSE decoders; cells points past the header word of its table.
struct SeqState {
  size_t state;
  const uint32_t* cells;
};

VARN_FORCE_INLINE void initSeqState(SeqState& s, BitReader& r, const uint32_t* table) {
  // The starting state is read as table-log bits, none for an RLE table.
  s.state = getBits(r, fseTableLog(table));
  s.cells = table + 1;
}
VARN_FORCE_INLINE unsigned seqSymbol(const SeqState& s) { return (s.cells[s.state] >> 16) & 0xFF; }
VARN_FORCE_INLINE void updateSeqState(SeqState& s, BitReader& r) {
  uint32_t const cell = s.cells[s.state];
  // A cell keeps the next-state base in bits 0 to 15, the symbol in bits 16 to 23 and the number
  // of bits to add in bits 24 to 31.
  s.state = (cell & 0xFFFF) + getBits(r, cell >> 24);
}

size_t decodeSequences67(Context& c, uint8_t* dst, size_t capacity, const uint8_t* src, size_t srcSize) {
  const uint8_t* ip = src;
  const uint8_t* const iend = src + srcSize;
  Output o{dst, dst + capacity, c.lit.ptr, c.lit.ptr + c.lit.size};

  // Header: count, modes, descriptions.
  size_t nbSeq = *ip++;
  if (nbSeq == 0) {
    // In 0.6 the dictionary's tables can be repeated only until the first sequences section has
    // been handled, even if that section is empty.
    if (c.version == Version::v06) c.tables.tableReuse = false;
    return copyLastLiterals(o, dst);
  }
  if (nbSeq > 0x7F) {
    if (nbSeq == 0xFF) {
      if (iend - ip < 2) return error(VARN_errWrongSourceSize);
      nbSeq = size_t(readLE16(ip)) + 0x7F00;
      ip += 2;
    } else {
      if (iend - ip < 1) return error(VARN_errWrongSourceSize);
      nbSeq = ((nbSeq - 0x80) << 8) + *ip++;
    }
  }
  if (iend - ip < 4) return error(VARN_errWrongSourceSize);
  unsigned const modes = *ip++;
  // Fixed before the three tables are chosen, so all of them follow the same permission. 0.7 may
  // repeat the tables of any earlier section, 0.6 only while tableReuse holds.
  bool const repeatAllowed = c.version == Version::v07 ? c.tables.seqTablesValid : c.tables.tableReuse;
  size_t r = selectTable67(c.tables.llTable, modes >> 6, kMaxLLCode67, kMaxLLLog67, kLLDefault, 6, repeatAllowed, ip,
                           size_t(iend - ip));
  if (isError(r)) return error(VARN_errCorruptData);
  ip += r;
  r = selectTable67(c.tables.ofTable, (modes >> 4) & 3, kMaxOFCode67, kMaxOFLog67, kOFDefault, 5, repeatAllowed, ip,
                    size_t(iend - ip));
  if (isError(r)) return error(VARN_errCorruptData);
  ip += r;
  r = selectTable67(c.tables.mlTable, (modes >> 2) & 3, kMaxMLCode67, kMaxMLLog67, kMLDefault, 6, repeatAllowed, ip,
                    size_t(iend - ip));
  if (isError(r)) return error(VARN_errCorruptData);
  ip += r;
  if (c.version == Version::v06) c.tables.tableReuse = false;
  c.tables.seqTablesValid = true;

  // The codes the tables can produce are bounded by the readers above, but
  // an RLE table or a repeated table of another kind cannot name a code
  // above its kind's largest; the lookups below rely on that.
  size_t rep[3] = {1, 1, 1};
  if (c.version == Version::v07) {
    // 0.7 goes on with the offsets of the previous block. They are written back only after the
    // last sequence, so a block that fails in the loop leaves the stored ones untouched.
    rep[0] = c.tables.rep[0];
    rep[1] = c.tables.rep[1];
    rep[2] = c.tables.rep[2];
  }
  BitReader br;
  if (isError(initFromEnd(br, ip, size_t(iend - ip)))) return error(VARN_errCorruptData);
  SeqState ll, of, ml;
  // The states are read in the order literal length, offset, match length. The bitstream fixes
  // this order, and also the different one of the updates below.
  initSeqState(ll, br, c.tables.llTable);
  initSeqState(of, br, c.tables.ofTable);
  initSeqState(ml, br, c.tables.mlTable);

  for (size_t n = 0; n < nbSeq; ++n) {
    if (refill(br) == BitReaderStatus::overrun) return error(VARN_errCorruptData);
    unsigned const llCode = seqSymbol(ll);
    unsigned const mlCode = seqSymbol(ml);
    unsigned const ofCode = seqSymbol(of);
    unsigned const llBits = kLLBits[llCode], mlBits = kMLBits[mlCode];

    size_t value = 0;
    // Code 0 gives 0 and code 1 gives 1 or 2, which are indices of repeat offsets. Larger codes
    // are real offsets without gaps: code 2 covers 1 to 4, code 3 covers 5 to 12.
    if (ofCode >= 1) value = (ofCode == 1 ? 1 : (size_t(1) << ofCode) - 3) + getBits(br, ofCode);
    size_t offset;
    if (ofCode <= 1) {
      // Without literals, repeating the latest offset would merely extend the previous match, so
      // indices 0 and 1 trade places.
      if (llCode == 0 && value <= 1) value = 1 - value;
      if (value == 0) {
        offset = rep[0];
      } else {
        offset = rep[value];
        // Moves the chosen offset to the front. From {10, 20, 30}, index 2 gives {30, 10, 20}, and
        // index 1 gives {20, 10, 30} with the third entry kept.
        if (value != 1) rep[2] = rep[1];
        rep[1] = rep[0];
        rep[0] = offset;
      }
    } else {
      offset = value;
      rep[2] = rep[1];
      rep[1] = rep[0];
      rep[0] = offset;
    }
    size_t const matchLength = kMLBase[mlCode] + (mlBits ? getBits(br, mlBits) : 0);
    // Up to 31 extra bits and at most 26 state bits, 57 in all, are served by the refill at the
    // top of the loop. Beyond that the reader is topped up before the literal length bits.
    if (ofCode + mlBits + llBits >= 32) refill(br);
    size_t const litLength = kLLBase[llCode] + (llBits ? getBits(br, llBits) : 0);
    updateSeqState(ll, br);
    updateSeqState(ml, br);
    updateSeqState(of, br);
    VARN_TRY(executeSequence(c, o, litLength, matchLength, offset));
  }
  if (c.version == Version::v07) {
    c.tables.rep[0] = uint32_t(rep[0]);
    c.tables.rep[1] = uint32_t(rep[1]);
    c.tables.rep[2] = uint32_t(rep[2]);
  }
  return copyLastLiterals(o, dst);
}

// ---------------------------------------------------------------------------
// Sequences of 0.4 and 0.5: codes stored directly, long lengths continued in
// an extension area, two repeat-offset registers.

constexpr unsigned kMaxLLCode45 = 63, kMaxOFCode45 = 31, kMaxMLCode45 = 127;
// readFseTable and selectTable45 size their workspaces for a log of 10, the largest one here.
constexpr unsigned kMaxLLLog45 = 10, kMaxOFLog45 = 9, kMaxMLLog45 = 10;

// One table of a 0.4 / 0.5 header. mode is normalised to: 0 direct, 1 RLE,
// 2 repeat, 3 compressed.
size_t selectTable45(Context& c, uint32_t* table, unsigned mode, unsigned maxCode, unsigned maxLog,
                     unsigned width, bool needTwoBytes, unsigned rleMask, const uint8_t* src,
                     size_t size) {
  switch (mode) {
    case 0:
      buildDirectTable(table, width);
      return 0;
    case 1:
      // Offset and match length tables require a second byte to be present, although the RLE code
      // takes only the first.
      if (needTwoBytes ? size < 2 : size < 1) return error(VARN_errWrongSourceSize);
      // The mask 0x1F used for offsets keeps the code within 31, so at most 30 extra bits are read
      // for it.
      buildRleTable(table, src[0] & rleMask);
      return 1;
    case 2:
      // Once a dictionary has set tableReuse, repeat takes whatever the table now holds, the
      // dictionary's version or that of a later block.
      if (!c.tables.tableReuse) return error(VARN_errCorruptData);
      return 0;
    default: {
      int16_t counts[128];
      unsigned maxSymbol = maxCode;
      unsigned tableLog = 0;
      size_t const r = readNCount(counts, &maxSymbol, &tableLog, src, size);
      if (isError(r)) return error(VARN_errGeneric);
      if (tableLog > maxLog) return error(VARN_errCorruptData);
      uint8_t workspace[fseBuildDTableWorkspaceSize(10, 127)];
      if (isError(buildFseDTable(table, counts, maxSymbol, tableLog, workspace, sizeof(workspace))))
        return error(VARN_errGeneric);
      return r;
    }
  }
}

// Extension of a length with base B read at the shared cursor (an index
// into the block). The area ends at least 3 bytes before the block end and
// the cursor never passes it, so every byte read lies inside the block.
// v05 lengths take (value / 2) from 2 or 3 bytes after a 255 byte, with the
// low bit of the 16-bit value telling whether a third byte follows; v04
// lengths take a 24-bit value.
VARN_FORCE_INLINE size_t readExtension(const uint8_t* block, size_t& cursor, size_t areaEnd, size_t base,
                                       bool checkEnd, bool v04) {
  // After any read the cursor is pulled back below areaEnd, so this test can hold only for an
  // empty area; the length is then the bare base.
  if (checkEnd && cursor >= areaEnd) return base;
  size_t const a = block[cursor++];
  size_t value;
  if (a < 255) {
    // Example: a literal length code of 63 followed by an extension byte of 10 gives 73.
    value = base + a;
  } else if (v04) {
    if (cursor + 3 <= areaEnd) {
      value = readLE24(block + cursor);
      cursor += 3;
    } else {
      value = base;
    }
  } else if (cursor + 2 <= areaEnd) {
    size_t v = readLE16(block + cursor);
    cursor += 2;
    if ((v & 1) && cursor + 1 <= areaEnd) {
      v += size_t(block[cursor]) << 16;
      cursor += 1;
    }
    // This value replaces the base instead of adding to it. A 16-bit 600 is even and gives 300. A
    // 16-bit 1 followed by a third byte of 2 gives (1 + 131072) / 2 = 65536.
    value = v >> 1;
  } else {
    value = base;
  }
  if (cursor >= areaEnd) cursor = areaEnd - 1;
  return value;
}

// Layout of the section: count, flags byte, extension length, extension area, table descriptions,
// bitstream. The bitstream is read from its end while the extension area is read forwards, so a
// sequence can draw on both.
size_t decodeSequences45(Context& c, uint8_t* dst, size_t capacity, const uint8_t* src, size_t srcSize) {
  bool const v04 = c.version == Version::v04;
  size_t pos = 0;
  Output o{dst, dst + capacity, c.lit.ptr, c.lit.ptr + c.lit.size};

  size_t nbSeq;
  if (v04) {
    nbSeq = readLE16(src);  // the caller checked 5 bytes
    pos = 2;
  } else {
    nbSeq = src[pos++];
    if (nbSeq == 0) return copyLastLiterals(o, dst);
    if (nbSeq >= 128) {
      if (pos >= srcSize) return error(VARN_errWrongSourceSize);
      nbSeq = ((nbSeq - 128) << 8) + src[pos++];
    }
  }
  if (pos >= srcSize) return error(VARN_errWrongSourceSize);
  // Bits 6-7, 4-5 and 2-3 hold the modes for literal length, offset and match length. Bit 1
  // selects a 16-bit extension length; otherwise bit 0 is the ninth bit of a one-byte length, so a
  // set bit with byte 0x20 gives 288.
  unsigned const flags = src[pos++];
  size_t extLength;
  if (flags & 2) {
    if (srcSize - pos < 2) return error(VARN_errWrongSourceSize);
    extLength = (size_t(src[pos]) << 8) | src[pos + 1];
    pos += 2;
  } else {
    if (pos >= srcSize) return error(VARN_errWrongSourceSize);
    extLength = (size_t(flags & 1) << 8) + src[pos++];
  }
  size_t const areaStart = pos;
  // Compares against what is left rather than adding to pos. At least 3 bytes must follow the
  // area, which readExtension relies on.
  if (extLength > srcSize - pos || srcSize - pos - extLength < 3) return error(VARN_errWrongSourceSize);
  size_t const areaEnd = pos + extLength;
  pos = areaEnd;

  // 0.4 numbers its modes 1 direct, 2 RLE, 0 and 3 compressed.
  auto mode = [v04](unsigned m) -> unsigned {
    if (!v04) return m;
    return m == 1 ? 0 : m == 2 ? 1 : 3;
  };
  size_t r = selectTable45(c, c.tables.llTable, mode(flags >> 6), kMaxLLCode45, kMaxLLLog45, 6, false, 0xFF, src + pos,
                           srcSize - pos);
  if (isError(r)) return r;
  pos += r;
  r = selectTable45(c, c.tables.ofTable, mode((flags >> 4) & 3), kMaxOFCode45, kMaxOFLog45, 5, true, 0x1F, src + pos,
                    srcSize - pos);
  if (isError(r)) return r;
  pos += r;
  r = selectTable45(c, c.tables.mlTable, mode((flags >> 2) & 3), kMaxMLCode45, kMaxMLLog45, 7, true, 0xFF, src + pos,
                    srcSize - pos);
  if (isError(r)) return r;
  pos += r;
  // The two-byte form can also express a count of 0 in 0.5; the tables have been read by then, but
  // no bitstream is opened.
  if (!v04 && nbSeq == 0) return copyLastLiterals(o, dst);

  BitReader br;
  if (isError(initFromEnd(br, src + pos, srcSize - pos))) return error(VARN_errCorruptData);
  SeqState ll, of, ml;
  initSeqState(ll, br, c.tables.llTable);
  initSeqState(of, br, c.tables.ofTable);
  initSeqState(ml, br, c.tables.mlTable);
  if (refill(br) == BitReaderStatus::overrun) return error(VARN_errCorruptData);

  // Both registers start afresh in every block, at 4 for 0.4 and at 1 for 0.5.
  size_t lastOffset = v04 ? 4 : 1;
  size_t savedOffset = lastOffset;
  size_t cursor = areaStart;
  size_t n = nbSeq;
  for (; n > 0; --n) {
    if (refill(br) == BitReaderStatus::overrun) break;
    size_t const llCode = seqSymbol(ll);
    size_t const litLength =
        llCode == kMaxLLCode45 ? readExtension(src, cursor, areaEnd, kMaxLLCode45, v04, v04) : llCode;
    size_t const mlCode = seqSymbol(ml);
    size_t const matchLength =
        (mlCode == kMaxMLCode45 ? readExtension(src, cursor, areaEnd, kMaxMLCode45, true, v04) : mlCode) + 4;
    unsigned const ofCode = seqSymbol(of);
    size_t value = 0;
    // The versions differ in where the offset bits lie: 0.4 advances the literal length and offset
    // states before them, 0.5 updates all states after them. Changing the order would misread
    // everything that follows.
    if (v04) {
      updateSeqState(ll, br);
      updateSeqState(of, br);
      // Codes 1 to 26 have a power of two as base: code 5 covers 16 plus 4 bits, so 16 to 31. Code
      // 0 reads nothing and stands for a repeated offset.
      if (ofCode) value = (ofCode <= 26 ? size_t(1) << (ofCode - 1) : 1) + getBits(br, ofCode - 1);
      refill(br);
      updateSeqState(ml, br);
    } else {
      if (ofCode) value = (ofCode <= 26 ? size_t(1) << (ofCode - 1) : 1) + getBits(br, ofCode - 1);
      refill(br);  // 30 offset bits and 29 state bits exceed one refill's guarantee
      updateSeqState(of, br);
      updateSeqState(ll, br);
      updateSeqState(ml, br);
    }
    size_t offset;
    if (ofCode == 0) {
      // With no literals the older register is used and the two swap: last 10 and saved 20 give
      // offset 20, then last 20 and saved 10. With literals the last offset is repeated and the
      // saved one stays.
      if (litLength == 0) {
        offset = savedOffset;
        savedOffset = lastOffset;
      } else {
        offset = lastOffset;
      }
    } else {
      offset = value;
      savedOffset = lastOffset;
    }
    lastOffset = offset;
    VARN_TRY(executeSequence(c, o, litLength, matchLength, offset));
    if (v04 && refill(br) == BitReaderStatus::overrun) return error(VARN_errCorruptData);
  }
  // The loop was left early because the bitstream ran out before all sequences had been read.
  if (n > 0) return error(VARN_errCorruptData);
  // 0.4 also demands that the bitstream is used up exactly by the last sequence.
  if (v04 && refill(br) != BitReaderStatus::exhausted) return error(VARN_errCorruptData);
  return copyLastLiterals(o, dst);
}

}  // namespace

// Decodes one compressed block, literals first and then the sequences that consume them, and
// returns the bytes produced. The caller must have registered dst with checkContinuity, since
// matches are checked against the history segments.
size_t decodeBlock(Context& c, void* dst, size_t capacity, const uint8_t* src, size_t srcSize) {
  uint8_t* const out = dst ? static_cast<uint8_t*>(dst) : nullptr;
  if (!out) capacity = 0;
  if (c.version == Version::v04) {
    // The minimum of 11 bytes covers all header reads of decodeLiterals04.
    if (srcSize < 11 || srcSize > kBlockMax) return error(VARN_errCorruptData);
    size_t const lit = decodeLiterals04(c, src, srcSize);
    if (isError(lit)) return lit;
    if (srcSize - lit < 5) return error(VARN_errWrongSourceSize);
    return decodeSequences45(c, out, capacity, src + lit, srcSize - lit);
  }
  if (srcSize >= kBlockMax) return error(VARN_errWrongSourceSize);
  if (srcSize < 3) return error(VARN_errCorruptData);
  size_t const lit = decodeLiterals(c, src, srcSize);
  if (isError(lit)) return lit;
  // The sequences section needs at least its count byte, which the sequence decoders read without
  // a check.
  if (lit >= srcSize) return error(VARN_errWrongSourceSize);
  if (c.version == Version::v05) return decodeSequences45(c, out, capacity, src + lit, srcSize - lit);
  return decodeSequences67(c, out, capacity, src + lit, srcSize - lit);
}

// Decodes a block that comes without frame or block header. The end of the history advances only
// on success, so after a failure the next output is not taken to follow the partial one.
size_t decompressBlockContinued(Context& c, void* dst, size_t capacity, const void* src, size_t srcSize) {
  if (!dst) capacity = 0;
  checkContinuity(c, dst);
  size_t const r = decodeBlock(c, dst, capacity, static_cast<const uint8_t*>(src), srcSize);
  if (!isError(r)) c.history.lastOutputEnd = reinterpret_cast<uintptr_t>(dst) + r;
  return r;
}

// Reads four tables in fixed order (Huffman, offset, match length, literal length) and returns
// their total size, so that the caller finds the content behind them. Every failure is reported as
// a corrupt dictionary; tables read up to then stay overwritten.
size_t loadDictionaryTables(Context& c, const uint8_t* src, size_t size) {
  bool const v05 = c.version == Version::v05;
  size_t pos = 0;
  size_t r = readHufDescription(c.tables.hufTable, src, size, true);
  if (isError(r)) return error(VARN_errCorruptDictionary);
  pos += r;
  // 0.5 allows offset codes up to 31 with log 9, the later formats up to 28 with log 8. The limits
  // must match those of the block decoders, which can repeat these tables without checking them
  // again.
  r = readFseTable(c.tables.ofTable, v05 ? kMaxOFCode45 : kMaxOFCode67, v05 ? kMaxOFLog45 : kMaxOFLog67, src + pos,
                   size - pos);
  if (isError(r)) return error(VARN_errCorruptDictionary);
  pos += r;
  r = readFseTable(c.tables.mlTable, v05 ? kMaxMLCode45 : kMaxMLCode67, v05 ? kMaxMLLog45 : kMaxMLLog67, src + pos,
                   size - pos);
  if (isError(r)) return error(VARN_errCorruptDictionary);
  pos += r;
  r = readFseTable(c.tables.llTable, v05 ? kMaxLLCode45 : kMaxLLCode67, v05 ? kMaxLLLog45 : kMaxLLLog67, src + pos,
                   size - pos);
  if (isError(r)) return error(VARN_errCorruptDictionary);
  pos += r;
  return pos;
}

}  // namespace legacy
}  // namespace varn
