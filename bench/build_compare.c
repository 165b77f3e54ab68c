/* Speed of several builds of the library side by side, in one run: each
 * shared object given on the command line is loaded into a link namespace
 * of its own (so that no symbol of one build can bind to another, whatever
 * their link options), and the same inputs are compressed (by
 * the builds that can) and decompressed by each. The order of the builds
 * is reversed on every other repetition, so that machine drift and cache
 * warmth hit all alike. Prints the median MB/s of each build and its ratio
 * to the first, per level and per input; it also says when two compressing
 * builds write different bytes (each build's frames are then decoded by
 * every build, from the first compressing build's frame).
 *
 *   build_compare [--levels L,L...] [--runs N] LIB.so [LIB.so...] [-- FILE...]
 *
 * Without files the input is 8 MiB of generated text, binary records and
 * random bytes; levels default to 1,3,9,19. Pin it to one core (taskset -c N)
 * and compare a build with itself first to see the machine's noise. Used to
 * judge speed changes between builds (main against a branch), and that a
 * size option (the decoder-only library, unused-section removal) costs no
 * speed. */
#define _GNU_SOURCE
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
  BoundFn bound;
} Build;

typedef struct {
  const char* name;
  uint8_t* bytes;
  size_t size;
} Input;

enum { kMaxBuilds = 8, kMaxRuns = 31, kMaxLevels = 16, kMaxInputs = 64 };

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

static int loadBuild(Build* b, const char* path) {
#ifdef LM_ID_NEWLM
  void* const h = dlmopen(LM_ID_NEWLM, path, RTLD_NOW | RTLD_LOCAL);
#else
  void* const h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
  if (!h) {
    fprintf(stderr, "%s\n", dlerror());
    return 0;
  }
  b->path = path;
  b->compress = (CompressFn)(uintptr_t)dlsym(h, "VARN_compress");
  b->decompress = (DecompressFn)(uintptr_t)dlsym(h, "VARN_decompress");
  b->isError = (IsErrorFn)(uintptr_t)dlsym(h, "VARN_isError");
  b->bound = (BoundFn)(uintptr_t)dlsym(h, "VARN_compressBound");
  if (!b->decompress || !b->isError) {
    fprintf(stderr, "%s: not a build of the library\n", path);
    return 0;
  }
  if (!b->bound) b->compress = NULL;
  return 1;
}

static int readFile(Input* in, const char* path) {
  FILE* const f = fopen(path, "rb");
  long size;
  if (!f || fseek(f, 0, SEEK_END) != 0 || (size = ftell(f)) < 0 || fseek(f, 0, SEEK_SET) != 0) {
    fprintf(stderr, "cannot read %s\n", path);
    if (f) fclose(f);
    return 0;
  }
  in->size = (size_t)size;
  in->bytes = (uint8_t*)malloc(in->size ? in->size : 1);
  if (!in->bytes || fread(in->bytes, 1, in->size, f) != in->size) {
    fprintf(stderr, "cannot read %s\n", path);
    fclose(f);
    return 0;
  }
  fclose(f);
  in->name = strrchr(path, '/') ? strrchr(path, '/') + 1 : path;
  return 1;
}

/* 8 MiB: text, binary records and random bytes in 64 KB pieces. */
static void generated(Input* in) {
  size_t const n = (size_t)8 << 20;
  size_t i;
  in->name = "generated";
  in->size = n;
  in->bytes = (uint8_t*)malloc(n);
  if (!in->bytes) return;
  for (i = 0; i * 65536 < n; ++i) {
    uint8_t* const p = in->bytes + i * 65536;
    if (i % 8 == 7) corpusRandom(p, 65536, (uint64_t)i);
    else if (i % 3 == 2) corpusBinary(p, 65536, (uint64_t)i);
    else corpusText(p, 65536, (uint64_t)i / 4); /* repeats text at long distances */
  }
}

/* One level on one input: every build compresses and decompresses `runs`
 * times. Returns 0 on a failed call or round trip. */
static int measure(const Build* builds, int nb, int first, const Input* in, int level, int runs) {
  double ct[kMaxBuilds][kMaxRuns], dt[kMaxBuilds][kMaxRuns];
  size_t const cap = builds[first].bound(in->size);
  uint8_t* const frame = (uint8_t*)malloc(cap);
  uint8_t* const other = (uint8_t*)malloc(cap);
  uint8_t* const back = (uint8_t*)malloc(in->size ? in->size : 1);
  size_t fsize = 0;
  int i, r, differs = 0, ok = 0;
  if (!frame || !other || !back) goto done;
  for (r = 0; r < runs; ++r) {
    int k;
    for (k = 0; k < nb; ++k) {
      int const b = (r & 1) ? nb - 1 - k : k;
      double t;
      size_t c;
      ct[b][r] = 0;
      if (!builds[b].compress) continue;
      t = now();
      c = builds[b].compress(b == first ? frame : other, cap, in->bytes, in->size, level);
      ct[b][r] = now() - t;
      if (builds[b].isError(c)) {
        fprintf(stderr, "%s: compression failed\n", builds[b].path);
        goto done;
      }
      if (b == first) fsize = c;
    }
    /* Once, untimed: does each other compressing build write the same bytes? */
    if (r == 0)
      for (i = 0; i < nb; ++i) {
        size_t c;
        if (i == first || !builds[i].compress) continue;
        c = builds[i].compress(other, cap, in->bytes, in->size, level);
        if (c != fsize || memcmp(other, frame, fsize) != 0) differs |= 1 << i;
      }
    for (k = 0; k < nb; ++k) {
      int const b = (r & 1) ? nb - 1 - k : k;
      double const t = now();
      size_t const d = builds[b].decompress(back, in->size, frame, fsize);
      dt[b][r] = now() - t;
      if (d != in->size || memcmp(back, in->bytes, in->size) != 0) {
        fprintf(stderr, "%s: round trip failed\n", builds[b].path);
        goto done;
      }
    }
  }
  {
    double cmed[kMaxBuilds], dmed[kMaxBuilds];
    for (i = 0; i < nb; ++i) {
      cmed[i] = builds[i].compress ? median(ct[i], runs) : 0;
      dmed[i] = median(dt[i], runs);
    }
    for (i = 0; i < nb; ++i) {
      char c[40] = "-", d[40];
      if (builds[i].compress)
        snprintf(c, sizeof c, "%7.1f (%5.3fx)", (double)in->size / cmed[i] / 1e6, cmed[first] / cmed[i]);
      snprintf(d, sizeof d, "%7.1f (%5.3fx)", (double)in->size / dmed[i] / 1e6, dmed[0] / dmed[i]);
      printf("%-12s %-6d %-40s %16s %16s   ratio %.3f%s\n", in->name, level, builds[i].path, c, d,
             (double)in->size / (double)fsize, ((differs >> i) & 1) ? "  (writes other bytes)" : "");
    }
  }
  ok = 1;
done:
  free(frame);
  free(other);
  free(back);
  return ok;
}

static void usage(const char* self) {
  fprintf(stderr, "usage: %s [--levels L,L...] [--runs N] LIB.so [LIB.so...] [-- FILE...] (at most %d builds)\n",
          self, kMaxBuilds);
}

int main(int argc, char** argv) {
  Build builds[kMaxBuilds];
  Input inputs[kMaxInputs];
  int levels[kMaxLevels] = {1, 3, 9, 19};
  int nl = 4, nb = 0, ni = 0, runs = 7, first = -1, i, li;
  for (i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--levels") && i + 1 < argc) {
      char* p = argv[++i];
      nl = 0;
      while (*p && nl < kMaxLevels) {
        levels[nl++] = (int)strtol(p, &p, 10);
        if (*p == ',') ++p;
      }
    } else if (!strcmp(argv[i], "--runs") && i + 1 < argc) {
      runs = atoi(argv[++i]);
      if (runs < 1 || runs > kMaxRuns) runs = 7;
    } else if (!strcmp(argv[i], "--")) {
      for (++i; i < argc && ni < kMaxInputs; ++i)
        if (!readFile(&inputs[ni++], argv[i])) return 2;
      break;
    } else {
      if (nb == kMaxBuilds) {
        usage(argv[0]);
        return 2;
      }
      if (!loadBuild(&builds[nb], argv[i])) return 2;
      if (builds[nb].compress && first < 0) first = nb;
      ++nb;
    }
  }
  if (nb == 0 || nl == 0) {
    usage(argv[0]);
    return 2;
  }
  if (first < 0) {
    fprintf(stderr, "one of the builds must compress\n");
    return 2;
  }
  if (ni == 0) {
    generated(&inputs[0]);
    if (!inputs[0].bytes) return 2;
    ni = 1;
  }
  printf("%-12s %-6s %-40s %16s %16s   (median of %d runs, MB/s and multiple of the first build)\n", "input",
         "level", "build", "compress", "decompress", runs);
  for (li = 0; li < nl; ++li)
    for (i = 0; i < ni; ++i)
      if (!measure(builds, nb, first, &inputs[i], levels[li], levels[li] >= 19 && runs > 3 ? 3 : runs)) return 3;
  for (i = 0; i < ni; ++i) free(inputs[i].bytes);
  return 0;
}
