// The entropy encoders on arbitrary data with fuzzer-chosen parameters and
// destination sizes, destinations flush against guard pages: Huffman block
// compression (one and four streams, with a previous table and reuse state)
// and the FSE pipeline (normalize, describe, build, encode). Whatever is
// produced must decode back exactly.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "entropy/fse.h"
#include "support/guarded_buffer.h"
#include "varn_fse.h"
#include "varn_hist.h"
#include "varn_huf.h"

namespace {

void checkHuffman(const uint8_t* src, size_t size, size_t capacity, int flags, bool four,
                  unsigned tableLog, HuffmanTableReuse reuseIn) {
  alignas(8) static unsigned char wksp[HUF_COMPRESS_WORKSPACE_BYTES];
  static HUF_CElt prev[HUF_CTABLE_ELEMENTS(255)];
  static bool havePrev = false;
  varn_test::GuardedBuffer out(capacity);
  HuffmanTableReuse reuse = havePrev ? reuseIn : VARN_reuseNone;
  if (reuse == VARN_reuseValid) {
    // A promise of the caller: the previous table codes every byte present.
    for (size_t i = 0; i < size; ++i)
      if (HUF_getNbBitsFromCTable(prev, src[i]) == 0) reuse = VARN_reuseCheck;
  }
  size_t const r = four ? HUF_compress4X_repeat(out.data(), capacity, src, size, 255, tableLog,
                                                wksp, sizeof(wksp), prev, &reuse, flags)
                        : HUF_compress1X_repeat(out.data(), capacity, src, size, 255, tableLog,
                                                wksp, sizeof(wksp), prev, &reuse, flags);
  if (HUF_isError(r)) {
    // Valid parameters, and too little room gives 0. The one error: the
    // table-log search keeps a requested log too small for the alphabet.
    unsigned counts[256];
    unsigned maxSymbol = 255;
    HIST_count(counts, &maxSymbol, src, size);
    bool const logTooSmall = (flags & VARN_hufFlagSearchTableLog) &&
                             HUF_cardinality(counts, maxSymbol) > (1u << tableLog);
    if (!logTooSmall) __builtin_trap();
    return;
  }
  if (r > capacity) __builtin_trap();
  if (r == 0) return;
  if (r == 1) {
    // One repeated byte, or (with a reused table) a genuine 1-byte payload.
    bool same = true;
    for (size_t i = 1; i < size; ++i) same &= src[i] == src[0];
    if (same && out.data()[0] == src[0]) return;
    if (reuse == VARN_reuseNone) __builtin_trap();
  }
  if (r >= size - 1) __builtin_trap();
  if (reuse == VARN_reuseNone) havePrev = true;  // a new table was stored
  // A payload without description (reused table) decodes with that table.
  static HUF_DTable dtable[4097];
  alignas(8) static unsigned char dwksp[4096];
  std::vector<uint8_t> back(size);
  size_t d;
  dtable[0] = 0x0C00000C;
  if (reuse != VARN_reuseNone) {
    unsigned char desc[300];
    alignas(8) static unsigned char wwksp[HUF_WRITE_CTABLE_WORKSPACE_BYTES];
    unsigned maxSymbol = 255;
    while (maxSymbol > 0 && HUF_getNbBitsFromCTable(prev, maxSymbol) == 0) maxSymbol--;
    size_t const h = HUF_writeCTable_wksp(desc, sizeof(desc), prev, maxSymbol, unsigned(prev[0]),
                                          wwksp, sizeof(wwksp));
    if (HUF_isError(h)) return;
    if (HUF_isError(HUF_readDTableX1_wksp(dtable, desc, h, dwksp, sizeof(dwksp), 0)))
      __builtin_trap();
    d = four ? HUF_decompress4X_usingDTable(back.data(), size, out.data(), r, dtable, 0)
             : HUF_decompress1X_usingDTable(back.data(), size, out.data(), r, dtable, 0);
  } else {
    d = four ? HUF_decompress4X_hufOnly_wksp(dtable, back.data(), size, out.data(), r, dwksp,
                                             sizeof(dwksp), 0)
             : HUF_decompress1X_DCtx_wksp(dtable, back.data(), size, out.data(), r, dwksp,
                                          sizeof(dwksp), 0);
  }
  if (d != size || std::memcmp(back.data(), src, size) != 0) __builtin_trap();
}

void checkFse(const uint8_t* src, size_t size, size_t capacity, unsigned maxLog, bool lowProb) {
  unsigned counts[256];
  unsigned maxSymbol = 255;
  size_t const largest = HIST_count(counts, &maxSymbol, src, size);
  if (largest == size) return;  // one symbol: RLE
  unsigned const log = FSE_optimalTableLog(maxLog, size, maxSymbol);
  short norm[256];
  size_t const n = FSE_normalizeCount(norm, log, counts, size, maxSymbol, lowProb);
  if (FSE_isError(n) || n != log) __builtin_trap();
  std::vector<uint8_t> block(FSE_NCountWriteBound(maxSymbol, log));
  size_t const h = FSE_writeNCount(block.data(), block.size(), norm, maxSymbol, log);
  if (FSE_isError(h)) __builtin_trap();
  block.resize(h);
  static FSE_CTable ct[FSE_CTABLE_WORDS(12, 255)];
  static unsigned char bw[FSE_BUILD_CTABLE_WORKSPACE_BYTES(255, 12)];
  if (FSE_buildCTable_wksp(ct, norm, maxSymbol, log, bw, sizeof(bw)) != 0) __builtin_trap();
  varn_test::GuardedBuffer out(capacity);
  size_t const s = FSE_compress_usingCTable(out.data(), capacity, src, size, ct);
  if (FSE_isError(s) || s > capacity) __builtin_trap();
  if (s == 0) return;
  block.insert(block.end(), out.data(), out.data() + s);
  std::vector<uint8_t> back(size + 8);
  static unsigned dw[8192];
  size_t const d = FSE_decompress_wksp_bmi2(back.data(), back.size(), block.data(), block.size(), 12,
                                            dw, sizeof(dw), 0);
  if (d != size || std::memcmp(back.data(), src, size) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint8_t const mode = data[0];
  size_t const capSel = size_t(data[1]) << 8 | data[2];
  uint8_t const params = data[3];
  data += 4;
  size -= 4;
  if (size == 0 || size > 128 * 1024) return 0;
  varn_test::GuardedBuffer in(data, size);
  // Capacity: around the input size, down to tiny.
  size_t const capacity = (mode & 0x80) ? capSel % (size + 64) : size + 600;
  int const flags = int(params & 0x0F);
  unsigned const tableLog = 5 + (params >> 4) % 8;  // 5..12
  if (mode & 1) {
    checkFse(in.data(), size, capacity, 5 + (params >> 4) % 8, (mode & 2) != 0);
  } else {
    checkHuffman(in.data(), size, capacity, flags, (mode & 2) != 0, tableLog,
                 HuffmanTableReuse((mode >> 2) % 3));
  }
  return 0;
}
