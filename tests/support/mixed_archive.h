// A deterministic tar-like archive for block-splitting tests and benchmarks:
// 512-byte member headers (names, octal fields, zero padding) followed by
// members of different kinds — word text, little-endian record tables,
// machine-code-like byte soup, already-compressed (random) data and byte
// runs — each padded to a multiple of 512. Blocks of such input hold
// stretches of very different statistics. Standard library only.
#ifndef VARN_TESTS_SUPPORT_MIXED_ARCHIVE_H
#define VARN_TESTS_SUPPORT_MIXED_ARCHIVE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "support/sample_data.h"

namespace varn_test {

inline std::vector<uint8_t> archiveText(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the ",      "block ", "frame ", "offset ", "literal ", "match ",
                                       "table ",    "window ", "of ",   "and ",    "sequence ", "a ",
                                       "\n",        "compress ", "42 ", "header ", "stream ", "entropy "};
  return wordText(n, seed, kWords);
}

// Fixed-size records with a counter, a small random field and constants.
inline std::vector<uint8_t> archiveRecords(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  uint32_t id = seed * 1000;
  while (out.size() < n) {
    uint8_t rec[24] = {};
    uint32_t const a = id++, b = uint32_t(rng() % 64), c = 0x00C0FFEEu;
    uint16_t const d = uint16_t(rng() % 3);
    std::memcpy(rec, &a, 4);
    std::memcpy(rec + 4, &b, 4);
    std::memcpy(rec + 8, &c, 4);
    std::memcpy(rec + 12, &d, 2);
    std::memcpy(rec + 16, &a, 4);
    out.insert(out.end(), rec, rec + sizeof rec);
  }
  out.resize(n);
  return out;
}

// Skewed byte soup with short repeated idioms, as compiled code looks.
inline std::vector<uint8_t> archiveCode(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  static const uint8_t kIdioms[][6] = {{0x48, 0x89, 0xe5, 0x00, 0, 0}, {0x48, 0x83, 0xec, 0x20, 0, 0},
                                       {0xe8, 0x00, 0x00, 0x00, 0x00, 0}, {0x0f, 0x1f, 0x44, 0x00, 0x00, 0},
                                       {0xc3, 0x90, 0x90, 0, 0, 0}, {0x8b, 0x45, 0xfc, 0, 0, 0}};
  std::vector<uint8_t> out;
  while (out.size() < n) {
    uint32_t const r = rng();
    if (r % 4 == 0) {
      const uint8_t* idiom = kIdioms[(r >> 8) % 6];
      for (int i = 0; i < 6 && idiom[i]; ++i) out.push_back(idiom[i]);
    } else {
      // Small values are far more frequent than large ones.
      uint32_t const v = (r >> 8) & 0xFF;
      out.push_back(uint8_t((v * v) >> 8));
    }
  }
  out.resize(n);
  return out;
}

inline std::vector<uint8_t> archiveRuns(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < n) out.insert(out.end(), 1 + rng() % 200, uint8_t(rng() % 5));
  out.resize(n);
  return out;
}

// About n bytes of archive (rounded up to whole 512-byte records).
inline std::vector<uint8_t> mixedArchive(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  unsigned member = 0;
  while (out.size() < n) {
    uint32_t const kind = rng() % 5;
    size_t const size = 2000 + rng() % 40000;
    uint8_t header[512] = {};
    std::snprintf(reinterpret_cast<char*>(header), 100, "member-%04u.%s", member,
                  kind == 0 ? "txt" : kind == 1 ? "dat" : kind == 2 ? "bin" : kind == 3 ? "gz" : "raw");
    std::snprintf(reinterpret_cast<char*>(header) + 100, 24, "%07o", 0644u);
    std::snprintf(reinterpret_cast<char*>(header) + 124, 13, "%011zo", size);
    std::memcpy(header + 257, "ustar", 5);
    out.insert(out.end(), header, header + sizeof header);
    uint32_t const s = seed * 7919u + member;
    std::vector<uint8_t> const body = kind == 0   ? archiveText(size, s)
                                      : kind == 1 ? archiveRecords(size, s)
                                      : kind == 2 ? archiveCode(size, s)
                                      : kind == 3 ? randomBytes(size, s)
                                                  : archiveRuns(size, s);
    out.insert(out.end(), body.begin(), body.end());
    out.resize((out.size() + 511) / 512 * 512, 0);
    ++member;
  }
  return out;
}

}  // namespace varn_test

#endif  // VARN_TESTS_SUPPORT_MIXED_ARCHIVE_H
