// Suffix sorting and the Burrows-Wheeler transform on 10 MB of text (the
// text files the comparison corpus is made of, generated words when the
// machine has too few) and on 10 MB of random bytes: ours beside Debian's
// libdivsufsort, opened privately with dlopen because both define the same
// names. MB/s is input bytes per second; for ours, peakExtraBytesPerByte is
// the memory taken beyond the suffix array, per input byte.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench_support.h"
#include "common/alloc.h"
#include "dictbuilder/suffix_array.h"
#include "support/sample_data.h"

namespace {

using varn_bench::Bytes;
constexpr size_t kSize = 10'000'000;

Bytes machineText(size_t size) {
  std::vector<std::filesystem::path> files;
  for (const char* dir : {"/usr/share/common-licenses", "/usr/share/perl", "/usr/share/vim", "/usr/share/X11"}) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec) && it->file_size(ec) < (2u << 20)) files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  Bytes out;
  for (const auto& f : files) {
    Bytes const b = varn_bench::readFile(f.c_str(), size - out.size());
    out.insert(out.end(), b.begin(), b.end());
    if (out.size() >= size) break;
  }
  if (out.size() < size) {
    Bytes const g = varn_test::makeText(size - out.size(), 1);
    out.insert(out.end(), g.begin(), g.end());
  }
  return out;
}

const Bytes& input(int which) {
  static const Bytes text = machineText(kSize);
  static const Bytes random = varn_test::randomBytes(kSize, 1);
  return which == 0 ? text : random;
}

struct Reference {
  using SortFn = int (*)(const unsigned char*, int*, int);
  using BwtFn = int (*)(const unsigned char*, unsigned char*, int*, int);
  SortFn sort = nullptr;
  BwtFn bwt = nullptr;
  Reference() {
    if (void* h = dlopen("libdivsufsort.so.3", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND)) {
      sort = reinterpret_cast<SortFn>(dlsym(h, "divsufsort"));
      bwt = reinterpret_cast<BwtFn>(dlsym(h, "divbwt"));
    }
  }
};
const Reference& reference() {
  static const Reference r;
  return r;
}

// Tracks the largest total held at once through the record.
struct PeakAllocator {
  size_t live = 0, peak = 0;
  static void* alloc(void* opaque, size_t size) {
    auto* a = static_cast<PeakAllocator*>(opaque);
    auto* p = static_cast<size_t*>(std::malloc(size + sizeof(size_t)));
    if (!p) return nullptr;
    *p = size;
    a->live += size;
    a->peak = std::max(a->peak, a->live);
    return p + 1;
  }
  static void release(void* opaque, void* q) {
    if (!q) return;
    size_t* p = static_cast<size_t*>(q) - 1;
    static_cast<PeakAllocator*>(opaque)->live -= *p;
    std::free(p);
  }
};

void setBytes(benchmark::State& state, size_t n) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_SortOurs(benchmark::State& state) {
  const Bytes& t = input(int(state.range(0)));
  std::vector<int32_t> sa(t.size());
  PeakAllocator peak;
  VARN_CustomMem const mem{PeakAllocator::alloc, PeakAllocator::release, &peak};
  for (auto _ : state) {
    if (varn::buildSuffixArray(t.data(), sa.data(), int32_t(t.size()), mem) != 0) state.SkipWithError("failed");
    benchmark::DoNotOptimize(sa.data());
  }
  setBytes(state, t.size());
  state.counters["peakExtraBytesPerByte"] = double(peak.peak) / double(t.size());
}

void BM_SortReference(benchmark::State& state) {
  if (!reference().sort) return state.SkipWithError("libdivsufsort.so.3 not found");
  const Bytes& t = input(int(state.range(0)));
  std::vector<int> sa(t.size());
  for (auto _ : state) {
    if (reference().sort(t.data(), sa.data(), int(t.size())) != 0) state.SkipWithError("failed");
    benchmark::DoNotOptimize(sa.data());
  }
  setBytes(state, t.size());
}

void BM_BwtOurs(benchmark::State& state) {
  const Bytes& t = input(int(state.range(0)));
  std::vector<int32_t> a(t.size());
  Bytes u(t.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(varn::buildBwt(t.data(), u.data(), a.data(), int32_t(t.size()), varn::kDefaultAllocator));
  }
  setBytes(state, t.size());
}

void BM_BwtReference(benchmark::State& state) {
  if (!reference().bwt) return state.SkipWithError("libdivsufsort.so.3 not found");
  const Bytes& t = input(int(state.range(0)));
  std::vector<int> a(t.size());
  Bytes u(t.size());
  for (auto _ : state) benchmark::DoNotOptimize(reference().bwt(t.data(), u.data(), a.data(), int(t.size())));
  setBytes(state, t.size());
}

// Argument 0: text, 1: random bytes.
BENCHMARK(BM_SortOurs)->ArgName("random")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortReference)->ArgName("random")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BwtOurs)->ArgName("random")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BwtReference)->ArgName("random")->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
