// Run-time processor feature detection: the one place that asks the CPU.
//
// Only the features some code path is specialised for are asked about. The
// answer comes from the compiler runtime's feature record, filled once when
// the program starts, so asking is a load and a test (no CPUID per call).
#ifndef VARN_COMMON_CPU_H
#define VARN_COMMON_CPU_H

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Functions compiled with __attribute__((target("bmi2"))) exist in this build.
#  define VARN_HAVE_BMI2_PATH 1
#  define VARN_TARGET_BMI2 __attribute__((target("bmi2")))
#else
#  define VARN_HAVE_BMI2_PATH 0
#  define VARN_TARGET_BMI2
#endif

namespace varn {

// True when the processor runs BMI2 instructions (shlx, shrx, bzhi) and the
// build has paths that use them.
inline bool cpuHasBmi2() {
#if VARN_HAVE_BMI2_PATH
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi2") != 0;
#else
  return false;
#endif
}

}  // namespace varn

#endif  // VARN_COMMON_CPU_H
