#pragma once

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

// The number scanner of the text trace files: how the numbers of a row are told apart and read.
// The readers of TraceFileReader use it; it is inlined into their loops over many rows, which is
// why most of it lives here.
//
// A number is read as the C library's strtod reads a decimal number (an optional sign, digits with
// at most one point, at least one digit, an optional exponent: "5.", ".5", "5.e-1", "+5.e0" and
// "1.E+05" are numbers), to the double nearest to it; the words nan and inf are numbers that are
// not finite. The plainest numbers, almost every number of a trace file, are read on a fast road
// of their own that gives the same double.

namespace TraceFileNumbers {

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

inline bool isBlankLine(const char *begin, const char *end)
{
    for (const char *p = begin; p < end; ++p) {
        if (!isBlank(*p))
            return false;
    }
    return true;
}

enum class NumberRead {
    Ok,
    NotANumber,
    // nan or inf.
    NotFinite,
    // Too large for a double.
    OutOfRange,
    // A row of a native file: no number at all (a blank line), or fewer than the channels.
    NoNumber,
    TooFew,
    // A row of a native file whose channels are read, with more numbers after them.
    Extra
};

// True when a number-shaped token beyond the range of double is below 1 in magnitude: the decimal
// exponent of its first significant digit is negative. Such a number is nearer to 0 than to any
// other double. Out of the way of the rows' numbers, which never need it.
[[gnu::noinline, gnu::cold]] bool belowOne(const char *p, const char *end);

// The row reading is compiled into each reader that reads rows, with internal linkage: its
// tables then need no indirection of position-independent code, and the scanner is inlined where
// it is called, which keeps a row's read as short as it is (bench/bench_trace_read).
namespace {

// The end of the number-shaped token at p: the longest prefix of [p, end) that has the form of a
// number or of the words nan and inf. p itself when there is none.
inline const char *scanNumberToken(const char *p, const char *end)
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

// Inlined into the loops over the numbers of many rows: a call for each number costs a fifth of
// the read.
[[gnu::always_inline]] inline NumberRead convertToken(const char *begin, const char *end,
                                                      double &value)
{
    if (begin == end)
        return NumberRead::NotANumber;
    // std::from_chars takes no leading plus sign.
    const char *p = (*begin == '+') ? begin + 1 : begin;
    const auto result = std::from_chars(p, end, value);
    if (result.ec == std::errc::result_out_of_range && result.ptr == end) {
        if (!belowOne(begin, end))
            return NumberRead::OutOfRange;
        // The nearest double is a zero of the number's sign.
        value = *begin == '-' ? -0.0 : 0.0;
        return NumberRead::Ok;
    }
    if (result.ec != std::errc() || result.ptr != end)
        return NumberRead::NotANumber;
    return std::isfinite(value) ? NumberRead::Ok : NumberRead::NotFinite;
}

// How the numbers of a row are told apart.
enum class RowTokens {
    // As QTextStream reads them: a number is the longest prefix that has the form of one, and
    // what follows it starts the next token ("1-2" is 1 and -2).
    NumberPrefixes,
    // Every number stands alone between blanks: a number glued to anything else ("12.5abc",
    // "2,5", a NUL byte) is no number.
    WholeTokens
};

// The end of a token of the plainest form (an optional minus, digits and at most one point,
// with a digit at the least) that a blank or the end of the row follows; null for any other
// token. scanNumberToken gives the same end for such a token, with more work: almost every
// number of a trace file has this form. When the token's digits make a whole number of at most
// 2^53 and it has at most 22 digits after the point, its value is read here too (*exact): that
// number divided by a power of ten, both exact as doubles, is the double nearest to the token,
// as std::from_chars reads it (one rounding of the exact quotient), in half the time.
[[gnu::always_inline]] inline const char *plainNumber(const char *p, const char *end, double &value,
                                                      bool &exact)
{
    static constexpr double kPowersOfTen[]
        = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char *q = p;
    const bool negative = q < end && *q == '-';
    if (negative)
        ++q;
    quint64 digits = 0;
    int count = 0;
    int decimals = -1;
    for (; q < end; ++q) {
        const unsigned digit = unsigned(static_cast<unsigned char>(*q)) - '0';
        if (digit < 10) {
            // Nineteen digits never overflow; more make the token inexact.
            if (count < 19)
                digits = digits * 10 + digit;
            ++count;
            if (decimals >= 0)
                ++decimals;
        } else if (*q == '.' && decimals < 0) {
            decimals = 0;
        } else {
            break;
        }
    }
    if (count == 0 || (q < end && !isBlank(*q)))
        return nullptr;
    exact = count <= 19 && digits <= (quint64(1) << 53) && decimals <= 22;
    if (exact) {
        const double quotient = double(digits) / kPowersOfTen[std::max(decimals, 0)];
        value = negative ? -quotient : quotient;
    }
    return q;
}

// The number token at p (after its blanks): its end, and how it reads into value.
template<RowTokens tokens>
[[gnu::always_inline]] inline NumberRead readToken(const char *&p, const char *end, double &value)
{
    bool exact = false;
    const char *stop = plainNumber(p, end, value, exact);
    if (!stop)
        stop = scanNumberToken(p, end);
    const NumberRead read = exact ? NumberRead::Ok : convertToken(p, stop, value);
    if (read != NumberRead::Ok)
        return read;
    p = stop;
    if constexpr (tokens == RowTokens::WholeTokens) {
        if (p < end) {
            if (!isBlank(*p))
                return NumberRead::NotANumber;
            ++p;
        }
    }
    return NumberRead::Ok;
}

// Reads the numbers of a row into values, `count` of them. Stops at the first token that is not a
// finite number and leaves it and every later value 0.
//
// NumberPrefixes (column files): numbers missing at the end are 0, and what follows the last
// channel is not looked at. WholeTokens (native rows): a row is whole, a number for each channel
// (NoNumber for a blank line, TooFew for a row cut short), and what follows the channels must
// be numbers too (Extra), as it is checked before the row counts.
template<RowTokens tokens = RowTokens::NumberPrefixes>
NumberRead readRow(const char *p, const char *end, double *values, int count)
{
    // The values not read are 0; a row of many numbers is not written twice for that.
    const auto zeroFrom = [values, count](int c) {
        for (; c < count; ++c)
            values[c] = 0.0;
    };
    for (int c = 0; c < count; ++c) {
        while (p < end && isBlank(*p))
            ++p;
        if (p == end) {
            zeroFrom(c);
            if constexpr (tokens == RowTokens::WholeTokens)
                return c == 0 ? NumberRead::NoNumber : NumberRead::TooFew;
            return NumberRead::Ok;
        }
        const NumberRead read = readToken<tokens>(p, end, values[c]);
        if (read != NumberRead::Ok) {
            zeroFrom(c);
            return read;
        }
    }
    if constexpr (tokens == RowTokens::WholeTokens) {
        while (p < end && isBlank(*p))
            ++p;
        if (p == end)
            return NumberRead::Ok;
        // Numbers after the channels: the row is read, the rest of it told. Anything else is no
        // row of the format.
        while (p < end) {
            double extra = 0.0;
            const NumberRead read = readToken<tokens>(p, end, extra);
            if (read != NumberRead::Ok) {
                zeroFrom(0);
                return read;
            }
            while (p < end && isBlank(*p))
                ++p;
        }
        return NumberRead::Extra;
    }
    return NumberRead::Ok;
}

// A row read whole.
inline bool rowRead(NumberRead read)
{
    return read == NumberRead::Ok || read == NumberRead::Extra;
}

} // namespace

// True when the line holds numbers alone between blanks, one at the least: a row of some trace.
bool isNumberRow(const char *begin, const char *end);

} // namespace TraceFileNumbers
