// Bit streams: the byte format of finished streams, writer capacity rules,
// reader initialisation errors, refill statuses and field round trips.
#include "entropy/bitstream.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/guarded_buffer.h"

namespace {

using namespace varn;

std::vector<uint8_t> finishFields(const std::vector<std::pair<uint32_t, unsigned>>& fields, size_t capacity,
                                  size_t* result) {
  std::vector<uint8_t> buf(capacity + 8, 0xEE);
  BitWriter w;
  EXPECT_EQ(initWriter(w, buf.data(), capacity), 0u);
  for (auto [v, n] : fields) {
    putBits(w, v, n);
    flushBytes(w);
  }
  *result = finishWriter(w);
  buf.resize(*result);
  return buf;
}

TEST(BitWriter, FinishedStreamBytes) {
  size_t n = 0;
  EXPECT_EQ(finishFields({}, 16, &n), std::vector<uint8_t>({0x01}));
  EXPECT_EQ(finishFields({{5, 3}}, 16, &n), std::vector<uint8_t>({0x0D}));
  // putBits ignores bits of the value above the width.
  EXPECT_EQ(finishFields({{0xFD, 3}}, 16, &n), std::vector<uint8_t>({0x0D}));
  // Fields are packed from bit 0 upwards; 7 bits + end mark fill one byte exactly.
  EXPECT_EQ(finishFields({{0x7F, 7}}, 16, &n), std::vector<uint8_t>({0xFF}));
  EXPECT_EQ(finishFields({{0x3, 2}, {0x155, 9}}, 16, &n), std::vector<uint8_t>({0x57, 0x0D}));
}

TEST(BitWriter, CapacityRules) {
  BitWriter w;
  uint8_t buf[32];
  EXPECT_EQ(initWriter(w, buf, 8), error(VARN_errDestinationTooSmall));
  EXPECT_EQ(initWriter(w, buf, 0), error(VARN_errDestinationTooSmall));
  EXPECT_EQ(initWriter(w, buf, 9), 0u);

  // 20 bits + end mark: 3 bytes, the last one partly filled: fits in 3 + 8.
  size_t n = 0;
  finishFields({{0xABCDE, 20}}, 11, &n);
  EXPECT_EQ(n, 3u);
  finishFields({{0xABCDE, 20}}, 10, &n);
  EXPECT_EQ(n, 0u);
  // A stream whose last byte is full leaves the cursor one byte further: it
  // needs one more byte of capacity than its size + 8.
  finishFields({{0x7FFFFF, 23}}, 12, &n);
  EXPECT_EQ(n, 3u);
  finishFields({{0x7FFFFF, 23}}, 11, &n);
  EXPECT_EQ(n, 0u);
}

TEST(BitWriter, OverflowSticksAtLimitWithoutWritingPastCapacity) {
  varn_test::GuardedBuffer buf(12);
  BitWriter w;
  ASSERT_EQ(initWriter(w, buf.data(), buf.size()), 0u);
  for (int i = 0; i < 100; ++i) {
    putBits(w, 0x1FFFF, 17);
    flushBytes(w);
  }
  EXPECT_EQ(finishWriter(w), 0u);
}

TEST(BitReader, InitErrors) {
  BitReader r;
  uint8_t const zeros[16] = {0};
  EXPECT_EQ(initFromEnd(r, zeros, 0), error(VARN_errWrongSourceSize));
  for (size_t size = 1; size < 8; ++size) EXPECT_EQ(initFromEnd(r, zeros, size), error(VARN_errCorruptData)) << size;
  for (size_t size = 8; size <= 16; ++size) EXPECT_EQ(initFromEnd(r, zeros, size), error(VARN_errGeneric)) << size;
}

TEST(BitReader, OneByteStreamIsFullyConsumedAtOnce) {
  uint8_t const one = 0x01;
  BitReader r;
  ASSERT_EQ(initFromEnd(r, &one, 1), 1u);
  EXPECT_EQ(r.consumed, 64u);
  EXPECT_TRUE(isFullyConsumed(r));
  EXPECT_EQ(refill(r), BitReaderStatus::exhausted);
}

// Writes random fields of every width 0..31, reads them back in reverse with
// refills between them, for stream lengths from 1 byte upwards.
TEST(BitReader, RoundTripEveryWidth) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 400; ++trial) {
    size_t const nFields = trial % 40;
    std::vector<std::pair<uint32_t, unsigned>> fields;
    for (size_t i = 0; i < nFields; ++i) {
      unsigned const n = (trial < 32 && i == 0) ? unsigned(trial) : rng() % 32;
      fields.push_back({uint32_t(rng()) & kBitMask[n], n});
    }
    size_t size = 0;
    std::vector<uint8_t> s = finishFields(fields, nFields * 4 + 16, &size);
    ASSERT_GT(size, 0u);
    varn_test::GuardedBuffer in(s.data(), s.size());
    BitReader r;
    ASSERT_EQ(initFromEnd(r, in.data(), in.size()), size);
    for (size_t i = nFields; i-- > 0;) {
      unsigned const n = fields[i].second;
      if (n > 0 && (i & 1)) {
        EXPECT_EQ(peekBitsNonZero(r, n), fields[i].first);
        consumeBits(r, n);
      } else {
        EXPECT_EQ(getBits(r, n), fields[i].first) << "trial " << trial << " field " << i;
      }
      BitReaderStatus const st = refill(r);
      EXPECT_LE(st, BitReaderStatus::exhausted);
      EXPECT_GE(r.cursor, in.data());
    }
    EXPECT_TRUE(isFullyConsumed(r)) << trial;
  }
}

TEST(BitReader, OverReadReportsOverrunAndNeverMovesBeforeStart) {
  for (size_t size : {1, 5, 8, 9, 20}) {
    std::vector<uint8_t> s(size, 0x5A);
    s.back() = 0x80;
    varn_test::GuardedBuffer in(s.data(), s.size());
    BitReader r;
    ASSERT_EQ(initFromEnd(r, in.data(), in.size()), size);
    BitReaderStatus st = BitReaderStatus::inProgress;
    for (int i = 0; i < 100 && st != BitReaderStatus::overrun; ++i) {
      getBits(r, 13);
      st = refill(r);
      EXPECT_GE(r.cursor, in.data());
    }
    EXPECT_EQ(st, BitReaderStatus::overrun) << size;
    EXPECT_FALSE(isFullyConsumed(r));
    EXPECT_EQ(refillFast(r), BitReaderStatus::overrun);
  }
}

TEST(BitReader, RefillStatusesNearTheStart) {
  // 12-byte stream: refills move 8-byte windows until they reach the start.
  std::vector<uint8_t> s(12, 0);
  s.back() = 0x01;  // end mark alone in the last byte: 88 data bits
  BitReader r;
  ASSERT_EQ(initFromEnd(r, s.data(), s.size()), 12u);
  EXPECT_EQ(r.consumed, 8u);
  getBits(r, 30);
  EXPECT_EQ(refill(r), BitReaderStatus::inProgress);  // fast move
  getBits(r, 30);
  EXPECT_EQ(refill(r), BitReaderStatus::atBufferStart);
  EXPECT_EQ(r.cursor, s.data());
  getBits(r, 28);
  EXPECT_EQ(refill(r), BitReaderStatus::exhausted);
  EXPECT_TRUE(isFullyConsumed(r));
  getBits(r, 1);
  EXPECT_EQ(refill(r), BitReaderStatus::overrun);
}

}  // namespace
