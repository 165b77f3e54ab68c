// varn: the command-line tool of the VARN compression library.
//
// Compresses and decompresses files, directories (-r) and standard streams in
// bounded memory, on several threads into one standard frame (-T), against a
// reference file (--delta) or with a dictionary (-D); tests and lists
// compressed files, trains dictionaries (--train), and benchmarks levels in
// memory. It uses
// the library only through its public headers and shared library.
//
// Safety rules: inputs are kept unless --rm is given; an existing output is
// never replaced without -f; output files are written under a temporary name
// and take their final name only after a complete, checked write, so a failed
// or interrupted run leaves no partial file; compressed data is not written to
// a terminal.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "varn.h"
#include "varn_bench.h"
#include "varn_codec.h"
#include "varn_frames.h"
#include "varn_output.h"
#include "varn_threads.h"
#include "varn_train.h"
#include "varn_util.h"

namespace varn_cli {
namespace {

// Two steps are needed because # turns its operand into text without expanding it. VARN_CLI_STR
// expands its argument first and then passes the result on, so a macro defined as 4 gives "4";
// calling VARN_CLI_STR2 directly would give the macro's name instead of its number.
#define VARN_CLI_STR2(x) #x
#define VARN_CLI_STR(x) VARN_CLI_STR2(x)
#define VARN_VERSION_STRING_CLI \
  VARN_CLI_STR(VARN_VERSION_MAJOR) "." VARN_CLI_STR(VARN_VERSION_MINOR) "." VARN_CLI_STR(VARN_VERSION_RELEASE)

constexpr const char* kDefaultSuffix = ".varn";
// --fast=N gives level -N, down to the library's fastest level.
constexpr unsigned long long kFastLevelMax = -static_cast<long long>(VARN_CLEVEL_MIN);

// bench, train and list each have their own branch in main and return from there. The other three
// share processOne, where test is a decompression without an output file.
enum class Mode { compress, decompress, test, list, bench, train };

// parseArgs fills this from left to right, so for options that set the same field the last one
// wins: "--rm -k" keeps the inputs and "-d -z" compresses. main stores the defaults that follow
// from the program's name before parsing starts.
struct Options {
  Mode mode = Mode::compress;
  bool toStdout = false;
  std::string output;  // -o, --output
  std::string suffix = kDefaultSuffix;
  bool force = false;
  bool removeInput = false;
  bool recursive = false;
  int level = 3;
  bool levelGiven = false;
  bool checksum = true;
  std::string dictPath;
  std::string deltaPath;
  // Both window fields are base-2 logarithms, with 0 meaning that the option was not given. When
  // decompressing, processOne passes on the larger of the two as the limit; when compressing,
  // longWindowLog is passed on separately as the matching window.
  unsigned maxWindowLog = 0;
  unsigned longWindowLog = 0;
  unsigned threads = 0;  // 0: -T not given
  bool threadsGiven = false;
  // Left empty without -e, in which case main benchmarks the single level given by -b.
  std::optional<int> benchLast;  // -e
  double benchSeconds = 1.0;
  TrainOptions train;
  bool trainParamsGiven = false;
  std::vector<std::string> files;
};

// Prints two versions: the first is fixed at compile time by the macros in varn.h, the second is
// asked of the library at run time. With a shared library the two can differ, and seeing both
// shows that.
void printVersion() {
  std::printf("varn %s (library %s)\n", VARN_VERSION_STRING_CLI, VARN_versionString());
}

// The short form of the manual page (varn.1).
void printUsage(FILE* f) {
  // The whole text is one format string. A literal percent sign in it has to be doubled, and the
  // three %s take their suffix arguments in order, so adding or removing one means changing the
  // argument list too.
  std::fprintf(f,
               "Usage: varn [OPTIONS] [FILE...]\n"
               "Compresses each FILE into FILE%s, or decompresses FILE%s into FILE.\n"
               "With no FILE, or when FILE is -, reads standard input and writes standard output.\n"
               "Called as unvarn it decompresses (varn -d); called as varncat it decompresses to\n"
               "standard output (varn -dc). The manual page varn(1) has the details.\n"
               "\n"
               "Operations:\n"
               "  (default)        compress\n"
               "  -d, --decompress decompress\n"
               "  -t, --test       test the integrity of compressed files (decodes, writes nothing)\n"
               "  -l, --list       list the frames of compressed files (or standard input): count,\n"
               "                   sizes, ratio, checksum, dictionary ID, window (-v: one line per frame)\n"
               "  --train FILE...  train a dictionary on sample files (-r: directories) into -o FILE\n"
               "                   (default: dictionary); see \"Training\" below\n"
               "  -b[N]            benchmark in memory at level N (default 3), or from N to M with -eM;\n"
               "                   with no FILE a generated 10 MiB text sample is used\n"
               "  -eM, -iS         last level of the benchmark range; seconds per measurement\n"
               "\n"
               "Options:\n"
               "  -1 .. -22        compression level (default 3; higher is smaller and slower)\n"
               "  --best           level 19\n"
               "  --fast[=N]       fast negative level -N (default 1), N up to 131072\n"
               "  -T N, -T0        compress with N threads (0: one per core) into one standard frame;\n"
               "                   the output is the same for every N\n"
               "  --long[=N]       long-distance matching with a window of 2^N bytes (default 27);\n"
               "                   with -d, accept windows up to 2^N bytes\n"
               "  --delta=REF      compress against the reference file REF (an older version of the\n"
               "                   input): the output holds the difference; -d needs the same REF\n"
               "  -D DICT          use the dictionary DICT to compress or decompress\n"
               "  -c, --stdout     write to standard output\n"
               "  -o FILE, --output FILE, --output=FILE\n"
               "                   write to FILE (a single input only; - is standard output)\n"
               "  -S SUF, --suffix=SUF  suffix of compressed files (default %s)\n"
               "  -r               recurse into directories\n"
               "  -k, --keep       keep the input files (the default)\n"
               "  --rm             remove each input file after it was processed successfully\n"
               "  -f, --force      overwrite existing files; allow terminal input and output; process\n"
               "                   non-regular files; let --rm remove files with other hard links\n"
               "  --check          store a content checksum (default)\n"
               "  --no-check       do not store a content checksum\n"
               "  --memory=SIZE    largest window accepted when decompressing (default 128MiB, up to 2GiB;\n"
               "                   suffixes K, M, G)\n"
               "  -q, --quiet      fewer messages (-qq: none)\n"
               "  -v, --verbose    more messages: per-file ratio, sizes and speed\n"
               "  -h, --help       this help\n"
               "  -V, --version    version\n"
               "  --               end of options\n"
               "\n"
               "Training:\n"
               "  --train                    FASTCOVER with its parameter search (the default)\n"
               "  --train-fastcover[=k=#,d=#,f=#,steps=#,split=#,accel=#]\n"
               "  --train-cover[=k=#,d=#,steps=#,split=#]   COVER; without k and d, the parameter search\n"
               "  --train-suffix[=s=#]       the suffix-array trainer, selectivity s\n"
               "  --train-default            the library's default trainer, as it stands\n"
               "  --maxdict=SIZE             largest dictionary (default 110KiB)\n"
               "  -B SIZE                    cut the inputs into samples of SIZE bytes\n"
               "  --dictID=N                 dictionary ID to write (default: from the content)\n"
               "\n"
               "Exit status: 0 success; 1 bad command line; 2 file or system error (missing input,\n"
               "output exists, write failure, disk full, skipped file); 3 invalid data (not a varn\n"
               "frame, corrupt or truncated frame, checksum, dictionary or reference mismatch).\n"
               "With several files, the largest.\n",
               kDefaultSuffix, kDefaultSuffix, kDefaultSuffix);
}

// Reads the decimal digits at the start of the string and leaves the rest to the caller through
// `end`. Signs, blanks, an empty string and null are refused. `value` and `end` are written only
// on success, so a caller may keep its own defaults in them when no number follows. Callers that
// want nothing but a number also test that *end is 0.
bool parseUnsigned(const char* s, unsigned long long& value, const char** end) {
  if (!s || *s < '0' || *s > '9') return false;
  unsigned long long v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + static_cast<unsigned>(*s - '0');
    // Checking after each digit keeps the arithmetic in range: v is at most 2^40 before the next
    // step, and ten times that plus 9 is far below 2^64. Long digit strings are therefore refused
    // instead of wrapping round to a small number.
    if (v > (1ull << 40)) return false;
    ++s;
  }
  value = v;
  *end = s;
  return true;
}

// "64M", "2G", "1048576": a byte count; 0 when malformed.
unsigned long long parseSize(const char* s) {
  // "64MiB" parses as 64, M shifts it left by 20 to 67108864, and then "i" and "B" are passed
  // over, so M, MB and MiB all mean the same binary unit. Since 0 also stands for malformed text,
  // callers have to give their range a lower limit above 0, which then catches both cases.
  unsigned long long v;
  const char* end;
  if (!parseUnsigned(s, v, &end)) return 0;
  switch (*end) {
    case 'K': case 'k': v <<= 10; ++end; break;
    case 'M': case 'm': v <<= 20; ++end; break;
    case 'G': case 'g': v <<= 30; ++end; break;
    default: break;
  }
  if (*end == 'i') ++end;
  if (*end == 'B') ++end;
  return *end == 0 ? v : 0;
}

// `fmt` is used as a printf format and must hold exactly one %s, which receives `arg`. The exit
// code is returned so that parsing code can report and leave in a single return statement.
int usageError(const char* fmt, const char* arg) {
  std::string m = "varn: ";
  m += fmt;
  std::fprintf(stderr, m.c_str(), arg);
  std::fprintf(stderr, "\nTry 'varn --help'.\n");
  return kExitUsage;
}

unsigned onlineCores() {
  // sysconf returns -1 when the count is not known; one thread is used then.
  long const n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

// "--name=value" or "--name value": the value, or null when `a` is not this
// option. Advances `i` past a separate value.
const char* longValue(const std::string& a, const char* name, int& i, int argc, char** argv, bool& missing) {
  // The result points into argv and not into `a`, so it stays valid after the caller's string is
  // gone. "--output=x" gives "x", "--output x" gives the next argument and moves `i` onto it, and
  // "--outputs" matches neither form and gives null.
  size_t const n = std::strlen(name);
  // Reset on each call, because parseArgs tries several names in one else-if chain. Null with
  // `missing` false means "try the next option", while null with `missing` true means that this
  // option matched but the command line ended.
  missing = false;
  if (a.compare(0, n, name) != 0) return nullptr;
  if (a.size() > n && a[n] == '=') return argv[i] + n + 1;
  if (a.size() != n) return nullptr;
  if (i + 1 >= argc) {
    missing = true;
    return nullptr;
  }
  return argv[++i];
}

// Shared by -T and --threads=. Follows the convention of parseArgs: -1 means go on, and a value of
// 0 or more is an exit code to return at once. A request for 0 threads is replaced by the core
// count here, so that 0 in Options keeps its meaning of "not given".
int setThreads(Options& o, unsigned long long v) {
  if (v > 256) return usageError("-T takes at most 256 threads: %s", std::to_string(v).c_str());
  o.threads = v == 0 ? onlineCores() : static_cast<unsigned>(v);
  o.threadsGiven = true;
  return -1;
}

// Parses the command line; returns -1 to go on, else an exit code.
int parseArgs(int argc, char** argv, Options& o) {
  bool optionsEnded = false;
  bool benchRequested = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    // A lone "-" stands for standard input and goes into the file list. After "--" everything goes
    // there, which is how a file whose name starts with a dash can be given.
    if (optionsEnded || a[0] != '-' || a[1] == 0) {
      o.files.emplace_back(a);
      continue;
    }
    if (a[1] == '-') {
      std::string const s = a;
      bool missing = false;
      const char* v = nullptr;
      if (s == "--") optionsEnded = true;
      else if (s == "--help") { printUsage(stdout); return kExitOk; }
      else if (s == "--version") { printVersion(); return kExitOk; }
      else if (s == "--decompress" || s == "--uncompress") o.mode = Mode::decompress;
      else if (s == "--compress") o.mode = Mode::compress;
      else if (s == "--test") o.mode = Mode::test;
      else if (s == "--list") o.mode = Mode::list;
      else if (s == "--stdout") o.toStdout = true;
      else if (s == "--keep") o.removeInput = false;
      else if (s == "--rm") o.removeInput = true;
      else if (s == "--force") o.force = true;
      else if (s == "--recursive") o.recursive = true;
      else if (s == "--check") o.checksum = true;
      else if (s == "--no-check") o.checksum = false;
      else if (s == "--quiet") --gVerbosity;
      else if (s == "--verbose") ++gVerbosity;
      else if (s == "--best") { o.level = 19; o.levelGiven = true; }
      else if (s == "--fast") { o.level = -1; o.levelGiven = true; }
      else if (s.rfind("--fast=", 0) == 0) {
        unsigned long long n;
        const char* end;
        // The number starts at a + 7, just past "--fast=". Requiring *end to be 0 refuses trailing
        // text such as "--fast=5x". The accepted N is stored negated, so "--fast=5" becomes level
        // -5.
        if (!parseUnsigned(a + 7, n, &end) || *end || n < 1 || n > kFastLevelMax)
          return usageError(("--fast needs a level from 1 to " + std::to_string(kFastLevelMax) + ": %s").c_str(), a);
        o.level = -static_cast<int>(n);
        o.levelGiven = true;
      } else if (s == "--long" || s.rfind("--long=", 0) == 0) {
        unsigned long long n = kDefaultMaxWindowLog;
        const char* end;
        // "--long" has 6 characters, so the number is parsed only when something follows it;
        // otherwise n keeps the default. A bare "--long=" has 7 characters, goes to the parser
        // with an empty string and is refused.
        if (s.size() > 6 && (!parseUnsigned(a + 7, n, &end) || *end || n < 10 || n > kLargestWindowLog))
          return usageError("--long needs a window log from 10 to 31: %s", a);
        o.longWindowLog = static_cast<unsigned>(n);
      } else if (s.rfind("--memory=", 0) == 0) {
        unsigned long long const n = parseSize(a + 9);
        // Malformed text comes back from parseSize as 0 and fails the lower limit, so it needs no
        // test of its own. The upper limit is 2^31 when kLargestWindowLog is 31, in line with the
        // 2G named in the message.
        if (n < 1024 || n > (1ull << kLargestWindowLog)) return usageError("--memory needs a size from 1K to 2G: %s", a);
        o.maxWindowLog = windowLogFor(n);
      } else if (s.rfind("--threads=", 0) == 0) {
        unsigned long long n;
        const char* end;
        if (!parseUnsigned(a + 10, n, &end) || *end) return usageError("bad thread count: %s", a);
        if (int r = setThreads(o, n); r >= 0) return r;
      } else if ((v = longValue(s, "--output", i, argc, argv, missing)) || missing) {
        if (missing) return usageError("%s needs a file name", a);
        o.output = v;
      } else if ((v = longValue(s, "--suffix", i, argc, argv, missing)) || missing) {
        if (missing || !*v) return usageError("%s needs a suffix", a);
        o.suffix = v;
      } else if ((v = longValue(s, "--delta", i, argc, argv, missing)) || missing) {
        if (missing || !*v) return usageError("%s needs the reference file", a);
        o.deltaPath = v;
      } else if (s == "--train" || s == "--train-default" || s.rfind("--train-cover", 0) == 0 ||
                 s.rfind("--train-fastcover", 0) == 0 || s.rfind("--train-suffix", 0) == 0) {
        o.mode = Mode::train;
        // The part before '=' is compared as a whole because the tests above only look at the
        // start of the argument: "--train-covers" gets in here and is then refused as unknown.
        // Without an '=', find gives npos and substr returns the complete string.
        size_t const eq = s.find('=');
        std::string const name = s.substr(0, eq);
        if (name == "--train") o.train.trainer = Trainer::fastCover;
        else if (name == "--train-default") o.train.trainer = Trainer::libraryDefault;
        else if (name == "--train-cover") o.train.trainer = Trainer::cover;
        else if (name == "--train-fastcover") o.train.trainer = Trainer::fastCover;
        else if (name == "--train-suffix") o.train.trainer = Trainer::suffixArray;
        else return usageError("unknown option: %s", a);
        if (eq != std::string::npos) {
          if (name == "--train" || name == "--train-default")
            return usageError("%s takes no parameters (use --train-cover=..., --train-fastcover=...)", a);
          std::string message;
          if (!parseTrainerParameters(a + eq + 1, o.train, message)) return usageError("%s", message.c_str());
        }
      } else if (s.rfind("--maxdict=", 0) == 0) {
        unsigned long long const n = parseSize(a + 10);
        if (n < 256 || n > (1ull << 31)) return usageError("--maxdict needs a size from 256 bytes to 2G: %s", a);
        o.train.maxDictSize = static_cast<size_t>(n);
      } else if (s.rfind("--dictID=", 0) == 0) {
        unsigned long long n;
        const char* end;
        if (!parseUnsigned(a + 9, n, &end) || *end || n > 0xFFFFFFFFull) return usageError("bad dictionary ID: %s", a);
        o.train.dictId = static_cast<unsigned>(n);
      } else {
        return usageError("unknown option: %s", a);
      }
      continue;
    }
    // Short options, which may be grouped: -dc, -kf19, -b1e19.
    for (const char* p = a + 1; *p;) {
      // p moves past the letter first, so an option that takes a number finds it at p. In
      // "-b1e19", b reads 1 and leaves p at e, which then reads 19.
      char const c = *p++;
      if (c >= '0' && c <= '9') {
        unsigned long long v = 0;
        const char* end = p;
        // p is already past the first digit, so parsing starts again at p - 1 to read the number
        // as a whole: "-19" is level 19, not 1 followed by 9. In "-kf19" the letters k and f are
        // handled first and the level last.
        if (!parseUnsigned(p - 1, v, &end) || v < 1 || v > 22) return usageError("compression levels are -1 to -22: %s", a);
        o.level = static_cast<int>(v);
        o.levelGiven = true;
        p = end;
        continue;
      }
      switch (c) {
        case 'd': o.mode = Mode::decompress; break;
        case 'z': o.mode = Mode::compress; break;
        case 't': o.mode = Mode::test; break;
        case 'l': o.mode = Mode::list; break;
        case 'c': o.toStdout = true; break;
        case 'k': o.removeInput = false; break;
        case 'f': o.force = true; break;
        case 'r': o.recursive = true; break;
        case 'q': --gVerbosity; break;
        case 'v': ++gVerbosity; break;
        case 'h': case 'H': printUsage(stdout); return kExitOk;
        case 'V': printVersion(); return kExitOk;
        case 'o': case 'D': case 'S': case 'B': {
          // The value is the rest of this argument when there is one ("-ofile"), otherwise the
          // next argument ("-o file"). Advancing i keeps the outer loop from taking that value for
          // an input file.
          const char* value = *p ? p : (i + 1 < argc ? argv[++i] : nullptr);
          if (!value || !*value) {
            char opt[3] = {'-', c, 0};
            return usageError("option %s needs an argument", opt);
          }
          if (c == 'o') o.output = value;
          else if (c == 'D') o.dictPath = value;
          else if (c == 'S') o.suffix = value;
          else {
            unsigned long long const n = parseSize(value);
            if (n < 1 || n > (1ull << 30)) return usageError("-B needs a sample size from 1 byte to 1G: %s", value);
            o.train.sampleSize = static_cast<size_t>(n);
          }
          // The value used up the rest of the argument. Pointing p at an empty string ends the
          // inner loop, so its characters are not read as further options.
          p = "";
          break;
        }
        case 'T': {
          const char* value = *p ? p : (i + 1 < argc ? argv[++i] : nullptr);
          unsigned long long v;
          const char* end;
          // `value` is null when -T is the last argument, and parseUnsigned refuses null, so this
          // one test covers both a missing and a malformed count.
          if (!parseUnsigned(value, v, &end) || *end) return usageError("-T needs a thread count: %s", a);
          if (int r = setThreads(o, v); r >= 0) return r;
          p = "";
          break;
        }
        case 'b': {
          benchRequested = true;
          o.mode = Mode::bench;
          unsigned long long v;
          const char* end;
          // The level is optional here, so a failed parse is not an error: p stays where it is,
          // the level set so far is kept, and the next letter is read as an option, as in "-be5".
          if (parseUnsigned(p, v, &end)) {
            if (v < 1 || v > 22) return usageError("benchmark levels are 1 to 22: %s", a);
            o.level = static_cast<int>(v);
            p = end;
          }
          break;
        }
        case 'e': {
          unsigned long long v;
          const char* end;
          if (!parseUnsigned(p, v, &end) || v < 1 || v > 22) return usageError("-e needs a level from 1 to 22: %s", a);
          o.benchLast = static_cast<int>(v);
          p = end;
          break;
        }
        case 'i': {
          unsigned long long v;
          const char* end;
          if (!parseUnsigned(p, v, &end) || v > 3600) return usageError("-i needs a number of seconds: %s", a);
          o.benchSeconds = static_cast<double>(v);
          p = end;
          break;
        }
        default: {
          char opt[3] = {'-', c, 0};
          return usageError("unknown option: %s", opt);
        }
      }
    }
  }
  // Checked only after the loop, because -e may stand before -b: "-e19 -b1" is valid.
  if (o.benchLast && !benchRequested) return usageError("%s", "-e is a benchmark option: use it with -b");
  // The suffix is appended directly to the input's name, so a slash in it would place the output
  // in a different directory.
  if (o.suffix.find('/') != std::string::npos) return usageError("a suffix cannot hold a '/': %s", o.suffix.c_str());
  // Clamped once at the end and not at each -q, so the order of -q and -v on the command line does
  // not matter; only their balance does.
  if (gVerbosity < 0) gVerbosity = 0;
  return -1;
}

// The length test comes first because s.size() - suffix.size() would wrap round for a string
// shorter than the suffix. A name equal to the suffix also counts as a match; processOne refuses
// that case separately when it derives an output name.
bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool readWholeFile(const std::string& path, std::vector<unsigned char>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  struct stat st;
  // The size only serves to avoid repeated growth of the vector. The loop reads up to the end of
  // the file whatever fstat said, so pipes and files that change in size are read by what they
  // deliver.
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) out.reserve(static_cast<size_t>(st.st_size));
  unsigned char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  bool const ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Adds `path` to `out`, and with -r everything below it when it is a
// directory. Symbolic links met inside directories are not followed (a link
// could lead out of the tree or into a loop); a link named on the command line
// is. Entries are sorted, so the order does not depend on the file system.
void expandPath(const std::string& path, bool recursive, std::vector<std::string>& out, bool top) {
  struct stat st;
  // Anything that is not a directory to be entered is passed on unchanged, including paths that do
  // not exist. Whoever opens the path later reports the problem, so the error comes in its turn
  // among the other files and counts toward the exit status.
  if (!recursive || path == "-" || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    out.push_back(path);
    return;
  }
  if (!top) {
    struct stat lst;
    if (lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) return;
  }
  DIR* d = opendir(path.c_str());
  if (!d) {
    out.push_back(path);  // reported when opened
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  // All names are collected and the directory is closed before any child is entered, so a deep
  // tree never holds more than one directory handle open here.
  closedir(d);
  std::sort(names.begin(), names.end());
  std::string const base = path.back() == '/' ? path : path + "/";
  for (const std::string& n : names) {
    std::string const child = base + n;
    struct stat lst;
    // lstat looks at the entry itself, where stat would follow a link to its target. An entry that
    // can no longer be examined, for instance because it was deleted since readdir, is left out.
    if (lstat(child.c_str(), &lst) != 0 || S_ISLNK(lst.st_mode)) continue;
    if (S_ISDIR(lst.st_mode)) expandPath(child, true, out, false);
    else out.push_back(child);
  }
}

// An input: standard input or an opened file.
struct Input {
  // Closed by the destructor unless it is standard input. The struct owns the handle, so pass it
  // by reference: a copy would close the same file a second time.
  FILE* file = nullptr;
  bool isStdin = false;
  bool regular = false;
  std::string name;     // for messages
  // Stays kUnknownSize for pipes, devices and the like; openInput sets it only where a regular
  // file gives a definite number of bytes.
  uint64_t size = kUnknownSize;
  mode_t mode = 0644;
  bool haveTimes = false;
  timespec atime = {}, mtime = {};
  ~Input() {
    if (file && !isStdin) std::fclose(file);
  }
};

// Opens an input. Non-regular files (FIFOs, devices, sockets) are refused
// before they are opened (opening a FIFO would wait for a writer) unless
// `allowSpecial`; so are files with other hard links when --rm would remove
// only this name.
ExitCode openInput(const std::string& path, const Options& o, bool allowSpecial, Input& in) {
  if (path == "-") {
    in.file = stdin;
    in.isStdin = true;
    in.name = "(stdin)";
    if (isatty(STDIN_FILENO) && !o.force) {
      error("refusing to read %sfrom a terminal (use -f to force)", o.mode != Mode::compress ? "compressed data " : "");
      return kExitUsage;
    }
    struct stat st;
    if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
      off_t const at = lseek(STDIN_FILENO, 0, SEEK_CUR);
      // Counts only what is left to read: a redirected file of 100 bytes already read up to offset
      // 40 gives 60. With the offset past the end the size stays unknown, as the subtraction would
      // be negative.
      if (at >= 0 && at <= st.st_size) in.size = static_cast<uint64_t>(st.st_size - at);
    }
    // umask can only be read by setting it, so it is set to 0 and put back at once. Standard input
    // has no permissions to hand on, so the output gets those of a newly created file: a umask of
    // 022 gives 0644.
    in.mode = 0666 & ~[] { mode_t m = umask(0); umask(m); return m; }();
    return kExitOk;
  }
  in.name = path;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error("%s: %s", path.c_str(), std::strerror(errno));
    return kExitIo;
  }
  if (S_ISDIR(st.st_mode)) {
    error("%s: is a directory -- ignored%s", path.c_str(), o.recursive ? "" : " (use -r to recurse into it)");
    return kExitIo;
  }
  in.regular = S_ISREG(st.st_mode);
  if (!in.regular && !allowSpecial) {
    error("%s: not a regular file -- ignored (use -f or -c to read it)", path.c_str());
    return kExitIo;
  }
  // Test mode is exempt because processOne removes nothing in it.
  if (o.removeInput && in.regular && st.st_nlink > 1 && !o.force && o.mode != Mode::test) {
    error("%s: has %lu other hard link%s -- ignored (--rm would remove only this name; use -f to go on)",
          path.c_str(), static_cast<unsigned long>(st.st_nlink - 1), st.st_nlink > 2 ? "s" : "");
    return kExitIo;
  }
  in.file = std::fopen(path.c_str(), "rb");
  if (!in.file) {
    error("%s: %s", path.c_str(), std::strerror(errno));
    return kExitIo;
  }
  // Size and times are taken over for regular files only. processOne hands the times to the output
  // when haveTimes is set.
  if (in.regular) {
    in.size = static_cast<uint64_t>(st.st_size);
    in.haveTimes = true;
    in.atime = st.st_atim;
    in.mtime = st.st_mtim;
  }
  in.mode = st.st_mode;
  return kExitOk;
}

// Compares device and inode, so two names for one file are recognised even through a symbolic link
// or a hard link. The result is false when either path does not exist, which is the usual case for
// an output not yet written.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The dictionary and the reference are loaded once in main and shared by all inputs; processOne
// passes pointers to these vectors, so they must not change while it runs. main initialises the
// struct by position, so a new or moved member also needs a change there.
struct Context {
  Options& o;
  std::vector<unsigned char> dict;
  bool haveDict = false;
  std::vector<unsigned char> reference;
  bool haveReference = false;
  bool multiple = false;
  // Totals for the summary line of a run over several files.
  unsigned done = 0;
  uint64_t bytesIn = 0, bytesOut = 0;
};

// Gives the size of `part` relative to `whole`: 250 of 1000 is "25.00%". An empty input would
// divide by zero and gives "0.00%" instead.
std::string percent(uint64_t part, uint64_t whole) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f%%", whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
  return buf;
}

// Compresses, decompresses or tests one input. Returns the exit code for it.
ExitCode processOne(Context& ctx, const std::string& path) {
  Options& o = ctx.o;
  // -c takes precedence over an -o file name, and standard input goes to standard output unless -o
  // names a file. Test mode never counts as writing to standard output, so the conditions below
  // can treat it separately.
  bool const compressing = o.mode == Mode::compress;
  bool const testing = o.mode == Mode::test;
  bool const toStdout = !testing && (o.toStdout || o.output == "-" || (path == "-" && o.output.empty()));
  // With -r, names that this run would skip anyway are passed over silently.
  if (ctx.multiple && o.recursive && path != "-" && o.output.empty() && !toStdout) {
    // Compressing passes over names that have the suffix, decompressing and testing those that
    // lack it. A second "varn -r dir" thus leaves the .varn files of the first alone. Such a file
    // counts as success and is not added to ctx.done. A run with a single input does not get here
    // and reports an error further down instead.
    if (compressing ? endsWith(path, o.suffix) : !endsWith(path, o.suffix)) {
      note(3, "%s: skipped (%s the %s suffix)\n", path.c_str(), compressing ? "already has" : "lacks", o.suffix.c_str());
      return kExitOk;
    }
  }
  Input in;
  // Special files are also allowed when writing to standard output, since no output name has to be
  // derived and the input will not be removed.
  if (ExitCode c = openInput(path, o, o.force || toStdout, in); c != kExitOk) return c;

  // Where the output goes.
  std::string outPath;
  if (!testing && !toStdout) {
    if (!o.output.empty()) {
      outPath = o.output;
    } else if (compressing) {
      if (endsWith(path, o.suffix)) {
        error("%s: already has the %s suffix -- ignored", path.c_str(), o.suffix.c_str());
        return kExitIo;
      }
      outPath = path + o.suffix;
    } else {
      // Besides a missing suffix, this refuses names that would leave nothing once the suffix is
      // cut off: ".varn" would become an empty name and "dir/.varn" would become "dir/".
      if (!endsWith(path, o.suffix) || path.size() == o.suffix.size() || path.back() == '/' ||
          path[path.size() - o.suffix.size() - 1] == '/') {
        error("%s: unknown suffix (expected %s) -- ignored; use -o or -c to name the output", path.c_str(),
              o.suffix.c_str());
        return kExitIo;
      }
      outPath = path.substr(0, path.size() - o.suffix.size());
    }
    // Must come before the output is opened. If both names led to one file, -f would let the
    // result take the input's place, and --rm would afterwards delete that very result.
    if (!in.isStdin && sameFile(path, outPath)) {
      error("%s: input and output are the same file", path.c_str());
      return kExitIo;
    }
  }
  if (toStdout && compressing && isatty(STDOUT_FILENO) && !o.force) {
    error("refusing to write compressed data to a terminal (use -c with a redirection, -o FILE, or -f)");
    return kExitUsage;
  }

  // Stays unopened in test mode. On the error path abandon() is called in every mode, so it has to
  // cope with an output that was never opened.
  OutputFile out;
  std::string message;
  if (toStdout) {
    out.openStdout(message);
  } else if (!testing) {
    if (ExitCode c = out.open(outPath, o.force, in.mode, message); c != kExitOk) {
      error("%s", message.c_str());
      return c;
    }
    // The times are handed over before any data is written; they come from the stat made before
    // reading, so they are the input's original ones.
    if (in.haveTimes) out.keepTimes(in.atime, in.mtime);
  }

  CodecOptions co;
  co.level = o.level;
  co.checksum = o.checksum;
  co.dict = ctx.haveDict ? &ctx.dict : nullptr;
  co.dictName = o.dictPath;
  co.reference = ctx.haveReference ? &ctx.reference : nullptr;
  co.referenceName = o.deltaPath;
  // When decompressing, --memory and --long both state a limit and the more generous one counts:
  // --long=30 with a --memory of window log 26 gives 30. When compressing, only --memory enters
  // here and --long goes into longWindowLog.
  co.maxWindowLog = std::max(o.maxWindowLog, compressing ? 0u : o.longWindowLog);
  co.longWindowLog = compressing ? o.longWindowLog : 0;
  co.threads = o.threads;
  co.outName = testing ? "" : out.name();
  CodecResult r;
  double const start = nowSeconds();
  {
    Progress progress(in.name.c_str(), compressing, in.size);
    r = compressing ? compressStream(in.file, in.size, out.file(), co, progress)
                    : decompressStream(in.file, testing ? nullptr : out.file(), co, progress);
  }
  // The lower limit of one microsecond keeps the division for the speed finite when a tiny input
  // finishes within the resolution of the clock.
  double const seconds = std::max(nowSeconds() - start, 1e-6);
  if (r.code != kExitOk) {
    out.abandon();
    error("%s: %s", in.name.c_str(), r.message.c_str());
    return r.code;
  }
  // Decoding or encoding without an error is not enough: the input counts as processed only when
  // commit succeeds too. The totals and the removal of the input come after this point, so a
  // failed write leaves the input in place.
  if (!testing && !out.commit(message)) {
    error("%s: %s", in.name.c_str(), message.c_str());
    return kExitIo;
  }
  ++ctx.done;
  ctx.bytesIn += r.bytesIn;
  ctx.bytesOut += r.bytesOut;

  // The speed is of the uncompressed side, in MB/s (10^6 bytes per second).
  uint64_t const plain = compressing ? r.bytesIn : r.bytesOut;
  char speed[64] = "";
  if (gVerbosity >= 3) std::snprintf(speed, sizeof speed, ", %.1f MB/s", static_cast<double>(plain) / seconds / 1e6);
  std::string memory;
  if (gVerbosity >= 3 && r.threadsUsed)
    memory = ", " + std::to_string(r.threadsUsed) + (r.threadsUsed == 1 ? " thread" : " threads") + ", memory bound " +
             humanSize(r.memoryBytes);
  if (testing) {
    note(2, "%s: OK (%llu bytes)%s\n", in.name.c_str(), static_cast<unsigned long long>(r.bytesOut), speed);
  } else if (compressing) {
    note(toStdout && !ctx.multiple ? 3 : 2, "%s: %s (%llu => %llu bytes, %s)%s%s\n", in.name.c_str(),
         percent(r.bytesOut, r.bytesIn).c_str(), static_cast<unsigned long long>(r.bytesIn),
         static_cast<unsigned long long>(r.bytesOut), out.name().c_str(), speed, memory.c_str());
  } else {
    note(toStdout && !ctx.multiple ? 3 : 2, "%s: %llu => %llu bytes (%s)%s\n", in.name.c_str(),
         static_cast<unsigned long long>(r.bytesIn), static_cast<unsigned long long>(r.bytesOut),
         out.name().c_str(), speed);
  }
  // Only regular files are removed: a device node or FIFO is never deleted.
  if (o.removeInput && in.regular && !in.isStdin && !toStdout && !testing) {
    if (std::remove(path.c_str()) != 0) {
      error("%s: cannot remove: %s", path.c_str(), std::strerror(errno));
      return kExitIo;
    }
  }
  return kExitOk;
}

// Byte source over a file for the frame walker; seeks where it can.
struct FileSource {
  FILE* f;
  size_t read(void* dst, size_t n) { return std::fread(dst, 1, n, f); }
  bool skip(uint64_t n) {
    // Seeking past the end succeeds, so the size is checked against the file length.
    if (seekable) {
      off_t const here = ftello(f);
      // For a file of 100 bytes read up to 90, skipping 20 would end at 110 and is refused, so a
      // cut-off frame is noticed although fseeko itself would accept the move. If the position
      // cannot be read, the loop below skips by reading.
      if (here >= 0 && static_cast<uint64_t>(here) + n <= fileSize) return fseeko(f, static_cast<off_t>(n), SEEK_CUR) == 0;
      if (here >= 0) return false;
    }
    unsigned char buf[1 << 14];
    // Reads and discards in pieces of at most 16 KiB, which works on pipes too; a short read means
    // that the data ended before n bytes.
    while (n) {
      size_t const k = static_cast<size_t>(std::min<uint64_t>(n, sizeof buf));
      if (std::fread(buf, 1, k, f) != k) return false;
      n -= k;
    }
    return true;
  }
  bool seekable;
  // Consulted only when `seekable` is set; for a pipe the number has no use.
  uint64_t fileSize;
};

// Used once per file and once for the grand total. allChecksummed starts true and is cleared by
// the first frame without a checksum, so it says nothing while `frames` is 0; the table therefore
// tests the frame count first.
struct ListTotals {
  uint64_t frames = 0, skippable = 0, compressed = 0, content = 0;
  bool contentKnown = true;
  bool allChecksummed = true;
  bool anyChecksummed = false;
};

// The inverse of what percent() shows: 1000 bytes compressed to 250 give "4.000" here and "25.00%"
// there. A dash stands for a size that is unknown or a division by zero.
std::string ratioText(uint64_t content, uint64_t compressed, bool known) {
  if (!known || compressed == 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(content) / static_cast<double>(compressed));
  return buf;
}

// Walks the file frame by frame without decoding the content, adds up one ListTotals and prints a
// table row. On a bad frame it stops but still prints the row for the frames before it, and
// reports the trouble through the exit code.
ExitCode listOne(const std::string& path, ListTotals& grand, bool header) {
  bool const isStdin = path == "-";
  struct stat st;
  if (isStdin ? fstat(STDIN_FILENO, &st) != 0 : stat(path.c_str(), &st) != 0) {
    error("%s: %s", path.c_str(), std::strerror(errno));
    return kExitIo;
  }
  if (S_ISDIR(st.st_mode)) {
    error("%s: is a directory -- ignored", path.c_str());
    return kExitIo;
  }
  FILE* f = isStdin ? stdin : std::fopen(path.c_str(), "rb");
  if (!f) {
    error("%s: %s", path.c_str(), std::strerror(errno));
    return kExitIo;
  }
  // Standard input is read through, never sought: it may be a pipe, and a
  // regular file behind it may be read from an offset.
  FileSource src{f, !isStdin && S_ISREG(st.st_mode), static_cast<uint64_t>(st.st_size)};
  ListTotals t;
  uint64_t maxWindow = 0;
  unsigned dictId = 0;
  bool mixedDicts = false;
  ExitCode code = kExitOk;
  bool const detail = gVerbosity >= 3;
  if (detail) std::printf("%s:\n", isStdin ? "(stdin)" : path.c_str());
  for (uint64_t index = 0;; ++index) {
    FrameInfo fi;
    WalkStatus const s = nextFrame(src, fi);
    if (s == WalkStatus::end) {
      // A file without a single frame is an error; an end after at least one frame is the normal
      // way out of the loop.
      if (index == 0) {
        error("%s: empty file: no frame", isStdin ? "(stdin)" : path.c_str());
        code = kExitData;
      }
      break;
    }
    if (s != WalkStatus::frame) {
      // t.compressed holds the sizes of all frames accepted so far, skippable ones included, so it
      // is also the offset at which the bad frame starts.
      error("%s: %s at frame %llu (offset %llu)", path.c_str(),
            s == WalkStatus::truncated ? "truncated frame"
            : s == WalkStatus::notFrame ? "not in varn format"
                                        : "corrupt frame header",
            static_cast<unsigned long long>(index), static_cast<unsigned long long>(t.compressed));
      code = kExitData;
      break;
    }
    t.compressed += fi.compressedSize;
    if (fi.skippable) {
      ++t.skippable;
      if (detail)
        std::printf("  frame %llu: skippable, variant %u, %llu bytes of user data\n",
                    static_cast<unsigned long long>(index), fi.magicVariant,
                    static_cast<unsigned long long>(fi.contentSize));
      continue;
    }
    ++t.frames;
    // The content size is known when the header states it, or when the frame has no compressed
    // blocks and the walker's plainBytes can stand in for it. One frame with neither makes the
    // total for the whole file "unknown".
    bool const known = fi.contentSize != VARN_unknownSizeMark || fi.compressedBlocks == 0;
    uint64_t const content = fi.contentSize != VARN_unknownSizeMark ? fi.contentSize : fi.plainBytes;
    if (known) t.content += content;
    else t.contentKnown = false;
    if (!fi.hasChecksum) t.allChecksummed = false;
    else t.anyChecksummed = true;
    maxWindow = std::max(maxWindow, fi.windowBytes);
    // Each frame is compared with the one before it, which is enough to find any difference. The
    // first frame is left out because dictId still holds its initial 0. Skippable frames do not
    // get this far, so they cannot make the result "mixed".
    if (t.frames > 1 && fi.dictionaryId != dictId) mixedDicts = true;
    dictId = fi.dictionaryId;
    if (detail) {
      char check[16] = "none";
      if (fi.hasChecksum) std::snprintf(check, sizeof check, "%08x", fi.checksum);
      std::printf("  frame %llu: %llu bytes, header %u, %llu blocks, content %s, ratio %s, window %s, dict %u, "
                  "checksum %s\n",
                  static_cast<unsigned long long>(index), static_cast<unsigned long long>(fi.compressedSize),
                  fi.headerBytes, static_cast<unsigned long long>(fi.blocks),
                  known ? std::to_string(content).c_str() : "unknown",
                  ratioText(content, fi.compressedSize, known).c_str(), humanSize(fi.windowBytes).c_str(),
                  fi.dictionaryId, check);
    }
  }
  // Standard input is not owned by this function, so it stays open.
  if (!isStdin) std::fclose(f);
  if (header)
    std::printf("%7s %6s %14s %14s %8s %6s %11s %10s  %s\n", "Frames", "Skips", "Compressed", "Uncompressed",
                "Ratio", "Check", "Window", "Dict", "Filename");
  char dictText[16];
  if (mixedDicts) std::snprintf(dictText, sizeof dictText, "mixed");
  else std::snprintf(dictText, sizeof dictText, "%u", dictId);
  std::printf("%7llu %6llu %14llu %14s %8s %6s %11s %10s  %s\n", static_cast<unsigned long long>(t.frames),
              static_cast<unsigned long long>(t.skippable), static_cast<unsigned long long>(t.compressed),
              t.contentKnown ? std::to_string(t.content).c_str() : "unknown",
              ratioText(t.content, t.compressed, t.contentKnown).c_str(),
              t.frames == 0           ? "-"
              : t.allChecksummed      ? "XXH64"
              : t.anyChecksummed      ? "mixed"
                                      : "none",
              t.frames ? humanSize(maxWindow).c_str() : "-", dictText, isStdin ? "(stdin)" : path.c_str());
  // Checksum, window and dictionary are not carried over, which is why the total row in main
  // leaves those columns blank.
  grand.frames += t.frames;
  grand.skippable += t.skippable;
  grand.compressed += t.compressed;
  grand.content += t.content;
  grand.contentKnown = grand.contentKnown && t.contentKnown;
  return code;
}

}  // namespace
}  // namespace varn_cli

int main(int argc, char** argv) {
  using namespace varn_cli;
  Options o;
  // The tool behaves by the name it is called with.
  const char* const slash = std::strrchr(argv[0], '/');
  // Set before parseArgs runs, so explicit options still override the name: "unvarn -z"
  // compresses.
  std::string const name = slash ? slash + 1 : argv[0];
  if (name == "unvarn") o.mode = Mode::decompress;
  if (name == "varncat") {
    o.mode = Mode::decompress;
    o.toStdout = true;
  }
  // parseArgs has already printed its help, version or error text when it returns 0 or more; 0 is
  // a successful end too, so the test has to be r >= 0.
  if (int const r = parseArgs(argc, argv, o); r >= 0) return r;
  OutputFile::installSignalHandlers();

  if (o.mode == Mode::bench) {
    BenchOptions b;
    b.firstLevel = o.level;
    b.lastLevel = o.benchLast.value_or(o.level);
    // The range may be given in either order: "-b19e3" runs levels 3 to 19.
    if (b.lastLevel < b.firstLevel) std::swap(b.firstLevel, b.lastLevel);
    b.seconds = o.benchSeconds;
    std::vector<unsigned char> dict;
    if (!o.dictPath.empty()) {
      if (!readWholeFile(o.dictPath, dict)) {
        error("%s: %s", o.dictPath.c_str(), std::strerror(errno));
        return kExitIo;
      }
      // The benchmark gets a pointer to the local vector, which lives until runBenchmark has
      // returned.
      b.dict = &dict;
    }
    return runBenchmark(o.files, b);
  }

  std::vector<std::string> files;
  for (const std::string& f : o.files) expandPath(f, o.recursive, files, true);

  if (o.mode == Mode::train) {
    if (files.empty()) {
      error("--train needs sample files (or directories with -r)");
      return kExitUsage;
    }
    // Works on a copy, to which the general options are added. The output name is replaced only
    // when -o was given, so the default in TrainOptions otherwise stays.
    TrainOptions t = o.train;
    t.level = o.level;
    t.force = o.force;
    if (!o.output.empty()) t.output = o.output;
    return runTraining(files, t);
  }

  if (o.mode == Mode::list) {
    if (files.empty()) files.emplace_back("-");
    ExitCode code = kExitOk;
    ListTotals grand;
    // Each file is listed even after an earlier one failed, and the largest code is kept: results
    // of 0, 3 and 2 give 3. In detailed output the frame lines stand between the rows, so the
    // heading is repeated for every file.
    for (size_t i = 0; i < files.size(); ++i) code = std::max(code, listOne(files[i], grand, i == 0 || gVerbosity >= 3));
    if (files.size() > 1)
      std::printf("%7llu %6llu %14llu %14s %8s %6s %11s %10s  %s\n", static_cast<unsigned long long>(grand.frames),
                  static_cast<unsigned long long>(grand.skippable),
                  static_cast<unsigned long long>(grand.compressed),
                  grand.contentKnown ? std::to_string(grand.content).c_str() : "unknown",
                  ratioText(grand.content, grand.compressed, grand.contentKnown).c_str(), "", "", "",
                  "(total)");
    return code;
  }

  if (files.empty()) files.emplace_back("-");
  // Tested after directories were expanded, so one directory holding several files is refused as
  // well. "-o -" is allowed, since standard output can take the results one after another.
  if (!o.output.empty() && o.output != "-" && files.size() > 1) {
    error("-o names one output: give a single input (or use -c to concatenate)");
    return kExitUsage;
  }
  // The first use reads standard input to its end, so a second one would find nothing left.
  if (std::count(files.begin(), files.end(), "-") > 1) {
    error("standard input (-) can be given only once");
    return kExitUsage;
  }
  if (o.longWindowLog && o.mode == Mode::compress && !longDistanceAvailable())
    note(1, "varn: warning: long-distance matching is not available in this build of the library; "
            "compressing with the %s window alone\n", humanSize(1ull << o.longWindowLog).c_str());
  if (o.threadsGiven && o.threads > 1 && o.mode == Mode::compress && !threadsAvailable())
    note(1, "varn: warning: this build compresses on one thread; -T%u runs with one\n", o.threads);
  Context ctx{o, {}, false, {}, false, false, 0, 0, 0};
  ctx.multiple = files.size() > 1;
  if (!o.dictPath.empty()) {
    if (!readWholeFile(o.dictPath, ctx.dict)) {
      error("%s: %s", o.dictPath.c_str(), std::strerror(errno));
      return kExitIo;
    }
    ctx.haveDict = true;
  }
  if (!o.deltaPath.empty()) {
    // Both options supply the codec with earlier data to refer to, and only one can take that
    // place, so the run ends before any input is touched.
    if (!o.dictPath.empty()) {
      error("--delta and -D cannot be used together: the reference takes the place of the dictionary");
      return kExitUsage;
    }
    if (!readWholeFile(o.deltaPath, ctx.reference)) {
      error("%s: cannot read the reference: %s", o.deltaPath.c_str(), std::strerror(errno));
      return kExitIo;
    }
    ctx.haveReference = true;
  }
  ExitCode code = kExitOk;
  // A failed input does not stop the run. The largest code becomes the exit status, so invalid
  // data (3) outranks a file error (2).
  for (const std::string& f : files) code = std::max(code, processOne(ctx, f));
  // ctx.done counts only inputs that were processed to the end, so failed and skipped files are
  // not in the summary. With fewer than two successes the line for the single file already says
  // everything.
  if (files.size() > 1 && ctx.done > 1 && o.mode != Mode::test) {
    bool const compressing = o.mode == Mode::compress;
    note(2, "%u files %s: %llu => %llu bytes%s%s\n", ctx.done, compressing ? "compressed" : "decompressed",
         static_cast<unsigned long long>(ctx.bytesIn), static_cast<unsigned long long>(ctx.bytesOut),
         compressing ? ", " : "", compressing ? percent(ctx.bytesOut, ctx.bytesIn).c_str() : "");
  } else if (files.size() > 1 && ctx.done > 1) {
    note(2, "%u files OK\n", ctx.done);
  }
  // Standard output is flushed here so that a failure of the final write
  // (a full disk behind a redirection) still changes the exit status.
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (code == kExitOk) error("%s", ioMessage("write error on standard output").c_str());  // else already told
    code = std::max(code, kExitIo);
  }
  return code;
}
