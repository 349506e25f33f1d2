// The x86 vector intrinsics, for the forms that use AVX-512. GCC 12's AVX-512 intrinsics pass an
// undefined vector as the merge source of their unmasked forms, which its -Wuninitialized and
// -Wmaybe-uninitialized take for a read of one.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
