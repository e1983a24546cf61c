/*
 * Builds the inputs the trace file tests run on, and a few helpers to check their results. It
 * writes sine-shaped traces through writeTraceFile, including a profile with additional traces and
 * two contour parts that overlap. It also builds tables of malformed and foreign native files,
 * each with the status, reason text, log detail, sample counts or expected rewrite the reader
 * should produce. The add*Rows functions turn those tables into QTest data rows, so they must run
 * inside a test's data function. nativeFileRows parses native text on its own as a cross-check,
 * and ReadBackTrace reads a file back through FileDataProvider.
 */
#include "support/TestTraces.h"

#include "core/ContourTrace.h"
#include "core/ProfileTrace.h"
#include "core/TraceFileReader.h"
#include "core/TraceFileWriter.h"
#include "dataproviders/FileDataProvider.h"

#include <QFile>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace testsupport {

// Appends n samples to the trace with X = i and Y = amplitude·sin(i / wavelength) plus a slope of
// 0.001 per sample.
void fillSineProfile(AbstractTrace &trace, int n, double amplitude, double wavelength)
{
    // A trace whose rawData has size 3 is treated as a contour, so its samples get a third value
    // of zero; every other trace gets samples of two values.
    const bool contour = trace.rawData->size() == 3;
    for (int i = 0; i < n; ++i) {
        // With amplitude 1 and wavelength 40, sample 40 is {40, sin(1) + 0.04} ≈ {40, 0.881}.
        QVector<double> sample {double(i), amplitude * std::sin(i / wavelength) + 0.001 * i};
        if (contour)
            sample.append(0.0);
        trace.appendPoint(sample);
    }
}

// Writes a PROFILE trace with `additional` additional traces, or a contour trace for any other
// kind, filled with `samples` sine points. It returns writeTraceFile's result.
bool writeSineTraceFile(const QString &path, int kind, int additional, double cutOff, int samples)
{
    std::unique_ptr<AbstractTrace> trace;
    // The vector owns the additional traces, and the profile gets only raw pointers to them. The
    // vector lives until the function returns, so the traces outlive the write at the end.
    std::vector<std::unique_ptr<ProfileTrace>> children;
    if (kind == PROFILE) {
        auto profile = std::make_unique<ProfileTrace>();
        profile->filterLength = cutOff;
        profile->speed = 0.5;
        for (int i = 0; i < additional; ++i) {
            children.push_back(std::make_unique<ProfileTrace>());
            children.back()->setType(ADDITIONAL_TRACE);
            // Each additional trace gets 4000 samples, whatever `samples` is. Trace i has
            // amplitude 1.5 + i and wavelength 30 + 7i, so trace 1 has 2.5 and 37.
            fillSineProfile(*children.back(), 4000, 1.5 + i, 30.0 + 7 * i);
            profile->addAdditionalTrace(children.back().get());
        }
        trace = std::move(profile);
    } else {
        trace = std::make_unique<ContourTrace>();
    }
    // The type is set after the additional traces are attached. The contour branch takes its type
    // only from here.
    trace->setType(kind);
    trace->controllerName = QStringLiteral("Петров");
    trace->creationDate = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
    fillSineProfile(*trace, samples, 1.0, 40.0);
    return writeTraceFile(path, trace.get());
}

// Writes part0.txt and part1.txt into `folder`, two contours of 600 points each at an X step of 5.
// It returns their paths, or an empty list when either write fails; in that case part0.txt may
// already be on disk.
QStringList writeOverlappingContourParts(const QString &folder)
{
    QStringList paths;
    for (int part = 0; part < 2; ++part) {
        ContourTrace trace;
        trace.setType(CONTOUR);
        for (int i = 0; i < 600; ++i) {
            // Part 0 covers X from 0 to 2995 and part 1 covers 2000 to 4995, so they overlap from
            // 2000 to 2995.
            const double x = part * 2000.0 + i * 5.0;
            // The dip of −50 lies strictly between X = 2200 and 2800, inside the overlap, so both
            // parts hold it: points 441–559 of part 0 and 41–199 of part 1. Check: 2205 and 2795
            // are in, 2200 and 2800 are out.
            QVector<double> sample {x, std::fabs(x - 2500.0) < 300.0 ? -50.0 : 0.0, 0.0};
            trace.appendPoint(sample);
        }
        const QString path = folder + QStringLiteral("/part%1.txt").arg(part);
        if (!writeTraceFile(path, &trace))
            return {};
        paths << path;
    }
    return paths;
}

QVector<BadTraceFile> badTraceFiles()
{
    QByteArray nan = "trace_type:PROFILE\nspeed:1\nfilter:800\npoint_count:12801\n";
    for (int i = 0; i < 12801; ++i)
        nan += QByteArray::number(i) + (i == 100 ? "\tnan\n" : "\t1\n");
    // A ".T46" of its full layout that counts no sample: N = 0 at byte 440, the X step at 520,
    // the Y scale right after the header.
    const auto littleEndian = [](auto value) {
        // qToLittleEndian gives the value's bytes in little-endian order on any host, and those
        // sizeof bytes are copied out raw.
        const auto stored = qToLittleEndian(value);
        return QByteArray(reinterpret_cast<const char *>(&stored), int(sizeof stored));
    };
    // The offsets add up as 440 + 4 + 76 = 520 for the X step and 520 + 8 + 172 = 700 for the Y
    // scale. The file ends at 700 + 8 + 72 = 780 bytes.
    const QByteArray noSamples = QByteArray(440, '\0') + littleEndian(qint32(0))
        + QByteArray(76, '\0') + littleEndian(0.5) + QByteArray(172, '\0') + littleEndian(0.01)
        + QByteArray(72, '\0');
    const QString empty = QStringLiteral("файл пуст");
    const QString cutShort = QStringLiteral("файл обрывается раньше, чем указано в его заголовке");
    const QString notANumber = QStringLiteral("в строке %1 стоит не число");
    const QByteArray header = "trace_type:PROFILE\nspeed:1\nfilter:800\npoint_count:3\n";
    // Each entry holds, in order: the name, the content, the kind, the expected reason, the
    // expected status, and (only for the T46 case) a file suffix. The NUL and PNG contents pass an
    // explicit length so that their embedded NUL bytes are kept. The 2 << 20 line is 2 MiB long,
    // twice the limit its reason names.
    return {
        // Row 101 follows the four header lines.
        {QStringLiteral("nan at row 101"), nan, PROFILE,
         QStringLiteral("в строке 105 стоит nan или бесконечность"), TraceReadResult::BadNumber},
        // Rows written by other programs: a number with a decimal comma, or with a stray
        // character glued to it, is no number (not its integer part, nor 0 for the rest of its
        // row).
        {QStringLiteral("decimal comma"), header + "0\t1\t\n0,5\t1,25\t\n1\t2\t\n", PROFILE,
         notANumber.arg(6), TraceReadResult::BadNumber},
        {QStringLiteral("decimal comma in the last column"), header + "0\t1\t\n1\t2\t\n2\t1,25\t\n",
         PROFILE, notANumber.arg(7), TraceReadResult::BadNumber},
        {QStringLiteral("stray letters"), header + "0\t1\t\n1\t12.5abc\t\n2\t2\t\n", PROFILE,
         notANumber.arg(6), TraceReadResult::BadNumber},
        {QStringLiteral("NUL byte"), header + QByteArray("0\t1\t\n1\t2\0\t\n2\t2\t\n", 16), PROFILE,
         notANumber.arg(6), TraceReadResult::BadNumber},
        {QStringLiteral("header cut short"),
         QByteArray("trace_type:PROFILE\nspeed:1\nfilter:800\ncreation_date:05-0"), PROFILE,
         QStringLiteral("файл обрывается посреди заголовка"), TraceReadResult::Damaged},
        {QStringLiteral("additional block of no row and no count"),
         QByteArray("trace_type:PROFILE\nspeed:1\nfilter:800\naddittional_trace_count:1\n"
                    "point_count:1\n0\t1\ntrace_type:ADDITIONAL_TRACE\nspeed:1\n\n"),
         PROFILE, QStringLiteral("в дополнительной трассе 1 нет ни одной точки"),
         TraceReadResult::Damaged},
        {QStringLiteral("empty"), QByteArray(), CONTOUR, empty, TraceReadResult::Empty},
        {QStringLiteral("blanks alone"), QByteArray("\n  \n\t\n"), CONTOUR, empty,
         TraceReadResult::Empty},
        {QStringLiteral("native, no rows"),
         QByteArray("trace_type:PROFILE\nspeed:1\nfilter:800\npoint_count:0\n"), PROFILE, empty,
         TraceReadResult::Empty},
        {QStringLiteral("native, no rows but an additional trace"),
         QByteArray("trace_type:PROFILE\nspeed:1\nfilter:800\naddittional_trace_count:1\n"
                    "point_count:0\ntrace_type:ADDITIONAL_TRACE\npoint_count:1\n0\t1\n"),
         PROFILE, empty, TraceReadResult::Empty},
        {QStringLiteral("T46, no samples"), noSamples, CONTOUR, empty, TraceReadResult::Empty,
         QStringLiteral(".T46")},
        {QStringLiteral("not a trace"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), CONTOUR,
         QStringLiteral("в строке 1 стоит не число"), TraceReadResult::BadNumber},
        {QStringLiteral("fewer rows than counted"),
         QByteArray("trace_type:PROFILE\nspeed:1\nfilter:800\npoint_count:5\n0\t1\n1\t1\n"),
         PROFILE, cutShort, TraceReadResult::Damaged},
        {QStringLiteral("fewer additional traces than counted"),
         QByteArray("trace_type:PROFILE\nspeed:1\nfilter:800\naddittional_trace_count:2\n"
                    "point_count:1\n0\t1\ntrace_type:ADDITIONAL_TRACE\npoint_count:1\n0\t2\n"),
         PROFILE, cutShort, TraceReadResult::Damaged},
        {QStringLiteral("count beyond int"),
         QByteArray("trace_type:PROFILE\nspeed:1\nfilter:800\npoint_count:99999999999\n0\t1\n"),
         PROFILE, QStringLiteral("число точек или трасс в заголовке вне допустимого диапазона"),
         TraceReadResult::Damaged},
        {QStringLiteral("too many additional traces"),
         QByteArray("trace_type:PROFILE\nspeed:1\nfilter:800\naddittional_trace_count:1001\n"
                    "point_count:2\n0\t1\n1\t1\n"),
         PROFILE, QStringLiteral("в файле больше 1000 дополнительных трасс"),
         TraceReadResult::TooLarge},
        {QStringLiteral("line over 1 MiB"), "1 2\n" + QByteArray(2 << 20, '7') + "\n", CONTOUR,
         QStringLiteral("строка 2 длиннее допустимого (1 МиБ)"), TraceReadResult::TooLong},
    };
}

// Fills a QTest data table with one row per entry of badTraceFiles, named by its name.
void addBadTraceFileRows()
{
    // The column order here must match the order the fields are streamed into each row below.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("suffix");
    for (const BadTraceFile &bad : badTraceFiles()) {
        QTest::newRow(qPrintable(bad.name))
            << bad.content << bad.kind << bad.reason << bad.status << bad.suffix;
    }
}

// One row of a foreign file: X = 2.5·i, then Y rounded to three decimals, with a tab after each
// number. Three-channel rows add i % 5 as a third value.
QByteArray foreignRowText(int member, int i, int channels)
{
    // Member 0 and member 1 each have their own curve; every member from 2 on shares the third.
    const double y = member == 0 ? 3 * std::sin(i / 9.0) + 0.01 * i
        : member == 1            ? 2 * std::cos(i / 11.0) - 0.005 * i
                                 : std::sin(i / 5.0);
    // For member 0 at i = 4, Y = 3·sin(4/9) + 0.04 ≈ 1.3297, which rounds to 1.33. The row is
    // "10\t1.33\t", or "10\t1.33\t4\t" with three channels.
    QByteArray row = QByteArray::number(2.5 * i) + '\t'
        + QByteArray::number(std::round(y * 1000.0) / 1000.0) + '\t';
    if (channels == 3)
        row += QByteArray::number(i % 5) + '\t';
    return row;
}

namespace {

// A native file built line by line, so that each part's line is known as it is added.
class FileLines
{
public:
    // Appends the line; its number, counted from 1.
    int add(const QByteArray &line)
    {
        // The list's new size is the 1-based number of the line just added.
        m_lines << line;
        return int(m_lines.size());
    }
    // The rows [from, to) of a member; the line of the first.
    int rows(int member, int from, int to, int channels = 2)
    {
        // The number the first row will get; when from == to, nothing is added and this is the
        // next free line.
        const int first = int(m_lines.size()) + 1;
        for (int i = from; i < to; ++i)
            add(foreignRowText(member, i, channels));
        return first;
    }
    // The header of a profile file; `additional` < 0 leaves addittional_trace_count out, as
    // `count` < 0 does point_count.
    void profileHeader(int additional, int count,
                       const QByteArray &controller = "controler_name:Иванов")
    {
        add("trace_type:PROFILE");
        add("speed:0.5");
        add("filter:800");
        add(controller);
        add("creation_date:05-03-2024 14:07:09");
        if (additional >= 0)
            add("addittional_trace_count:" + QByteArray::number(additional));
        if (count >= 0)
            add("point_count:" + QByteArray::number(count));
    }
    void blockHeader(int count)
    {
        // An additional block's header of six lines. Its controller line is the block's last line
        // minus two, which one case below overwrites.
        add("trace_type:ADDITIONAL_TRACE");
        add("speed:0.5");
        add("filter:800");
        add("controler_name:Иванов");
        add("creation_date:05-03-2024 14:21:40");
        add("point_count:" + QByteArray::number(count));
    }
    void contourHeader(int count)
    {
        for (const char *line :
             {"trace_type:CONTOUR", "needle_pressing:d", "tool_head_radius_down:25",
              "tool_head_radius_up:25", "double_sided_probe_high:0", "needle_bias:0",
              "rack_perpendicular:0", "x_axis_compression_ratio:1", "y_axis_compression_ratio:1",
              "displacement_coefficient:0", "roughness_ratio:1", "measurement_mode:1",
              "controler_name:Иванов", "creation_date:05-03-2024 14:07:09"})
            add(line);
        add("point_count:" + QByteArray::number(count));
    }
    // Inserts the line before line `number`; the lines after it move down by one.
    void insert(int number, const QByteArray &line) { m_lines.insert(number - 1, line); }
    // The line numbered from 1, returned by reference so a case can rewrite or extend it in place.
    QByteArray &line(int number) { return m_lines[number - 1]; }
    int count() const { return int(m_lines.size()); }
    // The lines, each ending with a line feed (the last one too when `lastLineFeed`).
    QByteArray text(bool lastLineFeed = true) const
    {
        // With lastLineFeed false the text ends without a line feed, which the cut-off cases need.
        return m_lines.join('\n') + (lastLineFeed ? "\n" : "");
    }

private:
    QList<QByteArray> m_lines;
};

// Reads a fixture from TEST_FIXTURES_DIR/tracefiles.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(TEST_FIXTURES_DIR "/tracefiles/") + name);
    // A file that cannot be opened yields an empty array rather than an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A profile file of FileLines once the 2.5 mm cut-off is written into it: the family's filter
// lines take the new value, every other byte stays.
QByteArray withCutOff(QByteArray content)
{
    // QByteArray::replace changes every match, so the main header and every additional block
    // header (both write filter:800) get the new value. The leading line feed never matters,
    // because filter is never the first line.
    return content.replace("\nfilter:800\n", "\nfilter:2500\n");
}

// A contour file of FileLines once a console of radius 42 µm (its other values the default
// console's) is written into it.
QByteArray withConsole(QByteArray content)
{
    // Each match needs line feeds on both sides, so only whole header lines of contourHeader are
    // changed.
    return content.replace("\ntool_head_radius_down:25\n", "\ntool_head_radius_down:42\n")
        .replace("\ntool_head_radius_up:25\n", "\ntool_head_radius_up:42\n")
        .replace("\ndouble_sided_probe_high:0\n", "\ndouble_sided_probe_high:22\n")
        .replace("\nroughness_ratio:1\n", "\nroughness_ratio:6.2\n");
}

} // namespace

// Builds the table of foreign native files, that is, files another program wrote. Each entry is
// either refused (reason and log detail), read (sample counts per block, main trace first, and
// optionally the text of what went unread), or kept (sample counts and the exact bytes a rewrite
// should produce).
QVector<ForeignTraceFile> foreignTraceFiles()
{
    const QString notANumber = QStringLiteral("в строке %1 стоит не число");
    const QString notANumberLog = QStringLiteral("line %1: not a number");
    const QString blank = QStringLiteral("строка %1 пуста, а в ней должна быть точка трассы");
    const QString blankLog = QStringLiteral("line %1: no number");
    const QString fewer = QStringLiteral("в строке %1 чисел меньше, чем у трассы каналов (%2)");
    const QString fewerLog = QStringLiteral("line %1: fewer numbers than the %2 channels");
    const QString cutInHeader = QStringLiteral("файл обрывается посреди заголовка");
    const QString cutInHeaderLog
        = QStringLiteral("main trace: header cut short, the file ends inside it");
    const QString rowsAfter
        = QStringLiteral("строки после точек, число которых указано в заголовке (со строки %1)");
    const QString rowsAfterLog
        = QStringLiteral("not read: rows after the counted rows from line %1");
    const QString blocksAfter
        = QStringLiteral("дополнительные трассы сверх указанных в заголовке (со строки %1)");
    const QString blocksAfterLog
        = QStringLiteral("not read: blocks after the counted additional traces from line %1");
    QVector<ForeignTraceFile> files;
    // A file the reader should refuse. Its sample counts, unread texts and rewrite stay empty.
    const auto refused = [&files](const QString &name, const QByteArray &content, int kind,
                                  const QString &reason, const QString &logDetail) {
        ForeignTraceFile file;
        file.name = name;
        file.content = content;
        file.kind = kind;
        file.reason = reason;
        file.logDetail = logDetail;
        files << file;
    };
    // A file the reader should accept with these sample counts. `unread` and `unreadDetail` stay
    // empty when nothing is left unread.
    const auto read = [&files](const QString &name, const QByteArray &content, int kind,
                               const QVector<int> &samples, const QString &unread = QString(),
                               const QString &unreadDetail = QString()) {
        ForeignTraceFile file;
        file.name = name;
        file.content = content;
        file.kind = kind;
        file.samples = samples;
        file.unread = unread;
        file.unreadDetail = unreadDetail;
        files << file;
    };
    // A file read whole that a rewrite changes only where the change goes.
    const auto kept = [&files](const QString &name, const QByteArray &content, int kind,
                               const QVector<int> &samples, const QByteArray &rewritten) {
        ForeignTraceFile file;
        file.name = name;
        file.content = content;
        file.kind = kind;
        file.samples = samples;
        file.rewritten = rewritten;
        files << file;
    };

    // Rows that are not whole rows of numbers: refused with their line.
    {
        // An empty line among the 200 counted rows: it was a sample (0, 0), and the last row
        // was left out.
        FileLines f;
        f.profileHeader(0, 200);
        f.rows(0, 0, 100);
        const int line = f.add("");
        f.rows(0, 100, 200);
        refused(QStringLiteral("empty line among the counted rows"), f.text(), PROFILE,
                blank.arg(line), blankLog.arg(line));
    }
    {
        FileLines f;
        f.contourHeader(200);
        f.rows(0, 0, 50, 3);
        const int line = f.add(" \t ");
        f.rows(0, 50, 200, 3);
        refused(QStringLiteral("contour: blanks among the counted rows"), f.text(), CONTOUR,
                blank.arg(line), blankLog.arg(line));
    }
    {
        // point_count 203 over 200 rows and three blank lines.
        FileLines f;
        f.profileHeader(0, 203);
        f.rows(0, 0, 200);
        const int line = f.add("");
        f.add("");
        f.add("");
        refused(QStringLiteral("three blank lines counted as rows"), f.text(), PROFILE,
                blank.arg(line), blankLog.arg(line));
    }
    {
        FileLines f;
        f.profileHeader(0, 200);
        // Every row holds X alone, one number short of the two channels the message names.
        const int first = f.count() + 1;
        for (int i = 0; i < 200; ++i)
            f.add(QByteArray::number(2.5 * i) + '\t');
        refused(QStringLiteral("one number per row"), f.text(), PROFILE, fewer.arg(first).arg(2),
                fewerLog.arg(first).arg(2));
    }
    {
        // Cut inside its last row: "4" where "497.5\t<Y>\t" stood.
        FileLines f;
        f.profileHeader(0, 200);
        f.rows(0, 0, 200);
        f.line(f.count()) = "4";
        refused(QStringLiteral("cut inside the last row"), f.text(false), PROFILE,
                fewer.arg(f.count()).arg(2), fewerLog.arg(f.count()).arg(2));
    }
    {
        FileLines f;
        f.profileHeader(0, 200);
        const int first = f.rows(0, 0, 200);
        f.line(first + 3) += "ok";
        refused(QStringLiteral("a word after the numbers"), f.text(), PROFILE,
                notANumber.arg(first + 3), notANumberLog.arg(first + 3));
    }
    {
        FileLines f;
        f.profileHeader(0, 200);
        const int first = f.rows(0, 0, 200);
        f.line(first + 120) += QByteArray(1, '\0');
        refused(QStringLiteral("a NUL after the numbers"), f.text(), PROFILE,
                notANumber.arg(first + 120), notANumberLog.arg(first + 120));
    }
    {
        FileLines f;
        f.contourHeader(200);
        const int first = f.rows(0, 0, 200, 3);
        f.line(first + 77) = foreignRowText(0, 77, 2);
        refused(QStringLiteral("contour: a row of two numbers"), f.text(), CONTOUR,
                fewer.arg(first + 77).arg(3), fewerLog.arg(first + 77).arg(3));
    }
    {
        FileLines f;
        f.profileHeader(1, 200);
        f.rows(0, 0, 200);
        f.blockHeader(200);
        f.rows(1, 0, 60);
        const int line = f.add("");
        f.rows(1, 60, 199);
        refused(QStringLiteral("empty line among an additional trace's rows"), f.text(), PROFILE,
                blank.arg(line), blankLog.arg(line));
    }
    {
        FileLines f;
        f.profileHeader(0, -1);
        f.add("point_count:");
        refused(QStringLiteral("cut right after point_count:"), f.text(false), PROFILE, cutInHeader,
                cutInHeaderLog);
    }
    {
        FileLines f;
        f.profileHeader(-1, -1);
        f.add("addittional_trace_co");
        refused(QStringLiteral("cut inside a header key"), f.text(false), PROFILE, cutInHeader,
                cutInHeaderLog);
    }
    // Fixtures of the same values (X = 2.5 i, Y of the main and first additional trace).
    refused(QStringLiteral("decimal commas"), fixture(QStringLiteral("profile_decimal_commas.txt")),
            PROFILE, notANumber.arg(9), notANumberLog.arg(9));
    refused(QStringLiteral("letters after a number"),
            fixture(QStringLiteral("profile_stray_character.txt")), PROFILE, notANumber.arg(65),
            notANumberLog.arg(65));
    refused(QStringLiteral("NUL byte after a number"),
            fixture(QStringLiteral("profile_nul_byte.txt")), PROFILE, notANumber.arg(128),
            notANumberLog.arg(128));
    refused(QStringLiteral("cut inside the header"),
            fixture(QStringLiteral("profile_cut_in_header.txt")), PROFILE, cutInHeader,
            cutInHeaderLog);

    // Files that hold more than their header counts: read as counted, the rest told.
    {
        FileLines f;
        f.profileHeader(0, 150);
        const int first = f.rows(0, 0, 200);
        read(QStringLiteral("point_count 150 over 200 rows"), f.text(), PROFILE, {150},
             rowsAfter.arg(first + 150), rowsAfterLog.arg(first + 150));
    }
    {
        // The 50 rows after the count are not the additional trace; its own block is.
        FileLines f;
        f.profileHeader(1, 150);
        const int first = f.rows(0, 0, 200);
        f.blockHeader(200);
        f.rows(1, 0, 200);
        read(QStringLiteral("point_count 150 over 200 rows before an additional trace"), f.text(),
             PROFILE, {150, 200}, rowsAfter.arg(first + 150), rowsAfterLog.arg(first + 150));
    }
    {
        FileLines f;
        f.profileHeader(1, 200);
        f.rows(0, 0, 200);
        f.blockHeader(200);
        f.rows(1, 0, 200);
        // The line where the block beyond the count begins, which is what the message names.
        const int line = f.count() + 1;
        f.blockHeader(200);
        f.rows(2, 0, 200);
        read(QStringLiteral("one additional trace counted, two in the file"), f.text(), PROFILE,
             {200, 200}, blocksAfter.arg(line), blocksAfterLog.arg(line));
    }
    {
        FileLines f;
        f.profileHeader(0, 200);
        f.rows(0, 0, 200);
        const int line = f.count() + 1;
        f.blockHeader(200);
        f.rows(1, 0, 200);
        read(QStringLiteral("no additional trace counted, one in the file"), f.text(), PROFILE,
             {200}, blocksAfter.arg(line), blocksAfterLog.arg(line));
    }
    {
        FileLines f;
        f.profileHeader(1, 200);
        f.rows(0, 0, 200);
        f.blockHeader(150);
        const int first = f.rows(1, 0, 200);
        read(QStringLiteral("an additional trace counting 150 of its 200 rows"), f.text(), PROFILE,
             {200, 150}, rowsAfter.arg(first + 150), rowsAfterLog.arg(first + 150));
    }
    {
        FileLines f;
        f.profileHeader(0, 200);
        const int first = f.count() + 1;
        for (int i = 0; i < 200; ++i)
            f.add(foreignRowText(0, i, 2) + QByteArray::number(i * 0.125) + '\t');
        read(
            QStringLiteral("three numbers per profile row"), f.text(), PROFILE, {200},
            QStringLiteral("числа после значений трассы в строках точек (со строки %1)").arg(first),
            QStringLiteral("not read: numbers after the channels from line %1").arg(first));
    }
    {
        FileLines f;
        f.profileHeader(1, 200);
        f.rows(0, 0, 200);
        f.blockHeader(200);
        f.rows(1, 0, 200);
        const int line = f.add("note:проверено ОТК");
        read(QStringLiteral("a note after the last row"), f.text(), PROFILE, {200, 200},
             QStringLiteral("текст после последней строки точек (строка %1)").arg(line),
             QStringLiteral("not read: text after the last row in line %1").arg(line));
    }
    {
        // A header of more than the 1 MiB a header keeps, each line counting 32 bytes beside its
        // text: the file could not be written back whole.
        FileLines f;
        f.add("trace_type:PROFILE");
        // Counts the header's bytes as the comment above describes: each line's length plus 32.
        // The trace_type line adds 18 + 32.
        qint64 bytes = f.line(1).size() + 32;
        int unkept = 0;
        for (int i = 0; i < 40000; ++i) {
            const int line = f.add("k" + QByteArray::number(i) + ":v");
            bytes += f.line(line).size() + 32;
            // `unkept` records the first line that takes the total past 1 MiB. Line numbers start
            // at 1, so 0 can serve as "not reached yet".
            if (!unkept && bytes > (1 << 20))
                unkept = line;
        }
        f.add("point_count:200");
        f.rows(0, 0, 200);
        read(
            QStringLiteral("a header longer than a header keeps"), f.text(), PROFILE, {200},
            QStringLiteral("заголовок длиннее, чем программа сохраняет (со строки %1)").arg(unkept),
            QStringLiteral("not read: header lines beyond the 1048576 bytes a header keeps from "
                           "line %1")
                .arg(unkept));
    }
    {
        // "Иванов" in Windows-1251.
        FileLines f;
        f.profileHeader(0, 200, "controler_name:\xC8\xE2\xE0\xED\xEE\xE2");
        f.rows(0, 0, 200);
        read(QStringLiteral("controller name in Windows-1251"), f.text(), PROFILE, {200},
             QStringLiteral("текст заголовка не в кодировке UTF-8 (строка 4)"),
             QStringLiteral("not read: header text not UTF-8 in line 4"));
    }
    {
        FileLines f;
        f.contourHeader(150);
        const int first = f.rows(0, 0, 200, 3);
        read(QStringLiteral("contour: point_count 150 over 200 rows"), f.text(), CONTOUR, {150},
             rowsAfter.arg(first + 150), rowsAfterLog.arg(first + 150));
    }

    // Files read whole.
    {
        FileLines f;
        f.profileHeader(0, 200);
        const int first = f.rows(0, 0, 200);
        // The row of i = 42 keeps its X of 105 but gets a Y that underflows a double. The file is
        // still read whole.
        f.line(first + 42) = "105\t1e-400\t";
        read(QStringLiteral("a number too small for a double"), f.text(), PROFILE, {200});
    }
    read(QStringLiteral("additional block without point_count"),
         fixture(QStringLiteral("profile_additional_without_count.txt")), PROFILE, {200, 200});
    {
        // Another program's contour: carriage returns, blanks around the numbers, blank lines
        // at the end.
        FileLines f;
        f.contourHeader(200);
        const int first = f.rows(0, 0, 200, 3);
        for (int i = 0; i < 200; ++i)
            f.line(first + i) = "  " + f.line(first + i).replace('\t', "   ") + "\r";
        f.add("\r");
        f.add("");
        read(QStringLiteral("contour with carriage returns and blanks"), f.text(), CONTOUR, {200});
    }
    // Header lines the program does not know or cannot parse, kept by every rewrite: a line
    // of another program, a date in another layout, an additional block's own operator, a key
    // written twice (its later line is read).
    {
        FileLines f;
        f.profileHeader(0, 200);
        f.insert(6, "sample:Вал 12, партия 7");
        f.rows(0, 0, 200);
        kept(QStringLiteral("a header line the program does not know"), f.text(), PROFILE, {200},
             withCutOff(f.text()));
    }
    {
        FileLines f;
        f.contourHeader(200);
        // Inserted right after trace_type, ahead of every known contour key.
        f.insert(2, "comment:шаблон Б-4");
        f.rows(0, 0, 200, 3);
        kept(QStringLiteral("contour: a header line the program does not know"), f.text(), CONTOUR,
             {200}, withConsole(f.text()));
    }
    {
        FileLines f;
        f.profileHeader(0, 200);
        f.line(5) = "creation_date:2025-03-05 14:07:09";
        f.rows(0, 0, 200);
        kept(QStringLiteral("a creation date in another layout"), f.text(), PROFILE, {200},
             withCutOff(f.text()));
    }
    {
        FileLines f;
        f.profileHeader(1, 200);
        f.rows(0, 0, 200);
        f.blockHeader(200);
        // The block's header is the last six lines, so count − 2 is its controller line.
        f.line(f.count() - 2) = "controler_name:Петров П.П.";
        f.rows(1, 0, 200);
        kept(QStringLiteral("an additional block naming its own operator"), f.text(), PROFILE,
             {200, 200}, withCutOff(f.text()));
    }
    {
        FileLines f;
        f.profileHeader(0, 200);
        f.insert(3, "speed:1");
        f.rows(0, 0, 200);
        kept(QStringLiteral("a key written twice"), f.text(), PROFILE, {200}, withCutOff(f.text()));
    }
    // Blank lines before the first row of a block, and inside a header, are no rows.
    {
        FileLines f;
        f.profileHeader(0, 200);
        f.add("");
        f.rows(0, 0, 200);
        kept(QStringLiteral("a blank line before the first row"), f.text(), PROFILE, {200},
             withCutOff(f.text()));
    }
    {
        FileLines f;
        f.contourHeader(200);
        f.add(" \t");
        f.add("");
        f.rows(0, 0, 200, 3);
        kept(QStringLiteral("contour: blank lines before the first row"), f.text(), CONTOUR, {200},
             withConsole(f.text()));
    }
    {
        FileLines f;
        f.profileHeader(1, 200);
        f.rows(0, 0, 200);
        f.blockHeader(200);
        f.add("");
        f.rows(1, 0, 200);
        kept(QStringLiteral("a blank line before an additional trace's first row"), f.text(),
             PROFILE, {200, 200}, withCutOff(f.text()));
    }
    {
        FileLines f;
        f.profileHeader(0, 20000);
        f.add("");
        f.rows(0, 0, 20000);
        kept(QStringLiteral("20 000 rows after a blank line"), f.text(), PROFILE, {20000},
             withCutOff(f.text()));
    }
    {
        FileLines f;
        f.profileHeader(0, 600);
        f.insert(6, "");
        f.rows(0, 0, 600);
        kept(QStringLiteral("a blank line inside the header"), f.text(), PROFILE, {600},
             withCutOff(f.text()));
    }
    {
        // Numbers as C's "%#e" and some instruments write them, and one below a double's range:
        // the program writes them in its own form (a zero without its sign, as it writes every
        // zero).
        FileLines f;
        f.profileHeader(0, 200);
        const int first = f.rows(0, 0, 200);
        // A copy taken before the edits, so `after` differs from `f` only in the rows changed
        // below.
        FileLines after = f;
        const QList<std::pair<QByteArray, QByteArray>> numbers {
            {"5.e-1", "0.5"}, {"+5.e0", "5"}, {"1.E+05", "100000"}, {"-1e-400", "0"}};
        for (int k = 0; k < numbers.size(); ++k) {
            // Rows i = 10 to 13 keep their own X (25, 27.5, 30, 32.5) and get one of the written
            // forms as Y. The expected rewrite carries the program's form of each.
            const QByteArray x = QByteArray::number(2.5 * (10 + k)) + '\t';
            f.line(first + 10 + k) = x + numbers.at(k).first + '\t';
            after.line(first + 10 + k) = x + numbers.at(k).second + '\t';
        }
        kept(QStringLiteral("a point before the exponent"), f.text(), PROFILE, {200},
             withCutOff(after.text()));
    }
    return files;
}

// Fills a QTest data table with one row per foreign file. Fields an entry leaves empty go in as
// empty values.
void addForeignTraceFileRows()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("logDetail");
    QTest::addColumn<QString>("unread");
    QTest::addColumn<QString>("unreadDetail");
    QTest::addColumn<QVector<int>>("samples");
    QTest::addColumn<QByteArray>("rewritten");
    for (const ForeignTraceFile &file : foreignTraceFiles()) {
        QTest::newRow(qPrintable(file.name))
            << file.content << file.kind << file.reason << file.logDetail << file.unread
            << file.unreadDetail << file.samples << file.rewritten;
    }
}

// Parses native text apart from the reader under test. It returns the rows of the main trace and
// of each additional trace, with each row's numbers in order.
QVector<QVector<QVector<double>>> nativeFileRows(const QByteArray &content)
{
    QList<QByteArray> lines = content.split('\n');
    // A UTF-8 byte order mark at the start would otherwise become part of the first key.
    if (!lines.isEmpty() && lines.first().startsWith("\xEF\xBB\xBF"))
        lines.first().remove(0, 3);
    // Trimming drops carriage returns and blanks at both ends, so blank-only lines become empty.
    for (QByteArray &line : lines)
        line = line.trimmed();
    int at = 0;
    const auto hasColon = [&lines](int i) {
        return lines.at(i).contains(':');
    };
    // Returns the first non-empty line at or after i, or lines.size() when none is left.
    const auto skipBlank = [&lines](int i) {
        while (i < lines.size() && lines.at(i).isEmpty())
            ++i;
        return i;
    };
    // One block: its header, then its rows.
    const auto block = [&](QMap<QByteArray, QByteArray> &header) {
        while (at < lines.size()) {
            // A blank line inside a header is skipped only when a key line of the same block
            // follows it. When the input ends, a row follows, or the next block's trace_type
            // follows, the header ends at the blank line.
            if (lines.at(at).isEmpty()) {
                const int next = skipBlank(at);
                if (next == lines.size() || !hasColon(next)
                    || lines.at(next).startsWith("trace_type"))
                    break;
                at = next;
            }
            // A line with no colon ends the header, and that line is the block's first row.
            if (!hasColon(at))
                break;
            const int colon = lines.at(at).indexOf(':');
            const QByteArray key = lines.at(at).left(colon).trimmed();
            header[key] = lines.at(at).mid(colon + 1).trimmed();
            ++at;
            // Blank lines after point_count are skipped, so a blank line before the first row is
            // not counted as a row.
            if (key == "point_count") {
                at = skipBlank(at);
                break;
            }
        }
        // With point_count, exactly that many lines are taken as rows, blank ones included; a
        // blank line gives the single value 0, from strtod on an empty token. Without point_count,
        // rows run up to the first empty line.
        const bool counted = header.contains("point_count");
        const int count = header.value("point_count").toInt();
        QVector<QVector<double>> rows;
        for (; at < lines.size() && (counted ? rows.size() < count : !lines.at(at).isEmpty());
             ++at) {
            QVector<double> row;
            // simplified() turns tab and space runs into single spaces, so "0\t1" and "  0   1"
            // both give {0, 1}.
            for (const QByteArray &token : lines.at(at).simplified().split(' '))
                row << std::strtod(token.constData(), nullptr);
            rows << row;
        }
        return rows;
    };
    QVector<QVector<QVector<double>>> blocks;
    QMap<QByteArray, QByteArray> main;
    blocks << block(main);
    // Only a PROFILE main trace has additional blocks. A missing count reads as 0.
    const int additional
        = main.value("trace_type") == "PROFILE" ? main.value("addittional_trace_count").toInt() : 0;
    for (int k = 0; k < additional; ++k) {
        // Skips any lines left between blocks until the next header line.
        while (at < lines.size() && !hasColon(at))
            ++at;
        QMap<QByteArray, QByteArray> header;
        blocks << block(header);
    }
    return blocks;
}

// True only when the file opens for writing and every byte is written.
bool writeBytes(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

ReadBackTrace::ReadBackTrace(const QString &path)
{
    // The type is set before the read, so the provider fills a profile trace.
    trace.setType(PROFILE);
    FileDataProvider provider(path);
    provider.start(&trace);
    // Blocks until the provider has finished, so the trace is complete once the constructor
    // returns.
    provider.waitForFinished();
}

ReadBackTrace::~ReadBackTrace()
{
    // Deletes the additional traces the read attached to the trace.
    qDeleteAll(trace.additionalTraces);
}

} // namespace testsupport
