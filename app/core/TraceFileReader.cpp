#include "core/TraceFileReader.h"

#include "core/ContourTrace.h"
#include "core/ProfileTrace.h"
#include "core/SafeFile.h"
#include "core/Settings.h"
#include "core/SystemMemory.h"
#include "core/TraceFileKeys.h"
#include "core/TraceReadChains.h"
#include "processing/InPieces.h"
#include "processing/ProfileFilters.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QTextCodec>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Counts the lines of a text fed in pieces that hold more than blanks, up to the first blank
// line when asked to, up to a line longer than kMaxTraceLineLength, or past a limit.
class FilledLineCounter
{
public:
    FilledLineCounter(bool upToBlank, qint64 limit)
        : m_upToBlank(upToBlank)
        , m_limit(limit)
    { }

    void feed(const char *data, qint64 size)
    {
        const char *const end = data + size;
        while (data < end && !m_done) {
            const char *lineFeed
                = static_cast<const char *>(std::memchr(data, '\n', size_t(end - data)));
            const char *stop = lineFeed ? lineFeed : end;
            for (const char *p = data; !m_filled && p < stop; ++p)
                m_filled = !isBlank(*p);
            m_length += stop - data;
            data = stop;
            if (m_length > kMaxTraceLineLength) {
                // The read refuses this line when it gets there: counting on to its end would
                // walk the rest of a file that may be gigabytes of one line.
                m_done = true;
                return;
            }
            if (lineFeed) {
                endLine();
                ++data;
            }
        }
    }
    bool done() const { return m_done; }
    // The count, with a last line that has no line feed.
    qint64 finish()
    {
        if (!m_done && m_length > 0)
            endLine();
        return m_count;
    }

private:
    void endLine()
    {
        if (m_length > kMaxTraceLineLength)
            m_done = true;
        else if (m_filled)
            m_done = ++m_count > m_limit;
        else if (m_upToBlank)
            m_done = true;
        m_filled = false;
        m_length = 0;
    }

    const bool m_upToBlank;
    const qint64 m_limit;
    bool m_filled = false;
    bool m_done = false;
    qint64 m_length = 0;
    qint64 m_count = 0;
};

// Hands out the lines of a device one at a time without copying them. A UTF-8 byte-order mark
// is skipped; a file with a UTF-16 or UTF-32 byte-order mark is decoded to UTF-8 first, a
// megabyte at a time, looking at `stop` between them: a cancelled read of a large file ends
// within a megabyte (`cancelled`).
//
// A damaged or hostile file must not cost unbounded memory: a line longer than
// kMaxTraceLineLength bytes, or a UTF-16 or UTF-32 file larger than kMaxDecodedFileSize bytes,
// ends the reading with an error (`error`).
class LineReader
{
public:
    explicit LineReader(QIODevice &in, const std::function<bool()> &stop = {})
        : m_in(in)
    {
        fill();
        if (m_buf.startsWith("\xEF\xBB\xBF")) {
            m_pos = 3;
            return;
        }
        if (m_buf.startsWith("\xFE\xFF") || m_buf.startsWith("\xFF\xFE")
            || m_buf.startsWith(QByteArray("\x00\x00\xFE\xFF", 4))) {
            decodeWhole(stop);
        }
    }

    // The next line without its line feed and without a carriage return before it; the view
    // stays valid until the next call. False when no line is left or the reading failed.
    bool next(const char *&begin, const char *&end)
    {
        if (m_putBack) {
            m_putBack = false;
            begin = m_lastBegin;
            end = m_lastEnd;
            return true;
        }
        if (!m_error.isEmpty())
            return false;
        for (;;) {
            const char *data = m_buf.constData();
            const qsizetype size = m_buf.size();
            const void *lineFeed = std::memchr(data + m_scanFrom, '\n', size_t(size - m_scanFrom));
            if (lineFeed) {
                const char *stop = static_cast<const char *>(lineFeed);
                if (stop - (data + m_pos) > kMaxTraceLineLength)
                    return tooLong();
                return take(data + m_pos, stop, stop - data + 1, begin, end);
            }
            if (size - m_pos > kMaxTraceLineLength)
                return tooLong();
            if (m_eof) {
                if (m_pos >= size)
                    return false;
                return take(data + m_pos, data + size, size, begin, end);
            }
            m_scanFrom = size - m_pos;
            m_buf.remove(0, int(m_pos));
            m_pos = 0;
            fill();
        }
    }

    // The next call of `next` gives the last line again.
    void putBack() { m_putBack = true; }

    // True when no byte follows the line last handed out (false where the device cannot tell).
    // Reads nothing, so the line handed out stays valid.
    bool atLastLine() const
    {
        if (m_putBack || m_pos < m_buf.size())
            return false;
        return m_eof || (!m_in.isSequential() && m_in.atEnd());
    }

    // The lines not yet handed out that the buffer holds whole, without handing them out: read
    // on to at least `least` bytes where the file has them, [begin, end) ends with the line feed
    // of its last line. False when the next line is not whole (the last line of a file without a
    // line feed, a line beyond the bound), after putBack and after an error: `next` hands that
    // line out. The view stays valid until the next call of any member.
    bool wholeLines(qsizetype least, const char *&begin, const char *&end)
    {
        if (m_putBack || !m_error.isEmpty())
            return false;
        while (m_buf.size() - m_pos < least && !m_eof) {
            if (m_pos > 0) {
                m_buf.remove(0, int(m_pos));
                m_pos = 0;
            }
            if (!fill())
                break;
        }
        m_scanFrom = m_pos;
        const char *first = m_buf.constData() + m_pos;
        const char *stop = m_buf.constData() + m_buf.size();
        while (stop > first && stop[-1] != '\n')
            --stop;
        if (stop == first)
            return false;
        begin = first;
        end = stop;
        return true;
    }

    // Hands out the first `lines` lines of what wholeLines gave, `bytes` bytes with their line
    // feeds.
    void skipLines(int lines, qsizetype bytes)
    {
        m_pos += bytes;
        m_scanFrom = m_pos;
        m_lineNumber += lines;
    }

    bool atEnd()
    {
        if (m_putBack)
            return false;
        if (!m_error.isEmpty())
            return true;
        while (m_pos >= m_buf.size() && !m_eof) {
            m_buf.clear();
            m_pos = 0;
            m_scanFrom = 0;
            fill();
        }
        return m_pos >= m_buf.size();
    }

    // The lines not yet handed out that hold more than blanks, up to the first blank line when
    // `upToBlank`, counted without handing them out; -1 when the device cannot be read twice.
    // Counting stops past `limit` lines, at a line longer than kMaxTraceLineLength (which the
    // reading refuses), and when `stop` gives true.
    qint64 countFilledLinesLeft(bool upToBlank, qint64 limit, const std::function<bool()> &stop)
    {
        if (!m_error.isEmpty())
            return 0;
        if (m_in.isSequential() && !m_eof)
            return -1;
        FilledLineCounter counter(upToBlank, limit);
        if (m_putBack) {
            counter.feed(m_lastBegin, m_lastEnd - m_lastBegin);
            counter.feed("\n", 1);
        }
        counter.feed(m_buf.constData() + m_pos, m_buf.size() - m_pos);
        if (!m_eof && !counter.done()) {
            const qint64 start = m_in.pos();
            QByteArray chunk(1 << 20, Qt::Uninitialized);
            qint64 got = 0;
            while (!counter.done() && !stop() && (got = m_in.read(chunk.data(), chunk.size())) > 0)
                counter.feed(chunk.constData(), got);
            m_in.seek(start);
        }
        return counter.finish();
    }

    // The bytes not yet handed out as lines; -1 when the device does not tell its size.
    qint64 bytesLeft() const
    {
        const qint64 putBack = m_putBack ? qint64(m_lastEnd - m_lastBegin) + 1 : 0;
        const qint64 buffered = qint64(m_buf.size() - m_pos) + putBack;
        if (m_eof)
            return buffered;
        if (m_in.isSequential())
            return -1;
        return m_in.size() - m_in.pos() + buffered;
    }

    // Why the reading ended early; empty while it goes well.
    QString error() const { return m_error; }
    // The reading ended because `stop` asked for it.
    bool cancelled() const { return m_cancelled; }
    // The number of the line last handed out, counted from 1.
    int lineNumber() const { return m_lineNumber; }

private:
    // Decodes the rest of the device behind the byte-order mark in the buffer to UTF-8, chunk by
    // chunk, into the buffer; the decoder carries a character split between two chunks.
    void decodeWhole(const std::function<bool()> &stop)
    {
        QTextCodec *codec = QTextCodec::codecForUtfText(m_buf, nullptr);
        if (!codec)
            return;
        const std::unique_ptr<QTextDecoder> decoder(codec->makeDecoder());
        QByteArray chunk = std::move(m_buf);
        m_buf = QByteArray();
        qint64 size = chunk.size();
        for (;;) {
            if (stop && stop()) {
                m_cancelled = true;
                fail(QStringLiteral("cancelled"));
                return;
            }
            m_buf += decoder->toUnicode(chunk).toUtf8();
            chunk = m_in.read(1 << 20);
            if (chunk.isEmpty())
                break;
            size += chunk.size();
            if (size > kMaxDecodedFileSize) {
                fail(QStringLiteral("a UTF-16 or UTF-32 file larger than %1 bytes")
                         .arg(kMaxDecodedFileSize));
                return;
            }
        }
        m_eof = true;
        m_pos = 0;
        m_scanFrom = 0;
    }

    bool take(const char *from, const char *stop, qsizetype nextPos, const char *&begin,
              const char *&end)
    {
        begin = from;
        end = stop;
        if (end > begin && end[-1] == '\r')
            --end;
        m_pos = nextPos;
        m_scanFrom = nextPos;
        m_lastBegin = begin;
        m_lastEnd = end;
        ++m_lineNumber;
        return true;
    }

    bool tooLong()
    {
        fail(QStringLiteral("line %1 longer than %2 bytes")
                 .arg(m_lineNumber + 1)
                 .arg(kMaxTraceLineLength));
        return false;
    }

    void fail(const QString &reason)
    {
        m_error = reason;
        m_buf.clear();
        m_pos = 0;
        m_scanFrom = 0;
        m_eof = true;
    }

    // Appends the next chunk of the device; false (and end of file) when nothing came.
    bool fill()
    {
        if (m_eof)
            return false;
        constexpr qint64 kChunk = 1 << 20;
        // A small file needs no megabyte of buffer.
        const qint64 want
            = m_in.isSequential() ? kChunk : qBound<qint64>(1, m_in.bytesAvailable(), kChunk);
        const int old = m_buf.size();
        m_buf.resize(old + int(want));
        const qint64 got = m_in.read(m_buf.data() + old, want);
        if (got <= 0) {
            m_buf.resize(old);
            m_eof = true;
            return false;
        }
        m_buf.resize(old + int(got));
        return true;
    }

    QIODevice &m_in;
    QByteArray m_buf;
    qsizetype m_pos = 0;
    qsizetype m_scanFrom = 0;
    const char *m_lastBegin = nullptr;
    const char *m_lastEnd = nullptr;
    bool m_putBack = false;
    bool m_eof = false;
    bool m_cancelled = false;
    int m_lineNumber = 0;
    QString m_error;
};

bool isBlankLine(const char *begin, const char *end)
{
    for (const char *p = begin; p < end; ++p) {
        if (!isBlank(*p))
            return false;
    }
    return true;
}

// The end of the number-shaped token at p, by the rules QTextStream uses for doubles: sign,
// digits, '.', digits, exponent, or the words nan and inf. p itself when there is none.
const char *scanNumberToken(const char *p, const char *end)
{
    enum State {
        Init,
        Sign,
        Mantissa,
        Dot,
        Abscissa,
        ExpMark,
        ExpSign,
        Exponent,
        Nan1,
        Nan2,
        Inf1,
        Inf2,
        NanInf,
        Done
    };
    enum Input { None, InSign, InDigit, InDot, InExp, InI, InN, InF, InA, InT };
    static const unsigned char table[13][10] = {
        // None  Sign     Digit     Dot       Exp      I     N       F       A     T
        {Init, Sign, Mantissa, Dot, Init, Inf1, Nan1, Init, Init, Init}, // Init
        {Init, Init, Mantissa, Dot, Init, Inf1, Init, Init, Init, Init}, // Sign
        {Done, Done, Mantissa, Dot, ExpMark, Init, Init, Init, Init, Init}, // Mantissa
        {Init, Init, Abscissa, Init, Init, Init, Init, Init, Init, Init}, // Dot
        {Done, Done, Abscissa, Done, ExpMark, Init, Init, Init, Init, Init}, // Abscissa
        {Init, ExpSign, Exponent, Init, Init, Init, Init, Init, Init, Init}, // ExpMark
        {Init, Init, Exponent, Init, Init, Init, Init, Init, Init, Init}, // ExpSign
        {Done, Done, Exponent, Done, Done, Init, Init, Init, Init, Init}, // Exponent
        {Init, Init, Init, Init, Init, Init, Init, Init, Nan2, Init}, // Nan1
        {Init, Init, Init, Init, Init, Init, NanInf, Init, Init, Init}, // Nan2
        {Init, Init, Init, Init, Init, Init, Inf2, Init, Init, Init}, // Inf1
        {Init, Init, Init, Init, Init, Init, Init, NanInf, Init, Init}, // Inf2
        {Done, Init, Init, Init, Init, Init, Init, Init, Init, Init}, // NanInf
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
    int state = Init;
    const char *q = p;
    for (; q < end; ++q) {
        const Input input = static_cast<Input>(inputs[static_cast<unsigned char>(*q)]);
        state = table[state][input];
        if (state == Init || state == Done)
            break;
    }
    return q;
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
[[gnu::noinline, gnu::cold]] bool belowOne(const char *p, const char *end)
{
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
        value = 0.0;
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
bool rowRead(NumberRead read)
{
    return read == NumberRead::Ok || read == NumberRead::Extra;
}

QString lineText(const char *begin, const char *end)
{
    return QString::fromUtf8(begin, int(end - begin)).trimmed();
}

TraceReadResult failure(TraceReadResult::Status status, const QString &detail)
{
    TraceReadResult result;
    result.status = status;
    result.detail = detail;
    return result;
}

// The bytes one sample takes in the trace: a double per channel in each of the three data sets.
qint64 bytesPerSample(const AbstractTrace &trace)
{
    return qint64(trace.processedData->size()) * 3 * qint64(sizeof(double));
}

// Room in the trace for `more` samples after the `present` ones, or the reason why there is
// none: more samples than a trace holds, or than the memory available takes, counting the
// processing of the whole trace after the read (its post-processors and finishing) and
// `laterWork`, the processing still due on what was read before (the main trace of additional
// traces). `upperBound`: the count is of lines that may turn out not to be samples.
TraceReadResult makeRoom(AbstractTrace &trace, qint64 present, qint64 more, bool upperBound,
                         qint64 laterWork = 0)
{
    const QString upTo = upperBound ? QStringLiteral("up to ") : QString();
    if (present + more > kMaxTraceSamples) {
        return failure(TraceReadResult::TooLarge,
                       QStringLiteral("%1%2 samples: more than the %3 a trace holds")
                           .arg(upTo)
                           .arg(present + more)
                           .arg(kMaxTraceSamples));
    }
    const qint64 needed = more * bytesPerSample(trace)
        + std::max(laterWork, trace.processingWorkBytes(present + more));
    // Small blocks (the additional traces, short files) need not ask the system.
    constexpr qint64 kAlwaysAvailable = 16 << 20;
    // The filters' kept transform serves the trace filtered last; what it holds is available to
    // this read.
    if (needed >= kAlwaysAvailable)
        Algos::releaseFilterWorkspace();
    const qint64 available = needed < kAlwaysAvailable ? -1 : availableMemoryBytes();
    if (available >= 0 && needed > available) {
        return failure(
            TraceReadResult::TooLarge,
            QStringLiteral("%1%2 samples need %3 MiB, beyond the %4 MiB of memory available")
                .arg(upTo)
                .arg(more)
                .arg(needed >> 20)
                .arg(available >> 20));
    }
    trace.reserveSamples(int(present + more));
    return {};
}

// A count of rows that the rest of the file cannot hold (every row takes at least its line
// feed, the last one excepted) is damaged; so it is never taken as room to make.
TraceReadResult checkRowCount(const QString &what, qint64 rows, qint64 bytesLeft)
{
    if (bytesLeft < 0 || rows <= bytesLeft + 1)
        return {};
    return failure(TraceReadResult::Damaged,
                   QStringLiteral("%1 %2, but the file ends %3 bytes later")
                       .arg(what)
                       .arg(rows)
                       .arg(bytesLeft));
}

// Appends samples to the main trace and announces full batches. The samples of a batch are
// gathered and go into the trace together before the batch is announced; those of a batch not
// full go in when the sink goes.
class SampleSink
{
public:
    SampleSink(AbstractTrace &trace, const TraceReadProgress &progress)
        : m_trace(trace)
        , m_progress(progress)
        , m_channels(trace.processedData->size())
        , m_pending(size_t(m_channels) * kTraceBatchSize)
    { }
    ~SampleSink() { flush(); }
    SampleSink(const SampleSink &) = delete;
    SampleSink &operator=(const SampleSink &) = delete;

    void append(const QVector<double> &sample)
    {
        double *pending = m_pending.data() + size_t(m_gathered) * size_t(m_channels);
        for (int c = 0; c < m_channels; ++c)
            pending[c] = sample.at(c);
        ++m_gathered;
        ++m_count;
        if (m_count % kTraceBatchSize == 0) {
            flush();
            announce();
        }
    }

    // Appends `rows` samples laid out one after the other, as `append` appends each.
    void appendRows(const double *values, int rows)
    {
        const size_t channels = size_t(m_channels);
        while (rows > 0) {
            if (m_gathered == 0 && rows >= kTraceBatchSize) {
                // A whole batch goes into the trace from where it lies.
                m_trace.appendSamples(values, kTraceBatchSize);
                m_count += kTraceBatchSize;
                announce();
                values += kTraceBatchSize * channels;
                rows -= kTraceBatchSize;
                continue;
            }
            const int taken = std::min(rows, kTraceBatchSize - m_gathered);
            std::copy_n(values, size_t(taken) * channels,
                        m_pending.data() + size_t(m_gathered) * channels);
            m_gathered += taken;
            m_count += taken;
            values += size_t(taken) * channels;
            rows -= taken;
            if (m_gathered == kTraceBatchSize) {
                flush();
                announce();
            }
        }
    }

    bool stopRequested() const { return m_progress.stopRequested && m_progress.stopRequested(); }
    // The samples appended so far.
    int count() const { return m_count; }

    // The samples gathered go into the trace now.
    void flush()
    {
        m_trace.appendSamples(m_pending.data(), m_gathered);
        m_gathered = 0;
    }

    // The batch that the last sample completed is announced.
    void announce()
    {
        if (m_progress.batchReady)
            m_progress.batchReady(m_count - kTraceBatchSize, kTraceBatchSize);
    }

    AbstractTrace &m_trace;
    const TraceReadProgress &m_progress;
    const int m_channels;
    // The samples of the batch not announced yet, one after the other.
    std::vector<double> m_pending;
    int m_gathered = 0;
    int m_count = 0;
};

// The reading ended early because of a bound of the line reader, or because it was stopped.
TraceReadResult readerFailure(const LineReader &lines)
{
    if (lines.cancelled())
        return failure(TraceReadResult::Cancelled, QStringLiteral("cancelled"));
    return failure(TraceReadResult::TooLong, lines.error());
}

TraceReadResult headerLineTooLong(const LineReader &lines)
{
    return failure(TraceReadResult::TooLong,
                   QStringLiteral("header line %1 longer than %2 bytes")
                       .arg(lines.lineNumber())
                       .arg(kMaxHeaderLineLength));
}

TraceReadResult cancelled()
{
    return failure(TraceReadResult::Cancelled, QStringLiteral("cancelled"));
}

// Room for the samples of a read whose count no header gives: one for every line left that may
// be a sample (up to the first blank line when `upToBlank`). The lines are counted before they
// are read; counting stops once there are more than the trace or the memory could take.
TraceReadResult makeRoomForLines(LineReader &lines, AbstractTrace &trace, bool upToBlank,
                                 const std::function<bool()> &stop)
{
    const qint64 present = trace.rawData->at(0).size();
    qint64 limit = kMaxTraceSamples - present;
    const qint64 available = availableMemoryBytes();
    if (available >= 0)
        limit = std::min(limit, available / bytesPerSample(trace));
    const qint64 rows = lines.countFilledLinesLeft(upToBlank, limit, stop);
    if (stop())
        return cancelled();
    if (rows > limit) {
        return failure(TraceReadResult::TooLarge,
                       QStringLiteral("more than %1 samples, beyond the %2 a trace holds or the "
                                      "%3 MiB of memory available")
                           .arg(limit)
                           .arg(kMaxTraceSamples)
                           .arg(available >> 20));
    }
    if (rows <= 0)
        return {};
    return makeRoom(trace, present, rows, true);
}

TraceReadResult badRow(int line, NumberRead read, int channels)
{
    QString what;
    switch (read) {
    case NumberRead::NotFinite:
        what = QStringLiteral("number not finite");
        break;
    case NumberRead::OutOfRange:
        what = QStringLiteral("number out of range");
        break;
    case NumberRead::NoNumber:
        what = QStringLiteral("no number");
        break;
    case NumberRead::TooFew:
        what = QStringLiteral("fewer numbers than the %1 channels").arg(channels);
        break;
    default:
        what = QStringLiteral("not a number");
        break;
    }
    return failure(TraceReadResult::BadNumber, QStringLiteral("line %1: %2").arg(line).arg(what));
}

int traceTypeOfWord(const QString &word)
{
    if (word == QLatin1String("PROFILE"))
        return PROFILE;
    if (word == QLatin1String("ADDITIONAL_TRACE"))
        return ADDITIONAL_TRACE;
    if (word == QLatin1String("CONTOURPROF"))
        return CONTOURPROF;
    return CONTOUR;
}

// The header values of one native header with the reader's defaults.
class HeaderValues
{
public:
    void set(const QString &key, const QString &value) { m_values.insert(key, value); }
    bool contains(const QString &key) const { return m_values.contains(key); }
    QString text(const QString &key, const QString &fallback) const
    {
        return m_values.value(key, fallback);
    }
    // A number of the header, or fallback when the key is missing; a value that does not
    // convert gives 0. Not finite numbers are remembered as an error.
    double number(const QString &key, double fallback)
    {
        if (!m_values.contains(key))
            return fallback;
        bool ok = false;
        const double value = m_values.value(key).toDouble(&ok);
        if (!ok)
            return 0.0;
        if (!std::isfinite(value)) {
            m_notFiniteKey = key;
            return 0.0;
        }
        return value;
    }
    int integer(const QString &key, int fallback) const
    {
        return m_values.contains(key) ? m_values.value(key).toInt() : fallback;
    }
    // A count (of rows, of additional traces): fallback when the key is missing, 0 for a value
    // that is not a whole number (as QString::toInt converts it), and nothing for a whole number
    // beyond the range of int, which no file of the program holds.
    std::optional<int> count(const QString &key, int fallback) const
    {
        if (!m_values.contains(key))
            return fallback;
        const QString value = m_values.value(key);
        bool ok = false;
        const int converted = value.toInt(&ok);
        if (ok)
            return converted;
        static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
        if (wholeNumber.match(value).hasMatch())
            return std::nullopt;
        return 0;
    }
    QString notFiniteKey() const { return m_notFiniteKey; }
    // The first line of the header that is not UTF-8 text; 0 for none.
    int undecodedLine = 0;

private:
    QHash<QString, QString> m_values;
    QString m_notFiniteKey;
};

using TraceFileKeys::kAdditionalTraceCount;
using TraceFileKeys::kPointCount;

// How one header of a native file ended.
enum class HeaderEnd {
    // With its point_count line; the rows follow.
    PointCount,
    // Before a line without ':', which is put back: it is the block's first row.
    Row,
    // At the end of the file.
    FileEnd
};

// True when the line is UTF-8 text.
bool isUtf8(const char *begin, const char *end)
{
    static QTextCodec *const utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    utf8->toUnicode(begin, int(end - begin), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// True when the line holds numbers alone between blanks, one at the least: a row of some trace.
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

// Reads one header of a native file, the main header and an additional trace's block header
// alike: "key:value" lines, the key the text before the first ':' and the value the text after
// it (so a creation date keeps the colons of its time), both trimmed; a later line with the
// same key wins. The header ends with its point_count line or before the first line without ':'.
// A last line of the file without ':' that is no row is a header line cut inside its key: the
// file ends inside the header (FileEnd). Fails only at a line beyond the bounds of the line
// reader.
TraceReadResult readHeader(LineReader &lines, HeaderValues &header, HeaderEnd &headerEnd)
{
    const char *begin = nullptr;
    const char *end = nullptr;
    headerEnd = HeaderEnd::FileEnd;
    while (lines.next(begin, end)) {
        if (end - begin > kMaxHeaderLineLength)
            return headerLineTooLong(lines);
        if (!header.undecodedLine && !isUtf8(begin, end))
            header.undecodedLine = lines.lineNumber();
        const QString text = lineText(begin, end);
        const int colon = text.indexOf(QLatin1Char(':'));
        if (colon < 0) {
            if (lines.atLastLine() && !isBlankLine(begin, end) && !isNumberRow(begin, end))
                break;
            lines.putBack();
            headerEnd = HeaderEnd::Row;
            break;
        }
        const QString key = text.left(colon).trimmed();
        header.set(key, text.mid(colon + 1).trimmed());
        if (key == kPointCount) {
            headerEnd = HeaderEnd::PointCount;
            break;
        }
    }
    if (!lines.error().isEmpty())
        return readerFailure(lines);
    return {};
}

// The creation date of a header, local time; a date that does not parse is invalid.
QDateTime headerCreationDate(const HeaderValues &header)
{
    return QDateTime::fromString(
        header.text(TraceFileKeys::kCreationDate, TraceFileKeys::kCreationDateMissing),
        TraceFileKeys::kCreationDateFormat);
}

// A header that the file ends inside, before its point_count line or its first row.
TraceReadResult headerCutShort(const QString &what)
{
    return failure(TraceReadResult::Damaged,
                   QStringLiteral("%1: header cut short, the file ends inside it").arg(what));
}

// True for a point_count line without its number that the file ends with: a header cut right
// after the key.
bool countCutOff(const LineReader &lines, const HeaderValues &header, HeaderEnd headerEnd)
{
    return headerEnd == HeaderEnd::PointCount
        && header.text(TraceFileKeys::kPointCount, QString()).isEmpty() && lines.atLastLine();
}

bool hasColon(const char *begin, const char *end)
{
    return std::memchr(begin, ':', size_t(end - begin)) != nullptr;
}

// Skips blank lines and the rows that stand where a block's header belongs (more rows than the
// block before counts, or rows after the blank line that ends it); the first such row goes to
// `unread`.
void skipRowsBeforeHeader(LineReader &lines, TraceReadResult::Unread &unread)
{
    const char *begin = nullptr;
    const char *end = nullptr;
    while (lines.next(begin, end)) {
        if (hasColon(begin, end)) {
            lines.putBack();
            return;
        }
        if (!unread.rowsLine && !isBlankLine(begin, end))
            unread.rowsLine = lines.lineNumber();
    }
}

// What follows the last block the header counts, after blank lines: rows (more than the block
// counts), or a header line (a block beyond the count), noted by its line in `unread`. Reads
// no further than that line; a line beyond the reader's bound counts as a row.
void noteWhatFollows(LineReader &lines, TraceReadResult::Unread &unread)
{
    const char *begin = nullptr;
    const char *end = nullptr;
    while (lines.next(begin, end)) {
        if (isBlankLine(begin, end))
            continue;
        if (hasColon(begin, end))
            unread.blocksLine = lines.lineNumber();
        else if (!unread.rowsLine)
            unread.rowsLine = lines.lineNumber();
        return;
    }
    if (!lines.error().isEmpty() && !lines.cancelled() && !unread.rowsLine)
        unread.rowsLine = lines.lineNumber() + 1;
}

// What a read left unread, for the log; empty when it read the whole file.
QString unreadText(const TraceReadResult::Unread &unread)
{
    QStringList parts;
    if (unread.rowsLine)
        parts << QStringLiteral("rows after the counted rows from line %1").arg(unread.rowsLine);
    if (unread.blocksLine) {
        parts << QStringLiteral("blocks after the counted additional traces from line %1")
                     .arg(unread.blocksLine);
    }
    if (unread.columnsLine) {
        parts << QStringLiteral("numbers after the channels from line %1").arg(unread.columnsLine);
    }
    if (unread.headerLine)
        parts << QStringLiteral("header text not UTF-8 in line %1").arg(unread.headerLine);
    if (parts.isEmpty())
        return QString();
    return QStringLiteral("not read: ") + parts.join(QStringLiteral("; "));
}

TraceReadResult noSamples()
{
    return failure(TraceReadResult::Empty, QStringLiteral("no samples"));
}

TraceReadResult countOutOfRange(const QString &key, const HeaderValues &values)
{
    return failure(
        TraceReadResult::Damaged,
        QStringLiteral("%1 %2 beyond the range of counts").arg(key, values.text(key, QString())));
}

// The rows of a run of whole lines of a native file, read side by side: the lines are cut at line
// feeds into a piece for each thread at hand, and each piece reads its lines as rows of
// `channels` numbers (as one line after the other is read) up to its first line that is no row
// or is longer than a line may be. Reading the numbers is most of the reading of a long trace.
class RowPieces
{
public:
    struct alignas(64) Piece
    {
        const char *begin = nullptr;
        const char *end = nullptr;
        // The values of the rows read, one row after the other (and room beyond them).
        std::vector<double> values;
        int rows = 0;
        // The bytes of the lines read as rows, with their line feeds.
        qsizetype bytes = 0;
        // The piece ended at a line that is no row, before its end.
        bool stopped = false;
        // The first of its rows with numbers after the channels; -1 for none.
        int extraRow = -1;
    };

    explicit RowPieces(int channels)
        : m_channels(channels)
    { }

    // Reads [begin, end), whole lines each with its line feed.
    void read(const char *begin, const char *end)
    {
        constexpr qsizetype kLeastPieceBytes = 1 << 16;
        const qsizetype size = end - begin;
        const int threads = std::max(QThreadPool::globalInstance()->maxThreadCount(), 1);
        const int count = int(qBound<qsizetype>(1, size / kLeastPieceBytes, threads));
        m_pieces.resize(size_t(count));
        const char *from = begin;
        for (int p = 0; p < count; ++p) {
            const char *to = end;
            if (p + 1 < count) {
                const char *cut = std::max(from, begin + size * (p + 1) / count);
                const void *lineFeed = std::memchr(cut, '\n', size_t(end - cut));
                to = lineFeed ? static_cast<const char *>(lineFeed) + 1 : end;
            }
            Piece &piece = m_pieces[size_t(p)];
            piece.begin = from;
            piece.end = to;
            // Room for a row of every few bytes, made here: room a thread of the pool makes
            // would stay with that thread's memory once given back.
            const size_t room = size_t(to - from) / 16 * size_t(m_channels);
            if (piece.values.size() < room)
                piece.values.resize(room);
            from = to;
        }
        Algos::inPieces(
            count,
            [this](int first, int last) {
                for (int p = first; p < last; ++p)
                    readPiece(m_pieces[size_t(p)]);
            },
            1);
    }

    const std::vector<Piece> &pieces() const { return m_pieces; }

    // The bytes of the first `rows` lines of a piece, with their line feeds.
    static qsizetype bytesOfLines(const Piece &piece, int rows)
    {
        const char *p = piece.begin;
        for (int i = 0; i < rows; ++i)
            p = static_cast<const char *>(std::memchr(p, '\n', size_t(piece.end - p))) + 1;
        return p - piece.begin;
    }

private:
    // The piece's results are written once, at its end: pieces lie side by side in memory, and
    // threads writing to one cache line row by row would wait for each other.
    void readPiece(Piece &piece) const
    {
        const size_t channels = size_t(m_channels);
        std::vector<double> values = std::move(piece.values);
        size_t used = 0;
        int rows = 0;
        int extraRow = -1;
        bool stopped = false;
        const char *p = piece.begin;
        while (p < piece.end) {
            const char *lineFeed
                = static_cast<const char *>(std::memchr(p, '\n', size_t(piece.end - p)));
            if (lineFeed - p > kMaxTraceLineLength) {
                stopped = true;
                break;
            }
            // As the line reader hands a line out: without a carriage return before its feed.
            const char *lineEnd = lineFeed > p && lineFeed[-1] == '\r' ? lineFeed - 1 : lineFeed;
            if (used + channels > values.size())
                values.resize(2 * values.size() + channels);
            const NumberRead read
                = readRow<RowTokens::WholeTokens>(p, lineEnd, values.data() + used, m_channels);
            if (!rowRead(read)) {
                stopped = true;
                break;
            }
            if (read == NumberRead::Extra && extraRow < 0)
                extraRow = rows;
            used += channels;
            ++rows;
            p = lineFeed + 1;
        }
        piece.values = std::move(values);
        piece.rows = rows;
        piece.bytes = p - piece.begin;
        piece.stopped = stopped;
        piece.extraRow = extraRow;
    }

    const int m_channels;
    std::vector<Piece> m_pieces;
};

// Reads the rows of one point block into trace: `count` rows when count >= 0 (every line is a
// row, a blank one too, which is refused; a file that ends before them is damaged), otherwise the
// lines up to the first blank one. Room for the rows is made before they are read (with
// `laterWork`, see makeRoom). The first row is the reader's next line. appendRows(values, rows)
// takes rows read, one after the other; `stop` is looked at before every row that starts a
// batch of kTraceBatchSize rows of the block, and before every row read on its own. `what` names
// the block in messages; the first row with numbers after the channels goes to `unread`.
//
// The rows of a counted block are read many lines at a time, side by side (RowPieces); a line
// that does not read as a row there is read again on its own, which gives the failure its
// line and its reason.
TraceReadResult readRows(LineReader &lines, int count, AbstractTrace &trace,
                         const std::function<void(const double *, int)> &appendRows,
                         const std::function<bool()> &stop, const QString &what,
                         TraceReadResult::Unread &unread, qint64 laterWork = 0)
{
    // The lines read at a time: a few milliseconds of work for each of a few threads, and the
    // room of the rows read side by side stays small beside the trace.
    constexpr qsizetype kBlockBytes = 1 << 20;
    // Fewer rows than this left in the block are read one after the other: handing out a run
    // of lines costs a parse of the whole run, which a short block (a family of many short
    // additional traces) would pay for each of its few rows.
    constexpr int kLeastRowsSideBySide = 1 << 14;
    const int channels = trace.processedData->size();
    const qint64 present = trace.rawData->at(0).size();
    TraceReadResult room;
    if (count >= 0) {
        room = checkRowCount(what + QStringLiteral(" point_count"), count, lines.bytesLeft());
        if (room.ok() && count > 0)
            room = makeRoom(trace, present, count, false, laterWork);
    } else {
        room = makeRoomForLines(lines, trace, true, stop);
    }
    if (!room.ok())
        return room;
    QVector<double> sample(channels);
    std::unique_ptr<RowPieces> pieces;
    const char *begin = nullptr;
    const char *end = nullptr;
    int row = 0;
    while (count < 0 || row < count) {
        if (count >= 0 && count - row >= kLeastRowsSideBySide
            && lines.wholeLines(kBlockBytes, begin, end)) {
            if (!pieces)
                pieces = std::make_unique<RowPieces>(channels);
            pieces->read(begin, end);
            // The pieces' rows in order, up to the count or to the first line that is no row.
            int taken = 0;
            qsizetype bytes = 0;
            bool noRow = false;
            for (const RowPieces::Piece &piece : pieces->pieces()) {
                const int rows = std::min(piece.rows, count - row - taken);
                if (!unread.columnsLine && piece.extraRow >= 0 && piece.extraRow < rows)
                    unread.columnsLine = lines.lineNumber() + taken + piece.extraRow + 1;
                for (int i = 0; i < rows;) {
                    if (stop())
                        return cancelled();
                    const int batch
                        = std::min(rows - i, kTraceBatchSize - (row + taken + i) % kTraceBatchSize);
                    appendRows(piece.values.data() + size_t(i) * size_t(channels), batch);
                    i += batch;
                }
                taken += rows;
                bytes += rows == piece.rows ? piece.bytes : RowPieces::bytesOfLines(piece, rows);
                if (rows < piece.rows || piece.stopped) {
                    // The line after the piece's rows is the block's too: it is read on its own.
                    noRow = rows == piece.rows && row + taken < count;
                    break;
                }
            }
            lines.skipLines(taken, bytes);
            row += taken;
            if (!noRow)
                continue;
        }
        if (!lines.next(begin, end))
            break;
        if (count < 0 && isBlankLine(begin, end))
            break;
        if (stop())
            return cancelled();
        sample.resize(channels);
        // A row of the native format holds its numbers alone between blanks, as the program
        // writes them. A row that holds anything else (a decimal comma, a stray character) is
        // refused with its line: read as far as it goes, it would give zeros in place of the
        // measured values, and a rewrite of the file would keep them.
        const NumberRead read
            = readRow<RowTokens::WholeTokens>(begin, end, sample.data(), channels);
        if (!rowRead(read))
            return badRow(lines.lineNumber(), read, channels);
        if (read == NumberRead::Extra && !unread.columnsLine)
            unread.columnsLine = lines.lineNumber();
        appendRows(sample.constData(), 1);
        ++row;
    }
    if (!lines.error().isEmpty())
        return readerFailure(lines);
    if (count >= 0 && row < count) {
        return failure(TraceReadResult::Damaged,
                       QStringLiteral("%1 point_count %2, but the file ends after %3 rows")
                           .arg(what)
                           .arg(count)
                           .arg(row));
    }
    return {};
}

} // namespace

QString traceTypeWord(int type)
{
    switch (type) {
    case CONTOUR:
        return QStringLiteral("CONTOUR");
    case CONTOURPROF:
        return QStringLiteral("CONTOURPROF");
    case PROFILE:
        return QStringLiteral("PROFILE");
    case ADDITIONAL_TRACE:
        return QStringLiteral("ADDITIONAL_TRACE");
    default:
        return QString();
    }
}

int traceTypeOfFirstLine(QIODevice &in)
{
    // A type line is short: a binary file without line feeds is not read whole to find it.
    QByteArray head = in.read(4096);
    QBuffer headBuffer(&head);
    headBuffer.open(QIODevice::ReadOnly);
    LineReader lines(headBuffer);
    const char *begin = nullptr;
    const char *end = nullptr;
    if (!lines.next(begin, end))
        return -1;
    const QString text = lineText(begin, end);
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0 || text.leftRef(colon).trimmed() != QLatin1String("trace_type"))
        return -1;
    const QString word = text.mid(colon + 1).trimmed();
    for (int type : {CONTOUR, CONTOURPROF, PROFILE, ADDITIONAL_TRACE}) {
        if (word == traceTypeWord(type))
            return type;
    }
    return -1;
}

int traceTypeOfFile(const QString &path)
{
    QFile file(path);
    if (openRegularFile(file) != RegularFileOpen::Opened)
        return -1;
    return traceTypeOfFirstLine(file);
}

TraceReadResult readNativeTrace(QIODevice &in, const QString &path, AbstractTrace &trace,
                                const Settings &settings, const TraceReadProgress &progress)
{
    using namespace TraceFileKeys;
    LineReader lines(in, progress.stopRequested);

    HeaderValues header;
    HeaderEnd headerEnd = HeaderEnd::FileEnd;
    TraceReadResult result = readHeader(lines, header, headerEnd);
    if (!result.ok())
        return result;
    // A header ends with its point_count line or before its first row; a file that ends first
    // was cut short, whatever keys it got to, and so was one that ends right after the key of
    // its point_count.
    if (headerEnd == HeaderEnd::FileEnd || countCutOff(lines, header, headerEnd))
        return headerCutShort(QStringLiteral("main trace"));

    const int type = traceTypeOfWord(header.text(kTraceType, QStringLiteral("CONTOUR")));
    auto *profile = dynamic_cast<ProfileTrace *>(&trace);
    auto *contour = dynamic_cast<ContourTrace *>(&trace);
    if (isProfileKind(type) ? !profile : !contour) {
        return failure(TraceReadResult::WrongTraceClass,
                       QStringLiteral("the header names a %1 trace").arg(traceTypeWord(type)));
    }

    // The family's speed and cut-off: the main trace's, and every additional trace's.
    const double speed = header.number(kSpeed, settings.movement.current_speed * 0.25 + 0.25);
    const double filter = header.number(kFilter, filterLengthSetting(settings));
    const auto &calibrationKeys = ContourTrace::headerValues();
    std::array<double, ContourTrace::kHeaderValueCount> calibration;
    for (size_t i = 0; i < calibrationKeys.size(); ++i) {
        calibration[i] = header.number(calibrationKeys[i].key,
                                       settings.calibration.*calibrationKeys[i].setting);
    }
    if (!header.notFiniteKey().isEmpty()) {
        return failure(TraceReadResult::BadNumber,
                       QStringLiteral("header value %1 not finite").arg(header.notFiniteKey()));
    }

    trace.setType(type);
    if (profile) {
        profile->speed = speed;
        profile->filterLength = filter;
        profile->medianEnabled = settings.preferences.meadian_filter;
        profile->medianWindow = settings.preferences.meadian_filter_value;
    } else {
        const QString pressingDefault
            = settings.movement.needle_pressing == MovementSettings::E_PRESSING_UP
            ? QStringLiteral("u")
            : QStringLiteral("d");
        contour->needlePressing
            = header.text(kNeedlePressing, pressingDefault) == QLatin1String("u")
            ? MovementSettings::E_PRESSING_UP
            : MovementSettings::E_PRESSING_DOWN;
        for (size_t i = 0; i < calibrationKeys.size(); ++i)
            contour->*calibrationKeys[i].member = calibration[i];
        contour->measurementMode
            = header.integer(kMeasurementMode, settings.device.measurement_mode);
    }
    const QString controller = header.text(kControllerName, QStringLiteral("no name"));
    trace.controllerName = controller;
    trace.creationDate = headerCreationDate(header);
    trace.setFilePath(path);

    // Without point_count the rows run up to a blank line; a count of 0 or below means none.
    const std::optional<int> pointCount = header.count(kPointCount, -1);
    if (!pointCount)
        return countOutOfRange(kPointCount, header);
    const std::optional<int> additionalCount
        = type == PROFILE ? header.count(kAdditionalTraceCount, 0) : 0;
    if (!additionalCount)
        return countOutOfRange(kAdditionalTraceCount, header);
    if (*additionalCount > kMaxAdditionalTraces) {
        return failure(TraceReadResult::TooLarge,
                       QStringLiteral("%1 %2: more than the %3 additional traces a file holds")
                           .arg(kAdditionalTraceCount)
                           .arg(*additionalCount)
                           .arg(kMaxAdditionalTraces));
    }

    TraceReadResult::Unread unread;
    unread.headerLine = header.undecodedLine;
    SampleSink sink(trace, progress);
    const auto stop = [&sink] {
        return sink.stopRequested();
    };
    result = readRows(
        lines, header.contains(kPointCount) ? std::max(*pointCount, 0) : -1, trace,
        [&sink](const double *values, int rows) { sink.appendRows(values, rows); }, stop,
        QStringLiteral("main trace"), unread);
    sink.flush();
    if (!result.ok())
        return result;
    // A trace without samples is no trace, whatever the file holds after it.
    if (sink.count() == 0)
        return noSamples();

    for (int k = 0; type == PROFILE && k < *additionalCount; ++k) {
        // Blank lines between the blocks separate them; a block begins with its header, and rows
        // before it are more than the block before counts.
        skipRowsBeforeHeader(lines, unread);
        // A file cut short must not read as complete, nor a damaged count make empty traces
        // beyond the end of the file.
        if (lines.atEnd()) {
            return failure(TraceReadResult::Damaged,
                           QStringLiteral("%1 %2, but the file ends after %3 additional traces")
                               .arg(kAdditionalTraceCount)
                               .arg(*additionalCount)
                               .arg(k));
        }
        HeaderValues block;
        HeaderEnd blockEnd = HeaderEnd::FileEnd;
        result = readHeader(lines, block, blockEnd);
        if (!result.ok())
            return result;
        if (!unread.headerLine)
            unread.headerLine = block.undecodedLine;
        if (blockEnd == HeaderEnd::FileEnd || countCutOff(lines, block, blockEnd)) {
            return failure(
                TraceReadResult::Damaged,
                QStringLiteral("additional trace %1: the file ends inside its header").arg(k + 1));
        }
        // As in the main block: without point_count the rows run up to a blank line.
        const std::optional<int> count = block.count(kPointCount, -1);
        if (!count)
            return countOutOfRange(kPointCount, block);
        const int rows = block.contains(kPointCount) ? std::max(*count, 0) : -1;

        // An additional trace is a member of the main trace's family: it takes the family's
        // speed, cut-off and controller, and keeps its own creation date.
        auto additional = std::make_unique<ProfileTrace>();
        additional->setType(ADDITIONAL_TRACE);
        additional->speed = speed;
        additional->filterLength = filter;
        additional->controllerName = controller;
        additional->creationDate = headerCreationDate(block);
        additional->medianEnabled = settings.preferences.meadian_filter;
        additional->medianWindow = settings.preferences.meadian_filter_value;
        additional->setFilePath(path);
        additional->setName(path);
        ProfileTrace *child = additional.get();
        // The chain comes first, so that the room made for the rows counts its processing.
        addAdditionalTraceChain(*child, settings);
        if (rows != 0) {
            result = readRows(
                lines, rows, *child,
                [child](const double *values, int rows) { child->appendSamples(values, rows); },
                stop, QStringLiteral("additional trace %1").arg(k + 1), unread,
                trace.processingWorkBytes(trace.rawData->at(0).size()));
        }
        profile->addAdditionalTrace(additional.release());
        if (!result.ok())
            return result;
        // Only a block that says so (point_count 0) holds no sample; one that ends before its
        // first row without saying so is no trace.
        if (rows < 0 && child->rawData->at(0).isEmpty()) {
            return failure(TraceReadResult::Damaged,
                           QStringLiteral("additional trace %1 holds no row").arg(k + 1));
        }
    }
    if (!lines.error().isEmpty())
        return readerFailure(lines);
    // What follows the last block: blank lines, or what the header does not count.
    noteWhatFollows(lines, unread);
    if (lines.cancelled())
        return cancelled();
    result.unread = unread;
    result.detail = unreadText(unread);
    return result;
}

namespace {

// The contour-file readers fill a ContourTrace; a ProfileTrace that reaches them gets the X and
// Y samples alone, without the contour members.
void markAsContour(AbstractTrace &trace, const Settings &settings)
{
    if (auto *contour = dynamic_cast<ContourTrace *>(&trace)) {
        contour->setType(CONTOUR);
        contour->needlePressing = settings.movement.needle_pressing;
    }
}

template<typename T>
T readLittleEndian(const char *data)
{
    return qFromLittleEndian<T>(data);
}

} // namespace

TraceReadResult readBinaryContour(QIODevice &in, AbstractTrace &trace, const Settings &settings,
                                  const TraceReadProgress &progress)
{
    // Layout: 36 + 320 + 4 + 80 bytes not used, N in the next 80-byte block, the X step in the
    // 160-byte block after it, 20 bytes not used, then the samples and an 80-byte block that
    // starts with the Y scale.
    constexpr qint64 kHeaderSize = 700;
    constexpr qint64 kCountOffset = 440;
    constexpr qint64 kStepOffset = 520;
    constexpr qint64 kTrailerSize = 80;

    markAsContour(trace, settings);
    const QByteArray header = in.read(kHeaderSize);
    if (header.size() < kHeaderSize) {
        return failure(
            TraceReadResult::Damaged,
            QStringLiteral("%1 bytes, shorter than the 780-byte layout").arg(header.size()));
    }
    const qint32 count = readLittleEndian<qint32>(header.constData() + kCountOffset);
    const double step = readLittleEndian<double>(header.constData() + kStepOffset);
    if (count < 0)
        return failure(TraceReadResult::Damaged, QStringLiteral("sample count %1").arg(count));
    const qint64 needed = kHeaderSize + 2 * qint64(count) + kTrailerSize;
    if (!in.isSequential() && in.size() < needed) {
        return failure(
            TraceReadResult::Damaged,
            QStringLiteral("%1 bytes, %2 samples need %3").arg(in.size()).arg(count).arg(needed));
    }
    if (count == 0)
        return noSamples();
    // The count is vouched for by the file's size (a sequential device by the reads below).
    if (count > 0) {
        const TraceReadResult room = makeRoom(trace, trace.rawData->at(0).size(), count, false);
        if (!room.ok())
            return room;
    }
    const QByteArray samples = in.read(2 * qint64(count));
    const QByteArray trailer = in.read(kTrailerSize);
    if (samples.size() < 2 * qint64(count) || trailer.size() < kTrailerSize) {
        return failure(TraceReadResult::Damaged,
                       QStringLiteral("file ends inside the %1 samples or the Y scale").arg(count));
    }
    const double scale = readLittleEndian<double>(trailer.constData());
    if (!std::isfinite(step) || !std::isfinite(scale)) {
        return failure(TraceReadResult::BadNumber,
                       QStringLiteral("X step %1 or Y scale %2 not finite").arg(step).arg(scale));
    }

    const int channels = trace.processedData->size();
    SampleSink sink(trace, progress);
    QVector<double> sample(channels);
    for (qint32 i = 0; i < count; ++i) {
        if (sink.stopRequested())
            return cancelled();
        const double x = i * step;
        const double y = readLittleEndian<qint16>(samples.constData() + 2 * qint64(i)) * scale;
        if (!std::isfinite(x) || !std::isfinite(y)) {
            return failure(TraceReadResult::BadNumber,
                           QStringLiteral("sample %1 not finite").arg(i));
        }
        sample.resize(channels);
        sample.fill(0.0);
        sample[0] = x;
        sample[1] = y;
        sink.append(sample);
    }
    return {};
}

TraceReadResult readNumberColumns(QIODevice &in, AbstractTrace &trace, const Settings &settings,
                                  const TraceReadProgress &progress)
{
    markAsContour(trace, settings);
    LineReader lines(in, progress.stopRequested);
    const int channels = trace.processedData->size();
    SampleSink sink(trace, progress);
    // Room for every line that may be a sample; what repeats are left out is given back after
    // the read.
    const TraceReadResult room
        = makeRoomForLines(lines, trace, false, [&sink] { return sink.stopRequested(); });
    if (!room.ok())
        return room;
    QVector<double> sample(channels);
    bool havePrevious = false;
    double previous = 0.0;
    const char *begin = nullptr;
    const char *end = nullptr;
    for (int line = 1; lines.next(begin, end); ++line) {
        if (isBlankLine(begin, end))
            continue;
        if (sink.stopRequested())
            return cancelled();
        sample.resize(channels);
        const NumberRead read = readRow(begin, end, sample.data(), channels);
        if (read != NumberRead::Ok)
            return badRow(line, read, channels);
        // A run of lines with the same first value gives one sample, the first of the run.
        if (havePrevious && sample.at(0) == previous)
            continue;
        havePrevious = true;
        previous = sample.at(0);
        sink.append(sample);
    }
    if (!lines.error().isEmpty())
        return readerFailure(lines);
    // Nothing but blank lines, or nothing at all.
    if (sink.count() == 0)
        return noSamples();
    return {};
}
