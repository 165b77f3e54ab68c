/*
 * varn_errors.h - the error codes of the VARN library.
 *
 * Every operation that returns a byte count returns a size_t; the 119 highest
 * values of that type are errors. VARN_isError() (or any family's isError)
 * tells them apart, VARN_getErrorCode() extracts the code below, and
 * VARN_getErrorName() / VARN_getErrorString() give the fixed message text.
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
  VARN_errGeneric = 1,
  VARN_errUnknownMagic = 10,
  VARN_errUnsupportedVersion = 12,
  VARN_errUnsupportedFrameParameter = 14,
  VARN_errFrameNeedsTooMuchMemory = 16,
  VARN_errCorruptData = 20,
  VARN_errChecksumMismatch = 22,
  VARN_errBadLiteralsHeader = 24,
  VARN_errCorruptDictionary = 30,
  VARN_errDictionaryMismatch = 32,
  VARN_errDictionaryTrainingFailed = 34,
  VARN_errUnsupportedParameter = 40,
  VARN_errUnsupportedParameterCombination = 41,
  VARN_errParameterOutOfBounds = 42,
  VARN_errExcessiveTableLog = 44,
  VARN_errExcessiveMaxSymbol = 46,
  VARN_errInsufficientMaxSymbol = 48,
  VARN_errBufferStabilityViolated = 50,
  VARN_errOperationAtWrongStage = 60,
  VARN_errContextNotInitialized = 62,
  VARN_errOutOfMemory = 64,
  VARN_errInsufficientWorkspace = 66,
  VARN_errDestinationTooSmall = 70,
  VARN_errWrongSourceSize = 72,
  VARN_errNullDestination = 74,
  VARN_errStalledOutputFull = 80,
  VARN_errStalledInputEmpty = 82,
  VARN_errExcessiveFrameIndex = 100,
  VARN_errSeekIoFailure = 102,
  VARN_errWrongDestinationBuffer = 104,
  VARN_errWrongSourceBuffer = 105,
  VARN_errExternalProducerFailed = 106,
  VARN_errInvalidExternalSequences = 107,
  VARN_errMaxCode = 120 /* never returned: one above the largest error code */
} VARN_ErrorKind;

/* Message of an error code; "Unspecified error code" for unassigned numbers. */
VARN_API const char* ERR_getErrorString(VARN_ErrorKind code);
VARN_API const char* VARN_getErrorString(VARN_ErrorKind code);

#ifdef __cplusplus
}
#endif
#endif /* VARN_ERRORS_H */
