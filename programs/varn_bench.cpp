// In-memory benchmark of the varn tool. Each input is loaded whole; for every
// level it is compressed and decompressed repeatedly until the measuring time
// has passed, the fastest run of each direction counts, and the round trip is
// verified byte for byte. Speeds are in MB/s of uncompressed data (10^6 bytes
// per second), printed beside a memcpy of the same bytes measured the same way
// so that figures from a busy machine can still be compared.
#include "varn_bench.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "varn.h"

namespace varn_cli {

namespace {

bool loadFile(const std::string& path, std::vector<unsigned char>& data) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  bool const ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Runs `op` until `seconds` have passed, and at least twice so that the first
// run's allocations and cold caches never decide the figure; returns the
// fastest run's time in seconds, or a negative value when op reported failure.
template <class Op>
double fastest(double seconds, Op op) {
  double best = 1e30;
  double const start = nowSeconds();
  int runs = 0;
  do {
    double const t0 = nowSeconds();
    if (!op()) return -1;
    double const t = nowSeconds() - t0;
    if (t < best) best = t;
    ++runs;
  } while (runs < 2 || nowSeconds() - start < seconds);
  return best > 0 ? best : 1e-9;
}

double mbPerSecond(size_t bytes, double seconds) { return static_cast<double>(bytes) / seconds / 1e6; }

ExitCode benchOne(const std::string& name, const std::vector<unsigned char>& src, const BenchOptions& o) {
  std::vector<unsigned char> copy(src.size() ? src.size() : 1);
  double const tCopy = fastest(o.seconds / 4, [&] {
    std::memcpy(copy.data(), src.data(), src.size());
    return true;
  });
  std::printf("%s: %zu bytes; memcpy %.1f MB/s\n", name.c_str(), src.size(), mbPerSecond(src.size(), tCopy));
  std::printf("%6s %14s %8s %16s %16s\n", "level", "compressed", "ratio", "compress", "decompress");
  std::fflush(stdout);

  VARN_CCtx* cctx = VARN_createCCtx();
  VARN_DCtx* dctx = VARN_createDCtx();
  if (!cctx || !dctx) {
    VARN_freeCCtx(cctx);
    VARN_freeDCtx(dctx);
    error("out of memory");
    return kExitIo;
  }
  std::vector<unsigned char> packed(VARN_compressBound(src.size()));
  std::vector<unsigned char> back(src.size() ? src.size() : 1);
  const void* const dict = o.dict ? o.dict->data() : nullptr;
  size_t const dictSize = o.dict ? o.dict->size() : 0;
  ExitCode code = kExitOk;
  for (int level = o.firstLevel; level <= o.lastLevel; ++level) {
    if (level == 0) continue;  // 0 is an alias of the default level
    size_t csize = 0;
    size_t err = 0;
    double const tc = fastest(o.seconds, [&] {
      csize = VARN_compress_usingDict(cctx, packed.data(), packed.size(), src.data(), src.size(), dict, dictSize,
                                      level);
      if (VARN_isError(csize)) err = csize;
      return !VARN_isError(csize);
    });
    if (tc < 0) {
      VARN_ErrorKind const kind = VARN_getErrorCode(err);
      if (kind == VARN_errUnsupportedParameter || kind == VARN_errParameterOutOfBounds) {
        error("%s: level %d is not available in this build of the library (%s)", name.c_str(), level,
              VARN_getErrorName(err));
        code = std::max(code, kExitUsage);
      } else {
        error("%s: level %d: compression failed: %s", name.c_str(), level, VARN_getErrorName(err));
        code = kExitData;
      }
      continue;
    }
    size_t dsize = 0;
    double const td = fastest(o.seconds, [&] {
      dsize = VARN_decompress_usingDict(dctx, back.data(), back.size(), packed.data(), csize, dict, dictSize);
      if (VARN_isError(dsize)) err = dsize;
      return !VARN_isError(dsize);
    });
    if (td < 0 || dsize != src.size() || std::memcmp(back.data(), src.data(), src.size()) != 0) {
      error("%s: level %d: round trip failed%s%s", name.c_str(), level, td < 0 ? ": " : "",
            td < 0 ? VARN_getErrorName(err) : "");
      code = kExitData;
      continue;
    }
    std::printf("%6d %14zu %8.3f %11.1f MB/s %11.1f MB/s\n", level, csize,
                csize ? static_cast<double>(src.size()) / static_cast<double>(csize) : 0.0,
                mbPerSecond(src.size(), tc), mbPerSecond(src.size(), td));
    std::fflush(stdout);
  }
  VARN_freeCCtx(cctx);
  VARN_freeDCtx(dctx);
  return code;
}

}  // namespace

std::vector<unsigned char> generateSample(size_t size) {
  // A vocabulary whose words are drawn with a skewed distribution, so the
  // sample has the repeats and the entropy skew of natural text.
  static const char* const kWords[] = {
      "the", "of", "and", "to", "in", "a", "is", "that", "for", "it", "as", "was", "with", "be", "by",
      "on", "not", "he", "this", "are", "or", "his", "from", "at", "which", "but", "have", "an", "had",
      "they", "you", "were", "their", "one", "all", "we", "can", "her", "has", "there", "been", "if",
      "more", "when", "will", "would", "who", "so", "no", "compression", "window", "frame", "block",
      "literal", "sequence", "offset", "history", "entropy", "table", "stream", "buffer", "dictionary",
      "decoder", "encoder", "checksum", "header", "device", "memory", "bounded", "library", "format"};
  constexpr unsigned kCount = sizeof kWords / sizeof kWords[0];
  std::vector<unsigned char> out;
  out.reserve(size);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  unsigned column = 0;
  while (out.size() < size) {
    uint64_t const r = next();
    // Squaring a uniform value favours the first words.
    double const u = static_cast<double>(r >> 11) / 9007199254740992.0;
    const char* w = kWords[static_cast<unsigned>(u * u * kCount) % kCount];
    if ((r & 63) == 0) {
      char num[24];
      std::snprintf(num, sizeof num, "%u", static_cast<unsigned>(r >> 40) % 100000);
      w = num;
      out.insert(out.end(), w, w + std::strlen(w));
    } else {
      out.insert(out.end(), w, w + std::strlen(w));
    }
    column += static_cast<unsigned>(std::strlen(w)) + 1;
    if ((r >> 8 & 15) == 0) out.push_back(',');
    if (column > 72) {
      out.push_back((r >> 12 & 3) == 0 ? '.' : ' ');
      out.push_back('\n');
      column = 0;
    } else {
      out.push_back(' ');
    }
  }
  out.resize(size);
  return out;
}

ExitCode runBenchmark(const std::vector<std::string>& files, const BenchOptions& o) {
  ExitCode code = kExitOk;
  if (files.empty()) {
    std::vector<unsigned char> sample = generateSample(10 << 20);
    return benchOne("generated text sample", sample, o);
  }
  for (const std::string& f : files) {
    std::vector<unsigned char> data;
    if (!loadFile(f, data)) {
      error("%s: %s", f.c_str(), std::strerror(errno));
      code = std::max(code, kExitIo);
      continue;
    }
    code = std::max(code, benchOne(f, data, o));
  }
  return code;
}

}  // namespace varn_cli
