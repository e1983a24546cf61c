// The frame of a contour plot: the one display unit and the one levelling of a tab, and the
// changes of the plot plane it hands out when either changes.
#include "measurements/ui/PlotFrame.h"
#include "plot/Plot.h"
#include "support/TempSettings.h"
#include "support/TestSupport.h"
#include "support/gui/GuiTest.h"

#include <cmath>

using testsupport::TempSettings;
using testsupport::turnedAbout;

class tst_PlotFrame : public QObject
{
    Q_OBJECT

private slots:
    void unitChanges_data();
    void unitChanges();
    void oneFramePerPlot();
    void levellingHoldsInEveryUnit();
    void traceDataAreDrawnScaledAndLevelled();
};

void tst_PlotFrame::unitChanges_data()
{
    QTest::addColumn<int>("opened"); // the settings' unit when the plot's frame is made
    QTest::addColumn<int>("changed");
    QTest::addColumn<int>("unit"); // the frame's unit afterwards
    QTest::addColumn<double>("scale"); // of the plot plane
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("perMicrometre");
    QTest::newRow("mm to um") << 0 << 1 << 1 << 1000.0 << "мкм" << 1.0;
    QTest::newRow("um to mm") << 1 << 0 << 0 << 0.001 << "мм" << 0.001;
    QTest::newRow("mm to nm") << 0 << 2 << 2 << 1e6 << "нм" << 1000.0;
    QTest::newRow("the same unit") << 2 << 2 << 2 << 1.0 << "нм" << 1000.0;
    QTest::newRow("an unknown unit changes nothing") << 1 << 7 << 1 << 1.0 << "мкм" << 1.0;
    QTest::newRow("opened in an unknown unit: millimetres") << 5 << -1 << 0 << 1.0 << "мм" << 0.001;
}

void tst_PlotFrame::unitChanges()
{
    QFETCH(int, opened);
    QFETCH(int, changed);
    QFETCH(int, unit);
    QFETCH(double, scale);
    QFETCH(QString, text);
    QFETCH(double, perMicrometre);
    TempSettings settings([opened](Settings &s) { s.view.axis_unit = opened; });
    Plot plot;
    PlotFrame *frame = PlotFrame::of(&plot);
    QVERIFY(frame);
    const PlotTransform change = frame->setUnit(changed);
    QCOMPARE(frame->unit(), unit);
    QCOMPARE(frame->unitText(), text);
    QCOMPARE(frame->unitsPerMicrometre(), perMicrometre);
    QCOMPARE(frame->micrometresPerUnit(), 1.0 / perMicrometre);
    QCOMPARE(change.scale, scale);
    QCOMPARE(change.isIdentity(), scale == 1.0);
    QCOMPARE(change.map(QPointF(2, -3)), QPointF(2 * scale, -3 * scale));
    // The settings are read when the frame is made, not afterwards.
    settings.change([](Settings &s) { s.view.axis_unit = 2; });
    QCOMPARE(PlotFrame::of(&plot)->unit(), unit);
}

void tst_PlotFrame::oneFramePerPlot()
{
    TempSettings settings;
    Plot a;
    Plot b;
    QCOMPARE(PlotFrame::of(&a), PlotFrame::of(&a));
    QVERIFY(PlotFrame::of(&a) != PlotFrame::of(&b));
    PlotFrame::of(&a)->setUnit(1);
    QCOMPARE(PlotFrame::of(&b)->unit(), 0);
    QCOMPARE(PlotFrame::of(nullptr), nullptr);
    QCOMPARE(PlotFrame::unframed().unit(), 0);
    QVERIFY(!PlotFrame::unframed().isLevelled());
}

// Two levellings in micrometres, then the unit changes to millimetres: the frame keeps the part
// turned as both turns put it, in the new unit, and its reset takes every point back.
void tst_PlotFrame::levellingHoldsInEveryUnit()
{
    TempSettings settings([](Settings &s) { s.view.axis_unit = 1; });
    Plot plot;
    PlotFrame *frame = PlotFrame::of(&plot);
    const QPointF c1(2000, 1000);
    const QPointF c2(-3500, 250);
    const double a1 = -0.0996687;
    const double a2 = 0.3;
    const PlotTransform first = frame->level(float(c1.x()), float(c1.y()), float(a1));
    const PlotTransform second = frame->level(float(c2.x()), float(c2.y()), float(a2));
    QVERIFY(frame->isLevelled());
    COMPARE_TOL(frame->levellingAngle(), a1 + a2, 1e-7, 0.0);
    const QVector<QPointF> points {{0, 0}, {1250, -40}, {-7300, 4100}};
    for (const QPointF &p : points) {
        const QPointF expected = turnedAbout(turnedAbout(p, c1, a1), c2, a2);
        // Each change moves the plane as the levelling turned the part.
        const QPointF moved = second.map(first.map(p));
        COMPARE_TOL(moved.x(), expected.x(), 0.0, 1e-3);
        COMPARE_TOL(moved.y(), expected.y(), 0.0, 1e-3);
        const QPointF kept = frame->levelling().map(p);
        COMPARE_TOL(kept.x(), expected.x(), 0.0, 1e-3);
        COMPARE_TOL(kept.y(), expected.y(), 0.0, 1e-3);
    }

    frame->setUnit(0);
    COMPARE_TOL(frame->levellingAngle(), a1 + a2, 1e-7, 0.0);
    for (const QPointF &p : points) {
        const QPointF expected = turnedAbout(turnedAbout(p, c1, a1), c2, a2) / 1000;
        const QPointF kept = frame->levelling().map(p / 1000);
        COMPARE_TOL(kept.x(), expected.x(), 0.0, 1e-6);
        COMPARE_TOL(kept.y(), expected.y(), 0.0, 1e-6);
    }

    const PlotTransform back = frame->resetLevelling();
    QVERIFY(!frame->isLevelled());
    QCOMPARE(frame->levellingAngle(), 0.0);
    for (const QPointF &p : points) {
        const QPointF undone = back.map(turnedAbout(turnedAbout(p, c1, a1), c2, a2) / 1000);
        COMPARE_TOL(undone.x(), p.x() / 1000, 0.0, 1e-6);
        COMPARE_TOL(undone.y(), p.y() / 1000, 0.0, 1e-6);
    }
}

// Trace data are micrometres: drawn in the display unit, levelled.
void tst_PlotFrame::traceDataAreDrawnScaledAndLevelled()
{
    TempSettings settings;
    Plot plot;
    PlotFrame *frame = PlotFrame::of(&plot);
    QCOMPARE(frame->fromTrace().map(QPointF(1500, -250)), QPointF(1.5, -0.25));
    frame->level(1.0f, 2.0f, 0.5f);
    const QPointF expected = turnedAbout(QPointF(1.5, -0.25), QPointF(1, 2), double(0.5f));
    const QPointF drawn = frame->fromTrace().map(QPointF(1500, -250));
    COMPARE_TOL(drawn.x(), expected.x(), 0.0, 1e-12);
    COMPARE_TOL(drawn.y(), expected.y(), 0.0, 1e-12);
    frame->setUnit(2);
    const QPointF inNanometres = frame->fromTrace().map(QPointF(1500, -250));
    COMPARE_TOL(inNanometres.x(), expected.x() * 1e6, 0.0, 1e-5);
    COMPARE_TOL(inNanometres.y(), expected.y() * 1e6, 0.0, 1e-5);
}

GUI_TEST_MAIN(tst_PlotFrame)
#include "tst_PlotFrame.moc"
