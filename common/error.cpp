// Error messages, the isError / getErrorName queries of every family, and the
// version queries.
//
// There is one code space for the whole library, so every family's query is
// the same body under another name: a result made by any subsystem can be
// tested with any family's isError.
#include "common/error.h"

#include "varn.h"
#include "varn_fse.h"
#include "varn_hist.h"
#include "varn_huf.h"

namespace varn {

// Turns the library's size_t results into yes/no answers, codes and readable text, and exports
// those answers under C names. A result passes through isError or errorCode, which read the code
// from the top of the size_t range, and errorString then maps that code to a message. The family
// macros wrap this one path for each exported name, so the families cannot disagree about a
// result. No state is kept and calls need no order. The messages are string literals: callers
// never free them, and they stay valid for the whole program.
const char* errorString(VARN_ErrorKind code) {
  switch (code) {
    case VARN_errNone: return "No error detected";
    case VARN_errGeneric: return "Error (generic)";
    case VARN_errUnknownMagic: return "Unknown frame descriptor";
    case VARN_errUnsupportedVersion: return "Version not supported";
    case VARN_errUnsupportedFrameParameter: return "Unsupported frame parameter";
    case VARN_errFrameNeedsTooMuchMemory: return "Frame requires too much memory for decoding";
    case VARN_errCorruptData: return "Data corruption detected";
    case VARN_errChecksumMismatch: return "Restored data doesn't match checksum";
    case VARN_errBadLiteralsHeader:
      return "Header of Literals' block doesn't respect format specification";
    case VARN_errCorruptDictionary: return "Dictionary is corrupted";
    case VARN_errDictionaryMismatch: return "Dictionary mismatch";
    case VARN_errDictionaryTrainingFailed: return "Cannot create Dictionary from provided samples";
    case VARN_errUnsupportedParameter: return "Unsupported parameter";
    case VARN_errUnsupportedParameterCombination: return "Unsupported combination of parameters";
    case VARN_errParameterOutOfBounds: return "Parameter is out of bound";
    case VARN_errExcessiveTableLog: return "tableLog requires too much memory : unsupported";
    case VARN_errExcessiveMaxSymbol: return "Unsupported max Symbol Value : too large";
    case VARN_errInsufficientMaxSymbol: return "Specified maxSymbolValue is too small";
    case VARN_errBufferStabilityViolated:
      return "pledged buffer stability condition is not respected";
    case VARN_errOperationAtWrongStage: return "Operation not authorized at current processing stage";
    case VARN_errContextNotInitialized: return "Context should be init first";
    case VARN_errOutOfMemory: return "Allocation error : not enough memory";
    case VARN_errInsufficientWorkspace: return "workSpace buffer is not large enough";
    case VARN_errDestinationTooSmall: return "Destination buffer is too small";
    case VARN_errWrongSourceSize: return "Src size is incorrect";
    case VARN_errNullDestination: return "Operation on NULL destination buffer";
    case VARN_errStalledOutputFull:
      return "Operation made no progress over multiple calls, due to output buffer being full";
    case VARN_errStalledInputEmpty:
      return "Operation made no progress over multiple calls, due to input being empty";
    case VARN_errExcessiveFrameIndex: return "Frame index is too large";
    case VARN_errSeekIoFailure: return "An I/O error occurred when reading/seeking";
    case VARN_errWrongDestinationBuffer: return "Destination buffer is wrong";
    case VARN_errWrongSourceBuffer: return "Source buffer is wrong";
    case VARN_errExternalProducerFailed:
      return "Block-level external sequence producer returned an error code";
    case VARN_errInvalidExternalSequences: return "External sequences are not valid";
    // Catches codes without a case above, including unused numbers within the 1 to 119 error
    // range, so the returned pointer is never null. Because of this default, compilers' usual
    // switch warning stays silent when an enumerator has no case, so a new code needs its message
    // added here by hand.
    default: return "Unspecified error code";
  }
}

namespace {
// Gives C callers exactly 1 or 0. For example, size_t(0) - 119 gives 1, while size_t(0) - 120 is
// just below the error range and gives 0.
unsigned isErrorResult(size_t result) { return isError(result) ? 1u : 0u; }
// Works on successful results too: a size such as 4096 becomes VARN_errNone and yields "No error
// detected", so no isError call is needed first.
const char* errorName(size_t result) { return errorString(errorCode(result)); }
}  // namespace

}  // namespace varn

using varn::errorName;
using varn::isErrorResult;

// Every family's isError / getErrorName, one body each. The legacy families
// are declared here because their headers arrive with their decoders.
#define VARN_ERROR_FAMILY_IS(name) \
  extern "C" VARN_API unsigned name(size_t result) { return isErrorResult(result); }
// Expands to a complete function definition at global scope, which is why the uses below take no
// semicolon and why the using declarations above are needed to find the helpers.
#define VARN_ERROR_FAMILY_NAME(name) \
  extern "C" VARN_API const char* name(size_t result) { return errorName(result); }

// Each line defines one exported symbol, so dropping or renaming one breaks programs that link to
// it. HIST and VARNv01 to VARNv03 get only this test; their results can be named through any
// getErrorName below, since the bodies are the same.
VARN_ERROR_FAMILY_IS(VARN_isError)
VARN_ERROR_FAMILY_IS(FSE_isError)
VARN_ERROR_FAMILY_IS(HUF_isError)
VARN_ERROR_FAMILY_IS(HIST_isError)
VARN_ERROR_FAMILY_IS(VDICT_isError)
VARN_ERROR_FAMILY_IS(VBUFF_isError)
VARN_ERROR_FAMILY_IS(VARNv01_isError)
VARN_ERROR_FAMILY_IS(VARNv02_isError)
VARN_ERROR_FAMILY_IS(VARNv03_isError)
VARN_ERROR_FAMILY_IS(VARNv05_isError)
VARN_ERROR_FAMILY_IS(VARNv06_isError)
VARN_ERROR_FAMILY_IS(VARNv07_isError)
VARN_ERROR_FAMILY_IS(FSEv05_isError)
VARN_ERROR_FAMILY_IS(FSEv06_isError)
VARN_ERROR_FAMILY_IS(FSEv07_isError)
VARN_ERROR_FAMILY_IS(HUFv05_isError)
VARN_ERROR_FAMILY_IS(HUFv07_isError)
VARN_ERROR_FAMILY_IS(VBUFFv04_isError)
VARN_ERROR_FAMILY_IS(VBUFFv05_isError)
VARN_ERROR_FAMILY_IS(VBUFFv06_isError)
VARN_ERROR_FAMILY_IS(VBUFFv07_isError)

VARN_ERROR_FAMILY_NAME(VARN_getErrorName)
VARN_ERROR_FAMILY_NAME(FSE_getErrorName)
VARN_ERROR_FAMILY_NAME(HUF_getErrorName)
VARN_ERROR_FAMILY_NAME(VDICT_getErrorName)
VARN_ERROR_FAMILY_NAME(VBUFF_getErrorName)
VARN_ERROR_FAMILY_NAME(VARNv05_getErrorName)
VARN_ERROR_FAMILY_NAME(VARNv06_getErrorName)
VARN_ERROR_FAMILY_NAME(VARNv07_getErrorName)
VARN_ERROR_FAMILY_NAME(FSEv05_getErrorName)
VARN_ERROR_FAMILY_NAME(FSEv06_getErrorName)
VARN_ERROR_FAMILY_NAME(FSEv07_getErrorName)
VARN_ERROR_FAMILY_NAME(HUFv05_getErrorName)
VARN_ERROR_FAMILY_NAME(HUFv07_getErrorName)
VARN_ERROR_FAMILY_NAME(VBUFFv04_getErrorName)
VARN_ERROR_FAMILY_NAME(VBUFFv05_getErrorName)
VARN_ERROR_FAMILY_NAME(VBUFFv06_getErrorName)
VARN_ERROR_FAMILY_NAME(VBUFFv07_getErrorName)

extern "C" {

// Undoes makeError: size_t(0) - 20 comes back as code 20, and a result that is not an error comes
// back as VARN_errNone.
VARN_API VARN_ErrorKind VARN_getErrorCode(size_t result) { return varn::errorCode(result); }
// Takes a code, not a size_t result; a result goes through VARN_getErrorCode first, or straight to
// a getErrorName function. Both exported names here give the same text.
VARN_API const char* ERR_getErrorString(VARN_ErrorKind code) { return varn::errorString(code); }
VARN_API const char* VARN_getErrorString(VARN_ErrorKind code) { return varn::errorString(code); }

// The value is fixed when the library is built, so a program can compare it with the macro in the
// header it was compiled against.
VARN_API unsigned VARN_versionNumber(void) { return VARN_VERSION_NUMBER; }
// A separate literal, not derived from VARN_VERSION_NUMBER, so a version change has to touch both.
VARN_API const char* VARN_versionString(void) { return "1.5.5"; }
// Has its own constant and does not follow VARN_VERSION_NUMBER.
VARN_API unsigned FSE_versionNumber(void) { return 900; }

}  // extern "C"
