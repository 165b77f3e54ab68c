// A structured dictionary for the compression tests: magic, id, a Huffman
// table of the content, sequence tables with flat counts, repeat offsets and
// the content. Frames compressed with it must decode with the library's
// decoder, so the tables cover the symbols the content needs.
#ifndef VARN_TESTS_SUPPORT_STRUCTURED_DICT_H
#define VARN_TESTS_SUPPORT_STRUCTURED_DICT_H

#include <cstdint>
#include <vector>

#include "support/entropy_writer.h"
#include "support/raw_frames.h"

namespace varn_test {

// Counts of tableLog summing to 1 << tableLog, spread evenly over symbols.
inline std::vector<int16_t> flatCounts(unsigned symbols, unsigned tableLog) {
  std::vector<int16_t> c(symbols, int16_t((1u << tableLog) / symbols));
  c[0] = int16_t(c[0] + (1u << tableLog) % symbols);
  return c;
}

enum class Coverage { full, sparse };

// A structured dictionary around content: a Huffman table of the content
// (every byte value present, as the format requires), sequence tables that
// cover every code (full) or only the short ones (sparse), and repeat
// offsets bounded by the content.
// narrowHuffman: the Huffman table stops at the content's largest byte.
inline Bytes fullDict(const Bytes& content, uint32_t id, Coverage coverage = Coverage::full,
                      const uint32_t* reps = nullptr, bool narrowHuffman = false) {
  Bytes sample = content;
  if (!narrowHuffman)
    for (int s = 0; s < 256; ++s) sample.insert(sample.end(), size_t(1 + s % 7), uint8_t(s));
  Bytes out;
  putLE(out, 0xEC30A437u, 4);
  putLE(out, id, 4);
  Bytes const huf = writeWeightsHeader(codeForData(sample).weights, true);
  out.insert(out.end(), huf.begin(), huf.end());
  bool const sparse = coverage == Coverage::sparse;
  for (const Bytes& d : {writeNCount(flatCounts(sparse ? 16 : 32, 8), 8),
                         writeNCount(flatCounts(sparse ? 30 : 53, 9), 9),
                         writeNCount(flatCounts(sparse ? 16 : 36, 9), 9)})
    out.insert(out.end(), d.begin(), d.end());
  uint32_t const cap = uint32_t(content.size() ? content.size() : 1);
  uint32_t const defaults[3] = {1 < cap ? 1 : cap, 4 < cap ? 4 : cap, 8 < cap ? 8 : cap};
  for (int i = 0; i < 3; ++i) putLE(out, reps ? reps[i] : defaults[i], 4);
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

}  // namespace varn_test

#endif  // VARN_TESTS_SUPPORT_STRUCTURED_DICT_H
