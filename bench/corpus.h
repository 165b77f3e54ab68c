// The fixed benchmark corpus: one generator for each kind of data the
// library is measured on (English technical prose, C source, XML, minified
// JSON, a web-server log, CSV, database pages, machine code, a
// photograph-like raw image and float arrays), driven by a fixed seed and a
// generator of its own, so that the same bytes come out on every machine and
// every run and figures from different machines measure the same work.
// corpus_gen writes the files; the kernels in bench/ take their inputs from
// here in memory.
//
// The generators aim at the statistics that matter to a compressor: word and
// token frequencies with a long tail, repeated structure at short and long
// distances, numbers that change slowly, and noise where real data has it
// (the photograph's sensor noise, the floats' low mantissa bits).
#ifndef VARN_BENCH_CORPUS_H
#define VARN_BENCH_CORPUS_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/sample_data.h"

namespace varn_bench {
namespace corpus {

// The seed of the C source file (the finder kernels parse its first MiB).
constexpr uint64_t kSourceSeed = 2;

// The frame-digest test's generator (splitmix64), with the draws the
// corpus needs on top.
struct Rng : varn_test::SplitMix64 {
  explicit Rng(uint64_t seed) : SplitMix64{seed} {}
  // Index into a list of n, skewed towards its start (a long tail, roughly
  // like word frequencies).
  uint32_t skewed(uint32_t n) { return below(below(below(n) + 1) + 1); }
  // Roughly normal, mean 0, standard deviation about 1 << 14: integers only,
  // so no maths library enters the bytes.
  int32_t gauss() {
    int32_t s = 0;
    for (int i = 0; i < 4; ++i) s += int32_t(below(1u << 16));
    return s - (1 << 17);
  }
  template <size_t N>
  const char* pick(const char* const (&list)[N]) { return list[skewed(N)]; }
};

inline const char* const kNouns[] = {
    "system", "data", "block", "value", "function", "table", "file", "memory", "process", "user", "number",
    "time", "input", "output", "buffer", "method", "result", "program", "error", "stream", "structure",
    "interface", "library", "module", "server", "client", "request", "response", "message", "network",
    "protocol", "address", "pointer", "array", "string", "object", "type", "field", "record", "index",
    "key", "cache", "thread", "lock", "queue", "list", "tree", "node", "graph", "path", "device",
    "driver", "kernel", "register", "instruction", "compiler", "option", "parameter", "argument",
    "variable", "constant", "operation", "section", "chapter", "example", "figure", "page", "format",
    "header", "frame", "packet", "window", "offset", "length", "size", "limit", "range", "level", "mode",
    "state", "event", "signal", "handler", "callback", "resource", "policy", "rule", "condition",
    "expression", "statement", "loop", "branch", "test", "case", "version", "release", "change",
    "document", "reader", "writer", "application", "service", "database", "query", "transaction",
    "schema", "column", "row", "entry", "sequence", "character", "byte", "word", "bit", "checksum",
    "dictionary", "compression", "encoding", "decoder", "encoder", "algorithm", "implementation",
    "performance", "throughput", "latency", "bandwidth", "storage", "disk", "partition", "volume",
    "configuration", "environment", "platform", "architecture", "design", "specification", "standard"};
inline const char* const kVerbs[] = {
    "use", "return", "contain", "define", "provide", "read", "write", "store", "allocate", "release",
    "call", "pass", "check", "compute", "convert", "handle", "process", "send", "receive", "update",
    "create", "delete", "copy", "move", "compare", "select", "describe", "specify", "require", "allow",
    "support", "implement", "replace", "extend", "reduce", "increase", "limit", "map", "encode",
    "decode", "compress", "load", "save", "open", "close", "lock", "wait", "signal", "report", "follow",
    "include", "produce", "consume", "reference", "identify", "represent", "indicate", "measure"};
inline const char* const kAdjs[] = {
    "new", "first", "last", "next", "previous", "current", "default", "single", "multiple", "large",
    "small", "local", "global", "public", "private", "static", "dynamic", "valid", "invalid", "empty",
    "full", "initial", "final", "simple", "complex", "common", "specific", "general", "internal",
    "external", "available", "required", "optional", "maximum", "minimum", "total", "original",
    "compressed", "shared", "separate", "different", "same", "following", "main", "standard", "fixed"};
inline const char* const kDets[] = {"the", "the", "the", "a", "each", "every", "this", "that", "its", "an",
                             "any", "some", "no", "our", "one"};
inline const char* const kPreps[] = {"of", "in", "to", "for", "with", "on", "from", "by", "at", "into", "through",
                              "over", "after", "before", "between", "under", "without", "within"};
inline const char* const kConj[] = {"and", "but", "so", "because", "while", "when", "if", "although", "unless",
                             "since", "or", "until", "where"};
inline const char* const kAdverbs[] = {"also", "then", "only", "often", "usually", "always", "never", "now",
                                "still", "already", "simply", "typically", "therefore", "however"};

inline std::string cap(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = char(s[0] - 32);
  return s;
}

inline std::string thirdPerson(const std::string& v) {
  if (v.back() == 's' || v.back() == 'h') return v + "es";
  if (v.back() == 'y') return v.substr(0, v.size() - 1) + "ies";
  return v + "s";
}

inline std::string nounPhrase(Rng& r) {
  std::string s = r.pick(kDets);
  if (s == "a" || s == "an") s = "the";
  if (r.below(3) == 0) s += std::string(" ") + r.pick(kAdjs);
  s += std::string(" ") + r.pick(kNouns);
  if (r.below(4) == 0) s += std::string(" ") + r.pick(kPreps) + " the " + r.pick(kNouns);
  if (r.below(15) == 0) s += " (" + std::to_string(r.below(r.below(2) ? 64 : 65536)) + " bytes)";
  return s;
}

inline std::string clause(Rng& r) {
  std::string s = nounPhrase(r);
  if (r.below(5) == 0) s += std::string(" ") + r.pick(kAdverbs);
  if (r.below(6) == 0)
    s += std::string(" must ") + r.pick(kVerbs);
  else
    s += " " + thirdPerson(r.pick(kVerbs));
  s += " " + nounPhrase(r);
  if (r.below(2)) s += std::string(" ") + r.pick(kPreps) + " " + nounPhrase(r);
  return s;
}

// English technical prose: sentences from a small grammar over a technical
// vocabulary, in paragraphs wrapped at 72 columns.
inline std::string prose(size_t n, uint64_t seed) {
  Rng r{seed};
  std::string out, line;
  while (out.size() < n) {
    int const sentences = 3 + int(r.below(6));
    for (int k = 0; k < sentences; ++k) {
      std::string s = cap(clause(r));
      while (r.below(3) == 0) s += std::string(r.below(2) ? ", " : " ") + r.pick(kConj) + " " + clause(r);
      s += r.below(12) == 0 ? ":" : ".";
      size_t start = 0;
      while (start < s.size()) {
        size_t end = s.find(' ', start);
        if (end == std::string::npos) end = s.size();
        std::string const word = s.substr(start, end - start);
        if (!line.empty() && line.size() + 1 + word.size() > 72) {
          out += line + "\n";
          line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
      }
    }
    out += line + "\n\n";
    line.clear();
  }
  out.resize(n);
  return out;
}

inline std::string identifier(Rng& r) {
  std::string s = r.pick(kNouns);
  if (r.below(2)) s = std::string(r.pick(kVerbs)) + "_" + s;
  if (r.below(4) == 0) s += std::string("_") + r.pick(kAdjs);
  return s;
}

// C source: functions with declarations, loops, calls and comments, with
// the indentation and the recurring idioms of real code.
inline std::string source(size_t n, uint64_t seed) {
  Rng r{seed};
  static const char* const kTypes[] = {"int", "size_t", "unsigned", "const char*", "void*", "uint32_t",
                                       "struct node*", "uint8_t", "long", "double", "bool", "uint64_t"};
  std::string out = "#include <stddef.h>\n#include <stdint.h>\n#include <string.h>\n\n";
  while (out.size() < n) {
    std::string fn = identifier(r);
    out += "/* " + cap(clause(r)) + ". */\n";
    out += std::string(r.below(3) ? "static " : "") + r.pick(kTypes) + " " + fn + "(";
    int const args = int(r.below(4));
    for (int a = 0; a < args; ++a)
      out += std::string(a ? ", " : "") + r.pick(kTypes) + " " + r.pick(kNouns);
    out += args ? ")\n{\n" : "void)\n{\n";
    int const stmts = 2 + int(r.below(12));
    int depth = 1;
    for (int k = 0; k < stmts; ++k) {
      std::string ind(size_t(depth) * 4, ' ');
      switch (r.below(7)) {
        case 0:
          out += ind + r.pick(kTypes) + " " + r.pick(kNouns) + " = " + std::to_string(r.below(256)) + ";\n";
          break;
        case 1:
          out += ind + "for (size_t i = 0; i < " + r.pick(kNouns) + "_count; ++i) {\n";
          ++depth;
          break;
        case 2:
          out += ind + "if (" + r.pick(kNouns) + " == NULL) {\n" + ind + "    return -" +
                 std::to_string(1 + r.below(30)) + ";\n" + ind + "}\n";
          break;
        case 3:
          out += ind + identifier(r) + "(" + r.pick(kNouns) + ", " + r.pick(kNouns) + "->" + r.pick(kNouns) +
                 ");\n";
          break;
        case 4:
          out += ind + r.pick(kNouns) + "[i] = " + r.pick(kNouns) + "[i] " + (r.below(2) ? "+" : "^") + " " +
                 std::to_string(r.below(16)) + ";\n";
          break;
        case 5:
          out += ind + "/* " + clause(r) + " */\n";
          break;
        default:
          if (depth > 1) {
            --depth;
            out += std::string(size_t(depth) * 4, ' ') + "}\n";
          } else {
            out += ind + "memcpy(" + r.pick(kNouns) + ", " + r.pick(kNouns) + ", sizeof(*" + r.pick(kNouns) +
                   "));\n";
          }
      }
    }
    while (depth > 1) out += std::string(size_t(--depth) * 4, ' ') + "}\n";
    out += "    return 0;\n}\n\n";
  }
  out.resize(n);
  return out;
}

// XML: nested records with attributes and text, indented.
inline std::string xml(size_t n, uint64_t seed) {
  Rng r{seed};
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog>\n";
  unsigned id = 1000;
  while (out.size() < n) {
    id += 1 + r.below(5);
    std::string const kind = r.pick(kNouns);
    out += "  <" + kind + " id=\"" + std::to_string(id) + "\" " + r.pick(kAdjs) +
           "=\"" + (r.below(2) ? "true" : "false") + "\">\n";
    int const fields = 2 + int(r.below(5));
    for (int k = 0; k < fields; ++k) {
      std::string const tag = r.pick(kNouns);
      std::string v = r.below(2) ? std::to_string(r.below(100000)) : nounPhrase(r);
      out += "    <" + tag + ">" + v + "</" + tag + ">\n";
    }
    out += "  </" + kind + ">\n";
  }
  out.resize(n);
  return out;
}

// Minified JSON: an array of objects with a fixed set of keys and values
// that vary.
inline std::string json(size_t n, uint64_t seed) {
  Rng r{seed};
  std::string out = "[";
  unsigned id = 1;
  while (out.size() < n) {
    out += "{\"id\":" + std::to_string(id++) + ",\"name\":\"" + identifier(r) + "\",\"type\":\"" +
           r.pick(kNouns) + "\",\"active\":" + (r.below(3) ? "true" : "false") + ",\"score\":" +
           std::to_string(r.below(1000)) + "." + std::to_string(r.below(100)) + ",\"tags\":[";
    int const tags = int(r.below(4));
    for (int k = 0; k < tags; ++k) out += std::string(k ? "," : "") + "\"" + r.pick(kAdjs) + "\"";
    out += "],\"owner\":{\"user\":\"u" + std::to_string(r.skewed(5000)) + "\",\"level\":" +
           std::to_string(r.below(10)) + "}},";
  }
  out.resize(n);
  return out;
}

// A web-server access log: clients, increasing timestamps, request paths
// from a skewed set, status codes, sizes and user agents.
inline std::string serverLog(size_t n, uint64_t seed) {
  Rng r{seed};
  static const char* const kMethods[] = {"GET", "GET", "GET", "POST", "HEAD", "PUT"};
  static const char* const kStatus[] = {"200", "200", "200", "304", "404", "301", "500", "206"};
  static const char* const kAgents[] = {
      "Mozilla/5.0 (X11; Linux x86_64; rv:109.0) Gecko/20100101 Firefox/115.0",
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36",
      "curl/7.88.1", "Wget/1.21.3", "Mozilla/5.0 (compatible; crawler/2.1)",
      "Mozilla/5.0 (Macintosh; Intel Mac OS X 13_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.6"};
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i)
    paths.push_back("/" + std::string(r.pick(kNouns)) + "/" + identifier(r) + (r.below(3) ? ".html" : ".png"));
  std::string out;
  unsigned long t = 1700000000;
  while (out.size() < n) {
    t += r.below(3);
    unsigned const ip = r.skewed(2000);
    char line[512];
    unsigned long const sec = t % 86400;
    std::snprintf(line, sizeof line, "10.%u.%u.%u - - [14/Nov/2023:%02lu:%02lu:%02lu +0000] \"%s %s HTTP/1.1\" %s %u \"-\" \"%s\"\n",
                  ip >> 8 & 255, ip & 255, (ip * 7) & 255, sec / 3600, sec / 60 % 60, sec % 60, r.pick(kMethods),
                  paths[r.skewed(300)].c_str(), r.pick(kStatus), r.below(60000), r.pick(kAgents));
    out += line;
  }
  out.resize(n);
  return out;
}

// CSV: a header and rows of dates, identifiers, categories and amounts.
inline std::string csv(size_t n, uint64_t seed) {
  Rng r{seed};
  std::string out = "date,order_id,customer,category,quantity,unit_price,total,status\n";
  unsigned order = 500000;
  unsigned day = 0;
  while (out.size() < n) {
    if (r.below(50) == 0) ++day;
    order += 1 + r.below(3);
    unsigned const q = 1 + r.skewed(40);
    unsigned const cents = 99 + r.below(20000);
    char line[256];
    std::snprintf(line, sizeof line, "2023-%02u-%02u,%u,C%05u,%s,%u,%u.%02u,%u.%02u,%s\n", 1 + day / 28 % 12,
                  1 + day % 28, order, r.skewed(20000), r.pick(kNouns), q, cents / 100, cents % 100,
                  q * cents / 100, q * cents % 100, r.below(10) ? "shipped" : "pending");
    out += line;
  }
  out.resize(n);
  return out;
}

inline void putLE(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s += char(v >> (8 * i));
}

// Database pages: 4 KB pages with a header, a slot array, records of
// integers and short strings packed from the end, and free space of zeros.
inline std::string database(size_t n, uint64_t seed) {
  Rng r{seed};
  std::string out;
  uint32_t pageNo = 0, rowId = 1;
  while (out.size() < n) {
    std::string page;
    page += char(0x0D);
    putLE(page, pageNo++, 4);
    std::vector<std::string> recs;
    size_t used = 16;
    for (;;) {
      std::string rec;
      putLE(rec, rowId++, 4);
      putLE(rec, r.below(100), 2);
      putLE(rec, 1700000000u + rowId * 13 + r.below(10), 4);
      std::string const name = identifier(r);
      rec += char(name.size());
      rec += name;
      putLE(rec, r.skewed(1000), 4);
      if (used + rec.size() + 2 > 4096 - 400 * r.below(2)) break;
      used += rec.size() + 2;
      recs.push_back(rec);
    }
    putLE(page, recs.size(), 2);
    size_t end = 4096;
    std::string body;
    for (const std::string& rec : recs) {
      end -= rec.size();
      putLE(page, end, 2);
      body = rec + body;
    }
    page.resize(4096 - body.size(), '\0');
    page += body;
    out += page;
  }
  out.resize(n);
  return out;
}

// Machine code: functions made of instruction patterns of a register
// machine (prologues, moves with small displacements, calls with relative
// targets, branches), with a string table and a symbol table after it.
inline std::string machineCode(size_t n, uint64_t seed) {
  Rng r{seed};
  std::string out;
  size_t const codeEnd = n * 3 / 4;
  while (out.size() < codeEnd) {
    out += "\x55\x48\x89\xe5";
    if (r.below(2)) out += "\x41\x54\x53";
    putLE(out, 0xec8348u | (uint32_t(8 * (1 + r.below(8))) << 24), 4);
    int const ins = 4 + int(r.below(40));
    for (int k = 0; k < ins; ++k) {
      switch (r.below(8)) {
        case 0: out += "\x48\x8b"; out += char(0x45 + 8 * r.below(4)); out += char(0x100 - 8 * (1 + r.below(6))); break;
        case 1: out += "\x48\x89"; out += char(0x45 + 8 * r.below(4)); out += char(0x100 - 8 * (1 + r.below(6))); break;
        case 2: out += "\xe8"; putLE(out, uint32_t(-int32_t(out.size() % 100000) + int32_t(r.below(4096))), 4); break;
        case 3: out += "\x85\xc0\x74"; out += char(r.below(64)); break;
        case 4: out += "\xb8"; putLE(out, r.below(2) ? r.below(16) : r.next(), 4); break;
        case 5: out += "\x48\x8d\x3d"; putLE(out, r.below(1 << 20), 4); break;
        case 6: out += "\x0f\xb6"; out += char(0x40 + r.below(64)); break;
        default: out += "\x31\xc0"; break;
      }
    }
    out += r.below(2) ? "\x5b\x41\x5c\x5d\xc3" : "\xc9\xc3";
    while (out.size() % 16) out += char(0x90);
  }
  while (out.size() < n * 7 / 8) out += identifier(r) + '\0';
  uint64_t addr = 0x401000;
  while (out.size() < n) {
    addr += 16 * (1 + r.below(64));
    putLE(out, r.below(100000), 4);
    out += char(0x12);
    out += char(0);
    putLE(out, 14, 2);
    putLE(out, addr, 8);
    putLE(out, 16 * (1 + r.below(64)), 8);
  }
  out.resize(n);
  return out;
}

// A photograph-like raw RGB image (binary PPM): soft-edged shapes over
// gradients under sensor noise, so little is matched and the literals carry
// the data. Integer arithmetic only.
inline std::string photo(unsigned w, unsigned h, uint64_t seed) {
  Rng r{seed};
  struct Blob { int64_t x, y, rad; int c[3]; };
  std::vector<Blob> blobs;
  for (int i = 0; i < 40; ++i)
    blobs.push_back({r.below(w), r.below(h), 40 + r.below(w / 3),
                     {int(r.below(256)), int(r.below(256)), int(r.below(256))}});
  std::string out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      // Channels in 1/256 units.
      int64_t c[3] = {(90 + 60 * int64_t(y) / h) << 8, (110 + 40 * int64_t(x) / w) << 8,
                      (140 - 50 * int64_t(y) / h) << 8};
      for (const Blob& b : blobs) {
        int64_t const d2 = (((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y)) << 8) / (b.rad * b.rad);
        if (d2 < 256) {
          int64_t const a = 154 * (256 - d2) / 256;  // up to 0.6 in 1/256 units
          for (int k = 0; k < 3; ++k) c[k] += a * ((int64_t(b.c[k]) << 8) - c[k]) / 256;
        }
      }
      for (int64_t v : c) {
        int64_t const px = (v + 3 * 256 * int64_t(r.gauss()) / (1 << 14)) >> 8;
        out += char(px < 0 ? 0 : px > 255 ? 255 : int(px));
      }
    }
  }
  return out;
}

// sin(2 pi t / 65536) * 32767 by Bhaskara's approximation, integers only.
inline int32_t isin(uint32_t t) {
  t &= 0xFFFF;
  bool const neg = t >= 0x8000;
  int64_t const x = t & 0x7FFF;  // [0, pi) in 1/32768 units
  int64_t const p = x * (32768 - x);
  int64_t const v = 4 * p * 32767 / ((5LL << 30) - p);
  return int32_t(neg ? -v : v);
}

// Float arrays: little-endian float32 samples of sums of sines with noise,
// several channels interleaved. The values are integers scaled by a power of
// two, so every float is exact and the same on every machine.
inline std::string floats(size_t n, uint64_t seed) {
  Rng r{seed};
  std::string out;
  uint32_t t = 0;
  while (out.size() < n) {
    t += 7;
    for (int ch = 0; ch < 4; ++ch) {
      int64_t const v = int64_t(isin(t * uint32_t(ch + 1) * 3)) * 100 + int64_t(isin(t * 37 + uint32_t(ch) * 9000)) * 5 +
                        int64_t(r.gauss()) * (ch + 1) / 512;
      float const f = float(v) / 32768.0f;
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      putLE(out, bits, 4);
    }
  }
  out.resize(n);
  return out;
}

// One file of the corpus.
struct File {
  const char* name;
  std::string data;
};

// The corpus at a scale (1: about 57 MB; SCALE multiplies the file sizes).
inline std::vector<File> files(double scale) {
  auto mb = [scale](double m) { return size_t(m * scale * 1000000); };
  unsigned side = 16;
  while (side * side * 3 / 4 * 3 < mb(5.76)) side += 16;
  std::vector<File> out;
  out.push_back({"prose.txt", prose(mb(8), 1)});
  out.push_back({"source.c", source(mb(6), kSourceSeed)});
  out.push_back({"markup.xml", xml(mb(5), 3)});
  out.push_back({"data.json", json(mb(5), 4)});
  out.push_back({"server.log", serverLog(mb(6), 5)});
  out.push_back({"table.csv", csv(mb(5), 6)});
  out.push_back({"database.db", database(mb(6), 7)});
  out.push_back({"program.bin", machineCode(mb(6), 8)});
  out.push_back({"photo.ppm", photo(side, side * 3 / 4, 9)});
  out.push_back({"floats.f32", floats(mb(4), 10)});
  return out;
}

}  // namespace corpus
}  // namespace varn_bench

#endif  // VARN_BENCH_CORPUS_H
