// The trainers with every parameter taken from the input as it comes: k, d,
// steps, hash bits, acceleration, train share, shrinking, selectivity,
// target level, forced ID, notification level and capacity, in range or
// not. A trainer either refuses with an error or writes, within the
// capacity, a structured dictionary that both sides accept and that
// compresses and decompresses a sample.
//
// Input: 16 bytes of parameters, then the samples (or the words samples are
// built from), cut into pieces by a seed among them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "support/guarded_buffer.h"
#include "varn.h"
#include "varn_dict.h"

namespace {

using varn_fuzz::check;
using varn_fuzz::FuzzInput;

void checkDictionary(const uint8_t* dict, size_t size, const uint8_t* sample, size_t sampleSize) {
  size_t const header = VDICT_getDictHeaderSize(dict, size);
  check(!VDICT_isError(header) && header <= size);
  VARN_DDict* const dd = VARN_createDDict(dict, size);
  VARN_CDict* const cd = VARN_createCDict(dict, size, 3);
  check(dd && cd);
  VARN_CCtx* const c = VARN_createCCtx();
  VARN_DCtx* const d = VARN_createDCtx();
  check(c && d);
  std::vector<uint8_t> frame(VARN_compressBound(sampleSize));
  size_t const n = VARN_compress_usingCDict(c, frame.data(), frame.size(), sample, sampleSize, cd);
  check(!VARN_isError(n));
  std::vector<uint8_t> back(sampleSize + 1);
  size_t const r = VARN_decompress_usingDDict(d, back.data(), back.size(), frame.data(), n, dd);
  check(varn_fuzz::same(back.data(), VARN_isError(r) ? size_t(-1) : r, sample, sampleSize) || sampleSize == 0);
  VARN_freeCCtx(c);
  VARN_freeDCtx(d);
  VARN_freeCDict(cd);
  VARN_freeDDict(dd);
}

// Messages are rare: they cost time and fill the log.
unsigned displayLevel(uint8_t b) { return b % 16 == 0 ? 1 + b / 16 % 4 : 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  FuzzInput p(data, 16);
  uint8_t const trainer = p.byte();
  unsigned const k = p.u16() % 4096;
  unsigned const d = p.byte() % 20;
  unsigned const steps = p.byte() % 6;
  // Hash bits 23..31 are valid but ask for a frequency table of 32 MiB to
  // 8 GiB; the range check past 31 still runs.
  unsigned bits = p.byte() % 40;
  if (bits > 22 && bits < 32) bits = 22;
  unsigned const accel = p.byte() % 14;
  double const fraction = p.byte() / 200.0;
  uint8_t const shrink = p.byte();
  int const level = p.range(-6, 23);
  unsigned const id = p.byte() % 4 == 0 ? p.u16() : 0;
  unsigned const notify = displayLevel(p.byte());
  size_t const capacity = p.u16() % 8192;
  uint8_t const seed = p.byte();
  data += 16;
  size -= 16;

  // Fuzz bytes rarely repeat the way real samples do: with the trainer's
  // top bit the samples are built from words the input supplies instead.
  std::vector<uint8_t> built;
  if ((trainer & 0x80) && size >= 16) {
    built.reserve(size_t(seed % 32 + 8) * 128);
    uint32_t x = seed * 2654435761u + 7;
    for (size_t n = 0; n < size_t(seed % 32 + 8) * 128; ++n) {
      x = x * 1103515245u + 12345u;
      size_t const word = (x >> 8) % (size / 8);
      built.insert(built.end(), data + word * 8, data + word * 8 + 1 + (x >> 20) % 8);
    }
  }
  const uint8_t* const sampleBytes = built.empty() ? data : built.data();
  size_t const sampleTotal = built.empty() ? size : built.size();
  varn_test::GuardedBuffer samples(sampleBytes, sampleTotal);
  std::vector<size_t> const sizes = varn_fuzz::cutSamples(sampleTotal, seed, seed & 0x80 ? 700 : 60);
  unsigned const count = unsigned(sizes.size());
  VDICT_Params const common{level, notify, id};
  varn_test::GuardedBuffer dst(capacity);
  // The fields the COVER and FASTCOVER parameter records share.
  auto fillShared = [&](auto& q) {
    q.segmentSize = k;
    q.dmerSize = d;
    q.searchSteps = steps;
    q.trainFraction = fraction;
    q.shrinkEnabled = shrink & 1;
    q.shrinkTolerance = shrink >> 1;
    q.common = common;
  };
  size_t r;
  switch (trainer % 7) {
    case 0:
    case 1: {
      VDICT_CoverParams cp{};
      fillShared(cp);
      r = trainer % 7 == 0
              ? VDICT_trainFromBuffer_cover(dst.data(), capacity, samples.data(), sizes.data(), count, cp)
              : VDICT_optimizeTrainFromBuffer_cover(dst.data(), capacity, samples.data(), sizes.data(), count, &cp);
      break;
    }
    case 2:
    case 3: {
      VDICT_FastCoverParams fp{};
      fillShared(fp);
      fp.hashBits = bits;
      fp.acceleration = accel;
      r = trainer % 7 == 2
              ? VDICT_trainFromBuffer_fastCover(dst.data(), capacity, samples.data(), sizes.data(), count, fp)
              : VDICT_optimizeTrainFromBuffer_fastCover(dst.data(), capacity, samples.data(), sizes.data(), count,
                                                        &fp);
      break;
    }
    case 4: {
      VDICT_LegacyParams const lp{unsigned(shrink % 40), common};
      r = VDICT_trainFromBuffer_legacy(dst.data(), capacity, samples.data(), sizes.data(), count, lp);
      if (r == 0) return 0;  // too few sample bytes: no dictionary, not an error
      break;
    }
    case 5: r = VDICT_trainFromBuffer(dst.data(), capacity, samples.data(), sizes.data(), count); break;
    default: {
      // Content from the samples' first bytes, already at the end of dst.
      size_t const z = k < capacity ? (k < sampleTotal ? k : sampleTotal) : (capacity < sampleTotal ? capacity : sampleTotal);
      if (z) std::memcpy(dst.data() + capacity - z, samples.data(), z);
      // The optimizers never shrink, so the shrinking selection is driven
      // here on the same content: its pick is a usable dictionary within
      // the capacity, never larger than the full one.
      if ((shrink & 1) && count > 0) {
        VDICT_CoverParams cp{};
        fillShared(cp);
        std::vector<size_t> offsets(count + 1, 0);
        for (unsigned i = 0; i < count; ++i) offsets[i + 1] = offsets[i] + sizes[i];
        size_t const nbTrain = fraction < 1.0 ? size_t(count * fraction) : count;
        COVER_DictSelection const sel = COVER_selectDict(dst.data() + capacity - z, capacity, z, samples.data(),
                                                         sizes.data(), count, nbTrain, count, cp, offsets.data(), 0);
        if (!COVER_dictSelectionIsError(sel)) {
          check(sel.dictSize <= capacity);
          checkDictionary(sel.dict, sel.dictSize, samples.data(), sizes[0]);
        }
        COVER_dictSelectionFree(sel);
      }
      r = VDICT_addEntropyTablesFromBuffer_advanced(dst.data(), z, capacity, samples.data(), sizes.data(), count,
                                                    common);
      break;
    }
  }
  if (VDICT_isError(r)) {
    check(VDICT_getErrorName(r) != nullptr);
    return 0;
  }
  check(r <= capacity);
  if (id) check(VDICT_getDictID(dst.data(), r) == id);
  checkDictionary(dst.data(), r, samples.data(), sizes.empty() ? 0 : sizes[0]);
  return 0;
}
