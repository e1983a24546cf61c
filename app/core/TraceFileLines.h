#pragma once

#include "core/TraceFileReader.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <functional>

class QIODevice;

namespace TraceFileLines {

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
    explicit LineReader(QIODevice &in, const std::function<bool()> &stop = {});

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
    bool atLastLine() const;

    // The lines not yet handed out that the buffer holds whole, without handing them out: read
    // on to at least `least` bytes where the file has them, [begin, end) ends with the line feed
    // of its last line; after putBack the line put back is the first of them. False when the next
    // line is not whole (the last line of a file without a line feed, a line beyond the bound)
    // and after an error: `next` hands that line out. The view stays valid until the next call
    // of any member.
    bool wholeLines(qsizetype least, const char *&begin, const char *&end);

    // Hands out the first `lines` lines of what wholeLines gave, `bytes` bytes with their line
    // feeds.
    void skipLines(int lines, qsizetype bytes)
    {
        m_pos += bytes;
        m_scanFrom = m_pos;
        m_lineNumber += lines;
    }

    bool atEnd();

    // The lines not yet handed out that hold more than blanks, up to the first blank line when
    // `upToBlank`, counted without handing them out; -1 when the device cannot be read twice.
    // Counting stops past `limit` lines, at a line longer than kMaxTraceLineLength (which the
    // reading refuses), and when `stop` gives true.
    qint64 countFilledLinesLeft(bool upToBlank, qint64 limit, const std::function<bool()> &stop);

    // The bytes not yet handed out as lines; -1 when the device does not tell its size.
    qint64 bytesLeft() const;

    // Why the reading ended early; empty while it goes well.
    QString error() const { return m_error; }
    // The reading ended because `stop` asked for it.
    bool cancelled() const { return m_cancelled; }
    // The number of the line last handed out, counted from 1.
    int lineNumber() const { return m_lineNumber; }

private:
    // Decodes the rest of the device behind the byte-order mark in the buffer to UTF-8, chunk by
    // chunk, into the buffer; the decoder carries a character split between two chunks.
    void decodeWhole(const std::function<bool()> &stop);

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

    bool tooLong();
    void fail(const QString &reason);
    // Appends the next chunk of the device; false (and end of file) when nothing came.
    bool fill();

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

} // namespace TraceFileLines
