#include "core/TraceFileNumbers.h"

#include <array>
#include <utility>

namespace TraceFileNumbers {

const char *scanNumberToken(const char *p, const char *end)
{
    // Stop ends the token before the byte that leads to it, whether what was scanned is a number
    // or not (std::from_chars tells); Done ends it after a whole number.
    enum State {
        Start,
        Sign,
        Mantissa,
        // A point with no digit before it (".5"): a digit must follow.
        Dot,
        // A point after digits ("5."): a number as it stands, an exponent may follow ("5.e-1").
        MantissaDot,
        Fraction,
        ExpMark,
        ExpSign,
        Exponent,
        Nan1,
        Nan2,
        Inf1,
        Inf2,
        NanInf,
        Stop,
        Done
    };
    enum Input { None, InSign, InDigit, InDot, InExp, InI, InN, InF, InA, InT };
    static const unsigned char table[Stop][10] = {
        // None  Sign   Digit     Dot          Exp      I     N       F       A     T
        {Stop, Sign, Mantissa, Dot, Stop, Inf1, Nan1, Stop, Stop, Stop}, // Start
        {Stop, Stop, Mantissa, Dot, Stop, Inf1, Stop, Stop, Stop, Stop}, // Sign
        {Done, Done, Mantissa, MantissaDot, ExpMark, Stop, Stop, Stop, Stop, Stop}, // Mantissa
        {Stop, Stop, Fraction, Stop, Stop, Stop, Stop, Stop, Stop, Stop}, // Dot
        {Done, Done, Fraction, Done, ExpMark, Stop, Stop, Stop, Stop, Stop}, // MantissaDot
        {Done, Done, Fraction, Done, ExpMark, Stop, Stop, Stop, Stop, Stop}, // Fraction
        {Stop, ExpSign, Exponent, Stop, Stop, Stop, Stop, Stop, Stop, Stop}, // ExpMark
        {Stop, Stop, Exponent, Stop, Stop, Stop, Stop, Stop, Stop, Stop}, // ExpSign
        {Done, Done, Exponent, Done, Done, Stop, Stop, Stop, Stop, Stop}, // Exponent
        {Stop, Stop, Stop, Stop, Stop, Stop, Stop, Stop, Nan2, Stop}, // Nan1
        {Stop, Stop, Stop, Stop, Stop, Stop, NanInf, Stop, Stop, Stop}, // Nan2
        {Stop, Stop, Stop, Stop, Stop, Stop, Inf2, Stop, Stop, Stop}, // Inf1
        {Stop, Stop, Stop, Stop, Stop, Stop, Stop, NanInf, Stop, Stop}, // Inf2
        {Done, Stop, Stop, Stop, Stop, Stop, Stop, Stop, Stop, Stop}, // NanInf
    };
    // The input class of every byte.
    static const auto inputs = [] {
        std::array<unsigned char, 256> classes {};
        for (char c = '0'; c <= '9'; ++c)
            classes[static_cast<unsigned char>(c)] = InDigit;
        const std::pair<const char *, Input> letters[]
            = {{"+-", InSign}, {".", InDot}, {"eE", InExp}, {"iI", InI},
               {"nN", InN},    {"fF", InF},  {"aA", InA},   {"tT", InT}};
        for (const auto &[chars, input] : letters) {
            for (const char *c = chars; *c; ++c)
                classes[static_cast<unsigned char>(*c)] = input;
        }
        return classes;
    }();
    int state = Start;
    const char *q = p;
    for (; q < end; ++q) {
        state = table[state][inputs[static_cast<unsigned char>(*q)]];
        if (state == Stop || state == Done)
            break;
    }
    return q;
}

bool valueBeyondRange(const char *p, const char *end, double &value)
{
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    // The exponent of the first significant digit, without the token's own exponent.
    long long magnitude = 0;
    bool significant = false;
    bool point = false;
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
        const bool negativeExponent = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        // Saturated: a million digits of exponent say no more than a few.
        for (; p < end; ++p)
            exponent = std::min<long long>(exponent * 10 + (*p - '0'), 1LL << 40);
        if (negativeExponent)
            exponent = -exponent;
    }
    if (magnitude + exponent >= 0)
        return false;
    // The double nearest to the number is a zero of its sign, as a correctly rounded reader
    // gives it.
    value = negative ? -0.0 : 0.0;
    return true;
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
        if (read != NumberRead::Ok)
            return true;
        any = true;
    }
    return any;
}

} // namespace TraceFileNumbers
