// Entropy decoding kernels: Huffman one- and four-stream decoding with
// single- and double-symbol tables (fast loop, regular loop, portable
// build), and FSE block decoding, over literal-like blocks. Each input also
// gets a memcpy of the same bytes, so speeds can be read against it.
//
// Blocks are produced by the library's own encoders; the test writer is the
// fallback when an encoder declines a block.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/error.h"
#include "entropy/fse.h"
#include "entropy/huf_decompress.h"
#include "support/entropy_writer.h"
#include "varn_fse.h"
#include "varn_huf.h"

namespace {

using varn_test::Bytes;
// Encodes four sample blocks up front and times their decoding. Each benchmark takes an index into
// inputs(), prepares its compressed form outside the timed loop, decodes it repeatedly into one
// buffer and compares the last output with the source, so a wrong decode is reported as an error
// and not as a speed. The entries are registered by registerAll, which runs while the program's
// globals are initialized, before main. The ratio counters divide compressed by original size, so
// a smaller value means tighter compression.
constexpr size_t kBlockSize = 64 * 1024;

Bytes textBlock() { return varn_bench::licenseText(kBlockSize); }
Bytes binaryBlock() { return varn_bench::executableSlice(kBlockSize, 128 * 1024); }

using Input = varn_bench::NamedBlock;

// Built on the first call, which registerAll makes during start-up, and shared from then on.
// registerAll loops over exactly four entries, so its bounds must change along with this list.
const std::vector<Input>& inputs() {
  static const std::vector<Input> kInputs = {
      {"text", textBlock()},
      {"binary", binaryBlock()},
      {"skewed", varn_test::makeSkewed(kBlockSize, 2, 0.6)},
      {"near_uniform", varn_test::makeSkewed(kBlockSize, 3, 0.985)},
  };
  return kInputs;
}

// A compressed Huffman block (description + payload), by the library encoder.
struct HufBlock {
  Bytes desc;
  Bytes payload;
};

// Returns the description and the payload separately, so that BM_Huffman can build its table once
// and time the payload alone. The encoder writes both as one run of bytes; the boundary is found
// by parsing the description. If encoding or that parsing fails, the test writer produces both
// parts instead.
HufBlock encodeHuffman(const Bytes& data, bool four) {
  Bytes dst(HUF_compressBound(data.size()));
  // One static workspace serves all calls; its contents do not matter between them.
  alignas(8) static uint8_t ws[HUF_COMPRESS_WORKSPACE_BYTES];
  size_t const r = four ? HUF_compress4X_repeat(dst.data(), dst.size(), data.data(), data.size(), 255, 11, ws,
                                                sizeof ws, nullptr, nullptr, 0)
                        : HUF_compress1X_repeat(dst.data(), dst.size(), data.data(), data.size(), 255, 11, ws,
                                                sizeof ws, nullptr, nullptr, 0);
  HufBlock b;
  // Results of 0 and 1 are not taken as a description plus payload, so they go to the fallback
  // along with errors.
  if (!varn::isError(r) && r > 1) {
    // Split the description off by reading it.
    std::vector<uint32_t> t(4097, 0);
    // Cell 0 holds the table descriptor and has to be set before the reader runs; the other 4096
    // cells are for entries.
    t[0] = varn::kHufFullTableDescriptor;
    std::vector<uint32_t> rws(varn::kHufX2WorkspaceSize / 4);
    // The return value is the description's length h: bytes 0 to h - 1 are the description, and h
    // to r - 1 the payload. The table itself is thrown away.
    size_t const h = varn::hufReadDTableX1(t.data(), dst.data(), r, rws.data(), rws.size() * 4);
    if (!varn::isError(h)) {
      b.desc.assign(dst.begin(), dst.begin() + long(h));
      b.payload.assign(dst.begin() + long(h), dst.begin() + long(r));
      return b;
    }
  }
  // The fallback uses the same limit of 11 as the encoder calls above.
  varn_test::HuffmanCode const code = varn_test::codeForData(data, 11);
  b.desc = varn_test::writeWeightsHeader(code.weights, true);
  b.payload = four ? varn_test::writeHuffman4Streams(data, code)
                   : varn_test::writeHuffmanStream(data.data(), data.size(), code);
  return b;
}

// kFast passes no flags, kRegular turns the fast loop off through a flag, and kPortable keeps the
// flags at 0 but selects the portable build.
enum Variant { kFast, kRegular, kPortable };

// Times payload decoding alone: the table is read once before the loop. x2 chooses the table
// reader, and the decoding call is the same for both kinds of table.
void BM_Huffman(benchmark::State& state, size_t inputIndex, bool four, bool x2, Variant v) {
  const Input& in = inputs()[inputIndex];
  HufBlock const b = encodeHuffman(in.data, four);
  std::vector<uint32_t> table(4097, 0);
  table[0] = varn::kHufFullTableDescriptor;
  // The workspace is a vector of 32-bit cells, so its byte size is divided by 4 here and
  // multiplied back in the calls.
  std::vector<uint32_t> ws(varn::kHufX2WorkspaceSize / 4);
  size_t const h = x2 ? varn::hufReadDTableX2(table.data(), b.desc.data(), b.desc.size(), ws.data(), ws.size() * 4)
                      : varn::hufReadDTableX1(table.data(), b.desc.data(), b.desc.size(), ws.data(), ws.size() * 4);
  if (varn::isError(h)) {
    state.SkipWithError("table");
    return;
  }
  // The flags reach the four-stream decoder alone; the one-stream call has no such parameter,
  // which is why registerAll gives it a single variant.
  int const flags = v == kRegular ? VARN_hufFlagNoFastLoop : 0;
  varn::Isa const isa = v == kPortable ? varn::Isa::portable : varn::scalarIsa(varn::detectCpuFeatures());
  Bytes out(in.data.size());
  for (auto _ : state) {
    size_t const r = four ? varn::hufDecompress4X(out.data(), out.size(), b.payload.data(), b.payload.size(), table.data(), flags, isa)
                          : varn::hufDecompress1X(out.data(), out.size(), b.payload.data(), b.payload.size(), table.data(), isa);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  if (out != in.data) state.SkipWithError("mismatch");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
  state.counters["ratio"] = double(b.desc.size() + b.payload.size()) / double(out.size());
}

// A whole literals section as a block decoder meets it: the table read from
// its description, then the four streams, for sections of the sizes small
// blocks have (the first n bytes of an input). Time and instructions per
// section are what the choice between the table kinds weighs.
void BM_HuffmanSection(benchmark::State& state, size_t inputIndex, size_t n, bool x2) {
  Bytes const data(inputs()[inputIndex].data.begin(), inputs()[inputIndex].data.begin() + long(n));
  HufBlock const b = encodeHuffman(data, true);
  // Joins the two parts again, as the table reader is to find the payload right behind the
  // description.
  Bytes src = b.desc;
  src.insert(src.end(), b.payload.begin(), b.payload.end());
  std::vector<uint32_t> table(4097, 0);
  std::vector<uint32_t> ws(varn::kHufX2WorkspaceSize / 4);
  varn::Isa const isa = varn::scalarIsa(varn::detectCpuFeatures());
  Bytes out(n);
  for (auto _ : state) {
    // Restores the full-size descriptor, so that each iteration starts from the same state as the
    // first.
    table[0] = varn::kHufFullTableDescriptor;
    size_t const h = x2 ? varn::hufReadDTableX2(table.data(), src.data(), src.size(), ws.data(), ws.size() * 4)
                        : varn::hufReadDTableX1(table.data(), src.data(), src.size(), ws.data(), ws.size() * 4);
    // h is the number of description bytes read; the streams start there and take the rest of the
    // section.
    size_t const r = varn::hufDecompress4X(out.data(), n, src.data() + h, src.size() - h, table.data(), 0, isa);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  if (out != data) state.SkipWithError("mismatch");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
  state.counters["ratio"] = double(src.size()) / double(n);
}

// Produces a self-contained block: the normalized counts in the first d bytes, then the coded
// stream. Any step that fails or returns 0 where a size is needed falls through to the test writer
// at the end.
Bytes encodeFse(const Bytes& data, unsigned tableLog) {
  unsigned counts[256] = {0};
  unsigned maxSym = 0;
  // Counts each byte value and tracks the largest one seen, which bounds the symbols that the
  // later steps handle.
  for (uint8_t c : data) counts[c]++, maxSym = c > maxSym ? c : maxSym;
  short norm[256];
  Bytes dst(FSE_compressBound(data.size()));
  size_t const log = FSE_normalizeCount(norm, tableLog, counts, data.size(), maxSym, 1);
  if (!varn::isError(log) && log != 0) {
    size_t const d = FSE_writeNCount(dst.data(), dst.size(), norm, maxSym, unsigned(log));
    std::vector<uint32_t> ct(1 << 15);
    std::vector<uint8_t> cws(FSE_BUILD_CTABLE_WORKSPACE_BYTES(255, 12));
    if (!varn::isError(d) &&
        !varn::isError(FSE_buildCTable_wksp(reinterpret_cast<FSE_CTable*>(ct.data()), norm, maxSym, unsigned(log), cws.data(), cws.size()))) {
      // The stream goes directly after the d bytes of counts, in the space left over.
      size_t const s = FSE_compress_usingCTable(dst.data() + d, dst.size() - d, data.data(), data.size(),
                                                reinterpret_cast<FSE_CTable*>(ct.data()));
      if (!varn::isError(s) && s != 0) {
        dst.resize(d + s);
        return dst;
      }
    }
  }
  return varn_test::writeFseBlock(data, tableLog);
}

// The whole block, counts included, is decoded in each iteration, so the time covers table
// building as well as the symbols. The block is encoded with a table log of 11, below the 12 that
// the workspace and the call allow.
void BM_Fse(benchmark::State& state, size_t inputIndex) {
  const Input& in = inputs()[inputIndex];
  Bytes const block = encodeFse(in.data, 11);
  std::vector<uint32_t> ws(varn::fseDecompressWorkspaceSize(12, 255) / 4);
  Bytes out(in.data.size());
  for (auto _ : state) {
    size_t const r = FSE_decompress_wksp_bmi2(out.data(), out.size(), block.data(), block.size(), 12, ws.data(),
                                              ws.size() * 4, 0);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  if (out != in.data) state.SkipWithError("mismatch");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
  state.counters["ratio"] = double(block.size()) / double(out.size());
}

void BM_Memcpy(benchmark::State& state, size_t inputIndex) {
  const Input& in = inputs()[inputIndex];
  varn_bench::memcpyLoop(state, in.data);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.data.size()));
}

// Registers ten entries per input (one copy, four Huffman variants for each of the two table
// kinds, one FSE), then 4 x 6 x 2 = 48 section entries with names such as huf4sectionX2/text/512.
int registerAll() {
  for (size_t i = 0; i < 4; ++i) {
    std::string const n = inputs()[i].name;
    benchmark::RegisterBenchmark(("memcpy/" + n).c_str(), BM_Memcpy, i);
    for (bool x2 : {false, true}) {
      std::string const t = x2 ? "X2" : "X1";
      benchmark::RegisterBenchmark(("huf4" + t + "_fast/" + n).c_str(), BM_Huffman, i, true, x2, kFast);
      benchmark::RegisterBenchmark(("huf4" + t + "_regular/" + n).c_str(), BM_Huffman, i, true, x2, kRegular);
      benchmark::RegisterBenchmark(("huf4" + t + "_portable/" + n).c_str(), BM_Huffman, i, true, x2, kPortable);
      benchmark::RegisterBenchmark(("huf1" + t + "/" + n).c_str(), BM_Huffman, i, false, x2, kFast);
    }
    benchmark::RegisterBenchmark(("fse/" + n).c_str(), BM_Fse, i);
  }
  for (size_t i = 0; i < 4; ++i)
    for (size_t n : {512, 1024, 2048, 4096, 8192, 16384})
      for (bool x2 : {false, true})
        benchmark::RegisterBenchmark(
            ("huf4section" + std::string(x2 ? "X2/" : "X1/") + inputs()[i].name + "/" + std::to_string(n)).c_str(),
            BM_HuffmanSection, i, n, x2);
  return 0;
}
// Initializing this constant is what runs the registration, before main starts the benchmarks; the
// value itself carries no information.
int const kRegistered = registerAll();

}  // namespace

BENCHMARK_MAIN();
