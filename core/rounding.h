#pragma once

#include <cmath>
#include <cstdint>

namespace lumeno {

// Rounds to the nearest integer, ties to the even neighbour (2.5 -> 2, 3.5 -> 4).
inline std::int64_t roundHalfEven(double value)
{
    return static_cast<std::int64_t>(std::nearbyint(value));
}

// numerator / denominator (denominator > 0) rounded to the nearest integer, ties
// to even, computed exactly in integers.
inline std::int64_t divideHalfEven(std::int64_t numerator, std::int64_t denominator)
{
    std::int64_t quotient = numerator / denominator;
    std::int64_t remainder = numerator % denominator;
    if (remainder < 0) {
        remainder += denominator;
        --quotient;
    }
    const std::int64_t twice = 2 * remainder;
    if (twice > denominator || (twice == denominator && (quotient & 1) != 0))
        ++quotient;
    return quotient;
}

} // namespace lumeno
