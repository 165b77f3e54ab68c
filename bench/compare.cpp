// Whole-codec comparison: VARN and its peers (zlib, libdeflate, lz4, brotli,
// xz) over the same in-memory corpus in one run.
//
// Usage: bench_compare [--runs N] [--best] [--levels -5,-1,1,2,3] [--peers NAME,NAME] FILE...
// --peers keeps only the peers whose names start with one of the given
// names (for example --peers libdeflate,lz4). --best takes each speed from
// the fastest run instead of the median: on a loaded machine, where other
// work only ever slows a run, the fastest run is the steadier figure.
// Each file is compressed and decompressed on its own; a run measures the
// whole corpus, and the runs go round the codecs in turn. Speeds are medians over the runs (or the fastest run, with
// --best), in MB/s of uncompressed bytes; every round trip is verified. The
// last table gives VARN's speeds and ratios as multiples of each peer's,
// since absolute times drift on shared machines but ratios measured side by
// side do not.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <libdeflate.h>
#include <lz4.h>
#include <lz4hc.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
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

struct Codec {
  std::string name;
  std::function<size_t(const Buffer& in, Buffer& out)> compress;                 // returns size, 0 on failure
  std::function<bool(const unsigned char* in, size_t n, Buffer& out)> decompress;  // out sized to original
};

struct Result {
  std::string name;
  double ratio = 0;
  double compressMBs = 0;
  double decompressMBs = 0;
  std::vector<double> fileDecompressMBs;  // per file, over the runs
  bool ok = true;
};

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The time a speed is taken from: the median run, or with --best the fastest.
bool gBestRun = false;

double typical(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return gBestRun ? v.front() : v[v.size() / 2];
}

std::vector<Codec> makeCodecs(const std::vector<int>& varnLevels) {
  std::vector<Codec> codecs;
  for (int level : varnLevels) {
    codecs.push_back({"varn " + std::to_string(level),
                      [level](const Buffer& in, Buffer& out) {
                        out.resize(VARN_compressBound(in.size()));
                        size_t r = VARN_compress(out.data(), out.size(), in.data(), in.size(), level);
                        return VARN_isError(r) ? 0 : r;
                      },
                      [](const unsigned char* in, size_t n, Buffer& out) {
                        size_t r = VARN_decompress(out.data(), out.size(), in, n);
                        return !VARN_isError(r) && r == out.size();
                      }});
  }
  for (int level : {1, 6, 9}) {
    codecs.push_back({"zlib " + std::to_string(level),
                      [level](const Buffer& in, Buffer& out) {
                        uLongf n = compressBound(in.size());
                        out.resize(n);
                        return compress2(out.data(), &n, in.data(), in.size(), level) == Z_OK ? size_t(n) : 0;
                      },
                      [](const unsigned char* in, size_t n, Buffer& out) {
                        uLongf m = out.size();
                        return uncompress(out.data(), &m, in, n) == Z_OK && m == out.size();
                      }});
  }
  for (int level : {1, 6, 12}) {
    codecs.push_back({"libdeflate " + std::to_string(level),
                      [level](const Buffer& in, Buffer& out) {
                        libdeflate_compressor* c = libdeflate_alloc_compressor(level);
                        out.resize(libdeflate_deflate_compress_bound(c, in.size()));
                        size_t r = libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size());
                        libdeflate_free_compressor(c);
                        return r;
                      },
                      [](const unsigned char* in, size_t n, Buffer& out) {
                        static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
                        size_t got = 0;
                        return libdeflate_deflate_decompress(d, in, n, out.data(), out.size(), &got) ==
                                   LIBDEFLATE_SUCCESS && got == out.size();
                      }});
  }
  auto lz4Decompress = [](const unsigned char* in, size_t n, Buffer& out) {
    int r = LZ4_decompress_safe(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out.data()), int(n),
                                int(out.size()));
    return r == int(out.size());
  };
  codecs.push_back({"lz4 default",
                    [](const Buffer& in, Buffer& out) {
                      out.resize(LZ4_compressBound(int(in.size())));
                      return size_t(LZ4_compress_default(reinterpret_cast<const char*>(in.data()),
                                                         reinterpret_cast<char*>(out.data()), int(in.size()),
                                                         int(out.size())));
                    },
                    lz4Decompress});
  codecs.push_back({"lz4hc 9",
                    [](const Buffer& in, Buffer& out) {
                      out.resize(LZ4_compressBound(int(in.size())));
                      return size_t(LZ4_compress_HC(reinterpret_cast<const char*>(in.data()),
                                                    reinterpret_cast<char*>(out.data()), int(in.size()),
                                                    int(out.size()), 9));
                    },
                    lz4Decompress});
  for (int quality : {1, 5}) {
    codecs.push_back({"brotli " + std::to_string(quality),
                      [quality](const Buffer& in, Buffer& out) {
                        size_t n = BrotliEncoderMaxCompressedSize(in.size());
                        out.resize(n ? n : 64);
                        n = out.size();
                        return BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                                                     in.data(), &n, out.data())
                                   ? n
                                   : 0;
                      },
                      [](const unsigned char* in, size_t n, Buffer& out) {
                        size_t m = out.size();
                        return BrotliDecoderDecompress(n, in, &m, out.data()) == BROTLI_DECODER_RESULT_SUCCESS &&
                               m == out.size();
                      }});
  }
  for (uint32_t preset : {0u, 6u}) {
    codecs.push_back({"xz " + std::to_string(preset),
                      [preset](const Buffer& in, Buffer& out) {
                        out.resize(lzma_stream_buffer_bound(in.size()));
                        size_t pos = 0;
                        return lzma_easy_buffer_encode(preset, LZMA_CHECK_NONE, nullptr, in.data(), in.size(),
                                                       out.data(), &pos, out.size()) == LZMA_OK
                                   ? pos
                                   : 0;
                      },
                      [](const unsigned char* in, size_t n, Buffer& out) {
                        uint64_t limit = UINT64_MAX;
                        size_t inPos = 0, outPos = 0;
                        return lzma_stream_buffer_decode(&limit, 0, nullptr, in, &inPos, n, out.data(), &outPos,
                                                         out.size()) == LZMA_OK && outPos == out.size();
                      }});
  }
  return codecs;
}

// One codec's measurements: its frames and the times of each run.
struct Measure {
  const Codec* codec;
  std::vector<Buffer> packed;
  std::vector<double> ctimes, dtimes;
  std::vector<std::vector<double>> fileTimes;
  size_t totalOut = 0;
  bool ok = true;
};

// One timed compression of the whole corpus.
void compressRun(Measure& m, const std::vector<Buffer>& corpus) {
  m.packed.resize(corpus.size());
  m.totalOut = 0;
  double const t0 = now();
  for (size_t i = 0; i < corpus.size(); ++i) {
    size_t const n = m.codec->compress(corpus[i], m.packed[i]);
    if (n == 0 && !corpus[i].empty()) m.ok = false;
    m.packed[i].resize(n);
    m.totalOut += n;
  }
  m.ctimes.push_back(now() - t0);
}

// One timed decompression of the whole corpus, file by file, into restored
// (buffers of the corpus's sizes, shared by the codecs), then checked.
void decompressRun(Measure& m, const std::vector<Buffer>& corpus, std::vector<Buffer>& restored) {
  m.fileTimes.resize(corpus.size());
  for (Buffer& b : restored) std::fill(b.begin(), b.end(), 0);  // no earlier codec's bytes pass the check
  double const t0 = now();
  for (size_t i = 0; i < corpus.size(); ++i) {
    double const f0 = now();
    if (!m.codec->decompress(m.packed[i].data(), m.packed[i].size(), restored[i])) m.ok = false;
    m.fileTimes[i].push_back(now() - f0);
  }
  m.dtimes.push_back(now() - t0);
  for (size_t i = 0; i < corpus.size(); ++i)
    if (restored[i] != corpus[i]) m.ok = false;
}

Result resultOf(Measure const& m, const std::vector<Buffer>& corpus) {
  Result res;
  res.name = m.codec->name;
  res.ok = m.ok;
  size_t totalIn = 0;
  for (const Buffer& f : corpus) totalIn += f.size();
  res.ratio = m.totalOut ? double(totalIn) / double(m.totalOut) : 0;
  res.compressMBs = double(totalIn) / 1e6 / typical(m.ctimes);
  res.decompressMBs = double(totalIn) / 1e6 / typical(m.dtimes);
  for (size_t i = 0; i < corpus.size(); ++i)
    res.fileDecompressMBs.push_back(double(corpus[i].size()) / 1e6 / typical(m.fileTimes[i]));
  return res;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::vector<int> levels = {-5, -1, 1, 2, 3};
  std::vector<std::string> peerFilter;
  std::vector<Buffer> corpus;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--best")) {
      gBestRun = true;
    } else if (!std::strcmp(argv[i], "--levels") && i + 1 < argc) {
      levels.clear();
      for (char* tok = std::strtok(argv[++i], ","); tok; tok = std::strtok(nullptr, ",")) levels.push_back(std::atoi(tok));
    } else if (!std::strcmp(argv[i], "--peers") && i + 1 < argc) {
      for (char* tok = std::strtok(argv[++i], ","); tok; tok = std::strtok(nullptr, ",")) peerFilter.push_back(tok);
    } else {
      Buffer b;
      if (!varn_bench::readWholeFile(argv[i], b)) {
        std::fprintf(stderr, "cannot read %s\n", argv[i]);
        return 2;
      }
      corpus.push_back(std::move(b));
      std::string name = argv[i];
      names.push_back(name.substr(name.find_last_of('/') + 1));
    }
  }
  if (corpus.empty()) {
    std::fprintf(stderr, "usage: bench_compare [--runs N] [--best] [--levels L,L,...] [--peers NAME,...] FILE...\n");
    return 2;
  }
  size_t total = 0;
  for (const Buffer& b : corpus) total += b.size();
  std::printf("corpus: %zu files, %.1f MB, %d runs (%s)\n\n", corpus.size(), total / 1e6, runs,
              gBestRun ? "fastest" : "medians");
  std::printf("%-16s %8s %12s %12s\n", "codec", "ratio", "comp MB/s", "decomp MB/s");
  std::vector<Codec> const codecs = makeCodecs(levels);
  std::vector<Measure> measures;
  for (const Codec& c : codecs) {
    bool keep = peerFilter.empty() || c.name.rfind("varn", 0) == 0;
    for (const std::string& p : peerFilter) keep = keep || c.name.rfind(p, 0) == 0;
    if (keep) measures.push_back(Measure{&c});
  }
  // Runs go round the codecs, so that a change of load on the machine falls
  // on all of them alike instead of on the codecs measured at that moment.
  for (int run = 0; run < runs; ++run)
    for (Measure& m : measures) compressRun(m, corpus);
  std::vector<Buffer> restored(corpus.size());
  for (size_t i = 0; i < corpus.size(); ++i) restored[i].resize(corpus[i].size());
  for (int run = 0; run < runs; ++run)
    for (Measure& m : measures) decompressRun(m, corpus, restored);
  std::vector<Result> results;
  for (Measure const& m : measures) {
    Result r = resultOf(m, corpus);
    std::printf("%-16s %8.3f %12.1f %12.1f%s\n", r.name.c_str(), r.ratio, r.compressMBs, r.decompressMBs,
                r.ok ? "" : "  ROUND TRIP FAILED");
    results.push_back(r);
  }
  std::printf("\nVARN as multiples of each peer (ratio x, compression speed x, decompression speed x):\n");
  for (const Result& v : results) {
    if (v.name.rfind("varn", 0) != 0) continue;
    for (const Result& p : results) {
      if (p.name.rfind("varn", 0) == 0) continue;
      std::printf("  %-10s vs %-14s ratio %5.2fx  comp %6.2fx  decomp %6.2fx\n", v.name.c_str(), p.name.c_str(),
                  v.ratio / p.ratio, v.compressMBs / p.compressMBs, v.decompressMBs / p.decompressMBs);
    }
  }
  // Decompression file by file: VARN's speed as a multiple of the fast
  // peers' on each file, where a lead over the whole corpus can hide a file
  // on which VARN is slower.
  std::vector<const Result*> peers;
  for (const Result& p : results)
    if (p.name == "libdeflate 1" || p.name == "libdeflate 6" || p.name == "lz4 default") peers.push_back(&p);
  std::printf("\nDecompression by file, MB/s (and VARN as a multiple of each peer):\n%-14s", "file");
  for (const Result* p : peers) std::printf(" %14s", p->name.c_str());
  for (const Result& v : results)
    if (v.name.rfind("varn", 0) == 0) std::printf(" %27s", v.name.c_str());
  std::printf("\n");
  for (size_t i = 0; i < corpus.size(); ++i) {
    std::printf("%-14s", names[i].c_str());
    for (const Result* p : peers) std::printf(" %14.0f", p->fileDecompressMBs[i]);
    for (const Result& v : results) {
      if (v.name.rfind("varn", 0) != 0) continue;
      std::printf(" %7.0f", v.fileDecompressMBs[i]);
      for (const Result* p : peers) std::printf(" %5.2fx", v.fileDecompressMBs[i] / p->fileDecompressMBs[i]);
    }
    std::printf("\n");
  }
  for (const Result& r : results)
    if (!r.ok) return 1;
  return 0;
}
