// Dictionary finalization: turns chosen content into a structured dictionary
// (magic, ID, Huffman table for literals, three FSE tables for the sequence
// codes, repeat offsets, content).
//
// The tables are measured, not guessed: every sample is compressed as one
// block with the content as a raw-content dictionary, and the literal bytes
// and sequence codes the compressor produces are counted. Every count starts
// at 1 so that any symbol remains describable by the finished tables.
#include <cstdint>
#include <cstring>

#include "common/alloc.h"
#include "common/error.h"
#include "common/format.h"
#include "common/mem.h"
#include "common/xxhash.h"
#include "compress/block_compress.h"
#include "compress/cctx.h"
#include "compress/cdict.h"
#include "compress/dict_load.h"
#include "compress/seq_store.h"
#include "compress/sequences_encode.h"
#include "dictbuilder/finalize.h"
#include "dictbuilder/notify.h"
#include "entropy/fse_compress.h"
#include "entropy/huf_compress.h"
#include "varn.h"
#include "varn_dict.h"
#include "varn_fse.h"
#include "varn_huf.h"

namespace varn {
namespace {

constexpr size_t kDictCapacityMin = 256;
constexpr size_t kHeaderScratch = 256;
constexpr size_t kContentSizeMin = 8;  // the largest initial repeat offset
constexpr unsigned kOffsetCodeMaxAccepted = 30;
constexpr unsigned kHufLog = 11, kOffsetLog = 8, kMatchLengthLog = 9, kLitLengthLog = 9;
constexpr size_t kAnalysisBlock = 131072;
constexpr int kDefaultLevel = 3;

// IDs below 32768 stay free for other uses.
uint32_t dictIdOfContent(const void* content, size_t size) {
  uint64_t const h = XXH64(content, size, 0);
  return uint32_t(h % ((uint64_t(1) << 31) - 32768)) + 32768;
}

// Owns the three resources of one analysis and frees them on every path.
struct AnalysisResources {
  VARN_CDict* dict = nullptr;
  VARN_CCtx* cctx = nullptr;
  void* buffer = nullptr;
  ~AnalysisResources() {
    VARN_freeCDict(dict);
    VARN_freeCCtx(cctx);
    customFree(buffer, kDefaultAllocator);
  }
};

// Counts literals and codes of one sample compressed with the dictionary.
void countSample(AnalysisResources& res, const VARN_Params& params, const uint8_t* src, size_t size,
                 unsigned* litCounts, unsigned* offCounts, unsigned* mlCounts, unsigned* llCounts,
                 const Notifier& out) {
  size_t const blockMax = params.cParams.windowSizeLog >= 17 ? kAnalysisBlock
                                                             : (size_t(1) << params.cParams.windowSizeLog);
  if (size > blockMax) size = blockMax;
  if (isError(VARN_compressBegin_usingCDict_deprecated(res.cctx, res.dict))) {
    out.say(1, "warning : VARN_compressBegin_usingCDict failed \n");
    return;
  }
  size_t const cSize = VARN_compressBlock_deprecated(res.cctx, res.buffer, kAnalysisBlock, src, size);
  if (isError(cSize)) {
    out.say(3, "warning : could not compress sample size %u \n", unsigned(size));
    return;
  }
  if (cSize == 0) return;  // stored raw: no sequences were kept
  const SeqStore& store = getSeqStore(*res.cctx);
  for (const uint8_t* p = store.litBegin; p < store.litEnd; ++p) litCounts[*p]++;
  size_t const nbSeq = seqCount(store);
  seqToCodes(store);
  for (size_t i = 0; i < nbSeq; ++i) {
    offCounts[store.offsetCodes[i]]++;
    mlCounts[store.matchLengthCodes[i]]++;
    llCounts[store.literalLengthCodes[i]]++;
  }
}

// Writes the tables and repeat offsets of content K into dst (capacity
// bytes); returns the bytes written or an error.
size_t analyzeEntropy(void* dst, size_t capacity, int level, const void* samples, const size_t* sampleSizes,
                      unsigned nbSamples, const void* content, size_t contentSize, unsigned displayLevel) {
  Notifier const out(displayLevel);
  uint64_t const span = uint64_t(contentSize) + kAnalysisBlock;
  unsigned const offcodeMax = highBit64(span);
  if (offcodeMax > kOffsetCodeMaxAccepted) return error(VARN_errDictionaryTrainingFailed);

  unsigned litCounts[256];
  // Room for every code the block encoder can emit (up to 31), although
  // only 0 .. offcodeMax are described.
  unsigned offCounts[kOffsetMaxCode + 1] = {};
  unsigned mlCounts[kMatchLengthMaxCode + 1];
  unsigned llCounts[kLitLengthMaxCode + 1];
  short offNorm[kOffsetCodeMaxAccepted + 1] = {};
  short mlNorm[kMatchLengthMaxCode + 1] = {};
  short llNorm[kLitLengthMaxCode + 1] = {};
  HUF_CElt hufTable[HUF_CTABLE_ELEMENTS(255)];
  alignas(8) uint8_t hufWorkspace[HUF_BUILD_CTABLE_WORKSPACE_BYTES];
  for (unsigned& c : litCounts) c = 1;
  for (unsigned u = 0; u <= offcodeMax; ++u) offCounts[u] = 1;
  for (unsigned& c : mlCounts) c = 1;
  for (unsigned& c : llCounts) c = 1;

  size_t total = 0;
  for (unsigned i = 0; i < nbSamples; ++i) total += sampleSizes[i];
  unsigned long long const averageSize = nbSamples ? total / nbSamples : total;
  VARN_Params const params = VARN_getParams(level, averageSize, contentSize);

  {
    AnalysisResources res;
    res.dict = VARN_createCDict_advanced(content, contentSize, VARN_callerOwned, VARN_contentOnly,
                                         params.cParams, VARN_CustomMem{nullptr, nullptr, nullptr});
    res.cctx = VARN_createCCtx();
    res.buffer = customMalloc(kAnalysisBlock, kDefaultAllocator);
    if (!res.dict || !res.cctx || !res.buffer) {
      out.say(1, "Not enough memory \n");
      return error(VARN_errOutOfMemory);
    }
    const uint8_t* src = static_cast<const uint8_t*>(samples);
    for (unsigned i = 0; i < nbSamples; ++i) {
      countSample(res, params, src, sampleSizes[i], litCounts, offCounts, mlCounts, llCounts, out);
      src += sampleSizes[i];
    }
  }

  if (out.level >= 4) {
    out.say(4, "Offset Code Frequencies : \n");
    for (unsigned u = 0; u <= offcodeMax; ++u) out.say(4, "%2u :%7u \n", u, offCounts[u]);
  }

  size_t hufLog = hufBuildCTable(hufTable, litCounts, 255, kHufLog, hufWorkspace, sizeof(hufWorkspace));
  if (isError(hufLog)) {
    out.say(1, " HUF_buildCTable error \n");
    return hufLog;
  }
  if (hufLog == 8) {
    // A table of log 8 is a flat code that no description can carry; a flat
    // but compressible distribution gives a describable table of log 9.
    out.say(2, "warning : pathological dataset : literals are not compressible : samples are noisy or too "
               "regular \n");
    for (unsigned& c : litCounts) c = 2;
    litCounts[0] = 4;
    litCounts[253] = 1;
    litCounts[254] = 1;
    hufLog = hufBuildCTable(hufTable, litCounts, 255, kHufLog, hufWorkspace, sizeof(hufWorkspace));
    if (isError(hufLog)) {
      out.say(1, " HUF_buildCTable error \n");
      return hufLog;
    }
  }

  size_t offTotal = 0, mlTotal = 0, llTotal = 0;
  for (unsigned u = 0; u <= offcodeMax; ++u) offTotal += offCounts[u];
  for (unsigned c : mlCounts) mlTotal += c;
  for (unsigned c : llCounts) llTotal += c;
  size_t const offLog = fseNormalizeCount(offNorm, kOffsetLog, offCounts, offTotal, offcodeMax, 1);
  if (isError(offLog)) {
    out.say(1, "FSE_normalizeCount error with offcodeCount \n");
    return offLog;
  }
  size_t const mlLog = fseNormalizeCount(mlNorm, kMatchLengthLog, mlCounts, mlTotal, kMatchLengthMaxCode, 1);
  if (isError(mlLog)) {
    out.say(1, "FSE_normalizeCount error with matchLengthCount \n");
    return mlLog;
  }
  size_t const llLog = fseNormalizeCount(llNorm, kLitLengthLog, llCounts, llTotal, kLitLengthMaxCode, 1);
  if (isError(llLog)) {
    out.say(1, "FSE_normalizeCount error with litLengthCount \n");
    return llLog;
  }

  uint8_t* const start = static_cast<uint8_t*>(dst);
  uint8_t* p = start;
  size_t room = capacity;
  struct Step {
    size_t written;
    const char* message;
  };
  auto advance = [&](Step s) -> size_t {
    if (isError(s.written)) {
      out.say(1, s.message);
      return s.written;
    }
    p += s.written;
    room -= s.written;
    return 0;
  };
  alignas(8) uint8_t writeWorkspace[HUF_WRITE_CTABLE_WORKSPACE_BYTES];
  VARN_TRY(advance({hufWriteCTable(p, room, hufTable, 255, unsigned(hufLog), writeWorkspace,
                                   sizeof(writeWorkspace)),
                    "HUF_writeCTable error \n"}));
  VARN_TRY(advance({fseWriteNCount(p, room, offNorm, kOffsetCodeMaxAccepted, unsigned(offLog)),
                    "FSE_writeNCount error with offcodeNCount \n"}));
  VARN_TRY(advance({fseWriteNCount(p, room, mlNorm, kMatchLengthMaxCode, unsigned(mlLog)),
                    "FSE_writeNCount error with matchLengthNCount \n"}));
  VARN_TRY(advance({fseWriteNCount(p, room, llNorm, kLitLengthMaxCode, unsigned(llLog)),
                    "FSE_writeNCount error with litlengthNCount \n"}));
  if (room < 12) {
    out.say(1, "not enough space to write RepOffsets \n");
    return error(VARN_errDestinationTooSmall);
  }
  // The samples' own offsets are not used: the initial repeat offsets of a
  // frame are what every decoder starts from anyway.
  for (unsigned i = 0; i < 3; ++i) writeLE32(p + 4 * i, kStartingRepeatOffsets[i]);
  p += 12;
  return size_t(p - start);
}

}  // namespace

size_t addEntropyTables(void* buf, size_t contentSize, size_t capacity,
                        const void* samples, const size_t* sampleSizes,
                        unsigned sampleCount, VDICT_Params params) {
  int const level = params.targetLevel == 0 ? kDefaultLevel : params.targetLevel;
  Notifier const out(params.displayLevel);
  // The content must lie inside the buffer, with room for magic and ID.
  if (capacity < contentSize || capacity < 8) return error(VARN_errDestinationTooSmall);
  // The initial repeat offsets reach 8 bytes back, so a dictionary with less
  // content would be refused by every loader. The content is in place and
  // cannot be padded as the finalizer does.
  if (contentSize < kContentSizeMin) {
    out.say(1, "Dictionary content is too small (%u bytes), minimum is %u bytes\n", unsigned(contentSize),
            unsigned(kContentSizeMin));
    return error(VARN_errWrongSourceSize);
  }
  uint8_t* const base = static_cast<uint8_t*>(buf);
  uint8_t* const content = base + capacity - contentSize;
  out.say(2, "\r%70s\r", "");
  out.say(2, "statistics ... \n");
  size_t const tablesSize = analyzeEntropy(base + 8, capacity - 8, level, samples, sampleSizes, sampleCount,
                                           content, contentSize, params.displayLevel);
  if (isError(tablesSize)) return tablesSize;
  size_t const headerSize = 8 + tablesSize;
  // The tables overwrite the front of content that does not fit; what is
  // left of it must still hold the repeat offsets.
  if (headerSize + kContentSizeMin > capacity) return error(VARN_errDestinationTooSmall);
  writeLE32(base, kDictMagic);
  writeLE32(base + 4, params.forcedDictID ? params.forcedDictID : dictIdOfContent(content, contentSize));
  if (headerSize + contentSize < capacity) std::memmove(base + headerSize, content, contentSize);
  return headerSize + contentSize < capacity ? headerSize + contentSize : capacity;
}

size_t finalizeDictionary(void* dst, size_t dstCapacity, const void* content, size_t contentSize,
                          const void* samples, const size_t* sampleSizes, unsigned sampleCount,
                          VDICT_Params params) {
  int const level = params.targetLevel == 0 ? kDefaultLevel : params.targetLevel;
  Notifier const out(params.displayLevel);
  if (dstCapacity < contentSize || dstCapacity < kDictCapacityMin) return error(VARN_errDestinationTooSmall);

  uint8_t header[kHeaderScratch];
  writeLE32(header, kDictMagic);
  writeLE32(header + 4, params.forcedDictID ? params.forcedDictID : dictIdOfContent(content, contentSize));
  out.say(2, "\r%70s\r", "");
  out.say(2, "statistics ... \n");
  size_t const tablesSize = analyzeEntropy(header + 8, kHeaderScratch - 8, level, samples, sampleSizes,
                                           sampleCount, content, contentSize, params.displayLevel);
  if (isError(tablesSize)) return tablesSize;
  size_t const headerSize = 8 + tablesSize;

  if (headerSize + contentSize > dstCapacity) contentSize = dstCapacity - headerSize;  // keep its first bytes
  size_t padding = 0;
  if (contentSize < kContentSizeMin) {
    if (headerSize + kContentSizeMin > dstCapacity) return error(VARN_errDestinationTooSmall);
    padding = kContentSizeMin - contentSize;
  }
  uint8_t* const out8 = static_cast<uint8_t*>(dst);
  // The content may lie inside dst: move it first, then write over the front.
  if (contentSize) std::memmove(out8 + headerSize + padding, content, contentSize);
  std::memcpy(out8, header, headerSize);
  std::memset(out8 + headerSize, 0, padding);
  return headerSize + padding + contentSize;
}

}  // namespace varn

using namespace varn;

extern "C" {

VARN_API unsigned VDICT_getDictID(const void* dict, size_t dictSize) {
  if (dict == nullptr || dictSize < kDictHeaderPrefix || readLE32(dict) != kDictMagic) return 0;
  return readLE32(static_cast<const uint8_t*>(dict) + 4);
}

VARN_API size_t VDICT_getDictHeaderSize(const void* dict, size_t dictSize) {
  if (dictSize <= 8 || readLE32(dict) != kDictMagic) return error(VARN_errCorruptDictionary);
  auto* state = static_cast<BlockEntropyState*>(customMalloc(sizeof(BlockEntropyState), kDefaultAllocator));
  void* scratch = customMalloc(kCDictEntropyScratchBytes, kDefaultAllocator);
  size_t result;
  if (!state || !scratch) {
    result = error(VARN_errOutOfMemory);
  } else {
    resetCompressedBlockState(*state);
    result = loadCEntropy(*state, scratch, dict, dictSize);
  }
  customFree(state, kDefaultAllocator);
  customFree(scratch, kDefaultAllocator);
  return result;
}

VARN_API size_t VDICT_finalizeDictionary(void* dst, size_t dstCapacity, const void* content, size_t contentSize,
                                         const void* samples, const size_t* sampleSizes, unsigned sampleCount,
                                         VDICT_Params params) {
  return finalizeDictionary(dst, dstCapacity, content, contentSize, samples, sampleSizes, sampleCount, params);
}

VARN_API size_t VDICT_addEntropyTablesFromBuffer_advanced(void* buf, size_t contentSize, size_t capacity,
                                                          const void* samples, const size_t* sampleSizes,
                                                          unsigned sampleCount, VDICT_Params params) {
  return addEntropyTables(buf, contentSize, capacity, samples, sampleSizes, sampleCount, params);
}

VARN_API size_t VDICT_addEntropyTablesFromBuffer(void* buf, size_t contentSize, size_t capacity,
                                                 const void* samples, const size_t* sampleSizes,
                                                 unsigned sampleCount) {
  VDICT_Params params{0, 0, 0};
  return addEntropyTables(buf, contentSize, capacity, samples, sampleSizes, sampleCount,
                          params);
}

}  // extern "C"
