/*
 * Reads a trace file on the provider's worker thread. obtainData first clears the last failure
 * reason and unread part, opens the file only to classify its first line, closes it and hands the
 * path to one reader. Each reader opens the path again through openFile, which refuses anything
 * but a regular file. Where the trace has the channels, it adds the contour conversion, then reads
 * with the batch and cancel callbacks of readProgress and gives the reader's result to
 * concludeRead. concludeRead turns that result into log lines, a dataReadError and the Russian
 * texts behind failureReason and unreadPart. Other threads read those texts under m_failureMutex
 * while the worker writes them.
 */
#include "dataproviders/FileDataProvider.h"

#include "core/AbstractTrace.h"
#include "core/CalibrationProcessors.h"
#include "core/ContourTrace.h"
#include "core/Logger.h"
#include "core/SafeFile.h"
#include "core/Settings.h"
#include "core/TraceFileReader.h"
#include "processing/DataProcessors.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

FileDataProvider::FileDataProvider(const QString &fileName)
    : DataProvider(fileName)
    , fileName(fileName)
{ }

FileDataProvider::~FileDataProvider()
{
    // The worker reads fileName: it must be gone before the members are.
    finishWorker();
}

void FileDataProvider::prepare()
{
    trace()->setName(QFileInfo(fileName).fileName());
    // The readers add the contour conversion afresh in every obtainData, and prepare runs before
    // it on each road, so a trace read again does not end up with the conversion twice.
    trace()->clearPointProcessors();
}

QString FileDataProvider::failureReason() const
{
    // The worker writes the reason while another thread may ask for it, so both sides take
    // m_failureMutex.
    const QMutexLocker locker(&m_failureMutex);
    return m_failureReason;
}

void FileDataProvider::setFailureReason(const QString &reason)
{
    const QMutexLocker locker(&m_failureMutex);
    m_failureReason = reason;
}

bool FileDataProvider::obtainData()
{
    // Both texts are reset at the start of every read, so a reason or an unread part of an earlier
    // read never outlives it; the unread part has no setter and is cleared under the lock here.
    setFailureReason(QString());
    {
        const QMutexLocker locker(&m_failureMutex);
        m_unreadPart.clear();
    }
    logger.log(INFO, "FileDataProvider obtain data from " + fileName.toStdString());
    QFile file(fileName);
    // openFile has already logged, set the reason and emitted dataReadError, so a false result
    // needs nothing more here.
    if (!openFile(file))
        return false;
    // The file is opened only to classify its first line and is closed at once; the chosen reader
    // opens the path again and reads from its beginning.
    const int type = traceTypeOfFirstLine(file);
    file.close();

    switch (type) {
    case PROFILE:
    case ADDITIONAL_TRACE:
        return readProfileTraceFile(fileName);
    case CONTOUR:
    case CONTOURPROF:
        return readContourTraceFile(fileName);
    default:
        // QString::endsWith compares case-sensitively by default, so "a.T46" goes to the binary
        // reader while "a.t46" goes to the column reader.
        if (fileName.endsWith(QLatin1String(".T46")))
            return readBinaryFile(fileName);
        return readColumnsFile(fileName);
    }
}

namespace {

// The contour files' readers convert every sample; only a contour trace has the three channels
// the conversion works on.
void addContourConversion(AbstractTrace *trace)
{
    // dynamic_cast gives null for any other trace class, so only a ContourTrace gets the
    // conversion; the others are read without it.
    if (dynamic_cast<ContourTrace *>(trace))
        trace->addPointProcessor(new ContourConversionPointProcessor);
}

} // namespace

bool FileDataProvider::readProfileTraceFile(const QString &path)
{
    return readTraceFile(path);
}

bool FileDataProvider::readContourTraceFile(const QString &path)
{
    // The conversion is added before the read starts, so it is in place for the first sample the
    // reader appends.
    addContourConversion(trace());
    return readTraceFile(path);
}

bool FileDataProvider::readTraceFile(const QString &path)
{
    QFile file(path);
    if (!trace() || !openFile(file))
        return false;
    // A profile trace has no point processors: its samples are held once until processed.
    trace()->beginRawOnlyAppends();
    const TraceReadResult result
        = readNativeTrace(file, path, *trace(), Settings::snapshot(), readProgress());
    file.close();
    // The native readers always put the reader's detail into the ERROR log line of a refused read.
    return concludeRead(path, result, true);
}

bool FileDataProvider::readBinaryFile(const QString &path)
{
    // The binary reader logs its detail on failure; the column reader (below) does so only for an
    // empty file.
    return readContourFormat(path, readBinaryContour, true);
}

bool FileDataProvider::readColumnsFile(const QString &path)
{
    // The column reader's log line names the file only.
    return readContourFormat(path, readNumberColumns, false);
}

bool FileDataProvider::readContourFormat(const QString &path, ContourFormatReader reader,
                                         bool logDetail)
{
    addContourConversion(trace());
    QFile file(path);
    if (!trace() || !openFile(file))
        return false;
    // "Open file" is logged only after the open succeeded, and "Close file" only after a good
    // read; a refused read ends with concludeRead's ERROR line instead.
    logger.log(INFO, "Open file " + path.toStdString());
    const TraceReadResult result = reader(file, *trace(), Settings::snapshot(), readProgress());
    file.close();
    if (!concludeRead(path, result, logDetail))
        return false;
    logger.log(INFO, "Close file " + path.toStdString());
    return true;
}

bool FileDataProvider::openFile(QFile &file)
{
    // Only NotARegularFile gets a reason of its own; every other failure of the open shares the
    // "not found or not readable" text.
    const RegularFileOpen opened = openRegularFile(file);
    if (opened == RegularFileOpen::Opened)
        return true;
    const QString path = file.fileName();
    setFailureReason(opened == RegularFileOpen::NotARegularFile
                         ? QStringLiteral("это не обычный файл")
                         : QStringLiteral("файл не найден или недоступен для чтения"));
    qDebug().noquote() << "Can't open file " + path;
    logger.log(ERROR, openFailureLogLine(path, opened));
    // The signal carries a fixed text without the path; the path goes to the log lines and the
    // user's text to failureReason.
    emit dataReadError(QStringLiteral("Can't open file "));
    return false;
}

TraceReadProgress FileDataProvider::readProgress()
{
    // Both callbacks run on the worker inside the reader: the first announces each batch the
    // reader has appended, the second lets the reader stop between samples once cancel was called.
    return {[this](int from, int count) { emit dataBatchReady(from, count); },
            [this] {
                return cancelRequested();
            }};
}

namespace {

// The reason of a refused read for the user: the kind of fault, with the line when the reader
// names one.
QString russianReason(const TraceReadResult &result)
{
    static const QRegularExpression lineNumber(QStringLiteral("^(?:header )?line (\\d+)"));
    const QRegularExpressionMatch match = lineNumber.match(result.detail);
    const QString line = match.hasMatch() ? match.captured(1) : QString();
    switch (result.status) {
    case TraceReadResult::BadNumber:
        // The checks run in order and the first match wins; a bad number that none of them matches
        // falls through to the general "not a number" text, with the line when one was found.
        if (result.detail.contains(QStringLiteral("not finite"))) {
            return line.isEmpty()
                ? QStringLiteral("в файле стоит nan или бесконечность")
                : QStringLiteral("в строке %1 стоит nan или бесконечность").arg(line);
        }
        if (result.detail.contains(QStringLiteral("out of range"))) {
            return QStringLiteral("в строке %1 стоит число вне допустимого диапазона").arg(line);
        }
        if (result.detail.endsWith(QStringLiteral(": no number")))
            return QStringLiteral("строка %1 пуста, а в ней должна быть точка трассы").arg(line);
        if (result.detail.contains(QStringLiteral("fewer numbers than the"))) {
            // The channel count is taken from the detail's "the N channels" and put into the text
            // after the line.
            static const QRegularExpression channels(QStringLiteral("the (\\d+) channels"));
            return QStringLiteral("в строке %1 чисел меньше, чем у трассы каналов (%2)")
                .arg(line, channels.match(result.detail).captured(1));
        }
        return line.isEmpty() ? QStringLiteral("в файле стоит не число")
                              : QStringLiteral("в строке %1 стоит не число").arg(line);
    case TraceReadResult::WrongTraceClass:
        return QStringLiteral("заголовок файла называет трассу другого вида");
    case TraceReadResult::TooLong:
        // With a line the fault is one over-long line; without one it is the whole file.
        return line.isEmpty() ? QStringLiteral("файл слишком велик")
                              : QStringLiteral("строка %1 длиннее допустимого (1 МиБ)").arg(line);
    case TraceReadResult::Damaged:
        if (result.detail.contains(QStringLiteral("header cut short")))
            return QStringLiteral("файл обрывается посреди заголовка");
        if (result.detail.contains(QStringLiteral("holds no row"))) {
            static const QRegularExpression member(QStringLiteral("additional trace (\\d+)"));
            return QStringLiteral("в дополнительной трассе %1 нет ни одной точки")
                .arg(member.match(result.detail).captured(1));
        }
        // The two wordings of a file shorter than its header says give one and the same text.
        if (result.detail.contains(QStringLiteral("but the file ends"))
            || result.detail.contains(QStringLiteral("the file ends inside"))) {
            return QStringLiteral("файл обрывается раньше, чем указано в его заголовке");
        }
        if (result.detail.contains(QStringLiteral("beyond the range of counts")))
            return QStringLiteral("число точек или трасс в заголовке вне допустимого диапазона");
        return QStringLiteral("файл повреждён");
    case TraceReadResult::Empty:
        return QStringLiteral("файл пуст");
    case TraceReadResult::TooLarge:
        // Only a detail naming additional traces gets the limit kMaxAdditionalTraces; any other
        // TooLarge is a count of points beyond memory.
        if (result.detail.contains(QStringLiteral("additional traces")))
            return QStringLiteral("в файле больше %1 дополнительных трасс")
                .arg(kMaxAdditionalTraces);
        return QStringLiteral("точек в файле больше, чем помещается в памяти");
    default:
        return QStringLiteral("файл повреждён или не является файлом трассы");
    }
}

// What a good read left in the file, for the user: each part with the line it begins on.
QString russianUnread(const TraceReadResult::Unread &unread)
{
    QStringList parts;
    // Each field is a line number, zero when that part is absent; the present parts are joined
    // with "; " in this fixed order, so rowsLine 120 and textLine 130 give two parts, rows first.
    if (unread.rowsLine) {
        parts << QStringLiteral("строки после точек, число которых указано в заголовке (со "
                                "строки %1)")
                     .arg(unread.rowsLine);
    }
    if (unread.blocksLine) {
        parts << QStringLiteral("дополнительные трассы сверх указанных в заголовке (со строки %1)")
                     .arg(unread.blocksLine);
    }
    if (unread.textLine)
        parts << QStringLiteral("текст после последней строки точек (строка %1)")
                     .arg(unread.textLine);
    if (unread.columnsLine) {
        parts << QStringLiteral("числа после значений трассы в строках точек (со строки %1)")
                     .arg(unread.columnsLine);
    }
    if (unread.headerLine) {
        parts << QStringLiteral("текст заголовка не в кодировке UTF-8 (строка %1)")
                     .arg(unread.headerLine);
    }
    if (unread.unkeptLine) {
        parts << QStringLiteral("заголовок длиннее, чем программа сохраняет (со строки %1)")
                     .arg(unread.unkeptLine);
    }
    return parts.join(QStringLiteral("; "));
}

} // namespace

QString FileDataProvider::unreadPart() const
{
    const QMutexLocker locker(&m_failureMutex);
    return m_unreadPart;
}

bool FileDataProvider::concludeRead(const QString &path, const TraceReadResult &result,
                                    bool logDetail)
{
    switch (result.status) {
    case TraceReadResult::Ok:
        // A read that left parts of the file unread is still a good read: it returns true and
        // reports the rest only as a WARNING and as unreadPart.
        if (result.unread.any()) {
            logger.log(WARNING,
                       "Read in part " + path.toStdString() + ": " + result.detail.toStdString());
            const QMutexLocker locker(&m_failureMutex);
            m_unreadPart = russianUnread(result.unread);
        }
        return true;
    // A cancelled read logs at INFO only: it emits no dataReadError and leaves failureReason empty
    // as obtainData set it.
    case TraceReadResult::Cancelled:
        logger.log(INFO, "Reading of " + path.toStdString() + " cancelled");
        return false;
    default:
        break;
    }
    // This message, path included, is what dataReadError carries; a header naming the other trace
    // class gets its own prefix.
    const QString message = result.status == TraceReadResult::WrongTraceClass
        ? QStringLiteral("Wrong trace type in ") + path
        : QStringLiteral("Error in ") + path;
    // A file without samples is said so in every format.
    const QString line = logDetail || result.status == TraceReadResult::Empty
        ? message + QStringLiteral(": ") + result.detail
        : message;
    logger.log(ERROR, line.toStdString());
    // The reason is stored before the signal, so a receiver that asks failureReason on
    // dataReadError finds it already set.
    setFailureReason(russianReason(result));
    emit dataReadError(message);
    return false;
}
