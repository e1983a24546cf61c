/*
 * Hands out lines from one growing buffer: m_pos marks the first byte not handed out and
 * m_scanFrom where the search for the next line feed resumes. Consumed bytes are removed only when
 * more must be read, so a handed-out line stays in place until then. putBack points back at the
 * last line in the buffer, wholeLines and skipLines pass many lines at once, and
 * countFilledLinesLeft and bytesLeft look ahead without handing anything out. A failure empties
 * the buffer and marks the end, so later reads find nothing.
 */
#include "core/TraceFileLines.h"

#include "core/TraceFileNumbers.h"

#include <QIODevice>
#include <QTextCodec>

#include <memory>

namespace TraceFileLines {

namespace {

// Counts the lines of a text fed in pieces that hold more than blanks, up to the first blank
// line when asked to, up to a line longer than kMaxTraceLineLength, or past a limit.
class FilledLineCounter
{
public:
    FilledLineCounter(bool upToBlank, qint64 limit)
        : m_upToBlank(upToBlank)
        , m_limit(limit)
    { }

    // A piece may end inside a line: m_filled and m_length carry that line over to the next feed.
    void feed(const char *data, qint64 size)
    {
        const char *const end = data + size;
        while (data < end && !m_done) {
            const char *lineFeed
                = static_cast<const char *>(std::memchr(data, '\n', size_t(end - data)));
            const char *stop = lineFeed ? lineFeed : end;
            for (const char *p = data; !m_filled && p < stop; ++p)
                m_filled = !TraceFileNumbers::isBlank(*p);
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
    // With limit 2 and not upToBlank, the lines "1", "", "2", "3" count 1, skip the blank, count
    // 2, then stop at 3, one past the limit: a count above the limit means more lines follow than
    // it allows.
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

} // namespace

LineReader::LineReader(QIODevice &in, const std::function<bool()> &stop)
    : m_in(in)
{
    fill();
    if (m_buf.startsWith("\xEF\xBB\xBF")) {
        m_pos = 3;
        return;
    }
    // FF FE also begins the UTF-32 little-endian mark; such files are decoded whole before any
    // line is handed out.
    if (m_buf.startsWith("\xFE\xFF") || m_buf.startsWith("\xFF\xFE")
        || m_buf.startsWith(QByteArray("\x00\x00\xFE\xFF", 4))) {
        decodeWhole(stop);
    }
}

bool LineReader::atLastLine() const
{
    if (m_putBack || m_pos < m_buf.size())
        return false;
    // A sequential device that has not hit its end cannot tell whether more bytes come, hence
    // false.
    return m_eof || (!m_in.isSequential() && m_in.atEnd());
}

bool LineReader::wholeLines(qsizetype least, const char *&begin, const char *&end)
{
    if (!m_error.isEmpty())
        return false;
    if (m_putBack) {
        // The line put back still lies in the buffer, right before what follows it.
        m_putBack = false;
        m_pos = m_lastBegin - m_buf.constData();
        m_scanFrom = m_pos;
        // skipLines counts the put-back line again, so its number is taken back here.
        --m_lineNumber;
    }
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
    // A partial last line is left for a later call or for next.
    while (stop > first && stop[-1] != '\n')
        --stop;
    if (stop == first)
        return false;
    begin = first;
    end = stop;
    return true;
}

bool LineReader::atEnd()
{
    if (m_putBack)
        return false;
    if (!m_error.isEmpty())
        return true;
    // Unlike atLastLine this may read, dropping the spent buffer and refilling it.
    while (m_pos >= m_buf.size() && !m_eof) {
        m_buf.clear();
        m_pos = 0;
        m_scanFrom = 0;
        fill();
    }
    return m_pos >= m_buf.size();
}

qint64 LineReader::countFilledLinesLeft(bool upToBlank, qint64 limit,
                                        const std::function<bool()> &stop)
{
    if (!m_error.isEmpty())
        return 0;
    // Counting reads on and then seeks back, which a sequential device allows only once it has
    // ended and the buffer holds all the rest.
    if (m_in.isSequential() && !m_eof)
        return -1;
    FilledLineCounter counter(upToBlank, limit);
    // The line feed is fed apart, as the view of the put-back line leaves it out.
    if (m_putBack) {
        counter.feed(m_lastBegin, m_lastEnd - m_lastBegin);
        counter.feed("\n", 1);
    }
    counter.feed(m_buf.constData() + m_pos, m_buf.size() - m_pos);
    if (!m_eof && !counter.done()) {
        // The buffer stays untouched: after the seek, fill goes on from where it was.
        const qint64 start = m_in.pos();
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        qint64 got = 0;
        while (!counter.done() && !stop() && (got = m_in.read(chunk.data(), chunk.size())) > 0)
            counter.feed(chunk.constData(), got);
        m_in.seek(start);
    }
    return counter.finish();
}

qint64 LineReader::bytesLeft() const
{
    const qint64 putBack = m_putBack ? qint64(m_lastEnd - m_lastBegin) + 1 : 0;
    const qint64 buffered = qint64(m_buf.size() - m_pos) + putBack;
    if (m_eof)
        return buffered;
    if (m_in.isSequential())
        return -1;
    return m_in.size() - m_in.pos() + buffered;
}

void LineReader::decodeWhole(const std::function<bool()> &stop)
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
        // The bound counts raw bytes read; the chunk that passes it is never decoded.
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

bool LineReader::tooLong()
{
    // The refused line has not been taken, so its number is one past the last handed out.
    fail(QStringLiteral("line %1 longer than %2 bytes")
             .arg(m_lineNumber + 1)
             .arg(kMaxTraceLineLength));
    return false;
}

void LineReader::fail(const QString &reason)
{
    m_error = reason;
    m_buf.clear();
    m_pos = 0;
    m_scanFrom = 0;
    m_eof = true;
}

bool LineReader::fill()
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

} // namespace TraceFileLines
