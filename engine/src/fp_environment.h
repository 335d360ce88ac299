// The floating-point environment the engine computes in.
//
// A few steps of the engine work in double precision and decide results: the
// ridge period deviation and the period gate figure taken from it (which
// images give a template), and the scaling of the matcher's pair sum into a
// score. They give the recorded results in the default environment only:
// rounding to nearest, subnormal numbers kept (no flush-to-zero, no
// denormals-are-zero) and every exception masked. A host program may have
// set another rounding mode, flush-to-zero or unmasked exceptions for its own
// work (some language runtimes do so at start-up).
//
// DefaultFloatingPoint sets the default environment for its lifetime and
// gives the caller's back when it ends, on every path out, exceptions
// included: the SSE control and status register (MXCSR, whose status flags
// raised meanwhile are dropped with it) and, on 32-bit x86, the x87 control
// word as well, which the calling convention and library code there may use.
// The check is two register reads when the caller's environment is already
// the default. Every entry point of the engine whose results can depend on
// floating-point arithmetic holds one: extraction (ExtractionContext::extract)
// and matching (matchOneWay, matchTemplates). The other entry points (card
// image resampling, record conversion, the bridge's card helpers) compute in
// integers only.
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <xmmintrin.h>
#define BRELLIN_FP_MXCSR 1
#else
#include <cfenv>
#endif

namespace brellin {

// MXCSR: bits 0..5 exception flags, 6 denormals-are-zero, 7..12 exception
// masks, 13..14 rounding (0: to nearest), 15 flush-to-zero.
inline constexpr uint32_t kMxcsrFlags = 0x003Fu;
inline constexpr uint32_t kMxcsrDefault = 0x1F80u;

// x87 control word: bits 0..5 exception masks, 8..9 precision (3: 64-bit
// significand), 10..11 rounding (0: to nearest), 12 infinity control.
inline constexpr uint16_t kX87ControlBits = 0x1F3Fu;
inline constexpr uint16_t kX87Default = 0x033Fu;

class DefaultFloatingPoint {
public:
    DefaultFloatingPoint() noexcept {
#if defined(BRELLIN_FP_MXCSR)
        callerMxcsr_ = _mm_getcsr();
        if ((callerMxcsr_ & ~kMxcsrFlags) != kMxcsrDefault) {
            _mm_setcsr(kMxcsrDefault | (callerMxcsr_ & kMxcsrFlags));
        }
#else
        std::fegetenv(&callerEnvironment_);
        std::fesetenv(FE_DFL_ENV);
#endif
#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
        __asm__ volatile("fnstcw %0" : "=m"(callerX87_));
        if ((callerX87_ & kX87ControlBits) != kX87Default) {
            const uint16_t word = static_cast<uint16_t>((callerX87_ & ~kX87ControlBits) | kX87Default);
            __asm__ volatile("fldcw %0" : : "m"(word));
        }
#endif
    }

    ~DefaultFloatingPoint() {
#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
        if ((callerX87_ & kX87ControlBits) != kX87Default) {
            __asm__ volatile("fldcw %0" : : "m"(callerX87_));
        }
#endif
#if defined(BRELLIN_FP_MXCSR)
        _mm_setcsr(callerMxcsr_);
#else
        std::fesetenv(&callerEnvironment_);
#endif
    }

    DefaultFloatingPoint(const DefaultFloatingPoint&) = delete;
    DefaultFloatingPoint& operator=(const DefaultFloatingPoint&) = delete;

private:
#if defined(BRELLIN_FP_MXCSR)
    uint32_t callerMxcsr_ = 0;
#else
    std::fenv_t callerEnvironment_{};
#endif
#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
    uint16_t callerX87_ = 0;
#endif
};

}  // namespace brellin
