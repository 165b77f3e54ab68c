// Processor paths: the one enum of instruction-set choices, the feature
// record a context keeps, its detection, and the helper that compiles one
// body once per path.
//
// Every CPU-specific path has a portable twin that gives identical results.
// Scalar paths (BMI2) are chosen at run time: a context detects the features
// once when it is created, keeps the record, and picks its kernels from it,
// so the library holds no global state and asks the processor nothing per
// call. Vector paths (SSE2, NEON) belong to the architecture's baseline and
// are chosen when the library is built; their portable twins are reached
// only by the tests, through the Isa of the kernel selectors.
#ifndef VARN_COMMON_CPU_H
#define VARN_COMMON_CPU_H

#include <cstdint>

#include "common/mem.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Functions compiled with __attribute__((target("bmi2"))) exist in this build.
#  define VARN_HAVE_BMI2_PATH 1
#  define VARN_TARGET_BMI2 __attribute__((target("bmi2")))
#else
#  define VARN_HAVE_BMI2_PATH 0
#  define VARN_TARGET_BMI2
#endif

// The 128-bit vector instructions every processor of the architecture has.
#if defined(__SSE2__)
#  define VARN_HAVE_SSE2_PATH 1
#else
#  define VARN_HAVE_SSE2_PATH 0
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
#  define VARN_HAVE_NEON_PATH 1
#else
#  define VARN_HAVE_NEON_PATH 0
#endif

namespace varn {

// The instruction sets a kernel may be built for. portable is plain C++.
enum class Isa : uint8_t { portable, bmi2, sse2, neon };

// The vector instruction set of this build, portable where it has none.
constexpr Isa kVectorIsa = VARN_HAVE_SSE2_PATH ? Isa::sse2 : VARN_HAVE_NEON_PATH ? Isa::neon : Isa::portable;

// A set of instruction sets that both the processor runs and this build has
// paths for. The portable path is always in it. A trivial record: zeroed
// memory and CpuFeatures() hold the portable-only set, so a context cleared
// by its allocator is safe before detection.
struct CpuFeatures {
  uint8_t isaBits;  // bit k - 1: Isa k (bmi2, sse2, neon)

  constexpr bool has(Isa isa) const { return isa == Isa::portable || (isaBits & bit(isa)) != 0; }
  constexpr CpuFeatures with(Isa isa) const { return CpuFeatures{uint8_t(isaBits | bit(isa))}; }
  // What is left of this set when only the portable path and isa may run:
  // how a test forces one path (the portable one with Isa::portable).
  constexpr CpuFeatures only(Isa isa) const { return CpuFeatures{uint8_t(isaBits & bit(isa))}; }
  constexpr bool operator==(CpuFeatures o) const { return isaBits == o.isaBits; }
  constexpr bool operator!=(CpuFeatures o) const { return isaBits != o.isaBits; }

  static constexpr uint8_t bit(Isa isa) { return isa == Isa::portable ? 0 : uint8_t(1u << (unsigned(isa) - 1)); }
};
static_assert(CpuFeatures().has(Isa::portable) && !CpuFeatures().has(Isa::bmi2), "zero is the portable-only set");
static_assert(CpuFeatures().with(Isa::bmi2).with(Isa::sse2).only(Isa::bmi2) == CpuFeatures().with(Isa::bmi2) &&
                  !CpuFeatures().with(Isa::sse2).only(Isa::bmi2).has(Isa::sse2),
              "only keeps the one set it names");

// The record of this processor and build. The answer comes from the
// compiler runtime's feature record, filled when the program starts, so this
// is cheap, but contexts still ask once and keep the answer.
inline CpuFeatures detectCpuFeatures() {
  CpuFeatures f = CpuFeatures().with(kVectorIsa);
#if VARN_HAVE_BMI2_PATH
  __builtin_cpu_init();
  if (__builtin_cpu_supports("bmi2")) f = f.with(Isa::bmi2);
#endif
  return f;
}

// The scalar path that kernels with a BMI2 build run under f.
constexpr Isa scalarIsa(CpuFeatures f) { return f.has(Isa::bmi2) ? Isa::bmi2 : Isa::portable; }

// One body compiled once per scalar path, the only place the target
// attributes are written. Body is a class with
//   template <Isa kIsa> static VARN_FORCE_INLINE R run(Args...);
// which is inlined whole into each out-of-line build, so the BMI2 build
// compiles every shift and bit extraction of the body with BMI2 (the body
// may also test kIsa to pick an instruction). A build this target lacks
// resolves to the portable one. The builds are instantiated only where
// build<kIsa>() or call() names them.
template <class Body, class Signature>
struct ScalarBuilds;

template <class Body, class R, class... Args>
struct ScalarBuilds<Body, R(Args...)> {
  using Fn = R (*)(Args...);

  static VARN_NOINLINE R portable(Args... args) { return Body::template run<Isa::portable>(args...); }
#if VARN_HAVE_BMI2_PATH
  static VARN_NOINLINE VARN_TARGET_BMI2 R bmi2(Args... args) { return Body::template run<Isa::bmi2>(args...); }
#endif

  // The build for kIsa, for dispatch tables (only that build is compiled).
  template <Isa kIsa>
  static constexpr Fn build() {
#if VARN_HAVE_BMI2_PATH
    if constexpr (kIsa == Isa::bmi2) return bmi2;
    else
#endif
      return portable;
  }
  // Runs the build for isa through a direct call.
  static VARN_FORCE_INLINE R call(Isa isa, Args... args) {
#if VARN_HAVE_BMI2_PATH
    if (isa == Isa::bmi2) return bmi2(args...);
#endif
    (void)isa;
    return portable(args...);
  }
};

}  // namespace varn

#endif  // VARN_COMMON_CPU_H
