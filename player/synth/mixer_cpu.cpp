#include "player/synth/mixer_cpu.h"

#if defined(QUANDREL_MIX_X86)

namespace quandrel {

namespace {

// __builtin_cpu_init first: this may run before the constructors that would call it.
[[maybe_unused]] bool SupportsAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// The AVX-512 forms are compiled with AVX2 too, and hand the AVX2 kernel what they have no form for.
[[maybe_unused]] bool SupportsAvx512() {
  return SupportsAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

// "avx" also tells that the system saves the vector registers' upper halves, which AVX needs.
[[maybe_unused]] bool SupportsAvx() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}

[[maybe_unused]] bool SupportsSse41() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.1");
}

}  // namespace

// Test and benchmark builds: the forms a CPU without AVX-512 (without AVX2, without AVX, without
// SSE4.1) runs.
#if defined(QUANDREL_WITHOUT_AVX) || defined(QUANDREL_WITHOUT_SSE41)
#define QUANDREL_NEITHER_AVX_NOR_AVX2 1
#endif
#if defined(QUANDREL_MIX_AVX512)
#if defined(QUANDREL_WITHOUT_AVX512) || defined(QUANDREL_WITHOUT_AVX2) || defined(QUANDREL_NEITHER_AVX_NOR_AVX2)
const bool useAvx512 = false;
#else
const bool useAvx512 = SupportsAvx512();
#endif
#endif
#if defined(QUANDREL_WITHOUT_AVX2) || defined(QUANDREL_NEITHER_AVX_NOR_AVX2)
const bool useAvx2 = false;
#else
const bool useAvx2 = SupportsAvx2();
#endif
#if defined(QUANDREL_NEITHER_AVX_NOR_AVX2)
const bool useAvx = false;
#else
const bool useAvx = SupportsAvx();
#endif
#if defined(QUANDREL_WITHOUT_SSE41)
const bool useSse41 = false;
#else
const bool useSse41 = SupportsSse41();
#endif

}  // namespace quandrel

#endif
