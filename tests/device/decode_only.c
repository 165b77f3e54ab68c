/* Decoding through libvarn_decoder, the decoder-only library: the fixed
 * frames of fixtures.h one-shot, through the bufferless and the buffered
 * streaming decoder (1-byte pieces), with a dictionary by content and
 * digested, the frame queries, and the legacy decoders unless the library
 * was built without them (FIXTURES_NO_LEGACY). Exits non-zero on a failure. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "all_public_headers.h"
#include "corpus.h"
#include "fixtures.h"

/* Tallies the checks: each result goes through check, which raises one of two counters and lets
   the run go on, and main turns a nonzero failed count into exit status 1. checkFrames judges the
   large text by size and XXH64 alone, but regenerates the dictionary and the small input from
   corpus.h and compares the small one byte for byte. Its streaming, bufferless and dictionary
   steps share one decompression context, one after the other. */
static int passed, failed;

static void check(int ok, const char* what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    printf("FAIL %s\n", what);
  }
}

static void checkFrames(void) {
  /* The 16 spare bytes of out let the streaming loop offer room past the content, so that an
     overlong result shows as a wrong position. */
  static uint8_t out[FIXTURE_TEXT_SIZE + 16], dict[FIXTURE_DICT_SIZE], small[FIXTURE_SMALL_SIZE];
  VARN_DCtx* const dctx = VARN_createDCtx();
  size_t r;

  check(VARN_isFrame(kFrameText, sizeof kFrameText), "frame magic");
  check(VARN_getFrameContentSize(kFrameText, sizeof kFrameText) == FIXTURE_TEXT_SIZE, "content size");
  check(VARN_findFrameCompressedSize(kFrameText, sizeof kFrameText) == sizeof kFrameText, "frame size");
  r = VARN_decompress(out, sizeof out, kFrameText, sizeof kFrameText);
  check(r == FIXTURE_TEXT_SIZE && VARN_XXH64(out, r, 0) == FIXTURE_TEXT_XXH64, "one-shot decoding");
  r = VARN_decompress(out, FIXTURE_TEXT_SIZE - 1, kFrameText, sizeof kFrameText);
  check(VARN_isError(r), "a destination one byte short is an error");
  r = VARN_decompress(out, sizeof out, kFrameText, sizeof kFrameText - 1);
  check(VARN_isError(r), "a truncated frame is an error");

  { /* buffered streaming, one byte in and one byte out at a time */
    VARN_InBuffer in;
    VARN_OutBuffer o;
    in.src = kFrameText;
    in.size = 0;
    in.pos = 0;
    o.dst = out;
    o.size = 0;
    o.pos = 0;
    r = 1;
    /* The sizes mark the end of each window, not the length of a piece: raising one by 1 offers
       one more byte while pos stays with the decoder. A result of 0 means the frame is complete,
       hence the start value of 1. */
    while (!VARN_isError(r) && r != 0 && o.pos <= FIXTURE_TEXT_SIZE) {
      if (in.size < sizeof kFrameText) ++in.size;
      if (o.size < sizeof out) ++o.size;
      r = VARN_decompressStream(dctx, &o, &in);
    }
    check(r == 0 && o.pos == FIXTURE_TEXT_SIZE && VARN_XXH64(out, o.pos, 0) == FIXTURE_TEXT_XXH64,
          "streaming decoding in 1-byte pieces");
  }

  { /* bufferless streaming: exactly the sizes the decoder asks for */
    size_t in = 0, produced = 0;
    int ok = !VARN_isError(VARN_decompressBegin(dctx));
    while (ok) {
      size_t const want = VARN_nextSrcSizeToDecompress(dctx);
      if (want == 0) break;
      r = VARN_decompressContinue(dctx, out + produced, sizeof out - produced, kFrameText + in, want);
      ok = !VARN_isError(r) && in + want <= sizeof kFrameText;
      in += want;
      /* On failure r is an error code, a huge size_t, and must not be added to the offset. */
      produced += ok ? r : 0;
    }
    check(ok && produced == FIXTURE_TEXT_SIZE && VARN_XXH64(out, produced, 0) == FIXTURE_TEXT_XXH64,
          "bufferless decoding");
  }

  /* Seeds 77 and 1 must stay those of checkFixtureFrames in roundtrip.c, which rebuilds
     kFrameRawDict from the same bytes. */
  corpusText(dict, sizeof dict, 77);
  corpusText(small, sizeof small, 1);
  r = VARN_decompress_usingDict(dctx, out, sizeof out, kFrameRawDict, sizeof kFrameRawDict, dict, sizeof dict);
  check(r == sizeof small && memcmp(out, small, r) == 0, "decoding with a dictionary");
  {
    VARN_DDict* const ddict = VARN_createDDict(dict, sizeof dict);
    r = VARN_decompress_usingDDict(dctx, out, sizeof out, kFrameRawDict, sizeof kFrameRawDict, ddict);
    check(r == sizeof small && memcmp(out, small, r) == 0, "decoding with a digested dictionary");
    VARN_freeDDict(ddict);
  }
  r = VARN_decompress(out, sizeof out, kFrameRawDict, sizeof kFrameRawDict);
  check(VARN_isError(r), "a dictionary frame without its dictionary is an error");
  VARN_freeDCtx(dctx);
}

#ifndef FIXTURES_NO_LEGACY
static void checkLegacy(void) {
  size_t i;
  for (i = 0; i < sizeof kLegacyFrames / sizeof kLegacyFrames[0]; ++i) {
    const LegacyFrame* const f = &kLegacyFrames[i];
    static uint8_t out[FIXTURE_LEGACY_CONTENT_SIZE];
    size_t const r = f->decode(out, sizeof out, f->frame, f->frameSize);
    /* The size test comes first, so an error code is never used as a length to hash. */
    check(r == f->contentSize && VARN_XXH64(out, r, 0) == f->contentDigest, f->name);
  }
}
#endif

int main(void) {
  check(VARN_versionNumber() == VARN_VERSION_NUMBER, "version");
  /* An error is a negated code in a size_t: code 20 is returned as SIZE_MAX - 19. */
  check(strcmp(VARN_getErrorName((size_t)0 - 20), "Data corruption detected") == 0, "error names");
  checkFrames();
#ifndef FIXTURES_NO_LEGACY
  checkLegacy();
#endif
  printf("decoder-only library: %d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
