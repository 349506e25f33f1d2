#include "player/synth/mixer_cpu.h"

#if defined(QUANDREL_MIX_X86)

namespace quandrel {

namespace {

#if !defined(QUANDREL_WITHOUT_AVX2)
// __builtin_cpu_init first: this may run before the constructors that would call it.
bool DetectAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

}  // namespace

#if defined(QUANDREL_WITHOUT_AVX2)
const bool useAvx2 = false;  // test and benchmark builds: the forms a CPU without AVX2 runs
#else
const bool useAvx2 = DetectAvx2();
#endif

}  // namespace quandrel

#endif
