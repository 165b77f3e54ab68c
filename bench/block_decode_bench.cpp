// Compressed-block decoding speed: frames from the test frame builder (greedy
// parse, Huffman literals, FSE sequence tables) of text and binary content,
// through the one-shot decoder and through each sequence decoder, next to a
// memcpy of the same bytes in the same run. Also a variant with raw literals,
// which isolates sequence decoding and execution from Huffman decoding.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "common/error.h"
#include "decompress/dctx.h"
#include "decompress/literals.h"
#include "decompress/sequences.h"
#include "varn.h"

// The builder is test support, not part of the library; the benchmark
// compiles it in directly.
#include "support/frame_builder.cpp"

namespace {

using varn_test::Bytes;

using Sample = varn_bench::FrameSample;

Sample makeSample(int kind) {
  Sample s;
  size_t const size = size_t(1) << 20;
  s.content = kind == 1 ? varn_test::sampleBinary(size, 7) : varn_test::sampleText(size, 7);
  s.frame = varn_test::compressForTest(s.content, 131072, false);
  return s;
}

// Raw literals: the same parse, blocks built with raw literal sections.
Sample makeRawLiteralsSample() {
  Sample s;
  s.content = varn_test::sampleText(size_t(1) << 20, 7);
  varn_test::FrameBuilder b;
  uint32_t rep[3] = {1, 4, 8};
  Bytes body;
  for (size_t start = 0; start < s.content.size(); start += 131072) {
    size_t const end = std::min(s.content.size(), start + 131072);
    varn_test::BlockSpec spec;
    std::vector<varn_test::Match> matches;
    varn_test::greedyParse(s.content, start, end, &spec.literals, &matches);
    spec.sequences = varn_test::encodeOffsets(matches, rep);
    spec.llMode = spec.ofMode = spec.mlMode = varn_test::TableMode::compressed;
    Bytes const block = b.compressedBlock(spec);
    varn_test::appendBlockHeader(body, 2, block.size(), end == s.content.size());
    body.insert(body.end(), block.begin(), block.end());
  }
  s.frame = varn_test::wrapFrame(body, s.content.size(), false, s.content);
  return s;
}

const Sample& sample(int kind) {
  static const Sample samples[3] = {makeSample(0), makeSample(1), makeRawLiteralsSample()};
  return samples[kind];
}

using varn_bench::setRate;

void BM_memcpy(benchmark::State& state) { varn_bench::memcpyRate(state, sample(int(state.range(0))).content); }

void BM_oneShot(benchmark::State& state) { varn_bench::decodeOneShot(state, sample(int(state.range(0)))); }

// The blocks of a frame through one chosen sequence decoder (as the one-shot
// decoder does, without the frame checks).
void BM_variant(benchmark::State& state) {
  const Sample& s = sample(int(state.range(0)));
  auto const kind = static_cast<varn::SeqDecoderKind>(state.range(1));
  std::vector<uint8_t> out(s.content.size());
  VARN_DCtx* dctx = VARN_createDCtx();
  VARN_FrameHeader fh;
  VARN_getFrameHeader(&fh, s.frame.data(), s.frame.size());
  for (auto _ : state) {
    varn::resetForFrame(dctx);
    dctx->frame.header = fh;
    varn::checkContinuity(dctx, out.data(), out.size());
    const uint8_t* ip = s.frame.data() + fh.headerBytes;
    size_t written = 0;
    for (;;) {
      uint32_t const h = varn::readLE24(ip);
      size_t const size = h >> 3;
      ip += 3;
      uint8_t* const op = out.data() + written;
      size_t const room = out.size() - written;
      size_t const lit = varn::decodeLiteralsBlock(dctx, ip, size, op, room, varn::RoomPastBlock::free);
      int nbSeq = 0;
      size_t const hdr = varn::decodeSeqHeaders(dctx, &nbSeq, ip + lit, size - lit);
      size_t const r = varn::decodeSequences(dctx, kind, op, room, ip + lit + hdr, size - lit - hdr, nbSeq);
      if (varn::isError(lit) || varn::isError(hdr) || varn::isError(r)) {
        state.SkipWithError("decoding failed");
        break;
      }
      written += r;
      dctx->history.lastOutputEnd = op + r;
      ip += size;
      if (h & 1) break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  VARN_freeDCtx(dctx);
  if (std::memcmp(out.data(), s.content.data(), out.size()) != 0) state.SkipWithError("wrong output");
  setRate(state, s.content.size());
}

// Small frames, where each block's table setup is most of the work: the
// text sample cut into records of range(0) bytes, each compressed on its own
// at level range(1), all decoded per round with one context.
void BM_smallFrames(benchmark::State& state) {
  size_t const record = size_t(state.range(0));
  const Bytes& content = sample(0).content;
  std::vector<Bytes> frames;
  for (size_t start = 0; start + record <= content.size(); start += record) {
    Bytes f(VARN_compressBound(record));
    size_t const n = VARN_compress(f.data(), f.size(), content.data() + start, record, int(state.range(1)));
    if (VARN_isError(n)) {
      state.SkipWithError("compression failed");
      return;
    }
    f.resize(n);
    frames.push_back(std::move(f));
  }
  Bytes out(record);
  VARN_DCtx* dctx = VARN_createDCtx();
  for (auto _ : state) {
    for (const Bytes& f : frames)
      if (VARN_decompressDCtx(dctx, out.data(), out.size(), f.data(), f.size()) != record)
        state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(out.data());
  }
  VARN_freeDCtx(dctx);
  setRate(state, record * frames.size());
}

// One sequence table built from a description's counts: the predefined
// literal-length distribution (log 6) and a log-9 one with a dominant code,
// a long tail and low-probability codes. Rate in table cells.
void BM_seqTableBuild(benchmark::State& state) {
  int16_t counts[36] = {};
  unsigned log = 6;
  if (state.range(0) == 0) {
    std::memcpy(counts, varn::kLitLengthDefaultNorm, sizeof varn::kLitLengthDefaultNorm);
  } else {
    log = 9;
    int left = 512;
    for (int s = 0; s < 36; ++s) {
      int const c = s % 7 == 6 ? -1 : left / 3 + 1;
      counts[s] = int16_t(c);
      left -= c < 0 ? 1 : c;
    }
    counts[0] = int16_t(counts[0] + left);
  }
  varn::SeqDecodeCell table[1 + 512];
  uint8_t scratch[varn::kSeqTableBuildScratchBytes];
  for (auto _ : state) {
    if (varn::isError(varn::buildFseTable(table, varn::SeqKind::literalLengths, counts, 35, log, scratch,
                                          sizeof scratch)))
      state.SkipWithError("build failed");
    benchmark::DoNotOptimize(table);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) << log);
}

// Content: 0 text, 1 binary, 2 text with raw literals.
BENCHMARK(BM_memcpy)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_oneShot)->Arg(0)->Arg(1)->Arg(2);
// Variants: 0 regular, 1 split, 2 prefetching.
BENCHMARK(BM_variant)->ArgsProduct({{0, 1, 2}, {0, 1, 2}});
BENCHMARK(BM_smallFrames)->ArgsProduct({{4096, 16384}, {1, 3}});
BENCHMARK(BM_seqTableBuild)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
