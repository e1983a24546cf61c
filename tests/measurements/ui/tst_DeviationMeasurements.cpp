// The deviation measurements: from a line, from a circle (six kinds) and from the imported
// drawing; their values, their label and band geometry, their refusals, and one mouse-driven
// journey per kind through the measurements manager.
#include "KindFixture.h"
#include "MeasurementDouble.h"
#include "measurements/DxfDrawing.h"
#include "measurements/ui/CircleDeviationMeasurements.h"
#include "measurements/ui/ErrorGraph.h"
#include "measurements/ui/ErrorMeasurement.h"
#include "plot/AdaptiveCurve.h"
#include "support/LogReader.h"
#include "support/ReferenceFits.h"
#include "support/TempSettings.h"
#include "support/TestSupport.h"
#include "support/gui/DeviationRooms.h"
#include "support/gui/GuiTest.h"
#include "support/gui/WindowGrab.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThreadPool>

#include <cmath>
#include <limits>

using testsupport::lineDeviationOf;
using testsupport::LogReader;
using testsupport::TempSettings;

namespace {

QVector<QPointF> arcPoints(double cx, double cy, double r, double fromDeg, double toDeg, int n)
{
    QVector<QPointF> points;
    for (int i = 0; i < n; ++i) {
        const double a = (fromDeg + (toDeg - fromDeg) * i / (n - 1)) * M_PI / 180.0;
        points.append(QPointF(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    return points;
}

QVector<QPointF> turned(const QVector<QPointF> &points, double degrees, const QPointF &shift)
{
    const double a = degrees * M_PI / 180.0;
    QVector<QPointF> out;
    for (const QPointF &p : points)
        out.append(QPointF(p.x() * std::cos(a) - p.y() * std::sin(a),
                           p.x() * std::sin(a) + p.y() * std::cos(a))
                   + shift);
    return out;
}

QVector<QPointF> scaledPoints(const QVector<QPointF> &points, double factor)
{
    QVector<QPointF> out;
    for (const QPointF &p : points)
        out.append(p * factor);
    return out;
}

// Selects [begin, end) of the curve as the segment selection reports a drag.
void select(Measurement &m, QCPCurve *curve, int begin, int end)
{
    m.onSegmentSelected(QCPDataRange(begin, end), curve);
}

// The deviations the graph shows, read back from the band: their smallest at the baseline,
// their largest at the lowest point.
QVector<double> graphValues(ErrorMeasurement &m)
{
    QVector<double> values;
    for (auto it = m.deviationGraph()->curve()->data()->constBegin();
         it != m.deviationGraph()->curve()->data()->constEnd(); ++it)
        values.append(it->value);
    return values;
}

bool isShown(ErrorMeasurement &m)
{
    return m.valueLabel()->visible() && m.deviationGraph()->curve()->visible();
}

// The real kinds, but for the drawing comparison, which stands in for an imported drawing laid
// onto the contour: the given one.
void useStandInDrawing(KindFixture &f, const DxfDrawing *drawing)
{
    f.manager->setFactory([drawing](int k, const MeasurementArgs &args) -> Measurement * {
        if (k != COMPARE_PLANE_DXF)
            return createMeasurementOfKind(k, args);
        auto *comparison = new MeasurementDouble(k, args.plot);
        comparison->drawing = drawing;
        return comparison;
    });
}

QString unitOf(int unit)
{
    return unit == 1 ? QStringLiteral("мкм") : unit == 2 ? QStringLiteral("нм") : "мм";
}

} // namespace

class tst_DeviationMeasurements : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void lineDeviation_data();
    void lineDeviation();
    void labelAndBand_data();
    void labelAndBand();
    void equalDeviationsFillTheMiddleOfTheBand();
    void deviationFromTheDrawing();
    void deviationFromTheDrawingOverALongStretch();
    void longStretchIsFittedBesideTheGuiThread_data();
    void longStretchIsFittedBesideTheGuiThread();
    void pointsChangedWhileAFitRuns_data();
    void pointsChangedWhileAFitRuns();
    void deviationFromTheDrawingFollowsWhatChanged_data();
    void deviationFromTheDrawingFollowsWhatChanged();
    void circleOnExactArcs_data();
    void circleOnExactArcs();
    void spanOfSeveralRanges();
    void filterRemovesASpike();
    void givenRadiusRestsOnTheArc_data();
    void givenRadiusRestsOnTheArc();
    void givenRadiusOnAMirrorSymmetricArcEnds();
    void givenRadiusFollowsTheUnit();
    void refusals_data();
    void refusals();
    void mouseProtocol();
    void journey_data();
    void journey();
    void scaleLabelsStayApartAndInside_data();
    void scaleLabelsStayApartAndInside();
    void graphsKeepRoomsOfTheirOwn_data();
    void graphsKeepRoomsOfTheirOwn();
};

void tst_DeviationMeasurements::cleanup()
{
    QCOMPARE(Measurement::liveCount(), 0);
}

void tst_DeviationMeasurements::lineDeviation_data()
{
    QTest::addColumn<double>("slope"); // degrees
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("step");
    // A straight stretch with a land raised in its middle by the step: its line runs parallel
    // to the stretch, so the peak-to-valley of the perpendicular deviations is the step at any
    // slope (vertical deviations would read it √2 times too large at 45°).
    for (const double slope : {0.0, 45.0, 90.0, -30.0}) {
        const QByteArray at = QByteArray::number(slope) + " deg";
        QTest::newRow("line, " + at) << slope << 0 << 0.0;
        QTest::newRow("line and step, " + at) << slope << 0 << 0.05;
    }
    QTest::newRow("line and step, 45 deg, um") << 45.0 << 1 << 50.0;
    QTest::newRow("line, 45 deg, nm") << 45.0 << 2 << 0.0;
}

void tst_DeviationMeasurements::lineDeviation()
{
    QFETCH(double, slope);
    QFETCH(int, unit);
    QFETCH(double, step);
    TempSettings settings([unit](Settings &s) { s.view.axis_unit = unit; });
    const double scale = unit == 1 ? 1e3 : unit == 2 ? 1e6 : 1.0;
    QVector<QPointF> profile;
    for (int i = 0; i <= 60; ++i)
        profile.append(QPointF(i * 0.1 * scale, i >= 20 && i <= 40 ? step : 0.0));
    ContourFixture f(10 * scale, 10 * scale);
    QCPCurve *curve = f.addTrace(turned(profile, slope, QPointF(2, 2) * scale));
    RMSEMeasurement m(f.plot.get());
    QCOMPARE(m.valueText(), QStringLiteral("неизвестно"));
    QCOMPARE(m.value(), 0.0);
    select(m, curve, 0, profile.size());
    m.calculate();
    COMPARE_TOL(m.value(), step, 1e-9, 1e-12 * scale);
    QCOMPARE(m.valueText(), QString::number(step, 'f', 6) + unitOf(unit));
    QCOMPARE(m.nominalValue(), 0.0);
    QCOMPARE(m.tolerance(), 5.0);
}

void tst_DeviationMeasurements::labelAndBand_data()
{
    QTest::addColumn<QVector<QPointF>>("points");
    QTest::addColumn<double>("cursorY");
    QTest::addColumn<double>("lowest");
    QTest::addColumn<double>("rotation");
    // A falling stretch whose last point is its lowest: the last point counts.
    QVector<QPointF> falling;
    for (int i = 0; i <= 20; ++i)
        falling.append(QPointF(1 + i * 0.2, 7 - i * 0.1 + (i % 2) * 0.02));
    QTest::newRow("cursor above the lowest point") << falling << 7.0 << 5.0 << 0.0;
    QTest::newRow("cursor below the lowest point") << falling << 1.5 << 5.0 << 0.0;
    // Traversed towards decreasing x: the label turns upside down along its baseline.
    QVector<QPointF> backwards;
    for (const QPointF &p : qAsConst(falling))
        backwards.append(QPointF(10 - p.x(), p.y()));
    QTest::newRow("towards decreasing x") << backwards << 7.0 << 5.0 << 180.0;
}

void tst_DeviationMeasurements::labelAndBand()
{
    QFETCH(QVector<QPointF>, points);
    QFETCH(double, cursorY);
    QFETCH(double, lowest);
    QFETCH(double, rotation);
    TempSettings settings;
    ContourFixture f;
    testsupport::PlotDriver driver(f.plot.get());
    QCPCurve *curve = f.addTrace(points);
    RMSEMeasurement m(f.plot.get());
    select(m, curve, 0, points.size());
    driver.move(5, cursorY);
    QVERIFY(m.hasValue());
    const double c = double(float(m.cursorPosition().y()));
    COMPARE_TOL(c, cursorY, 0.0, 0.05);
    COMPARE_TOL(m.lowestPoint(), lowest, 0.0, 1e-12);
    // The cursor's height above the lowest point is mirrored below it.
    const double baseline = c > lowest ? 2 * lowest - c : c;
    COMPARE_TOL(m.baselineY(), baseline, 0.0, 1e-9);
    QCOMPARE(m.labelBaselineStart(), QVector2D(float(points.first().x()), float(baseline)));
    QCOMPARE(m.labelBaselineEnd(), QVector2D(float(points.last().x()), float(baseline)));
    QCOMPARE(m.chordStart(), QVector2D(points.first()));
    QCOMPARE(m.chordEnd(), QVector2D(points.last()));
    QCOMPARE(m.valueLabel()->rotation(), rotation);
    COMPARE_TOL(m.valueLabel()->position->coords().x(),
                (points.first().x() + points.last().x()) / 2, 0.0, 1e-6);
    QCOMPARE(m.valueLabel()->positionAlignment(), Qt::AlignHCenter | Qt::AlignTop);
    // The band: the smallest deviation on the baseline, the largest at the lowest point, and
    // the scale's last mark no farther.
    const QVector<double> band = graphValues(m);
    QCOMPARE(band.size(), points.size());
    COMPARE_TOL(*std::min_element(band.cbegin(), band.cend()), baseline, 0.0, 1e-6);
    COMPARE_TOL(*std::max_element(band.cbegin(), band.cend()), lowest, 0.0, 1e-6);
    ErrorGraph *graph = m.deviationGraph();
    QCOMPARE(graph->tip0, m.labelBaselineStart());
    QCOMPARE(graph->base1, m.chordEnd());
    QVERIFY(!graph->ticks().isEmpty());
    for (const QCPItemLine *tick : graph->ticks())
        QVERIFY(tick->start->coords().y() <= lowest + 1e-6);
    // The label shows the designation of a report picture below an empty line.
    m.setLabelText(QStringLiteral("E_1"));
    driver.move(5, cursorY);
    QCOMPARE(m.valueLabel()->text(), QStringLiteral("\nE_1"));
    m.updateLabel();
    QCOMPARE(m.valueLabel()->text(), QStringLiteral("E_1"));
}

void tst_DeviationMeasurements::equalDeviationsFillTheMiddleOfTheBand()
{
    TempSettings settings;
    ContourFixture f;
    testsupport::PlotDriver driver(f.plot.get());
    QCPCurve *curve = f.addLine(1, 6, 0.5, 0, 11);
    RMSEMeasurement m(f.plot.get());
    select(m, curve, 0, 11);
    driver.move(5, 8);
    QVERIFY(m.hasValue());
    QCOMPARE(m.value(), 0.0);
    // The band runs from the baseline (about 4, the cursor mirrored below the stretch) to 6.
    COMPARE_TOL(m.baselineY(), 4.0, 0.0, 0.05);
    for (const double v : graphValues(m))
        COMPARE_TOL(v, (m.baselineY() + 6.0) / 2, 0.0, 1e-5);
}

void tst_DeviationMeasurements::deviationFromTheDrawing()
{
    TempSettings settings;
    ContourFixture f;
    QCPCurve *curve = f.addLine(1, 1.5, 0.5, 0, 11);
    DxfDrawing drawing;
    const DxfDrawing *current = nullptr;
    ErrorPlane m(f.plot.get(), [&current] { return current; });
    select(m, curve, 0, 11);
    // Without a drawing there is nothing to measure against.
    m.calculate();
    QCOMPARE(m.valueText(), QStringLiteral("неизвестно"));
    QVERIFY(!isShown(m));
    current = &drawing;
    m.calculate();
    QCOMPARE(m.valueText(), QStringLiteral("неизвестно"));
    // A line at y = 1 under points at y = 1.5 and a point of the drawing farther off.
    drawing.append(DxfEntity::line(QPointF(0, 1), QPointF(10, 1)));
    drawing.append(DxfEntity::circle(QPointF(5, 9), 0.5));
    m.calculate();
    QCOMPARE(m.valueText(), QStringLiteral("0.500000мм"));
    QVERIFY(isShown(m));
    // The drawing's measurement was removed: unknown again.
    current = nullptr;
    m.calculate();
    QCOMPARE(m.valueText(), QStringLiteral("неизвестно"));
    QVERIFY(!isShown(m));
}

// A stretch of many thousands of points is measured in blocks: each point's distance is still
// the one a plain scan of the entities finds, and the value is their mean taken in point order,
// bit for bit as one pass over the points gives it.
void tst_DeviationMeasurements::deviationFromTheDrawingOverALongStretch()
{
    TempSettings settings;
    ContourFixture f;
    QVector<QPointF> points;
    const int n = 50000;
    for (int i = 0; i < n; ++i) {
        const double x = 10.0 * i / (n - 1);
        points << QPointF(x, 5.0 + 0.3 * std::sin(3.0 * x));
    }
    QCPCurve *curve = f.addTrace(points);
    DxfDrawing drawing;
    drawing.append(DxfEntity::line(QPointF(0, 5), QPointF(4, 5)));
    drawing.append(DxfEntity::arc(QPointF(5, 5), 1.0, 180.0, 360.0));
    drawing.append(DxfEntity::line(QPointF(6, 5), QPointF(10, 5.5)));
    ErrorPlane m(f.plot.get(), [&drawing] { return &drawing; });
    select(m, curve, 1000, n - 1000);
    m.calculate();
    QVERIFY(m.hasValue());
    double sum = 0.0;
    double plainSum = 0.0;
    for (int i = 1000; i < n - 1000; ++i) {
        sum += drawing.distanceTo(points.at(i));
        double best = DxfDrawing::kNoDistance;
        for (int e = 0; e < drawing.size(); ++e)
            best = std::min(best, drawing.entity(e).distanceTo(points.at(i)));
        plainSum += best;
    }
    // Bit for bit (QCOMPARE would allow a relative 1e-12).
    QVERIFY2(m.value() == sum / (n - 2000), qPrintable(QString::number(m.value(), 'g', 17)));
    COMPARE_TOL(m.value(), plainSum / (n - 2000), 0.0, 1e-12);
}

void tst_DeviationMeasurements::longStretchIsFittedBesideTheGuiThread_data()
{
    QTest::addColumn<int>("kind");
    // The threads of the pool: 0 for as many as the processors the program may use.
    QTest::addColumn<int>("poolThreads");
    QTest::newRow("from a line") << int(RMSE) << 0;
    QTest::newRow("from a circle") << int(RDEM) << 0;
    QTest::newRow("from a drawing") << int(ERROR_PLANE) << 0;
    // A pool of one thread, as on a machine of one processor: the fit takes it, and whatever it
    // does side by side runs there as well.
    QTest::newRow("from a line, one pool thread") << int(RMSE) << 1;
    QTest::newRow("from a drawing, one pool thread") << int(ERROR_PLANE) << 1;
}

namespace {

// A contour of 3·10^5 points for the long-stretch deviations: a line with a raised land between
// x = 4 and 5.5 mm, or (for the deviation from a circle) an exact arc of radius 4 mm.
QPolygonF longStretchContour(int kind)
{
    const int n = 300000;
    QPolygonF points;
    points.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (kind != RDEM) {
            const double x = 10.0 * i / (n - 1);
            points.append(QPointF(x, 2.0 + 0.3 * x + (x > 4.0 && x < 5.5 ? 0.05 : 0.0)));
        } else {
            const double a = M_PI * (0.1 + 0.8 * i / (n - 1));
            points.append(QPointF(5.0 + 4.0 * std::cos(a), 1.0 + 4.0 * std::sin(a)));
        }
    }
    return points;
}

// For the deviation from a drawing: the line without the land, laid on the contour as a drawing
// comparison lays it.
void layLongStretchDrawing(KindFixture &f, DxfDrawing *drawing, int kind)
{
    drawing->append(DxfEntity::line(QPointF(0, 2), QPointF(10, 5)));
    if (kind == ERROR_PLANE) {
        useStandInDrawing(f, drawing);
        f.tool(COMPARE_PLANE_DXF);
        f.driver->click(9, 9);
        static_cast<MeasurementDouble *>(f.current())->complete();
    }
}

// The mean distance of the points from the drawing, point by point from its nearest entity.
double meanDistanceToLine(const DxfDrawing &drawing, const QVector<double> &xs,
                          const QVector<double> &ys)
{
    double sum = 0.0;
    for (int i = 0; i < xs.size(); ++i) {
        double nearest = std::numeric_limits<double>::infinity();
        for (int e = 0; e < drawing.size(); ++e)
            nearest = std::min(nearest, drawing.entity(e).distanceTo(QPointF(xs.at(i), ys.at(i))));
        sum += nearest;
    }
    return sum / xs.size();
}

} // namespace

// A range of more than 2^17 points dragged with the mouse along a contour of 3·10^5 points is
// fitted beside the GUI thread: the measurement finishes once, with the value of the final
// stretch, taken apart from the code: the peak-to-valley of the perpendicular distances of the
// stretch's points from their total-least-squares line (a line with a raised land), the circle
// the arc was made on (an exact arc), or the mean distance of the stretch's points from a
// drawing's entities, point by point (the line with its land against the line without it). So it
// is with a pool of one thread.
void tst_DeviationMeasurements::longStretchIsFittedBesideTheGuiThread()
{
    QFETCH(int, kind);
    QFETCH(int, poolThreads);
    TempSettings settings([](Settings &s) { s.view.axis_unit = 0; });
    KindFixture f({longStretchContour(kind)}, 10.0, 10.0);
    // The pool's size comes back before the fixture goes, so that a fit that waited for a
    // thread of its own pool ends and the test fails rather than hangs.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    const auto restore = qScopeGuard([pool, threads] { pool->setMaxThreadCount(threads); });
    if (poolThreads > 0)
        pool->setMaxThreadCount(poolThreads);
    DxfDrawing drawing;
    layLongStretchDrawing(f, &drawing, kind);
    f.tool(E_MEASUREMENTS(kind));
    QCPCurve *curve = f.traces.first();
    f.dragAlong(curve, 20000, 270000);
    auto *m = qobject_cast<ErrorMeasurement *>(f.current());
    QVERIFY(m);
    QSignalSpy finished(m, &Measurement::measumentFinished);
    f.run("m 5 0.5; c 5 0.5");
    QVERIFY(finished.count() == 1 || finished.wait(60000));
    QCOMPARE(finished.count(), 1);
    QVERIFY(m->isFinished() && m->hasValue());
    const QVector<QVector<double>> &stretch = m->deviationGraph()->reference;
    QVERIFY(stretch.size() == 2 && stretch.at(0).size() > (1 << 17));
    // The graph drawn is the whole stretch's, from the baseline to the band's top, at the keys of
    // its points.
    const QVector<double> drawn = graphValues(*m);
    QCOMPARE(drawn.size(), stretch.at(0).size());
    const auto [lowest, highest] = std::minmax_element(drawn.cbegin(), drawn.cend());
    COMPARE_TOL(*lowest, m->baselineY(), 1e-9, 1e-9);
    COMPARE_TOL(*highest, m->bandTopY(), 1e-9, 1e-9);
    const QCPCurveDataContainer &graphPoints = *m->deviationGraph()->curve()->data();
    for (int i = 0; i < drawn.size(); i += 997)
        QCOMPARE((graphPoints.constBegin() + i)->key, stretch.at(0).at(i));
    if (kind == RMSE) {
        COMPARE_TOL(m->value(), lineDeviationOf(stretch.at(0), stretch.at(1)), 1e-9, 1e-12);
    } else if (kind == ERROR_PLANE) {
        COMPARE_TOL(m->value(), meanDistanceToLine(drawing, stretch.at(0), stretch.at(1)), 1e-12,
                    0.0);
    } else {
        auto *circle = qobject_cast<RadiusDisplacementErrorMeasurement *>(m);
        QVERIFY(circle);
        COMPARE_TOL(circle->circleCentre().x(), 5.0, 0.0, 1e-9);
        COMPARE_TOL(circle->circleCentre().y(), 1.0, 0.0, 1e-9);
        COMPARE_TOL(circle->circleRadius(), 4.0, 0.0, 1e-9);
        QVERIFY2(m->value() < 1e-9, qPrintable(QString::number(m->value())));
    }
}

void tst_DeviationMeasurements::pointsChangedWhileAFitRuns_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("change");
    // The fit's work is over (it has not come yet) when the points change, else it may run.
    QTest::addColumn<bool>("over");
    for (const char *change : {"unit", "levelling", "reset"}) {
        for (const bool over : {false, true}) {
            QTest::newRow(
                qPrintable(QStringLiteral("line, %1%2").arg(change, over ? ", over" : "")))
                << int(RMSE) << change << over;
        }
    }
    QTest::newRow("circle, levelling, over") << int(RDEM) << "levelling" << true;
    QTest::newRow("circle, unit") << int(RDEM) << "unit" << false;
    QTest::newRow("drawing, unit, over") << int(ERROR_PLANE) << "unit" << true;
    QTest::newRow("drawing, reset") << int(ERROR_PLANE) << "reset" << false;
    // The drawing measured against takes another entity, nearer the contour: the fit made against
    // the drawing before is not kept.
    QTest::newRow("drawing, an entity added") << int(ERROR_PLANE) << "entity" << false;
    QTest::newRow("drawing, an entity added, over") << int(ERROR_PLANE) << "entity" << true;
    QTest::newRow("line, dropped, then levelled") << int(RMSE) << "drop" << false;
}

// A long stretch is being fitted beside the GUI thread when the window writes the contour's
// points anew where they lie (a change of unit, a levelling, its reset): the fit never reads
// points as they are being written, and the value, the circle and the graph shown when the
// measurement finishes are those of the points as they lie at the end, taken apart from the code
// from the curve itself. A measurement dropped while its fit runs lets the points be written.
void tst_DeviationMeasurements::pointsChangedWhileAFitRuns()
{
    QFETCH(int, kind);
    QFETCH(QString, change);
    QFETCH(bool, over);
    TempSettings settings([](Settings &s) { s.view.axis_unit = 0; });
    KindFixture f({longStretchContour(kind)}, 10.0, 10.0);
    DxfDrawing drawing;
    layLongStretchDrawing(f, &drawing, kind);
    PlotFrame *frame = f.manager->frame();
    QVERIFY(frame);
    if (change == QLatin1String("reset"))
        f.manager->transformGeometry(frame->level(5.0f, 2.0f, 0.2f), true);
    if (change == QLatin1String("drop")) {
        f.plot->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.plot.get()));
    }
    f.tool(E_MEASUREMENTS(kind));
    QCPCurve *curve = f.traces.first();
    f.dragAlong(curve, 20000, 270000);
    auto *m = qobject_cast<ErrorMeasurement *>(f.current());
    QVERIFY(m);
    QSignalSpy finished(m, &Measurement::measumentFinished);
    f.run("m 5 0.5");
    // The fit of the dragged range has come, and no other runs.
    MeasurementSelection *dragged = m->selection(0);
    QVERIFY(dragged);
    const int before = int(dragged->end - dragged->begin);
    QTRY_VERIFY(m->hasValue() && m->deviationGraph()->reference.value(0).size() == before);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // The range as a drag one point further leaves it: its fit starts beside the GUI thread (the
    // one before stays shown), and the points change before it can come.
    select(*m, curve, int(dragged->begin), int(dragged->end) + 1);
    m->calculate();
    QCOMPARE(m->deviationGraph()->reference.value(0).size(), before);
    if (over)
        QThreadPool::globalInstance()->waitForDone();
    if (change == QLatin1String("drop")) {
        QTest::keyClick(f.plot.get(), Qt::Key_Escape);
        QTRY_COMPARE(Measurement::liveCount(), 0);
    }
    if (change == QLatin1String("unit"))
        f.manager->transformGeometry(frame->setUnit(1), true);
    else if (change == QLatin1String("entity"))
        drawing.append(DxfEntity::line(QPointF(0, 2.02), QPointF(10, 5.02)));
    else if (change == QLatin1String("reset"))
        f.manager->transformGeometry(frame->resetLevelling(), true);
    else
        f.manager->transformGeometry(frame->level(5.0f, 2.0f, 0.2f), true);
    if (change == QLatin1String("drop"))
        return;
    f.run("m 5 0.4; c 5 0.4");
    QVERIFY(finished.count() == 1 || finished.wait(60000));
    QCOMPARE(finished.count(), 1);
    QVERIFY(m->isFinished() && m->hasValue());

    // The stretch's points as they lie now.
    const MeasurementSelection *s = m->selection(0);
    QVERIFY(s && s->curve == curve && s->end - s->begin > (1 << 17));
    QVector<double> xs;
    QVector<double> ys;
    for (int i = int(s->begin); i < int(s->end); ++i) {
        const QCPCurveData &p = *(curve->data()->constBegin() + i);
        xs.append(p.key);
        ys.append(p.value);
    }
    const QVector<QVector<double>> &shown = m->deviationGraph()->reference;
    QVERIFY(shown.size() == 2);
    QCOMPARE(shown.at(0).size(), xs.size());
    QVERIFY(shown.at(0) == xs && shown.at(1) == ys);
    if (kind == RMSE) {
        COMPARE_TOL(m->value(), lineDeviationOf(xs, ys), 1e-9, 1e-12);
    } else if (kind == ERROR_PLANE) {
        COMPARE_TOL(m->value(), meanDistanceToLine(drawing, xs, ys), 1e-12, 0.0);
    } else {
        // The circle shown passes through the points as they lie now (an exact arc).
        auto *circle = qobject_cast<RadiusDisplacementErrorMeasurement *>(m);
        QVERIFY(circle);
        const double scale = change == QLatin1String("unit") ? 1000.0 : 1.0;
        COMPARE_TOL(circle->circleRadius(), 4.0 * scale, 0.0, 1e-6 * scale);
        double worst = 0.0;
        for (int i = 0; i < xs.size(); ++i) {
            const double r = std::hypot(xs.at(i) - circle->circleCentre().x(),
                                        ys.at(i) - circle->circleCentre().y());
            worst = std::max(worst, std::abs(r - circle->circleRadius()));
        }
        QVERIFY2(worst < 1e-6 * scale, qPrintable(QString::number(worst)));
    }
}

// What a range dragged along a contour measured is kept for the points it keeps: the value after
// each change is the mean distance of the range's points as they lie now from the drawing as it
// lies now, taken point by point from the entities, however the measurement came there.
void tst_DeviationMeasurements::deviationFromTheDrawingFollowsWhatChanged_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("begin");
    QTest::addColumn<int>("end");
    QTest::newRow("dragged longer") << "range" << 4000 << 36000;
    QTest::newRow("dragged back and past the start") << "range" << 2000 << 12000;
    QTest::newRow("a range apart") << "range" << 30000 << 38000;
    QTest::newRow("drawing moved") << "shift" << 4000 << 20000;
    QTest::newRow("drawing turned") << "turn" << 4000 << 20000;
    QTest::newRow("contour levelled") << "level" << 4000 << 20000;
    QTest::newRow("contour levelled, range dragged longer") << "level" << 4000 << 30000;
    // Finished (its label placed) before the change: measured again whole, in fresh room.
    QTest::newRow("finished, contour levelled") << "finished level" << 6000 << 20000;
    QTest::newRow("finished, drawing moved") << "finished shift" << 6000 << 20000;
}

void tst_DeviationMeasurements::deviationFromTheDrawingFollowsWhatChanged()
{
    QFETCH(QString, change);
    QFETCH(int, begin);
    QFETCH(int, end);
    TempSettings settings;
    ContourFixture f;
    const int n = 40000;
    QVector<QPointF> points;
    for (int i = 0; i < n; ++i) {
        const double x = 10.0 * i / (n - 1);
        points << QPointF(x, 5.0 + 0.3 * std::sin(3.0 * x));
    }
    auto *curve = static_cast<AdaptiveCurve *>(f.addTrace(points));
    // The window's trace curves tell when their points change.
    curve->setDataRevision(AdaptiveCurve::freshRevision());
    DxfDrawing drawing;
    drawing.append(DxfEntity::line(QPointF(0, 5), QPointF(4, 5)));
    drawing.append(DxfEntity::arc(QPointF(5, 5), 1.0, 180.0, 360.0));
    drawing.append(DxfEntity::line(QPointF(6, 5), QPointF(10, 5.5)));
    ErrorPlane m(f.plot.get(), [&drawing] { return &drawing; });
    const auto expected = [&](int from, int to) {
        double sum = 0.0;
        for (int i = from; i < to; ++i) {
            const QCPCurveData &p = *(curve->data()->constBegin() + i);
            double best = DxfDrawing::kNoDistance;
            for (int e = 0; e < drawing.size(); ++e)
                best = std::min(best, drawing.entity(e).distanceTo(QPointF(p.key, p.value)));
            sum += best;
        }
        return sum / (to - from);
    };
    select(m, curve, 6000, 20000);
    m.calculate();
    QVERIFY(m.hasValue());
    COMPARE_TOL(m.value(), expected(6000, 20000), 0.0, 1e-12);

    if (change.startsWith(QLatin1String("finished "))) {
        m.finish();
        change = change.mid(9);
    }
    if (change == QLatin1String("shift")) {
        drawing.translate(0.0, 0.25);
    } else if (change == QLatin1String("turn")) {
        drawing.rotate(3.0, QPointF(5.0, 5.0));
    } else if (change == QLatin1String("level")) {
        // A turn of the whole contour in place, as a levelling makes it, with a new revision.
        const double a = 2.0 * M_PI / 180.0;
        for (auto it = curve->data()->begin(); it != curve->data()->end(); ++it) {
            const double x = it->key - 5.0;
            const double y = it->value - 5.0;
            it->key = 5.0 + x * std::cos(a) - y * std::sin(a);
            it->value = 5.0 + x * std::sin(a) + y * std::cos(a);
        }
        curve->setDataRevision(AdaptiveCurve::freshRevision());
    }
    if (change != QLatin1String("range"))
        m.calculate();
    select(m, curve, begin, end);
    m.calculate();
    QVERIFY(m.hasValue());
    COMPARE_TOL(m.value(), expected(begin, end), 0.0, 1e-12);
    // The graph shows a deviation for every point of the range.
    QCOMPARE(graphValues(m).size(), end - begin);
}

void tst_DeviationMeasurements::circleOnExactArcs_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVector<QPointF>>("arc");
    QTest::addColumn<int>("unit");
    const QVector<QPointF> hollow = arcPoints(5, 8, 5, 200, 340, 141);
    const QVector<QPointF> crest = arcPoints(5, 1, 5, 30, 150, 141);
    for (const int kind : {RDEM, RDEM_FILTER, RDEM_WITH_POLAR_GRAPH, RDEM_SPECIFIED}) {
        const QByteArray name = measurementKindInfo(kind).className;
        QTest::newRow(name + ", seen from above") << kind << hollow << 0;
        QTest::newRow(name + ", crest") << kind << crest << 0;
        QTest::newRow(name + ", um") << kind << scaledPoints(hollow, 1000) << 1;
    }
}

void tst_DeviationMeasurements::circleOnExactArcs()
{
    QFETCH(int, kind);
    QFETCH(QVector<QPointF>, arc);
    QFETCH(int, unit);
    TempSettings settings([unit](Settings &s) { s.view.axis_unit = unit; });
    const double scale = unit == 1 ? 1000.0 : 1.0;
    ContourFixture f(10 * scale, 10 * scale);
    QCPCurve *curve = f.addTrace(arc);
    MeasurementArgs args;
    args.plot = f.plot.get();
    args.radius = 5 * scale;
    std::unique_ptr<Measurement> made(createMeasurementOfKind(kind, args));
    auto *m = dynamic_cast<RadiusDisplacementErrorMeasurement *>(made.get());
    QVERIFY(m);
    QCOMPARE(m->type(), measurementKindInfo(kind).storedType);
    QCOMPARE(m->name(), QStringLiteral("Отклонение от окружности"));
    select(*m, curve, 0, arc.size());
    m->calculate();
    QVERIFY(m->hasValue());
    // A circle of given radius is laid in steps down to 10^-5 of the radius.
    COMPARE_TOL(m->value(), 0.0, 0.0, (kind == RDEM_SPECIFIED ? 1e-4 : 1e-9) * scale);
    COMPARE_TOL(m->circleRadius(), 5 * scale, 1e-9, 0.0);
    QVERIFY(m->referenceCircle()->visible());
    COMPARE_TOL(m->referenceCircle()->bottomRight->coords().x() - m->circleCentre().x(), 5 * scale,
                1e-9, 0.0);
}

void tst_DeviationMeasurements::spanOfSeveralRanges()
{
    // One circle through two ranges of an arc; the deviations run over the whole stretch, the
    // gap between the ranges included, in data order, each point once.
    TempSettings settings;
    ContourFixture f;
    QVector<QPointF> arc = arcPoints(5, 8, 5, 200, 340, 141);
    // The gap holds a bump that the fit does not see and the deviations do.
    arc[70] += QPointF(0, 0.01);
    QCPCurve *curve = f.addTrace(arc);
    for (const int kind : {RDEM_BY_TWO_SEGMENT, RDEM_FITER_BY_TWO_SEGMENT}) {
        MeasurementArgs args;
        args.plot = f.plot.get();
        args.count = 2;
        std::unique_ptr<Measurement> made(createMeasurementOfKind(kind, args));
        auto *m = static_cast<RadiusDisplacementErrorMeasurement *>(made.get());
        QSignalSpy status(m, &Measurement::statusText);
        select(*m, curve, 100, 141); // the later range first
        m->calculate();
        QCOMPARE(status.last().at(0).toString(), QStringLiteral("Продолжите выделения"));
        QVERIFY(!m->hasValue());
        m->nextSelection();
        select(*m, curve, 0, 50);
        m->calculate();
        QVERIFY(m->hasValue());
        COMPARE_TOL(m->circleRadius(), 5.0, 1e-9, 0.0);
        const QVector<double> band = graphValues(*m);
        QCOMPARE(band.size(), 141);
        auto keys = m->deviationGraph()->curve()->data();
        for (int i = 0; i < 141; ++i)
            QCOMPARE((keys->constBegin() + i)->key, arc.at(i).x());
        if (kind == RDEM_BY_TWO_SEGMENT)
            COMPARE_TOL(m->value(), 0.01, 1e-6, 0.0);
        else // the moving median over 0.25 mm hides a bump of one point
            COMPARE_TOL(m->value(), 0.0, 0.0, 1e-9);
        // The stretch runs from the first point of the earlier range to the last of the later.
        QCOMPARE(m->chordStart(), QVector2D(arc.first()));
        QCOMPARE(m->chordEnd(), QVector2D(arc.last()));
    }
}

void tst_DeviationMeasurements::filterRemovesASpike()
{
    TempSettings settings;
    ContourFixture f;
    QVector<QPointF> arc = arcPoints(5, 8, 5, 200, 340, 401);
    arc[200] += QPointF(0, -0.02); // 0.02 outward at the bottom of the arc
    QCPCurve *curve = f.addTrace(arc);
    RDEMeasurement plain(f.plot.get());
    RadiusDisplacementFilterErrorMeasurement filtered(f.plot.get());
    for (RadiusDisplacementErrorMeasurement *m :
         {static_cast<RadiusDisplacementErrorMeasurement *>(&plain),
          static_cast<RadiusDisplacementErrorMeasurement *>(&filtered)}) {
        select(*m, curve, 0, arc.size());
        m->calculate();
    }
    COMPARE_TOL(plain.value(), 0.02, 0.01, 0.0);
    COMPARE_TOL(filtered.value(), 0.0, 0.0, 2e-4);
}

void tst_DeviationMeasurements::givenRadiusRestsOnTheArc_data()
{
    QTest::addColumn<QVector<QPointF>>("arc");
    QTest::addColumn<double>("radius");
    QTest::addColumn<bool>("hollow");
    QTest::newRow("hollow, true radius") << arcPoints(5, 8, 3, 200, 340, 141) << 3.0 << true;
    QTest::newRow("hollow, larger radius") << arcPoints(5, 8, 3, 200, 340, 141) << 4.0 << true;
    QTest::newRow("crest, smaller radius") << arcPoints(5, 1, 3, 30, 150, 141) << 2.5 << false;
}

void tst_DeviationMeasurements::givenRadiusRestsOnTheArc()
{
    QFETCH(QVector<QPointF>, arc);
    QFETCH(double, radius);
    QFETCH(bool, hollow);
    TempSettings settings;
    ContourFixture f;
    QCPCurve *curve = f.addTrace(arc);
    RDEMSpecified m(f.plot.get(), radius);
    select(m, curve, 0, arc.size());
    m.calculate();
    QVERIFY(m.hasValue());
    QCOMPARE(m.circleRadius(), radius);
    // Resting against the arc from the centre's side: no point inside the circle, one touching.
    double nearest = 1e300;
    for (const QPointF &p : qAsConst(arc))
        nearest = std::min(nearest,
                           std::hypot(p.x() - m.circleCentre().x(), p.y() - m.circleCentre().y()));
    QVERIFY(nearest > radius);
    QVERIFY(nearest - radius < radius * 1e-4);
    QCOMPARE(m.circleCentre().y() > arc.at(70).y(), hollow);
    if (radius == 3.0)
        COMPARE_TOL(m.value(), 0.0, 0.0, 1e-3);
    else
        QVERIFY(m.value() > 0.01);
}

void tst_DeviationMeasurements::givenRadiusOnAMirrorSymmetricArcEnds()
{
    // A radius far larger than the arc's own gives two mirrored best centres. The search ends,
    // and on the same side whatever the unit.
    double values[2] = {0, 0};
    double centres[2] = {0, 0};
    for (const int unit : {0, 1}) {
        TempSettings settings([unit](Settings &s) { s.view.axis_unit = unit; });
        const double scale = unit == 1 ? 1000.0 : 1.0;
        ContourFixture f(10 * scale, 10 * scale);
        QCPCurve *curve = f.addTrace(scaledPoints(arcPoints(5, 6, 1, 200, 340, 201), scale));
        RDEMSpecified m(f.plot.get(), 50 * scale);
        select(m, curve, 0, 201);
        QElapsedTimer timer;
        timer.start();
        m.calculate();
        QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(m.hasValue());
        values[unit] = m.value() / scale;
        centres[unit] = m.circleCentre().x() / scale;
    }
    COMPARE_TOL(values[1], values[0], 1e-6, 1e-12);
    COMPARE_TOL(centres[1], centres[0], 1e-6, 0.0);
}

void tst_DeviationMeasurements::givenRadiusFollowsTheUnit()
{
    TempSettings settings;
    ContourFixture f(10, 10);
    const QVector<QPointF> arc = arcPoints(5, 8, 3, 200, 340, 141);
    QCPCurve *curve = f.addTrace(arc);
    RDEMSpecified m(f.plot.get(), 3.0);
    select(m, curve, 0, arc.size());
    m.calculate();
    const double inMm = m.value();
    // The window redraws its curves in micrometres; the radius follows at the next calculation.
    PlotFrame::of(f.plot.get())->setUnit(1);
    const QVector<QPointF> um = scaledPoints(arc, 1000);
    QVector<double> keys;
    QVector<double> values;
    for (const QPointF &p : um) {
        keys.append(p.x());
        values.append(p.y());
    }
    curve->setData(keys, values);
    m.calculate();
    QCOMPARE(m.givenRadius(), 3000.0);
    COMPARE_TOL(m.value(), inMm * 1000, 1e-6, 1e-6);
    QVERIFY(m.valueText().endsWith(QStringLiteral("мкм")));
}

void tst_DeviationMeasurements::refusals_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("radius");
    QTest::addColumn<QString>("arc"); // which ranges are selected: "line", "two curves", ...
    QTest::addColumn<QString>("status");
    // Collinear points fit no circle: unknown, and nothing is drawn.
    QTest::newRow("circle on a straight stretch") << int(RDEM) << 1 << 0.0 << "line"
                                                  << "Отклонение от окружности: неизвестно";
    QTest::newRow("polar on a straight stretch") << int(RDEM_WITH_POLAR_GRAPH) << 1 << 0.0 << "line"
                                                 << "Отклонение от окружности: неизвестно";
    QTest::newRow("ranges on two curves") << int(RDEM_BY_TWO_SEGMENT) << 2 << 0.0 << "two curves"
                                          << "Выделите на той же трассе";
    QTest::newRow("two ranges of three")
        << int(RDEM_FITER_BY_TWO_SEGMENT) << 3 << 0.0 << "two ranges"
        << "Продолжите выделения";
    // A given radius far smaller than the gaps between the points slips between them: the
    // circle never rests on the stretch.
    QTest::newRow("given radius between the points")
        << int(RDEM_SPECIFIED) << 1 << 0.01 << "sparse"
        << "Окружность заданного радиуса не ложится на участок";
}

void tst_DeviationMeasurements::refusals()
{
    QFETCH(int, kind);
    QFETCH(int, count);
    QFETCH(double, radius);
    QFETCH(QString, arc);
    QFETCH(QString, status);
    TempSettings settings;
    ContourFixture f;
    QCPCurve *line = f.addLine(1, 2, 0.1, 0.05, 60);
    QCPCurve *hollow = f.addTrace(arcPoints(5, 8, 5, 200, 340, 141));
    const int sparseCount = 8;
    QCPCurve *sparse = f.addTrace(arcPoints(5, 8, 5, 200, 340, sparseCount));
    MeasurementArgs args;
    args.plot = f.plot.get();
    args.radius = radius;
    args.count = count;
    std::unique_ptr<Measurement> made(createMeasurementOfKind(kind, args));
    auto *m = static_cast<RadiusDisplacementErrorMeasurement *>(made.get());
    QSignalSpy statusSpy(m, &Measurement::statusText);
    if (arc == "line") {
        select(*m, line, 0, 60);
    } else if (arc == "sparse") {
        select(*m, sparse, 0, sparseCount);
    } else if (arc == "two curves") {
        select(*m, hollow, 0, 50);
        m->nextSelection();
        select(*m, line, 10, 40);
    } else {
        select(*m, hollow, 0, 50);
        m->nextSelection();
        select(*m, hollow, 60, 90);
    }
    m->calculate();
    QVERIFY(!statusSpy.isEmpty());
    QCOMPARE(statusSpy.last().at(0).toString(), status);
    QCOMPARE(m->valueText(), QStringLiteral("неизвестно"));
    QCOMPARE(m->value(), 0.0);
    QVERIFY(!isShown(*m));
    QVERIFY(!m->referenceCircle()->visible());
}

void tst_DeviationMeasurements::mouseProtocol()
{
    TempSettings settings;
    LogReader log;
    KindFixture f;
    QCPCurve *curve = f.addLine(1, 3, 0.25, 0.1, 33);
    f.manage();
    f.tool(RMSE);
    QSignalSpy finished(f.manager.get(), &MeasurementsManager::measurementChanged);
    // The press that creates the measurement greets with the prompt; a click selects nothing.
    f.driver->click(5, 9);
    auto *m = qobject_cast<RMSEMeasurement *>(f.current());
    QVERIFY(m);
    QCOMPARE(f.statuses.first(),
             QStringLiteral("Отклонение от прямой: выделите участок измерения"));
    QVERIFY(!m->isPlacingLabel());
    QVERIFY(f.manager->plotSegmentSelection()->isEnabled());
    // The release ending the drag starts the placing of the label.
    f.dragAlong(curve, 4, 28);
    QVERIFY(m->isPlacingLabel());
    QVERIFY(!f.manager->plotSegmentSelection()->isEnabled());
    QVERIFY(!f.plot->selectionMarker()->visible());
    QCOMPARE(m->selection(0)->begin, quint64(4));
    QCOMPARE(m->selection(0)->end, quint64(28));
    // Right and middle releases do nothing; the label follows the cursor.
    f.driver->click(6, 1, Qt::RightButton);
    f.driver->click(6, 1, Qt::MiddleButton);
    QVERIFY(!m->isFinished());
    f.driver->move(6, 1);
    COMPARE_TOL(m->baselineY(), 1.0, 0.0, 0.05);
    // The next left release finishes it.
    f.driver->click(6, 1);
    QVERIFY(m->isFinished());
    QVERIFY(f.plot->selectionMarker()->visible());
    QVERIFY(f.manager->plotSegmentSelection()->isEnabled());
    QCOMPARE(f.statuses.last(), QStringLiteral("Отклонение от прямой: 0.000000мм"));
    QCOMPARE(f.manager->measurementList().size(), std::size_t(1));
    QVERIFY(log.contains(QStringLiteral("INFO: RMSEMeasurement started")));
    f.manager->removeMeasurement(m->id());
    QVERIFY(
        log.contains(QStringLiteral("INFO: Отклонение от прямой delete with value: 0.000000мм")));
    QVERIFY(finished.count() > 0);
}

void tst_DeviationMeasurements::journey_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<int>("ranges");
    QTest::addColumn<QString>("started");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("expected"); // negative: any finite value
    const QString circle = QStringLiteral("Отклонение от окружности");
    QTest::newRow("line") << int(RMSE) << "" << 1 << "RMSEMeasurement started"
                          << "Отклонение от прямой" << -1.0;
    QTest::newRow("circle") << int(RDEM) << "" << 1 << "RadiusDisplacementErrorMeasurement start"
                            << circle << 0.0;
    QTest::newRow("given radius") << int(RDEM_SPECIFIED) << "5" << 1 << "RDEMSpecified start"
                                  << circle << 0.0;
    QTest::newRow("filtered") << int(RDEM_FILTER) << "" << 1
                              << "RadiusDisplacementFilterErrorMeasurement start" << circle << 0.0;
    QTest::newRow("two ranges") << int(RDEM_BY_TWO_SEGMENT) << "2" << 2
                                << "RadiusDisplacementErrorMeasurementByTwoSegment start" << circle
                                << 0.0;
    QTest::newRow("three ranges, filtered")
        << int(RDEM_FITER_BY_TWO_SEGMENT) << "3" << 3
        << "RadiusDisplacementErrorMeasurementByTwoSegment start" << circle << 0.0;
    QTest::newRow("polar") << int(RDEM_WITH_POLAR_GRAPH) << "" << 1 << "RDEMWithRadianGraph start"
                           << circle << 0.0;
    QTest::newRow("drawing") << int(ERROR_PLANE) << "" << 1 << "ErrorPlane started"
                             << "Отклонение от прямой" << 0.0;
}

void tst_DeviationMeasurements::journey()
{
    QFETCH(int, kind);
    QFETCH(QString, parameter);
    QFETCH(int, ranges);
    QFETCH(QString, started);
    QFETCH(QString, name);
    QFETCH(double, expected);
    TempSettings settings;
    LogReader log;
    KindFixture f;
    QCPCurve *curve = f.addTrace(arcPoints(5, 8, 5, 200, 340, 141));
    f.manage();
    // The drawing a comparison has imported: the arc's own circle.
    DxfDrawing drawing;
    drawing.append(DxfEntity::circle(QPointF(5, 8), 5));
    useStandInDrawing(f, &drawing);
    if (kind == ERROR_PLANE) {
        f.tool(COMPARE_PLANE_DXF);
        f.driver->click(9, 9);
        static_cast<MeasurementDouble *>(f.current())->complete();
    }
    f.tool(E_MEASUREMENTS(kind), parameter);
    const int from[3] = {5, 60, 100};
    const int to[3] = {40, 85, 135};
    for (int i = 0; i < ranges; ++i)
        f.dragAlong(curve, from[i], to[i]);
    auto *m = qobject_cast<ErrorMeasurement *>(f.current());
    QVERIFY(m);
    QVERIFY(m->isPlacingLabel());
    f.driver->move(5, 1);
    f.driver->click(5, 1);
    QVERIFY(m->isFinished());
    QCOMPARE(m->name(), name);
    QVERIFY(f.manager->findMeasurement(m->id()) == m);
    QCOMPARE(f.statuses.at(kind == ERROR_PLANE ? 0 : 0).isEmpty(), false);
    QVERIFY(f.statuses.contains(name + QStringLiteral(": выделите участок измерения")));
    QCOMPARE(f.statuses.last(), name + QStringLiteral(": ") + m->valueText());
    QVERIFY(m->valueText().endsWith(QStringLiteral("мм")));
    if (expected >= 0.0)
        COMPARE_TOL(m->value(), expected, 0.0, 1e-6);
    else
        QVERIFY(m->value() > 0.0);
    QVERIFY(log.contains(QStringLiteral("INFO: ") + started));
    const testsupport::GrabResult grab
        = testsupport::grabWindow(f.plot.get(), QStringLiteral("deviation_%1").arg(kind));
    VERIFY_GRAB(grab);
    const QString text = m->valueText();
    f.manager.reset();
    QVERIFY(log.contains(QStringLiteral("INFO: ") + name + QStringLiteral(" delete with value: ")
                         + text));
}

void tst_DeviationMeasurements::scaleLabelsStayApartAndInside_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("view"); // the plot shows 0 to view on both axes
    QTest::addColumn<QVector<QPointF>>("arc");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QPointF>("label"); // where the click places the value label
    QTest::addColumn<int>("numbers"); // at least this many numbers shown
    // A rippled arc in the middle of the view: deviations of a tenth of a millimetre, several
    // scale values.
    QVector<QPointF> rippled = arcPoints(10, 14, 5, 200, 340, 141);
    for (int i = 0; i < rippled.size(); ++i) {
        const QPointF radial = (rippled[i] - QPointF(10, 14)) / 5.0;
        rippled[i] += radial * 0.05 * std::sin(i * 0.7);
    }
    QTest::newRow("polar, arc at the left edge")
        << int(RDEM_WITH_POLAR_GRAPH) << 10.0 << arcPoints(5, 8, 5, 200, 340, 141) << 5 << 40
        << QPointF(5, 1) << 1;
    // A short scale has room for one number.
    QTest::newRow("polar, rippled, label near the arc")
        << int(RDEM_WITH_POLAR_GRAPH) << 20.0 << rippled << 20 << 120 << QPointF(10, 8.2) << 1;
    QTest::newRow("polar, rippled, label far below")
        << int(RDEM_WITH_POLAR_GRAPH) << 20.0 << rippled << 20 << 120 << QPointF(10, 5) << 2;
    QTest::newRow("band, rippled, label near the arc")
        << int(RDEM) << 20.0 << rippled << 20 << 120 << QPointF(10, 8.7) << 1;
    QTest::newRow("band, rippled, label far below")
        << int(RDEM) << 20.0 << rippled << 20 << 120 << QPointF(10, 5) << 2;
}

// Whatever the arc and wherever the value label goes, the numbers of the graph's scale neither
// cover one another nor reach past the plot's edge, where they would be cut.
void tst_DeviationMeasurements::scaleLabelsStayApartAndInside()
{
    QFETCH(int, kind);
    QFETCH(double, view);
    QFETCH(QVector<QPointF>, arc);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QPointF, label);
    QFETCH(int, numbers);
    TempSettings settings;
    KindFixture f(view, view);
    QCPCurve *curve = f.addTrace(arc);
    f.manage();
    f.tool(E_MEASUREMENTS(kind));
    f.dragAlong(curve, from, to);
    f.driver->move(label.x(), label.y());
    f.driver->click(label.x(), label.y());
    auto *m = qobject_cast<ErrorMeasurement *>(f.current());
    QVERIFY(m && m->isFinished() && m->hasValue());
    f.plot->replot();
    const testsupport::GrabResult grab = testsupport::grabWindow(
        f.plot.get(), QStringLiteral("scale_") + QString::fromLatin1(QTest::currentDataTag()));
    VERIFY_GRAB(grab);

    // Every shown number whole within the plot and clear of the others; a number that cannot be
    // shown so is left out, but not all of them.
    const QRectF inside = f.plot->axisRect()->rect();
    QVector<QRectF> shown;
    for (QCPItemText *text : m->deviationGraph()->labels()) {
        if (!text->visible())
            continue;
        const QRectF rect
            = QRectF(text->topLeft->pixelPosition(), text->bottomRight->pixelPosition())
                  .normalized();
        QVERIFY2(inside.contains(rect), qPrintable(text->text() + " is cut at the plot's edge"));
        for (const QRectF &other : qAsConst(shown))
            QVERIFY2(!other.intersects(rect), qPrintable(text->text() + " covers another number"));
        shown.append(rect);
    }
    QVERIFY2(shown.size() >= numbers, qPrintable(QString::number(shown.size())));
}

void tst_DeviationMeasurements::graphsKeepRoomsOfTheirOwn_data()
{
    QTest::addColumn<QVector<int>>("kinds");
    QTest::addColumn<QVector<QPointF>>("labels"); // where the operator puts each label
    const QVector<QPointF> samePlace {{5, 5}, {5, 5}, {5, 5}};
    QTest::newRow("lines, labels at one place") << QVector<int> {RMSE, RMSE} << samePlace;
    QTest::newRow("line and circle, the second between the first and the arc")
        << QVector<int> {RMSE, RDEM} << QVector<QPointF> {{5, 5}, {5, 6.5}};
    QTest::newRow("circle and two ranges, the second below the first")
        << QVector<int> {RDEM, RDEM_BY_TWO_SEGMENT} << QVector<QPointF> {{5, 5}, {5, 2}};
    QTest::newRow("drawing, line and circle at one place")
        << QVector<int> {ERROR_PLANE, RMSE, RDEM} << samePlace;
}

// Deviation graphs of one stretch keep out of each other: their bands, labels and scale numbers
// never print over each other, however close the operator puts their labels, and each keeps its
// value.
void tst_DeviationMeasurements::graphsKeepRoomsOfTheirOwn()
{
    QFETCH(QVector<int>, kinds);
    QFETCH(QVector<QPointF>, labels);
    TempSettings settings;
    KindFixture f(14, 14);
    // An arc about (5, 12) of radius 5, lowest at (5, 7).
    QCPCurve *curve = f.addTrace(arcPoints(5, 12, 5, 200, 340, 141));
    f.manage();
    DxfDrawing drawing;
    drawing.append(DxfEntity::circle(QPointF(5, 12), 5));
    useStandInDrawing(f, &drawing);
    if (kinds.contains(ERROR_PLANE)) {
        f.tool(COMPARE_PLANE_DXF);
        f.driver->click(13, 13);
        static_cast<MeasurementDouble *>(f.current())->complete();
    }
    QVector<ErrorMeasurement *> made;
    QVector<double> alone;
    for (int i = 0; i < kinds.size(); ++i) {
        const int kind = kinds.at(i);
        f.tool(E_MEASUREMENTS(kind), kind == RDEM_BY_TWO_SEGMENT ? QStringLiteral("2") : QString());
        if (kind == RDEM_BY_TWO_SEGMENT) {
            f.dragAlong(curve, 30, 60);
            f.dragAlong(curve, 80, 110);
        } else {
            f.dragAlong(curve, 30, 110);
        }
        f.driver->move(labels.at(i).x(), labels.at(i).y());
        f.driver->click(labels.at(i).x(), labels.at(i).y());
        auto *m = qobject_cast<ErrorMeasurement *>(f.current());
        QVERIFY(m && m->isFinished() && m->hasValue());
        made << m;
        alone << m->value();
    }
    f.plot->replot();
    VERIFY_GRAB(testsupport::grabWindow(
        f.plot.get(), QStringLiteral("rooms_") + QString::fromLatin1(QTest::currentDataTag())));
    for (int i = 0; i < made.size(); ++i) {
        QCOMPARE(made.at(i)->value(), alone.at(i));
        QVERIFY(made.at(i)->deviationGraph()->curve()->visible());
    }
    const QString meet = testsupport::deviationDrawingsMeet(made);
    QVERIFY2(meet.isEmpty(), qPrintable(meet));
}

GUI_TEST_MAIN(tst_DeviationMeasurements)
#include "tst_DeviationMeasurements.moc"
