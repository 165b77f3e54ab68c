// Huffman decoding of arbitrary bytes: a table description followed by a
// one- or four-stream payload. The first bytes choose the output size and
// the table kind. Every decoding path runs on the same input and must agree
// (same success, same bytes); input and output sit flush against guard pages.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/error.h"
#include "entropy/huf_decompress.h"
#include "support/guarded_buffer.h"
#include "varn_huf.h"

namespace {

struct Outcome {
  bool ok;
  std::vector<uint8_t> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  size_t const dstSize = (size_t(data[0]) << 8 | data[1]) % 20000;
  unsigned const mode = data[2];
  data += 3;
  size -= 3;
  bool const x2 = mode & 1;
  bool const four = mode & 2;
  varn_test::GuardedBuffer in(data, size);

  std::vector<uint32_t> table(4097, 0);
  table[0] = varn::kHufFullTableDescriptor;
  std::vector<uint32_t> ws(varn::kHufX2WorkspaceSize / 4);
  size_t const h = x2 ? varn::hufReadDTableX2(table.data(), in.data(), size, ws.data(), ws.size() * 4)
                      : varn::hufReadDTableX1(table.data(), in.data(), size, ws.data(), ws.size() * 4);
  if (varn::isError(h)) return 0;
  if (h > size) __builtin_trap();
  // The payload in its own guarded buffer, so the end of the payload is the
  // fault line.
  varn_test::GuardedBuffer payload(data + h, size - h);

  std::vector<Outcome> outcomes;
  for (varn::Isa isa : {varn::Isa::portable, varn::Isa::bmi2}) {
    if (isa == varn::Isa::bmi2 && !varn::detectCpuFeatures().has(varn::Isa::bmi2)) continue;
    for (int flags : {0, int(VARN_hufFlagNoFastLoop)}) {
      varn_test::GuardedBuffer out(dstSize);
      size_t const r = four ? varn::hufDecompress4X(out.data(), dstSize, payload.data(), payload.size(), table.data(), flags, isa)
                            : varn::hufDecompress1X(out.data(), dstSize, payload.data(), payload.size(), table.data(), isa);
      if (!varn::isError(r) && r != dstSize) __builtin_trap();
      Outcome o{!varn::isError(r), {}};
      if (o.ok) o.bytes.assign(out.data(), out.data() + dstSize);
      outcomes.push_back(o);
    }
  }
  for (const Outcome& o : outcomes)
    if (o.ok != outcomes[0].ok || o.bytes != outcomes[0].bytes) __builtin_trap();

  auto agrees = [&](size_t r, const uint8_t* bytes) {
    bool const ok = !varn::isError(r);
    return ok == outcomes[0].ok && (!ok || std::memcmp(bytes, outcomes[0].bytes.data(), dstSize) == 0);
  };
  // The other table kind, where it reads the same description, decodes the
  // same payload to the same result: a decoder may pick either kind.
  {
    std::vector<uint32_t> t4(4097, 0);
    t4[0] = varn::kHufFullTableDescriptor;
    size_t const ho = x2 ? varn::hufReadDTableX1(t4.data(), in.data(), size, ws.data(), ws.size() * 4)
                         : varn::hufReadDTableX2(t4.data(), in.data(), size, ws.data(), ws.size() * 4);
    if (ho != h) __builtin_trap();
    varn::Isa const isa = varn::hufIsaForFlags(0);
    varn_test::GuardedBuffer out(dstSize);
    size_t const r = four ? varn::hufDecompress4X(out.data(), dstSize, payload.data(), payload.size(), t4.data(), 0, isa)
                          : varn::hufDecompress1X(out.data(), dstSize, payload.data(), payload.size(), t4.data(), isa);
    if (!agrees(r, out.data())) __builtin_trap();
  }
  // The public table readers and table decoders give what the internal
  // ones gave.
  {
    std::vector<uint32_t> t3(4097, 0);
    t3[0] = varn::kHufFullTableDescriptor;
    size_t const hp = x2 ? HUF_readDTableX2_wksp(t3.data(), in.data(), size, ws.data(), ws.size() * 4, 0)
                         : HUF_readDTableX1_wksp(t3.data(), in.data(), size, ws.data(), ws.size() * 4, 0);
    if (hp != h) __builtin_trap();
    varn_test::GuardedBuffer out(dstSize);
    size_t const r = four ? HUF_decompress4X_usingDTable(out.data(), dstSize, payload.data(), payload.size(), t3.data(), 0)
                          : HUF_decompress1X_usingDTable(out.data(), dstSize, payload.data(), payload.size(), t3.data(), 0);
    if (!agrees(r, out.data())) __builtin_trap();
  }
  // The reading entry points on the whole input; the one-stream decoders
  // that force the table kind read the same description and must agree.
  {
    varn_test::GuardedBuffer out(dstSize);
    std::vector<uint32_t> t2(4097, 0);
    t2[0] = varn::kHufFullTableDescriptor;
    if (four) {
      (void)HUF_decompress4X_hufOnly_wksp(t2.data(), out.data(), dstSize, in.data(), size, ws.data(), ws.size() * 4, mode & 4 ? 16 : 0);
    } else if (mode & 8) {
      size_t const r = x2 ? HUF_decompress1X2_DCtx_wksp(t2.data(), out.data(), dstSize, in.data(), size, ws.data(), ws.size() * 4, 0)
                          : HUF_decompress1X1_DCtx_wksp(t2.data(), out.data(), dstSize, in.data(), size, ws.data(), ws.size() * 4, 0);
      if (!agrees(r, out.data())) __builtin_trap();
    } else {
      (void)HUF_decompress1X_DCtx_wksp(t2.data(), out.data(), dstSize, in.data(), size, ws.data(), ws.size() * 4, 0);
    }
  }
  return 0;
}
