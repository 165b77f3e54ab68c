// One compression or decompression of the first bytes of a file by VARN or a
// peer, isolated in one function so that callgrind can count the
// instructions of exactly that call:
//
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect=icount_measured \
//     icount CODEC c|d LEVEL FILE [BYTES]
//
// CODEC is varn, libdeflate, zlib or lz4 (LEVEL ignored; lz4hc for levels).
// Contexts are made and used once before the measured call, so the count
// is the steady-state work per call (no table allocation or first-touch),
// as in a program that reuses its contexts. The program prints the input
// and output sizes; scripts/bench.sh divides the count by the input size
// (compression) or the output size (decompression), which are the same
// bytes.
#include <libdeflate.h>
#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "varn.h"

namespace {

using Buffer = std::vector<unsigned char>;

struct Job {
  std::string codec;
  bool compress = true;
  int level = 3;
  Buffer in, out;
  size_t outSize = 0;
  VARN_CCtx* cctx = nullptr;
  VARN_DCtx* dctx = nullptr;
  libdeflate_compressor* dc = nullptr;
  libdeflate_decompressor* dd = nullptr;
};

size_t compressOnce(Job& j, const Buffer& in, Buffer& out) {
  if (j.codec == "varn") {
    size_t const r = VARN_compressCCtx(j.cctx, out.data(), out.size(), in.data(), in.size(), j.level);
    return VARN_isError(r) ? 0 : r;
  }
  if (j.codec == "libdeflate") return libdeflate_deflate_compress(j.dc, in.data(), in.size(), out.data(), out.size());
  if (j.codec == "zlib") {
    uLongf n = out.size();
    return compress2(out.data(), &n, in.data(), in.size(), j.level) == Z_OK ? size_t(n) : 0;
  }
  if (j.codec == "lz4")
    return size_t(LZ4_compress_default(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                                       int(in.size()), int(out.size())));
  if (j.codec == "lz4hc")
    return size_t(LZ4_compress_HC(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                                  int(in.size()), int(out.size()), j.level));
  return 0;
}

size_t decompressOnce(Job& j, const unsigned char* in, size_t n, Buffer& out) {
  if (j.codec == "varn") {
    size_t const r = VARN_decompressDCtx(j.dctx, out.data(), out.size(), in, n);
    return VARN_isError(r) ? 0 : r;
  }
  if (j.codec == "libdeflate") {
    size_t got = 0;
    return libdeflate_deflate_decompress(j.dd, in, n, out.data(), out.size(), &got) == LIBDEFLATE_SUCCESS ? got : 0;
  }
  if (j.codec == "zlib") {
    uLongf m = out.size();
    return uncompress(out.data(), &m, in, n) == Z_OK ? size_t(m) : 0;
  }
  int const r = LZ4_decompress_safe(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out.data()), int(n),
                                    int(out.size()));
  return r < 0 ? 0 : size_t(r);
}

}  // namespace

// The measured call; callgrind collects inside this function only.
extern "C" __attribute__((noinline)) size_t icount_measured(Job* j, const Buffer* packed) {
  if (j->compress) return compressOnce(*j, j->in, j->out);
  return decompressOnce(*j, packed->data(), packed->size(), j->out);
}

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: icount varn|libdeflate|zlib|lz4|lz4hc c|d LEVEL FILE [BYTES]\n");
    return 2;
  }
  Job j;
  j.codec = argv[1];
  j.compress = argv[2][0] == 'c';
  j.level = std::atoi(argv[3]);
  size_t const limit = argc > 5 ? size_t(std::atoll(argv[5])) : 2000000;
  FILE* f = std::fopen(argv[4], "rb");
  if (!f) {
    std::fprintf(stderr, "cannot read %s\n", argv[4]);
    return 2;
  }
  j.in.resize(limit);
  j.in.resize(std::fread(j.in.data(), 1, limit, f));
  std::fclose(f);
  j.cctx = VARN_createCCtx();
  j.dctx = VARN_createDCtx();
  j.dc = libdeflate_alloc_compressor(j.codec == "libdeflate" ? j.level : 6);
  j.dd = libdeflate_alloc_decompressor();

  Buffer packed(VARN_compressBound(j.in.size()) + (1 << 16));
  packed.resize(compressOnce(j, j.in, packed));
  if (packed.empty()) {
    std::fprintf(stderr, "compression failed\n");
    return 1;
  }
  Buffer restored(j.in.size());
  if (decompressOnce(j, packed.data(), packed.size(), restored) != j.in.size() || restored != j.in) {
    std::fprintf(stderr, "round trip failed\n");
    return 1;
  }
  j.out.resize(j.compress ? packed.size() + (1 << 16) : j.in.size());
  size_t const r = icount_measured(&j, &packed);
  std::printf("in %zu packed %zu result %zu\n", j.in.size(), packed.size(), r);
  VARN_freeCCtx(j.cctx);
  VARN_freeDCtx(j.dctx);
  libdeflate_free_compressor(j.dc);
  libdeflate_free_decompressor(j.dd);
  return r ? 0 : 1;
}
