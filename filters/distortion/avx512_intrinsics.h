// <immintrin.h> for the AVX-512 translation units. GCC 12 warns inside its own AVX-512
// header, whose intrinsics start from an undefined register (its bug 105593); nothing of
// ours is uninitialised, and the warnings are kept off for that header alone.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
