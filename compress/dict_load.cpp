// Dictionaries entering compression state: the entropy section of a full
// dictionary read into encoding tables, and the insertion of any dictionary
// (raw content or full) into a block state and a match state.
//
// The format is the one the decoder reads (magic, ID, Huffman description,
// offset / match-length / literal-length normalized counts, three repeat
// offsets, content). Reuse states matter: a table that codes every symbol a
// block can produce may be reused without a check (reuseValid); otherwise
// the encoder must verify coverage before each reuse (reuseCheck).
#include "compress/dict_load.h"

#include <cstring>

#include "common/error.h"
#include "common/format.h"
#include "entropy/fse.h"
#include "common/mem.h"
#include "compress/block_compress.h"
#include "compress/cdict.h"
#include "entropy/fse_compress.h"
#include "entropy/huf_compress.h"
#include "varn_fse.h"
#include "varn_huf.h"

namespace varn {
namespace {

constexpr size_t kRepeatOffsetsBytes = 12;

static_assert(FSE_BUILD_CTABLE_WORKSPACE_BYTES(kMatchLengthMaxCode, kMatchLengthTableLogMax) <= kCDictEntropyScratchBytes,
              "the entropy scratch holds any table build");

// One sequence code's normalized counts and its encoding table. Counts of
// symbols above the largest described one stay 0. buildMax is the largest
// symbol the table is built for (all codes for offsets, the described ones
// otherwise).
struct SeqTableRead {
  size_t size;
  unsigned maxSymbol;
  int16_t counts[kMatchLengthMaxCode + 1];
};

size_t readSeqTable(SeqTableRead& r, uint32_t* table, unsigned maxCode, unsigned maxLog, bool buildAllCodes,
                    const uint8_t* src, size_t srcSize, void* scratch) {
  std::memset(r.counts, 0, sizeof r.counts);
  r.maxSymbol = maxCode;
  unsigned tableLog = 0;
  r.size = readNCount(r.counts, &r.maxSymbol, &tableLog, src, srcSize);
  if (isError(r.size) || tableLog > maxLog) return error(VARN_errCorruptDictionary);
  unsigned const buildMax = buildAllCodes ? maxCode : r.maxSymbol;
  size_t const built = fseBuildCTable(table, r.counts, buildMax, tableLog, scratch, kCDictEntropyScratchBytes);
  if (isError(built)) return error(VARN_errCorruptDictionary);
  return r.size;
}

// Every code 0..upTo is described and has a non-zero count.
bool coversAll(const SeqTableRead& r, unsigned upTo) {
  if (r.maxSymbol < upTo) return false;
  for (unsigned s = 0; s <= upTo; ++s)
    if (r.counts[s] == 0) return false;
  return true;
}

}  // namespace

size_t loadCEntropy(BlockEntropyState& state, void* scratch, const void* dict, size_t dictSize) {
  if (dict == nullptr || dictSize < kDictHeaderPrefix) return error(VARN_errCorruptDictionary);
  const uint8_t* const start = static_cast<const uint8_t*>(dict);
  const uint8_t* const end = start + dictSize;
  const uint8_t* p = start + kDictHeaderPrefix;

  {
    unsigned maxSymbol = 255;
    unsigned hasZeroWeights = 1;
    size_t const size = hufReadCTable(state.huffmanTable, &maxSymbol, p, size_t(end - p), &hasZeroWeights);
    if (isError(size) || maxSymbol < 255) return error(VARN_errCorruptDictionary);
    state.huffmanReuse = hasZeroWeights ? VARN_reuseCheck : VARN_reuseValid;
    p += size;
  }

  SeqTableRead offsets, matchLengths, litLengths;
  VARN_TRY(readSeqTable(offsets, state.offsetTable, kOffsetMaxCode, kOffsetTableLogMax, true, p, size_t(end - p),
                        scratch));
  p += offsets.size;
  VARN_TRY(readSeqTable(matchLengths, state.matchLengthTable, kMatchLengthMaxCode, kMatchLengthTableLogMax, false, p,
                        size_t(end - p), scratch));
  p += matchLengths.size;
  state.matchLengthReuse = coversAll(matchLengths, kMatchLengthMaxCode) ? VARN_reuseValid : VARN_reuseCheck;
  VARN_TRY(readSeqTable(litLengths, state.literalLengthTable, kLitLengthMaxCode, kLitLengthTableLogMax, false, p,
                        size_t(end - p), scratch));
  p += litLengths.size;
  state.literalLengthReuse = coversAll(litLengths, kLitLengthMaxCode) ? VARN_reuseValid : VARN_reuseCheck;

  if (size_t(end - p) < kRepeatOffsetsBytes) return error(VARN_errCorruptDictionary);
  size_t const contentSize = size_t(end - p) - kRepeatOffsetsBytes;

  // The largest offset code the first frame can need: its history is the
  // content plus at most one block.
  uint64_t const reach = uint64_t(contentSize) + kBlockSizeMax;
  unsigned const offsetCodeMax = reach > 0xFFFFFFFFu ? 31 : highBit32(uint32_t(reach));
  state.offsetReuse = coversAll(offsets, offsetCodeMax > 31 ? 31 : offsetCodeMax) ? VARN_reuseValid : VARN_reuseCheck;

  for (int i = 0; i < 3; ++i) {
    uint32_t const offset = readLE32(p + 4 * i);
    // Repeat offsets must point into the content: it is the only history
    // the first block of every frame is sure to have.
    if (offset == 0 || offset > contentSize) return error(VARN_errCorruptDictionary);
    state.repeatOffsets[i] = offset;
  }
  p += kRepeatOffsetsBytes;
  return size_t(p - start);
}

size_t compressInsertDictionary(BlockEntropyState& state, MatchState& ms, LdmState* ldm, Workspace& ws,
                                const CCtxParams& params, const void* dict, size_t dictSize, VARN_DictKind kind,
                                LoadMethod method, FillPurpose purpose, void* scratch) {
  if (dict == nullptr || dictSize < kDictHeaderPrefix)
    return kind == VARN_requireFull ? error(VARN_errDictionaryMismatch) : 0;
  resetCompressedBlockState(state);
  bool const full = kind != VARN_contentOnly && readLE32(dict) == kDictMagic;
  if (!full) {
    if (kind == VARN_requireFull) return error(VARN_errDictionaryMismatch);
    if (ldm) ldmLoadDictionary(*ldm, params.ldm, params.strictWindow != 0, dict, dictSize);
    VARN_TRY(loadDictionaryContent(ms, ws, params, dict, dictSize, method, purpose));
    return 0;
  }
  uint32_t const dictId = params.frameParams.omitDictID ? 0 : readLE32(static_cast<const uint8_t*>(dict) + 4);
  size_t const entropySize = loadCEntropy(state, scratch, dict, dictSize);
  if (isError(entropySize)) return entropySize;
  const uint8_t* const content = static_cast<const uint8_t*>(dict) + entropySize;
  VARN_TRY(loadDictionaryContent(ms, ws, params, content, dictSize - entropySize, method, purpose));
  return dictId;
}

}  // namespace varn
