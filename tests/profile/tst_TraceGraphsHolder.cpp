/*
 * Exercises the holder that puts one trace on three plots: its curve on the main plot, an
 * amplitude histogram on the second and a ratio graph on the third, along with level lines,
 * selection markers, a live preview during a read and rebuilds made on the thread pool. Most tests
 * build their pieces in the same order: a TempSettings first, then the plots, then a trace, then a
 * holder given the trace pointer and the three plots. They then pick a unit and rebuild before
 * reading what the curve draws. Declared in that order, the holder is destroyed before the plots
 * and the trace it points to. The cut-off tests instead work through a ProfileAnalisisWidget,
 * which makes the holder and answers the message box it raises.
 */
#include "core/Constants.h"
#include "core/ContourTrace.h"
#include "core/ProfileTrace.h"
#include "device/ui/DeviceControlWidget.h"
#include "platform/DialogRunner.h"
#include "plot/AdaptiveCurve.h"
#include "plot/Plot.h"
#include "processing/DataProcessors.h"
#include "profile/ProfileAnalisisWidget.h"
#include "profile/TraceGraphsHolder.h"
#include "profile/XAxisMarker.h"
#include "support/TempSettings.h"
#include "support/TestSupport.h"
#include "support/gui/GuiTest.h"
#include "traceprocessing/ParameterEvaluation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

using namespace testsupport;

namespace {

// Drops `trim` points at each end; with scaleX also stretches X (as a thread-angle step does).
class TrimProcessor : public IDataPostProcessor
{
public:
    // Keeps both values so that clone can make an identical processor.
    TrimProcessor(int trim, double scaleX)
        : m_trim(trim)
        , m_scaleX(scaleX)
    { }
    // Every channel loses m_trim samples at each end; then only channel 0, the X channel, is
    // multiplied. For example, 60 samples with trim 3 keep indices 3 to 56, 54 in all, and with
    // scaleX 2 an X of 4.5 becomes 9.0.
    void process(QVector<QVector<double>> &data) override
    {
        for (QVector<double> &channel : data)
            channel = channel.mid(m_trim, channel.size() - 2 * m_trim);
        for (double &x : data[0])
            x *= m_scaleX;
    }
    // Returns a new processor with the same trim and scale, so a copied post-processing chain
    // trims the same way.
    IDataPostProcessor *clone() const override { return new TrimProcessor(m_trim, m_scaleX); }

private:
    // Number of samples removed at each end of every channel.
    int m_trim;
    // Factor applied to each X left after trimming; 1.0 keeps X as it was.
    double m_scaleX;
};

// Builds n samples at X = i·step with Y = height(X), appended one pair at a time. With the default
// step 10 and n = 50, X runs from 0 to 490. With n = 0 the trace is empty, which the read tests
// start from.
std::unique_ptr<ProfileTrace> makeTrace(int n, const std::function<double(double)> &height,
                                        double step = 10.0)
{
    auto trace = std::make_unique<ProfileTrace>();
    for (int i = 0; i < n; ++i) {
        // A sample is a two-value vector, X first and Y second, matching channels 0 and 1 of the
        // processed data the tests read back.
        QVector<double> sample {i * step, height(i * step)};
        trace->appendPoint(sample);
    }
    return trace;
}

// The points a curve draws, from its samples or its own points.
QVector<double> curveKeys(const QCPCurve *curve)
{
    // Reading through AdaptiveCurve::Points means the helper works for a curve filled point by
    // point and for a long trace drawn from its samples.
    const AdaptiveCurve::Points points(curve);
    QVector<double> keys;
    for (int i = 0; i < points.size(); ++i)
        keys << points.key(i);
    return keys;
}

// Same walk as curveKeys, collecting the drawn heights instead of the positions.
QVector<double> curveValues(const QCPCurve *curve)
{
    const AdaptiveCurve::Points points(curve);
    QVector<double> values;
    for (int i = 0; i < points.size(); ++i)
        values << points.value(i);
    return values;
}

// Three plots and a holder for one trace, without the window.
struct Plots
{
    // Each of the three plots gets the same 400 by 300 size.
    Plots()
    {
        for (Plot *plot : {&main, &hist, &rmr})
            plot->resize(400, 300);
    }
    // Holds the trace's curve, its markers and the first level line.
    Plot main;
    // Holds the histogram graph; the second level line is placed here.
    Plot hist;
    // Holds the ratio graph; the third level line is placed here.
    Plot rmr;
};

// A holder of an empty trace in micrometres, made ready for a read of `samples` samples.
struct ReadPreview
{
    // The unit is set with false as the second argument, as the read tests also do, and
    // expectPoints is given the sample count that previewStride is worked out from. For example,
    // 11 times kMostPreviewChunks samples gives a stride of 11.
    explicit ReadPreview(int samples)
    {
        holder.setUnit(MicrometreUnit, false);
        holder.expectPoints(samples);
    }
    // Members are built in declaration order and destroyed in reverse, so the settings outlive the
    // plots and the holder.
    TempSettings settings;
    Plots plots;
    // The trace must come before the holder, because the holder's initializer reads trace.get().
    std::unique_ptr<ProfileTrace> trace = makeTrace(0, [](double) { return 0.0; });
    TraceGraphsHolder holder {trace.get(), &plots.main, &plots.hist, &plots.rmr};
};

// A roughness of about 1 µm Ra (a sine of 100 µm wavelength) over `length` µm, recorded
// with the given cut-off.
std::unique_ptr<ProfileTrace> roughTrace(double length, double cutOff)
{
    // Samples lie every 0.5 µm, so a length of 6000 gives 12001 samples from X = 0 to 6000. The
    // amplitude 1.6 gives an arithmetic mean deviation of 2·1.6/π ≈ 1.02, the "about 1 µm Ra" of
    // the comment above.
    auto trace = makeTrace(
        int(length / 0.5) + 1, [](double x) { return 1.6 * std::sin(x / 100.0 * 2 * M_PI); }, 0.5);
    // Marks the trace as a profile; filterLength records the cut-off the trace was measured with,
    // which checkFilterMatch compares against what the standard prescribes.
    trace->setType(PROFILE);
    trace->filterLength = cutOff;
    return trace;
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows its namesake fetches
// with QFETCH.
class TestTraceGraphsHolder : public QObject
{
    Q_OBJECT

private slots:
    // Each row lists units applied in turn, the unit expected afterwards and its factor from
    // micrometres. Values 3 and -1 are not units, so the last valid one stays.
    void units_data()
    {
        QTest::addColumn<QList<int>>("units");
        QTest::addColumn<int>("unit");
        QTest::addColumn<double>("factor");
        QTest::newRow("мм") << QList<int> {MillimetreUnit} << int(MillimetreUnit) << 0.001;
        QTest::newRow("мкм") << QList<int> {MicrometreUnit} << int(MicrometreUnit) << 1.0;
        QTest::newRow("нм") << QList<int> {NanometreUnit} << int(NanometreUnit) << 1000.0;
        QTest::newRow("unknown unit keeps the one before")
            << QList<int> {NanometreUnit, 3} << int(NanometreUnit) << 1000.0;
        QTest::newRow("negative unit keeps the one before")
            << QList<int> {MillimetreUnit, -1} << int(MillimetreUnit) << 0.001;
    }
    // With rescaling on, every drawn key and value must be the processed sample times the unit
    // factor. The RMS level must be the root mean square of the processed heights, taken about
    // zero, times the same factor; for millimetres that is the micrometre value times 0.001.
    void units()
    {
        QFETCH(QList<int>, units);
        QFETCH(int, unit);
        QFETCH(double, factor);
        TempSettings settings;
        Plots plots;
        auto trace = makeTrace(50, [](double x) { return 2.0 + std::sin(x / 30.0); });
        TraceGraphsHolder holder(trace.get(), &plots.main, &plots.hist, &plots.rmr);
        // Building the holder is enough for its curve to be the main plot's only curve.
        QCOMPARE(plots.main.curveCount(), 1);
        QCOMPARE(plots.main.curve(0), static_cast<QCPCurve *>(holder.curve));
        for (int u : units)
            holder.setUnit(u, true);
        QCOMPARE(holder.unit(), unit);
        QCOMPARE(holder.micrometreToDisplayFactor(), factor);
        const QVector<double> keys = curveKeys(holder.curve);
        const QVector<double> values = curveValues(holder.curve);
        QCOMPARE(keys.size(), 50);
        // Checks every seventh point: indices 0, 7, …, 49.
        for (int i = 0; i < 50; i += 7) {
            QCOMPARE(keys.at(i), trace->processedData->at(0).at(i) * factor);
            QCOMPARE(values.at(i), trace->processedData->at(1).at(i) * factor);
        }
        double sum = 0.0;
        for (double y : trace->processedData->at(1))
            sum += y * y;
        COMPARE_REL(holder.rmsLevel(), std::sqrt(sum / 50) * factor, 1e-12);
    }

    // Going from millimetres to nanometres multiplies every drawn height by 1e6.
    void millimetresToNanometresGrowsAMillionfold()
    {
        TempSettings settings;
        Plots plots;
        auto trace = makeTrace(20, [](double x) { return x / 7.0; });
        TraceGraphsHolder holder(trace.get(), &plots.main, &plots.hist, &plots.rmr);
        holder.setUnit(MillimetreUnit, true);
        const QVector<double> mm = curveValues(holder.curve);
        holder.setUnit(NanometreUnit, true);
        const QVector<double> nm = curveValues(holder.curve);
        // Starts at 1 because the first height is 0, where a relative comparison says nothing.
        for (int i = 1; i < 20; ++i)
            COMPARE_REL(nm.at(i), mm.at(i) * 1e6, 1e-12);
    }

    // R-line: the quadratic form and the RMS level; straightening removes the form.
    void rLineAndStraightening_data()
    {
        // The straighten flag matters only together with the R-line; alone it leaves the curve
        // raw.
        QTest::addColumn<bool>("showRLine");
        QTest::addColumn<bool>("straighten");
        QTest::newRow("off") << false << false;
        QTest::newRow("straighten alone does nothing") << false << true;
        QTest::newRow("R-line") << true << false;
        QTest::newRow("R-line and straightening") << true << true;
    }
    // Over 2000 points at 10 µm steps, the quadratic form is fitted well within 0.05 because the
    // roughness is a sine of period 2π·5 ≈ 31 µm that averages out. Straightening subtracts the
    // fitted line but adds back the RMS level, so the curve stays at the height of the level
    // lines. The level lines hold one line per plot, at the RMS height, and none can be selected.
    void rLineAndStraightening()
    {
        QFETCH(bool, showRLine);
        QFETCH(bool, straighten);
        TempSettings settings;
        Plots plots;
        const auto form = [](double x) {
            return 40.0 - 0.02 * x + 1e-5 * x * x;
        };
        const auto roughness = [](double x) {
            return 0.5 * std::sin(x / 5.0);
        };
        auto trace = makeTrace(2000, [&](double x) { return form(x) + roughness(x); });
        TraceGraphsHolder holder(trace.get(), &plots.main, &plots.hist, &plots.rmr);
        holder.setUnit(MicrometreUnit, false);
        holder.rebuild(showRLine, straighten);
        QCOMPARE(holder.levelMode(), showRLine);
        // The fitted line has one value per processed point, and none when the R-line is off.
        QCOMPARE(holder.rLine().size(), showRLine ? 2000 : 0);
        const QVector<double> drawn = curveValues(holder.curve);
        const double rms = holder.rmsLevel();
        // Samples every 111th point: 0, 111, …, 1998.
        for (int i = 0; i < 2000; i += 111) {
            const double x = i * 10.0;
            const double raw = form(x) + roughness(x);
            if (showRLine && straighten)
                COMPARE_TOL(drawn.at(i), raw - (holder.rLine().at(i) - rms), 0, 1e-9);
            else
                QCOMPARE(drawn.at(i), raw);
            if (showRLine)
                COMPARE_TOL(holder.rLine().at(i), form(x), 0, 0.05);
        }
        for (QCPItemStraightLine *line : holder.levelLines()) {
            QCOMPARE(line->visible(), showRLine);
            QVERIFY(!line->selectable());
            if (showRLine) {
                QCOMPARE(line->point1->coords().y(), rms);
                QCOMPARE(line->point2->coords().y(), rms);
            }
        }
        // Checking index 1 against the histogram plot and index 2 against the ratio plot pins the
        // order of the level lines to the order of the plots.
        QCOMPARE(holder.levelLines().at(1)->parentPlot(), static_cast<QCustomPlot *>(&plots.hist));
        QCOMPARE(holder.levelLines().at(2)->parentPlot(), static_cast<QCustomPlot *>(&plots.rmr));
    }

    // A quadratic has three coefficients and needs at least three distinct X values; these rows
    // give none, one and two.
    void degeneratePointsGetNoFormLine_data()
    {
        QTest::addColumn<QVector<double>>("xs");
        QTest::newRow("no points") << QVector<double>();
        QTest::newRow("one X") << QVector<double> {5, 5, 5, 5};
        QTest::newRow("two X") << QVector<double> {5, 6, 5, 6};
    }
    // Heights are i², so any form line would have something to fit. With none possible, rLine
    // stays empty even with straightening asked for, and the curve shows the processed heights
    // unchanged. The empty trace has no RMS level, only NaN. The replot at the end draws this
    // state.
    void degeneratePointsGetNoFormLine()
    {
        QFETCH(QVector<double>, xs);
        TempSettings settings;
        Plots plots;
        ProfileTrace trace;
        for (int i = 0; i < xs.size(); ++i) {
            QVector<double> sample {xs.at(i), double(i * i)};
            trace.appendPoint(sample);
        }
        TraceGraphsHolder holder(&trace, &plots.main, &plots.hist, &plots.rmr);
        holder.setUnit(MicrometreUnit, false);
        holder.rebuild(true, true);
        QVERIFY(holder.rLine().isEmpty());
        QCOMPARE(curveValues(holder.curve), trace.processedData->at(1));
        if (xs.isEmpty())
            QVERIFY(std::isnan(holder.rmsLevel()));
        plots.main.replot();
    }

    // Rows trim the ends and stretch X, so that drawn indices and X values no longer match the raw
    // samples.
    void selectionMarkersAndCut_data()
    {
        QTest::addColumn<int>("trim");
        QTest::addColumn<double>("scaleX");
        QTest::newRow("every point drawn") << 0 << 1.0;
        QTest::newRow("ends trimmed, X kept") << 3 << 1.0;
        QTest::newRow("ends trimmed, X stretched") << 3 << 2.0;
    }
    // The trace has 60 samples at 1.5 µm steps. Selecting drawn points 10 to 19 puts the markers
    // on their keys, labelled to six significant digits. cutSelection keeps only the raw samples
    // behind those points, at raw indices 10 + trim to 19 + trim. With trim 3, raw X then runs
    // from 19.5 to 33.0, whatever the stretch, because stretching acts only on processed data.
    // Reprocessing the 10 kept samples trims them again, leaving 10 − 6 = 4 drawn points.
    void selectionMarkersAndCut()
    {
        QFETCH(int, trim);
        QFETCH(double, scaleX);
        TempSettings settings;
        Plots plots;
        auto trace = makeTrace(
            60, [](double x) { return x * 0.5; }, 1.5);
        if (trim > 0) {
            trace->addPostProcessor(new TrimProcessor(trim, scaleX));
            trace->reprocess();
        }
        TraceGraphsHolder holder(trace.get(), &plots.main, &plots.hist, &plots.rmr);
        holder.setUnit(MicrometreUnit, false);
        holder.rebuild(false, false);
        // No selection yet, so the markers are hidden.
        QVERIFY(!holder.leftMarker()->isVisible());

        // QCPDataRange has an exclusive end, so 10 to 20 selects points 10 to 19, and the right
        // marker sits on key 19.
        holder.curve->setSelection(QCPDataSelection(QCPDataRange(10, 20)));
        const QVector<double> keys = curveKeys(holder.curve);
        QVERIFY(holder.leftMarker()->isVisible());
        QVERIFY(holder.rightMarker()->isVisible());
        QCOMPARE(holder.leftMarker()->positionX(), keys.at(10));
        QCOMPARE(holder.rightMarker()->positionX(), keys.at(19));
        QCOMPARE(holder.leftMarker()->label()->text(), QString::number(keys.at(10), 'g', 6));
        QCOMPARE(holder.rightMarker()->label()->text(), QString::number(keys.at(19), 'g', 6));
        QCOMPARE(holder.leftMarker()->label()->pen(), kReperPen);
        QCOMPARE(holder.leftMarker()->line()->pen(), kReperPen);

        holder.cutSelection();
        QVERIFY(!holder.leftMarker()->isVisible());
        QCOMPARE(trace->rawData->at(0).size(), 10);
        // The raw samples that were drawn as points 10 .. 19.
        QCOMPARE(trace->rawData->at(0).first(), (10 + trim) * 1.5);
        QCOMPARE(trace->rawData->at(0).last(), (19 + trim) * 1.5);
        QCOMPARE(holder.curve->data()->size(), 10 - 2 * trim);

        // With the selection cleared, the markers hide and a cut changes nothing: the raw data
        // keeps its 10 samples.
        holder.curve->setSelection(QCPDataSelection());
        QVERIFY(!holder.rightMarker()->isVisible());
        holder.cutSelection();
        QCOMPARE(trace->rawData->at(0).size(), 10);
    }

    // Hiding the holder hides everything it drew. Showing it again brings back only the parts in
    // use: the markers because a selection exists, the level lines because the R-line is on. After
    // a rebuild without the R-line, showing the holder leaves the level lines hidden.
    void visibilityCoversWhatIsInUse()
    {
        TempSettings settings;
        Plots plots;
        auto trace = makeTrace(100, [](double x) { return std::sin(x / 40.0); });
        TraceGraphsHolder holder(trace.get(), &plots.main, &plots.hist, &plots.rmr);
        holder.setUnit(MicrometreUnit, false);
        holder.rebuild(true, false);
        holder.curve->setSelection(QCPDataSelection(QCPDataRange(5, 9)));
        holder.setVisible(false);
        QVERIFY(!holder.curve->visible());
        QVERIFY(!holder.histogramGraph()->visible());
        QVERIFY(!holder.ratioGraph()->visible());
        QVERIFY(!holder.leftMarker()->isVisible());
        for (QCPItemStraightLine *line : holder.levelLines())
            QVERIFY(!line->visible());
        holder.setVisible(true);
        QVERIFY(holder.curve->visible() && holder.histogramGraph()->visible()
                && holder.ratioGraph()->visible());
        QVERIFY(holder.leftMarker()->isVisible() && holder.rightMarker()->isVisible());
        for (QCPItemStraightLine *line : holder.levelLines())
            QVERIFY(line->visible());
        // Never picked: the picked-level lines stay hidden.
        for (QCPItemStraightLine *line : holder.pickedLevelLines())
            QVERIFY(!line->visible());
        holder.rebuild(false, false);
        holder.setVisible(true);
        for (QCPItemStraightLine *line : holder.levelLines())
            QVERIFY(!line->visible());
    }

    // The selected colour comes from the settings. The selected pen goes on all three plottables
    // at width 1, while the normal pen is kItemPen. Showing points swaps the curve's line for
    // circles, and hiding them restores the line without symbols.
    void pens()
    {
        TempSettings settings([](Settings &s) { s.preferences.selected_graph_color = "#00aa00"; });
        Plots plots;
        auto trace = makeTrace(10, [](double x) { return x; });
        TraceGraphsHolder holder(trace.get(), &plots.main, &plots.hist, &plots.rmr);
        QCOMPARE(holder.curve->pen(), kItemPen);
        QCOMPARE(holder.ratioGraph()->pen(), kItemPen);
        holder.setSelectedPen();
        for (QCPAbstractPlottable *plottable :
             {static_cast<QCPAbstractPlottable *>(holder.curve),
              static_cast<QCPAbstractPlottable *>(holder.histogramGraph()),
              static_cast<QCPAbstractPlottable *>(holder.ratioGraph())}) {
            QCOMPARE(plottable->pen().color(), QColor("#00aa00"));
            QCOMPARE(plottable->pen().widthF(), 1.0);
        }
        holder.setNormalPen();
        QCOMPARE(holder.histogramGraph()->pen(), kItemPen);
        holder.setPointsVisible(true);
        QCOMPARE(holder.curve->lineStyle(), QCPCurve::lsNone);
        QCOMPARE(holder.curve->scatterStyle().shape(), QCPScatterStyle::ssCircle);
        holder.setPointsVisible(false);
        QCOMPARE(holder.curve->lineStyle(), QCPCurve::lsLine);
        QCOMPARE(holder.curve->scatterStyle().shape(), QCPScatterStyle::ssNone);
    }

    // The side plots describe the part of the trace in the profile plot's view.
    void statisticsFollowTheView()
    {
        // The X axis is set in millimetres, so 0 to 1.9 covers 1900 µm, 19 periods of the
        // triangle. The Y axis spans ±1 µm. A triangle wave's heights are spread evenly, so the
        // share above a level l in that span is (0.001 − l)/0.002·100, for example 50 at l = 0.
        TempSettings settings([](Settings &s) { s.preferences.histogramm_density_value = 10; });
        Plots plots;
        // A triangle wave of ±1 µm with 100 µm period over 2 mm, then a flat run at 5 µm.
        auto trace = makeTrace(
            300,
            [](double x) {
                if (x >= 2000.0)
                    return 5.0;
                const double phase = std::fmod(x, 100.0) / 100.0;
                return phase < 0.5 ? -1.0 + 4.0 * phase : 3.0 - 4.0 * phase;
            },
            10.0);
        TraceGraphsHolder holder(trace.get(), &plots.main, &plots.hist, &plots.rmr);
        holder.setUnit(MillimetreUnit, true);
        // 19 whole periods.
        plots.main.xAxis->setRange(0.0, 1.9);
        plots.main.yAxis->setRange(-0.001, 0.001);
        holder.updateStatistics();
        QCOMPARE(holder.ratioValues().size(), 100);
        for (int i = 0; i < 100; ++i) {
            const double level = holder.ratioLevels().at(i);
            COMPARE_TOL(holder.ratioValues().at(i), (0.001 - level) / 0.002 * 100.0, 0, 1e-6);
        }
        QVERIFY(holder.histogramGraph()->data()->size() > 0);
        // Stored for Dp in micrometres, as drawn in millimetres.
        const TData &density = trace->amplitudeDensity;
        QCOMPARE(density.size(), 2);
        QCOMPARE(density.at(0).size(), holder.histogramGraph()->data()->size());
        COMPARE_REL(density.at(0).first(), holder.histogramGraph()->data()->at(0)->key / 0.001,
                    1e-12);
        QCOMPARE(holder.histogramGraph()->pen().style(), Qt::NoPen);
        QCOMPARE(holder.histogramGraph()->brush().color(), QColor(10, 140, 70, 160));

        // The flat run alone: every point at one height, the ratio a step at that height.
        plots.main.xAxis->setRange(2.2, 2.9);
        // Every point in view is at 0.005 mm. The ratio stays 100 for levels up to index 50 and
        // drops to 0 from index 51, the first level above that height.
        plots.main.yAxis->setRange(0.004, 0.006);
        holder.updateStatistics();
        QCOMPARE(holder.ratioValues().at(0), 100.0);
        QCOMPARE(holder.ratioValues().at(50), 100.0);
        QCOMPARE(holder.ratioValues().at(51), 0.0);

        // Nothing of the trace in view: no histogram, no curve; Dp keeps the last one.
        plots.main.xAxis->setRange(10.0, 11.0);
        // 10 to 11 mm lies past the trace's last X of 2.99 mm.
        holder.updateStatistics();
        QCOMPARE(holder.histogramGraph()->data()->size(), 0);
        QCOMPARE(holder.ratioGraph()->data()->size(), 0);
        QCOMPARE(trace->amplitudeDensity.size(), 2);
    }

    // The triangle rises from 0 to 1 µm over 1000 µm and falls back by 2000 µm, so its heights
    // spread evenly over the Y range of 0 to 1. Picking a level draws blue lines at the point
    // nearest the click, and hiding and showing the holder keeps them, unlike level lines that
    // were never picked.
    void pickedLevelSnapsToTheCurve()
    {
        TempSettings settings;
        Plots plots;
        auto trace
            = makeTrace(201, [](double x) { return x < 1000.0 ? x / 1000.0 : 2.0 - x / 1000.0; });
        TraceGraphsHolder holder(trace.get(), &plots.main, &plots.hist, &plots.rmr);
        holder.setUnit(MicrometreUnit, true);
        plots.main.xAxis->setRange(0.0, 2000.0);
        plots.main.yAxis->setRange(0.0, 1.0);
        holder.updateStatistics();
        // Ratio r at level l is 100·(1 - l): the point (0.5, 50) is both nearer in height and in
        // ratio than any other to a click at (49.9, 0.501).
        holder.setLevel(49.9, 0.501);
        for (QCPItemStraightLine *line : holder.pickedLevelLines()) {
            QVERIFY(line->visible());
            COMPARE_TOL(line->point1->coords().y(), 0.5, 0, 1e-12);
            QCOMPARE(line->pen().color(), QColor(Qt::blue));
        }
        holder.setVisible(false);
        holder.setVisible(true);
        QVERIFY(holder.pickedLevelLines().at(0)->visible());
    }

    // Points of a read arrive in batches; the curve's extremes follow without a rescan.
    void appendedPointsAndExtremes()
    {
        TempSettings settings;
        Plots plots;
        ProfileTrace trace;
        TraceGraphsHolder holder(&trace, &plots.main, &plots.hist, &plots.rmr);
        holder.setUnit(MillimetreUnit, false);
        QCPRange keys;
        QCPRange values;
        QVERIFY(!holder.curveExtent(&keys, &values));
        holder.appendPoints({0, 1000, 2000}, {5, -3, 7});
        holder.appendPoints({3000, 4000}, {qQNaN(), 11});
        QCOMPARE(holder.curve->data()->size(), 5);
        QCOMPARE(holder.curve->data()->at(4)->t, 4.0);
        QVERIFY(holder.curveExtent(&keys, &values));
        QCOMPARE(keys.lower, 0.0);
        QCOMPARE(keys.upper, 4.0);
        QCOMPARE(values.lower, -0.003);
        QCOMPARE(values.upper, 0.011);
        // Data put on the curve directly is measured anew.
        holder.curve->setData({1.0, 2.0}, {3.0, 4.0});
        QVERIFY(holder.curveExtent(&keys, &values));
        QCOMPARE(values.upper, 4.0);
        holder.clearCurve();
        QVERIFY(!holder.curveExtent(&keys, &values));
    }

    // After a recording the holder proposes the cut-off that the standard prescribes for the
    // trace's Ra (here about 1 µm: 0.8 mm) and switches the device panel's filter on "Да".
    void cutOffProposal_data()
    {
        // Rows give the trace type, its length, the start filter index, the standard setting,
        // whether to ask, the scripted answers, how many questions are expected and the cut-off
        // expected afterwards. Rows starting at index 1 that expect no change keep 2500, and the
        // row starting at index 2 expects no change at 800, so kFilterLengths holds 2500 at index
        // 1 and 800 at index 2.
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("length");
        QTest::addColumn<int>("startIndex");
        QTest::addColumn<int>("standard");
        QTest::addColumn<bool>("ask");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("questions");
        QTest::addColumn<double>("cutOff");
        const QStringList none;
        QTest::newRow("asked, yes")
            << int(PROFILE) << 6000.0 << 1 << 0 << true << QStringList {"Да"} << 1 << 800.0;
        QTest::newRow("asked, no")
            << int(PROFILE) << 6000.0 << 1 << 0 << true << QStringList {"Нет"} << 1 << 2500.0;
        QTest::newRow("additional trace") << int(ADDITIONAL_TRACE) << 6000.0 << 1 << 0 << true
                                          << QStringList {"Да"} << 1 << 800.0;
        QTest::newRow("not asked, accepted")
            << int(PROFILE) << 6000.0 << 1 << 0 << false << none << 0 << 800.0;
        QTest::newRow("current cut-off prescribed")
            << int(PROFILE) << 6000.0 << 2 << 0 << true << none << 0 << 800.0;
        QTest::newRow("too short to evaluate")
            << int(PROFILE) << 3000.0 << 1 << 0 << true << none << 0 << 2500.0;
        QTest::newRow("no standard chosen")
            << int(PROFILE) << 6000.0 << 1 << 5 << true << none << 0 << 2500.0;
        QTest::newRow("contour trace")
            << int(CONTOUR) << 6000.0 << 1 << 0 << true << none << 0 << 2500.0;
    }
    // The interceptor answers every message box the check raises. It first checks the box's
    // parent, its Yes and No texts, that Yes is the default and the text of its check box. It then
    // answers from the row's list in the order asked, falling back to No once the list runs out.
    // checkFilterMatch reports whether the filter changed. The new index is saved and shown by the
    // device panel's combo box only when it did, and the ask setting is left as it was because the
    // check box stays unticked.
    void cutOffProposal()
    {
        QFETCH(int, type);
        QFETCH(double, length);
        QFETCH(int, startIndex);
        QFETCH(int, standard);
        QFETCH(bool, ask);
        QFETCH(QStringList, answers);
        QFETCH(int, questions);
        QFETCH(double, cutOff);
        TempSettings settings([&](Settings &s) {
            s.device.spinbox_filter_length_index = startIndex;
            s.preferences.standartisation_value = standard;
            s.preferences.is_ask_before_change_filter = ask;
            s.preferences.is_accept_filter = true;
        });
        ProfileAnalisisWidget window;
        auto trace = roughTrace(length, kFilterLengths.at(startIndex));
        trace->setType(type);
        TraceGraphsHolder *holder = window.createHolder(trace.get());
        QStringList texts;
        DialogInterceptor answering([&](QDialog *dialog) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            QVERIFY(box);
            QCOMPARE(box->parentWidget(), static_cast<QWidget *>(&window));
            texts << box->windowTitle() + ": " + box->text();
            QCOMPARE(box->button(QMessageBox::Yes)->text(), QStringLiteral("Да"));
            QCOMPARE(box->button(QMessageBox::No)->text(), QStringLiteral("Нет"));
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::Yes));
            QCOMPARE(box->checkBox()->text(), QStringLiteral("Запомнить выбор"));
            // QList::value returns the fallback for any position past the list's end.
            const QString answer = answers.value(texts.size() - 1, QStringLiteral("Нет"));
            box->button(answer == QStringLiteral("Да") ? QMessageBox::Yes : QMessageBox::No)
                ->click();
        });
        const bool changed = holder->checkFilterMatch();
        QCOMPARE(texts.size(), questions);
        if (questions > 0)
            QCOMPARE(texts.first(),
                     QStringLiteral("Изменение фильтра: Согласно текущему стандарту выбранный "
                                    "фильтр не соответствует измерению. Сменить фильтр на "
                                    "0.800 мм?"));
        QCOMPARE(changed, cutOff != kFilterLengths.at(startIndex));
        if (type != CONTOUR)
            QCOMPARE(static_cast<ProfileTrace *>(trace.get())->filterLength, cutOff);
        // The device panel's filter: the setting, saved, and the panel's choice.
        const int index = changed ? kFilterLengths.indexOf(cutOff) : startIndex;
        QCOMPARE(settings->device.spinbox_filter_length_index, index);
        if (changed)
            QCOMPARE(settings.stored("device/spinbox_filter_length_index").toInt(), index);
        auto *filter = window.deviceControlWidget()->findChild<QComboBox *>("filterComboBox");
        QCOMPARE(filter->currentIndex(), index);
        QCOMPARE(settings->preferences.is_ask_before_change_filter, ask);
    }

    // "Запомнить выбор" keeps the answer for later recordings.
    void rememberedAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<double>("later");
        QTest::newRow("remembered yes") << "Да" << 800.0;
        QTest::newRow("remembered no") << "Нет" << 2500.0;
    }
    // Ticking the check box stores "don't ask again" and the answer under the preferenses keys. A
    // second recording with the same 2500 cut-off then gets no question and takes the remembered
    // answer: 800 after yes, 2500 after no.
    void rememberedAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(double, later);
        TempSettings settings([](Settings &s) { s.device.spinbox_filter_length_index = 1; });
        ProfileAnalisisWidget window;
        int asked = 0;
        DialogInterceptor answering([&](QDialog *dialog) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            ++asked;
            box->checkBox()->setChecked(true);
            box->button(answer == QStringLiteral("Да") ? QMessageBox::Yes : QMessageBox::No)
                ->click();
        });
        auto first = roughTrace(6000.0, 2500.0);
        window.createHolder(first.get())->checkFilterMatch();
        QCOMPARE(asked, 1);
        QCOMPARE(settings.stored("preferenses/is_ask_before_change_filter").toBool(), false);
        QCOMPARE(settings.stored("preferenses/is_accept_filter").toBool(),
                 answer == QStringLiteral("Да"));

        // Resets the index to 1, because a yes answer on the first recording moved it.
        settings.change([](Settings &s) { s.device.spinbox_filter_length_index = 1; });
        auto second = roughTrace(6000.0, 2500.0);
        window.createHolder(second.get())->checkFilterMatch();
        QCOMPARE(asked, 1);
        QCOMPARE(second->filterLength, later);
    }

    // A read draws its batches; the redraw at its end shows the processed points alone, whether
    // they are fewer (a filter trimmed the ends), as many or more than the points drawn.
    void redrawAfterARead_data()
    {
        // Reads are drawn in batches of 500, so drawn is a multiple of 500, or 0 when nothing was
        // drawn.
        QTest::addColumn<int>("drawn");
        QTest::addColumn<int>("processed");
        QTest::newRow("fewer") << 1500 << 1100;
        QTest::newRow("as many") << 1500 << 1500;
        QTest::newRow("more") << 1500 << 1729;
        QTest::newRow("nothing drawn") << 0 << 300;
    }
    // The batches are drawn at height 100 µm, which is 0.1 mm. Replacing the processed data and
    // rebuilding must leave only the processed points: t is the index, the key is (10 + i)·0.001
    // mm and the value is sin(i/7)·0.001. An upper value below 0.0011 shows that no batch point
    // survives, and a lower key of 0.01 shows the first processed X of 10 µm.
    void redrawAfterARead()
    {
        QFETCH(int, drawn);
        QFETCH(int, processed);
        TempSettings settings;
        Plots plots;
        auto trace = makeTrace(0, [](double) { return 0.0; });
        TraceGraphsHolder holder(trace.get(), &plots.main, &plots.hist, &plots.rmr);
        holder.setUnit(MillimetreUnit, false);
        holder.expectPoints(4000);
        // 1500 drawn points give three batches, starting at 0, 500 and 1000.
        for (int from = 0; from < drawn; from += 500) {
            QVector<double> x;
            QVector<double> y;
            for (int i = from; i < from + 500; ++i) {
                x << i * 2.0;
                y << 100.0;
            }
            holder.appendPoints(x, y);
        }
        QCOMPARE(holder.curve->data()->size(), drawn);
        TData &data = *trace->processedData;
        data[0].clear();
        data[1].clear();
        for (int i = 0; i < processed; ++i) {
            data[0] << 10.0 + i;
            data[1] << std::sin(i / 7.0);
        }
        holder.rebuild(false, false);

        QCOMPARE(holder.curve->data()->size(), processed);
        int i = 0;
        for (const QCPCurveData &point : *holder.curve->data()) {
            QCOMPARE(point.t, double(i));
            QCOMPARE(point.key, (10.0 + i) * 0.001);
            QCOMPARE(point.value, std::sin(i / 7.0) * 0.001);
            ++i;
        }
        QCOMPARE(holder.displayX().size(), processed);
        QCPRange keys;
        QCPRange values;
        QVERIFY(holder.curveExtent(&keys, &values));
        QCOMPARE(keys.lower, 0.01);
        COMPARE_TOL(keys.upper, (10.0 + processed - 1) * 0.001, 1e-12, 0);
        QVERIFY(values.upper < 0.0011);
    }

    // A long read is drawn as it comes with a bounded number of points: every chunk by its
    // first, lowest, highest and last sample, so no peak of the read is missing from the view.
    void longReadIsDrawnAsABoundedPreview()
    {
        // Three million samples force a stride above one. Two isolated spikes, +50 at one index
        // and −40 at another, test that chunk extremes survive. Each chunk draws between two
        // points (its first and last) and four, so the count is bounded by 4·kMostPreviewChunks
        // from above and by two per whole chunk from below.
        constexpr int kSamples = 3000000;
        ReadPreview preview(kSamples);
        TraceGraphsHolder &holder = preview.holder;
        QVERIFY(holder.previewStride() > 1);
        const auto height = [](int i) {
            if (i == 1234567)
                return 50.0;
            if (i == 2345678)
                return -40.0;
            return std::sin(i * 0.001) + 0.1 * std::sin(i * 0.37);
        };
        QVector<double> x(500);
        QVector<double> y(500);
        for (int from = 0; from < kSamples; from += 500) {
            for (int i = 0; i < 500; ++i) {
                x[i] = from + i;
                y[i] = height(from + i);
            }
            holder.appendPoints(x, y);
        }
        const int points = holder.curve->data()->size();
        QVERIFY2(points <= 4 * TraceGraphsHolder::kMostPreviewChunks,
                 qPrintable(QString::number(points)));
        QVERIFY(points >= 2 * (kSamples / holder.previewStride()));
        QCPRange keys;
        QCPRange values;
        QVERIFY(holder.curveExtent(&keys, &values));
        // Exact equality with 50 and −40 shows the spikes were drawn as samples, not averaged
        // away.
        QCOMPARE(values.upper, 50.0);
        QCOMPARE(values.lower, -40.0);
        QCOMPARE(keys.lower, 0.0);
        const QVector<double> drawnKeys = curveKeys(holder.curve);
        QVERIFY(std::is_sorted(drawnKeys.cbegin(), drawnKeys.cend()));
        // Every point drawn is a sample as it came.
        const QVector<double> drawnValues = curveValues(holder.curve);
        // Checks every 97th drawn point against the height function at its X, which equals its
        // sample index here.
        for (int i = 0; i < drawnKeys.size(); i += 97)
            QCOMPARE(drawnValues.at(i), height(int(drawnKeys.at(i))));
    }

    // Each chunk of a preview is drawn by its first sample, the first of its lowest, the first of
    // its highest and its last, in the order they came and each once, as an index carried from
    // sample to sample finds them (a strict comparison: equal values, zeros of either sign and
    // values that are not numbers never take the place of an earlier sample).
    void previewKeepsTheFirstExtremes_data()
    {
        // Each row below 11 samples is one chunk at the test's stride of 11. The rough row has 440
        // samples, forty chunks, and rounding makes many heights tie.
        QTest::addColumn<QVector<double>>("heights");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("equal extremes") << QVector<double> {2, 1, 4, 1, 4, 3, 3, 2, 1, 4, 2};
        QTest::newRow("extremes at the ends") << QVector<double> {-5, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        QTest::newRow("highest first, lowest last")
            << QVector<double> {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1};
        QTest::newRow("zeros of both signs")
            << QVector<double> {1, -0.0, 0.0, 2, 2, 0.0, -0.0, 1, 1, 1, 1};
        QTest::newRow("level") << QVector<double>(11, 0.25);
        QTest::newRow("not a number first") << QVector<double> {nan, 1, 2, -3, 4, 5, 6, 7, 8, 9, 0};
        QTest::newRow("not a number inside")
            << QVector<double> {3, nan, 1, 5, nan, -2, 7, 7, -2, nan, 3};
        QVector<double> rough;
        for (int i = 0; i < 11 * 40; ++i)
            rough << std::round(4 * std::sin(i * 1.7) + 3 * std::sin(i * 0.23));
        QTest::newRow("forty chunks of a rough trace") << rough;
    }
    // Expected indices are worked out independently. For {2,1,4,1,4,3,3,2,1,4,2}, the lowest is
    // first reached at 1 and the highest at 2, so the chunk gives 0, 1, 2, 10. With NaN first,
    // every comparison against it is false, so low and high stay at 0 and the chunk gives 0 and
    // 10. The drawn values are compared bit by bit, so a −0.0 must come out as −0.0, while a NaN
    // need only be a NaN.
    void previewKeepsTheFirstExtremes()
    {
        QFETCH(QVector<double>, heights);
        constexpr int kStride = 11;
        ReadPreview preview(kStride * TraceGraphsHolder::kMostPreviewChunks);
        TraceGraphsHolder &holder = preview.holder;
        QCOMPARE(holder.previewStride(), kStride);
        QVector<double> x;
        for (int i = 0; i < heights.size(); ++i)
            x << i;
        holder.appendPoints(x, heights);

        QVector<double> expected;
        for (int from = 0; from < heights.size(); from += kStride) {
            int low = from;
            int high = from;
            for (int i = from + 1; i < from + kStride; ++i) {
                if (heights.at(i) < heights.at(low))
                    low = i;
                if (heights.at(i) > heights.at(high))
                    high = i;
            }
            // min and max put the two extremes in arrival order. An index equal to the one just
            // added is skipped, so a level chunk yields only 0 and 10.
            for (int index : {from, std::min(low, high), std::max(low, high), from + kStride - 1}) {
                if (expected.isEmpty() || expected.last() != index)
                    expected << index;
            }
        }
        QCOMPARE(curveKeys(holder.curve), expected);
        const QVector<double> values = curveValues(holder.curve);
        for (int i = 0; i < expected.size(); ++i) {
            const double sample = heights.at(int(expected.at(i)));
            QVERIFY(std::isnan(sample) ? std::isnan(values.at(i))
                                       : std::memcmp(&sample, &values.at(i), sizeof sample) == 0);
        }
    }

    // A long trace's drawing is made on the thread pool and then put on the curve: the same
    // points, line and level as a rebuild on the GUI thread makes.
    void longTraceIsRebuiltBesideTheGuiThread_data()
    {
        QTest::addColumn<bool>("showRLine");
        QTest::addColumn<bool>("straighten");
        QTest::newRow("profile") << false << false;
        QTest::newRow("form line") << true << false;
        QTest::newRow("straightened") << true << true;
    }
    // Two holders share one trace on separate plots. The reference rebuilds on the GUI thread
    // while the shown one rebuilds in the background. Until that finishes the request is pending
    // and the curve has no points; QTRY_VERIFY spins the event loop until the result lands and the
    // callback has run once. Afterwards points, form line, RMS level, display Y and extent must
    // match the reference.
    void longTraceIsRebuiltBesideTheGuiThread()
    {
        QFETCH(bool, showRLine);
        QFETCH(bool, straighten);
        TempSettings settings;
        Plots plots;
        Plots other;
        const int n = TraceGraphsHolder::kBackgroundRebuildPoints + 1001;
        auto trace = makeTrace(
            n, [](double x) { return 1e-4 * x * x / n + std::sin(x / 70.0); }, 1.0);
        TraceGraphsHolder shown(trace.get(), &plots.main, &plots.hist, &plots.rmr);
        TraceGraphsHolder reference(trace.get(), &other.main, &other.hist, &other.rmr);
        for (TraceGraphsHolder *holder : {&shown, &reference})
            holder->setUnit(MillimetreUnit, false);
        reference.rebuild(showRLine, straighten);

        int done = 0;
        shown.rebuildInBackground(showRLine, straighten, [&done] { ++done; });
        QVERIFY(shown.rebuildPending());
        QCOMPARE(shown.curve->pointCount(), 0);
        QTRY_VERIFY(!shown.rebuildPending());
        QCOMPARE(done, 1);
        QCOMPARE(curveKeys(shown.curve), curveKeys(reference.curve));
        QCOMPARE(curveValues(shown.curve), curveValues(reference.curve));
        QCOMPARE(shown.rLine(), reference.rLine());
        QCOMPARE(shown.rmsLevel(), reference.rmsLevel());
        QCOMPARE(shown.displayY(), reference.displayY());
        QCPRange keys;
        QCPRange values;
        QCPRange referenceKeys;
        QCPRange referenceValues;
        QVERIFY(shown.curveExtent(&keys, &values));
        QVERIFY(reference.curveExtent(&referenceKeys, &referenceValues));
        QCOMPARE(keys.lower, referenceKeys.lower);
        QCOMPARE(values.upper, referenceValues.upper);

        // A rebuild asked for meanwhile wins over the one being made.
        shown.rebuildInBackground(!showRLine, false, [&done] { ++done; });
        // A GUI-thread rebuild clears the pending request at once. The test then expects the final
        // drawing to match the reference's, so the replaced request leaves nothing on the curve.
        shown.rebuild(showRLine, straighten);
        QVERIFY(!shown.rebuildPending());
        shown.rebuildInBackground(showRLine, straighten, [&done] { ++done; });
        QTRY_COMPARE(done, 2);
        QCOMPARE(curveValues(shown.curve), curveValues(reference.curve));
        QCOMPARE(shown.showsRLine(), showRLine);
    }

    // A long trace is drawn from its processed samples where they lie: the curve holds no
    // points and the holder no copy in the display unit, unless its points are shown as
    // symbols, which the library draws from points of its own.
    void longTraceIsDrawnFromItsSamples()
    {
        // In nanometres the factor from micrometres is 1000. The curve then points at the
        // processed Y channel itself, as the equal data pointers show, and scales keys and values
        // as it reads them. Showing points as symbols copies all n points into the curve's data;
        // hiding them returns to the samples and empties that data again.
        TempSettings settings;
        Plots plots;
        const int n = TraceGraphsHolder::kBackgroundRebuildPoints + 77;
        auto trace = makeTrace(
            n, [](double x) { return std::sin(x / 70.0) + 0.01 * x; }, 0.5);
        TraceGraphsHolder holder(trace.get(), &plots.main, &plots.hist, &plots.rmr);
        holder.setUnit(NanometreUnit, false);
        holder.rebuildInBackground(false, false, {});
        QTRY_VERIFY(!holder.rebuildPending());
        const TData &processed = *trace->processedData;
        QVERIFY(holder.curve->hasSamples());
        QVERIFY(holder.curve->data()->isEmpty());
        QCOMPARE(holder.curve->samples().values.constData(), processed.at(1).constData());
        QCOMPARE(holder.curve->pointCount(), n);
        for (int i : {0, n / 2, n - 1}) {
            QCOMPARE(holder.curve->pointKey(i), processed.at(0).at(i) * 1000.0);
            QCOMPARE(holder.curve->pointValue(i), processed.at(1).at(i) * 1000.0);
        }
        QCPRange keys;
        QCPRange values;
        QVERIFY(holder.curveExtent(&keys, &values));
        QCOMPARE(keys.upper, processed.at(0).last() * 1000.0);

        holder.setPointsVisible(true);
        QVERIFY(!holder.curve->hasSamples());
        QCOMPARE(holder.curve->data()->size(), n);
        QCOMPARE(holder.curve->data()->at(n - 1)->value, processed.at(1).at(n - 1) * 1000.0);
        holder.setPointsVisible(false);
        QVERIFY(holder.curve->hasSamples());
        QVERIFY(holder.curve->data()->isEmpty());

        // A selection on the samples places the markers on the points drawn.
        holder.curve->setSelection(QCPDataSelection(QCPDataRange(10, 20)));
        // The marker positions are the sample keys scaled to nanometres, the same as for points
        // held on the curve.
        QCOMPARE(holder.leftMarker()->positionX(), processed.at(0).at(10) * 1000.0);
        QCOMPARE(holder.rightMarker()->positionX(), processed.at(0).at(19) * 1000.0);
    }

    // The main plot may already hold items before any holder, so its count is recorded first.
    // Inside the scope each plot holds one plottable, and the "gholder" property leads from a
    // plottable back to its holder. Once the holder is destroyed, the plots are back to their
    // earlier contents.
    void holderLeavesThePlots()
    {
        TempSettings settings;
        Plots plots;
        auto trace = makeTrace(10, [](double x) { return x; });
        const int items = plots.main.itemCount();
        {
            TraceGraphsHolder holder(trace.get(), &plots.main, &plots.hist, &plots.rmr);
            holder.rebuild(true, false);
            QCOMPARE(plots.main.plottableCount(), 1);
            QCOMPARE(plots.hist.plottableCount(), 1);
            QCOMPARE(plots.rmr.plottableCount(), 1);
            QCOMPARE(holder.curve->property("gholder").value<TraceGraphsHolder *>(), &holder);
            QCOMPARE(holder.ratioGraph()->property("gholder").value<TraceGraphsHolder *>(),
                     &holder);
        }
        QCOMPARE(plots.main.plottableCount(), 0);
        QCOMPARE(plots.hist.plottableCount(), 0);
        QCOMPARE(plots.rmr.plottableCount(), 0);
        QCOMPARE(plots.main.itemCount(), items);
        QCOMPARE(plots.hist.itemCount(), 0);
    }
};

// The class is declared with Q_OBJECT in this source file, so the moc output included below
// supplies its meta-object code.
GUI_TEST_MAIN(TestTraceGraphsHolder)
#include "tst_TraceGraphsHolder.moc"
