// Long-range data: near-identical versions of one file far apart, the case
// long-distance matching exists for (backups, snapshots, archives of
// revisions). Level 3 without and with long-distance matching, and xz at
// its strongest preset, over the same bytes in one run.
//
// Usage:
//   long_range gen OUT FILE...   writes OUT: the first 20 MiB of the
//                                concatenated FILEs (repeated when shorter),
//                                ten times over, each copy with one byte in
//                                a thousand changed (fixed seed, so the same
//                                bytes on every machine)
//   long_range run [--runs N] FILE
// Speeds are medians over the runs (xz runs once: it takes minutes), in MB/s
// of uncompressed bytes; every round trip is verified.
#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "varn.h"

namespace {

using Buffer = std::vector<unsigned char>;

constexpr size_t kVersionSize = 20u << 20;
constexpr unsigned kVersions = 10;
constexpr unsigned kChangeOneIn = 1000;

uint64_t splitmix(uint64_t& s) {
  uint64_t z = (s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int generate(const char* outPath, int nFiles, char** files) {
  Buffer base;
  for (int i = 0; i < nFiles; ++i) {
    if (!varn_bench::readWholeFile(files[i], base)) {
      std::fprintf(stderr, "cannot read %s\n", files[i]);
      return 2;
    }
  }
  if (base.empty()) return 2;
  while (base.size() < kVersionSize) base.insert(base.end(), base.begin(), base.end());
  base.resize(kVersionSize);
  FILE* f = std::fopen(outPath, "wb");
  if (!f) return 2;
  uint64_t seed = 0x6C6F6E6752616E67ull;
  for (unsigned v = 0; v < kVersions; ++v) {
    Buffer copy = base;
    for (size_t i = 0; i < kVersionSize / kChangeOneIn; ++i) {
      uint64_t const r = splitmix(seed);
      copy[size_t(r % kVersionSize)] ^= uint8_t(1 + (r >> 56) % 255);
    }
    if (std::fwrite(copy.data(), 1, copy.size(), f) != copy.size()) return 2;
  }
  return std::fclose(f) == 0 ? 0 : 2;
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Codec {
  std::string name;
  int runs;
  std::function<size_t(const Buffer& in, Buffer& out)> compress;  // size, 0 on failure
  std::function<bool(const Buffer& in, Buffer& out)> decompress;  // out sized to the original
};

struct Result {
  double ratio = 0, compressMBs = 0, decompressMBs = 0;
  bool ok = true;
};

Result measure(const Codec& c, const Buffer& data) {
  Result res;
  Buffer packed, restored(data.size());
  std::vector<double> ct, dt;
  for (int r = 0; r < c.runs; ++r) {
    double const t0 = now();
    size_t const n = c.compress(data, packed);
    ct.push_back(now() - t0);
    if (n == 0) res.ok = false;
    packed.resize(n);
  }
  for (int r = 0; r < c.runs; ++r) {
    double const t0 = now();
    if (!c.decompress(packed, restored)) res.ok = false;
    dt.push_back(now() - t0);
  }
  if (restored != data) res.ok = false;
  res.ratio = packed.empty() ? 0 : double(data.size()) / double(packed.size());
  res.compressMBs = double(data.size()) / 1e6 / median(ct);
  res.decompressMBs = double(data.size()) / 1e6 / median(dt);
  return res;
}

Codec varnCodec(const std::string& name, int runs, int level, bool longDistance) {
  auto compress = [level, longDistance](const Buffer& in, Buffer& out) -> size_t {
    out.resize(VARN_compressBound(in.size()));
    VARN_CCtx* c = VARN_createCCtx();
    VARN_CCtx_setParameter(c, VARN_p_level, level);
    VARN_CCtx_setParameter(c, VARN_p_longDistanceMode, longDistance ? VARN_switchOn : VARN_switchOff);
    size_t const r = VARN_compress2(c, out.data(), out.size(), in.data(), in.size());
    VARN_freeCCtx(c);
    return VARN_isError(r) ? 0 : r;
  };
  auto decompress = [](const Buffer& in, Buffer& out) {
    size_t const r = VARN_decompress(out.data(), out.size(), in.data(), in.size());
    return !VARN_isError(r) && r == out.size();
  };
  return Codec{name, runs, compress, decompress};
}

Codec xzCodec(uint32_t preset) {
  auto compress = [preset](const Buffer& in, Buffer& out) -> size_t {
    out.resize(lzma_stream_buffer_bound(in.size()));
    size_t pos = 0;
    return lzma_easy_buffer_encode(preset, LZMA_CHECK_NONE, nullptr, in.data(), in.size(), out.data(), &pos,
                                   out.size()) == LZMA_OK
               ? pos
               : 0;
  };
  auto decompress = [](const Buffer& in, Buffer& out) {
    uint64_t limit = UINT64_MAX;
    size_t inPos = 0, outPos = 0;
    return lzma_stream_buffer_decode(&limit, 0, nullptr, in.data(), &inPos, in.size(), out.data(), &outPos,
                                     out.size()) == LZMA_OK &&
           outPos == out.size();
  };
  return Codec{"xz 9e", 1, compress, decompress};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && !std::strcmp(argv[1], "gen")) return generate(argv[2], argc - 3, argv + 3);
  int runs = 3;
  const char* path = nullptr;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else path = argv[i];
  }
  Buffer data;
  if (argc < 3 || std::strcmp(argv[1], "run") != 0 || !path || !varn_bench::readWholeFile(path, data)) {
    std::fprintf(stderr, "usage: long_range gen OUT FILE... | long_range run [--runs N] FILE\n");
    return 2;
  }
  std::printf("long-range data: %.1f MB (%u versions of %zu MiB, one byte in %u changed in each), %d runs\n\n",
              data.size() / 1e6, kVersions, kVersionSize >> 20, kChangeOneIn, runs);
  std::printf("%-18s %9s %12s %12s\n", "codec", "ratio", "comp MB/s", "decomp MB/s");
  const Codec codecs[] = {varnCodec("varn 3", runs, 3, false), varnCodec("varn 3 long", runs, 3, true),
                          xzCodec(9 | LZMA_PRESET_EXTREME)};
  Result results[3];
  bool ok = true;
  for (int i = 0; i < 3; ++i) {
    results[i] = measure(codecs[i], data);
    std::printf("%-18s %9.3f %12.1f %12.1f%s\n", codecs[i].name.c_str(), results[i].ratio, results[i].compressMBs,
                results[i].decompressMBs, results[i].ok ? "" : "  ROUND TRIP FAILED");
    std::fflush(stdout);
    ok = ok && results[i].ok;
  }
  std::printf("\nvarn 3 long vs varn 3: ratio %.2fx, compression speed %.2fx, decompression speed %.2fx\n",
              results[1].ratio / results[0].ratio, results[1].compressMBs / results[0].compressMBs,
              results[1].decompressMBs / results[0].decompressMBs);
  std::printf("varn 3 long vs xz 9e: ratio %.2fx, compression speed %.2fx, decompression speed %.2fx\n",
              results[1].ratio / results[2].ratio, results[1].compressMBs / results[2].compressMBs,
              results[1].decompressMBs / results[2].decompressMBs);
  return ok ? 0 : 1;
}
