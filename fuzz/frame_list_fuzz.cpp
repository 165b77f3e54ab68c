// The varn tool's frame walker (listing) over arbitrary bytes, placed flush
// against a guard page. The walker must stop with a clear status on any input,
// never read outside it, and account for every byte it passes: the frames it
// accepts must tile the input exactly as the library's own frame scan does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "programs/varn_frames.h"
#include "support/guarded_buffer.h"

namespace {

struct MemorySource {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  size_t read(void* dst, size_t n) {
    size_t const k = n < size - pos ? n : size - pos;
    std::memcpy(dst, data + pos, k);
    pos += k;
    return k;
  }
  bool skip(uint64_t n) {
    if (n > size - pos) {
      pos = size;
      return false;
    }
    pos += static_cast<size_t>(n);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  varn_test::GuardedBuffer in(data, size);
  MemorySource src{in.data(), in.size()};
  for (;;) {
    size_t const start = src.pos;
    varn_cli::FrameInfo fi;
    varn_cli::WalkStatus const s = varn_cli::nextFrame(src, fi);
    if (s != varn_cli::WalkStatus::frame) break;
    if (fi.compressedSize != src.pos - start) std::abort();
    size_t const scanned = VARN_findFrameCompressedSize(in.data() + start, size - start);
    if (VARN_isError(scanned) || scanned != fi.compressedSize) std::abort();
  }
  return 0;
}
