// Dictionary training mode of the varn tool (--train): loads samples from
// files (one sample per file, or pieces of a chosen size), runs one of the
// library's trainers and writes the dictionary.
#ifndef VARN_PROGRAMS_TRAIN_H
#define VARN_PROGRAMS_TRAIN_H

#include <cstddef>
#include <string>
#include <vector>

#include "varn_util.h"

namespace varn_cli {

enum class Trainer { fastCover, cover, suffixArray, libraryDefault };

struct TrainOptions {
  Trainer trainer = Trainer::fastCover;
  // COVER and FASTCOVER: 0 lets the parameter search choose k and d.
  unsigned segmentSize = 0;  // k
  unsigned dmerSize = 0;     // d
  unsigned hashBits = 0;     // f (FASTCOVER)
  unsigned searchSteps = 0;  // steps
  unsigned acceleration = 0; // accel (FASTCOVER)
  double trainFraction = 0;  // split, as a fraction
  unsigned selectivity = 0;  // suffix-array trainer
  size_t maxDictSize = 112640;
  size_t sampleSize = 0;     // 0: one sample per file (larger files are cut into kMaxSample pieces)
  unsigned dictId = 0;       // 0: derived from the content
  int level = 3;
  std::string output = "dictionary";
  bool force = false;
};

// Parses "k=200,d=8,steps=10,split=80" style trainer parameters into `t`.
// False with a message for an unknown or malformed field.
bool parseTrainerParameters(const char* text, TrainOptions& t, std::string& message);

ExitCode runTraining(const std::vector<std::string>& files, const TrainOptions& options);

}  // namespace varn_cli

#endif
