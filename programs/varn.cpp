// varn: the command-line tool of the VARN compression library.
//
// Compresses and decompresses files and standard streams in bounded memory,
// tests and lists compressed files, and benchmarks levels in memory. It uses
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
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "varn.h"
#include "varn_bench.h"
#include "varn_codec.h"
#include "varn_frames.h"
#include "varn_output.h"
#include "varn_util.h"

namespace varn_cli {
namespace {

#define VARN_CLI_STR2(x) #x
#define VARN_CLI_STR(x) VARN_CLI_STR2(x)
#define VARN_VERSION_STRING_CLI \
  VARN_CLI_STR(VARN_VERSION_MAJOR) "." VARN_CLI_STR(VARN_VERSION_MINOR) "." VARN_CLI_STR(VARN_VERSION_RELEASE)

constexpr const char* kSuffix = ".varn";

enum class Mode { compress, decompress, test, list, bench };

struct Options {
  Mode mode = Mode::compress;
  bool toStdout = false;
  std::string output;  // -o
  bool force = false;
  bool removeInput = false;
  int level = 3;
  bool checksum = true;
  std::string dictPath;
  unsigned maxWindowLog = 0;
  int benchLast = -1000000;  // -e, unset
  double benchSeconds = 1.0;
  std::vector<std::string> files;
};

void printUsage(FILE* f) {
  std::fprintf(f,
               "Usage: varn [OPTIONS] [FILE...]\n"
               "Compresses each FILE into FILE%s, or decompresses FILE%s into FILE.\n"
               "With no FILE, or when FILE is -, reads standard input and writes standard output.\n"
               "\n"
               "Operations:\n"
               "  (default)        compress\n"
               "  -d, --decompress decompress\n"
               "  -t, --test       test the integrity of compressed files (decodes, writes nothing)\n"
               "  -l, --list       list the frames of compressed files: count, sizes, ratio,\n"
               "                   checksum, dictionary ID, window (-v: one line per frame)\n"
               "  -b[N]            benchmark in memory at level N (default 3), or from N to M with -eM;\n"
               "                   with no FILE a generated 10 MiB text sample is used.\n"
               "                   Prints ratio and compression/decompression speed (MB/s = 10^6 B/s)\n"
               "  -eM              last level of the benchmark range (-b1 -e19)\n"
               "  -iS              measuring time per level and direction, in seconds (default 1)\n"
               "\n"
               "Options:\n"
               "  -1 .. -22        compression level (default 3; higher is smaller and slower)\n"
               "  --fast[=N]       fast negative level -N (default 1), N up to 131072\n"
               "  -c, --stdout     write to standard output\n"
               "  -o FILE          write to FILE (a single input only; - is standard output)\n"
               "  -k, --keep       keep the input files (the default)\n"
               "  --rm             remove each input file after it was processed successfully\n"
               "  -f, --force      overwrite existing files; allow terminal input and output\n"
               "  --check          store a content checksum (default)\n"
               "  --no-check       do not store a content checksum\n"
               "  -D DICT          use the dictionary DICT to compress or decompress\n"
               "  --memory=SIZE    largest window accepted when decompressing (default 128MiB, up to 2GiB;\n"
               "                   suffixes K, M, G)\n"
               "  -T0, -T1         worker threads: this build is single-threaded; other counts warn\n"
               "  -q, --quiet      fewer messages (-qq: none)\n"
               "  -v, --verbose    more messages\n"
               "  -h, --help       this help\n"
               "  -V, --version    version\n"
               "  --               end of options\n"
               "\n"
               "Exit status: 0 success; 1 bad command line; 2 file or system error (missing input,\n"
               "output exists, write failure, disk full); 3 invalid data (not a varn frame, corrupt or\n"
               "truncated frame, checksum or dictionary mismatch). With several files, the largest.\n",
               kSuffix, kSuffix);
}

bool parseUnsigned(const char* s, unsigned long long& value, const char** end) {
  if (!s || *s < '0' || *s > '9') return false;
  unsigned long long v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + static_cast<unsigned>(*s - '0');
    if (v > (1ull << 40)) return false;
    ++s;
  }
  value = v;
  *end = s;
  return true;
}

// "64M", "2G", "1048576": a byte count; 0 when malformed.
unsigned long long parseSize(const char* s) {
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

int usageError(const char* fmt, const char* arg) {
  std::string m = "varn: ";
  m += fmt;
  std::fprintf(stderr, m.c_str(), arg);
  std::fprintf(stderr, "\nTry 'varn --help'.\n");
  return kExitUsage;
}

// Parses the command line; returns -1 to go on, else an exit code.
int parseArgs(int argc, char** argv, Options& o) {
  bool optionsEnded = false;
  bool benchRequested = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (optionsEnded || a[0] != '-' || a[1] == 0) {
      o.files.emplace_back(a);
      continue;
    }
    if (a[1] == '-') {
      std::string const s = a;
      if (s == "--") optionsEnded = true;
      else if (s == "--help") { printUsage(stdout); return kExitOk; }
      else if (s == "--version") {
        std::printf("varn %s (library %s, %s)\n", VARN_VERSION_STRING_CLI, VARN_versionString(), compressionEngine());
        return kExitOk;
      }
      else if (s == "--decompress" || s == "--uncompress") o.mode = Mode::decompress;
      else if (s == "--test") o.mode = Mode::test;
      else if (s == "--list") o.mode = Mode::list;
      else if (s == "--stdout") o.toStdout = true;
      else if (s == "--keep") o.removeInput = false;
      else if (s == "--rm") o.removeInput = true;
      else if (s == "--force") o.force = true;
      else if (s == "--check") o.checksum = true;
      else if (s == "--no-check") o.checksum = false;
      else if (s == "--quiet") --gVerbosity;
      else if (s == "--verbose") ++gVerbosity;
      else if (s == "--fast") o.level = -1;
      else if (s.rfind("--fast=", 0) == 0) {
        unsigned long long v;
        const char* end;
        if (!parseUnsigned(a + 7, v, &end) || *end || v < 1 || v > 131072)
          return usageError("--fast needs a level from 1 to 131072: %s", a);
        o.level = -static_cast<int>(v);
      } else if (s.rfind("--memory=", 0) == 0) {
        unsigned long long const v = parseSize(a + 9);
        if (v < 1024 || v > (1ull << 31)) return usageError("--memory needs a size from 1K to 2G: %s", a);
        unsigned log = 10;
        while ((1ull << log) < v) ++log;
        o.maxWindowLog = log;
      } else if (s.rfind("--threads=", 0) == 0) {
        unsigned long long v;
        const char* end;
        if (!parseUnsigned(a + 10, v, &end) || *end) return usageError("bad thread count: %s", a);
        if (v > 1) note(1, "varn: warning: this build is single-threaded; running with one thread\n");
      } else if (s.rfind("--output=", 0) == 0) {
        o.output = a + 9;
      } else {
        return usageError("unknown option: %s", a);
      }
      continue;
    }
    // Short options, which may be grouped: -dc, -kf19, -b1e19.
    for (const char* p = a + 1; *p;) {
      char const c = *p++;
      if (c >= '0' && c <= '9') {
        unsigned long long v = 0;
        const char* end = p;
        if (!parseUnsigned(p - 1, v, &end) || v < 1 || v > 22) return usageError("compression levels are -1 to -22: %s", a);
        o.level = static_cast<int>(v);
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
        case 'q': --gVerbosity; break;
        case 'v': ++gVerbosity; break;
        case 'h': case 'H': printUsage(stdout); return kExitOk;
        case 'V':
          std::printf("varn %s (library %s, %s)\n", VARN_VERSION_STRING_CLI, VARN_versionString(), compressionEngine());
          return kExitOk;
        case 'o': case 'D': {
          const char* value = *p ? p : (i + 1 < argc ? argv[++i] : nullptr);
          if (!value) return usageError("option -%s needs an argument", c == 'o' ? "o" : "D");
          (c == 'o' ? o.output : o.dictPath) = value;
          p = "";
          break;
        }
        case 'T': {
          unsigned long long v;
          const char* end;
          if (!parseUnsigned(p, v, &end)) return usageError("-T needs a thread count: %s", a);
          if (v > 1) note(1, "varn: warning: this build is single-threaded; running with one thread\n");
          p = end;
          break;
        }
        case 'b': {
          benchRequested = true;
          o.mode = Mode::bench;
          unsigned long long v;
          const char* end;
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
  if (o.benchLast != -1000000 && !benchRequested) return usageError("%s", "-e is a benchmark option: use it with -b");
  if (gVerbosity < 0) gVerbosity = 0;
  return -1;
}

bool endsWith(const std::string& s, const char* suffix) {
  size_t const n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool readWholeFile(const std::string& path, std::vector<unsigned char>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  bool const ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// An input: standard input or an opened regular file (or FIFO/device).
struct Input {
  FILE* file = nullptr;
  bool isStdin = false;
  std::string name;     // for messages
  uint64_t size = kUnknownSize;
  mode_t mode = 0644;
  bool haveTimes = false;
  timespec atime = {}, mtime = {};
  ~Input() {
    if (file && !isStdin) std::fclose(file);
  }
};

ExitCode openInput(const std::string& path, const Options& o, Input& in) {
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
      if (at >= 0 && at <= st.st_size) in.size = static_cast<uint64_t>(st.st_size - at);
    }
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
    error("%s: is a directory -- ignored", path.c_str());
    return kExitIo;
  }
  in.file = std::fopen(path.c_str(), "rb");
  if (!in.file) {
    error("%s: %s", path.c_str(), std::strerror(errno));
    return kExitIo;
  }
  if (S_ISREG(st.st_mode)) {
    in.size = static_cast<uint64_t>(st.st_size);
    in.haveTimes = true;
    in.atime = st.st_atim;
    in.mtime = st.st_mtim;
  }
  in.mode = st.st_mode;
  return kExitOk;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

struct Context {
  Options& o;
  std::vector<unsigned char> dict;
  bool haveDict = false;
  bool multiple = false;
};

// Compresses, decompresses or tests one input. Returns the exit code for it.
ExitCode processOne(Context& ctx, const std::string& path) {
  Options& o = ctx.o;
  bool const compressing = o.mode == Mode::compress;
  bool const testing = o.mode == Mode::test;
  Input in;
  if (ExitCode c = openInput(path, o, in); c != kExitOk) return c;

  // Where the output goes.
  bool const toStdout = !testing && (o.toStdout || o.output == "-" || (in.isStdin && o.output.empty()));
  std::string outPath;
  if (!testing && !toStdout) {
    if (!o.output.empty()) {
      outPath = o.output;
    } else if (compressing) {
      if (endsWith(path, kSuffix)) {
        error("%s: already has the %s suffix -- ignored", path.c_str(), kSuffix);
        return kExitIo;
      }
      outPath = path + kSuffix;
    } else {
      if (!endsWith(path, kSuffix) || path.size() == std::strlen(kSuffix)) {
        error("%s: unknown suffix (expected %s) -- ignored; use -o or -c to name the output", path.c_str(), kSuffix);
        return kExitIo;
      }
      outPath = path.substr(0, path.size() - std::strlen(kSuffix));
    }
    if (!in.isStdin && sameFile(path, outPath)) {
      error("%s: input and output are the same file", path.c_str());
      return kExitIo;
    }
  }
  if (toStdout && compressing && isatty(STDOUT_FILENO) && !o.force) {
    error("refusing to write compressed data to a terminal (use -c with a redirection, -o FILE, or -f)");
    return kExitUsage;
  }

  OutputFile out;
  std::string message;
  if (toStdout) {
    out.openStdout(message);
  } else if (!testing) {
    if (ExitCode c = out.open(outPath, o.force, in.mode, message); c != kExitOk) {
      error("%s", message.c_str());
      return c;
    }
    if (in.haveTimes) out.keepTimes(in.atime, in.mtime);
  }

  CodecOptions co;
  co.level = o.level;
  co.checksum = o.checksum;
  co.dict = ctx.haveDict ? &ctx.dict : nullptr;
  co.maxWindowLog = o.maxWindowLog;
  CodecResult r;
  {
    Progress progress(in.name.c_str(), compressing, in.size);
    r = compressing ? compressStream(in.file, in.size, out.file(), co, progress)
                    : decompressStream(in.file, testing ? nullptr : out.file(), co, progress);
  }
  if (r.code != kExitOk) {
    out.abandon();
    error("%s: %s", in.name.c_str(), r.message.c_str());
    return r.code;
  }
  if (!testing && !out.commit(message)) {
    error("%s: %s", in.name.c_str(), message.c_str());
    return kExitIo;
  }

  if (testing) {
    note(2, "%s: OK (%llu bytes)\n", in.name.c_str(), static_cast<unsigned long long>(r.bytesOut));
  } else if (compressing) {
    double const pct = r.bytesIn ? 100.0 * static_cast<double>(r.bytesOut) / static_cast<double>(r.bytesIn) : 0;
    note(toStdout && !ctx.multiple ? 3 : 2, "%s: %.2f%% (%llu => %llu bytes, %s)\n", in.name.c_str(), pct,
         static_cast<unsigned long long>(r.bytesIn), static_cast<unsigned long long>(r.bytesOut),
         out.name().c_str());
  } else {
    note(toStdout && !ctx.multiple ? 3 : 2, "%s: %llu bytes\n", in.name.c_str(),
         static_cast<unsigned long long>(r.bytesOut));
  }
  if (o.removeInput && !in.isStdin && !toStdout && !testing) {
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
      if (here >= 0 && static_cast<uint64_t>(here) + n <= fileSize) return fseeko(f, static_cast<off_t>(n), SEEK_CUR) == 0;
      if (here >= 0) return false;
    }
    unsigned char buf[1 << 14];
    while (n) {
      size_t const k = static_cast<size_t>(std::min<uint64_t>(n, sizeof buf));
      if (std::fread(buf, 1, k, f) != k) return false;
      n -= k;
    }
    return true;
  }
  bool seekable;
  uint64_t fileSize;
};

struct ListTotals {
  uint64_t frames = 0, skippable = 0, compressed = 0, content = 0;
  bool contentKnown = true;
  bool allChecksummed = true;
  bool anyChecksummed = false;
};

std::string ratioText(uint64_t content, uint64_t compressed, bool known) {
  if (!known || compressed == 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(content) / static_cast<double>(compressed));
  return buf;
}

ExitCode listOne(const std::string& path, ListTotals& grand, bool header) {
  if (path == "-") {
    error("-l reads files, not standard input");
    return kExitUsage;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error("%s: %s", path.c_str(), std::strerror(errno));
    return kExitIo;
  }
  if (S_ISDIR(st.st_mode)) {
    error("%s: is a directory -- ignored", path.c_str());
    return kExitIo;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error("%s: %s", path.c_str(), std::strerror(errno));
    return kExitIo;
  }
  FileSource src{f, S_ISREG(st.st_mode), static_cast<uint64_t>(st.st_size)};
  ListTotals t;
  uint64_t maxWindow = 0;
  unsigned dictId = 0;
  bool mixedDicts = false;
  ExitCode code = kExitOk;
  bool const detail = gVerbosity >= 3;
  if (detail) std::printf("%s:\n", path.c_str());
  for (uint64_t index = 0;; ++index) {
    FrameInfo fi;
    WalkStatus const s = nextFrame(src, fi);
    if (s == WalkStatus::end) {
      if (index == 0) {
        error("%s: empty file: no frame", path.c_str());
        code = kExitData;
      }
      break;
    }
    if (s != WalkStatus::frame) {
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
    bool const known = fi.contentSize != VARN_unknownSizeMark || fi.compressedBlocks == 0;
    uint64_t const content = fi.contentSize != VARN_unknownSizeMark ? fi.contentSize : fi.plainBytes;
    if (known) t.content += content;
    else t.contentKnown = false;
    if (!fi.hasChecksum) t.allChecksummed = false;
    else t.anyChecksummed = true;
    maxWindow = std::max(maxWindow, fi.windowBytes);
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
  std::fclose(f);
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
              t.frames ? humanSize(maxWindow).c_str() : "-", dictText, path.c_str());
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
  if (int const r = parseArgs(argc, argv, o); r >= 0) return r;
  OutputFile::installSignalHandlers();

  if (o.mode == Mode::bench) {
    BenchOptions b;
    b.firstLevel = o.level;
    b.lastLevel = o.benchLast == -1000000 ? o.level : o.benchLast;
    if (b.lastLevel < b.firstLevel) std::swap(b.firstLevel, b.lastLevel);
    b.seconds = o.benchSeconds;
    std::vector<unsigned char> dict;
    if (!o.dictPath.empty()) {
      if (!readWholeFile(o.dictPath, dict)) {
        error("%s: %s", o.dictPath.c_str(), std::strerror(errno));
        return kExitIo;
      }
      b.dict = &dict;
    }
    return runBenchmark(o.files, b);
  }

  if (o.mode == Mode::list) {
    if (o.files.empty()) {
      error("-l needs file names (it does not read standard input)");
      return kExitUsage;
    }
    ExitCode code = kExitOk;
    ListTotals grand;
    for (size_t i = 0; i < o.files.size(); ++i) code = std::max(code, listOne(o.files[i], grand, i == 0 || gVerbosity >= 3));
    if (o.files.size() > 1)
      std::printf("%7llu %6llu %14llu %14s %8s %6s %11s %10s  %s\n", static_cast<unsigned long long>(grand.frames),
                  static_cast<unsigned long long>(grand.skippable),
                  static_cast<unsigned long long>(grand.compressed),
                  grand.contentKnown ? std::to_string(grand.content).c_str() : "unknown",
                  ratioText(grand.content, grand.compressed, grand.contentKnown).c_str(), "", "", "",
                  "(total)");
    return code;
  }

  if (o.files.empty()) o.files.emplace_back("-");
  if (!o.output.empty() && o.files.size() > 1) {
    error("-o names one output: give a single input (or use -c to concatenate)");
    return kExitUsage;
  }
  if (std::count(o.files.begin(), o.files.end(), "-") > 1) {
    error("standard input (-) can be given only once");
    return kExitUsage;
  }
  Context ctx{o, {}, false, o.files.size() > 1};
  if (!o.dictPath.empty()) {
    if (!readWholeFile(o.dictPath, ctx.dict)) {
      error("%s: %s", o.dictPath.c_str(), std::strerror(errno));
      return kExitIo;
    }
    ctx.haveDict = true;
  }
  ExitCode code = kExitOk;
  for (const std::string& f : o.files) code = std::max(code, processOne(ctx, f));
  // Standard output is flushed here so that a failure of the final write
  // (a full disk behind a redirection) still changes the exit status.
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (code == kExitOk) error("%s", ioMessage("write error on standard output").c_str());  // else already told
    code = std::max(code, kExitIo);
  }
  return code;
}
