/* Generated inputs for the device programs, in C: the same splitmix64 stream
 * and the same makers of text-like, binary-like and random bytes as the
 * suite's frame-digest test (tests/api/frame_digest_test.cpp), so that the
 * digests of its rows can be checked by a program that runs where no C++
 * runtime exists (the musl build, under qemu). Independent copies: a change
 * to either generator shows as a digest mismatch. */
#ifndef VARN_TESTS_DEVICE_CORPUS_H
#define VARN_TESTS_DEVICE_CORPUS_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef struct {
  uint64_t s;
} CorpusRng;

static inline uint64_t corpusNext(CorpusRng* r) {
  uint64_t z = (r->s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
static inline uint32_t corpusBelow(CorpusRng* r, uint32_t n) { return (uint32_t)(corpusNext(r) % n); }

/* Prose-like text: words of syllables from a skewed vocabulary of 400,
 * numbers, punctuation and lines of about 72 columns. */
static inline void corpusText(uint8_t* out, size_t n, uint64_t seed) {
  static const char* const kSyl[] = {"ta", "re", "con", "ion", "st", "ble", "pro", "de", "ma", "ing",
                                     "ver", "al", "ex", "com", "ter", "ly", "na", "si", "ou", "th"};
  static char vocab[400][16];
  CorpusRng rng;
  size_t pos = 0;
  int col = 0, i, k;
  rng.s = seed;
  for (i = 0; i < 400; ++i) {
    int const syl = 1 + (int)corpusBelow(&rng, 4);
    vocab[i][0] = 0;
    for (k = 0; k < syl; ++k) strcat(vocab[i], kSyl[corpusBelow(&rng, 20)]);
  }
  while (pos < n) {
    char w[24];
    size_t len, j;
    uint32_t const r = corpusBelow(&rng, 1000);
    strcpy(w, vocab[(r * r / 1000 * 400u) / 1000]);
    if (corpusBelow(&rng, 12) == 0) sprintf(w, "%u", (unsigned)corpusBelow(&rng, 100000));
    if (corpusBelow(&rng, 9) == 0) strcat(w, corpusBelow(&rng, 3) ? "," : ".");
    len = strlen(w);
    for (j = 0; j < len && pos < n; ++j) out[pos++] = (uint8_t)w[j];
    col += (int)len + 1;
    if (pos < n) out[pos++] = (uint8_t)(col > 72 ? '\n' : ' ');
    if (col > 72) col = 0;
  }
}

/* Binary records of 12 bytes: a counter, a sometimes-changing field, opcode-
 * like bytes and noise. */
static inline void corpusBinary(uint8_t* out, size_t n, uint64_t seed) {
  CorpusRng rng;
  uint32_t a = 0x1000, b = 7;
  size_t pos = 0;
  rng.s = seed;
  while (pos < n) {
    uint8_t rec[12];
    int i;
    a += 1 + corpusBelow(&rng, 40);
    if (corpusBelow(&rng, 5) == 0) b = corpusBelow(&rng, 1u << 20);
    for (i = 0; i < 4; ++i) rec[i] = (uint8_t)(a >> (8 * i));
    for (i = 0; i < 4; ++i) rec[4 + i] = (uint8_t)(b >> (8 * i));
    rec[8] = (uint8_t)(0xE8 + corpusBelow(&rng, 3));
    rec[9] = (uint8_t)(corpusBelow(&rng, 4) ? 0 : corpusNext(&rng));
    rec[10] = (uint8_t)corpusNext(&rng);
    rec[11] = 0xFF;
    for (i = 0; i < 12 && pos < n; ++i) out[pos++] = rec[i];
  }
}

static inline void corpusRandom(uint8_t* out, size_t n, uint64_t seed) {
  CorpusRng rng;
  size_t i;
  rng.s = seed;
  for (i = 0; i < n; ++i) out[i] = (uint8_t)corpusNext(&rng);
}

/* 64 KB of text, binary records and random bytes interleaved. */
static inline void corpusMedium(uint8_t* out) {
  static uint8_t t[9000], b[5000], r[700];
  size_t pos = 0;
  uint64_t s = 500;
  while (pos < 65536) {
    size_t k;
    corpusText(t, sizeof t, ++s);
    corpusBinary(b, sizeof b, ++s);
    corpusRandom(r, sizeof r, ++s);
    for (k = 0; k < sizeof t && pos < 65536; ++k) out[pos++] = t[k];
    for (k = 0; k < sizeof b && pos < 65536; ++k) out[pos++] = b[k];
    for (k = 0; k < sizeof r && pos < 65536; ++k) out[pos++] = r[k];
  }
}

#endif /* VARN_TESTS_DEVICE_CORPUS_H */
