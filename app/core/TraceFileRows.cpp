#include "core/TraceFileRows.h"

#include "core/AbstractTrace.h"
#include "core/SystemMemory.h"
#include "core/TraceFileLines.h"
#include "processing/InPieces.h"
#include "processing/ProfileFilters.h"

#include <QThreadPool>
#include <QVector>

#include <algorithm>
#include <cstring>
#include <memory>

namespace TraceFileRows {

using namespace TraceFileNumbers;

namespace {

// The bytes one sample takes in the trace: a double per channel in each of the three data sets.
qint64 bytesPerSample(const AbstractTrace &trace)
{
    return qint64(trace.processedData->size()) * 3 * qint64(sizeof(double));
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

} // namespace

TraceReadResult failure(TraceReadResult::Status status, const QString &detail)
{
    TraceReadResult result;
    result.status = status;
    result.detail = detail;
    return result;
}

TraceReadResult cancelled()
{
    return failure(TraceReadResult::Cancelled, QStringLiteral("cancelled"));
}

TraceReadResult readerFailure(const LineReader &lines)
{
    if (lines.cancelled())
        return failure(TraceReadResult::Cancelled, QStringLiteral("cancelled"));
    return failure(TraceReadResult::TooLong, lines.error());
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

TraceReadResult makeRoom(AbstractTrace &trace, qint64 present, qint64 more, bool upperBound,
                         qint64 laterWork)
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

TraceReadResult readRows(LineReader &lines, int count, AbstractTrace &trace,
                         const std::function<void(const double *, int)> &appendRows,
                         const std::function<bool()> &stop, const QString &what,
                         TraceReadResult::Unread &unread, qint64 laterWork)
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

SampleSink::SampleSink(AbstractTrace &trace, const TraceReadProgress &progress)
    : m_trace(trace)
    , m_progress(progress)
    , m_channels(trace.processedData->size())
    , m_pending(size_t(m_channels) * kTraceBatchSize)
{ }

void SampleSink::append(const QVector<double> &sample)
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

void SampleSink::appendRows(const double *values, int rows)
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

void SampleSink::flush()
{
    m_trace.appendSamples(m_pending.data(), m_gathered);
    m_gathered = 0;
}

void SampleSink::announce()
{
    if (m_progress.batchReady)
        m_progress.batchReady(m_count - kTraceBatchSize, kTraceBatchSize);
}

} // namespace TraceFileRows
