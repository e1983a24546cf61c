/*
 * Holds the out-of-line parts of the number scanner: the magnitude test that convertToken calls
 * for a token beyond the range of double, and the test of whether a line is a row of numbers.
 */
#include "core/TraceFileNumbers.h"

#include <algorithm>

namespace TraceFileNumbers {

bool belowOne(const char *p, const char *end)
{
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    // The exponent of the first significant digit, without the token's own exponent.
    long long magnitude = 0;
    bool significant = false;
    bool point = false;
    // For 0.00123e-5, the two zeros after the point make the magnitude -2 and the first
    // significant digit -3; the exponent -5 then gives -8, below 0. For 123e400, the magnitude is
    // 2 and the sum 402.
    for (; p < end && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            point = true;
        } else if (!significant && *p == '0') {
            if (point)
                --magnitude;
        } else if (!significant) {
            significant = true;
            magnitude += point ? -1 : 0;
        } else if (!point) {
            ++magnitude;
        }
    }
    long long exponent = 0;
    if (p < end) {
        ++p;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        // Saturated: a million digits of exponent say no more than a few.
        for (; p < end; ++p)
            exponent = std::min<long long>(exponent * 10 + (*p - '0'), 1LL << 40);
        if (negative)
            exponent = -exponent;
    }
    return magnitude + exponent < 0;
}

bool isNumberRow(const char *begin, const char *end)
{
    const char *p = begin;
    bool any = false;
    while (p < end) {
        while (p < end && isBlank(*p))
            ++p;
        if (p == end)
            break;
        double value = 0.0;
        const NumberRead read = readToken<RowTokens::WholeTokens>(p, end, value);
        if (read != NumberRead::Ok && read != NumberRead::OutOfRange
            && read != NumberRead::NotFinite)
            return false;
        // An out-of-range or infinite token still has a number's form, which is all a row needs;
        // readToken has not moved p past it, so the loop must end here.
        if (read != NumberRead::Ok)
            return true;
        any = true;
    }
    return any;
}

} // namespace TraceFileNumbers
