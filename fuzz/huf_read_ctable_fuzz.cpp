// Reading arbitrary bytes as a Huffman table description into an encoding
// table. The first input byte is the caller's largest symbol. A description
// that reads must give a table that describes itself again: written back
// and re-read, it yields the same elements.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/guarded_buffer.h"
#include "varn_huf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  unsigned maxSymbol = data[0];
  data += 1;
  size -= 1;
  varn_test::GuardedBuffer in(data, size);
  HUF_CElt table[HUF_CTABLE_ELEMENTS(255)];
  unsigned zeros = 0;
  unsigned const capacitySymbols = maxSymbol;
  size_t const r = HUF_readCTable(table, &maxSymbol, in.data(), size, &zeros);
  if (HUF_isError(r)) return 0;
  if (r > size || maxSymbol > capacitySymbols) __builtin_trap();

  alignas(8) static unsigned char wksp[HUF_WRITE_CTABLE_WORKSPACE_BYTES];
  unsigned char desc[300];
  size_t const w = HUF_writeCTable_wksp(desc, sizeof(desc), table, maxSymbol, unsigned(table[0]),
                                        wksp, sizeof(wksp));
  if (HUF_isError(w)) return 0;  // e.g. more than 128 weights that do not compress
  HUF_CElt back[HUF_CTABLE_ELEMENTS(255)];
  unsigned backMax = 255;
  if (HUF_readCTable(back, &backMax, desc, w, &zeros) != w) __builtin_trap();
  if (backMax != maxSymbol) __builtin_trap();
  if (std::memcmp(back, table, (maxSymbol + 2) * sizeof(HUF_CElt)) != 0) __builtin_trap();
  return 0;
}
