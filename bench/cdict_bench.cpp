// Compression of small records with and without a dictionary, one frame per
// record: no dictionary, a digested dictionary attached or copied, and the
// raw dictionary bytes inserted again for every frame (what a caller without
// a digested dictionary pays). Also the cost of digesting the dictionary.
// Each is next to a memcpy of the same records; ratio is a counter.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compress/cctx.h"
#include "compress/cdict.h"
#include "varn.h"

namespace {

using Bytes = std::vector<uint8_t>;

// JSON log records of 100 to 1000 bytes sharing their keys and vocabulary.
std::vector<Bytes> makeRecords(size_t count, unsigned seed) {
  static const char* const kWords[] = {"request completed", "cache miss", "retrying upstream", "session refreshed",
                                       "quota exceeded", "connection reset", "slow query"};
  static const char* const kServices[] = {"auth", "billing", "search", "gateway", "storage"};
  std::mt19937 rng(seed);
  std::vector<Bytes> out;
  for (size_t i = 0; i < count; ++i) {
    std::string r = "{\"ts\":" + std::to_string(1766400000 + rng() % 100000) + ",\"service\":\"" +
                    kServices[rng() % 5] + "\",\"host\":\"node-" + std::to_string(rng() % 64) + "\",\"events\":[";
    unsigned const n = 1 + rng() % 9;
    for (unsigned e = 0; e < n; ++e)
      r += std::string(e ? "," : "") + "{\"msg\":\"" + kWords[rng() % 7] + "\",\"ms\":" +
           std::to_string(rng() % 5000) + ",\"status\":" + std::to_string(200 + (rng() % 4) * 100) + "}";
    r += "]}\n";
    out.emplace_back(r.begin(), r.end());
  }
  return out;
}

const std::vector<Bytes>& records() {
  static const std::vector<Bytes> r = makeRecords(1000, 1);
  return r;
}

const Bytes& dictionary() {
  static const Bytes d = [] {
    Bytes all;
    for (const Bytes& r : makeRecords(200, 2)) all.insert(all.end(), r.begin(), r.end());
    return all;
  }();
  return d;
}

int64_t totalBytes() {
  int64_t n = 0;
  for (const Bytes& r : records()) n += int64_t(r.size());
  return n;
}

void BM_MemcpyRecords(benchmark::State& state) {
  Bytes dst(4096);
  for (auto _ : state) {
    for (const Bytes& r : records()) {
      std::memcpy(dst.data(), r.data(), r.size());
      benchmark::DoNotOptimize(dst.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * totalBytes());
}
BENCHMARK(BM_MemcpyRecords);

enum Mode : int { noDictionary = 0, attached = 1, copied = 2, rawBytes = 3 };

// One frame with a digested dictionary and a forced attach mode.
size_t compressForced(VARN_CCtx* cctx, const VARN_CDict* cdict, int attachMode, void* dst, size_t cap,
                      const Bytes& src) {
  varn::CCtxParams params;
  VARN_Params p{VARN_getCParamsFromCDict(cdict), VARN_FParams{1, 0, 0}};
  varn::cctxParamsFromParams(params, p, cdict->level);
  params.dictAttachMode = VARN_DictAttachMode(attachMode);
  size_t const r = varn::compressBeginInternal(*cctx, nullptr, 0, VARN_detectKind, varn::sparseLoad, cdict, params,
                                               src.size(), false);
  if (VARN_isError(r)) return r;
  return VARN_compressEnd(cctx, dst, cap, src.data(), src.size());
}

// range(0): level; range(1): Mode.
void BM_CompressRecords(benchmark::State& state) {
  int const level = int(state.range(0));
  int const mode = int(state.range(1));
  const Bytes& dict = dictionary();
  VARN_CCtx* cctx = VARN_createCCtx();
  VARN_CDict* cdict = VARN_createCDict(dict.data(), dict.size(), level);
  Bytes dst(4096);
  size_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (const Bytes& r : records()) {
      size_t c;
      switch (mode) {
        case noDictionary: c = VARN_compressCCtx(cctx, dst.data(), dst.size(), r.data(), r.size(), level); break;
        case attached: c = compressForced(cctx, cdict, VARN_attachForce, dst.data(), dst.size(), r); break;
        case copied: c = compressForced(cctx, cdict, VARN_copyForce, dst.data(), dst.size(), r); break;
        default:
          c = VARN_compress_usingDict(cctx, dst.data(), dst.size(), r.data(), r.size(), dict.data(), dict.size(),
                                      level);
      }
      if (VARN_isError(c)) {
        state.SkipWithError(VARN_getErrorName(c));
        break;
      }
      total += c;
      benchmark::DoNotOptimize(dst.data());
    }
  }
  state.counters["ratio"] = double(totalBytes()) / double(total ? total : 1);
  state.SetBytesProcessed(int64_t(state.iterations()) * totalBytes());
  VARN_freeCDict(cdict);
  VARN_freeCCtx(cctx);
}
BENCHMARK(BM_CompressRecords)->ArgsProduct({{-1, 1, 3}, {noDictionary, attached, copied, rawBytes}});

// Digesting the dictionary once (MB/s of dictionary bytes).
void BM_CreateCDict(benchmark::State& state) {
  const Bytes& dict = dictionary();
  for (auto _ : state) {
    VARN_CDict* d = VARN_createCDict(dict.data(), dict.size(), int(state.range(0)));
    benchmark::DoNotOptimize(d);
    VARN_freeCDict(d);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dict.size()));
}
BENCHMARK(BM_CreateCDict)->Arg(-1)->Arg(1)->Arg(3);

}  // namespace

BENCHMARK_MAIN();
