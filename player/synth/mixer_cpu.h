// The instruction sets the mixing code may use. Both builds require SSE2 (x86-64 always has it;
// the Windows build is compiled for it); SSE4.1 and AVX2 forms are chosen at run time.
#pragma once

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define QUANDREL_MIX_X86 1
#define QUANDREL_AVX2 __attribute__((target("avx2")))
#define QUANDREL_SSE41 __attribute__((target("sse4.1")))
#endif

namespace quandrel {

#if defined(QUANDREL_MIX_X86)
// Whether this CPU runs the AVX2 and the SSE4.1 forms, read once at start-up. Test and benchmark
// builds link definitions that are false, to run the forms of a CPU without them.
extern const bool useAvx2;
extern const bool useSse41;
#endif

}  // namespace quandrel
