// Grading of raw matcher scores into the 0..100 grades the exports report.
#pragma once

#include <cstdint>

namespace brellin {

// Grade 0, 10, ..., 100 of a raw score; scores of 872 and below (negative
// ones included) grade 0.
int32_t scoreGrade(int32_t rawScore);

}  // namespace brellin
