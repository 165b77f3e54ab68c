// Dictionary training for the varn tool.
//
// Samples are loaded into one buffer with a size per sample, as the trainers
// take them. A file is one sample, cut into pieces when it is larger than the
// largest sample worth learning from (a dictionary only helps the start of a
// frame), or cut into pieces of exactly -B bytes when asked: that is how one
// large file of many small records becomes a training set. The trainers
// print their own progress and warnings at the notification level derived
// from -q/-v; the tool adds the sample count, the dictionary ID and size.
#include "varn_train.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "varn.h"
#include "varn_dict.h"
#include "varn_output.h"

namespace varn_cli {

namespace {

// Piece size when no sample size is asked for: 128 KiB, so a 300000-byte file gives samples of
// 131072, 131072 and 37856 bytes.
constexpr size_t kMaxSample = size_t(128) << 10;
constexpr size_t kMaxTotal = size_t(2000) << 20;  // the trainers' own bound on the sample set

// Matches `name` only when '=' follows it directly, so "s" does not take "steps=10" (the next
// character is 't') and the caller may try names in any order. `p` and `value` change only on
// success, which lets the next attempt start from the same place.
bool parseField(const char*& p, const char* name, unsigned& value) {
  size_t const n = std::strlen(name);
  if (std::strncmp(p, name, n) != 0 || p[n] != '=') return false;
  const char* q = p + n + 1;
  if (*q < '0' || *q > '9') return false;
  unsigned long v = 0;
  while (*q >= '0' && *q <= '9') {
    v = v * 10 + static_cast<unsigned>(*q++ - '0');
    // Checked after each digit, so a long run of digits stops early: 1073741824 is still accepted,
    // 1073741825 is not. The caller then reports the field as unknown.
    if (v > 1u << 30) return false;
  }
  value = static_cast<unsigned>(v);
  p = q;
  return true;
}

}  // namespace

// Fields are stored as they are read, so after a failure `t` keeps those that came before the bad
// one. An empty text changes nothing and succeeds, a field given twice keeps its last value, and
// one comma at the end is accepted.
bool parseTrainerParameters(const char* text, TrainOptions& t, std::string& message) {
  const char* p = text;
  while (*p) {
    unsigned split = 0;
    // The body is empty because a matching parseField has already stored the value and moved `p`
    // past it.
    if (parseField(p, "k", t.segmentSize) || parseField(p, "d", t.dmerSize) || parseField(p, "f", t.hashBits) ||
        parseField(p, "steps", t.searchSteps) || parseField(p, "accel", t.acceleration) ||
        parseField(p, "s", t.selectivity) || parseField(p, "selectivity", t.selectivity)) {
    } else if (parseField(p, "split", split)) {
      // Zero is refused here, while a trainFraction left at 0 means that no split was given.
      // "split=80" is stored as 0.8.
      if (split < 1 || split > 100) {
        message = "split is a percentage from 1 to 100";
        return false;
      }
      t.trainFraction = split / 100.0;
    } else {
      message = std::string("unknown trainer parameter at \"") + p + "\" (k=, d=, f=, steps=, split=, accel=, s=)";
      return false;
    }
    // After a field only a comma or the end may follow: "k=200;d=8" fails with the message
    // pointing at ";d=8".
    if (*p == ',') ++p;
    else if (*p) {
      message = std::string("trainer parameters are separated by commas: \"") + p + "\"";
      return false;
    }
  }
  return true;
}

// Loads all samples, trains, and only then opens the output, so a failed training never gets as
// far as the destination. Unreadable input and failed writes return kExitIo, empty input
// kExitUsage, and a trainer that fails or finds nothing kExitData.
ExitCode runTraining(const std::vector<std::string>& files, const TrainOptions& t) {
  std::vector<unsigned char> samples;
  std::vector<size_t> sizes;
  size_t const piece = t.sampleSize ? t.sampleSize : kMaxSample;
  unsigned filesRead = 0;
  std::vector<unsigned char> buf(piece);
  for (const std::string& path : files) {
    FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!f) {
      error("%s: %s", path.c_str(), std::strerror(errno));
      return kExitIo;
    }
    for (;;) {
      size_t n = 0;
      // fread can return less than asked for, so the piece is filled in a loop. After it, n <
      // piece means that the file has ended or failed.
      while (n < piece) {
        size_t const k = std::fread(buf.data() + n, 1, piece - n, f);
        if (k == 0) break;
        n += k;
      }
      // A file whose length is an exact multiple of the piece size ends here, without adding an
      // empty sample.
      if (n == 0) break;
      if (samples.size() + n > kMaxTotal) break;
      samples.insert(samples.end(), buf.data(), buf.data() + n);
      sizes.push_back(n);
      if (n < piece) break;
    }
    // A zero from fread means either the end or an error, and only ferror tells them apart. It has
    // to be asked before fclose ends the stream.
    bool const bad = std::ferror(f);
    if (f != stdin) std::fclose(f);
    if (bad) {
      error("%s: read error", path.c_str());
      return kExitIo;
    }
    ++filesRead;
    if (samples.size() >= kMaxTotal) {
      note(1, "varn: warning: the samples exceed %s: the rest is left out\n", humanSize(kMaxTotal).c_str());
      break;
    }
  }
  if (sizes.empty()) {
    error("no samples to train on (the inputs are empty)");
    return kExitUsage;
  }
  unsigned const count = static_cast<unsigned>(sizes.size());
  note(3, "varn: %u samples (%s) from %u files\n", count, humanSize(samples.size()).c_str(), filesRead);
  // This and the next check only warn; training goes on. With the default maxDictSize of 112640,
  // the second one speaks below 1126400 bytes.
  if (count < 5)
    note(1, "varn: warning: only %u samples: a dictionary is learnt from many samples (hundreds at best); "
            "with one large file, cut it into samples with -B SIZE\n", count);
  if (samples.size() < t.maxDictSize * 10)
    note(1, "varn: warning: the samples (%zu bytes) are less than 10 times the dictionary size (%zu): "
            "the dictionary may be poor; train on more data or pass a smaller --maxdict\n",
         samples.size(), t.maxDictSize);

  // Sized for the largest dictionary allowed. The trainer returns how much of it was used, and
  // only that part is written out.
  std::vector<unsigned char> dict(t.maxDictSize);
  VDICT_Params common;
  common.targetLevel = t.level;
  // One level quieter than the tool: the default verbosity 2 becomes 1, and both 0 and 1 become 0.
  common.displayLevel = gVerbosity > 0 ? static_cast<unsigned>(gVerbosity - 1) : 0;
  common.forcedDictID = t.dictId;
  size_t size = 0;
  // Taken after loading, so the time in the summary covers training and writing but not reading
  // the samples.
  double const start = nowSeconds();
  switch (t.trainer) {
    case Trainer::libraryDefault:
      // This call has no parameter struct: of the options, only the dictionary capacity reaches
      // it.
      size = VDICT_trainFromBuffer(dict.data(), dict.size(), samples.data(), sizes.data(), count);
      break;
    case Trainer::cover: {
      VDICT_CoverParams p;
      // Clears the fields that are not set below. `common` must be assigned after this, or it
      // would be wiped.
      std::memset(&p, 0, sizeof p);
      p.segmentSize = t.segmentSize;
      p.dmerSize = t.dmerSize;
      p.searchSteps = t.searchSteps;
      p.trainFraction = t.trainFraction;
      p.common = common;
      // With both k and d given the trainer runs once. If either is 0 the search runs instead; it
      // takes `p` by pointer, and the values it chose are read back from there for the message.
      if (p.segmentSize && p.dmerSize) {
        size = VDICT_trainFromBuffer_cover(dict.data(), dict.size(), samples.data(), sizes.data(), count, p);
      } else {
        size = VDICT_optimizeTrainFromBuffer_cover(dict.data(), dict.size(), samples.data(), sizes.data(), count, &p);
        if (!VDICT_isError(size)) note(3, "varn: COVER chose k=%u d=%u\n", p.segmentSize, p.dmerSize);
      }
      break;
    }
    case Trainer::fastCover: {
      VDICT_FastCoverParams p;
      std::memset(&p, 0, sizeof p);
      p.segmentSize = t.segmentSize;
      p.dmerSize = t.dmerSize;
      p.hashBits = t.hashBits;
      p.searchSteps = t.searchSteps;
      p.acceleration = t.acceleration;
      p.trainFraction = t.trainFraction;
      p.common = common;
      if (p.segmentSize && p.dmerSize) {
        size = VDICT_trainFromBuffer_fastCover(dict.data(), dict.size(), samples.data(), sizes.data(), count, p);
      } else {
        size = VDICT_optimizeTrainFromBuffer_fastCover(dict.data(), dict.size(), samples.data(), sizes.data(), count,
                                                       &p);
        if (!VDICT_isError(size)) note(3, "varn: FASTCOVER chose k=%u d=%u\n", p.segmentSize, p.dmerSize);
      }
      break;
    }
    case Trainer::suffixArray: {
      VDICT_LegacyParams p;
      std::memset(&p, 0, sizeof p);
      p.selectivity = t.selectivity;
      p.common = common;
      size = VDICT_trainFromBuffer_legacy(dict.data(), dict.size(), samples.data(), sizes.data(), count, p);
      break;
    }
  }
  // Errors come back in the same size_t as sizes, so this test has to precede any use of `size` as
  // a length.
  if (VDICT_isError(size)) {
    error("training failed: %s (too few or too small samples? a dictionary needs many samples, each larger than "
          "a few bytes)", VDICT_getErrorName(size));
    return kExitData;
  }
  if (size == 0) {
    error("training found nothing to learn: the samples are too small (the suffix-array trainer needs at least 512 "
          "bytes)");
    return kExitData;
  }
  OutputFile out;
  std::string message;
  if (t.output == "-") {
    out.openStdout(message);
  } else if (ExitCode c = out.open(t.output, t.force, 0644, message); c != kExitOk) {
    error("%s", message.c_str());
    return c;
  }
  if (!writeAll(out.file(), dict.data(), size)) {
    // The message is built before abandon(), so nothing that call does can change the errno being
    // reported.
    error("%s", ioMessage(("write error on " + out.name()).c_str()).c_str());
    out.abandon();
    return kExitIo;
  }
  if (!out.commit(message)) {
    error("%s", message.c_str());
    return kExitIo;
  }
  note(2, "Trained on %u samples (%zu bytes): dictionary ID %u, %zu bytes, written to %s (%.1f s)\n", count,
       samples.size(), VDICT_getDictID(dict.data(), size), size, out.name().c_str(), nowSeconds() - start);
  return kExitOk;
}

}  // namespace varn_cli
