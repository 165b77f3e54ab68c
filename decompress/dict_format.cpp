// Reader of the structured dictionary format's entropy section: the literals
// Huffman table, the three sequence tables and the repeat offsets, each
// checked against the limits of the format before it is used.
#include "decompress/dict_format.h"

#include "common/error.h"
#include "entropy/fse.h"
#include "common/mem.h"
#include "entropy/huf_decompress.h"
#include "decompress/sequences.h"

namespace varn {

namespace {

// Reads one kind's normalized counts and builds its decoding table.
size_t readSeqTable(SeqDecodeCell* table, SeqKind kind, unsigned maxCode, unsigned maxLog, const uint8_t* src,
                    size_t srcSize, EntropyTables* tables) {
  int16_t counts[kSeqMaxCode + 1];
  unsigned maxSymbol = maxCode;
  unsigned tableLog = 0;
  size_t const size = readNCount(counts, &maxSymbol, &tableLog, src, srcSize);
  if (isError(size) || maxSymbol > maxCode || tableLog > maxLog) return error(VARN_errCorruptDictionary);
  size_t const r =
      buildFseTable(table, kind, counts, maxSymbol, tableLog, tables->buildScratch, sizeof tables->buildScratch);
  if (isError(r)) return error(VARN_errCorruptDictionary);
  return size;
}

}  // namespace

bool hasDictMagic(const void* dict, size_t dictSize) {
  return dict != nullptr && dictSize >= kDictHeaderPrefix && readLE32(dict) == kDictMagic;
}

size_t loadDEntropy(EntropyTables* tables, const void* dict, size_t dictSize) {
  if (dict == nullptr || dictSize <= kDictHeaderPrefix) return error(VARN_errCorruptDictionary);
  const uint8_t* const start = static_cast<const uint8_t*>(dict);
  const uint8_t* const end = start + dictSize;
  const uint8_t* p = start + kDictHeaderPrefix;

  {
    alignas(8) uint8_t scratch[kHufX2WorkspaceSize];
    tables->huffmanCells[0] = kHufFullTableDescriptor;
    size_t const size = hufReadDTableX2(tables->huffmanCells, p, size_t(end - p), scratch, sizeof scratch);
    if (isError(size)) return error(VARN_errCorruptDictionary);
    p += size;
  }
  struct Kind {
    SeqDecodeCell* table;
    SeqKind kind;
    unsigned maxCode;
    unsigned maxLog;
  } const kinds[] = {
      {tables->offsetCells, SeqKind::offsets, kOffsetMaxCode, kOffsetTableLogMax},
      {tables->matchLengthCells, SeqKind::matchLengths, kMatchLengthMaxCode, kMatchLengthTableLogMax},
      {tables->literalLengthCells, SeqKind::literalLengths, kLitLengthMaxCode, kLitLengthTableLogMax},
  };
  for (const Kind& k : kinds) {
    size_t const size = readSeqTable(k.table, k.kind, k.maxCode, k.maxLog, p, size_t(end - p), tables);
    if (isError(size)) return size;
    p += size;
  }

  constexpr size_t kRepeatOffsetsSize = 12;
  if (size_t(end - p) < kRepeatOffsetsSize) return error(VARN_errCorruptDictionary);
  size_t const contentSize = size_t(end - p) - kRepeatOffsetsSize;
  for (int i = 0; i < 3; ++i) {
    uint32_t const offset = readLE32(p + 4 * i);
    // A repeat offset must point inside the content, the only history a
    // frame begun with this dictionary is sure to have.
    if (offset == 0 || offset > contentSize) return error(VARN_errCorruptDictionary);
    tables->repeatOffsets[i] = offset;
  }
  p += kRepeatOffsetsSize;
  return size_t(p - start);
}

}  // namespace varn

// The public name of the tables record: callers only pass pointers the
// library gave them, so the record is the internal one.
struct VARN_EntropyTables_s : varn::EntropyTables {};

extern "C" VARN_API size_t VARN_loadDEntropy(VARN_EntropyTables* tables, const void* dict, size_t dictSize) {
  return varn::loadDEntropy(tables, dict, dictSize);
}
