#pragma once

#include "core/ProfileTrace.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

class AbstractTrace;

namespace testsupport {

// Appends n samples 1 µm apart, Y = amplitude · sin(i / wavelength) + 0.001 · i (and a console
// height of 0 for a trace of three channels): long enough at 4000 samples for the 0.8 mm cut-off.
void fillSineProfile(AbstractTrace &trace, int n, double amplitude, double wavelength);

// Writes a native trace file of 4000-sample sine traces: for PROFILE a main trace (cut-off
// `cutOff`, 0.5 mm/s, controller "Петров") with `additional` additional traces of other
// amplitudes and wavelengths, for CONTOUR a contour trace. False when it was not written.
bool writeSineTraceFile(const QString &path, int kind, int additional = 0, double cutOff = 800);

// Writes two contour files for a join into folder, "part0.txt" and "part1.txt": 600 samples
// 5 µm apart each, the second starting 2 mm after the first, so that they overlap by 1 mm, with
// a groove 50 µm deep from X 2.2 to 2.8 mm. Returns their paths; empty when they were not
// written.
QStringList writeOverlappingContourParts(const QString &folder);

// Files the readers refuse, each with the reader's status and the reason the user is told: a
// native profile file with "nan" at row 101 of 12 801, native rows with a decimal comma or a
// stray character, a native file cut inside its header, an additional block of no row that does
// not say so, an empty file, one of blank lines alone, a native file and a ".T46" of no samples,
// a picture, a native file cut short, counts beyond their range, and a number column with a line
// over 1 MiB.
struct BadTraceFile
{
    QString name;
    QByteArray content;
    // The kind the file is opened as (PROFILE for a native profile header, else CONTOUR).
    int kind;
    QString reason;
    // The TraceReadResult::Status its reader gives.
    int status;
    // The file's extension, which chooses the reader of a file without a type line.
    QString suffix = QStringLiteral(".txt");
};
QVector<BadTraceFile> badTraceFiles();
// The columns "content" (QByteArray), "kind" (int), "reason" (QString), "status" (int) and
// "suffix" (QString) and a row per file, for a test's _data function.
void addBadTraceFileRows();

// Native files of 200 samples as other programs write them, in tests/fixtures/tracefiles: rows
// with decimal commas, with letters or a NUL byte after a number, a header the file ends inside,
// and an additional block without point_count. The fixtures' values are X = 2.5 i and
// Y = round(3 sin(i/9) + 0.01 i, 3) for the main trace, Y = round(2 cos(i/11) - 0.005 i, 3) for
// the additional one, i = 0..199.
struct ForeignTraceFile
{
    QString name;
    // The file's name in the fixtures.
    QString fixture;
    // Why it is refused, as the user is told, and as the log says it; empty for a file that is
    // read.
    QString reason;
    QString logDetail;
    // For a file that is read: the sum of X and the sum of Y of each trace, main trace first.
    QVector<double> sums;
};
QVector<ForeignTraceFile> foreignTraceFiles();
// The columns "file" (the fixture's name), "reason", "logDetail" (QString) and "sums"
// (QVector<double>) and a row per file, for a test's _data function.
void addForeignTraceFileRows();

// Writes the bytes to path; false when the file could not be written.
bool writeBytes(const QString &path, const QByteArray &content);

// A profile trace read back from a native file through the file provider; the additional traces
// the reader made are freed with it.
class ReadBackTrace
{
public:
    explicit ReadBackTrace(const QString &path);
    ~ReadBackTrace();
    ReadBackTrace(const ReadBackTrace &) = delete;
    ReadBackTrace &operator=(const ReadBackTrace &) = delete;

    ProfileTrace trace;
};

} // namespace testsupport
