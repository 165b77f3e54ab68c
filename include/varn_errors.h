/*
 * varn_errors.h - the error codes of the VARN library.
 *
 * Every operation that returns a byte count returns a size_t; the 119 highest
 * values of that type are errors. VARN_isError() (or any family's isError)
 * tells them apart, VARN_getErrorCode() extracts the code below, and
 * VARN_getErrorName() / VARN_getErrorString() give the fixed message text.
 * Codes and their numbers are stable from release to release; messages are
 * for people, not for comparison.
 *
 *   size_t r = VARN_decompress(dst, cap, src, srcSize);
 *   if (VARN_isError(r)) {
 *     if (VARN_getErrorCode(r) == VARN_errDestinationTooSmall) grow_and_retry();
 *     else report(VARN_getErrorName(r));
 *   }
 */
#ifndef VARN_ERRORS_H
#define VARN_ERRORS_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#  define VARN_API __attribute__((visibility("default")))
#else
#  define VARN_API
#endif

/* Error codes. The numbering has gaps; unassigned numbers up to 119 are still
 * errors when returned, with the message "Unspecified error code". */
typedef enum {
  VARN_errNone = 0,
  VARN_errGeneric = 1, /* failure without a more specific code */
  VARN_errUnknownMagic = 10, /* not a frame (or a frame of an older format version) */
  VARN_errUnsupportedVersion = 12,    /* never returned by this library */
  VARN_errUnsupportedFrameParameter = 14, /* a reserved bit or value in a frame header */
  VARN_errFrameNeedsTooMuchMemory = 16, /* window above the decoder's limit */
  VARN_errCorruptData = 20,
  VARN_errChecksumMismatch = 22, /* the content does not match the frame's checksum */
  VARN_errBadLiteralsHeader = 24,
  VARN_errCorruptDictionary = 30, /* invalid tables in a structured dictionary */
  VARN_errDictionaryMismatch = 32, /* the frame needs another dictionary (or one) */
  VARN_errDictionaryTrainingFailed = 34,
  VARN_errUnsupportedParameter = 40, /* unknown parameter id, or a value this build does not support */
  VARN_errUnsupportedParameterCombination = 41,
  VARN_errParameterOutOfBounds = 42,
  VARN_errExcessiveTableLog = 44, /* entropy coders: table log above the limit */
  VARN_errExcessiveMaxSymbol = 46, /* entropy coders: symbol above the limit */
  VARN_errInsufficientMaxSymbol = 48, /* entropy coders: a symbol above the caller's largest */
  VARN_errBufferStabilityViolated = 50, /* a stable compression-stream buffer moved or changed size */
  VARN_errOperationAtWrongStage = 60, /* not allowed now (for example during a frame) */
  VARN_errContextNotInitialized = 62,
  VARN_errOutOfMemory = 64, /* allocation failed, or a static object is too small */
  VARN_errInsufficientWorkspace = 66,
  VARN_errDestinationTooSmall = 70,
  VARN_errWrongSourceSize = 72, /* truncated input, trailing bytes, or a size that breaks a pledge or limit */
  VARN_errNullDestination = 74, /* null output buffer with a non-zero size */
  VARN_errStalledOutputFull = 80, /* streaming made no progress: the output has no room */
  VARN_errStalledInputEmpty = 82, /* streaming made no progress: no input given */
  VARN_errExcessiveFrameIndex = 100, /* never returned by this library (kept for the numbering) */
  VARN_errSeekIoFailure = 102,        /* never returned by this library */
  VARN_errWrongDestinationBuffer = 104, /* the stable output of a decompression stream moved */
  VARN_errWrongSourceBuffer = 105,    /* never returned by this library */
  VARN_errExternalProducerFailed = 106, /* a registered sequence producer failed, without fallback */
  VARN_errInvalidExternalSequences = 107, /* caller sequences cannot describe the input */
  VARN_errMaxCode = 120 /* never returned: one above the largest error code */
} VARN_ErrorKind;

/* Message of an error code; "Unspecified error code" for unassigned numbers.
 * Static strings: never freed. The two names are one function. */
VARN_API const char* ERR_getErrorString(VARN_ErrorKind code);
VARN_API const char* VARN_getErrorString(VARN_ErrorKind code);

#ifdef __cplusplus
}
#endif
#endif /* VARN_ERRORS_H */
