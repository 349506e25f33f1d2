// The SSE4.1 kernel in SSE's own encoding, for CPUs with SSE4.1 but without AVX.
#include "player/synth/mixer_cpu.h"

#define QUANDREL_SSE41_TARGET QUANDREL_SSE41
#define QUANDREL_SSE41_ENTRY MixFramesSse41
#include "player/synth/mixer_sse41_kernel.h"
