/* One pass through every public surface of libvarn_shared, written in C99
 * against the installed headers only, for the device builds (clang, lld and
 * musl on aarch64, run under qemu) and the host builds alike:
 *   - frames of generated inputs at a few levels and parameters, compared
 *     with the XXH64 digests and sizes held by the suite's frame-digest test
 *     (the frames are byte-identical on every architecture and toolchain);
 *   - one-shot and streaming round trips (streams fed and drained in pieces
 *     down to one byte), frame queries;
 *   - dictionaries trained by each trainer, digested, used both ways;
 *   - the legacy decoders on the fixed frames of fixtures.h;
 *   - the deprecated buffered interface;
 *   - the entropy coders (histogram, FSE, Huffman) round trip.
 * Prints one line per failed check and a closing count; exits non-zero on
 * any failure. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "all_public_headers.h"
#include "corpus.h"
#include "fixtures.h"

/* Drives the encoder, the decoders and the entropy coders over inputs made by corpus.h from fixed
   seeds. Some results are held against stored sizes, digests and frames, which pin the exact bytes
   the encoder emits; the others only have to come back equal to their source. The groups called by
   main create and free their own contexts and share nothing but the two counters, so one can be
   moved or dropped without touching the rest. A failed check does not end the run; only a failed
   allocation in xmalloc does. */
static int passed, failed;

static void check(int ok, const char* what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    printf("FAIL %s\n", what);
  }
}

/* Callers use the result untested, since running out of memory ends the program with status 2,
   apart from the 1 that main returns for failed checks. A request for 0 bytes becomes 1, because
   malloc(0) may return NULL without any shortage. */
static void* xmalloc(size_t n) {
  void* p = malloc(n ? n : 1);
  if (!p) {
    printf("out of memory\n");
    exit(2);
  }
  return p;
}

/* --- Frame digests ------------------------------------------------------- */

typedef enum { inSmall, inText, inBinary, inRandom, inMedium } Input;

/* One compression whose output is fixed to the byte: frameSize and digest describe the compressed
   frame, not the input. A param of 0 leaves the level as the only setting, and value is then
   ignored. */
typedef struct {
  const char* name;
  Input input;
  int level;
  VARN_CParamId param; /* 0: none */
  int value;
  size_t frameSize;
  unsigned long long digest;
} DigestRow;

/* Rows of the frame-digest test: the fast, middle and strong levels, the row
 * matcher (the vector tag comparison) and the optimal parser. */
static const DigestRow kDigests[] = {
    {"small/L3", inSmall, 3, (VARN_CParamId)0, 0, 90, 0x607bf39935d2d8d1ull},
    {"text/L-5", inText, -5, (VARN_CParamId)0, 0, 81200, 0x87b7a13aed5e890eull},
    {"text/L1", inText, 1, (VARN_CParamId)0, 0, 66471, 0x7f8d71df83375c2full},
    {"text/L3", inText, 3, (VARN_CParamId)0, 0, 63741, 0x766a245386eb75a8ull},
    {"text/L5/rowOn", inText, 5, VARN_p_rowMatching, VARN_switchOn, 59894, 0x9e8088146b9844dfull},
    {"text/L9/rowOn", inText, 9, VARN_p_rowMatching, VARN_switchOn, 59757, 0x923bd8f5341afc84ull},
    {"text/L12", inText, 12, (VARN_CParamId)0, 0, 58401, 0x111d79867cb76103ull},
    {"binary/L3", inBinary, 3, (VARN_CParamId)0, 0, 52794, 0x4edea5eebbe6127aull},
    {"random/L1", inRandom, 1, (VARN_CParamId)0, 0, 40010, 0x75cd2704ec024526ull},
    {"medium/L16", inMedium, 16, (VARN_CParamId)0, 0, 27274, 0x272956d549a42334ull},
    {"medium/L19", inMedium, 19, (VARN_CParamId)0, 0, 27160, 0x6d5f50e7d8eed726ull},
};

/* Fills buf and returns the length used; buf must hold 200000 bytes, the largest case. The lengths
   and seeds are part of what the digests in kDigests stand for, so changing one invalidates the
   rows of that input. The default case serves inMedium. */
static size_t makeInput(Input in, uint8_t* buf) {
  switch (in) {
    case inSmall: corpusText(buf, 100, 1); return 100;
    case inText: corpusText(buf, 200000, 2); return 200000;
    case inBinary: corpusBinary(buf, 120000, 3); return 120000;
    case inRandom: corpusRandom(buf, 40000, 5); return 40000;
    default: corpusMedium(buf); return 65536;
  }
}

static void checkDigests(void) {
  static uint8_t src[200000];
  /* Sized for the largest input, so one frame buffer serves all rows. */
  size_t const cap = VARN_compressBound(sizeof src);
  uint8_t* const frame = (uint8_t*)xmalloc(cap);
  uint8_t* const back = (uint8_t*)xmalloc(sizeof src);
  VARN_CCtx* const cctx = VARN_createCCtx();
  size_t i;
  for (i = 0; i < sizeof kDigests / sizeof kDigests[0]; ++i) {
    const DigestRow* const row = &kDigests[i];
    size_t const n = makeInput(row->input, src);
    size_t r;
    char what[96];
    /* Parameters stay set on a context from one frame to the next. Without this reset the row
       matching switched on for text/L9/rowOn would still be on for text/L12 and could change its
       digest. */
    VARN_CCtx_reset(cctx, VARN_resetEverything);
    VARN_CCtx_setParameter(cctx, VARN_p_level, row->level);
    if (row->param) VARN_CCtx_setParameter(cctx, row->param, row->value);
    r = VARN_compress2(cctx, frame, cap, src, n);
    /* Built before the check so that a failing row prints what the encoder produced, for example
       "digest text/L3: size 63741, XXH64 766a245386eb75a8", ready to compare with the table. An
       error prints as zeros, because r is then no length that could be hashed. */
    snprintf(what, sizeof what, "digest %s: size %lu, XXH64 %016llx", row->name,
             (unsigned long)(VARN_isError(r) ? 0 : r), VARN_isError(r) ? 0ull : (unsigned long long)VARN_XXH64(frame, r, 0));
    check(!VARN_isError(r) && r == row->frameSize && VARN_XXH64(frame, r, 0) == row->digest, what);
    if (VARN_isError(r)) continue;
    /* r is the frame size going in and the decoded size coming out. This second check tells a
       frame that merely differs from one that no longer decodes. */
    r = VARN_decompress(back, sizeof src, frame, r);
    check(r == n && memcmp(back, src, n) == 0, row->name);
  }
  VARN_freeCCtx(cctx);
  free(back);
  free(frame);
}

/* The frames that the decoder-only program decodes are what the encoder
 * makes today. */
static void checkFixtureFrames(void) {
  static uint8_t text[FIXTURE_TEXT_SIZE], dict[FIXTURE_DICT_SIZE], small[FIXTURE_SMALL_SIZE];
  /* The 64 spare bytes let a slightly larger frame be written and fail on its size. If it grows
     beyond them, r is an error code and fails the same comparison. */
  static uint8_t frame[sizeof kFrameText + 64];
  VARN_CCtx* const cctx = VARN_createCCtx();
  size_t r;
  /* Seeds 22, 77 and 1 belong to the stored frames; a new seed or length needs new fixtures. */
  corpusText(text, sizeof text, 22);
  corpusText(dict, sizeof dict, 77);
  corpusText(small, sizeof small, 1);
  VARN_CCtx_setParameter(cctx, VARN_p_level, 3);
  VARN_CCtx_setParameter(cctx, VARN_p_storeChecksum, 1);
  r = VARN_compress2(cctx, frame, sizeof frame, text, sizeof text);
  check(r == sizeof kFrameText && memcmp(frame, kFrameText, r) == 0, "fixture frame of the text");
  /* Drops the checksum setting, which the dictionary frame is made without, and the level too, so
     the level has to be set again. */
  VARN_CCtx_reset(cctx, VARN_resetEverything);
  VARN_CCtx_setParameter(cctx, VARN_p_level, 3);
  VARN_CCtx_loadDictionary(cctx, dict, sizeof dict);
  r = VARN_compress2(cctx, frame, sizeof frame, small, sizeof small);
  check(r == sizeof kFrameRawDict && memcmp(frame, kFrameRawDict, r) == 0, "fixture frame with a dictionary");
  VARN_freeCCtx(cctx);
}

/* --- One-shot, streaming, frame queries ---------------------------------- */

static void checkOneShotAndStreaming(void) {
  enum { kSize = 30000 };
  static uint8_t src[kSize], back[kSize], medium[65536];
  size_t const cap = VARN_compressBound(kSize);
  uint8_t* const frame = (uint8_t*)xmalloc(cap);
  int const levels[] = {-3, 1, 3, 7, 13, 19, 22};
  size_t li, r, fsize;
  corpusMedium(medium); /* the first 30000 bytes of the 64 KB input */
  /* One round of corpusMedium is 9000 + 5000 + 700 = 14700 bytes, so 30000 bytes take in two whole
     rounds and the first 600 bytes of a third: all three kinds of data are present. */
  memcpy(src, medium, kSize);

  for (li = 0; li < sizeof levels / sizeof levels[0]; ++li) {
    r = VARN_compress(frame, cap, src, kSize, levels[li]);
    check(!VARN_isError(r), "one-shot compression");
    /* The checks below use r as a frame length, which an error code is not. */
    if (VARN_isError(r)) continue;
    check(VARN_getFrameContentSize(frame, r) == kSize, "frame content size");
    check(VARN_findFrameCompressedSize(frame, r) == r, "frame compressed size");
    check(VARN_decompress(back, kSize, frame, r) == kSize && memcmp(back, src, kSize) == 0, "one-shot round trip");
  }

  { /* streaming compression in 7-byte pieces with a flush, then 1-byte decoding */
    VARN_CCtx* const cctx = VARN_createCCtx();
    VARN_DCtx* const dctx = VARN_createDCtx();
    VARN_OutBuffer out;
    VARN_InBuffer in;
    size_t pos = 0, ok = 1;
    out.dst = frame;
    out.size = cap;
    out.pos = 0;
    VARN_CCtx_setParameter(cctx, VARN_p_level, 5);
    VARN_CCtx_setParameter(cctx, VARN_p_storeChecksum, 1);
    while (pos < kSize && ok) {
      /* 30000 is 4285 pieces of 7 bytes and a last one of 5. */
      size_t const piece = kSize - pos < 7 ? kSize - pos : 7;
      in.src = src + pos;
      in.size = piece;
      in.pos = 0;
      r = VARN_compressStream2(cctx, &out, &in, pos == kSize / 2 ? VARN_flushNow : VARN_keepGoing);
      /* The loop moves on by a whole piece and never offers a remainder again, so input left
         unread would be lost from the stream; it counts as a failure. */
      if (VARN_isError(r) || in.pos != piece) ok = 0;
      pos += piece;
    }
    /* No input is left, but the frame still has to be closed. The call is repeated until it
       returns 0, as a single one may leave bytes to be written. */
    in.src = src;
    in.size = 0;
    in.pos = 0;
    do {
      r = VARN_compressStream2(cctx, &out, &in, VARN_finishFrame);
    } while (!VARN_isError(r) && r != 0);
    check(ok && r == 0, "streaming compression");
    fsize = out.pos;

    in.src = frame;
    in.size = 0;
    in.pos = 0;
    out.dst = back;
    out.size = 0;
    out.pos = 0;
    r = 1;
    while (in.pos < fsize && !VARN_isError(r)) {
      /* Both ends are derived from pos, so a byte the decoder did not take is offered again rather
         than skipped. Once back is full, out.size equals out.pos and no room is offered, which
         keeps the write inside the buffer. */
      in.size = in.pos + 1;
      out.size = out.pos < kSize ? out.pos + 1 : out.pos;
      r = VARN_decompressStream(dctx, &out, &in);
    }
    /* With room for one byte per call, the decoder can have read the whole frame and still hold
       decoded output. These calls bring no new input and only make room, until the result is 0 or
       back is full. */
    while (!VARN_isError(r) && r != 0 && out.pos < kSize) { /* drain what is held */
      out.size = out.pos + 1;
      r = VARN_decompressStream(dctx, &out, &in);
    }
    check(r == 0 && out.pos == kSize && memcmp(back, src, kSize) == 0, "streaming round trip in 1-byte pieces");
    VARN_freeDCtx(dctx);
    VARN_freeCCtx(cctx);
  }
  free(frame);
}

/* --- Dictionaries and training ------------------------------------------- */

static void checkDictionaries(void) {
  enum { kSamples = 400, kSampleSize = 300, kDictCap = 8192 };
  uint8_t* const samples = (uint8_t*)xmalloc(kSamples * kSampleSize);
  /* The samples lie end to end without gaps, and the trainers find their borders from this array
     alone: sample i starts at i * 300. */
  size_t sizes[kSamples];
  uint8_t* const dict = (uint8_t*)xmalloc(kDictCap);
  uint8_t frame[1024], back[kSampleSize];
  unsigned i;
  int trainer;
  /* Seeds run from 1000 to 1039, so the 400 samples are 40 different texts, each present ten
     times; samples 7 and 47 are equal, for instance. This repetition gives the trainers content
     worth keeping. */
  for (i = 0; i < kSamples; ++i) {
    /* Records that share a template and differ in their fields. */
    corpusText(samples + i * kSampleSize, kSampleSize, 1000 + i % 40);
    sizes[i] = kSampleSize;
  }
  for (trainer = 0; trainer < 4; ++trainer) {
    size_t dsize;
    const char* name;
    if (trainer == 0) {
      VDICT_CoverParams p;
      memset(&p, 0, sizeof p);
      p.segmentSize = 200;
      p.dmerSize = 8;
      name = "COVER";
      dsize = VDICT_trainFromBuffer_cover(dict, kDictCap, samples, sizes, kSamples, p);
    } else if (trainer == 1) {
      VDICT_FastCoverParams p;
      memset(&p, 0, sizeof p);
      p.segmentSize = 200;
      p.dmerSize = 8;
      name = "FASTCOVER";
      dsize = VDICT_trainFromBuffer_fastCover(dict, kDictCap, samples, sizes, kSamples, p);
    } else if (trainer == 2) {
      VDICT_LegacyParams p;
      memset(&p, 0, sizeof p);
      name = "suffix-array";
      dsize = VDICT_trainFromBuffer_legacy(dict, kDictCap, samples, sizes, kSamples, p);
    } else {
      name = "raw content";
      /* No training here: 4000 bytes are the first 13 samples and 100 bytes of the next. Sample 7,
         compressed below, lies at 2100 to 2399 and so is wholly inside this dictionary. */
      memcpy(dict, samples, 4000);
      dsize = 4000;
    }
    check(!VDICT_isError(dsize) && dsize > 0, name);
    if (VDICT_isError(dsize) || dsize == 0) continue;
    {
      VARN_CDict* const cdict = VARN_createCDict(dict, dsize, 3);
      VARN_DDict* const ddict = VARN_createDDict(dict, dsize);
      VARN_CCtx* const cctx = VARN_createCCtx();
      VARN_DCtx* const dctx = VARN_createDCtx();
      const uint8_t* const sample = samples + 7 * kSampleSize;
      size_t const c = VARN_compress_usingCDict(cctx, frame, sizeof frame, sample, kSampleSize, cdict);
      /* The plain frame goes to the upper half because the dictionary frame in the lower half is
         decoded further down. Samples of 300 bytes fit this split; a larger kSampleSize means
         looking at it again. */
      size_t const plain = VARN_compress(frame + 512, sizeof frame - 512, sample, kSampleSize, 3);
      check(!VARN_isError(c) && c < plain, "a dictionary frame is smaller than a plain one");
      if (!VARN_isError(c)) {
        /* The two IDs are compared with each other and not with a fixed value, since trained
           dictionaries and raw content both pass here. */
        check(VARN_getDictID_fromFrame(frame, c) == VARN_getDictID_fromDDict(ddict), "dictionary ID");
        check(VARN_decompress_usingDDict(dctx, back, sizeof back, frame, c, ddict) == kSampleSize &&
                  memcmp(back, sample, kSampleSize) == 0,
              "dictionary round trip (digested)");
        check(VARN_decompress_usingDict(dctx, back, sizeof back, frame, c, dict, dsize) == kSampleSize &&
                  memcmp(back, sample, kSampleSize) == 0,
              "dictionary round trip (by content)");
      }
      VARN_freeDCtx(dctx);
      VARN_freeCCtx(cctx);
      VARN_freeDDict(ddict);
      VARN_freeCDict(cdict);
    }
  }
  free(dict);
  free(samples);
}

/* --- Legacy decoders and the deprecated buffered interface --------------- */

static void checkLegacy(void) {
  size_t i;
  for (i = 0; i < sizeof kLegacyFrames / sizeof kLegacyFrames[0]; ++i) {
    const LegacyFrame* const f = &kLegacyFrames[i];
    uint8_t* const out = (uint8_t*)xmalloc(f->contentSize);
    size_t const r = f->decode(out, f->contentSize, f->frame, f->frameSize);
    /* The digest has to be taken before the next call, which is handed the same buffer. */
    check(r == f->contentSize && VARN_XXH64(out, r, 0) == f->contentDigest, f->name);
    /* The current one-shot decoder never takes legacy frames. */
    check(VARN_isError(VARN_decompress(out, f->contentSize, f->frame, f->frameSize)), "legacy frame refused");
    free(out);
  }
}

static void checkBuffered(void) {
  enum { kSize = 20000 };
  static uint8_t src[kSize], frame[kSize + 1024], back[kSize];
  VBUFF_CCtx* const c = VBUFF_createCCtx();
  VBUFF_DCtx* const d = VBUFF_createDCtx();
  size_t inPos = 0, outPos = 0, r;
  int ok = !VBUFF_isError(VBUFF_compressInit(c, 4));
  corpusText(src, kSize, 9);
  while (ok && inPos < kSize) {
    size_t inSize = kSize - inPos < 1000 ? kSize - inPos : 1000;
    /* Both sizes work in two directions: they go in as bytes offered and room available, and come
       back as bytes read and bytes written. They are therefore set anew on each turn, and the
       positions advance by what came back. */
    size_t outSize = sizeof frame - outPos;
    r = VBUFF_compressContinue(c, frame + outPos, &outSize, src + inPos, &inSize);
    ok = !VBUFF_isError(r);
    inPos += inSize;
    outPos += outSize;
  }
  if (ok) {
    size_t outSize = sizeof frame - outPos;
    /* Called once, so 0 is required: any other result means that part of the frame is still
       waiting or that the call failed. */
    ok = VBUFF_compressEnd(c, frame + outPos, &outSize) == 0;
    outPos += outSize;
  }
  check(ok, "buffered compression");
  if (ok) {
    size_t const fsize = outPos;
    ok = !VBUFF_isError(VBUFF_decompressInit(d));
    inPos = outPos = 0;
    while (ok && inPos < fsize) {
      /* Pieces of 333 bytes do not line up with the 1000-byte pieces used for writing. */
      size_t inSize = fsize - inPos < 333 ? fsize - inPos : 333;
      size_t outSize = kSize - outPos;
      r = VBUFF_decompressContinue(d, back + outPos, &outSize, frame + inPos, &inSize);
      ok = !VBUFF_isError(r);
      inPos += inSize;
      outPos += outSize;
    }
    /* The loop ends when the input is used up, whatever the last result was, so completeness is
       judged here by the output's size and content. */
    check(ok && outPos == kSize && memcmp(back, src, kSize) == 0, "buffered round trip");
  }
  VBUFF_freeDCtx(d);
  VBUFF_freeCCtx(c);
}

/* --- Entropy coders ------------------------------------------------------- */

static void checkEntropyCoders(void) {
  enum { kSize = 20000 };
  static uint8_t src[kSize], coded[kSize + 1024], back[kSize];
  /* maxSymbol goes in as the last index of counts and comes back as the largest byte value found. */
  unsigned counts[256], maxSymbol = 255;
  size_t r;
  corpusText(src, kSize, 11);

  r = HIST_count(counts, &maxSymbol, src, kSize);
  /* corpusText emits lower-case letters, digits, comma, full stop, space and newline, so nothing
     above 'y' (121) can occur. */
  check(!HIST_isError(r) && maxSymbol < 128 && counts[' '] > 0, "histogram");

  { /* FSE: description, table, stream; decoded back in one call */
    short norm[256];
    unsigned const tableLog = FSE_optimalTableLog(11, kSize, maxSymbol);
    /* Room for a table log of 12 and symbols up to 255, which covers the limit of 11 asked for
       above. */
    static FSE_CTable ct[FSE_CTABLE_WORDS(12, 255)];
    /* Declared as unsigned for alignment, with the byte count divided by 4 and one element to
       spare. The table build uses it first and the decoder afterwards. */
    static unsigned wksp[21524 / 4 + 1];
    size_t desc, stream = 0;
    r = FSE_normalizeCount(norm, tableLog, counts, kSize, maxSymbol, 1);
    /* An error from normalizing is carried on in desc, so one test covers both steps. stream stays
       0 if a step before the encoding fails, and the check below reports that. */
    desc = FSE_isError(r) ? r : FSE_writeNCount(coded, sizeof coded, norm, maxSymbol, tableLog);
    if (!FSE_isError(desc) && !FSE_isError(FSE_buildCTable_wksp(ct, norm, maxSymbol, tableLog, wksp, sizeof wksp)))
      stream = FSE_compress_usingCTable(coded + desc, sizeof coded - desc, src, kSize, ct);
    check(!FSE_isError(desc) && stream > 0 && desc + stream < kSize, "FSE encoding");
    if (stream > 0) {
      /* The description and the stream are passed as one run of bytes, because the decoder reads
         the description itself to rebuild its table. */
      r = FSE_decompress_wksp_bmi2(back, kSize, coded, desc + stream, 12, wksp, sizeof wksp, 0);
      check(r == kSize && memcmp(back, src, kSize) == 0, "FSE round trip");
    }
  }

  { /* Huffman: four streams, decoded by both table kinds and both loops */
    static unsigned long long hwksp[HUF_COMPRESS_WORKSPACE_BYTES / 8]; /* 8-byte aligned */
    static unsigned dwksp[2124 / 4 + 1];
    static HUF_DTable dt[1 + (1 << 12)];
    size_t const blockSize = 16000; /* a literals block is at most 128 KiB */
    size_t c = HUF_compress4X_repeat(coded, sizeof coded, src, blockSize, 255, 11, hwksp, sizeof hwksp, NULL, NULL, 0);
    int flags;
    check(!HUF_isError(c) && c > 1 && c < blockSize, "Huffman encoding");
    /* The step is the flag itself, so there are exactly two passes, with flags 0 and with
       VARN_hufFlagNoFastLoop. The tests on c skip both when there is no coded stream to read. */
    for (flags = 0; flags <= VARN_hufFlagNoFastLoop && c > 1 && !HUF_isError(c); flags += VARN_hufFlagNoFastLoop) {
      int kind;
      for (kind = 0; kind < 2; ++kind) {
        size_t d;
        /* Must come before the capacity byte is written, or it would wipe it. Clearing also keeps
           the table of one pass from leaking into the next. The array is one header cell and 4096
           entries, matching a capacity log of 12. */
        memset(dt, 0, sizeof dt);
        ((unsigned char*)dt)[0] = 12; /* capacity log of the table */
        d = kind == 0 ? HUF_readDTableX1_wksp(dt, coded, c, dwksp, sizeof dwksp, flags)
                      : HUF_readDTableX2_wksp(dt, coded, c, dwksp, sizeof dwksp, flags);
        /* d is the length of the table description, so the four streams start at coded + d and
           take c - d bytes. The same call serves both kinds of table. An error from reading the
           table passes through r and fails the size test. */
        r = HUF_isError(d) ? d : HUF_decompress4X_usingDTable(back, blockSize, coded + d, c - d, dt, flags);
        check(r == blockSize && memcmp(back, src, blockSize) == 0,
              kind == 0 ? "Huffman round trip (single-symbol table)" : "Huffman round trip (double-symbol table)");
      }
    }
  }
}

int main(void) {
  check(VARN_versionNumber() == VARN_VERSION_NUMBER, "version");
  check(VARN_XXH_versionNumber() == 801, "xxHash version");
  checkDigests();
  checkFixtureFrames();
  checkOneShotAndStreaming();
  checkDictionaries();
  checkLegacy();
  checkBuffered();
  checkEntropyCoders();
  printf("device round trip: %d passed, %d failed\n", passed, failed);
  /* Status 1 means at least one failed check; the counts printed above are missing only when
     xmalloc ended the run. */
  return failed ? 1 : 0;
}
