// The numbers a trace file gives through the profile window, bit for bit as recorded: the raw and
// processed samples, the roughness and waviness profiles, every parameter value (and the texts of
// the table), the points drawn in the display unit, the form line and the straightened profile,
// and the side plots' histogram and material-ratio curve. The files are made from whole numbers
// (no library function rounds on the way), so their samples are the same on every machine; the
// recorded values are those of the program as it computed them before its long-trace road was
// made leaner, and any change of the way the numbers are computed shows here as a changed bit.
//
// The transform of the Gaussian filter comes from the FFTW library, whose plans (and so the last
// bits of a filtered profile) depend on the processor's vector units. The values that go through
// a transform are compared only where a fixed transform gives the bits recorded with them; the
// others always.
//
// Run with the environment variable PROFILE_ROAD_VALUES_PRINT set, the test prints the values it
// finds in the form of its table.

#include "core/ProfileTrace.h"
#include "dataproviders/DataProvider.h"
#include "plot/AdaptiveCurve.h"
#include "plot/Plot.h"
#include "processing/ParameterCatalogue.h"
#include "processing/ProfileFilters.h"
#include "profile/ProfileAnalisisWidget.h"
#include "profile/TraceGraphsHolder.h"
#include "profile/TraceList.h"
#include "support/TempSettings.h"
#include "support/TestSupport.h"
#include "support/gui/GuiTest.h"
#include "support/gui/ProfileWindowReads.h"
#include "traceprocessing/ParameterEvaluation.h"
#include "traceprocessing/TraceRoad.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

using namespace testsupport;

namespace {

constexpr int kWaitMs = 60000;

// FNV-1a over the bytes of the numbers, as 16 hex digits.
class Fingerprint
{
public:
    void add(double v)
    {
        unsigned char bytes[sizeof v];
        std::memcpy(bytes, &v, sizeof v);
        for (unsigned char b : bytes) {
            m_hash ^= b;
            m_hash *= 1099511628211ULL;
        }
        ++m_count;
    }
    void add(const QVector<double> &values)
    {
        add(double(values.size()));
        for (double v : values)
            add(v);
    }
    void add(const QVector<QVector<double>> &set)
    {
        add(double(set.size()));
        for (const QVector<double> &channel : set)
            add(channel);
    }
    void add(const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
        for (char c : bytes) {
            m_hash ^= static_cast<unsigned char>(c);
            m_hash *= 1099511628211ULL;
        }
        add(double(bytes.size()));
    }
    QString text() const
    {
        return QString::number(m_hash, 16).rightJustified(16, QLatin1Char('0'));
    }

private:
    quint64 m_hash = 14695981039346656037ULL;
    qint64 m_count = 0;
};

// Appends a whole number of units of 10^-decimals written with its decimals, as the program's
// files hold numbers (without a temporary: a sanitizer build makes every allocation slow).
void appendFixed(QByteArray &text, qint64 units, int decimals)
{
    char digits[32];
    qint64 magnitude = units < 0 ? -units : units;
    int length = 0;
    do {
        digits[length++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0 || length <= decimals);
    if (units < 0)
        text += '-';
    for (int i = length - 1; i >= 0; --i) {
        text += digits[i];
        if (i == decimals && decimals > 0)
            text += '.';
    }
}

// A triangle wave of the period (samples) between -amplitude and amplitude, in whole numbers.
qint64 triangle(qint64 i, qint64 period, qint64 amplitude)
{
    const qint64 p = (i % period) * 4;
    const qint64 rise = p < 2 * period ? p - period : 3 * period - p;
    return amplitude * rise / period;
}

// The rows of one stylus pass: X every `step` hundredths of a micrometre, Y in hundred-
// thousandths of a micrometre: a form, a waviness and a roughness of triangle waves, and a noise
// of a linear congruential generator.
QByteArray rows(int n, int step, quint64 seed)
{
    QByteArray text;
    text.reserve(n * 24);
    quint64 state = seed * 2862933555777941757ULL + 3037000493ULL;
    for (int i = 0; i < n; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const qint64 noise = qint64((state >> 33) % 4001) - 2000;
        const qint64 y = triangle(i + qint64(seed) * 977, n + 17, 1500000)
            + triangle(i, 4000 + qint64(seed) * 31, 120000) + triangle(i, 171, 30000) + noise;
        appendFixed(text, qint64(i) * step, 2);
        text += '\t';
        appendFixed(text, y, 5);
        text += "\t\n";
    }
    return text;
}

// A native profile file: a main trace of `samples` samples with additional traces of the given
// lengths.
bool writeTraceFile(const QString &path, int samples, int step, int cutOff,
                    const QVector<int> &additional)
{
    QByteArray text = "trace_type:PROFILE\nspeed:0.5\nfilter:" + QByteArray::number(cutOff)
        + "\ncontroler_name:Петров\ncreation_date:01-02-2023 10:11:12\naddittional_trace_count:"
        + QByteArray::number(additional.size()) + "\npoint_count:" + QByteArray::number(samples)
        + '\n' + rows(samples, step, 1);
    for (int k = 0; k < additional.size(); ++k) {
        text += "trace_type:ADDITIONAL_TRACE\nspeed:0.5\nfilter:" + QByteArray::number(cutOff)
            + "\ncontroler_name:Петров\ncreation_date:01-02-2023 10:20:30\npoint_count:"
            + QByteArray::number(additional.at(k)) + '\n' + rows(additional.at(k), step, 2 + k);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// The bits of fixed transforms through the library, which the filter's values rest on.
QString transformFingerprint()
{
    Fingerprint print;
    for (int bits : {7, 12, 17, 21}) {
        Algos::Spectrum spectrum(1 << bits);
        quint64 state = 12345;
        for (auto &bin : spectrum) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            bin = {double(state >> 40) / 16777216.0, double((state >> 16) & 0xffffff) / 16777216.0};
        }
        Algos::fft(spectrum);
        for (const auto &bin : spectrum) {
            print.add(bin.real());
            print.add(bin.imag());
        }
    }
    return print.text();
}
// The transform's bits of the machine the values were recorded on.
const QString kRecordedTransforms = QStringLiteral("6299d082efbe91d6");

// What is drawn of a trace: every point of its curve, in the display unit.
void addDrawnPoints(Fingerprint &print, const TraceGraphsHolder *holder)
{
    if (!holder->curve)
        return;
    const AdaptiveCurve::Points points(holder->curve);
    QVector<double> keys;
    QVector<double> values;
    for (int i = 0; i < points.size(); ++i) {
        keys << points.key(i);
        values << points.value(i);
    }
    print.add(keys);
    print.add(values);
}

void addGraph(Fingerprint &print, const QCPGraph *graph)
{
    if (!graph)
        return;
    QVector<double> keys;
    QVector<double> values;
    for (const QCPGraphData &point : *graph->data()) {
        keys << point.key;
        values << point.value;
    }
    print.add(keys);
    print.add(values);
}

// Every parameter of the catalogue computed on the trace as the evaluation computes it, at full
// precision.
QVector<double> parameterValues(ProfileTrace *trace)
{
    ExtraArgs args;
    args.filterLength = trace->filterLength;
    fillMaterialRatioCurve(args, trace);
    args.amplitudeDensity = trace->amplitudeDensity;
    args.sectionLevel = trace->sectionLevel;
    QVector<double> values;
    for (const QString &name : parameterCatalogueOrder()) {
        const ParamDef def = kParameterCatalogue.value(name);
        values << def.calculator(trace->profileForParameters(args.filterLength, def.profileKind),
                                 args);
    }
    return values;
}

void showAllParameters(Settings &s)
{
    s.preferences.enabled_params.clear();
    const QVector<QString> &order = parameterCatalogueOrder();
    for (int i = 0; i < order.size(); ++i)
        s.preferences.enabled_params.insert(i, order.at(i));
    s.preferences.enabled_params_count = order.size();
}

bool drawingSettled(ProfileAnalisisWidget &window)
{
    for (const TraceGraphsHolder *holder : window.graphHolders()) {
        if (holder->rebuildPending())
            return false;
    }
    return !window.traceRoad()->evaluationPending(nullptr);
}

} // namespace

class TestProfileRoadValues : public QObject
{
    Q_OBJECT

private slots:
    void valuesAsRecorded_data();
    void valuesAsRecorded();
};

void TestProfileRoadValues::valuesAsRecorded_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("cutOff");
    QTest::addColumn<QVector<int>>("additional");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("profileKind");
    QTest::addColumn<int>("median");
    QTest::addColumn<bool>("straighten");
    // Per trace of the family, main trace first: the samples read and processed, the values
    // drawn, the side plots.
    QTest::addColumn<QStringList>("plain");
    // Per trace: the parameter profiles, the parameter values and the table's texts.
    QTest::addColumn<QStringList>("filtered");

    // Short traces, drawn on the GUI thread: a family with a new user's settings.
    QTest::newRow("family, new user's settings")
        << 6000 << 50 << 800 << QVector<int> {5000, 7000} << 0 << 0 << 0 << false
        << QStringList {"66cc1e6649f70033 502bc2874fa481d2 0564b84c853f3eb9 6071b6aa90e1f756",
                        "3bbb2718af602ab9 1d6ff90fec892c09 747b9fca3ff18ac5 a8c7f832281a39c5",
                        "6f04800fe7d0581d e4d2b4ac83b545d3 fb465015149be424 a8c7f832281a39c5"}
        << QStringList {"bfe429419494ea25 ed514f1156b14291 eacf345344271cc6",
                        "41c94eb38df04a02 5eade170e023fc47 49cf60cc5c78994f",
                        "80afb5d4ed3440cb 9776f8eb9a7b11a2 4f60c5849cc253a5"};
    // Drawn beside the GUI thread, read as a preview, a median before the filter, the form line
    // fitted and taken off.
    QTest::newRow("long, roughness view, median, straightened")
        << 300000 << 5 << 2500 << QVector<int> {} << 1 << 1 << 5 << true
        << QStringList {"fa5e0db32774f5fc 7270d890f680d8fd 7f5956d8ede983eb e4afe4f8ddf8743d"}
        << QStringList {"0ff1e1adce96c582 aa7fbd84b8f276c9 bef9f6a5e0894fb4"};
    // Evaluated as a long trace (the waviness parameters first), its statistics beside the GUI
    // thread.
    QTest::newRow("over a million, waviness view")
        << 1100000 << 1 << 800 << QVector<int> {} << 2 << 2 << 0 << false
        << QStringList {"55fc28e84e5b98ec ea0714bbd291f365 6889986ce41d114c 6a0cbe69831f744d"}
        << QStringList {"8ab30d577e962fda 61b51a2a57eb06c8 518ee58023793c87"};
}

void TestProfileRoadValues::valuesAsRecorded()
{
    QFETCH(int, samples);
    QFETCH(int, step);
    QFETCH(int, cutOff);
    QFETCH(QVector<int>, additional);
    QFETCH(int, unit);
    QFETCH(int, profileKind);
    QFETCH(int, median);
    QFETCH(bool, straighten);
    QFETCH(QStringList, plain);
    QFETCH(QStringList, filtered);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.txt"));
    QVERIFY(writeTraceFile(path, samples, step, cutOff, additional));
    TempSettings settings([&](Settings &s) {
        showAllParameters(s);
        s.view.axis_unit = unit;
        s.preferences.profile_filter_mode = profileKind;
        s.preferences.meadian_filter = median > 0;
        s.preferences.meadian_filter_value = std::max(median, 3);
    });

    ProfileAnalisisWidget window;
    window.resize(1000, 700);
    window.show();
    QVERIFY(readIntoWindow(window, path, PROFILE, kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(drawingSettled(window), kWaitMs);
    if (straighten) {
        window.findChild<QAction *>(QStringLiteral("actionRLine"))->setChecked(true);
        window.findChild<QAction *>(QStringLiteral("actionRFit"))->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(drawingSettled(window), kWaitMs);
        window.findChild<Plot *>(QStringLiteral("plotMain"))->replot();
        QTRY_VERIFY_WITH_TIMEOUT(drawingSettled(window), kWaitMs);
    }

    auto *main = static_cast<ProfileTrace *>(window.traceList()->traces.first());
    QVector<ProfileTrace *> family {main};
    family += main->additionalTraces;
    QCOMPARE(family.size(), additional.size() + 1);
    QStringList plainFound;
    QStringList filteredFound;
    for (ProfileTrace *trace : qAsConst(family)) {
        const TraceGraphsHolder *holder = window.graphHolders().value(trace->id);
        QVERIFY(holder);
        Fingerprint samplesPrint;
        samplesPrint.add(*trace->rawData);
        Fingerprint processedPrint;
        processedPrint.add(*trace->processedData);
        Fingerprint drawnPrint;
        addDrawnPoints(drawnPrint, holder);
        drawnPrint.add(holder->rLine());
        drawnPrint.add(holder->rmsLevel());
        Fingerprint sidePrint;
        addGraph(sidePrint, holder->histogramGraph());
        addGraph(sidePrint, holder->ratioGraph());
        sidePrint.add(trace->amplitudeDensity);
        plainFound << samplesPrint.text() + QLatin1Char(' ') + processedPrint.text()
                + QLatin1Char(' ') + drawnPrint.text() + QLatin1Char(' ') + sidePrint.text();

        Fingerprint profilesPrint;
        profilesPrint.add(trace->profileForParameters(main->filterLength, ROUGHNESS_PROFILE));
        profilesPrint.add(trace->profileForParameters(main->filterLength, WAVINESS_PROFILE));
        Fingerprint valuesPrint;
        valuesPrint.add(parameterValues(trace));
        Fingerprint textsPrint;
        for (auto it = trace->parameterResults.cbegin(); it != trace->parameterResults.cend();
             ++it) {
            textsPrint.add(it.key());
            textsPrint.add(it.value());
        }
        filteredFound << profilesPrint.text() + QLatin1Char(' ') + valuesPrint.text()
                + QLatin1Char(' ') + textsPrint.text();
    }

    const QString transforms = transformFingerprint();
    if (qEnvironmentVariableIsSet("PROFILE_ROAD_VALUES_PRINT")) {
        qInfo().noquote() << "transforms" << transforms;
        qInfo().noquote() << "plain" << plainFound.join(QStringLiteral("\", \""));
        qInfo().noquote() << "filtered" << filteredFound.join(QStringLiteral("\", \""));
    }
    // A processed profile that passed a filter rests on the transform as well.
    if (profileKind == 0)
        QCOMPARE(plainFound, plain);
    if (transforms != kRecordedTransforms) {
        SKIP_TEST(qPrintable(QStringLiteral("this machine's transforms give other bits (%1) than "
                                            "those the filtered values were recorded with")
                                 .arg(transforms)));
    }
    QCOMPARE(plainFound, plain);
    QCOMPARE(filteredFound, filtered);
}

GUI_TEST_MAIN(TestProfileRoadValues)
#include "tst_ProfileRoadValues.moc"
