// Entropy encoding kernels: byte histograms (four-table and one-table
// counts), Huffman encoding with a prepared table (one and four streams) and
// whole-block Huffman compression (histogram, table build, description,
// payload), and FSE buffer encoding, over literal-like blocks. The Huffman
// payload is also run through the library's BMI2 build where the processor
// has BMI2 (the context picks that build for literals). Each input
// also gets a memcpy of the same bytes in the same run, so speeds can be read
// against it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/cpu.h"
#include "common/error.h"
#include "entropy/huf_compress.h"
#include "support/entropy_writer.h"
#include "varn_fse.h"
#include "varn_hist.h"
#include "varn_huf.h"

namespace {

using varn_test::Bytes;
// Prepares four sample blocks and times each stage of entropy encoding on them, from counting
// bytes to writing the payload. The benchmarks that use a prepared table do the histogram and
// table work before the timed loop, while BM_HufRepeat repeats all of it in every iteration.
// registerAll pairs each kernel with each input during start-up, before main. The ratio counters
// divide output by input size, and those of the prepared-table kernels leave out the table
// description.
constexpr size_t kBlockSize = 128 * 1024;

Bytes textBlock() { return varn_bench::licenseText(kBlockSize); }
Bytes binaryBlock() { return varn_bench::executableSlice(kBlockSize, 64 * 1024); }

using Input = varn_bench::NamedBlock;

// The one_byte block holds a single symbol, the edge case in which no Huffman table can be built
// and FSE needs its special table.
const std::vector<Input>& inputs() {
  static const std::vector<Input> kInputs = {
      {"text", textBlock()},
      {"binary", binaryBlock()},
      {"skewed", varn_test::makeSkewed(kBlockSize, 2, 0.6)},
      {"one_byte", Bytes(kBlockSize, 'a')},
  };
  return kInputs;
}

void setSpeed(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void BM_Memcpy(benchmark::State& state, size_t i) {
  const Bytes& in = inputs()[i].data;
  varn_bench::memcpyLoop(state, in);
  setSpeed(state, in.size());
}

// fast picks the count that uses the workspace; the simple count needs none.
void BM_Hist(benchmark::State& state, size_t i, bool fast) {
  const Bytes& in = inputs()[i].data;
  alignas(4) static unsigned wksp[HIST_WORKSPACE_U32];
  unsigned counts[256];
  for (auto _ : state) {
    // The count receives this by pointer and may change it, so it is reset to give each iteration
    // the full range of 256 values.
    unsigned maxSymbol = 255;
    size_t const r = fast ? HIST_countFast_wksp(counts, &maxSymbol, in.data(), in.size(), wksp, sizeof wksp)
                          : HIST_count_simple(counts, &maxSymbol, in.data(), in.size());
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  setSpeed(state, in.size());
}

// The table has room for symbols up to 255, and ok stays false until a build succeeds; the entries
// must not be used before then.
struct HufSetup {
  std::vector<HUF_CElt> table = std::vector<HUF_CElt>(HUF_CTABLE_ELEMENTS(255), 0);
  bool ok = false;
};

HufSetup huffmanTable(const Bytes& data) {
  HufSetup s;
  unsigned counts[256];
  unsigned maxSymbol = 255;
  // maxSymbol goes in as the limit 255 and is then passed on to the table build, so the count has
  // to come first.
  HIST_count(counts, &maxSymbol, data.data(), data.size());
  alignas(4) static uint8_t wksp[HUF_BUILD_CTABLE_WORKSPACE_BYTES];
  // Codes are limited to 11 bits. A failed build is recorded in ok, and the caller decides what to
  // do.
  s.ok = !HUF_isError(HUF_buildCTable_wksp(s.table.data(), counts, maxSymbol, 11, wksp, sizeof wksp));
  return s;
}

// The payload with a prepared table, in one processor build of the encoder
// (the portable one is what HUF_compress1X/4X_usingCTable run).
void BM_HufUsingCTable(benchmark::State& state, size_t i, bool four, varn::Isa isa) {
  const Bytes& in = inputs()[i].data;
  HufSetup const s = huffmanTable(in);
  // With a single distinct symbol there is nothing to encode with, so the entry is marked as
  // skipped and the loop never starts.
  if (!s.ok) {
    state.SkipWithError("one symbol: no Huffman table");
    return;
  }
  Bytes out(HUF_compressBound(in.size()));
  const uint64_t* const ct = s.table.data();
  size_t r = 0;
  for (auto _ : state) {
    r = four ? varn::hufCompress4X(out.data(), out.size(), in.data(), in.size(), ct, isa)
             : varn::hufCompress1X(out.data(), out.size(), in.data(), in.size(), ct, isa);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  setSpeed(state, in.size());
  // r is the payload size from the last iteration; no description is written here, so this is
  // lower than what a complete block would need.
  state.counters["ratio"] = double(r) / double(in.size());
}

// Times the complete path on raw bytes. The null pointers pass in no table from an earlier call,
// so each iteration has to build and describe its own, and the ratio covers the description too.
void BM_HufRepeat(benchmark::State& state, size_t i, bool four) {
  const Bytes& in = inputs()[i].data;
  alignas(8) static uint8_t wksp[HUF_COMPRESS_WORKSPACE_BYTES];
  Bytes out(HUF_compressBound(in.size()));
  size_t r = 0;
  for (auto _ : state) {
    r = four ? HUF_compress4X_repeat(out.data(), out.size(), in.data(), in.size(), 255, 11, wksp,
                                     sizeof wksp, nullptr, nullptr, 0)
             : HUF_compress1X_repeat(out.data(), out.size(), in.data(), in.size(), 255, 11, wksp,
                                     sizeof wksp, nullptr, nullptr, 0);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  setSpeed(state, in.size());
  state.counters["ratio"] = double(r) / double(in.size());
}

// Builds the table once, then times the encoding alone. The normalized counts are not written out,
// so they are missing from the ratio.
void BM_FseUsingCTable(benchmark::State& state, size_t i) {
  const Bytes& in = inputs()[i].data;
  unsigned counts[256];
  unsigned maxSymbol = 255;
  HIST_count(counts, &maxSymbol, in.data(), in.size());
  short norm[256];
  size_t const log = FSE_normalizeCount(norm, 11, counts, in.size(), maxSymbol, 1);
  // The table and its workspace are sized for a log of 11 and symbols up to 255, the limits used
  // in the calls below.
  std::vector<FSE_CTable> ct(FSE_CTABLE_WORDS(11, 255));
  static uint8_t bw[FSE_BUILD_CTABLE_WORKSPACE_BYTES(255, 11)];
  // A log of 0 means there is no normalized distribution to build from; the table is then made for
  // one symbol, taken from the first byte. For one_byte that is 'a'.
  if (FSE_isError(log) || log == 0) {
    FSE_buildCTable_rle(ct.data(), in[0]);
  } else if (FSE_isError(FSE_buildCTable_wksp(ct.data(), norm, maxSymbol, unsigned(log), bw, sizeof bw))) {
    state.SkipWithError("table");
    return;
  }
  Bytes out(FSE_compressBound(in.size()));
  size_t r = 0;
  for (auto _ : state) {
    r = FSE_compress_usingCTable(out.data(), out.size(), in.data(), in.size(), ct.data());
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  setSpeed(state, in.size());
  state.counters["ratio"] = double(r) / double(in.size());
}

// Registers seven entries per input, or nine where BMI2 is present: 28 or 36 in all. The input's
// index is bound to each entry, not a copy of its data.
int registerAll() {
  for (size_t i = 0; i < inputs().size(); ++i) {
    std::string const n = inputs()[i].name;
    benchmark::RegisterBenchmark(("memcpy/" + n).c_str(), BM_Memcpy, i);
    benchmark::RegisterBenchmark(("hist_fast/" + n).c_str(), BM_Hist, i, true);
    benchmark::RegisterBenchmark(("hist_simple/" + n).c_str(), BM_Hist, i, false);
    benchmark::RegisterBenchmark(("huf4X_usingCTable/" + n).c_str(), BM_HufUsingCTable, i, true, varn::Isa::portable);
    benchmark::RegisterBenchmark(("huf1X_usingCTable/" + n).c_str(), BM_HufUsingCTable, i, false, varn::Isa::portable);
    // Tested at registration, so that a processor without BMI2 never gets to run instructions it
    // does not have; the entries are then absent from the results.
    if (varn::detectCpuFeatures().has(varn::Isa::bmi2)) {
      benchmark::RegisterBenchmark(("huf4X_bmi2/" + n).c_str(), BM_HufUsingCTable, i, true, varn::Isa::bmi2);
      benchmark::RegisterBenchmark(("huf1X_bmi2/" + n).c_str(), BM_HufUsingCTable, i, false, varn::Isa::bmi2);
    }
    benchmark::RegisterBenchmark(("huf4X_repeat/" + n).c_str(), BM_HufRepeat, i, true);
    benchmark::RegisterBenchmark(("fse_usingCTable/" + n).c_str(), BM_FseUsingCTable, i);
  }
  return 0;
}

// The initializer is there for its side effect: registration has to be finished before main looks
// for benchmarks to run.
int const kRegistered = registerAll();

}  // namespace

BENCHMARK_MAIN();
