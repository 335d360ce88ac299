// Sine and cosine for tables built at compile time.
#pragma once

#include <cstdint>

namespace brellin {

// Sine and cosine of the angle a double holds (|a| < 7), through a Taylor
// series in long double: a few units of 2^-64 off, rounded once to double.
// The tables built with them are checked entry by entry against the
// run-time library in their tests.
constexpr double tableSine(double angle) {
    const long double a = angle;
    long double term = a;
    long double sum = a;
    for (int32_t n = 1; n < 40; ++n) {
        term = -term * a * a / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return static_cast<double>(sum);
}

constexpr double tableCosine(double angle) {
    const long double a = angle;
    long double term = 1.0L;
    long double sum = 1.0L;
    for (int32_t n = 1; n < 40; ++n) {
        term = -term * a * a / ((2 * n - 1) * (2 * n));
        sum += term;
    }
    return static_cast<double>(sum);
}

}  // namespace brellin
