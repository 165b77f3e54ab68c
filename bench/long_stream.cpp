// Memory of a long stream: GIB gibibytes of generated data (near-repeats at
// distances of a few MiB, so long-distance matching has work) go through
// streaming compression with long-distance matching and a window of 2^WLOG,
// and each piece of output straight into streaming decompression, in 1 MiB
// pieces; the output is checked against the input by XXH64. Run it under
// /usr/bin/time -v: the peak resident size stays at the window plus the
// fixed buffers and tables however long the stream is (and the index space
// is rebased several times past 4 GiB).
//
// Usage: long_stream [GIB] [WLOG] [LEVEL]    (defaults 5, 27, 3)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "varn.h"

namespace {

// A 3 MiB base of words, repeated with one byte in 4096 changed per round.
struct Source {
  std::vector<uint8_t> base;
  uint64_t seed = 1;
  size_t pos = 0;
  uint64_t next() {
    uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  Source() : base(3u << 20) {
    static const char* const kWords[] = {"stream ", "window ", "memory ", "bounded ", "of ", "the ", "\n", "42 "};
    size_t i = 0;
    while (i < base.size())
      for (const char* w = kWords[next() % 8]; *w && i < base.size(); ++w) base[i++] = uint8_t(*w);
  }
  void fill(uint8_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      if (pos == base.size()) {
        pos = 0;
        for (size_t k = 0; k < base.size() / 4096; ++k) base[next() % base.size()] ^= 0x20;
      }
      dst[i] = base[pos++];
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  uint64_t const total = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 5) << 30;
  int const windowLog = argc > 2 ? std::atoi(argv[2]) : 27;
  int const level = argc > 3 ? std::atoi(argv[3]) : 3;
  VARN_CCtx* const c = VARN_createCCtx();
  VARN_CCtx_setParameter(c, VARN_p_level, level);
  VARN_CCtx_setParameter(c, VARN_p_longDistanceMode, VARN_switchOn);
  VARN_CCtx_setParameter(c, VARN_p_windowSizeLog, windowLog);
  VARN_DCtx* const d = VARN_createDCtx();
  VARN_DCtx_setParameter(d, VARN_dp_maxWindowLog, windowLog);
  VARN_XXH64_state_t* const inHash = VARN_XXH64_createState();
  VARN_XXH64_state_t* const outHash = VARN_XXH64_createState();
  VARN_XXH64_reset(inHash, 0);
  VARN_XXH64_reset(outHash, 0);

  Source src;
  std::vector<uint8_t> in(1 << 20), packed(VARN_CStreamOutSize()), out(1 << 20);
  uint64_t given = 0, compressed = 0, restored = 0;
  auto drain = [&](size_t n) {
    VARN_InBuffer pin{packed.data(), n, 0};
    while (pin.pos < pin.size) {
      VARN_OutBuffer o{out.data(), out.size(), 0};
      size_t const r = VARN_decompressStream(d, &o, &pin);
      if (VARN_isError(r)) {
        std::fprintf(stderr, "decompression: %s\n", VARN_getErrorName(r));
        std::exit(1);
      }
      VARN_XXH64_update(outHash, out.data(), o.pos);
      restored += o.pos;
    }
  };
  while (given < total) {
    size_t const n = total - given < in.size() ? size_t(total - given) : in.size();
    src.fill(in.data(), n);
    VARN_XXH64_update(inHash, in.data(), n);
    given += n;
    bool const last = given == total;
    VARN_InBuffer pin{in.data(), n, 0};
    size_t left;
    do {
      VARN_OutBuffer o{packed.data(), packed.size(), 0};
      left = VARN_compressStream2(c, &o, &pin, last ? VARN_finishFrame : VARN_keepGoing);
      if (VARN_isError(left)) {
        std::fprintf(stderr, "compression: %s\n", VARN_getErrorName(left));
        return 1;
      }
      compressed += o.pos;
      drain(o.pos);
    } while (last ? left != 0 : pin.pos < pin.size);
  }
  bool const ok = restored == given && VARN_XXH64_digest(inHash) == VARN_XXH64_digest(outHash);
  std::printf("%llu bytes, window 2^%d, level %d with long-distance matching: %llu compressed (ratio %.2f), %s\n",
              static_cast<unsigned long long>(given), windowLog, level, static_cast<unsigned long long>(compressed),
              double(given) / double(compressed), ok ? "round trip verified" : "ROUND TRIP FAILED");
  VARN_XXH64_freeState(inHash);
  VARN_XXH64_freeState(outHash);
  VARN_freeDCtx(d);
  VARN_freeCCtx(c);
  return ok ? 0 : 1;
}
