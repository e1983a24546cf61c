#include "measurements/DrawingFit.h"
#include "support/DrawingParts.h"

#include <QtTest>

#include <QElapsedTimer>

#include <cmath>
#include <random>

using namespace testsupport;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The contour of a stepped part in millimetres: a shoulder with a fillet, a flat top with a
// rounded edge and a lower end; nothing in it is symmetric.
DxfDrawing steppedPart(double f)
{
    DxfDrawing d;
    d.append(DxfEntity::line(QPointF(0, 0) * f, QPointF(4, 0) * f));
    d.append(DxfEntity::arc(QPointF(4, 1) * f, 1 * f, 270, 360));
    d.append(DxfEntity::line(QPointF(5, 1) * f, QPointF(5, 3) * f));
    d.append(DxfEntity::line(QPointF(5, 3) * f, QPointF(9, 3) * f));
    d.append(DxfEntity::arc(QPointF(9, 2) * f, 1 * f, 0, 90));
    d.append(DxfEntity::line(QPointF(10, 2) * f, QPointF(12, 2) * f));
    return d;
}

QPointF transformed(const QPointF &p, double degrees, const QPointF &pivot, const QPointF &shift)
{
    const double a = degrees * kPi / 180.0;
    const QPointF d = p - pivot;
    return pivot
        + QPointF(d.x() * std::cos(a) - d.y() * std::sin(a),
                  d.x() * std::sin(a) + d.y() * std::cos(a))
        + shift;
}

// Points every `step` along every entity of the drawing.
QVector<QPointF> sample(const DxfDrawing &d, double step)
{
    QVector<QPointF> points;
    for (int k = 0; k < d.size(); ++k) {
        const DxfEntity e = d.entity(k);
        if (e.kind == DxfEntity::Line) {
            const int n = std::max(1, int(QLineF(e.start, e.end).length() / step));
            for (int i = 0; i <= n; ++i)
                points << e.start + (e.end - e.start) * (double(i) / n);
        } else {
            const int n = std::max(1, int(e.radius * e.spanAngle * kPi / 180.0 / step));
            for (int i = 0; i <= n; ++i)
                points << e.pointAtAngle(e.startAngle + e.spanAngle * i / n);
        }
    }
    return points;
}

} // namespace

class TestDrawingFit : public QObject
{
    Q_OBJECT

private slots:
    void recoversTurnAndShift_data();
    void recoversTurnAndShift();
    void halfTurnFirst();
    void samePointLeavesDrawing();
    void progressRisesAndStops_data();
    void progressRisesAndStops();
    void fitsCarelessPicks_data();
    void fitsCarelessPicks();
    void farFitFails_data();
    void farFitFails();
    void fitsAtLeastAsLowAsTheKnownPose_data();
    void fitsAtLeastAsLowAsTheKnownPose();
    void progressFollowsTheWork();
};

void TestDrawingFit::recoversTurnAndShift_data()
{
    QTest::addColumn<double>("unitFactor");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<QPointF>("shiftMm");
    QTest::addColumn<double>("pickMissMm");

    QTest::newRow("mm, 3° and (0.2, 0.1)") << 1.0 << 3.0 << QPointF(0.2, 0.1) << 0.0;
    QTest::newRow("µm, 3° and (0.2, 0.1)") << 1000.0 << 3.0 << QPointF(0.2, 0.1) << 0.0;
    QTest::newRow("nm, -2.5° and (-0.3, 0.05)") << 1e6 << -2.5 << QPointF(-0.3, 0.05) << 0.0;
    // At a usual zoom a click takes a trace point a few micrometres from the corner.
    QTest::newRow("mm, trace picked 8 µm off the corner")
        << 1.0 << 3.0 << QPointF(0.2, 0.1) << 0.008;
    QTest::newRow("µm, trace picked 20 µm off the corner")
        << 1000.0 << 3.0 << QPointF(0.2, 0.1) << -0.02;
}

// The trace is the drawing turned about (1, 2) mm and shifted. The operator picks the trace's
// image of the corner (5, 3) and then that corner of the drawing: the drawing is moved onto the
// picked trace point and fitted about it.
void TestDrawingFit::recoversTurnAndShift()
{
    QFETCH(double, unitFactor);
    QFETCH(double, degrees);
    QFETCH(QPointF, shiftMm);
    QFETCH(double, pickMissMm);
    const double f = unitFactor;
    const QPointF pivot = QPointF(1, 2) * f;
    const QPointF shift = shiftMm * f;

    const DxfDrawing original = steppedPart(f);
    QVector<QPointF> trace;
    for (const QPointF &p : sample(original, 0.002 * f))
        trace << transformed(p, degrees, pivot, shift);

    const QPointF corner = QPointF(5, 3) * f;
    const QPointF tracePoint
        = transformed(corner + QPointF(pickMissMm * f, 0), degrees, pivot, shift);
    DxfDrawing drawing = original;
    drawing.translate(tracePoint.x() - corner.x(), tracePoint.y() - corner.y());

    DrawingFit fit(drawing, trace, tracePoint, f);
    fit.fitAll();
    QVERIFY(!fit.failed());
    fit.apply(&drawing);

    double turn = std::remainder(fit.angle() - degrees, 360.0);
    QVERIFY2(std::abs(turn) < 0.01, qPrintable(QString::number(fit.angle())));
    // Every entity end lies within 1 µm of where the trace puts it.
    for (int i = 0; i < drawing.size(); ++i) {
        const DxfEntity &fitted = drawing.entity(i);
        const DxfEntity &exact = original.entity(i);
        const QVector<QPointF> a = fitted.reperPoints();
        const QVector<QPointF> b = exact.reperPoints();
        for (int k = 0; k < 2; ++k) {
            const double miss
                = QLineF(a.at(k), transformed(b.at(k), degrees, pivot, shift)).length();
            QVERIFY2(miss < 1e-3 * f, qPrintable(QString::number(miss / f * 1000) + " µm"));
        }
    }
}

void TestDrawingFit::halfTurnFirst()
{
    const DxfDrawing original = steppedPart(1.0);
    const QPointF pivot(6, 1.5);
    QVector<QPointF> trace;
    for (const QPointF &p : sample(original, 0.01))
        trace << transformed(p, 180.0, pivot, QPointF());
    DrawingFit fit(original, trace, pivot, 1.0);
    const double before = fit.error();
    const double after = fit.fitRotation();
    QCOMPARE(fit.angle(), 180.0);
    QVERIFY(after < 1e-9 * before);
}

void TestDrawingFit::samePointLeavesDrawing()
{
    const DxfDrawing original = steppedPart(1.0);
    const QVector<QPointF> trace = sample(original, 0.01);
    DrawingFit fit(original, trace, QPointF(5, 3), 1.0);
    fit.fitAll();
    QCOMPARE(fit.angle(), 0.0);
    QCOMPARE(fit.shift(), QPointF());
    QVERIFY(fit.error() < 1e-9);
}

void TestDrawingFit::progressRisesAndStops_data()
{
    QTest::addColumn<int>("stopAt");
    QTest::newRow("runs to the end") << -1;
    QTest::newRow("stopped at the first report") << 0;
    QTest::newRow("stopped during the rotation search") << 10;
    // Reports come within the sums as well: a stop there ends the trial in progress.
    QTest::newRow("stopped late") << 200;
}

// The whole fit reports its progress, never running back and ending at 1, and gives the same
// pose as the turn search and the refinement called one by one. Once the report answers false, it
// is not asked again: no further trial is measured, and the fit says it was stopped.
void TestDrawingFit::progressRisesAndStops()
{
    QFETCH(int, stopAt);
    const DxfDrawing original = steppedPart(1.0);
    QVector<QPointF> trace;
    // Enough points for reports within a sum.
    for (const QPointF &p : sample(original, 0.0005))
        trace << transformed(p, 3.0, QPointF(1, 2), QPointF(0.2, 0.1));
    const QPointF tracePoint = transformed(QPointF(5, 3), 3.0, QPointF(1, 2), QPointF(0.2, 0.1));
    DxfDrawing drawing = original;
    drawing.translate(tracePoint.x() - 5, tracePoint.y() - 3);

    QVector<double> reports;
    DrawingFit fit(drawing, trace, tracePoint, 1.0);
    fit.setProgress([&](double fraction) {
        reports << fraction;
        return reports.size() - 1 != stopAt;
    });
    fit.fitAll();
    QVERIFY(std::is_sorted(reports.cbegin(), reports.cend()));
    QVERIFY(reports.first() >= 0.0 && reports.last() <= 1.0);
    if (stopAt >= 0) {
        QVERIFY(fit.stopped());
        QCOMPARE(reports.size(), stopAt + 1);
        return;
    }
    QVERIFY(!fit.stopped());
    QVERIFY2(reports.size() > 300, qPrintable(QString::number(reports.size())));
    QCOMPARE(reports.last(), 1.0);
    DrawingFit plain(drawing, trace, tracePoint, 1.0);
    plain.fitRotation();
    plain.refine();
    QCOMPARE(fit.angle(), plain.angle());
    QCOMPARE(fit.shift(), plain.shift());
}

namespace {

// The trace point nearest to p: where the operator's click lands.
QPointF nearestPoint(const QVector<QPointF> &trace, const QPointF &p)
{
    return *std::min_element(trace.cbegin(), trace.cend(),
                             [&p](const QPointF &a, const QPointF &b) {
                                 return QLineF(a, p).length() < QLineF(b, p).length();
                             });
}

// A drawing split into segments of at most `longest` millimetres (arcs stay): one long polyline
// where the file had a few lines.
DxfDrawing densified(const DxfDrawing &drawing, double longest)
{
    DxfDrawing dense;
    for (int i = 0; i < drawing.size(); ++i) {
        const DxfEntity e = drawing.entity(i);
        if (e.kind != DxfEntity::Line) {
            dense.append(e);
            continue;
        }
        const int n = std::max(1, int(std::ceil(QLineF(e.start, e.end).length() / longest)));
        for (int k = 0; k < n; ++k)
            dense.append(DxfEntity::line(e.start + (e.end - e.start) * (double(k) / n),
                                         e.start + (e.end - e.start) * (double(k + 1) / n)));
    }
    return dense;
}

// A fit as the drawing measurement makes it: the drawing point is moved onto the trace point,
// then the drawing is fitted about it.
struct CarelessPick
{
    DxfDrawing drawing;
    QVector<QPointF> trace;
    QPointF tracePick;
};

CarelessPick pick(const DxfDrawing &drawing, const QVector<QPointF> &trace,
                  const QPointF &drawingPick, const QPointF &tracePick)
{
    CarelessPick p {drawing, trace, nearestPoint(trace, tracePick)};
    p.drawing.translate(p.tracePick.x() - drawingPick.x(), p.tracePick.y() - drawingPick.y());
    return p;
}

} // namespace

void TestDrawingFit::fitsCarelessPicks_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<double>("offsetMm");
    QTest::addColumn<int>("cutPercent");
    QTest::addColumn<double>("drawnAtDegrees");

    // The turned shaft: its shoulder corner (33, 18) picked on the drawing, on the trace the
    // point `offset` further along the long flat that follows it.
    QTest::newRow("shaft, picks 39.6 mm apart, turned -20°")
        << "shaft" << -20.0 << 39.6 << 0 << 0.0;
    QTest::newRow("shaft turned 46°") << "shaft" << 46.0 << 0.0 << 0 << 0.0;
    // The flat runs askew in the drawing too, and the trace covers its middle only: the
    // drawing point picked lies beyond the trace.
    QTest::newRow("shaft drawn at 30°, middle of the trace, picks 31 mm apart")
        << "shaft" << 8.0 << 31.0 << 25 << 30.0;
    // The grooved pin: the groove's first corner (22, 10) picked on both.
    QTest::newRow("pin turned 40°") << "pin" << 40.0 << 0.0 << 0 << 0.0;
    // A thread of 0.5 mm pitch: the pick is a fifth of a pitch off.
    QTest::newRow("thread turned 27°, picks 0.1 mm apart") << "thread" << 27.0 << 0.1 << 0 << 0.0;
    // The shaft's lines as a polyline of 0.01 mm segments.
    QTest::newRow("shaft as a dense polyline, picks 10.7 mm apart")
        << "dense shaft" << 2.0 << 10.7 << 0 << 0.0;
}

// The trace is the part's outline (1 µm of noise) moved by a known turn and shift; the operator
// picks a drawing corner and a trace point that is not the same point of the part. The fit puts
// every end and centre of the drawing within a micrometre of where the motion puts it, ends no
// farther from the trace than the right pose does (within what the noise allows), and is no
// failed fit.
void TestDrawingFit::fitsCarelessPicks()
{
    QFETCH(QString, part);
    QFETCH(double, degrees);
    QFETCH(double, offsetMm);
    QFETCH(int, cutPercent);
    QFETCH(double, drawnAtDegrees);

    DxfDrawing drawing;
    QPointF corner;
    QPointF pivot;
    int points = 2000;
    if (part == QLatin1String("pin")) {
        drawing = fixtureDrawing(QStringLiteral("grooved_pin.dxf"));
        corner = QPointF(22, 10);
        pivot = QPointF(30, 6);
    } else if (part == QLatin1String("thread")) {
        drawing = threadProfile(0.5, 40);
        corner = QPointF(10 * 0.5 + 0.45 * 0.5, 0.25);
        pivot = QPointF(10, 0);
        points = 4000;
    } else {
        drawing = fixtureDrawing(QStringLiteral("turned_shaft.dxf"));
        if (part == QLatin1String("dense shaft"))
            drawing = densified(drawing, 0.01);
        corner = QPointF(33, 18);
        pivot = QPointF(60, 12);
    }
    QVERIFY(!drawing.isEmpty());
    const RigidMotion drawn {drawnAtDegrees, pivot, QPointF()};
    drawing.rotate(drawnAtDegrees, pivot);
    const QPointF along = drawn.map(corner + QPointF(offsetMm, 0)) - drawn.map(corner);
    corner = drawn.map(corner);
    const RigidMotion motion {degrees, pivot, QPointF(1.3, -0.7)};
    QVector<QPointF> trace = motion.map(traceAlong(drawing, points, 0.001, 5));
    trace = trace.mid(points * cutPercent / 100, points * (100 - 2 * cutPercent) / 100);

    const CarelessPick p = pick(drawing, trace, corner, motion.map(corner + along));
    DrawingFit fit(p.drawing, p.trace, p.tracePick, 1.0);
    fit.fitAll();
    QVERIFY(!fit.stopped());
    QVERIFY(!fit.failed());
    QVERIFY2(std::abs(fit.angle()) <= 180.0, qPrintable(QString::number(fit.angle())));
    DxfDrawing placed = p.drawing;
    fit.apply(&placed);
    const double miss = largestMiss(placed, drawing, motion);
    QVERIFY2(miss < 1e-3,
             qPrintable(QStringLiteral("%1 µm off, turned %2° for %3°")
                            .arg(miss * 1000)
                            .arg(fit.angle())
                            .arg(degrees)));
    DxfDrawing right = drawing;
    right.rotate(degrees, pivot);
    right.translate(motion.shift.x(), motion.shift.y());
    const double rightSum = right.distanceSum(trace);
    QVERIFY2(placed.distanceSum(trace) < 1.02 * rightSum,
             qPrintable(QStringLiteral("%1 for %2").arg(placed.distanceSum(trace)).arg(rightSum)));
}

void TestDrawingFit::farFitFails_data()
{
    QTest::addColumn<QString>("drawingFile");
    QTest::addColumn<double>("deviationMm");
    QTest::addColumn<bool>("fails");

    // A part made 0.05 mm too thick everywhere: its deviations are what the comparison shows.
    QTest::newRow("a part off its drawing by 0.05 mm") << "turned_shaft.dxf" << 0.05 << false;
    QTest::newRow("the drawing of another part") << "grooved_pin.dxf" << 0.0 << true;
}

// A fit that leaves most of the trace far from the drawing is no fit: it says it failed. The
// trace is the shaft's (or the shaft made thicker), compared with the drawing given.
void TestDrawingFit::farFitFails()
{
    QFETCH(QString, drawingFile);
    QFETCH(double, deviationMm);
    QFETCH(bool, fails);
    const DxfDrawing shaft = fixtureDrawing(QStringLiteral("turned_shaft.dxf"));
    const DxfDrawing drawing = fixtureDrawing(drawingFile);
    QVERIFY(!shaft.isEmpty() && !drawing.isEmpty());
    QVector<QPointF> trace = traceAlong(shaft, 2000, 0.001, 9);
    for (QPointF &p : trace)
        p.ry() += deviationMm;
    const CarelessPick p = pick(drawing, trace, drawing.entity(4).start, QPointF(33, 13));
    DrawingFit fit(p.drawing, p.trace, p.tracePick, 1.0);
    fit.fitAll();
    QVERIFY(!fit.stopped());
    QCOMPARE(fit.failed(), fails);
}

void TestDrawingFit::fitsAtLeastAsLowAsTheKnownPose_data()
{
    QTest::addColumn<QString>("part");
    // A drawing of one ellipse (8 mm by 4 mm, its major axis at 30°), half of it traced in 3000
    // points with 1 µm of noise; the drawing point picked is the end of the major axis. The error
    // runs in a long narrow valley there: a turn about the pick with a shift, as a turn about the
    // ellipse's centre.
    QTest::newRow("half of a turned ellipse, picked at its major axis") << "ellipse";
    // The outline of a wavy part drawn as one polyline of 10^5 vertices that runs back and forth
    // over it fifty times, every stroke over the one before; 2000 points traced along it.
    QTest::newRow("a polyline run fifty times over the same outline") << "retraced";
}

// The trace is the part moved by a known turn of 3° and a shift of (0.2, 0.1) mm; the drawing is
// moved onto the picked trace point and fitted about it. The fit ends where the sum of the
// distances is no higher than in the pose the part was moved to (the noise makes the lowest sum
// lie a little apart from it). A polyline whose strokes lie over each other is fitted in a time
// under forty plain passes over its vertices for forty points, not over a hundred.
void TestDrawingFit::fitsAtLeastAsLowAsTheKnownPose()
{
    QFETCH(QString, part);
    DxfDrawing drawing;
    QVector<QPointF> outline;
    QPointF drawingPick;
    QPointF pivot;
    if (part == QLatin1String("ellipse")) {
        const QPointF centre(10, 5);
        const QPointF major(8 * std::cos(kPi / 6), 8 * std::sin(kPi / 6));
        const DxfEntity ellipse = DxfEntity::ellipse(centre, major, 0.5, 0.0, 0.0, 1e-4);
        drawing.append(ellipse);
        std::mt19937 rng(5);
        std::normal_distribution<double> noise(0.0, 0.001);
        for (int i = 0; i < 3000; ++i)
            outline << ellipse.ellipsePoint(kPi * i / 2999.0) + QPointF(0.0, noise(rng));
        drawingPick = centre + major;
        pivot = centre;
    } else {
        const auto wave = [](double x) {
            return QPointF(x, 2.0 * std::sin(x / 3.0) + 0.5 * std::sin(x * 1.7));
        };
        constexpr int kPasses = 50;
        constexpr int kPerPass = 100000 / kPasses;
        drawing.reserveSegments(kPasses * kPerPass);
        QPointF previous = wave(0.0);
        for (int pass = 0; pass < kPasses; ++pass) {
            for (int i = 1; i <= kPerPass; ++i) {
                const double x = 100.0 * i / kPerPass;
                const QPointF next = wave(pass % 2 ? 100.0 - x : x);
                drawing.append(DxfEntity::line(previous, next));
                previous = next;
            }
        }
        for (int i = 0; i < 2000; ++i)
            outline << wave(5.0 + 90.0 * i / 1999.0);
        drawingPick = wave(50.0);
        pivot = drawingPick;
    }
    const RigidMotion motion {3.0, pivot, QPointF(0.2, 0.1)};
    const QVector<QPointF> trace = motion.map(outline);
    const CarelessPick p = pick(drawing, trace, drawingPick, motion.map(drawingPick));

    // The yardstick of the time: the distances of 40 points to every entity, one by one.
    QElapsedTimer clock;
    clock.start();
    double measured = 0.0;
    for (int k = 0; k < 40; ++k) {
        const QPointF at = trace.at(k * trace.size() / 40);
        double nearest = DxfDrawing::kNoDistance;
        for (int i = 0; i < drawing.size(); ++i)
            nearest = std::min(nearest, drawing.entity(i).distanceTo(at));
        measured += nearest;
    }
    const qint64 pass = clock.nsecsElapsed();
    QVERIFY(measured > 0.0);

    DrawingFit fit(p.drawing, p.trace, p.tracePick, 1.0);
    clock.start();
    fit.fitAll();
    const qint64 fitted = clock.nsecsElapsed();
    QVERIFY(!fit.stopped());
    QVERIFY(!fit.failed());
    DxfDrawing placed = p.drawing;
    fit.apply(&placed);
    DxfDrawing known = drawing;
    known.rotate(motion.degrees, motion.pivot);
    known.translate(motion.shift.x(), motion.shift.y());
    const double found = placed.distanceSum(trace);
    const double right = known.distanceSum(trace);
    QVERIFY2(found <= right,
             qPrintable(QStringLiteral("%1 at %2°, %3 at the known pose")
                            .arg(found, 0, 'g', 9)
                            .arg(fit.angle(), 0, 'f', 4)
                            .arg(right, 0, 'g', 9)));
    if (part == QLatin1String("retraced"))
        QVERIFY2(
            fitted < 40 * pass,
            qPrintable(QStringLiteral("%1 s, %2 ms a pass").arg(fitted / 1e9).arg(pass / 1e6)));
}

// The progress says how far the fit is: with picks 10.7 mm apart, where the fit walks the offset
// off, no tenth of the progress holds a third of the reports (one comes before every trial and
// every few hundred points of one, so they follow the work); it never runs back and ends at 1.
void TestDrawingFit::progressFollowsTheWork()
{
    const DxfDrawing drawing = fixtureDrawing(QStringLiteral("turned_shaft.dxf"));
    const RigidMotion motion {12.0, QPointF(60, 12), QPointF(1.3, -0.7)};
    const QVector<QPointF> trace = motion.map(traceAlong(drawing, 2000, 0.001, 5));
    const CarelessPick p
        = pick(drawing, trace, QPointF(33, 18), motion.map(QPointF(33 + 10.7, 18)));
    QVector<double> reports;
    DrawingFit fit(p.drawing, p.trace, p.tracePick, 1.0);
    fit.setProgress([&reports](double fraction) {
        reports << fraction;
        return true;
    });
    fit.fitAll();
    QVERIFY(std::is_sorted(reports.cbegin(), reports.cend()));
    QVERIFY(reports.first() >= 0.0);
    QCOMPARE(reports.last(), 1.0);
    int crowded = 0;
    for (int tenth = 0; tenth < 10; ++tenth) {
        const auto in = std::count_if(reports.cbegin(), reports.cend(), [tenth](double r) {
            return r >= tenth / 10.0 && r < (tenth + 1) / 10.0;
        });
        crowded = std::max(crowded, int(in));
    }
    QVERIFY2(crowded < reports.size() / 3,
             qPrintable(QStringLiteral("%1 of %2 reports").arg(crowded).arg(reports.size())));
}

QTEST_APPLESS_MAIN(TestDrawingFit)
#include "tst_DrawingFit.moc"
