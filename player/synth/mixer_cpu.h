// The instruction sets the mixing code may use. Both builds require SSE2 (x86-64 always has it;
// the Windows build is compiled for it); SSE4.1, AVX (the SSE4.1 mixer in VEX encoding), AVX2 and
// AVX-512 forms are chosen at run time.
// The AVX-512 form only on x86-64: 32-bit code has 8 vector registers, too few for it.
#pragma once

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define QUANDREL_MIX_X86 1
#define QUANDREL_AVX2 __attribute__((target("avx2")))
#define QUANDREL_SSE41 __attribute__((target("sse4.1")))
#define QUANDREL_AVX __attribute__((target("avx")))
#if defined(__x86_64__)
#define QUANDREL_MIX_AVX512 1
#define QUANDREL_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))
#endif
#endif

namespace quandrel {

#if defined(QUANDREL_MIX_X86)
// Whether this CPU runs the AVX-512, AVX2, AVX and SSE4.1 forms, read once at start-up. Test and
// benchmark builds link definitions that are false, to run the forms of a CPU without them.
extern const bool useAvx2;
extern const bool useAvx;
extern const bool useSse41;
#endif
#if defined(QUANDREL_MIX_AVX512)
extern const bool useAvx512;
#endif

}  // namespace quandrel
