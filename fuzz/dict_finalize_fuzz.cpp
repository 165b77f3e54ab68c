// Dictionary finalization and training on arbitrary bytes. Layout of the
// input: byte 0 flags (bits 0-3 capacity, 4-5 level, 6-7 trainer; bit 5 also
// picks the optimizing COVER and FASTCOVER trainers), bytes 1-2 the content
// size (little-endian), byte 3 the sample-cut seed, then the content, then
// the samples. Content and samples
// lie flush against guard pages, so any overread faults. Every dictionary a
// call reports must be a structured dictionary both sides accept, and the
// header-size query must be safe on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "support/guarded_buffer.h"
#include "varn.h"
#include "varn_dict.h"

namespace {

void checkDictionary(const uint8_t* dict, size_t size) {
  size_t const header = VDICT_getDictHeaderSize(dict, size);
  if (VDICT_isError(header) || header > size) __builtin_trap();
  VARN_DDict* dd = VARN_createDDict(dict, size);
  if (!dd) __builtin_trap();
  VARN_freeDDict(dd);
  VARN_CDict* cd = VARN_createCDict(dict, size, 1);
  if (!cd) __builtin_trap();
  VARN_freeCDict(cd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint8_t const flags = data[0];
  size_t contentSize = size_t(data[1]) | size_t(data[2]) << 8;
  uint8_t const seed = data[3];
  data += 4;
  size -= 4;
  if (contentSize > size) contentSize = size;
  varn_test::GuardedBuffer content(data, contentSize);
  varn_test::GuardedBuffer samples(data + contentSize, size - contentSize);

  // The header-size query reads arbitrary bytes as a dictionary.
  (void)VDICT_getDictHeaderSize(content.data(), content.size());
  (void)VDICT_getDictID(content.data(), content.size());

  // Samples cut into pieces of fuzzer-chosen sizes.
  std::vector<size_t> const sizes = varn_fuzz::cutSamples(samples.size(), seed, flags & 0x80 ? 600 : 40);
  unsigned const count = unsigned(sizes.size());

  size_t const capacity = 256 + size_t(flags & 0x0F) * 300;
  varn_test::GuardedBuffer dst(capacity);
  VDICT_Params params{int(flags >> 4 & 3) - 1, 0, 0};
  size_t const r = VDICT_finalizeDictionary(dst.data(), capacity, content.data(), contentSize, samples.data(),
                                            sizes.data(), count, params);
  if (!VDICT_isError(r)) {
    if (r > capacity) __builtin_trap();
    checkDictionary(dst.data(), r);
  }

  switch (flags >> 6 & 3) {
    case 0: {
      VDICT_LegacyParams lp{};
      lp.selectivity = seed & 31;
      size_t const t = VDICT_trainFromBuffer_legacy(dst.data(), capacity, samples.data(), sizes.data(), count, lp);
      if (!VDICT_isError(t) && t) {
        if (t > capacity) __builtin_trap();
        checkDictionary(dst.data(), t);
      }
      break;
    }
    case 1: {
      VDICT_CoverParams cp{};
      cp.segmentSize = 16 + seed % 200;
      cp.dmerSize = 6 + seed % 8;
      size_t t;
      if (flags & 0x20) {
        // The optimizer over a few steps, sometimes searching k and d, with
        // a test share and shrinking chosen by the seed.
        if (seed & 0x10) cp.segmentSize = 0;
        if (seed & 0x20) cp.dmerSize = 0;
        cp.searchSteps = 1 + seed % 3;
        cp.trainFraction = seed & 0x40 ? 0.5 + (seed % 5) * 0.1 : 0.0;
        cp.shrinkEnabled = seed >> 7;
        cp.shrinkTolerance = seed % 4;
        t = VDICT_optimizeTrainFromBuffer_cover(dst.data(), capacity, samples.data(), sizes.data(), count, &cp);
      } else {
        t = VDICT_trainFromBuffer_cover(dst.data(), capacity, samples.data(), sizes.data(), count, cp);
      }
      if (!VDICT_isError(t)) checkDictionary(dst.data(), t);
      break;
    }
    case 2: {
      VDICT_FastCoverParams fp{};
      fp.segmentSize = 16 + seed % 200;
      fp.dmerSize = seed & 1 ? 8 : 6;
      fp.hashBits = 8 + seed % 8;
      fp.acceleration = 1 + seed % 10;
      size_t t;
      if (flags & 0x20) {
        if (seed & 0x10) fp.segmentSize = 0;
        if (seed & 0x20) fp.dmerSize = 0;
        fp.searchSteps = 1 + seed % 3;
        fp.trainFraction = seed & 0x40 ? 0.5 + (seed % 5) * 0.1 : 0.0;
        fp.shrinkEnabled = seed >> 7;
        fp.shrinkTolerance = seed % 4;
        t = VDICT_optimizeTrainFromBuffer_fastCover(dst.data(), capacity, samples.data(), sizes.data(), count, &fp);
      } else {
        t = VDICT_trainFromBuffer_fastCover(dst.data(), capacity, samples.data(), sizes.data(), count, fp);
      }
      if (!VDICT_isError(t)) checkDictionary(dst.data(), t);
      break;
    }
    default: {
      // Content already in place at the end of the buffer.
      size_t const z = contentSize < capacity ? contentSize : capacity;
      std::memcpy(dst.data() + capacity - z, content.data(), z);
      size_t const t = VDICT_addEntropyTablesFromBuffer(dst.data(), z, capacity, samples.data(), sizes.data(), count);
      if (!VDICT_isError(t)) {
        if (t > capacity) __builtin_trap();
        checkDictionary(dst.data(), t);
      }
      break;
    }
  }
  return 0;
}
