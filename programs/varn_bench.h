// In-memory benchmark mode of the varn tool (-b): ratio, compression and
// decompression speed per level, next to a memcpy of the same bytes.
#ifndef VARN_PROGRAMS_BENCH_H
#define VARN_PROGRAMS_BENCH_H

#include <string>
#include <vector>

#include "varn_util.h"

namespace varn_cli {

struct BenchOptions {
  int firstLevel = 3;
  int lastLevel = 3;
  double seconds = 1.0;  // minimum measuring time per level and direction
  const std::vector<unsigned char>* dict = nullptr;
};

// Benchmarks each file (or a generated sample of text-like data when `files`
// is empty) at every level of the range. Returns the exit code.
ExitCode runBenchmark(const std::vector<std::string>& files, const BenchOptions& options);

// Deterministic text-like sample of `size` bytes (words of varied frequency,
// punctuation, numbers, line breaks), compressible about like prose.
std::vector<unsigned char> generateSample(size_t size);

}  // namespace varn_cli

#endif
