/*
 * Turns traces into text files: each number is written in its shortest round-trip form, rows are
 * gathered into chunks before they go to the device, and a save goes through writeFileAtomically
 * with any failure logged. writeTraceFile writes the main trace's block (header, then raw rows)
 * and, for a PROFILE trace, one block for each additional trace after it. writeColumnsExport
 * writes only the processed X and Y.
 */
#include "core/TraceFileWriter.h"

#include "core/AbstractTrace.h"
#include "core/Logger.h"
#include "core/ProfileTrace.h"
#include "core/SafeFile.h"
#include "core/TraceFileHeader.h"
#include "core/TraceFileKeys.h"
#include "core/TraceFileReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

namespace {

// Rows are gathered into chunks of about this size before they go to the device.
constexpr int kWriteChunk = 1 << 16;

// Writes `count` rows made by `row` in chunks.
void writeRows(QIODevice *device, int count, const std::function<void(QByteArray &, int)> &row)
{
    // The extra 256 bytes leave room for the row that takes the chunk past kWriteChunk, so that
    // row's append need not grow the buffer.
    QByteArray chunk;
    chunk.reserve(kWriteChunk + 256);
    for (int i = 0; i < count; ++i) {
        row(chunk, i);
        if (chunk.size() >= kWriteChunk) {
            device->write(chunk);
            chunk.clear();
        }
    }
    // The last rows, fewer than a chunk, are written here; with count 0 nothing is written.
    if (!chunk.isEmpty())
        device->write(chunk);
}

// One "key:value\n" line for each pair, in the order the values hold them, encoded as UTF-8.
QByteArray headerLines(const TraceHeaderValues &values)
{
    QString text;
    for (const auto &[key, value] : values)
        text += key + QLatin1Char(':') + value + QLatin1Char('\n');
    return text.toUtf8();
}

// The header of a point block, with "addittional_trace_count" when additionalCount >= 0: the
// header the file held for a trace read from one (its lines kept, the values the program changed
// written in), else the program's own.
QByteArray blockHeader(const AbstractTrace *trace, int additionalCount, int pointCount)
{
    const TraceHeaderValues values = traceHeaderValues(*trace, additionalCount, pointCount);
    // Without a fileHeader, the trace did not come from a native file and gets the program's own
    // lines.
    return trace->fileHeader ? trace->fileHeader->writtenFor(values) : headerLines(values);
}

// The first `count` rows of the raw samples, each value followed by a tab.
void writeSampleRows(QIODevice *device, const AbstractTrace *trace, int count)
{
    const TData &raw = *trace->rawData;
    // The row index is the same for every channel, so the callers pass a count no larger than the
    // shortest channel (blockSampleCount).
    writeRows(device, count, [&raw](QByteArray &out, int i) {
        for (const QVector<double> &channel : raw) {
            appendTraceNumber(out, channel.at(i));
            out += '\t';
        }
        out += '\n';
    });
}

bool saveFile(const QString &path, const std::function<void(QIODevice *)> &write)
{
    QString error;
    if (writeFileAtomically(
            path, [&write](QIODevice &device) { write(&device); }, &error))
        return true;
    // The error text from writeFileAtomically goes into the log line; the caller only sees false.
    logger.log(ERROR, "Can't write file " + path.toStdString() + ": " + error.toStdString());
    return false;
}

} // namespace

void appendTraceNumber(QByteArray &out, double value)
{
    // Zero and non-finite values are left to traceNumberText; from here on, to_chars gives a
    // mantissa with at least one nonzero digit.
    if (!std::isfinite(value) || value == 0.0) {
        out += traceNumberText(value).toLatin1();
        return;
    }
    // The shortest digits that read back to value, as d.ddde±XX.
    char scientific[32];
    // Shortest scientific form, e.g. 1234.5 gives "1.2345e+03" and 1.5e-5 gives "1.5e-05".
    const auto converted = std::to_chars(scientific, scientific + sizeof scientific, value,
                                         std::chars_format::scientific);
    const char *p = scientific;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char digits[24];
    int digitCount = 0;
    for (; *p != 'e'; ++p) {
        if (*p != '.')
            digits[digitCount++] = *p;
    }
    int exponent = 0;
    // from_chars does not accept a leading '+', so it is skipped; a '-' is parsed as part of the
    // exponent.
    std::from_chars(p[1] == '+' ? p + 2 : p + 1, converted.ptr, exponent);

    // The choice between the plain and the exponent form that traceNumberText makes: the
    // shorter one, with the exponent form below 1e-4.
    const int pointPosition = exponent + 1;
    int cutOff = 6;
    if (pointPosition > 0) {
        cutOff = digitCount + 4 + (pointPosition <= 10 ? 1 : (pointPosition > 100 ? 2 : 1));
        if (digitCount > pointPosition)
            ++cutOff;
    }
    if (negative)
        out += '-';
    if (exponent < -4 || exponent > cutOff - 1) {
        out += digits[0];
        if (digitCount > 1) {
            out += '.';
            out.append(digits + 1, digitCount - 1);
        }
        // p still points at the 'e', so the exponent is copied as to_chars wrote it, with sign and
        // at least two digits.
        out.append(p, int(converted.ptr - p));
        return;
    }
    // Example 0.00012: exponent -4, pointPosition -3, giving "0." + "000" + "12".
    if (pointPosition <= 0) {
        out += "0.";
        out.append(QByteArray(-pointPosition, '0'));
        out.append(digits, digitCount);
    } else if (pointPosition >= digitCount) {
        out.append(digits, digitCount);
        out.append(QByteArray(pointPosition - digitCount, '0'));
    } else {
        out.append(digits, pointPosition);
        out += '.';
        out.append(digits + pointPosition, digitCount - pointPosition);
    }
}

int blockSampleCount(const AbstractTrace *trace)
{
    const TData &raw = *trace->rawData;
    // A trace without channels has 0 samples; otherwise the count is the size of its shortest
    // channel.
    int count = raw.isEmpty() ? 0 : raw.at(0).size();
    for (const QVector<double> &channel : raw)
        count = std::min(count, int(channel.size()));
    return count;
}

QString traceHeaderText(const AbstractTrace *trace)
{
    TraceHeaderValues values = traceHeaderValues(*trace, -1, 0);
    // The last of the values is dropped, so the text holds only the lines up to creation_date.
    values.removeLast();
    return QString::fromUtf8(headerLines(values));
}

void writePointBlock(QIODevice *device, const AbstractTrace *trace)
{
    const int count = blockSampleCount(trace);
    device->write(TraceFileKeys::kPointCount.toLatin1() + ':' + QByteArray::number(count) + '\n');
    writeSampleRows(device, trace, count);
}

bool writeTraceFile(const QString &path, const AbstractTrace *trace)
{
    return saveFile(path, [trace](QIODevice *device) {
        const auto *profile
            = trace->type == PROFILE ? dynamic_cast<const ProfileTrace *>(trace) : nullptr;
        // If the dynamic_cast fails for a PROFILE trace, the header states 0 additional traces and
        // no additional blocks are written.
        const int additional = profile ? profile->additionalTraces.size() : 0;
        const int count = blockSampleCount(trace);
        device->write(blockHeader(trace, trace->type == PROFILE ? additional : -1, count));
        writeSampleRows(device, trace, count);
        for (int i = 0; i < additional; ++i) {
            const ProfileTrace *child = profile->additionalTraces.at(i);
            const int childCount = blockSampleCount(child);
            // Additional blocks get -1, so their headers carry no addittional_trace_count line.
            device->write(blockHeader(child, -1, childCount));
            writeSampleRows(device, child, childCount);
        }
    });
}

void writeColumnsPoints(QIODevice *device, const AbstractTrace *trace)
{
    const TData &processed = *trace->processedData;
    // With fewer than two processed channels nothing is written, and the export is an empty file.
    if (processed.size() < 2)
        return;
    const QVector<double> &x = processed.at(0);
    const QVector<double> &y = processed.at(1);
    writeRows(device, std::min(x.size(), y.size()), [&x, &y](QByteArray &out, int i) {
        appendTraceNumber(out, x.at(i));
        out += '\t';
        appendTraceNumber(out, y.at(i));
        out += "\t\n";
    });
}

bool writeColumnsExport(const QString &path, const AbstractTrace *trace)
{
    return saveFile(path, [trace](QIODevice *device) { writeColumnsPoints(device, trace); });
}
