#include "grade.h"

#include <array>

namespace brellin {

namespace {

// Lowest raw score of each grade from 10 up; the bands are not of equal width.
constexpr std::array<int32_t, 10> kGradeFloors = {873,  1074, 1275, 1553, 1741,
                                                  2175, 2391, 2635, 3703, 4081};

}  // namespace

int32_t scoreGrade(int32_t rawScore) {
    int32_t grade = 0;
    for (const int32_t floor : kGradeFloors) {
        if (rawScore < floor) {
            break;
        }
        grade += 10;
    }
    return grade;
}

}  // namespace brellin
