// Dictionary finalization: the layout of the finished dictionary (ID range,
// forced ID, padding of short content, the cut of content that does not
// fit, content already inside the destination), that the result loads as a
// structured dictionary on both sides and decodes frames, the header-size
// query, and the capacity errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/mem.h"
#include "training_samples.h"
#include "varn.h"
#include "varn_dict.h"

namespace {

using varn_test::SampleSet;

// The third member is the forced dictionary ID; zero asks for one derived from the content.
constexpr VDICT_Params kQuiet{0, 0, 0};

// A failure is recorded with EXPECT because fatal assertions work only in functions returning
// void. The empty string then tells the caller to stop before parsing a header.
std::string finalize(const std::string& content, const SampleSet& samples, size_t capacity,
                     VDICT_Params params = kQuiet) {
  std::string out(capacity, '\0');
  size_t const r = VDICT_finalizeDictionary(out.data(), capacity, content.data(), content.size(), samples.data(),
                                            samples.sizes.data(), samples.count(), params);
  EXPECT_FALSE(VDICT_isError(r)) << VDICT_getErrorName(r);
  if (VDICT_isError(r)) return {};
  out.resize(r);
  return out;
}

// Content made of whole records: what a trainer would pick.
std::string contentFrom(const SampleSet& s, size_t bytes) { return s.bytes.substr(0, bytes); }

TEST(Finalize, DictionaryLoadsOnBothSidesAndDecodesFrames) {
  SampleSet const train = varn_test::makeJsonSamples(200, 1);
  SampleSet const held = varn_test::makeJsonSamples(50, 2);
  // A capacity of 8192 leaves ample room behind 4000 bytes of content, so nothing may be cut and
  // the exact size check below holds.
  std::string const dict = finalize(contentFrom(train, 4000), train, 8192);
  ASSERT_FALSE(dict.empty());
  // The magic number is stored little-endian, as the bytes 37 A4 30 EC.
  EXPECT_EQ(varn::readLE32(dict.data()), 0xEC30A437u);
  unsigned const id = VDICT_getDictID(dict.data(), dict.size());
  EXPECT_GE(id, 32768u);
  EXPECT_LE(id, 2147483647u);
  // The training API and the compression API read the ID separately and must agree.
  EXPECT_EQ(id, VARN_getDictID_fromDict(dict.data(), dict.size()));
  size_t const header = VDICT_getDictHeaderSize(dict.data(), dict.size());
  ASSERT_FALSE(VDICT_isError(header));
  EXPECT_EQ(dict.size(), header + 4000);
  EXPECT_EQ(dict.substr(header), contentFrom(train, 4000));
  // The last 12 header bytes are the initial repeat offsets.
  EXPECT_EQ(varn::readLE32(dict.data() + header - 12), 1u);
  // The offsets 1, 4 and 8 are 4 bytes each. The largest explains why content needs at least 8
  // bytes: a repeat offset may not reach back past its start.
  EXPECT_EQ(varn::readLE32(dict.data() + header - 8), 4u);
  EXPECT_EQ(varn::readLE32(dict.data() + header - 4), 8u);

  size_t const plain = varn_test::compressAllChecked(held, "");
  size_t const withDict = varn_test::compressAllChecked(held, dict);
  EXPECT_LT(withDict, plain);
}

TEST(Finalize, IdDerivedFromContentOrForced) {
  SampleSet const s = varn_test::makeJsonSamples(20, 3);
  std::string const a = finalize(contentFrom(s, 1000), s, 2048);
  std::string const b = finalize(contentFrom(s, 1000), s, 2048);
  // The same content and samples must give the same ID, so nothing random or time-dependent may
  // enter it.
  EXPECT_EQ(VDICT_getDictID(a.data(), a.size()), VDICT_getDictID(b.data(), b.size()));
  // A forced ID is taken as it stands, even when it lies below the range of derived ones, which
  // starts at 32768.
  std::string const forced = finalize(contentFrom(s, 1000), s, 2048, VDICT_Params{0, 0, 5});
  EXPECT_EQ(VDICT_getDictID(forced.data(), forced.size()), 5u);
  // Skipping 8 bytes passes over the magic number and the ID, 4 bytes each.
  EXPECT_EQ(forced.substr(8), a.substr(8));  // only the ID differs
}

TEST(Finalize, ShortContentIsPaddedToEightBytes) {
  SampleSet const s = varn_test::makeJsonSamples(20, 4);
  std::string const dict = finalize("abc", s, 1024);
  ASSERT_FALSE(dict.empty());
  size_t const header = VDICT_getDictHeaderSize(dict.data(), dict.size());
  ASSERT_FALSE(VDICT_isError(header));
  ASSERT_EQ(dict.size(), header + 8);
  // The five zero bytes go in front, so the real content keeps its place at the end of the
  // dictionary.
  EXPECT_EQ(dict.substr(header), std::string(5, '\0') + "abc");
  VARN_DDict* dd = VARN_createDDict(dict.data(), dict.size());
  EXPECT_NE(dd, nullptr);  // the repeat offset 8 fits the padded content
  VARN_freeDDict(dd);
}

TEST(Finalize, ContentThatDoesNotFitKeepsItsFirstBytes) {
  SampleSet const s = varn_test::makeJsonSamples(40, 5);
  std::string const content = contentFrom(s, 950);  // fits the capacity, not with the header
  // The 950 bytes fit only if the header takes 50 or less. A header of 120 bytes, for example,
  // would leave room for the first 880.
  std::string const dict = finalize(content, s, 1000);
  ASSERT_EQ(dict.size(), 1000u);
  size_t const header = VDICT_getDictHeaderSize(dict.data(), dict.size());
  ASSERT_FALSE(VDICT_isError(header));
  // The cut removes the end of the content here, unlike shrinking in the COVER selection, which
  // keeps the tail.
  EXPECT_EQ(dict.substr(header), content.substr(0, 1000 - header));
}

TEST(Finalize, ContentInsideTheDestinationGivesTheSameDictionary) {
  SampleSet const s = varn_test::makeJsonSamples(40, 6);
  std::string const content = contentFrom(s, 1500);
  std::string const separate = finalize(content, s, 4096);
  // Finished content starts right behind the header. Content at 0 lies where the header itself
  // goes, content at 100 can overlap its own target, and content at 2596 touches the end of the
  // buffer. The content must therefore be moved with overlap in mind, and before the header
  // overwrites it.
  for (size_t at : {size_t(0), size_t(100), size_t(4096 - 1500)}) {
    // Filling with 'x' makes stray buffer bytes visible if they end up in the result.
    std::string buf(4096, 'x');
    std::memcpy(buf.data() + at, content.data(), content.size());
    size_t const r = VDICT_finalizeDictionary(buf.data(), buf.size(), buf.data() + at, content.size(),
                                              s.data(), s.sizes.data(), s.count(), kQuiet);
    ASSERT_FALSE(VDICT_isError(r)) << VDICT_getErrorName(r);
    EXPECT_EQ(buf.substr(0, r), separate) << "content at " << at;
  }
}

TEST(Finalize, NoSamplesGivesFlatButValidTables) {
  std::string const content(600, 'q');
  std::string out(1024, '\0');
  size_t const r =
      VDICT_finalizeDictionary(out.data(), out.size(), content.data(), content.size(), nullptr, nullptr, 0, kQuiet);
  ASSERT_FALSE(VDICT_isError(r)) << VDICT_getErrorName(r);
  out.resize(r);
  VARN_DDict* dd = VARN_createDDict(out.data(), out.size());
  EXPECT_NE(dd, nullptr);
  VARN_freeDDict(dd);
  SampleSet const s = varn_test::makeJsonSamples(5, 7);
  // The records contain bytes other than 'q', so the tables are also tried on symbols that the
  // content never shows.
  varn_test::compressAllChecked(s, out);
}

TEST(Finalize, CapacityErrors) {
  SampleSet const s = varn_test::makeJsonSamples(10, 8);
  std::string out(4096, '\0');
  std::string const content = contentFrom(s, 300);
  // 255 is under the minimum of 256 even for short content; 299 is above the minimum but smaller
  // than its 300 content bytes; zero fails even with nothing to store.
  struct Case {
    size_t capacity;
    size_t contentSize;
  } const cases[] = {{255, 100}, {299, 300}, {0, 0}};
  for (const Case& c : cases) {
    size_t const r = VDICT_finalizeDictionary(out.data(), c.capacity, content.data(), c.contentSize, s.data(),
                                              s.sizes.data(), s.count(), kQuiet);
    EXPECT_EQ(VARN_getErrorCode(r), VARN_errDestinationTooSmall) << c.capacity;
  }
  // The smallest capacity must work. Only success is checked, since header and content may not
  // both fit in 256 bytes and the content may be cut.
  size_t const ok = VDICT_finalizeDictionary(out.data(), 256, content.data(), 100, s.data(), s.sizes.data(),
                                             s.count(), kQuiet);
  EXPECT_FALSE(VDICT_isError(ok)) << VDICT_getErrorName(ok);
}

TEST(Finalize, LongSamplesAreCutToOneBlock) {
  // A sample of 300000 bytes counts only its first block; the analysis must
  // neither fail nor read past it.
  SampleSet s;
  s.bytes = varn_test::makeJsonSamples(900, 9).bytes.substr(0, 300000);
  // The whole text is announced as a single sample. Taking the string's own size keeps the length
  // right even if the generated text is shorter than the cut.
  s.sizes = {s.bytes.size()};
  std::string const dict = finalize(s.bytes.substr(0, 2000), s, 4096);
  EXPECT_FALSE(dict.empty());
}

TEST(HeaderSize, RejectsWhatIsNotAStructuredDictionary) {
  // The array starts with a valid magic number and an ID; the remaining 56 bytes are zero.
  unsigned char buf[64] = {0x37, 0xA4, 0x30, 0xEC, 1, 2, 3, 4};
  // Eight bytes end right after the ID, with no tables to read. The next call offers 64 bytes, but
  // zeros in place of the tables are just as corrupt.
  EXPECT_EQ(VARN_getErrorCode(VDICT_getDictHeaderSize(buf, 8)), VARN_errCorruptDictionary);
  EXPECT_EQ(VARN_getErrorCode(VDICT_getDictHeaderSize(buf, sizeof(buf))), VARN_errCorruptDictionary);
  // With the magic number broken, the size query still reports corruption, while the ID query
  // answers 0 for "no ID".
  buf[0] = 0;
  EXPECT_EQ(VARN_getErrorCode(VDICT_getDictHeaderSize(buf, sizeof(buf))), VARN_errCorruptDictionary);
  EXPECT_EQ(VDICT_getDictID(buf, sizeof(buf)), 0u);
}

TEST(AddEntropyTables, ContentAtTheEndBecomesAStructuredDictionary) {
  SampleSet const s = varn_test::makeJsonSamples(60, 10);
  std::string const content = contentFrom(s, 2000);
  std::string buf(4096, '\0');
  // This entry expects the content at the very end of the buffer, here from byte 2096, and writes
  // the header at the front.
  std::memcpy(buf.data() + buf.size() - content.size(), content.data(), content.size());
  size_t const r = VDICT_addEntropyTablesFromBuffer(buf.data(), content.size(), buf.size(), s.data(),
                                                    s.sizes.data(), s.count());
  ASSERT_FALSE(VDICT_isError(r)) << VDICT_getErrorName(r);
  buf.resize(r);
  size_t const header = VDICT_getDictHeaderSize(buf.data(), buf.size());
  ASSERT_FALSE(VDICT_isError(header));
  // The content must have moved up directly behind the header, leaving no gap, and at full length.
  EXPECT_EQ(r, header + content.size());
  EXPECT_EQ(buf.substr(header), content);
  EXPECT_GE(VDICT_getDictID(buf.data(), buf.size()), 32768u);
  varn_test::compressAllChecked(s, buf);

  std::string small(16, '\0');
  // Content of 32 bytes cannot lie inside a buffer of 16, so the sizes are refused.
  EXPECT_EQ(VARN_getErrorCode(VDICT_addEntropyTablesFromBuffer(small.data(), 32, 16, s.data(), s.sizes.data(),
                                                              s.count())),
            VARN_errDestinationTooSmall);
}

// Content in place that is shorter than the largest initial repeat offset
// (8) cannot be padded; adding tables to it once reported success for a
// dictionary that every loader refuses as corrupt. Content that the tables
// cut below 8 bytes is refused the same way.
TEST(AddEntropyTables, RegressionUnusableDictionaryIsNotReportedAsSuccess) {
  SampleSet const s = varn_test::makeJsonSamples(5, 11);
  unsigned char const tiny[4] = {0xfc, 0x00, 0x01, 0x01};
  std::string buf(512, '\0');
  std::memcpy(buf.data() + buf.size() - sizeof tiny, tiny, sizeof tiny);
  // Unlike VDICT_finalizeDictionary, which pads short content, this call must report it. The
  // buffer has plenty of room, so the fault is put on the source and not on the destination.
  EXPECT_EQ(VARN_getErrorCode(VDICT_addEntropyTablesFromBuffer(buf.data(), sizeof tiny, buf.size(), s.data(),
                                                              s.sizes.data(), s.count())),
            VARN_errWrongSourceSize);

  // Measure the header of a 64-byte content, then leave room for 7 and for 8
  // of its bytes behind the tables.
  std::string const content = contentFrom(s, 64);
  // Builds a buffer of exactly the given capacity with the content at its end. The capacity must
  // be at least the 64 content bytes, or the offset would wrap around.
  auto add = [&](size_t capacity, std::string* out) {
    out->assign(capacity, '\0');
    std::memcpy(out->data() + capacity - content.size(), content.data(), content.size());
    return VDICT_addEntropyTablesFromBuffer(out->data(), content.size(), capacity, s.data(), s.sizes.data(),
                                            s.count());
  };
  std::string whole;
  size_t const r = add(1024, &whole);
  ASSERT_FALSE(VDICT_isError(r)) << VDICT_getErrorName(r);
  // With 1024 bytes nothing is cut, so whatever the result holds beyond the 64 content bytes is
  // the header.
  size_t const header = r - content.size();
  std::string cut;
  // The content itself is long enough this time and the capacity causes the shortage, hence a
  // different error kind from the tiny case.
  EXPECT_EQ(VARN_getErrorCode(add(header + 7, &cut)), VARN_errDestinationTooSmall);
  // One byte more leaves exactly 8 content bytes, enough for the largest repeat offset, so the
  // result fills the buffer and must load.
  size_t const fits = add(header + 8, &cut);
  ASSERT_EQ(fits, header + 8) << VDICT_getErrorName(fits);
  EXPECT_EQ(VDICT_getDictHeaderSize(cut.data(), cut.size()), header);
  VARN_DDict* const ddict = VARN_createDDict(cut.data(), cut.size());
  EXPECT_NE(ddict, nullptr);
  VARN_freeDDict(ddict);
}

}  // namespace
