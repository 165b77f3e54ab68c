// Compression and decompression of one stream (file or pipe) in bounded
// memory, for the varn command-line tool.
#ifndef VARN_PROGRAMS_CODEC_H
#define VARN_PROGRAMS_CODEC_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "varn_util.h"

namespace varn_cli {

struct CodecOptions {
  int level = 3;
  bool checksum = true;
  const std::vector<unsigned char>* dict = nullptr;  // null: no dictionary
  unsigned maxWindowLog = 0;                         // decoder window limit, 0 = library default
};

struct CodecResult {
  ExitCode code = kExitOk;
  std::string message;  // set when code != kExitOk
  uint64_t bytesIn = 0;
  uint64_t bytesOut = 0;
};

constexpr uint64_t kUnknownSize = ~0ull;

// Compresses all of `in` into one frame written to `out`. `knownSize` is the
// input size when it is known in advance (a regular file), which lets the
// frame header carry it and sizes the window to the input; else kUnknownSize.
CodecResult compressStream(FILE* in, uint64_t knownSize, FILE* out, const CodecOptions& options,
                           Progress& progress);

// Decodes every frame of `in` into `out`; a null `out` only checks the data
// (integrity test). A stream that ends inside a frame is reported as truncated.
CodecResult decompressStream(FILE* in, FILE* out, const CodecOptions& options, Progress& progress);

// How compression is driven in this build, for --version and -v.
const char* compressionEngine();

}  // namespace varn_cli

#endif
