#include "core/ContourTrace.h"
#include "core/Logger.h"
#include "core/ProfileTrace.h"
#include "core/Settings.h"
#include "core/TraceFileHeader.h"
#include "core/TraceFileReader.h"
#include "core/TraceFileWriter.h"
#include "support/TestSupport.h"
#include "support/TestTraces.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTextStream>
#include <QThreadPool>
#include <QtEndian>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

namespace {

QByteArray writtenBlock(const AbstractTrace &trace)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    writePointBlock(&buffer, &trace);
    return buffer.data();
}

void append(AbstractTrace &trace, QVector<double> sample)
{
    trace.appendPoint(sample);
}

TraceReadResult readNative(const QByteArray &content, AbstractTrace &trace)
{
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    return readNativeTrace(buffer, QStringLiteral("mem.txt"), trace, Settings::snapshot(), {});
}

TraceReadResult readColumns(const QByteArray &content, AbstractTrace &trace)
{
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    return readNumberColumns(buffer, trace, Settings::snapshot(), {});
}

// How QTextStream reads `count` doubles from a row, stopping at the first token that is not a
// number (it and everything after it read as 0).
QVector<double> textStreamRow(const QByteArray &row, int count)
{
    QVector<double> values(count, 0.0);
    QTextStream stream(row);
    for (int c = 0; c < count; ++c) {
        double value = 0.0;
        stream >> value;
        if (stream.status() != QTextStream::Ok)
            break;
        values[c] = value;
    }
    return values;
}

// Sample i of the trace holds the row's two numbers as QTextStream reads them, to the last bit
// (QCOMPARE takes doubles a few units apart as equal).
bool readAsTextStream(const AbstractTrace &trace, int i, const QByteArray &row)
{
    const QVector<double> expected = textStreamRow(row, 2);
    for (int c = 0; c < 2; ++c) {
        const double value = trace.rawData->at(c).at(i);
        if (std::memcmp(&value, &expected.at(c), sizeof value) != 0)
            return false;
    }
    return true;
}

// A native file read into a trace of the class its type line names; the additional traces the
// read made are freed with it.
struct NativeRead
{
    explicit NativeRead(const QByteArray &content)
    {
        if (content.startsWith("trace_type:PROFILE"))
            trace = std::make_unique<ProfileTrace>();
        else
            trace = std::make_unique<ContourTrace>();
        profile = dynamic_cast<ProfileTrace *>(trace.get());
        result = readNative(content, *trace);
    }
    ~NativeRead()
    {
        if (profile)
            qDeleteAll(profile->additionalTraces);
    }
    NativeRead(const NativeRead &) = delete;
    NativeRead &operator=(const NativeRead &) = delete;

    std::unique_ptr<AbstractTrace> trace;
    ProfileTrace *profile = nullptr;
    TraceReadResult result;
};

// The global pool held at four threads until the guard goes: a long block is read in pieces
// side by side on any machine.
auto fourThreads()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(4);
    return qScopeGuard([pool, threads] { pool->setMaxThreadCount(threads); });
}

template<typename T>
QByteArray littleEndian(T value)
{
    const T stored = qToLittleEndian(value);
    return QByteArray(reinterpret_cast<const char *>(&stored), int(sizeof stored));
}

} // namespace

class TestTraceFiles : public QObject
{
    Q_OBJECT

private slots:
    void profileFileText()
    {
        ProfileTrace trace;
        trace.setType(PROFILE);
        trace.speed = 0.5;
        trace.filterLength = 800;
        // A line break in a free text would end the header early.
        trace.controllerName = QStringLiteral("Иванов\nИ.");
        trace.creationDate = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
        append(trace, {100000.5, 12.3456789});
        append(trace, {1e-5, -2.5e6});
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.txt"));
        QVERIFY(writeTraceFile(path, &trace));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 QStringLiteral("trace_type:PROFILE\nspeed:0.5\nfilter:800\n"
                                "controler_name:Иванов И.\ncreation_date:05-03-2024 14:07:09\n"
                                "addittional_trace_count:0\npoint_count:2\n"
                                "100000.5\t12.3456789\t\n1e-05\t-2500000\t\n"));
    }

    void contourHeaderText()
    {
        ContourTrace trace;
        trace.setType(CONTOURPROF);
        trace.needlePressing = MovementSettings::E_PRESSING_DOWN;
        trace.toolHeadRadiusDown = 20;
        trace.toolHeadRadiusUp = 1.0 / 3.0;
        trace.measurementMode = 3;
        trace.controllerName = QStringLiteral("no name");
        trace.creationDate = QDateTime();
        QCOMPARE(traceHeaderText(&trace),
                 QStringLiteral("trace_type:CONTOURPROF\nneedle_pressing:d\n"
                                "tool_head_radius_down:20\n"
                                "tool_head_radius_up:0.3333333333333333\n"
                                "double_sided_probe_high:0\nneedle_bias:0\n"
                                "rack_perpendicular:0\nx_axis_compression_ratio:1\n"
                                "y_axis_compression_ratio:1\ndisplacement_coefficient:0\n"
                                "roughness_ratio:0\nmeasurement_mode:3\n"
                                "controler_name:no name\ncreation_date:\n"));
        append(trace, {1, 2, 3});
        QCOMPARE(writtenBlock(trace), QByteArray("point_count:1\n1\t2\t3\t\n"));
    }

    // The export writes processed X and Y only, shortest exact text.
    void columnsExportText()
    {
        ContourTrace trace;
        append(trace, {0.1, 0.2, 500});
        append(trace, {100000.5, -1e-7, 400});
        append(trace, {3, 4, 300});
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        writeColumnsPoints(&buffer, &trace);
        QCOMPARE(buffer.data(), QByteArray("0.1\t0.2\t\n100000.5\t-1e-07\t\n3\t4\t\n"));
    }

    // The writers' number text is exactly traceNumberText over every kind of double.
    void fastNumberTextEqualsTraceNumberText()
    {
        std::mt19937_64 random(777);
        std::uniform_int_distribution<int> exponent(-330, 310);
        std::uniform_real_distribution<double> mantissa(1.0, 10.0);
        std::uniform_int_distribution<std::uint64_t> bits;
        QVector<double> values {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                100000.5,
                                1e-5,
                                1e-4,
                                0.0001234,
                                2.5e6,
                                3e5,
                                1e15,
                                1e16,
                                1e21,
                                1e100,
                                5e-324,
                                1.7976931348623157e308,
                                0.1 + 0.2,
                                1.0 / 3.0,
                                123456789012.0,
                                12345678901234567890.0,
                                std::nan(""),
                                HUGE_VAL,
                                -HUGE_VAL};
        for (int i = 0; i < 200000; ++i) {
            const double magnitude = mantissa(random) * std::pow(10.0, exponent(random));
            values << (i % 2 ? magnitude : -magnitude);
            values << std::round(magnitude) << std::round(mantissa(random) * 1e6) / 1e3;
            double raw;
            const std::uint64_t pattern = bits(random);
            std::memcpy(&raw, &pattern, sizeof raw);
            values << raw;
        }
        for (int e = -330; e <= 310; ++e) {
            values << std::pow(10.0, e) << 3 * std::pow(10.0, e) << 25 * std::pow(10.0, e)
                   << 123456 * std::pow(10.0, e);
        }
        for (double value : qAsConst(values)) {
            QByteArray fast;
            appendTraceNumber(fast, value);
            if (fast != traceNumberText(value).toLatin1()) {
                QFAIL(qPrintable(QStringLiteral("%1: %2 instead of %3")
                                     .arg(value, 0, 'g', 17)
                                     .arg(QString::fromLatin1(fast), traceNumberText(value))));
            }
        }
    }

    void failedWriteIsReported()
    {
        ProfileTrace trace;
        QVERIFY(!writeTraceFile(QStringLiteral("/nonexistent-dir/trace.txt"), &trace));
        QVERIFY(!writeColumnsExport(QStringLiteral("/nonexistent-dir/points.txt"), &trace));
    }

    // A failed save leaves the previous file as it was.
    void existingFileIsReplacedWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.txt"));
        ProfileTrace trace;
        trace.setType(PROFILE);
        append(trace, {1, 2});
        QVERIFY(writeTraceFile(path, &trace));
        append(trace, {3, 4});
        QVERIFY(writeTraceFile(path, &trace));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().endsWith("point_count:2\n1\t2\t\n3\t4\t\n"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {"t.txt"});
    }

    // A save that cannot be written whole (here the file size limit of the process) reports the
    // failure, logs it and leaves the previous file as it was, without a temporary file. The
    // limit applies to the log as well, so it stays above the log's size.
    void failedSaveKeepsThePreviousFile_data()
    {
        QTest::addColumn<bool>("native");
        QTest::addColumn<int>("samples");
        QTest::addColumn<qint64>("limit");
        // A small file is written from the write buffer only when it is committed.
        QTest::newRow("native, buffered") << true << 300 << qint64(4096);
        QTest::newRow("native, first chunk") << true << 40000 << qint64(4096);
        QTest::newRow("native, later chunk") << true << 40000 << qint64(3 * 65536 + 1234);
        QTest::newRow("export, buffered") << false << 300 << qint64(4096);
        QTest::newRow("export, first chunk") << false << 40000 << qint64(4096);
        QTest::newRow("export, later chunk") << false << 40000 << qint64(3 * 65536 + 1234);
    }

    void failedSaveKeepsThePreviousFile()
    {
        QFETCH(bool, native);
        QFETCH(int, samples);
        QFETCH(qint64, limit);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.txt"));
        const auto save = [native, &path](const ProfileTrace &trace) {
            return native ? writeTraceFile(path, &trace) : writeColumnsExport(path, &trace);
        };
        ProfileTrace previous;
        previous.setType(PROFILE);
        append(previous, {1, 2});
        QVERIFY(save(previous));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        ProfileTrace large;
        large.setType(PROFILE);
        for (int i = 0; i < samples; ++i)
            append(large, {i + 1.0 / 3.0, std::sin(i) * 1000});
        const testsupport::ChildResult result
            = testsupport::runWithFileSizeLimit(limit, [&] { return save(large); });
        QCOMPARE(int(result), int(testsupport::ChildResult::False));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {"t.txt"});
        QFile log(QString::fromStdString(logger.filePath()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains(("ERROR: Can't write file " + path).toUtf8()));
        // Without the limit the same save goes through.
        QVERIFY(save(large));
    }

    // Rows of native files: numbers alone between blanks, read as QTextStream reads them, only
    // faster, one for each channel of the trace. A row with anything else in place of a number
    // (a decimal comma, a stray character, a word after the numbers), a row with fewer numbers
    // than the trace has channels, and a blank line among the counted rows are refused with
    // their line, not read as far as they go with zeros for the rest. Numbers after the channels
    // are no part of the trace: the row is read, and the read tells the line.
    void rowNumbers_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("detail");
        for (const char *row :
             {"1 2", "1.5e3\t-2.25E-2", "  +3  .5", "5. 6", "-0 0", "1e308 -1e-308",
              "12345678901234567890123 1", "0.1000000000000000055511151231257827 3",
              "4.9406564584124654e-324 1", "3\v4", "1E+05 -.25", "00012 0.000", "-.5 -5.",
              "-12345678.900000001\t.0"})
            QTest::newRow(row) << QByteArray(row) << QString();
        // Around the bounds of the plain numbers read without std::from_chars: digits that make
        // 2^53 and one more, 19 and 20 digits, 22 and 23 digits after the point, and digits beyond
        // 2^53 that a double holds only rounded (rounded again by the division, they would read
        // one unit off).
        for (const char *row :
             {"9007199254740992 -9007199254740993", "0.9007199254740993 900719925474099.2",
              "1234567890123456789 0.1234567890123456789", "00000000000000000000012.5 -0.000",
              "0.0000000000000000000001 0.00000000000000000000001",
              "1.0000000000000000000001 -123.456", "4503599627370497.5 0.3",
              "44667375401.9253276 0.757882906889920186"})
            QTest::newRow(row) << QByteArray(row) << QString();
        QTest::newRow("1 2 3 4") << QByteArray("1 2 3 4")
                                 << "not read: numbers after the channels from line 4";
        const QString notANumber = QStringLiteral("line 4: not a number");
        for (const char *row :
             {"1,5 2",  "1 2,5", "12abc 3", "1 12.5abc", "1-2",     "1e 2",  "1e+ 2", ".e1 2",
              "0x10 1", "+-1 2", "--1",     "1.2.3 4",   "1e5.5 3", "e5 1",  "2 x",   "- 5",
              "5.-1 2", "-5- 2", "1 2.5.",  ". 1",       "1 2 ok",  "1 2 3x"})
            QTest::newRow(row) << QByteArray(row) << notANumber;
        QTest::newRow("NUL after a number") << QByteArray("1 2\0", 4) << notANumber;
        QTest::newRow("NUL after the numbers") << QByteArray("1 2 \0", 5) << notANumber;
        QTest::newRow("NUL before a number") << QByteArray("1 \0002", 4) << notANumber;
        QTest::newRow("empty line") << QByteArray() << "line 4: no number";
        QTest::newRow("blanks") << QByteArray("\t ") << "line 4: no number";
        QTest::newRow("one number")
            << QByteArray("7") << "line 4: fewer numbers than the 2 channels";
    }
    void rowNumbers()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, detail);
        ProfileTrace trace;
        const TraceReadResult result
            = readNative("trace_type:PROFILE\npoint_count:3\n1 1\n" + row + "\n2 2\n", trace);
        if (!result.ok()) {
            QCOMPARE(result.status, TraceReadResult::BadNumber);
            QCOMPARE(result.detail, detail);
            QCOMPARE(trace.rawData->at(0), QVector<double> {1.0});
            return;
        }
        QCOMPARE(result.detail, detail);
        QCOMPARE(result.unread.columnsLine, detail.isEmpty() ? 0 : 4);
        QCOMPARE(trace.rawData->at(0).size(), 3);
        QVERIFY2(readAsTextStream(trace, 1, row), row.constData());
    }

    void randomNumbersAsTextStream()
    {
        std::mt19937_64 random(12345);
        std::uniform_int_distribution<int> exponent(-300, 300);
        std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
        QByteArray content = "trace_type:PROFILE\npoint_count:3000\n";
        QVector<QByteArray> rows;
        for (int i = 0; i < 3000; ++i) {
            const double a = mantissa(random) * std::pow(10.0, exponent(random) / 10);
            const double b = mantissa(random);
            const char format = "gef"[i % 3];
            const QByteArray row = QByteArray::number(a, 'g', 17) + "\t"
                + QByteArray::number(b, format, i % 20) + "\t";
            rows << row;
            content += row + "\n";
        }
        ProfileTrace trace;
        QVERIFY(readNative(content, trace).ok());
        QCOMPARE(trace.rawData->at(0).size(), 3000);
        for (int i = 0; i < 3000; ++i)
            QVERIFY2(readAsTextStream(trace, i, rows.at(i)), rows.at(i).constData());
    }

    // A number that is not finite is refused in every format, also where QTextStream would give
    // one (nan, inf) and where it would give 0 (too large for a double).
    void nonFiniteNumbersAreErrors_data()
    {
        QTest::addColumn<QByteArray>("row");
        for (const char *row : {"nan 1", "1 inf", "-inf 2", "NaN 3", "1e999 1", "1 -1e400",
                                "12345678901234567890e300 2", "infinite 3", "nano 3"})
            QTest::newRow(row) << QByteArray(row);
    }

    // A number too small for a double is the double nearest to it, 0, in every format; one too
    // large is refused, with its own reason.
    void numbersBeyondTheRangeOfDouble_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<bool>("zero");
        for (const char *number : {"1e-400", "-1e-400", "2E-324", "0.000001e-320", "123456789e-340",
                                   "1e-99999999999999999999"})
            QTest::newRow(number) << QByteArray(number) << true;
        for (const char *number :
             {"1e400", "-1e309", "0.001e312", "1000000e303", "1e99999999999999999999"})
            QTest::newRow(number) << QByteArray(number) << false;
    }
    void numbersBeyondTheRangeOfDouble()
    {
        QFETCH(QByteArray, number);
        QFETCH(bool, zero);
        ProfileTrace native;
        const TraceReadResult result
            = readNative("trace_type:PROFILE\npoint_count:2\n5 5\n6 " + number + "\t\n", native);
        ContourTrace columns;
        const TraceReadResult column = readColumns("5 5\n6 " + number + "\n", columns);
        if (zero) {
            QVERIFY2(result.ok(), qPrintable(result.detail));
            QCOMPARE(native.rawData->at(1), QVector<double>({5.0, 0.0}));
            QVERIFY(column.ok());
            QCOMPARE(columns.rawData->at(1), QVector<double>({5.0, 0.0}));
            return;
        }
        QCOMPARE(result.status, TraceReadResult::BadNumber);
        QCOMPARE(result.detail, QStringLiteral("line 4: number out of range"));
        QCOMPARE(native.rawData->at(0), QVector<double>({5.0}));
        QCOMPARE(column.status, TraceReadResult::BadNumber);
    }
    void nonFiniteNumbersAreErrors()
    {
        QFETCH(QByteArray, row);
        ProfileTrace native;
        const TraceReadResult result
            = readNative("trace_type:PROFILE\npoint_count:2\n5 5\n" + row + "\n", native);
        QCOMPARE(result.status, TraceReadResult::BadNumber);
        QCOMPARE(native.rawData->at(0), QVector<double>({5.0}));
        ContourTrace columns;
        QCOMPARE(readColumns("5 5\n" + row + "\n", columns).status, TraceReadResult::BadNumber);
        QCOMPARE(columns.rawData->at(0), QVector<double>({5.0}));
    }

    // Column files refuse any token that is not a number; missing trailing numbers are 0.
    void columnRows_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("samples");
        QTest::newRow("decimal comma") << QByteArray("1,5 2\n") << false << 0;
        QTest::newRow("trailing word") << QByteArray("1 2 x\n") << false << 0;
        QTest::newRow("fourth token ignored") << QByteArray("1 2 3 x\n") << true << 1;
        QTest::newRow("one number") << QByteArray("1\n2\n") << true << 2;
        QTest::newRow("no final line feed") << QByteArray("1 2\n2 3") << true << 2;
        QTest::newRow("only blank lines") << QByteArray("\n \r\n\t\n") << false << 0;
        QTest::newRow("NUL bytes") << QByteArray("1 2\n\0\0\n", 7) << false << 1;
    }
    void columnRows()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, ok);
        QFETCH(int, samples);
        ContourTrace trace;
        QCOMPARE(readColumns(content, trace).ok(), ok);
        QCOMPARE(trace.rawData->at(0).size(), samples);
        QCOMPARE(trace.type, int(CONTOUR));
    }

    void firstLineKinds_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("type");
        QTest::newRow("profile") << QByteArray("trace_type:PROFILE\n") << int(PROFILE);
        QTest::newRow("end of file") << QByteArray("trace_type:PROFILE") << int(PROFILE);
        QTest::newRow("CRLF") << QByteArray("trace_type:CONTOUR\r\nx") << int(CONTOUR);
        QTest::newRow("BOM and blanks")
            << QByteArray("\xEF\xBB\xBF trace_type : CONTOURPROF \n") << int(CONTOURPROF);
        QTest::newRow("additional")
            << QByteArray("trace_type:ADDITIONAL_TRACE\n") << int(ADDITIONAL_TRACE);
        QTest::newRow("UTF-16") << QByteArray("\xFF\xFEt\0r\0a\0c\0e\0_\0t\0y\0p\0e\0:\0P\0R\0O\0F"
                                              "\0I\0L\0E\0\n\0",
                                              40)
                                << int(PROFILE);
        QTest::newRow("lower case") << QByteArray("trace_type:profile\n") << -1;
        QTest::newRow("word alone") << QByteArray("PROFILE\n") << -1;
        QTest::newRow("other key") << QByteArray("type:PROFILE\n") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("numbers") << QByteArray("1 2 3\n") << -1;
        QTest::newRow("no line feed in a long file")
            << QByteArray("trace_type:PROFILE") + QByteArray(1 << 20, ' ') << int(PROFILE);
    }
    void firstLineKinds()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, type);
        QBuffer buffer(&content);
        buffer.open(QIODevice::ReadOnly);
        QCOMPARE(traceTypeOfFirstLine(buffer), type);
    }

    // Lines longer than the reader's chunk and files of many chunks are read whole.
    // Lines that cross the reader's 1 MiB chunks: a long header value right across the first
    // boundary, then rows over several chunks.
    void longLinesAndChunks()
    {
        QByteArray content = "trace_type:PROFILE\n";
        for (int i = 0; i < 1030; ++i)
            content += "k" + QByteArray::number(i) + ":" + QByteArray(1000, 'v') + "\n";
        QVERIFY(content.size() < (1 << 20));
        content += "unknown:" + QByteArray(kMaxHeaderLineLength - 8, 'a') + "\n";
        QVERIFY(content.size() > (1 << 20));
        content += "point_count:200000\n";
        for (int i = 0; i < 200000; ++i)
            content += QByteArray::number(i) + "\t" + QByteArray::number(i % 7) + "\t\n";
        ProfileTrace trace;
        QVERIFY(readNative(content, trace).ok());
        QCOMPARE(trace.rawData->at(0).size(), 200000);
        QCOMPARE(trace.rawData->at(0).last(), 199999.0);
        QCOMPARE(trace.rawData->at(1).last(), double(199999 % 7));
    }

    // A long block is read many lines at a time, in pieces side by side: every row is the number
    // its text gives, carriage returns or not, the count ends the block inside a piece, and a
    // line that is no row anywhere (early, late in a piece, in a later part of the file, the
    // last row, a line beyond the bound) fails the read with its line as a line read alone
    // does, keeping the rows before it.
    void rowsReadManyAtATime_data()
    {
        QTest::addColumn<int>("faultRow");
        // The row's text, or what follows the row's own text when `appended`.
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<bool>("appended");
        QTest::addColumn<QString>("detail");
        const auto line = [](int row) {
            return QString::number(4 + row);
        };
        QTest::newRow("every row read") << -1 << QByteArray() << false << QString();
        QTest::newRow("numbers after the channels far into the file")
            << 250003 << QByteArray("7.5\t-1e3") << true
            << QStringLiteral("not read: numbers after the channels from line %1")
                   .arg(line(250003));
        QTest::newRow("blank line late in a piece")
            << 149999 << QByteArray(" ") << false
            << QStringLiteral("line %1: no number").arg(line(149999));
        QTest::newRow("one number far into the file")
            << 250001 << QByteArray("1\t") << false
            << QStringLiteral("line %1: fewer numbers than the 2 channels").arg(line(250001));
        QTest::newRow("decimal comma early")
            << 10 << QByteArray("0,5\t1") << false
            << QStringLiteral("line %1: not a number").arg(line(10));
        QTest::newRow("stray character late in a piece")
            << 149999 << QByteArray("1\t2x") << false
            << QStringLiteral("line %1: not a number").arg(line(149999));
        QTest::newRow("infinity far into the file")
            << 250001 << QByteArray("1\tinf") << false
            << QStringLiteral("line %1: number not finite").arg(line(250001));
        QTest::newRow("last row") << 299999 << QByteArray("1;2") << false
                                  << QStringLiteral("line %1: not a number").arg(line(299999));
        QTest::newRow("line beyond the bound")
            << 200000 << QByteArray("1\t2") + QByteArray(kMaxTraceLineLength, ' ') << false
            << QStringLiteral("line %1 longer than %2 bytes")
                   .arg(line(200000))
                   .arg(kMaxTraceLineLength);
    }
    void rowsReadManyAtATime()
    {
        QFETCH(int, faultRow);
        QFETCH(QByteArray, fault);
        QFETCH(bool, appended);
        QFETCH(QString, detail);
        const auto restore = fourThreads();
        constexpr int kRows = 300000;
        QByteArray content = "trace_type:PROFILE\naddittional_trace_count:1\npoint_count:"
            + QByteArray::number(kRows) + "\n";
        QVector<QByteArray> rows(kRows);
        for (int i = 0; i < kRows; ++i) {
            rows[i] = QByteArray::number(i * 0.01, 'f', 2) + "\t"
                + QByteArray::number(20 * std::sin(i * 1e-4) + 0.05 * std::sin(i * 2.9), 'f', 5)
                + "\t";
            content += i != faultRow ? rows.at(i) : appended ? rows.at(i) + fault : fault;
            content += i % 7 == 3 ? "\r\n" : "\n";
        }
        content += "trace_type:ADDITIONAL_TRACE\npoint_count:2\n7 8\n9 10\n";
        ProfileTrace trace;
        const TraceReadResult result = readNative(content, trace);
        const auto children = qScopeGuard([&trace] { qDeleteAll(trace.additionalTraces); });
        const int kept = faultRow < 0 || appended ? kRows : faultRow;
        if (kept == kRows) {
            QVERIFY2(result.ok(), qPrintable(result.detail));
            QCOMPARE(result.detail, detail);
            QCOMPARE(trace.additionalTraces.size(), 1);
            QCOMPARE(trace.additionalTraces.first()->rawData->at(1), QVector<double>({8.0, 10.0}));
        } else {
            QVERIFY(!result.ok());
            QCOMPARE(result.detail, detail);
        }
        QCOMPARE(trace.rawData->at(0).size(), kept);
        for (int i = 0; i < kept; ++i) {
            const QList<QByteArray> numbers = rows.at(i).split('\t');
            if (trace.rawData->at(0).at(i) != numbers.at(0).toDouble()
                || trace.rawData->at(1).at(i) != numbers.at(1).toDouble())
                QFAIL(qPrintable(QStringLiteral("row %1 read as %2 %3")
                                     .arg(i)
                                     .arg(trace.rawData->at(0).at(i))
                                     .arg(trace.rawData->at(1).at(i))));
        }
    }

    // A number is read as the C library's strtod reads it, to the last bit and with its sign:
    // a point right before the exponent (C's "%#e", some instruments), an upper-case exponent,
    // a plus sign, and a number below a double's range, which is a zero of its sign. In a native
    // row and in a column file alike.
    void numbersAsTheCLibraryReadsThem_data()
    {
        QTest::addColumn<QByteArray>("number");
        for (const char *number : {"5.e-1", "+5.e0", "1.E+05", "-5.E-1", "0.e0", "7.e+2", "5.",
                                   "-1e-400", "1e-400", "-0.000e-999", "+.5E1", "-2.5e-324"})
            QTest::newRow(number) << QByteArray(number);
    }
    void numbersAsTheCLibraryReadsThem()
    {
        QFETCH(QByteArray, number);
        const double expected = std::strtod(number.constData(), nullptr);
        const auto sameBits = [expected](double value) {
            return std::memcmp(&value, &expected, sizeof value) == 0;
        };
        ProfileTrace native;
        const TraceReadResult result
            = readNative("trace_type:PROFILE\npoint_count:2\n5 5\n6\t" + number + "\t\n", native);
        QVERIFY2(result.ok(), qPrintable(result.detail));
        QVERIFY2(sameBits(native.rawData->at(1).at(1)),
                 qPrintable(QString::number(native.rawData->at(1).at(1), 'g', 17)));
        ContourTrace columns;
        QVERIFY(readColumns("5 5\n6 " + number + "\n", columns).ok());
        QVERIFY(sameBits(columns.rawData->at(1).at(1)));
    }

    // A counted block long enough to be read side by side takes its count of rows and not one
    // more, wherever in a piece the count ends, however many rows follow; the rows after it are
    // told. Blank lines between point_count and the first row are no rows, side by side too.
    void countedBlockTakesItsCountSideBySide_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("more");
        QTest::addColumn<QByteArray>("blanks");
        QTest::newRow("16 384 and one more") << 16384 << 1 << QByteArray();
        QTest::newRow("20 000 and 5 000 more") << 20000 << 5000 << QByteArray();
        QTest::newRow("70 001 and 30 000 more") << 70001 << 30000 << QByteArray();
        QTest::newRow("20 000, blank lines first") << 20000 << 0 << QByteArray("\n \r\n");
        QTest::newRow("20 000 and 100, blank lines first") << 20000 << 100 << QByteArray("\t\n\n");
    }
    void countedBlockTakesItsCountSideBySide()
    {
        QFETCH(int, count);
        QFETCH(int, more);
        QFETCH(QByteArray, blanks);
        const auto restore = fourThreads();
        const QByteArray header
            = "trace_type:PROFILE\npoint_count:" + QByteArray::number(count) + "\n" + blanks;
        QByteArray content = header;
        for (int i = 0; i < count + more; ++i)
            content += QByteArray::number(i) + "\t" + QByteArray::number(i % 13) + "\t\n";
        ProfileTrace trace;
        const TraceReadResult result = readNative(content, trace);
        QVERIFY2(result.ok(), qPrintable(result.detail));
        QCOMPARE(trace.rawData->at(0).size(), count);
        QCOMPARE(trace.rawData->at(0).last(), double(count - 1));
        QCOMPARE(trace.rawData->at(1).last(), double((count - 1) % 13));
        const int firstRowLine = header.count('\n') + 1;
        QCOMPARE(result.unread.rowsLine, more > 0 ? firstRowLine + count : 0);
    }

    // The rows of the main block: point_count rows, or without the key the lines up to the first
    // blank one. A count of 0 or below takes none, whatever follows, and a main trace without a
    // sample is no trace: the file is refused as empty.
    void mainBlockRowCount_data()
    {
        QTest::addColumn<QByteArray>("countLine");
        QTest::addColumn<int>("samples");
        QTest::newRow("count 2") << QByteArray("point_count:2\n") << 2;
        QTest::newRow("count 0") << QByteArray("point_count:0\n") << 0;
        QTest::newRow("negative count") << QByteArray("point_count:-3\n") << 0;
        QTest::newRow("count not a number") << QByteArray("point_count:many\n") << 0;
        QTest::newRow("no count") << QByteArray() << 3;
        QTest::newRow("no count, a blank line first") << QByteArray("\n") << 0;
        // Blank lines between point_count and the first row are no rows; a header line after a
        // blank line goes on with the header.
        QTest::newRow("count 3, blank lines first") << QByteArray("point_count:3\n\n \t\n") << 3;
        QTest::newRow("count after a blank line") << QByteArray("speed:1\n\npoint_count:2\n") << 2;
    }
    void mainBlockRowCount()
    {
        QFETCH(QByteArray, countLine);
        QFETCH(int, samples);
        ProfileTrace trace;
        const TraceReadResult result
            = readNative("trace_type:PROFILE\n" + countLine + "1 1\n2 2\n3 3\n\n4 4\n", trace);
        QCOMPARE(result.status, samples > 0 ? TraceReadResult::Ok : TraceReadResult::Empty);
        QCOMPARE(trace.rawData->at(0).size(), samples);
    }

    // Every file of the shared table of refused files is refused by the reader the file provider
    // chooses for it (by its type line, else by its extension), with the status that gives its
    // reason, and the trace keeps no additional trace.
    void refusedFilesThroughTheirReader_data() { testsupport::addBadTraceFileRows(); }
    void refusedFilesThroughTheirReader()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, suffix);
        std::unique_ptr<AbstractTrace> trace;
        if (kind == PROFILE)
            trace = std::make_unique<ProfileTrace>();
        else
            trace = std::make_unique<ContourTrace>();
        QBuffer buffer(&content);
        buffer.open(QIODevice::ReadOnly);
        const int type = traceTypeOfFirstLine(buffer);
        buffer.seek(0);
        const Settings settings = Settings::snapshot();
        TraceReadResult result;
        if (type >= 0)
            result = readNativeTrace(buffer, QStringLiteral("bad") + suffix, *trace, settings, {});
        else if (suffix == QLatin1String(".T46"))
            result = readBinaryContour(buffer, *trace, settings, {});
        else
            result = readNumberColumns(buffer, *trace, settings, {});
        if (auto *profile = dynamic_cast<ProfileTrace *>(trace.get()))
            qDeleteAll(profile->additionalTraces);
        QVERIFY2(!result.ok(), "read as a trace");
        QCOMPARE(int(result.status), status);
    }

    // The main header and every additional trace's block header are read by one rule: a key is
    // the text before the first ':' (a creation date keeps its time), blanks around key and
    // value do not count, a later line of a key wins, unknown keys and lines of several colons
    // are no harm, and the header ends with its point_count line or before its first row.
    void oneRuleForEveryHeader_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("controller");
        const QDateTime date(QDate(2024, 3, 5), QTime(14, 7, 9));
        QTest::newRow("as written")
            << QByteArray("controler_name:Иванов\ncreation_date:05-03-2024 14:07:09\n") << date
            << "Иванов";
        QTest::newRow("blanks around the colon")
            << QByteArray("  controler_name : Иванов \n creation_date :  05-03-2024 14:07:09\n")
            << date << "Иванов";
        QTest::newRow("a later line wins")
            << QByteArray("creation_date:01-01-2000 00:00:00\ncontroler_name:Петров\n"
                          "creation_date:05-03-2024 14:07:09\ncontroler_name:Иванов\n")
            << date << "Иванов";
        QTest::newRow("unknown keys and colons in a value")
            << QByteArray("note:a:b:c\ncontroler_name:Иванов: старший\n"
                          "creation_date:05-03-2024 14:07:09\n")
            << date << "Иванов: старший";
        QTest::newRow("no date, no controller")
            << QByteArray() << QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0)) << "no name";
        QTest::newRow("a date that does not parse")
            << QByteArray("creation_date:5 марта\n") << QDateTime() << "no name";
    }
    void oneRuleForEveryHeader()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QDateTime, date);
        QFETCH(QString, controller);
        // The lines in the main header and in both additional traces' headers; the first block
        // ends with its point_count line, the second before its first row.
        const QByteArray content = "trace_type:PROFILE\n" + lines
            + "addittional_trace_count:2\npoint_count:1\n1\t2\t\n"
              "trace_type:ADDITIONAL_TRACE\n"
            + lines + "point_count:2\n3\t4\t\n5\t6\t\ntrace_type:ADDITIONAL_TRACE\n" + lines
            + "point_count:1\n7\t8\t\n";
        ProfileTrace trace;
        const TraceReadResult result = readNative(content, trace);
        const QVector<ProfileTrace *> children = trace.additionalTraces;
        const auto cleanup = qScopeGuard([&children] { qDeleteAll(children); });
        QVERIFY2(result.ok(), qPrintable(result.detail));
        QCOMPARE(trace.creationDate, date);
        QCOMPARE(trace.controllerName, controller);
        QCOMPARE(children.size(), 2);
        QCOMPARE(children.at(0)->rawData->at(0), QVector<double>({3.0, 5.0}));
        QCOMPARE(children.at(1)->rawData->at(1), QVector<double>({8.0}));
        for (const ProfileTrace *child : children)
            QCOMPARE(child->creationDate, date);
    }

    // Every trace of a family keeps its own creation date through a write and a read, while the
    // family's cut-off, speed and controller are the main trace's.
    void familyDatesReadBack()
    {
        ProfileTrace main;
        main.setType(PROFILE);
        main.filterLength = 2500;
        main.speed = 0.5;
        main.controllerName = QStringLiteral("Петров");
        main.creationDate = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
        append(main, {0, 1});
        std::vector<std::unique_ptr<ProfileTrace>> children;
        for (int k = 0; k < 2; ++k) {
            children.push_back(std::make_unique<ProfileTrace>());
            ProfileTrace &child = *children.back();
            child.setType(ADDITIONAL_TRACE);
            child.filterLength = 2500;
            child.speed = 0.5;
            child.controllerName = main.controllerName;
            child.creationDate = main.creationDate.addSecs(3600 * (k + 1) + 7);
            append(child, {0, double(k)});
            main.addAdditionalTrace(&child);
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("family.txt"));
        QVERIFY(writeTraceFile(path, &main));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        ProfileTrace back;
        const TraceReadResult result = readNativeTrace(file, path, back, Settings::snapshot(), {});
        const QVector<ProfileTrace *> read = back.additionalTraces;
        const auto cleanup = qScopeGuard([&read] { qDeleteAll(read); });
        QVERIFY2(result.ok(), qPrintable(result.detail));
        QCOMPARE(back.creationDate, main.creationDate);
        QCOMPARE(read.size(), 2);
        for (int k = 0; k < 2; ++k) {
            QCOMPARE(read.at(k)->creationDate, children.at(k)->creationDate);
            QCOMPARE(read.at(k)->filterLength, 2500.0);
            QCOMPARE(read.at(k)->speed, 0.5);
            QCOMPARE(read.at(k)->controllerName, QStringLiteral("Петров"));
        }
    }

    // A trace read from a file is written back through the header the file held: every line in
    // its place, as it was, with the values the program changed (a cut-off, a console, the count
    // of additional traces) written into their own line and nothing else touched. Lines the
    // program does not know, values it cannot parse, an additional block's own operator, a key
    // written twice (the later line is read, and takes a change), blanks around a value and
    // blank lines stay; a key the file lacks is added only when its value changes. The rows are
    // the program's. `change`: "cut-off" (0.25 mm for the family), "console" (radii 42 µm),
    // "remove" (the first additional trace taken out), "none".
    void headerKeptThroughARewrite_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QByteArray>("rewritten");
        const QByteArray rows = "0\t1\t\n2.5\t1.5\t\n5\t-2\t\n";
        const auto profile = [&rows](const QByteArray &middle, const QByteArray &filter) {
            return "trace_type:PROFILE\nspeed:0.5\n" + filter + "\n" + middle
                + "controler_name:Иванов\ncreation_date:05-03-2024 14:07:09\n"
                  "addittional_trace_count:0\npoint_count:3\n"
                + rows;
        };
        const auto cutOff = [&profile](const QByteArray &middle) {
            return QList<QByteArray> {profile(middle, "filter:800"), profile(middle, "filter:250")};
        };
        const auto add = [](const char *name, const QList<QByteArray> &files, const char *change) {
            QTest::newRow(name) << files.at(0) << QString::fromLatin1(change) << files.at(1);
        };
        add("a line the program does not know", cutOff("sample:Вал 12, партия 7\n"), "cut-off");
        {
            const QByteArray file = profile("sample:Вал 12, партия 7\n\n", "filter:800");
            add("nothing changed", {file, file}, "none");
        }
        {
            QByteArray file = profile("", "filter:800");
            file.replace("creation_date:05-03-2024 14:07:09", "creation_date:2025-03-05 14:07:09");
            QByteArray after = file;
            after.replace("filter:800", "filter:250");
            add("a date in another layout", {file, after}, "cut-off");
        }
        add("a key written twice", cutOff("speed:1\n"), "cut-off");
        {
            const QByteArray file = profile("", "  filter :\t800  ");
            add("blanks around the key and the value", {file, profile("", "  filter :\t250  ")},
                "cut-off");
        }
        {
            QByteArray file = profile("\n", "filter:800");
            file.replace("point_count:3\n", "point_count:3\n\n \t\n");
            QByteArray after = file;
            after.replace("filter:800", "filter:250");
            add("blank lines inside the header and before the rows", {file, after}, "cut-off");
        }
        {
            const QByteArray file = "trace_type:PROFILE\nspeed:0.5\ncontroler_name:Иванов\n"
                                    "point_count:3\n"
                + rows;
            const QByteArray after = "trace_type:PROFILE\nspeed:0.5\nfilter:250\n"
                                     "controler_name:Иванов\npoint_count:3\n"
                + rows;
            add("a key the file lacks, changed", {file, after}, "cut-off");
        }
        {
            // The main header without point_count: the rows run up to a blank line.
            const QByteArray file = "trace_type:PROFILE\nsample:7\nfilter:800\n" + rows + "\n";
            const QByteArray after
                = "trace_type:PROFILE\nsample:7\nfilter:250\npoint_count:3\n" + rows;
            add("rows up to a blank line", {file, after}, "cut-off");
        }
        {
            const QByteArray block = "trace_type:ADDITIONAL_TRACE\nspeed:0.5\nfilter:800\n"
                                     "controler_name:Петров П.П.\n"
                                     "creation_date:05-03-2024 14:21:40\npoint_count:2\n"
                                     "7\t8\t\n9\t10\t\n";
            QByteArray file = profile("", "filter:800") + "\n" + block;
            file.replace("addittional_trace_count:0", "addittional_trace_count:1");
            QByteArray after = file;
            after.replace("filter:800", "filter:250");
            add("an additional block naming its own operator", {file, after}, "cut-off");
            QByteArray removed = profile("", "filter:800");
            add("an additional trace taken out", {file, removed}, "remove");
        }
        {
            const QByteArray contour = "trace_type:CONTOUR\ncomment:шаблон Б-4\nneedle_pressing:d\n"
                                       "tool_head_radius_down:25\ntool_head_radius_up:25\n"
                                       "double_sided_probe_high:0\nneedle_bias:0\n"
                                       "rack_perpendicular:0\nx_axis_compression_ratio:1\n"
                                       "y_axis_compression_ratio:1\ndisplacement_coefficient:0\n"
                                       "roughness_ratio:1\nmeasurement_mode:1\n"
                                       "controler_name:Иванов\n"
                                       "creation_date:05-03-2024 14:07:09\npoint_count:2\n"
                                       "0\t1\t2\t\n5\t6\t7\t\n";
            QByteArray after = contour;
            after.replace("radius_down:25", "radius_down:42");
            after.replace("radius_up:25", "radius_up:42");
            after.replace("double_sided_probe_high:0", "double_sided_probe_high:22");
            after.replace("roughness_ratio:1", "roughness_ratio:6.2");
            add("a line the program does not know in a contour", {contour, after}, "console");
        }
        {
            // Another program's line ends: the header's lines are kept, the program's line
            // ends written.
            QByteArray file = profile("sample:Вал 12\n", "filter:800");
            QByteArray after = file;
            after.replace("filter:800", "filter:250");
            file.replace("\n", "\r\n");
            add("carriage returns", {file, after}, "cut-off");
        }
    }
    void headerKeptThroughARewrite()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, change);
        QFETCH(QByteArray, rewritten);
        const NativeRead read(content);
        AbstractTrace *trace = read.trace.get();
        ProfileTrace *profile = read.profile;
        QVERIFY2(read.result.ok() && !read.result.unread.any(), qPrintable(read.result.detail));
        QVERIFY(trace->fileHeader);
        if (content.contains("speed:1\n"))
            QCOMPARE(profile->speed, 1.0);
        std::unique_ptr<ProfileTrace> removed;
        if (change == QLatin1String("cut-off")) {
            profile->filterLength = 250;
        } else if (change == QLatin1String("console")) {
            ConsoleParams console;
            console.tool_head_radius_down = 42;
            console.tool_head_radius_up = 42;
            static_cast<ContourTrace *>(trace)->takeProbeValues(console);
        } else if (change == QLatin1String("remove")) {
            removed.reset(profile->additionalTraces.first());
            profile->removeAdditionalTrace(removed->id);
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kept.txt"));
        QVERIFY(writeTraceFile(path, trace));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QCOMPARE(QString::fromUtf8(written), QString::fromUtf8(rewritten));

        // The file written reads back as the trace was.
        const NativeRead back(written);
        QVERIFY2(back.result.ok() && !back.result.unread.any(), qPrintable(back.result.detail));
        QCOMPARE(*back.trace->rawData, *trace->rawData);
        QCOMPARE(traceHeaderText(back.trace.get()), traceHeaderText(trace));
        if (profile) {
            QCOMPARE(back.profile->additionalTraces.size(), profile->additionalTraces.size());
            for (int k = 0; k < profile->additionalTraces.size(); ++k) {
                QCOMPARE(traceHeaderText(back.profile->additionalTraces.at(k)),
                         traceHeaderText(profile->additionalTraces.at(k)));
            }
        }
    }

    // A header longer than a header keeps cannot be written back whole: the file is read in
    // part, told with the line, and the trace keeps no header of the file.
    void headerBeyondWhatIsKept()
    {
        QByteArray content = "trace_type:PROFILE\n";
        int line = 1;
        for (int i = 0; i < 40000; ++i, ++line)
            content += "k" + QByteArray::number(i) + ":v\n";
        content += "point_count:1\n1\t2\t\n";
        ProfileTrace trace;
        const TraceReadResult result = readNative(content, trace);
        QVERIFY2(result.ok(), qPrintable(result.detail));
        QVERIFY(result.unread.unkeptLine > 1 && result.unread.unkeptLine < line);
        QVERIFY2(result.detail.startsWith(QStringLiteral("not read: header lines beyond the")),
                 qPrintable(result.detail));
        QVERIFY(!trace.fileHeader);
        QCOMPARE(trace.rawData->at(0), QVector<double> {1.0});
    }

    // A save cut short (a full disk, a size limit) leaves fewer rows or blocks than the header
    // counts: the read of such a file fails, keeping what it read, instead of passing the rest
    // for the whole trace.
    void fileCutShortIsDamaged_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("at 4096 bytes") << "4096";
        QTest::newRow("at 32768 bytes") << "32768";
        QTest::newRow("after a whole row of the main trace") << "row";
        QTest::newRow("before the first additional trace") << "additional 1";
        QTest::newRow("before the second additional trace") << "additional 2";
        QTest::newRow("inside an additional trace's header") << "header 2";
        QTest::newRow("inside an additional trace's rows") << "rows 2";
        QTest::newRow("whole file") << "whole";
        QTest::newRow("inside the main header") << "main header";
    }
    void fileCutShortIsDamaged()
    {
        QFETCH(QString, where);
        ProfileTrace trace;
        trace.setType(PROFILE);
        for (int i = 0; i < 5000; ++i)
            append(trace, {i * 0.25, std::sin(i) * 100});
        std::vector<std::unique_ptr<ProfileTrace>> children;
        for (int k = 0; k < 2; ++k) {
            children.push_back(std::make_unique<ProfileTrace>());
            children.back()->setType(ADDITIONAL_TRACE);
            for (int i = 0; i < 300; ++i)
                append(*children.back(), {i * 0.25, std::cos(i + k)});
            trace.addAdditionalTrace(children.back().get());
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.txt"));
        QVERIFY(writeTraceFile(path, &trace));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray whole = file.readAll();
        const QByteArray block("trace_type:ADDITIONAL_TRACE");
        const int second = whole.lastIndexOf(block);
        const QMap<QString, int> cuts {
            {"4096", 4096},
            {"32768", 32768},
            {"row", whole.indexOf('\n', 40000) + 1},
            {"additional 1", whole.indexOf(block)},
            {"additional 2", second},
            {"header 2", whole.indexOf("filter:", second)},
            {"rows 2", second + 300},
            {"whole", whole.size()},
            {"main header", whole.indexOf("creation_date:")},
        };
        ProfileTrace read;
        const TraceReadResult result = readNative(whole.left(cuts.value(where)), read);
        qDeleteAll(read.additionalTraces);
        if (where == QLatin1String("whole")) {
            QVERIFY(result.ok());
            QCOMPARE(read.rawData->at(0).size(), 5000);
        } else {
            QCOMPARE(result.status, TraceReadResult::Damaged);
            QVERIFY2(result.detail.contains(QLatin1String("the file ends")),
                     qPrintable(result.detail));
        }
    }

    // An additional block is read by the main block's rule: its point_count rows, or without the
    // key the rows up to a blank line. A block that gives neither a count nor a row is no trace,
    // and blank lines between blocks only separate them. Members: "rows of the main trace/rows
    // of each additional trace", each a count; empty when the file is refused.
    void additionalBlockRows_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("members");
        QTest::addColumn<QString>("detail");
        const QByteArray main = "trace_type:PROFILE\naddittional_trace_count:2\npoint_count:2\n"
                                "1 1\n2 2\n";
        const QByteArray block = "trace_type:ADDITIONAL_TRACE\nspeed:1\n";
        QTest::newRow("rows up to a blank line, then a counted block")
            << main + block + "3 3\n4 4\n5 5\n\n" + block + "point_count:1\n6 6\n"
            << "2/3/1" << QString();
        QTest::newRow("rows up to the end of the file")
            << main + block + "point_count:1\n6 6\n" + block + "3 3\n4 4\n"
            << "2/1/2" << QString();
        QTest::newRow("blank lines between counted blocks") << main + "\n\n" + block
                + "point_count:1\n6 6\n\n \n" + block + "point_count:2\n7 7\n8 8\n\n"
                                                            << "2/1/2" << QString();
        QTest::newRow("a count of 0 says so")
            << main + block + "point_count:0\n" + block + "point_count:1\n6 6\n"
            << "2/0/1" << QString();
        QTest::newRow("no count and no row")
            << main + block + "\n3 3\n" + block + "point_count:1\n6 6\n"
            << QString() << "additional trace 1 holds no row";
        // Rows read up to a blank line must not run into the next header.
        QTest::newRow("rows without count run into the next header") << main + block + "3 3\n4 4\n"
                + block + "point_count:1\n6 6\n" << QString() << "line 10: not a number";
    }
    void additionalBlockRows()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, members);
        QFETCH(QString, detail);
        ProfileTrace trace;
        const TraceReadResult result = readNative(content, trace);
        QStringList counts {QString::number(trace.rawData->at(0).size())};
        for (const ProfileTrace *child : qAsConst(trace.additionalTraces))
            counts << QString::number(child->rawData->at(0).size());
        qDeleteAll(trace.additionalTraces);
        if (members.isEmpty()) {
            QVERIFY(!result.ok());
            QCOMPARE(result.detail, detail);
            return;
        }
        QVERIFY2(result.ok(), qPrintable(result.detail));
        QCOMPARE(counts.join(QLatin1Char('/')), members);
    }

    // Counts are whole numbers within the range of int; one beyond it is damage, not 0.
    void countsBeyondTheIntRange_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("ok");
        QTest::newRow("point_count")
            << QByteArray("trace_type:PROFILE\npoint_count:4294967297\n1 1\n") << false;
        QTest::newRow("negative point_count")
            << QByteArray("trace_type:PROFILE\npoint_count:-99999999999\n1 1\n") << false;
        QTest::newRow("additional count")
            << QByteArray("trace_type:PROFILE\naddittional_trace_count:99999999999999999999999\n"
                          "point_count:1\n1 1\n")
            << false;
        QTest::newRow("additional trace's point_count")
            << QByteArray("trace_type:PROFILE\naddittional_trace_count:1\npoint_count:1\n1 1\n"
                          "trace_type:ADDITIONAL_TRACE\npoint_count:2147483648\n2 2\n")
            << false;
        QTest::newRow("largest int, file too short for it")
            << QByteArray("trace_type:PROFILE\npoint_count:2147483647\n1 1\n") << false;
        QTest::newRow("not a number reads as 0")
            << QByteArray("trace_type:PROFILE\naddittional_trace_count:1\npoint_count:1\n1 1\n"
                          "trace_type:ADDITIONAL_TRACE\npoint_count:1e3\n")
            << true;
    }
    void countsBeyondTheIntRange()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, ok);
        ProfileTrace trace;
        const TraceReadResult result = readNative(content, trace);
        qDeleteAll(trace.additionalTraces);
        QCOMPARE(result.ok(), ok);
        if (!ok)
            QCOMPARE(result.status, TraceReadResult::Damaged);
    }

    // A file of more additional traces than a person records is refused before any is made,
    // whatever their number: 750 000 empty blocks take no more than one.
    void additionalTracesBeyondTheLimit_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("at the limit") << kMaxAdditionalTraces;
        QTest::newRow("one beyond") << kMaxAdditionalTraces + 1;
        QTest::newRow("750 000 empty blocks") << 750000;
    }
    void additionalTracesBeyondTheLimit()
    {
        QFETCH(int, count);
        QByteArray content = "trace_type:PROFILE\naddittional_trace_count:"
            + QByteArray::number(count) + "\npoint_count:1\n1\t2\t\n";
        content.reserve(content.size() + count * 14);
        for (int k = 0; k < count; ++k)
            content += "point_count:0\n";
        ProfileTrace trace;
        QElapsedTimer timer;
        timer.start();
        const TraceReadResult result = readNative(content, trace);
        const int made = trace.additionalTraces.size();
        qDeleteAll(trace.additionalTraces);
        if (count <= kMaxAdditionalTraces) {
            QVERIFY2(result.ok(), qPrintable(result.detail));
            QCOMPARE(made, count);
        } else {
            QCOMPARE(result.status, TraceReadResult::TooLarge);
            QCOMPARE(made, 0);
            QCOMPARE(trace.rawData->at(0).size(), 0);
            // Generous: the refusal comes from the header alone.
            QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        }
    }

    // Samples that the memory available cannot take are refused before any is read, in every
    // format; the count is the header's, or the lines of a file without one. A trace holds at
    // most kMaxTraceSamples samples, whatever the memory.
    void samplesBeyondTheMemoryAreRefused_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("native with point_count") << "native";
        QTest::newRow("native without point_count") << "native rows";
        QTest::newRow("columns") << "columns";
        QTest::newRow("T46") << "T46";
    }
    void samplesBeyondTheMemoryAreRefused()
    {
        QFETCH(QString, format);
        // 10^6 contour samples take 72 MB in the trace; the read is given 24 MB.
        const int samples = 1000000;
        QByteArray content;
        if (format == QLatin1String("T46")) {
            content = QByteArray(440, '\0') + littleEndian(qint32(samples)) + QByteArray(76, '\0')
                + littleEndian(0.5) + QByteArray(172, '\0') + QByteArray(2 * samples, '\1')
                + littleEndian(0.01) + QByteArray(72, '\0');
        } else {
            if (format != QLatin1String("columns")) {
                content = "trace_type:CONTOUR\n";
                if (format == QLatin1String("native"))
                    content += "point_count:" + QByteArray::number(samples) + "\n";
            }
            content.reserve(content.size() + samples * 10);
            for (int i = 0; i < samples; ++i)
                content += QByteArray::number(i) + " 1 0\n";
        }
        const auto read = [&format](QByteArray &bytes, ContourTrace &trace) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            const Settings settings = Settings::snapshot();
            if (format == QLatin1String("T46"))
                return readBinaryContour(buffer, trace, settings, {});
            if (format == QLatin1String("columns"))
                return readNumberColumns(buffer, trace, settings, {});
            return readNativeTrace(buffer, QStringLiteral("mem"), trace, settings, {});
        };

        testsupport::ChildLimits limits;
        limits.addressSpaceHeadroom = 24 << 20;
        const testsupport::ChildResult refused = testsupport::runInChild(limits, [&] {
            ContourTrace trace;
            const TraceReadResult result = read(content, trace);
            return result.status == TraceReadResult::TooLarge
                && result.detail.contains(QLatin1String("MiB of memory available"))
                && trace.rawData->at(0).isEmpty();
        });
        QCOMPARE(int(refused), int(testsupport::ChildResult::True));

        // With the memory there, the same file is read whole.
        ContourTrace trace;
        const TraceReadResult result = read(content, trace);
        QVERIFY2(result.ok(), qPrintable(result.detail));
        QCOMPARE(trace.rawData->at(0).size(), samples);
    }

    void moreSamplesThanATraceHoldsAreRefused()
    {
        // A sparse file: the count of a ".T46" is vouched for by the file's size.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("huge.T46")));
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint32 samples = kMaxTraceSamples + 1;
        file.write(QByteArray(440, '\0') + littleEndian(samples) + QByteArray(76, '\0')
                   + littleEndian(0.5));
        QVERIFY(file.resize(700 + 2 * qint64(samples) + 80));
        QVERIFY(file.seek(0));
        ContourTrace trace;
        const TraceReadResult result = readBinaryContour(file, trace, Settings::snapshot(), {});
        QCOMPARE(result.status, TraceReadResult::TooLarge);
        QVERIFY2(result.detail.contains(QLatin1String("a trace holds")), qPrintable(result.detail));
        QCOMPARE(trace.rawData->at(0).size(), 0);
    }

    void stopRequestEndsTheRead()
    {
        QByteArray content = "trace_type:PROFILE\npoint_count:2000\n";
        for (int i = 0; i < 2000; ++i)
            content += "1\t2\t\n";
        QBuffer buffer(&content);
        buffer.open(QIODevice::ReadOnly);
        ProfileTrace trace;
        int batches = 0;
        TraceReadProgress progress;
        progress.batchReady = [&batches](int, int) {
            ++batches;
        };
        progress.stopRequested = [&batches] {
            return batches == 2;
        };
        const TraceReadResult result
            = readNativeTrace(buffer, QStringLiteral("mem"), trace, Settings::snapshot(), progress);
        QCOMPARE(result.status, TraceReadResult::Cancelled);
        QCOMPARE(trace.rawData->at(0).size(), 1000);
    }

    // A UTF-16 file is decoded before its first row is read: a stop ends the decoding too, so a
    // cancelled read of a large file does not first read it to its end.
    void stopRequestEndsTheDecodingOfAUtf16File()
    {
        QString text = QStringLiteral("trace_type:CONTOUR\n");
        text.reserve(4 << 20);
        while (text.size() < (4 << 20))
            text += QStringLiteral("12.5\t-3.25\t0\t\n");
        QByteArray content = QTextCodec::codecForName("UTF-16LE")->fromUnicode(text);
        content.prepend("\xFF\xFE");
        QBuffer buffer(&content);
        buffer.open(QIODevice::ReadOnly);
        ContourTrace trace;
        TraceReadProgress progress;
        progress.stopRequested = [] {
            return true;
        };
        const TraceReadResult result
            = readNativeTrace(buffer, QStringLiteral("mem"), trace, Settings::snapshot(), progress);
        QCOMPARE(result.status, TraceReadResult::Cancelled);
        QCOMPARE(trace.rawData->at(0).size(), 0);
        // The 8 MB file was left after its first megabyte.
        QVERIFY2(buffer.pos() <= (2 << 20), qPrintable(QString::number(buffer.pos())));
    }

    // A read counts what the processing after it takes (the contour's smoothing filters the
    // whole trace) and is refused before it reads what could not be processed; what fits is read
    // and processed whole within the same limit.
    void processingThatCannotFitIsRefusedBeforeReading_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("headroomMiB");
        QTest::addColumn<bool>("admitted");
        // 2·10^5 contour samples hold 14.4 MB; smoothing them takes about 7 MB more.
        QTest::newRow("native, no room to smooth") << "native" << 18 << false;
        QTest::newRow("T46, no room to smooth") << "T46" << 18 << false;
        QTest::newRow("native, room to smooth") << "native" << 64 << true;
        QTest::newRow("T46, room to smooth") << "T46" << 64 << true;
    }
    void processingThatCannotFitIsRefusedBeforeReading()
    {
        QFETCH(QString, format);
        QFETCH(int, headroomMiB);
        QFETCH(bool, admitted);
        // Read and processed under the limit, the sanitizer's allocator (its redzones and the
        // quarantine of freed blocks) would need far more than the trace.
        if (admitted && !testsupport::kAllocationFailuresReachTheCode)
            SKIP_TEST("The sanitizer's allocator needs far more memory than the trace");
        const int samples = 200000;
        QByteArray content;
        if (format == QLatin1String("T46")) {
            content = QByteArray(440, '\0') + littleEndian(qint32(samples)) + QByteArray(76, '\0')
                + littleEndian(0.5) + QByteArray(172, '\0');
            for (int i = 0; i < samples; ++i)
                content += littleEndian(qint16(i % 2000));
            content += littleEndian(0.01) + QByteArray(72, '\0');
        } else {
            content = "trace_type:CONTOUR\ntool_head_radius_down:20\nmeasurement_mode:0\n"
                      "point_count:"
                + QByteArray::number(samples) + "\n";
            content.reserve(content.size() + samples * 14);
            for (int i = 0; i < samples; ++i) {
                content
                    += QByteArray::number(i * 0.5) + " " + QByteArray::number(i % 2000) + " 0\n";
            }
        }
        // The settings' defaults smooth a contour of measurement mode 0.
        testsupport::ChildLimits limits;
        limits.addressSpaceHeadroom = qint64(headroomMiB) << 20;
        const testsupport::ChildResult result = testsupport::runInChild(limits, [&] {
            QBuffer buffer(&content);
            buffer.open(QIODevice::ReadOnly);
            ContourTrace trace;
            trace.toolHeadRadiusDown = 20.0;
            const Settings settings = Settings::snapshot();
            const TraceReadResult read = format == QLatin1String("T46")
                ? readBinaryContour(buffer, trace, settings, {})
                : readNativeTrace(buffer, QStringLiteral("mem"), trace, settings, {});
            if (!admitted) {
                return read.status == TraceReadResult::TooLarge
                    && read.detail.contains(QLatin1String("MiB of memory available"))
                    && trace.rawData->at(0).isEmpty();
            }
            if (!read.ok() || trace.rawData->at(0).size() != samples)
                return false;
            trace.applyPostProcessors();
            trace.finalizeAfterRead();
            // Smoothed: the ends are trimmed.
            return trace.processedData->at(0).size() < samples
                && trace.processedData->at(0).size() > samples - 100;
        });
        QCOMPARE(int(result), int(testsupport::ChildResult::True));
    }
};

QTEST_GUILESS_MAIN(TestTraceFiles)
#include "tst_TraceFiles.moc"
