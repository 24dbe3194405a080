// The C runtime's single-precision functions, as a 64-bit build for Windows calls them.
// mingw-w64's own atanf and powf are not single-precision functions: atanf evaluates
// with the x87 fpatan instruction, powf is pow in double precision. The system C runtime
// exports genuine ones.
#pragma once

#if defined(_WIN32) && defined(__x86_64__)
extern "C" __declspec(dllimport) float crtAtanf(float x) __asm__("atanf");
extern "C" __declspec(dllimport) float crtPowf(float base, float exponent) __asm__("powf");
#endif
