// FSE decoding: table descriptions (valid, truncated, malformed), decoding
// tables against the format's spreading rule, and the block decoder over
// streams from the test writer and hand-built ones.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/error.h"
#include "entropy/fse.h"
#include "support/entropy_writer.h"
#include "support/guarded_buffer.h"
#include "varn_fse.h"

namespace {

using namespace varn;
using varn_test::Bytes;

struct Parsed {
  size_t result;
  unsigned maxSymbol;
  unsigned tableLog;
  std::vector<int16_t> counts;
};

Parsed parse(const Bytes& desc, unsigned maxSymbol = 255) {
  Parsed p{0, maxSymbol, 0, std::vector<int16_t>(maxSymbol + 1, 77)};
  varn_test::GuardedBuffer in(desc.data(), desc.size());
  p.result = readNCount(p.counts.data(), &p.maxSymbol, &p.tableLog, in.data(), in.size());
  return p;
}

TEST(FseReadNCount, RoundTripsWriterDescriptions) {
  std::mt19937 rng(1);
  for (int trial = 0; trial < 300; ++trial) {
    unsigned const tableLog = 5 + trial % 11;  // 5..15
    size_t const nSym = 2 + rng() % 255;
    // Random counts: zeros (with runs), -1 and positives, summing to 2^tableLog.
    std::vector<int16_t> counts(nSym, 0);
    int left = 1 << tableLog;
    for (size_t s = 0; s + 1 < nSym && left > 1; ++s) {
      unsigned const r = rng() % 8;
      if (r < 3) continue;
      if (r == 3) { counts[s] = -1; left -= 1; continue; }
      int const c = 1 + int(rng() % unsigned(left > 8 ? left / 4 : 1));
      if (c >= left) continue;
      counts[s] = int16_t(c);
      left -= c;
    }
    counts[nSym - 1] = int16_t(left);
    Bytes const desc = varn_test::writeNCount(counts, tableLog);
    Parsed const p = parse(desc);
    ASSERT_EQ(p.result, desc.size()) << trial;
    EXPECT_EQ(p.tableLog, tableLog);
    EXPECT_EQ(p.maxSymbol, nSym - 1);
    for (size_t s = 0; s < nSym; ++s) ASSERT_EQ(p.counts[s], counts[s]) << trial << " " << s;
    for (size_t s = nSym; s < 256; ++s) ASSERT_EQ(p.counts[s], 0);

    // Followed by other bytes it parses the same and reports its own size.
    Bytes longer = desc;
    longer.insert(longer.end(), {0xFF, 0x13, 0x00, 0x77, 0x01, 0x02, 0x03, 0x04, 0x05});
    EXPECT_EQ(parse(longer).result, desc.size());
    // Cut short it is rejected.
    if (desc.size() > 1) {
      Bytes cut(desc.begin(), desc.end() - 1);
      EXPECT_TRUE(isError(parse(cut).result)) << trial;
    }
  }
}

TEST(FseReadNCount, ErrorTable) {
  struct Case {
    const char* name;
    Bytes desc;
    unsigned maxSymbol;
    size_t expected;
  };
  // Table log 5: 33 remaining, first field width 6 (5 or 6 bits).
  std::vector<int16_t> const c31_1 = {31, 1};
  Bytes const ok = varn_test::writeNCount(c31_1, 5);
  std::vector<Case> cases = {
      {"accuracy 11", {0x0B, 0, 0, 0, 0, 0, 0, 0}, 255, error(VARN_errExcessiveTableLog)},
      {"accuracy 15", {0x0F, 0xFF, 0xFF, 0xFF}, 255, error(VARN_errExcessiveTableLog)},
      {"sum too small", varn_test::writeNCount({10, 5}, 5), 255, error(VARN_errCorruptData)},
      {"all zero bytes", Bytes(12, 0), 255, error(VARN_errCorruptData)},
      {"empty input", {}, 255, error(VARN_errCorruptData)},
      {"max symbol too small for counts", ok, 0, error(VARN_errCorruptData)},
      {"valid", ok, 255, ok.size()},
      {"valid with exact max symbol", ok, 1, ok.size()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.desc, c.maxSymbol).result, c.expected) << c.name;
    // The exported forms give the same.
    std::vector<int16_t> counts(c.maxSymbol + 1);
    unsigned maxSym = c.maxSymbol, log = 0;
    EXPECT_EQ(FSE_readNCount(counts.data(), &maxSym, &log, c.desc.data(), c.desc.size()), c.expected);
    maxSym = c.maxSymbol;
    EXPECT_EQ(FSE_readNCount_bmi2(counts.data(), &maxSym, &log, c.desc.data(), c.desc.size(), 1), c.expected);
  }
  // A sum that goes beyond 2^tableLog cannot be written: the field range
  // stops at what remains. A description that needs bits beyond its input:
  Bytes longDesc = varn_test::writeNCount(std::vector<int16_t>(32, 1), 5);
  ASSERT_GT(longDesc.size(), 8u);
  for (size_t n = 1; n < longDesc.size(); ++n)
    EXPECT_EQ(parse(Bytes(longDesc.begin(), longDesc.begin() + long(n))).result, error(VARN_errCorruptData))
        << n;
}

// Regression: table log 15 with one symbol of count 2^15 is a well-formed
// description whose count does not fit a 16-bit count; it wrapped to -32768.
TEST(FseReadNCount, FullTableCountAtLog15IsRefused) {
  // log 15 (1010), then the 16-bit field 0xFFFF: raw 65535 - max 32766 = 32769.
  EXPECT_EQ(parse({0xFA, 0xFF, 0x0F}).result, error(VARN_errCorruptData));
  EXPECT_EQ(parse({0xFA, 0xFF, 0x0F}, 0).result, error(VARN_errCorruptData));
}

TEST(FseReadNCount, ShortInputParsesAsIfZeroPadded) {
  // {16, 0 x k, 16}: short descriptions of 1..7 bytes.
  for (size_t zeros = 0; zeros < 20; ++zeros) {
    std::vector<int16_t> counts = {16};
    counts.insert(counts.end(), zeros, 0);
    counts.push_back(16);
    Bytes const desc = varn_test::writeNCount(counts, 5);
    Parsed const p = parse(desc);
    ASSERT_EQ(p.result, desc.size());
    EXPECT_EQ(p.maxSymbol, zeros + 1);
    Bytes padded = desc;
    padded.resize(8, 0);
    EXPECT_EQ(parse(padded).result, desc.size());
  }
}

TEST(FseReadNCount, ZeroRuns) {
  // Runs of 35..41 zeros cross the twelve-fields-at-once step.
  for (size_t run : {1, 2, 3, 35, 36, 37, 38, 39, 40, 41, 200}) {
    std::vector<int16_t> counts = {8};
    counts.insert(counts.end(), run, 0);
    counts.push_back(24);
    Bytes const desc = varn_test::writeNCount(counts, 5);
    Parsed const p = parse(desc);
    ASSERT_EQ(p.result, desc.size()) << run;
    EXPECT_EQ(p.maxSymbol, run + 1);
    EXPECT_EQ(p.counts[run + 1], 24);
    EXPECT_EQ(p.counts[0], 8);
  }
  // A run of exactly 36, bit for bit: log 5 (0000); symbol 0 count 8 (raw 9
  // in 5 bits, as max = 63 - 33 = 30); remaining 25, width 5, threshold 16;
  // symbol 1 count 0 (raw 1 < max 6: 4 bits); twelve '11' and a '00' (36
  // zeros, symbols 2..37); symbol 38 count 24 (raw 25 >= threshold: 25 + 6
  // in 5 bits).
  varn_test::ForwardBits b;
  b.put(0, 4);
  b.put(9, 5);
  b.put(1, 4);
  for (int i = 0; i < 12; ++i) b.put(3, 2);
  b.put(0, 2);
  b.put(31, 5);
  Parsed const p = parse(b.bytes());
  EXPECT_EQ(p.result, b.bytes().size());
  EXPECT_EQ(p.maxSymbol, 38u);
  EXPECT_EQ(p.counts[0], 8);
  for (int s = 1; s < 38; ++s) EXPECT_EQ(p.counts[s], 0);
  EXPECT_EQ(p.counts[38], 24);
  // A zero run past the caller's bound stops the parse early; the counts then
  // do not add up.
  std::vector<int16_t> counts = {8};
  counts.insert(counts.end(), 40, 0);
  counts.push_back(24);
  EXPECT_EQ(parse(varn_test::writeNCount(counts, 5), 20).result, error(VARN_errCorruptData));
}

TEST(FseDTable, SpreadOfLowProbabilitySymbols) {
  // {-1, -1, 30} at log 5: cells 31 and 30 are symbols 0 and 1, 5 bits, base 0.
  int16_t const counts[3] = {-1, -1, 30};
  uint32_t dt[1 + 32];
  uint8_t ws[64];
  ASSERT_EQ(buildFseDTable(dt, counts, 2, 5, ws, sizeof ws), 0u);
  EXPECT_EQ(fseTableLog(dt), 5u);
  EXPECT_FALSE(fseFastMode(dt));  // 30 >= 16
  FseCell const c31 = unpackFseCell(dt[1 + 31]), c30 = unpackFseCell(dt[1 + 30]);
  EXPECT_EQ(c31.symbol, 0);
  EXPECT_EQ(c30.symbol, 1);
  EXPECT_EQ(c31.nbBits, 5);
  EXPECT_EQ(c30.nbBits, 5);
  EXPECT_EQ(c31.newState, 0);
  EXPECT_EQ(c30.newState, 0);
  for (int u = 0; u < 30; ++u) EXPECT_EQ(unpackFseCell(dt[1 + u]).symbol, 2) << u;
}

TEST(FseDTable, MatchesTheReferenceSpreadAndStates) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 200; ++trial) {
    unsigned const tableLog = 5 + trial % 8;  // 5..12
    unsigned const nSym = 1 + rng() % 256;
    std::vector<int16_t> counts(nSym, 0);
    int left = 1 << tableLog;
    for (unsigned s = 0; s + 1 < nSym && left > 1; ++s) {
      unsigned const r = rng() % 6;
      if (r == 0) continue;
      if (r == 1 && trial % 3) { counts[s] = -1; --left; continue; }
      int const c = 1 + int(rng() % unsigned(left / 3 + 1));
      if (c >= left) continue;
      counts[s] = int16_t(c);
      left -= c;
    }
    counts[nSym - 1] = int16_t(left);
    std::vector<uint32_t> dt(fseDTableCells(tableLog));
    std::vector<uint8_t> ws(fseBuildDTableWorkspaceSize(tableLog, nSym - 1));
    ASSERT_EQ(buildFseDTable(dt.data(), counts.data(), nSym - 1, tableLog, ws.data(), ws.size()), 0u);
    auto const ref = varn_test::fseReferenceTable(counts, tableLog);
    bool large = false;
    for (int16_t c : counts) large |= c >= (1 << (tableLog - 1));
    EXPECT_EQ(fseFastMode(dt.data()), !large);
    for (size_t u = 0; u < ref.size(); ++u) {
      FseCell const c = unpackFseCell(dt[1 + u]);
      ASSERT_EQ(c.symbol, ref[u].symbol) << trial << " " << u;
      ASSERT_EQ(c.nbBits, ref[u].nbBits);
      ASSERT_EQ(c.newState, ref[u].newState);
    }
  }
}

// At table logs 1 and 3 the spreading step is even modulo the size, so the
// walk misses cells: those logs are refused (the build used to read the
// missed cells' old contents as symbols and index its counters with them,
// past the workspace). The logs around them still build the reference table.
TEST(FseDTable, RefusesTableLogsWhoseWalkMissesCells) {
  struct Case {
    unsigned log;
    std::vector<int16_t> counts;
    bool builds;
  };
  Case const cases[] = {
      {0, {1}, true}, {1, {1, 1}, false}, {2, {3, -1}, true}, {3, {4, 4}, false}, {3, {5, 2, -1}, false}, {4, {9, 6, -1}, true},
  };
  for (Case const& c : cases) {
    std::vector<uint32_t> dt(fseDTableCells(c.log), 0xFFFFFFFFu);
    unsigned const maxSymbol = unsigned(c.counts.size() - 1);
    std::vector<uint8_t> ws(fseBuildDTableWorkspaceSize(c.log, maxSymbol));
    size_t const r = FSE_buildDTable_wksp(dt.data(), c.counts.data(), maxSymbol, c.log, ws.data(), ws.size());
    if (!c.builds) {
      EXPECT_EQ(r, error(VARN_errGeneric)) << c.log;
      continue;
    }
    ASSERT_EQ(r, 0u) << c.log;
    auto const ref = varn_test::fseReferenceTable(c.counts, c.log);
    for (size_t u = 0; u < ref.size(); ++u) {
      FseCell const cell = unpackFseCell(dt[1 + u]);
      EXPECT_EQ(cell.symbol, ref[u].symbol) << c.log << " " << u;
      EXPECT_EQ(cell.nbBits, ref[u].nbBits) << c.log << " " << u;
      EXPECT_EQ(cell.newState, ref[u].newState) << c.log << " " << u;
    }
  }
}

TEST(FseDTable, Errors) {
  std::vector<int16_t> counts(256, 0);
  counts[0] = 16;
  counts[1] = 16;
  uint32_t dt[1 + 4096];
  std::vector<uint8_t> ws(8192);
  EXPECT_EQ(FSE_buildDTable_wksp(dt, counts.data(), 256, 5, ws.data(), ws.size()), error(VARN_errExcessiveMaxSymbol));
  EXPECT_EQ(FSE_buildDTable_wksp(dt, counts.data(), 1, 5, ws.data(), 2 * 2 + 32 + 7), error(VARN_errExcessiveMaxSymbol));
  EXPECT_EQ(FSE_buildDTable_wksp(dt, counts.data(), 1, 5, ws.data(), 2 * 2 + 32 + 8), 0u);
  std::vector<uint8_t> ws13(2 * 2 + 8192 + 8);
  EXPECT_EQ(FSE_buildDTable_wksp(dt, counts.data(), 1, 13, ws13.data(), ws13.size() - 1), error(VARN_errExcessiveMaxSymbol));
  EXPECT_EQ(FSE_buildDTable_wksp(dt, counts.data(), 1, 13, ws13.data(), ws13.size()), error(VARN_errExcessiveTableLog));
  // Counts that do not fill the table (with and without low-probability ones).
  counts[1] = 15;
  EXPECT_EQ(FSE_buildDTable_wksp(dt, counts.data(), 1, 5, ws.data(), ws.size()), error(VARN_errGeneric));
  counts[2] = -1;
  EXPECT_EQ(FSE_buildDTable_wksp(dt, counts.data(), 2, 5, ws.data(), ws.size()), 0u);
  counts[3] = -1;
  EXPECT_EQ(FSE_buildDTable_wksp(dt, counts.data(), 3, 5, ws.data(), ws.size()), error(VARN_errGeneric));

  // Table log 15 describes fine but cannot be built.
  std::vector<int16_t> big = {16384, 16384};
  Bytes const desc = varn_test::writeNCount(big, 15);
  Parsed const p = parse(desc);
  ASSERT_EQ(p.result, desc.size());
  EXPECT_EQ(p.tableLog, 15u);
  EXPECT_EQ(FSE_buildDTable_wksp(dt, p.counts.data(), p.maxSymbol, 15, ws.data(), ws.size()),
            error(VARN_errExcessiveMaxSymbol));  // the workspace check comes first
  std::vector<uint8_t> hugeWs(1 << 16);
  EXPECT_EQ(FSE_buildDTable_wksp(dt, p.counts.data(), p.maxSymbol, 15, hugeWs.data(), hugeWs.size()),
            error(VARN_errExcessiveTableLog));
}

size_t decodeBlock(const Bytes& block, size_t capacity, unsigned maxLog = 12) {
  varn_test::GuardedBuffer in(block.data(), block.size());
  varn_test::GuardedBuffer out(capacity);
  std::vector<uint32_t> ws(fseDecompressWorkspaceSize(12, 255) / 4);
  return FSE_decompress_wksp_bmi2(out.data(), out.size(), in.data(), in.size(), maxLog, ws.data(),
                                  ws.size() * 4, 0);
}

TEST(FseBlock, RoundTrips) {
  for (int trial = 0; trial < 240; ++trial) {
    size_t const n = trial < 40 ? 2 + size_t(trial) : 2 + size_t(trial) * 37;
    unsigned const alphabet = 2 + unsigned(trial % 30);
    Bytes data = trial % 2 ? varn_test::makeSkewed(n, trial, 0.6, alphabet) : varn_test::makeUniform(n, trial, alphabet);
    data[0] = 0;
    data[1] = uint8_t(alphabet - 1);  // at least two symbols
    unsigned const tableLog = 5 + unsigned(trial % 8);
    Bytes const block = varn_test::writeFseBlock(data, tableLog, trial % 3 != 0);

    varn_test::GuardedBuffer in(block.data(), block.size());
    varn_test::GuardedBuffer out(n);
    std::vector<uint32_t> ws(fseDecompressWorkspaceSize(12, 255) / 4);
    ASSERT_EQ(FSE_decompress_wksp_bmi2(out.data(), out.size(), in.data(), in.size(), 12, ws.data(),
                                       ws.size() * 4, trial & 1),
              n)
        << trial;
    ASSERT_EQ(Bytes(out.data(), out.data() + n), data) << trial;
    // A larger destination gives the same; a smaller one is refused.
    EXPECT_EQ(decodeBlock(block, n + 5), n);
    EXPECT_EQ(decodeBlock(block, n - 1), error(VARN_errDestinationTooSmall)) << trial;
    if (tableLog > 5) {
      EXPECT_EQ(decodeBlock(block, n, tableLog - 1), error(VARN_errExcessiveTableLog));
    }
  }
}

TEST(FseBlock, Errors) {
  Bytes const data = varn_test::makeSkewed(100, 5, 0.5, 8);
  Bytes block = varn_test::writeFseBlock(data, 6);
  size_t const descSize = varn_test::writeNCount(varn_test::normalizeCounts(data, 6), 6).size();
  unsigned const maxSym = unsigned(varn_test::normalizeCounts(data, 6).size() - 1);
  std::vector<uint32_t> ws(1024);
  uint8_t out[200];
  EXPECT_EQ(FSE_decompress_wksp_bmi2(out, sizeof out, block.data(), block.size(), 12, ws.data(), 515, 0),
            error(VARN_errGeneric));
  EXPECT_EQ(FSE_decompress_wksp_bmi2(out, sizeof out, block.data(), block.size(), 12, ws.data(),
                                     fseDecompressWorkspaceSize(6, maxSym) - 4, 0),
            error(VARN_errExcessiveTableLog));
  EXPECT_EQ(FSE_decompress_wksp_bmi2(out, sizeof out, block.data(), block.size(), 12, ws.data(),
                                     fseDecompressWorkspaceSize(6, maxSym), 0),
            data.size());
  // Description only: empty stream.
  EXPECT_EQ(FSE_decompress_wksp_bmi2(out, sizeof out, block.data(), descSize, 12, ws.data(), 4096, 0),
            error(VARN_errWrongSourceSize));
  // Stream without end mark.
  Bytes noMark = block;
  noMark.back() = 0;
  size_t const r = FSE_decompress_wksp_bmi2(out, sizeof out, noMark.data(), noMark.size(), 12, ws.data(), 4096, 0);
  EXPECT_EQ(r, block.size() - descSize >= 8 ? error(VARN_errGeneric) : error(VARN_errCorruptData));
}

// Truncated and bit-flipped blocks: an error or some output, never a fault
// (the buffers sit against guard pages).
TEST(FseBlock, CorruptInputsAreSafe) {
  Bytes const data = varn_test::makeText(3000, 9);
  Bytes const block = varn_test::writeFseBlock(data, 10);
  std::mt19937 rng(11);
  for (int trial = 0; trial < 500; ++trial) {
    Bytes b = block;
    if (trial % 2) b.resize(rng() % b.size());
    else b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
    size_t const r = decodeBlock(b, data.size() + rng() % 16);
    if (!isError(r)) {
      EXPECT_LE(r, data.size() + 16);
    }
  }
}

}  // namespace

namespace {

// The library's own encoder: description and stream decode back.
TEST(FseBlock, LibraryEncoderBlocksDecode) {
  for (int trial = 0; trial < 60; ++trial) {
    size_t const n = 3 + size_t(trial) * 211;
    Bytes const data = trial % 2 ? varn_test::makeText(n, trial) : varn_test::makeSkewed(n, trial, 0.7, 60);
    unsigned counts[256] = {0};
    unsigned maxSym = 0;
    for (uint8_t c : data) counts[c]++, maxSym = c > maxSym ? c : maxSym;
    short norm[256];
    unsigned const wantLog = FSE_optimalTableLog(5 + unsigned(trial % 8), n, maxSym);
    size_t const log = FSE_normalizeCount(norm, wantLog, counts, n, maxSym, trial % 3 != 0);
    ASSERT_FALSE(isError(log)) << trial;
    if (log == 0) continue;
    Bytes block(FSE_compressBound(n));
    size_t const d = FSE_writeNCount(block.data(), block.size(), norm, maxSym, unsigned(log));
    ASSERT_FALSE(isError(d));
    std::vector<uint32_t> ct(1 << 15);
    std::vector<uint8_t> cws(FSE_BUILD_CTABLE_WORKSPACE_BYTES(255, 12));
    ASSERT_EQ(FSE_buildCTable_wksp(ct.data(), norm, maxSym, unsigned(log), cws.data(), cws.size()), 0u);
    size_t const s = FSE_compress_usingCTable(block.data() + d, block.size() - d, data.data(), n, ct.data());
    ASSERT_FALSE(isError(s));
    if (s == 0) continue;
    block.resize(d + s);
    // The description reads back to the same counts.
    Parsed const p = parse(Bytes(block.begin(), block.begin() + long(d)));
    ASSERT_EQ(p.result, d);
    for (unsigned k = 0; k <= maxSym; ++k) ASSERT_EQ(p.counts[k], norm[k]);
    ASSERT_EQ(decodeBlock(block, n), n) << trial;
    varn_test::GuardedBuffer out(n);
    std::vector<uint32_t> ws(fseDecompressWorkspaceSize(12, 255) / 4);
    ASSERT_EQ(FSE_decompress_wksp_bmi2(out.data(), n, block.data(), block.size(), 12, ws.data(), ws.size() * 4, 0), n);
    EXPECT_EQ(Bytes(out.data(), out.data() + n), data) << trial;
  }
}

}  // namespace
