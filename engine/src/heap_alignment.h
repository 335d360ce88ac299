// What the engine asks of the heap: its SSE and AVX data (kernel tables held
// in std::vector, the matcher's lane arrays in its workspaces) is aligned to 16
// bytes and more, and operator new must return blocks of that alignment.
//
// The compiler calls the aligned operator new only for types aligned beyond
// __STDCPP_DEFAULT_NEW_ALIGNMENT__. i686 MinGW GCC sets that to 16, but 32-bit
// Windows heaps (msvcrt's malloc, HeapAlloc) give 8-byte-aligned blocks, so a
// vector of __m128i could land on an odd 8 and fault on its first aligned
// load. That build passes -faligned-new=8 (the top-level CMakeLists.txt); a
// build without it stops here.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ <= 8,
              "32-bit Windows heaps give 8-byte-aligned blocks: build with -faligned-new=8");
#endif
