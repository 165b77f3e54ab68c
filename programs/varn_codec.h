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
  const std::vector<unsigned char>* dict = nullptr;       // -D: null when none
  std::string dictName;                                    // its file name, for messages
  const std::vector<unsigned char>* reference = nullptr;  // --delta: the reference file's bytes
  std::string referenceName;
  unsigned maxWindowLog = 0;   // decoder window limit, 0 = library default
  unsigned longWindowLog = 0;  // --long: window log with long-distance matching; 0 = off
  unsigned threads = 0;        // -T: 0 = one streaming context; else jobs on that many threads
  std::string outName;         // where the output goes, for messages
};

struct CodecResult {
  ExitCode code = kExitOk;
  std::string message;  // set when code != kExitOk
  uint64_t bytesIn = 0;
  uint64_t bytesOut = 0;
  uint64_t memoryBytes = 0;  // compression with -T: the bound on the buffers of the jobs in flight
  unsigned threadsUsed = 0;  // compression with -T: worker threads run
};

constexpr uint64_t kUnknownSize = ~0ull;
constexpr unsigned kDefaultMaxWindowLog = 27;
constexpr unsigned kLargestWindowLog = sizeof(size_t) == 8 ? 31 : 30;

// Compresses all of `in` into one frame written to `out`. `knownSize` is the
// input size when it is known in advance (a regular file), which lets the
// frame header carry it and sizes the window to the input; else kUnknownSize.
CodecResult compressStream(FILE* in, uint64_t knownSize, FILE* out, const CodecOptions& options,
                           Progress& progress);

// Decodes every frame of `in` into `out`; a null `out` only checks the data
// (integrity test). A stream that ends inside a frame is reported as truncated.
CodecResult decompressStream(FILE* in, FILE* out, const CodecOptions& options, Progress& progress);

// Whether the library compresses with long-distance matching (it may answer
// that the mode is not supported); asked once and remembered.
bool longDistanceAvailable();

// The smallest window log whose window holds `bytes`, at least 10.
unsigned windowLogFor(uint64_t bytes);

// Reads up to `size` bytes; fewer only at the end of the input or on error.
size_t readSome(FILE* in, unsigned char* dst, size_t size);

// A compression failure as the user should read it: what failed and, for a
// level or window the library refuses, why and what to pass instead.
CodecResult compressFailure(size_t err, const CodecOptions& o, uint64_t knownSize);

}  // namespace varn_cli

#endif
