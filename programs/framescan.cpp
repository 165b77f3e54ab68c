// varn-framescan: lists the frames of VARN files and decodes them.
//
// For every file given (default: the sample frames shipped with the tests),
// prints each frame's kind, sizes, window, dictionary ID and checksum flag,
// then decompresses the whole file in one call and prints the decoded size
// and its XXH64, or the decoder's error. Exit status 0 when every file
// decoded, 1 when one did not, 2 on a usage or I/O problem.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "varn.h"

#ifndef VARN_SAMPLE_DIR
#define VARN_SAMPLE_DIR "tests/data"
#endif

namespace {

bool readFile(const char* path, std::vector<unsigned char>& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  unsigned char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  bool const ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Returns true when the file decoded.
bool scanFile(const char* path) {
  std::vector<unsigned char> data;
  if (!readFile(path, data)) {
    std::fprintf(stderr, "varn-framescan: cannot read %s: %s\n", path, std::strerror(errno));
    return false;
  }
  std::printf("%s: %zu bytes\n", path, data.size());
  size_t pos = 0;
  int index = 0;
  while (pos < data.size()) {
    const unsigned char* p = data.data() + pos;
    size_t const left = data.size() - pos;
    size_t const frameSize = VARN_findFrameCompressedSize(p, left);
    if (VARN_isError(frameSize)) {
      std::printf("  at offset %zu: %s\n", pos, VARN_getErrorName(frameSize));
      break;
    }
    VARN_FrameHeader h;
    size_t const r = VARN_getFrameHeader(&h, p, left);
    if (r != 0) {
      std::printf("  at offset %zu: %s\n", pos, VARN_isError(r) ? VARN_getErrorName(r) : "truncated header");
      break;
    }
    if (h.kind == VARN_skippableKind) {
      std::printf("  frame %d: skippable, variant %u, %llu bytes of user data\n", index, p[0] & 15u,
                  h.contentSize);
    } else {
      char size[32];
      if (h.contentSize == VARN_unknownSizeMark) std::snprintf(size, sizeof size, "unknown");
      else std::snprintf(size, sizeof size, "%llu", h.contentSize);
      std::printf("  frame %d: %zu bytes, header %u, content %s, window %llu, block max %u, dict %u, checksum %s\n",
                  index, frameSize, h.headerBytes, size, h.windowBytes, h.maxBlockBytes, h.dictionaryId,
                  h.hasChecksum ? "yes" : "no");
    }
    pos += frameSize;
    ++index;
  }
  unsigned long long const bound = VARN_decompressBound(data.data(), data.size());
  if (bound == VARN_failedSizeMark || bound > (1ull << 32)) {
    std::printf("  cannot bound the decoded size\n");
    return false;
  }
  std::vector<unsigned char> out(bound ? bound : 1);
  size_t const decoded = VARN_decompress(out.data(), bound, data.data(), data.size());
  if (VARN_isError(decoded)) {
    std::printf("  decoding failed: %s\n", VARN_getErrorName(decoded));
    return false;
  }
  std::printf("  decoded %zu bytes, XXH64 %016llx\n", decoded,
              static_cast<unsigned long long>(VARN_XXH64(out.data(), decoded, 0)));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> files(argv + 1, argv + argc);
  if (files.empty()) files.push_back(VARN_SAMPLE_DIR "/sample_raw_rle.varn");
  bool allDecoded = true;
  for (const char* f : files) {
    if (std::strcmp(f, "-h") == 0 || std::strcmp(f, "--help") == 0) {
      std::printf("usage: varn-framescan [FILE...]\n");
      return 0;
    }
    allDecoded = scanFile(f) && allDecoded;
  }
  return allDecoded ? 0 : 1;
}
