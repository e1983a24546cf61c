#include "core/TraceFileReader.h"

#include "core/ContourTrace.h"
#include "core/ProfileTrace.h"
#include "core/SafeFile.h"
#include "core/Settings.h"
#include "core/TraceFileHeader.h"
#include "core/TraceFileKeys.h"
#include "core/TraceFileLines.h"
#include "core/TraceFileNumbers.h"
#include "core/TraceFileRows.h"
#include "core/TraceReadChains.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QTextCodec>
#include <QtEndian>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

using namespace TraceFileNumbers;
using namespace TraceFileRows;
using TraceFileLines::LineReader;

namespace {

using TraceFileKeys::kAdditionalTraceCount;
using TraceFileKeys::kPointCount;
using TraceFileKeys::kTraceType;

QString lineText(const char *begin, const char *end)
{
    return QString::fromUtf8(begin, int(end - begin)).trimmed();
}

TraceReadResult headerLineTooLong(const LineReader &lines)
{
    return failure(TraceReadResult::TooLong,
                   QStringLiteral("header line %1 longer than %2 bytes")
                       .arg(lines.lineNumber())
                       .arg(kMaxHeaderLineLength));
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

// How one header of a native file ended.
enum class HeaderEnd {
    // With its point_count line (and the blank lines after it); the rows follow.
    PointCount,
    // Before a line without ':', which is put back: it is the block's first row.
    Row,
    // At a blank line that no more of the header follows: a block without point_count, whose
    // rows end at their first blank line, holds none.
    Blank,
    // At the end of the file, inside the header.
    FileEnd
};

// One header of a native file as it was read.
struct HeaderRead
{
    TraceFileHeader header;
    HeaderEnd end = HeaderEnd::FileEnd;
    // The point_count line without its number is the last line of the file: the file was cut
    // right after the key.
    bool countCutOff = false;
    // The first line that is not UTF-8 text; 0 for none.
    int undecodedLine = 0;
    // The first line beyond what the header keeps; 0 for none.
    int unkeptLine = 0;

    void keep(const char *begin, const char *end, int line)
    {
        if (!header.addLine(begin, end) && !unkeptLine)
            unkeptLine = line;
    }
};

// True when the line is UTF-8 text.
bool isUtf8(const char *begin, const char *end)
{
    static QTextCodec *const utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    utf8->toUnicode(begin, int(end - begin), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

const char *colonOf(const char *begin, const char *end)
{
    return static_cast<const char *>(std::memchr(begin, ':', size_t(end - begin)));
}

// True for the line that begins the header of a block: its key is trace_type.
bool beginsBlock(const char *begin, const char *end)
{
    const char *colon = colonOf(begin, end);
    return colon && QByteArray::fromRawData(begin, int(colon - begin)).trimmed() == "trace_type";
}

// Reads one header of a native file, the main header and an additional trace's block header
// alike, into `read` (whose TraceFileHeader keeps its lines and parses them). The header ends with
// its point_count line and the blank lines after it, which are no rows; or before the first line
// without ':' (put back: the block's first row); or at a blank line that no more of the header
// follows. A header line after blank lines goes on with the header, unless it is the trace_type
// line that begins a block. A last line of the file without ':' that is no row is a header line
// cut inside its key: the file ends inside the header (FileEnd). Fails only at a line beyond the
// bounds of the line reader.
TraceReadResult readHeader(LineReader &lines, HeaderRead &read)
{
    const char *begin = nullptr;
    const char *end = nullptr;
    bool afterBlank = false;
    read.end = HeaderEnd::FileEnd;
    while (lines.next(begin, end)) {
        if (end - begin > kMaxHeaderLineLength)
            return headerLineTooLong(lines);
        if (isBlankLine(begin, end)) {
            afterBlank = true;
            read.keep(begin, end, lines.lineNumber());
            continue;
        }
        if (!read.undecodedLine && !isUtf8(begin, end))
            read.undecodedLine = lines.lineNumber();
        const char *colon = colonOf(begin, end);
        if (afterBlank && (!colon || beginsBlock(begin, end))) {
            lines.putBack();
            read.end = HeaderEnd::Blank;
            break;
        }
        if (!colon) {
            if (lines.atLastLine() && !isNumberRow(begin, end))
                break;
            lines.putBack();
            read.end = HeaderEnd::Row;
            break;
        }
        afterBlank = false;
        read.keep(begin, end, lines.lineNumber());
        if (lineText(begin, colon) == kPointCount) {
            read.end = HeaderEnd::PointCount;
            read.countCutOff
                = read.header.text(kPointCount, QString()).isEmpty() && lines.atLastLine();
            // Blank lines before the first row are no rows: they stay with the header.
            while (lines.next(begin, end)) {
                if (!isBlankLine(begin, end)) {
                    lines.putBack();
                    break;
                }
                read.keep(begin, end, lines.lineNumber());
            }
            break;
        }
    }
    if (!lines.error().isEmpty())
        return readerFailure(lines);
    if (read.end == HeaderEnd::FileEnd && afterBlank)
        read.end = HeaderEnd::Blank;
    return {};
}

// The rows a header gives its block: its point_count (none for a count of 0 or below), else the
// lines up to a blank one, which a header that ends at a blank line leaves none of.
int blockRows(const HeaderRead &read, int count)
{
    if (read.header.contains(kPointCount))
        return std::max(count, 0);
    return read.end == HeaderEnd::Blank ? 0 : -1;
}

// The creation date of a header, local time; a date that does not parse is invalid.
QDateTime headerCreationDate(const TraceFileHeader &header)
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

// The trace keeps the header its block was read with, to be written through, once the read is
// whole: what the program made of it is the trace's header values as read. A header that could
// not keep every line is not kept (the file is read in part).
void keepHeader(AbstractTrace &trace, HeaderRead &read, int additionalCount)
{
    if (!read.header.complete())
        return;
    read.header.setReadValues(
        traceHeaderValues(trace, additionalCount, trace.rawData->at(0).size()));
    trace.fileHeader = std::make_shared<const TraceFileHeader>(std::move(read.header));
}

// Skips the rows that stand where a block's header belongs (more rows than the block before
// counts, or rows after the blank line that ends it), the first of which goes to `unread`; the
// blank lines before the header are the block's (`block`).
void skipRowsBeforeHeader(LineReader &lines, TraceReadResult::Unread &unread, HeaderRead &block)
{
    const char *begin = nullptr;
    const char *end = nullptr;
    while (lines.next(begin, end)) {
        if (colonOf(begin, end)) {
            lines.putBack();
            return;
        }
        if (isBlankLine(begin, end))
            block.keep(begin, end, lines.lineNumber());
        else if (!unread.rowsLine)
            unread.rowsLine = lines.lineNumber();
    }
}

// What follows the last block the header counts, after blank lines: rows (more than the block
// counts), a block's header (a block beyond the count), or other text, noted by its line in
// `unread`. Reads no further than that line; a line beyond the reader's bound counts as a row.
void noteWhatFollows(LineReader &lines, TraceReadResult::Unread &unread)
{
    const char *begin = nullptr;
    const char *end = nullptr;
    while (lines.next(begin, end)) {
        if (isBlankLine(begin, end))
            continue;
        if (beginsBlock(begin, end))
            unread.blocksLine = lines.lineNumber();
        else if (colonOf(begin, end))
            unread.textLine = lines.lineNumber();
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
    if (unread.textLine)
        parts << QStringLiteral("text after the last row in line %1").arg(unread.textLine);
    if (unread.columnsLine) {
        parts << QStringLiteral("numbers after the channels from line %1").arg(unread.columnsLine);
    }
    if (unread.headerLine)
        parts << QStringLiteral("header text not UTF-8 in line %1").arg(unread.headerLine);
    if (unread.unkeptLine) {
        parts << QStringLiteral("header lines beyond the %1 bytes a header keeps from line %2")
                     .arg(TraceFileHeader::kMaxKeptBytes)
                     .arg(unread.unkeptLine);
    }
    if (parts.isEmpty())
        return QString();
    return QStringLiteral("not read: ") + parts.join(QStringLiteral("; "));
}

TraceReadResult noSamples()
{
    return failure(TraceReadResult::Empty, QStringLiteral("no samples"));
}

TraceReadResult countOutOfRange(const QString &key, const TraceFileHeader &header)
{
    return failure(
        TraceReadResult::Damaged,
        QStringLiteral("%1 %2 beyond the range of counts").arg(key, header.text(key, QString())));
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

    HeaderRead main;
    TraceReadResult result = readHeader(lines, main);
    if (!result.ok())
        return result;
    // A header ends with its point_count line or before its first row; a file that ends first
    // was cut short, whatever keys it got to, and so was one that ends right after the key of
    // its point_count.
    if (main.end == HeaderEnd::FileEnd || main.countCutOff)
        return headerCutShort(QStringLiteral("main trace"));
    const TraceFileHeader &header = main.header;

    const int type = traceTypeOfWord(header.text(kTraceType, QStringLiteral("CONTOUR")));
    auto *profile = dynamic_cast<ProfileTrace *>(&trace);
    auto *contour = dynamic_cast<ContourTrace *>(&trace);
    if (isProfileKind(type) ? !profile : !contour) {
        return failure(TraceReadResult::WrongTraceClass,
                       QStringLiteral("the header names a %1 trace").arg(traceTypeWord(type)));
    }

    // A number of the header; the last key whose value is not finite is remembered.
    QString notFiniteKey;
    const auto number = [&header, &notFiniteKey](const QString &key, double fallback) {
        bool finite = true;
        const double value = header.number(key, fallback, &finite);
        if (!finite)
            notFiniteKey = key;
        return value;
    };
    // The family's speed and cut-off: the main trace's, and every additional trace's.
    const double speed = number(kSpeed, settings.movement.current_speed * 0.25 + 0.25);
    const double filter = number(kFilter, filterLengthSetting(settings));
    const auto &calibrationKeys = ContourTrace::headerValues();
    std::array<double, ContourTrace::kHeaderValueCount> calibration;
    for (size_t i = 0; i < calibrationKeys.size(); ++i) {
        calibration[i]
            = number(calibrationKeys[i].key, settings.calibration.*calibrationKeys[i].setting);
    }
    if (!notFiniteKey.isEmpty()) {
        return failure(TraceReadResult::BadNumber,
                       QStringLiteral("header value %1 not finite").arg(notFiniteKey));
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
    unread.headerLine = main.undecodedLine;
    unread.unkeptLine = main.unkeptLine;
    SampleSink sink(trace, progress);
    const auto stop = [&sink] {
        return sink.stopRequested();
    };
    result = readRows(
        lines, blockRows(main, *pointCount), trace,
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
        HeaderRead block;
        skipRowsBeforeHeader(lines, unread, block);
        // A file cut short must not read as complete, nor a damaged count make empty traces
        // beyond the end of the file.
        if (lines.atEnd()) {
            return failure(TraceReadResult::Damaged,
                           QStringLiteral("%1 %2, but the file ends after %3 additional traces")
                               .arg(kAdditionalTraceCount)
                               .arg(*additionalCount)
                               .arg(k));
        }
        result = readHeader(lines, block);
        if (!result.ok())
            return result;
        if (!unread.headerLine)
            unread.headerLine = block.undecodedLine;
        if (!unread.unkeptLine)
            unread.unkeptLine = block.unkeptLine;
        if (block.end == HeaderEnd::FileEnd || block.countCutOff) {
            return failure(
                TraceReadResult::Damaged,
                QStringLiteral("additional trace %1: the file ends inside its header").arg(k + 1));
        }
        // As in the main block: without point_count the rows run up to a blank line.
        const std::optional<int> count = block.header.count(kPointCount, -1);
        if (!count)
            return countOutOfRange(kPointCount, block.header);
        const int rows = blockRows(block, *count);

        // An additional trace is a member of the main trace's family: it takes the family's
        // speed, cut-off and controller, and keeps its own creation date.
        auto additional = std::make_unique<ProfileTrace>();
        additional->setType(ADDITIONAL_TRACE);
        additional->speed = speed;
        additional->filterLength = filter;
        additional->controllerName = controller;
        additional->creationDate = headerCreationDate(block.header);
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
        if (!block.header.contains(kPointCount) && child->rawData->at(0).isEmpty()) {
            return failure(TraceReadResult::Damaged,
                           QStringLiteral("additional trace %1 holds no row").arg(k + 1));
        }
        keepHeader(*child, block, -1);
    }
    if (!lines.error().isEmpty())
        return readerFailure(lines);
    // What follows the last block: blank lines, or what the header does not count.
    noteWhatFollows(lines, unread);
    if (lines.cancelled())
        return cancelled();
    keepHeader(trace, main, isProfileKind(type) ? *additionalCount : -1);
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
