// A prefaulted heap serves the next buffers from pages that are already
// mapped: writing them costs no page faults.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <vector>

#include "common/cli/working_memory.h"

namespace {

[[maybe_unused]] long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

TEST(WorkingMemory, PrefaultedHeapServesBuffersWithoutFaults) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator does not use the C library's heap";
#else
    constexpr std::size_t kBuffer = std::size_t{1} << 20;
    fcc::cli::prefaultHeap(kBuffer * 3);
    const long before = minorFaults();
    {
        // Several buffers freed and taken again, as the steps of a command do.
        for (int round = 0; round < 3; ++round) {
            std::vector<unsigned char> a(kBuffer / 2, 1), b(kBuffer, 2);
            EXPECT_EQ(a[kBuffer / 2 - 1] + b[kBuffer - 1], 3);
        }
    }
    // Without the prefault this is some 384 faults (1.5 MB, three times
    // over once the buffers are unmapped on release).
    EXPECT_LT(minorFaults() - before, 16);
#endif
}

}  // namespace
