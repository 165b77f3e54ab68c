// Writes the fixed benchmark corpus of bench/corpus.h, one file for each
// kind of data, into a directory.
//
// Usage: corpus_gen DIR [SCALE]   (SCALE multiplies the file sizes, default 1)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/corpus.h"

namespace {

bool writeFile(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool const ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: corpus_gen DIR [SCALE]\n");
    return 2;
  }
  std::string const dir = argv[1];
  double const scale = argc > 2 ? std::atof(argv[2]) : 1.0;
  for (const varn_bench::corpus::File& f : varn_bench::corpus::files(scale)) {
    if (!writeFile(dir + "/" + f.name, f.data)) {
      std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), f.name);
      return 1;
    }
  }
  return 0;
}
