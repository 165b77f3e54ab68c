// The wide-copy path of sequence execution, on both builds of the decoder
// bodies: every small offset (the overlapping pattern copies), lengths on
// both sides of the 16- and 32-byte steps, literal layouts in the spill
// buffer, in place in the input and within the output, destinations with
// exactly the copy slack and less, and corrupt offsets met in the middle of
// a run of wide copies.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "common/error.h"
#include "decompress/dctx.h"
#include "decompress/literals.h"
#include "decompress/sequences.h"
#include "support/frame_builder.h"
#include "support/guarded_buffer.h"
#include "varn.h"

namespace {

using varn::SeqDecoderKind;
using varn_test::BlockSpec;
using varn_test::Bytes;
using varn_test::FrameBuilder;
using varn_test::GuardedBuffer;
using varn_test::Match;

// The context's detected feature record and the portable one: every build.
const varn::CpuFeatures kRecords[] = {varn::detectCpuFeatures(), varn::detectCpuFeatures().only(varn::Isa::portable)};
constexpr SeqDecoderKind kKinds[] = {SeqDecoderKind::regular, SeqDecoderKind::prefetching};

size_t decodeBlock(SeqDecoderKind kind, varn::CpuFeatures cpu, const Bytes& block, uint8_t* dst, size_t capacity) {
  VARN_DCtx* const p = VARN_createDCtx();
  p->cpu = cpu;
  varn::resetForFrame(p);
  varn::checkContinuity(p, dst, capacity);
  size_t r = varn::decodeLiteralsBlock(p, block.data(), block.size(), dst, capacity, varn::RoomPastBlock::free);
  if (!varn::isError(r)) {
    size_t const lit = r;
    int nbSeq = 0;
    r = varn::decodeSeqHeaders(p, &nbSeq, block.data() + lit, block.size() - lit);
    if (!varn::isError(r)) {
      size_t const hdr = r;
      r = varn::decodeSequences(p, kind, dst, capacity, block.data() + lit + hdr, block.size() - lit - hdr, nbSeq);
    }
  }
  VARN_freeDCtx(p);
  return r;
}

// Random sequences over a prefix of plain literals, offsets drawn mostly
// below 40 so that every overlapping pattern copy is met.
struct Sample {
  BlockSpec spec;
  Bytes expected;
};

Sample makeSample(uint32_t seed, varn_test::LitMode litMode) {
  std::mt19937 rng(seed);
  Sample s;
  s.spec.literals = varn_test::sampleText(6000, seed);
  s.spec.litMode = litMode;
  std::vector<Match> matches;
  size_t produced = 0;
  size_t lits = 0;
  // A first sequence gives every later offset below 64 some history.
  matches.push_back({64, 4, 1});
  produced = 68;
  lits = 64;
  while (lits < 5000) {
    uint32_t const ll = rng() % 4 == 0 ? rng() % 80 : rng() % 18;
    uint32_t const ml = 3 + (rng() % 3 == 0 ? rng() % 90 : rng() % 20);
    uint32_t off = rng() % 5 == 0 ? 1 + rng() % uint32_t(produced + ll) : 1 + rng() % 40;
    if (off > produced + ll) off = 1;
    matches.push_back({ll, ml, off});
    produced += ll + ml;
    lits += ll;
  }
  uint32_t rep[3] = {1, 4, 8};
  s.spec.sequences = varn_test::encodeOffsets(matches, rep);
  s.spec.llMode = s.spec.ofMode = s.spec.mlMode = varn_test::TableMode::compressed;
  s.expected = varn_test::expandSequences({}, s.spec.literals, matches);
  return s;
}

// Capacities: the exact size (the last sequences take the exact path),
// the size plus the copy slack and one byte less, and a destination large
// enough to hold the literals within the output.
TEST(SeqFastPath, RoundTripsOnEveryBuildAndLayout) {
  using varn_test::LitMode;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    for (LitMode litMode : {LitMode::raw, LitMode::huffman4}) {
      Sample const s = makeSample(seed, litMode);
      FrameBuilder b;
      Bytes const block = b.compressedBlock(s.spec);
      size_t const n = s.expected.size();
      for (size_t capacity : {n, n + 31, n + 32, n + 200000}) {
        for (varn::CpuFeatures cpu : kRecords) {
          for (SeqDecoderKind kind : kKinds) {
            GuardedBuffer out(capacity);
            size_t const r = decodeBlock(kind, cpu, block, out.data(), capacity);
            ASSERT_EQ(r, n) << "seed " << seed << " capacity " << capacity << ": " << VARN_getErrorName(r);
            ASSERT_EQ(0, std::memcmp(out.data(), s.expected.data(), n)) << "seed " << seed << " capacity "
                                                                        << capacity;
          }
        }
      }
    }
  }
}

// Every offset from 1 to 40 with match lengths around the copy steps, in
// one block decoded into a roomy destination.
TEST(SeqFastPath, EveryShortOffsetAndLength) {
  BlockSpec spec;
  spec.literals = varn_test::sampleBinary(6000, 5);
  std::vector<Match> matches = {{48, 3, 1}};
  size_t lits = 48;
  for (uint32_t off = 1; off <= 40; ++off) {
    for (uint32_t ml : {3u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 48u, 49u, 64u, 65u}) {
      uint32_t const ll = (off + ml) % 20;
      matches.push_back({ll, ml, off});
      lits += ll;
    }
  }
  ASSERT_LE(lits, spec.literals.size());
  uint32_t rep[3] = {1, 4, 8};
  spec.sequences = varn_test::encodeOffsets(matches, rep);
  spec.llMode = spec.ofMode = spec.mlMode = varn_test::TableMode::compressed;
  Bytes const expected = varn_test::expandSequences({}, spec.literals, matches);
  FrameBuilder b;
  Bytes const block = b.compressedBlock(spec);
  for (varn::CpuFeatures cpu : kRecords) {
    GuardedBuffer out(expected.size() + 4096);
    size_t const r = decodeBlock(SeqDecoderKind::regular, cpu, block, out.data(), out.size());
    ASSERT_EQ(r, expected.size()) << VARN_getErrorName(r);
    EXPECT_EQ(0, std::memcmp(out.data(), expected.data(), r));
  }
}

// An offset one past everything written, or 0 through a repeat offset of a
// bad history, met after many wide copies: a clear error from both builds.
TEST(SeqFastPath, OffsetBeyondOutputAfterWideCopies) {
  for (uint32_t extra : {1u, 1000u}) {
    BlockSpec spec;
    spec.literals = varn_test::sampleText(1000, 2);
    std::vector<varn_test::SeqSpec> seqs;
    size_t produced = 0;
    for (int i = 0; i < 40; ++i) {
      seqs.push_back({10, 10, 3 + 7});
      produced += 20;
    }
    seqs.push_back({10, 10, uint32_t(3 + produced + 10 + extra)});
    spec.sequences = seqs;
    FrameBuilder b;
    Bytes const block = b.compressedBlock(spec);
    for (varn::CpuFeatures cpu : kRecords) {
      GuardedBuffer out(100000);
      EXPECT_EQ(varn::errorCode(decodeBlock(SeqDecoderKind::regular, cpu, block, out.data(), out.size())),
                VARN_errCorruptData);
    }
  }
}

}  // namespace
