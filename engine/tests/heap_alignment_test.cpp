// Heap blocks of the engine's over-aligned data keep their alignment, also
// where the system heap gives less (8 bytes on 32-bit Windows, where this
// test runs in an emulated guest). A block that came from plain malloc fails
// here on about every second allocation.
#include <gtest/gtest.h>

#include <emmintrin.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "heap_alignment.h"
#include "extract/direction_field_avx2.h"
#include "match/match_records.h"

namespace {

struct TapPair {  // as the ridge kernels keep their taps
    __m128i weights;
    int32_t offset;
};

template <typename T>
bool aligned(const T* p) {
    return reinterpret_cast<std::uintptr_t>(p) % alignof(T) == 0;
}

// Odd-sized blocks between the allocations under test move the heap's
// next free block through every 8-byte offset.
template <typename Allocate>
void expectAlignedBlocks(Allocate allocate) {
    std::vector<void*> spacers;
    for (std::size_t round = 0; round < 64; ++round) {
        spacers.push_back(std::malloc(8 * (round % 5) + 4));
        allocate(round);
    }
    for (void* p : spacers) std::free(p);
}

TEST(HeapAlignment, VectorsOfVectorDataKeepTheirAlignment) {
    static_assert(alignof(TapPair) == 16 && alignof(brellin::SmoothingKernelSteps) == 64);
    std::vector<std::vector<TapPair>> taps;
    std::vector<std::vector<brellin::SmoothingKernelSteps>> kernels;
    expectAlignedBlocks([&](std::size_t round) {
        taps.emplace_back(round + 1);
        kernels.emplace_back(round % 7 + 1);
        EXPECT_TRUE(aligned(taps.back().data())) << "round " << round;
        EXPECT_TRUE(aligned(kernels.back().data())) << "round " << round;
    });
}

TEST(HeapAlignment, SingleObjectsKeepTheirAlignment) {
    std::vector<std::unique_ptr<brellin::SlotLists>> lists;
    std::vector<std::unique_ptr<TapPair[]>> arrays;
    expectAlignedBlocks([&](std::size_t round) {
        lists.push_back(std::make_unique<brellin::SlotLists>());
        arrays.push_back(std::make_unique<TapPair[]>(round + 1));
        EXPECT_TRUE(aligned(lists.back().get())) << "round " << round;
        EXPECT_TRUE(aligned(arrays.back().get())) << "round " << round;
    });
}

}  // namespace
