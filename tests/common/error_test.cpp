// Error results: the encoding at the top of the size_t range, the message
// table, and the sameness of every family's queries.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/error.h"
#include "varn.h"
#include "varn_fse.h"
#include "varn_hist.h"
#include "varn_huf.h"

extern "C" {
// These prototypes are written out by hand, and C linkage names carry no parameter types, so a
// signature that drifts from the library's would still link; keep them in step with the
// definitions.
unsigned VDICT_isError(size_t);
const char* VDICT_getErrorName(size_t);
unsigned VBUFF_isError(size_t);
const char* VBUFF_getErrorName(size_t);
unsigned VARNv01_isError(size_t);
unsigned VARNv07_isError(size_t);
const char* VARNv05_getErrorName(size_t);
const char* HUFv07_getErrorName(size_t);
const char* VBUFFv04_getErrorName(size_t);
}

namespace {

// Equals size_t(0) - 1, so error code n is the value kMax - (n - 1): code 1 is kMax itself, code
// 20 is kMax - 19.
constexpr size_t kMax = SIZE_MAX;

// Errors take the top 119 values of size_t. kMax - 119 is size_t(0) - 120, the largest ordinary
// result, and kMax - 118 is code 119, the lowest error. Code 119 has no message of its own, yet it
// must still count as an error.
TEST(ErrorResult, BoundaryOfTheErrorRange) {
  EXPECT_EQ(VARN_isError(kMax - 119), 0u);
  EXPECT_STREQ(VARN_getErrorName(kMax - 119), "No error detected");
  EXPECT_EQ(VARN_getErrorCode(kMax - 119), VARN_errNone);
  EXPECT_EQ(VARN_isError(kMax - 118), 1u);
  EXPECT_EQ(unsigned(VARN_getErrorCode(kMax - 118)), 119u);
  EXPECT_STREQ(VARN_getErrorName(kMax - 118), "Unspecified error code");
  EXPECT_EQ(VARN_isError(0), 0u);
  EXPECT_STREQ(VARN_getErrorName(0), "No error detected");
  EXPECT_EQ(VARN_getErrorCode(kMax), VARN_errGeneric);
  EXPECT_STREQ(VARN_getErrorName(kMax), "Error (generic)");
  EXPECT_EQ(varn::error(VARN_errCorruptData), kMax - 19);
}

// The code is the plain positive number, not the negated size_t result, and must stay below 120
// because the test uses it as an array index.
struct Message {
  unsigned code;
  const char* text;
};

// Each code with a message of its own needs a row here: a code from 1 to 119 without one is
// expected to give "Unspecified error code".
constexpr Message kMessages[] = {
    {0, "No error detected"},
    {1, "Error (generic)"},
    {10, "Unknown frame descriptor"},
    {12, "Version not supported"},
    {14, "Unsupported frame parameter"},
    {16, "Frame requires too much memory for decoding"},
    {20, "Data corruption detected"},
    {22, "Restored data doesn't match checksum"},
    {24, "Header of Literals' block doesn't respect format specification"},
    {30, "Dictionary is corrupted"},
    {32, "Dictionary mismatch"},
    {34, "Cannot create Dictionary from provided samples"},
    {40, "Unsupported parameter"},
    {41, "Unsupported combination of parameters"},
    {42, "Parameter is out of bound"},
    {44, "tableLog requires too much memory : unsupported"},
    {46, "Unsupported max Symbol Value : too large"},
    {48, "Specified maxSymbolValue is too small"},
    {50, "pledged buffer stability condition is not respected"},
    {60, "Operation not authorized at current processing stage"},
    {62, "Context should be init first"},
    {64, "Allocation error : not enough memory"},
    {66, "workSpace buffer is not large enough"},
    {70, "Destination buffer is too small"},
    {72, "Src size is incorrect"},
    {74, "Operation on NULL destination buffer"},
    {80, "Operation made no progress over multiple calls, due to output buffer being full"},
    {82, "Operation made no progress over multiple calls, due to input being empty"},
    {100, "Frame index is too large"},
    {102, "An I/O error occurred when reading/seeking"},
    {104, "Destination buffer is wrong"},
    {105, "Source buffer is wrong"},
    {106, "Block-level external sequence producer returned an error code"},
    {107, "External sequences are not valid"},
};

TEST(ErrorResult, EveryCodeHasItsMessageAndRoundTrips) {
  bool assigned[120] = {};
  for (const Message& m : kMessages) {
    assigned[m.code] = true;
    EXPECT_STREQ(ERR_getErrorString(VARN_ErrorKind(m.code)), m.text) << m.code;
    EXPECT_STREQ(VARN_getErrorString(VARN_ErrorKind(m.code)), m.text) << m.code;
    // Code 0 has no error form, since size_t(0) - 0 is just a result of 0, so only its text is
    // checked.
    if (m.code == 0) continue;
    size_t const r = size_t(0) - m.code;
    EXPECT_EQ(VARN_isError(r), 1u);
    EXPECT_EQ(unsigned(VARN_getErrorCode(r)), m.code);
    EXPECT_STREQ(VARN_getErrorName(r), m.text);
  }
  // The gaps between assigned codes, such as 2 or 11, lack a message but still lie in the error
  // range.
  for (unsigned code = 1; code < 120; ++code) {
    if (assigned[code]) continue;
    EXPECT_STREQ(ERR_getErrorString(VARN_ErrorKind(code)), "Unspecified error code") << code;
    EXPECT_EQ(VARN_isError(size_t(0) - code), 1u) << code;
  }
  // The public lookup on unassigned codes: a gap, the number after the last row, and one beyond
  // the error range.
  EXPECT_STREQ(VARN_getErrorString(VARN_ErrorKind(11)), "Unspecified error code");
  EXPECT_STREQ(VARN_getErrorString(VARN_ErrorKind(108)), "Unspecified error code");
  EXPECT_STREQ(VARN_getErrorString(VARN_ErrorKind(1000)), "Unspecified error code");
}

TEST(ErrorResult, EveryFamilyAnswersTheSame) {
  for (size_t r : {size_t(0), size_t(5), kMax - 119, kMax - 118, varn::error(VARN_errDestinationTooSmall), kMax}) {
    // Compared by equality, so a family that returns some other nonzero value for an error fails
    // too.
    unsigned const expected = VARN_isError(r);
    EXPECT_EQ(FSE_isError(r), expected);
    EXPECT_EQ(HUF_isError(r), expected);
    EXPECT_EQ(HIST_isError(r), expected);
    EXPECT_EQ(VDICT_isError(r), expected);
    EXPECT_EQ(VBUFF_isError(r), expected);
    EXPECT_EQ(VARNv01_isError(r), expected);
    EXPECT_EQ(VARNv07_isError(r), expected);
    // Held as a std::string so that EXPECT_EQ compares text; two char pointers would be compared
    // by address.
    std::string const name = VARN_getErrorName(r);
    EXPECT_EQ(name, FSE_getErrorName(r));
    EXPECT_EQ(name, HUF_getErrorName(r));
    EXPECT_EQ(name, VDICT_getErrorName(r));
    EXPECT_EQ(name, VBUFF_getErrorName(r));
    EXPECT_EQ(name, VARNv05_getErrorName(r));
    EXPECT_EQ(name, HUFv07_getErrorName(r));
    EXPECT_EQ(name, VBUFFv04_getErrorName(r));
  }
}

TEST(Version, Queries) {
  // The number packs the string's parts as 1 * 10000 + 5 * 100 + 5, so both expectations change
  // together on a version bump.
  EXPECT_EQ(VARN_versionNumber(), 10505u);
  EXPECT_STREQ(VARN_versionString(), "1.5.5");
  EXPECT_EQ(FSE_versionNumber(), 900u);
  EXPECT_EQ(VARN_XXH_versionNumber(), 801u);
}

}  // namespace
