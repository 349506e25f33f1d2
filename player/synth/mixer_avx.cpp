// The SSE4.1 kernel in AVX's encoding (VEX, 128-bit), for CPUs with AVX but without AVX2.
#include "player/synth/mixer_cpu.h"

#define QUANDREL_SSE41_TARGET QUANDREL_AVX
#define QUANDREL_SSE41_ENTRY MixFramesAvx
#include "player/synth/mixer_sse41_kernel.h"
