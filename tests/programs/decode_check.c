/* Decodes a file of frames with the library's one-shot decoder and with its
 * streaming decoder (small pieces of input and output), and compares both
 * results with the expected bytes. Used by cli_test.sh to check that frames
 * written by the varn tool (in particular the multi-threaded ones) are read by
 * the library's own decoders, not only by the tool; then decodes it once more
 * within exactly the frame's window (one frame expected).
 * Usage: decode_check FRAMES EXPECTED; exit status 0 when all agree. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "varn.h"

static unsigned char* load(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (!f) return NULL;
  size_t cap = 1 << 20, n = 0, k;
  unsigned char* p = malloc(cap);
  while (p && (k = fread(p + n, 1, cap - n, f)) > 0) {
    n += k;
    if (n == cap) p = realloc(p, cap *= 2);
  }
  fclose(f);
  *size = n;
  return p;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  size_t frameSize, expectedSize;
  unsigned char* frames = load(argv[1], &frameSize);
  unsigned char* expected = load(argv[2], &expectedSize);
  if (!frames || !expected) return 2;
  unsigned char* out = malloc(expectedSize + 1);
  size_t const n = VARN_decompress(out, expectedSize + 1, frames, frameSize);
  if (VARN_isError(n) || n != expectedSize || memcmp(out, expected, n) != 0) {
    fprintf(stderr, "one-shot decoding: %s\n", VARN_isError(n) ? VARN_getErrorName(n) : "wrong bytes");
    return 1;
  }
  VARN_DStream* ds = VARN_createDStream();
  size_t in = 0, done = 0, r = 1;
  unsigned char piece[4093];
  while (in < frameSize || r != 0) {
    VARN_InBuffer input = {frames + in, frameSize - in < 5000 ? frameSize - in : 5000, 0};
    VARN_OutBuffer output = {piece, sizeof piece, 0};
    r = VARN_decompressStream(ds, &output, &input);
    if (VARN_isError(r)) {
      fprintf(stderr, "streaming decoding: %s\n", VARN_getErrorName(r));
      return 1;
    }
    if (done + output.pos > expectedSize || memcmp(expected + done, piece, output.pos) != 0) {
      fprintf(stderr, "streaming decoding: wrong bytes at %zu\n", done);
      return 1;
    }
    done += output.pos;
    in += input.pos;
    if (input.pos == 0 && output.pos == 0 && in == frameSize) break;
  }
  VARN_freeDStream(ds);
  if (done != expectedSize || r != 0) {
    fprintf(stderr, "streaming decoding: %zu of %zu bytes\n", done, expectedSize);
    return 1;
  }
  /* A strict decoder: bufferless, into a ring of the frame's window and two
   * blocks, wrapping as soon as less than a block is left. A frame whose
   * references reach further back than its declared window reads bytes that
   * are overwritten already, and the output differs. (One frame expected.) */
  VARN_FrameHeader fh;
  if (VARN_getFrameHeader(&fh, frames, frameSize) != 0) return 1;
  size_t const room = VARN_BLOCKSIZE_MAX + 64;
  size_t const ringSize = (size_t)fh.windowBytes + 2 * room;
  unsigned char* ring = malloc(ringSize);
  VARN_DCtx* dc = VARN_createDCtx();
  VARN_decompressBegin(dc);
  size_t at = 0, ringPos = 0;
  done = 0;
  for (;;) {
    size_t const want = VARN_nextSrcSizeToDecompress(dc);
    if (want == 0) break;
    if (want > frameSize - at) {
      fprintf(stderr, "strict decoding: truncated\n");
      return 1;
    }
    if (ringSize - ringPos < room) ringPos = 0;
    size_t const n = VARN_decompressContinue(dc, ring + ringPos, room, frames + at, want);
    if (VARN_isError(n)) {
      fprintf(stderr, "strict decoding: %s\n", VARN_getErrorName(n));
      return 1;
    }
    if (done + n > expectedSize || memcmp(expected + done, ring + ringPos, n) != 0) {
      fprintf(stderr, "strict decoding: wrong bytes near %zu (a reference beyond the window?)\n", done);
      return 1;
    }
    at += want;
    ringPos += n;
    done += n;
  }
  VARN_freeDCtx(dc);
  free(ring);
  if (done != expectedSize) {
    fprintf(stderr, "strict decoding: %zu of %zu bytes\n", done, expectedSize);
    return 1;
  }
  free(out);
  free(frames);
  free(expected);
  return 0;
}
