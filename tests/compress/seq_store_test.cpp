// The sequence store: literal copies that never read past the block end nor
// write past the buffer's slack, long-length marks, and the repeat-offset
// convention shared by every producer.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "compress/seq_store.h"
#include "support/guarded_buffer.h"

namespace varn {
namespace {

using varn_test::GuardedBuffer;

// A store whose literal buffer (capacity + 32 bytes of slack) ends at a guard
// page, so a literal copy writing further faults.
struct GuardedStore {
  // The store only borrows seqs and literals through raw pointers, so both must outlive it and
  // seqs must not be resized.
  std::vector<StoredSeq> seqs;
  GuardedBuffer literals;
  SeqStore store{};
  GuardedStore(size_t seqCapacity, size_t litCapacity)
      : seqs(seqCapacity), literals(litCapacity + kLiteralSlack) {
    // The begin pointers go in before the reset, because a reset store has its literal end at
    // litBegin.
    store.seqBegin = seqs.data();
    store.litBegin = literals.data();
    store.seqCapacity = seqCapacity;
    // The store is told the capacity without the slack, so the extra bytes are room for
    // overshooting copies and not for more literals.
    store.litCapacity = litCapacity;
    resetSeqStore(store);
  }
};

// Random sequences walk over the block while expected collects the same literals by plain
// insertion; the store must end up with identical bytes. Sizes 31, 32 and 33 sit on both sides of
// the wide copy's width.
TEST(SeqStore, LiteralCopiesStayInsideTheBlockAndTheSlack) {
  std::mt19937 rng(7);
  for (size_t blockSize : {size_t(1), size_t(31), size_t(32), size_t(33), size_t(100), size_t(5000)}) {
    // The block is flush against a guard page: reading past its end faults.
    GuardedBuffer block(blockSize);
    for (size_t i = 0; i < blockSize; ++i) block.data()[i] = uint8_t(rng());
    // Each match advances by at least 3 bytes, so at most blockSize / 3 + 1 sequences can start
    // inside the block: 34 of them for 100 bytes, in 35 slots.
    GuardedStore gs(blockSize / 3 + 2, blockSize);
    size_t pos = 0;
    std::vector<uint8_t> expected;
    while (pos < blockSize) {
      // Literals are capped at what the block still holds, but the match length is not, so pos may
      // end beyond blockSize; the last literals are then skipped.
      size_t const litLength = std::min<size_t>(rng() % 70, blockSize - pos);
      size_t const matchLength = 3 + rng() % 5;
      if (seqCount(gs.store) + 1 >= gs.seqs.size()) break;
      // Offset codes start at 4, so each one is a real distance (1 to 100) and none is a repeat
      // code. The fourth argument is the read limit of the literal copy.
      appendSequence(gs.store, litLength, block.data() + pos, block.data() + blockSize, 4 + rng() % 100,
                     matchLength);
      expected.insert(expected.end(), block.data() + pos, block.data() + pos + litLength);
      pos += litLength + matchLength;
    }
    if (pos < blockSize) {
      appendLastLiterals(gs.store, block.data() + pos, blockSize - pos);
      expected.insert(expected.end(), block.data() + pos, block.data() + blockSize);
    }
    // The count is asserted first because the comparison below reads expected.size() bytes from
    // the store.
    ASSERT_EQ(size_t(gs.store.litEnd - gs.store.litBegin), expected.size()) << blockSize;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), gs.store.litBegin)) << blockSize;
  }
}

TEST(SeqStore, LiteralsRightAtTheBlockEnd) {
  // Every length and every distance to the limit around the 32-byte switch
  // between the wide copy and the byte tail.
  for (size_t length = 0; length <= 80; ++length) {
    // tail is the number of readable bytes after the literals. At 0 the copy has to stop right at
    // the guard page; at 32 or more a wide copy may read past the literals.
    for (size_t tail = 0; tail <= 40; ++tail) {
      GuardedBuffer block(length + tail);
      // The step of 7 is odd, so the at most 120 bytes of a block all differ and a shifted copy
      // cannot compare equal.
      for (size_t i = 0; i < length + tail; ++i) block.data()[i] = uint8_t(i * 7 + 1);
      GuardedStore gs(4, length + tail);
      appendSequence(gs.store, length, block.data(), block.data() + length + tail, 1, 3);
      ASSERT_TRUE(std::equal(block.data(), block.data() + length, gs.store.litBegin)) << length << "/" << tail;
    }
  }
}

TEST(SeqStore, FieldsAndLongLengthMarks) {
  std::vector<uint8_t> block(140000, 'x');
  GuardedStore gs(16, block.size());
  SeqStore& s = gs.store;
  appendSequence(s, 5, block.data(), block.data() + block.size(), offsetCodeOfDistance(100), 10);
  // A real distance is stored with 3 added, which leaves codes 1 to 3 for the repeat offsets.
  EXPECT_EQ(s.seqBegin[0].offsetCode, 103u);
  EXPECT_EQ(s.seqBegin[0].literalLength, 5u);
  // Match lengths are stored less the minimum of 3, so 10 becomes 7.
  EXPECT_EQ(s.seqBegin[0].matchLengthBase, 7u);
  EXPECT_EQ(s.longLengthKind, longNone);

  appendSequence(s, 70000, block.data(), block.data() + block.size(), 2, 4);
  // The field keeps the low 16 bits, 70000 - 65536 = 4464; literalLengthOf adds the 65536 back for
  // the marked index.
  EXPECT_EQ(s.seqBegin[1].literalLength, 4464u);
  EXPECT_EQ(s.longLengthKind, longLiteral);
  EXPECT_EQ(s.longLengthIndex, 1u);
  EXPECT_EQ(literalLengthOf(s, 1), 70000u);
  EXPECT_EQ(literalLengthOf(s, 0), 5u) << "the mark applies to its sequence only";

  resetSeqStore(s);
  EXPECT_EQ(s.longLengthKind, longNone) << "a reset clears the previous block's mark";
  EXPECT_EQ(seqCount(s), 0u);
  EXPECT_EQ(s.litEnd, s.litBegin);

  appendSequence(s, 0, block.data(), block.data() + block.size(), 1, 100);
  appendSequence(s, 0, block.data(), block.data() + block.size(), 1, 65539);
  // 65539 - 3 = 65536 is the first match length whose low 16 bits wrap to 0, so the mark is needed
  // to recover it.
  EXPECT_EQ(s.seqBegin[1].matchLengthBase, 0u);
  EXPECT_EQ(s.longLengthKind, longMatch);
  EXPECT_EQ(s.longLengthIndex, 1u);
  EXPECT_EQ(matchLengthOf(s, 1), 65539u);
  EXPECT_EQ(matchLengthOf(s, 0), 100u);
  appendSequence(s, 0, block.data(), block.data() + block.size(), 1, 65538);
  EXPECT_EQ(s.longLengthIndex, 1u) << "65538 - 3 still fits 16 bits";
}

TEST(SeqStore, CapacityFollowsTheMinimumMatch) {
  // The capacity is the block size divided by the minimum match, rounded down: 131072 / 3 = 43690.
  // With the last argument true, the divisor is 3 even for a minimum match of 7.
  EXPECT_EQ(seqCapacityFor(131072, 3, false), 43690u);
  EXPECT_EQ(seqCapacityFor(131072, 4, false), 32768u);
  EXPECT_EQ(seqCapacityFor(131072, 7, true), 43690u);
  EXPECT_EQ(seqCapacityFor(2, 3, false), 0u);
}

struct RepCase {
  uint32_t offsetCode;
  // True when no literals precede the match, which shifts the meaning of codes 1 to 3 by one
  // entry.
  bool litLengthZero;
  uint32_t before[3];
  uint32_t after[3];
};

const RepCase kRepCases[] = {
    {103, false, {1, 4, 8}, {100, 1, 4}},  // real distance
    {103, true, {1, 4, 8}, {100, 1, 4}},
    {1, false, {10, 20, 30}, {10, 20, 30}},  // first repeat: nothing moves
    {2, false, {10, 20, 30}, {20, 10, 30}},
    {3, false, {10, 20, 30}, {30, 10, 20}},
    {1, true, {10, 20, 30}, {20, 10, 30}},  // shifted: r[1], swap
    {2, true, {10, 20, 30}, {30, 10, 20}},  // shifted: r[2]
    {3, true, {10, 20, 30}, {9, 10, 20}},   // shifted: r[0] - 1
};

TEST(RepeatOffsets, UpdateRule) {
  for (const RepCase& c : kRepCases) {
    // The update works in place, so the constant table row is copied first.
    uint32_t rep[3] = {c.before[0], c.before[1], c.before[2]};
    updateRepeatOffsets(rep, c.offsetCode, c.litLengthZero);
    EXPECT_EQ(rep[0], c.after[0]) << c.offsetCode << " z=" << c.litLengthZero;
    EXPECT_EQ(rep[1], c.after[1]) << c.offsetCode << " z=" << c.litLengthZero;
    EXPECT_EQ(rep[2], c.after[2]) << c.offsetCode << " z=" << c.litLengthZero;
  }
}

TEST(RepeatOffsets, DistanceToOffsetCode) {
  uint32_t const rep[3] = {10, 20, 30};
  EXPECT_EQ(offsetCodeForDistance(10, rep, false), 1u);
  EXPECT_EQ(offsetCodeForDistance(20, rep, false), 2u);
  EXPECT_EQ(offsetCodeForDistance(30, rep, false), 3u);
  // 9 equals r[0] - 1, but that form counts only after no literals; here it is coded as a plain
  // distance, 9 + 3 = 12.
  EXPECT_EQ(offsetCodeForDistance(9, rep, false), 12u);
  EXPECT_EQ(offsetCodeForDistance(10, rep, true), 13u) << "r[0] is not a repeat code after no literals";
  EXPECT_EQ(offsetCodeForDistance(20, rep, true), 1u);
  EXPECT_EQ(offsetCodeForDistance(30, rep, true), 2u);
  EXPECT_EQ(offsetCodeForDistance(9, rep, true), 3u);
  uint32_t const same[3] = {5, 5, 4};
  EXPECT_EQ(offsetCodeForDistance(5, same, true), 1u) << "first match wins";
  EXPECT_EQ(offsetCodeForDistance(4, same, true), 2u) << "r[2] is tested before r[0] - 1";
}

TEST(RepeatOffsets, ConversionAndUpdateAgreeOnEveryDistance) {
  // Whatever code a distance is given, decoding it through the update rule
  // must put exactly that distance in front.
  std::mt19937 rng(3);
  for (int i = 0; i < 100000; ++i) {
    // The small ranges make repeats and duplicate entries frequent, while distances 13 and 14 can
    // match no entry and force the real-distance path. An r[0] of 1 gives r[0] - 1 = 0, which no
    // distance here equals.
    uint32_t rep[3] = {uint32_t(1 + rng() % 12), uint32_t(1 + rng() % 12), uint32_t(1 + rng() % 12)};
    uint32_t const distance = 1 + rng() % 14;
    bool const z = rng() & 1;
    uint32_t const code = offsetCodeForDistance(distance, rep, z);
    ASSERT_NE(code, 0u);
    uint32_t r[3] = {rep[0], rep[1], rep[2]};
    updateRepeatOffsets(r, code, z);
    ASSERT_EQ(r[0], distance) << "code " << code << " z " << z;
  }
}

}  // namespace
}  // namespace varn
