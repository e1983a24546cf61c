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
// `cutOff`, 0.5 mm/s, controller "Петров", `samples` samples) with `additional` additional traces
// of other amplitudes and wavelengths, for CONTOUR a contour trace. False when it was not written.
bool writeSineTraceFile(const QString &path, int kind, int additional = 0, double cutOff = 800,
                        int samples = 4000);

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

// Native files as other programs, spreadsheets and hand edits leave them: rows that are not
// whole rows of numbers (a blank line inside a counted block, a short row, a word or a NUL after
// the numbers, a decimal comma, a file cut inside a row or a header), which are refused with
// their line; files that hold more than their header counts (rows after a count, blocks after
// the additional count, a note after the last row, a third number in a profile row, a header
// that is not UTF-8), which are read as counted and whose unread part the user is told; and
// files read whole: with header lines the program does not know or cannot parse, a key written
// twice, an additional block's own operator, blank lines before the first row or inside the
// header, numbers as C's "%#e" writes them. Profile files of 200 samples (one of 20 000), some
// with additional traces, and contour files (see foreignRowText for their values); a few come
// from tests/fixtures/tracefiles.
struct ForeignTraceFile
{
    QString name;
    QByteArray content;
    // The kind its first line names: PROFILE or CONTOUR.
    int kind = PROFILE;
    // Why it is refused, as the user is told and as the log says it; empty for a file that is
    // read.
    QString reason;
    QString logDetail;
    // For a file read in part: what it holds beyond what was read, as the user is told, and as
    // the log says it; empty for a file read whole.
    QString unread;
    QString unreadDetail;
    // For a file that is read: the samples of each trace, main trace first.
    QVector<int> samples;
    // For a file read whole, where given: the bytes it holds once the profile window has
    // written a change into it, byte for byte: the 2.5 mm cut-off for a profile family, or for a
    // contour a console of radius 42 µm with its other values the default console's.
    QByteArray rewritten;
};
QVector<ForeignTraceFile> foreignTraceFiles();
// The columns "content" (QByteArray), "kind" (int), "reason", "logDetail", "unread",
// "unreadDetail" (QString), "samples" (QVector<int>) and "rewritten" (QByteArray) and a row per
// file, for a test's _data function.
void addForeignTraceFileRows();

// The row of sample i of a foreign file's trace `member` (0 the main trace), without its line
// feed: X = 2.5 i, and Y = round(3 sin(i/9) + 0.01 i, 3) for the main trace, round(2 cos(i/11)
// - 0.005 i, 3) for the first additional trace, round(sin(i/5), 3) for the second; a contour
// row has the console height i % 5 after them. Every value is followed by a tab.
QByteArray foreignRowText(int member, int i, int channels);

// The numbers of the rows of a native file, read apart from the program's reader: for each
// block the header counts (the main block, then a PROFILE file's addittional_trace_count
// blocks), its rows, each with every number it holds. A block's rows are its point_count lines
// after its header and the blank lines after it, or without the key the lines up to a blank one;
// a blank line inside a header that more of the header follows is the header's; rows where a
// block's header belongs are passed over. Numbers are split at blanks and converted with the C
// library's strtod (a number too small for a double gives a zero of its sign).
QVector<QVector<QVector<double>>> nativeFileRows(const QByteArray &content);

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
