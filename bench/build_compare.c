/* Speed of several builds of the library side by side, in one run: each
 * shared object given on the command line is loaded with dlopen, and the
 * same frames are compressed (by the builds that can) and decompressed by
 * each, alternating builds between repetitions so that machine drift hits
 * all alike. Prints the median MB/s of each build and its ratio to the first.
 * Used to show that a size option (the decoder-only library, unused-section
 * removal) costs no speed.
 *   build_compare LIB.so [LIB.so...]   e.g. libvarn_shared.so libvarn_decoder.so */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "../tests/device/corpus.h"

typedef size_t (*CompressFn)(void*, size_t, const void*, size_t, int);
typedef size_t (*DecompressFn)(void*, size_t, const void*, size_t);
typedef size_t (*BoundFn)(size_t);
typedef unsigned (*IsErrorFn)(size_t);

typedef struct {
  const char* path;
  CompressFn compress;
  DecompressFn decompress;
  IsErrorFn isError;
} Build;

enum { kMaxBuilds = 8, kRuns = 7 };

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int cmpDouble(const void* a, const void* b) {
  double const x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static double median(double* v, int n) {
  qsort(v, (size_t)n, sizeof *v, cmpDouble);
  return v[n / 2];
}

int main(int argc, char** argv) {
  Build builds[kMaxBuilds];
  int nb = 0, i, li, r, fullBuild = -1;
  size_t const n = (size_t)8 << 20;
  uint8_t* const src = (uint8_t*)malloc(n);
  uint8_t* const back = (uint8_t*)malloc(n);
  uint8_t* frame;
  size_t cap, fsize = 0;
  int const levels[] = {1, 3, 9, 19};
  BoundFn bound = NULL;
  if (argc < 2 || argc - 1 > kMaxBuilds || !src || !back) {
    fprintf(stderr, "usage: %s LIB.so [LIB.so...] (at most %d)\n", argv[0], kMaxBuilds);
    return 2;
  }
  for (i = 1; i < argc; ++i) {
    void* const h = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
    Build* const b = &builds[nb];
    if (!h) {
      fprintf(stderr, "%s\n", dlerror());
      return 2;
    }
    b->path = argv[i];
    b->compress = (CompressFn)(uintptr_t)dlsym(h, "VARN_compress");
    b->decompress = (DecompressFn)(uintptr_t)dlsym(h, "VARN_decompress");
    b->isError = (IsErrorFn)(uintptr_t)dlsym(h, "VARN_isError");
    if (!b->decompress || !b->isError) {
      fprintf(stderr, "%s: not a build of the library\n", argv[i]);
      return 2;
    }
    if (b->compress && fullBuild < 0) {
      fullBuild = nb;
      bound = (BoundFn)(uintptr_t)dlsym(h, "VARN_compressBound");
    }
    ++nb;
  }
  if (fullBuild < 0 || !bound) {
    fprintf(stderr, "one of the builds must compress\n");
    return 2;
  }
  /* 8 MiB: text, binary records and random bytes in 64 KB pieces. */
  for (i = 0; (size_t)i * 65536 < n; ++i) {
    uint8_t* const p = src + (size_t)i * 65536;
    if (i % 8 == 7) corpusRandom(p, 65536, (uint64_t)i);
    else if (i % 3 == 2) corpusBinary(p, 65536, (uint64_t)i);
    else corpusText(p, 65536, (uint64_t)i / 4); /* repeats text at long distances */
  }
  cap = bound(n);
  frame = (uint8_t*)malloc(cap);
  if (!frame) return 2;

  printf("%-7s %-44s %12s %12s\n", "level", "build", "compress", "decompress");
  for (li = 0; li < (int)(sizeof levels / sizeof levels[0]); ++li) {
    double ct[kMaxBuilds][kRuns], dt[kMaxBuilds][kRuns];
    double cmed[kMaxBuilds], dmed[kMaxBuilds];
    int const runs = levels[li] >= 19 ? 3 : kRuns;
    for (r = 0; r < runs; ++r) {
      for (i = 0; i < nb; ++i) {
        const Build* const b = &builds[i];
        double t;
        ct[i][r] = 0;
        if (b->compress) {
          t = now();
          fsize = b->compress(frame, cap, src, n, levels[li]);
          ct[i][r] = now() - t;
          if (b->isError(fsize)) return 3;
        }
      }
      for (i = 0; i < nb; ++i) {
        double t = now();
        size_t const d = builds[i].decompress(back, n, frame, fsize);
        dt[i][r] = now() - t;
        if (d != n || memcmp(back, src, n) != 0) {
          fprintf(stderr, "%s: round trip failed\n", builds[i].path);
          return 3;
        }
      }
    }
    for (i = 0; i < nb; ++i) {
      cmed[i] = builds[i].compress ? median(ct[i], runs) : 0;
      dmed[i] = median(dt[i], runs);
    }
    for (i = 0; i < nb; ++i) {
      char c[32] = "-", d[32];
      if (builds[i].compress)
        snprintf(c, sizeof c, "%6.1f (%4.2fx)", (double)n / cmed[i] / 1e6,
                 builds[fullBuild].compress ? cmed[fullBuild] / cmed[i] : 1.0);
      snprintf(d, sizeof d, "%6.1f (%4.2fx)", (double)n / dmed[i] / 1e6, dmed[0] / dmed[i]);
      printf("%-7d %-44s %14s %14s   ratio %.3f\n", levels[li], builds[i].path, c, d, (double)n / (double)fsize);
    }
  }
  free(frame);
  free(back);
  free(src);
  return 0;
}
