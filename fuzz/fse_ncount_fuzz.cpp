// FSE table descriptions and FSE blocks from arbitrary bytes: the
// description reader with a caller bound from the input, the table builder
// on whatever it accepted, and the block decoder with an output capacity
// from the input. Input and output sit flush against guard pages.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/error.h"
#include "entropy/fse.h"
#include "support/guarded_buffer.h"
#include "varn_fse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  unsigned maxSymbol = data[0];
  size_t const capacity = size_t(data[1]) * 8;
  data += 2;
  size -= 2;
  varn_test::GuardedBuffer in(data, size);

  {
    std::vector<int16_t> counts(maxSymbol + 1);
    unsigned tableLog = 0;
    unsigned const bound = maxSymbol;
    size_t const r = varn::readNCount(counts.data(), &maxSymbol, &tableLog, in.data(), in.size());
    if (!varn::isError(r)) {
      if (r > size || maxSymbol > bound || tableLog < 5 || tableLog > 15) __builtin_trap();
      int total = 0;
      for (unsigned s = 0; s <= maxSymbol; ++s) total += counts[s] < 0 ? 1 : counts[s];
      if (total != 1 << tableLog) __builtin_trap();
      if (tableLog <= 12) {
        std::vector<uint32_t> dt(varn::fseDTableCells(tableLog));
        std::vector<uint8_t> ws(varn::fseBuildDTableWorkspaceSize(tableLog, maxSymbol));
        if (varn::isError(varn::buildFseDTable(dt.data(), counts.data(), maxSymbol, tableLog, ws.data(), ws.size())))
          __builtin_trap();
      }
    }
  }

  varn_test::GuardedBuffer out(capacity);
  std::vector<uint32_t> ws(varn::fseDecompressWorkspaceSize(12, 255) / 4);
  size_t const r = FSE_decompress_wksp_bmi2(out.data(), capacity, in.data(), in.size(), 12, ws.data(),
                                            ws.size() * 4, 0);
  if (!varn::isError(r) && r > capacity) __builtin_trap();
  return 0;
}
