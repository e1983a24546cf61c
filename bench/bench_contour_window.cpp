// The measurement tab with long contours. On two contours of N points each (10^5 and 10^6; 10^7
// as well when BENCH_CONTOUR_HUGE is set): opening a tab (copies, curves, framing and the first
// paint), and with 20 lengths measured a change of the display unit there and back, a levelling
// by the mouse and its reset, and a deviation (kinds 12, 13 and 16) over 40 % of a contour; on
// two contours traced along a drawing laid onto one of them by a fit, the deviation from the
// drawing (kind 34) over 40 % of it, and the change of unit, the levelling and its reset with the
// deviations of kinds 12, 13, 16 and 34 listed over 40 % of a contour (each step until every value
// has come again); each with the longest time the GUI thread did not answer (longest_stall_ms).
// Beside them the plain reference: the same arrays scaled in place there and back and redrawn. On
// 2·10^5 points: one wheel-scaling or middle-button pan step with the 20 lengths, replot included,
// a click on the plot and a replot.
#include "contour/ContourAnalisisWidget.h"
#include "core/ContourTrace.h"
#include "core/Settings.h"
#include "measurements/ui/ComparePlaneDXF.h"
#include "measurements/ui/Measurement.h"
#include "measurements/ui/MeasurementsManager.h"
#include "measurements/ui/ReperPoint.h"
#include "platform/Platform.h"
#include "platform/Prompts.h"
#include "plot/AdaptiveCurve.h"
#include "plot/Plot.h"

#include "StallWatch.h"
#include "support/DrawingParts.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QThreadPool>
#include <QWheelEvent>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <functional>
#include <list>
#include <memory>
#include <vector>

namespace {

constexpr int kDefaultPoints = 200000;

// A contour in micrometres, 100 mm long in n points: a turned profile with a groove and fine
// roughness, lifted by lift.
std::unique_ptr<ContourTrace> contour(int n, double lift)
{
    auto trace = std::make_unique<ContourTrace>();
    trace->setType(CONTOUR);
    QVector<double> &x = (*trace->processedData)[0];
    QVector<double> &y = (*trace->processedData)[1];
    x.resize(n);
    y.resize(n);
    const double step = 100000.0 / n;
    for (int i = 0; i < n; ++i) {
        const double t = i * step;
        x[i] = t;
        const double groove = std::abs(t - 50000.0) < 12500.0 ? -3000.0 : 0.0;
        y[i] = lift + groove + 400 * std::sin(t / 9000.0) + 2 * std::sin(t * 0.7);
    }
    return trace;
}

void mouse(QWidget *w, QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
           Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w->mapTo(w->window(), pos), w->mapToGlobal(pos), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void click(Plot *plot, double x, double y)
{
    const QPoint pos(int(plot->xAxis->coordToPixel(x)), int(plot->yAxis->coordToPixel(y)));
    mouse(plot, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton);
    mouse(plot, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
    mouse(plot, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}

// The height of the lower contour at x mm, away from the groove.
double lowerAt(double x)
{
    return 0.4 * std::sin(x * 1000 / 9000.0);
}

// The length of the contours: the benchmark's argument.
int pointsOf(const benchmark::State &state)
{
    return int(state.range(0));
}

// Until the points of the window's long contours, made beside the GUI thread, are on its curves
// and drawn.
void waitForCurves(ContourAnalisisWidget *window)
{
    while (window->fillingCurves())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();
}

// Until the window lists `count` measurements, the last one finished (its fit may be made beside
// the GUI thread), or a minute has passed.
void waitForFinish(ContourAnalisisWidget *window, int count)
{
    QElapsedTimer clock;
    clock.start();
    const auto done = [window, count] {
        const std::list<Measurement *> &listed = window->manager()->measurementList();
        return int(listed.size()) == count && listed.back()->isFinished();
    };
    while (!done() && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QApplication::processEvents();
}

// The event loop run for a few milliseconds, as between two inputs of an operator: what a step
// left queued is done, and the stall watch ticks between the steps.
void settle()
{
    QElapsedTimer clock;
    clock.start();
    // Until 10 ms have passed and the last turn was a short one.
    qint64 turn = 0;
    while (clock.elapsed() < 10 || turn > 2) {
        const qint64 before = clock.elapsed();
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        turn = clock.elapsed() - before;
    }
}

void reportStall(benchmark::State &state, qint64 longestNs, qint64 longestWorkNs)
{
    state.counters["longest_stall_ms"] = double(longestNs) / 1e6;
    state.counters["longest_gui_work_ms"] = double(longestWorkNs) / 1e6;
}

struct Traces
{
    explicit Traces(int n = kDefaultPoints)
    {
        Settings::instance()->view.axis_unit = 0;
        owned.push_back(contour(n, 0));
        owned.push_back(contour(n, 6000));
        for (const auto &t : owned)
            given.append(t.get());
    }
    std::vector<std::unique_ptr<ContourTrace>> owned;
    QVector<AbstractTrace *> given;
};

// The tab opened on the two contours, as the program opens it: a new page of the main window's
// tab widget, which stands (and has its picture's memory) before and after. The first opening of
// a size takes memory the process has never had for its curves (first_opening_ms); a later one
// may get back what the one before gave up, as an operator's second tab may.
void BM_OpenTab(benchmark::State &state)
{
    Traces traces(pointsOf(state));
    QTabWidget host;
    host.resize(1600, 900);
    host.addTab(new QWidget, QStringLiteral("ПРОФИЛЬ"));
    host.show();
    QApplication::processEvents();
    qint64 longest = 0;
    qint64 longestWork = 0;
    double first = -1.0;
    for (auto _ : state) {
        StallWatch watch;
        QElapsedTimer clock;
        clock.start();
        auto *window = new ContourAnalisisWidget(&host, false);
        window->setTraces(traces.given);
        host.setCurrentIndex(host.addTab(window, QStringLiteral("ИЗМЕРЕНИЯ #1")));
        QApplication::processEvents();
        waitForCurves(window);
        state.PauseTiming();
        if (first < 0.0)
            first = double(clock.nsecsElapsed()) / 1e6;
        longest = std::max(longest, watch.stop());
        longestWork = std::max(longestWork, watch.longestWork());
        host.removeTab(host.indexOf(window));
        delete window;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    reportStall(state, longest, longestWork);
    state.counters["first_opening_ms"] = first;
}

// A tab with 20 lengths measured by the mouse along the lower contour.
struct Tab
{
    explicit Tab(int n = kDefaultPoints)
        : traces(n)
    {
        window = std::make_unique<ContourAnalisisWidget>(nullptr, false);
        // The pointer stays where the events put it: a reper point that moves the cursor would
        // send the offscreen plot moves of its own.
        window->manager()->reperPoints()->setCursorMover([](const QPoint &) {});
        window->setTraces(traces.given);
        window->resize(1600, 900);
        window->show();
        QApplication::processEvents();
        waitForCurves(window.get());
        window->findChild<QAction *>(QStringLiteral("actionDistance"))->setChecked(true);
        window->findChild<QPushButton *>(QStringLiteral("pushButtonHorisontalDistance"))->click();
        Plot *p = window->plot();
        for (int i = 0; i < 20; ++i) {
            const double x0 = 1.0 + i * 4.0;
            click(p, x0, lowerAt(x0));
            click(p, x0 + 2.0, lowerAt(x0 + 2.0));
            click(p, x0 + 1.0, 1.5 + i * 0.2);
        }
        window->manager()->setMeasurementType(NO_MEASUREMENT, true, false, QString());
        QApplication::processEvents();
    }
    Plot *plot() const { return window->plot(); }

    Traces traces;
    std::unique_ptr<ContourAnalisisWidget> window;
};

void BM_WheelScaleStep(benchmark::State &state)
{
    Tab tab;
    if (tab.window->manager()->measurementList().size() != 20)
        state.SkipWithError("the lengths were not measured");
    tab.window->findChild<QAction *>(QStringLiteral("actionScale"))->setChecked(true);
    tab.window->findChild<QPushButton *>(QStringLiteral("pushButtonScaleX"))->click();
    Plot *p = tab.plot();
    const QPointF pos(p->width() / 2.0, p->height() / 2.0);
    int step = 0;
    for (auto _ : state) {
        // Away and back, so the view stays where it is measured.
        const int delta = (step++ % 2 == 0) ? 120 : -120;
        QWheelEvent event(pos, p->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(p, &event);
    }
}
BENCHMARK(BM_WheelScaleStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MiddleButtonPanStep(benchmark::State &state)
{
    Tab tab;
    if (tab.window->manager()->measurementList().size() != 20)
        state.SkipWithError("the lengths were not measured");
    Plot *p = tab.plot();
    const QPoint start(p->width() / 2, p->height() / 2);
    mouse(p, QEvent::MouseButtonPress, start, Qt::MiddleButton, Qt::MiddleButton);
    int step = 0;
    for (auto _ : state) {
        const QPoint pos = start + QPoint((step++ % 2 == 0) ? 15 : 0, 0);
        mouse(p, QEvent::MouseMove, pos, Qt::NoButton, Qt::MiddleButton);
    }
    mouse(p, QEvent::MouseButtonRelease, start, Qt::MiddleButton, Qt::NoButton);
}
BENCHMARK(BM_MiddleButtonPanStep)->Unit(benchmark::kMillisecond)->UseRealTime();

// Millimetres to micrometres and back, as the settings window's closing makes the tab redraw:
// the curves, every item and the 20 lengths in the other unit, twice.
void BM_UnitChangeThereAndBack(benchmark::State &state)
{
    Tab tab(pointsOf(state));
    if (tab.window->manager()->measurementList().size() != 20)
        state.SkipWithError("the lengths were not measured");
    qint64 longest = 0;
    qint64 longestWork = 0;
    for (auto _ : state) {
        StallWatch watch;
        Settings::instance()->view.axis_unit = 1;
        tab.window->recalcAllMeasurements();
        QApplication::processEvents();
        Settings::instance()->view.axis_unit = 0;
        tab.window->recalcAllMeasurements();
        QApplication::processEvents();
        longest = std::max(longest, watch.stop());
        longestWork = std::max(longestWork, watch.longestWork());
    }
    reportStall(state, longest, longestWork);
}

// A levelling by a short stretch of the lower contour dragged with the mouse, then its reset:
// both contours, every item and the 20 lengths turn and turn back.
void BM_LevelAndReset(benchmark::State &state)
{
    Tab tab(pointsOf(state));
    if (tab.window->manager()->measurementList().size() != 20)
        state.SkipWithError("the lengths were not measured");
    Plot *p = tab.plot();
    QAction *frame = tab.window->findChild<QAction *>(QStringLiteral("actionLayFlat"));
    auto *level = tab.window->findChild<QPushButton *>(QStringLiteral("pushButtonlayFlat"));
    auto *reset = tab.window->findChild<QPushButton *>(QStringLiteral("pushButtonRST"));
    const auto at = [p](double x) {
        return QPoint(int(p->xAxis->coordToPixel(x)), int(p->yAxis->coordToPixel(lowerAt(x))));
    };
    qint64 longest = 0;
    qint64 longestWork = 0;
    for (auto _ : state) {
        StallWatch watch;
        frame->setChecked(true);
        level->click();
        mouse(p, QEvent::MouseMove, at(10.0), Qt::NoButton, Qt::NoButton);
        mouse(p, QEvent::MouseButtonPress, at(10.0), Qt::LeftButton, Qt::LeftButton);
        mouse(p, QEvent::MouseMove, at(15.0), Qt::NoButton, Qt::LeftButton);
        mouse(p, QEvent::MouseMove, at(20.0), Qt::NoButton, Qt::LeftButton);
        mouse(p, QEvent::MouseButtonRelease, at(20.0), Qt::LeftButton, Qt::NoButton);
        QApplication::processEvents();
        frame->setChecked(true);
        reset->click();
        QApplication::processEvents();
        longest = std::max(longest, watch.stop());
        longestWork = std::max(longestWork, watch.longestWork());
    }
    reportStall(state, longest, longestWork);
}

// Answers the prompt for the count of ranges of a deviation by ranges.
class CountPrompts : public Prompts
{
public:
    int getInt(QWidget *, const QString &, const QString &, int, int, int, int, bool *ok) override
    {
        if (ok)
            *ok = true;
        return 2;
    }
};

// A range dragged with the mouse through the pixels at(0) to at(8), a picture after each move.
template<class At>
void drag(Plot *p, const At &at)
{
    mouse(p, QEvent::MouseMove, at(0), Qt::NoButton, Qt::NoButton);
    mouse(p, QEvent::MouseButtonPress, at(0), Qt::LeftButton, Qt::LeftButton);
    for (int s = 1; s <= 8; ++s) {
        mouse(p, QEvent::MouseMove, at(s), Qt::NoButton, Qt::LeftButton);
        QApplication::processEvents();
    }
    mouse(p, QEvent::MouseButtonRelease, at(8), Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
}

// A range dragged along the lower contour from x0 to x1 mm.
void dragAlong(Plot *p, double x0, double x1)
{
    drag(p, [p, x0, x1](int s) {
        const double x = x0 + (x1 - x0) * s / 8;
        return QPoint(int(p->xAxis->coordToPixel(x)), int(p->yAxis->coordToPixel(lowerAt(x))));
    });
}

// A deviation measured by the mouse over 40 % of the lower contour, its label placed below;
// deleted again while the clock stands. Argument 1, the kind: 12, from a line over x 2 to 42 mm;
// 13, from a circle over the same range; 16, from a circle over two ranges, x 2 to 22 and 24 to
// 44 mm.
void BM_Deviation(benchmark::State &state)
{
    Tab tab(pointsOf(state));
    if (tab.window->manager()->measurementList().size() != 20)
        state.SkipWithError("the lengths were not measured");
    const int kind = int(state.range(1));
    const char *button = kind == RMSE ? "pushButtonRMSE"
        : kind == RDEM                ? "pushButtonRadiusError"
                                      : "pushButtonRadiusErrorByTwoSegment";
    CountPrompts prompts;
    Prompts::setInstance(&prompts);
    Plot *p = tab.plot();
    qint64 longest = 0;
    qint64 longestWork = 0;
    for (auto _ : state) {
        tab.window->findChild<QAction *>(QStringLiteral("actionErrors"))->setChecked(true);
        tab.window->findChild<QPushButton *>(QString::fromLatin1(button))->click();
        QApplication::processEvents();
        StallWatch watch;
        if (kind == RDEM_BY_TWO_SEGMENT) {
            dragAlong(p, 2.0, 22.0);
            dragAlong(p, 24.0, 44.0);
        } else {
            dragAlong(p, 2.0, 42.0);
        }
        mouse(p, QEvent::MouseMove,
              QPoint(int(p->xAxis->coordToPixel(22.0)), int(p->yAxis->coordToPixel(-2.0))),
              Qt::NoButton, Qt::NoButton);
        QApplication::processEvents();
        click(p, 22.0, -2.0);
        // A long stretch's fit made beside the GUI thread finishes the measurement when it comes.
        waitForFinish(tab.window.get(), 21);
        longest = std::max(longest, watch.stop());
        longestWork = std::max(longestWork, watch.longestWork());
        state.PauseTiming();
        const std::list<Measurement *> &listed = tab.window->manager()->measurementList();
        if (listed.size() != 21) {
            state.SkipWithError("the deviation was not measured");
            break;
        }
        tab.window->manager()->setMeasurementType(NO_MEASUREMENT, true, false, QString());
        tab.window->deleteMeasurement(listed.back()->id());
        QApplication::processEvents();
        state.ResumeTiming();
    }
    Prompts::setInstance(nullptr);
    reportStall(state, longest, longestWork);
}

// Answers the drawing file prompt with the turned shaft of the test fixtures.
class DrawingPrompts : public Prompts
{
public:
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return QStringLiteral(TEST_FIXTURES_DIR "/dxf/turned_shaft.dxf");
    }
};

// A tab with two contours traced along the turned shaft's drawing (120 mm, lines and arcs), in
// micrometres: the lower one 20 mm below the drawing, the upper one 20 mm above it, and the
// drawing laid onto the lower one through the window: imported, its corner (33, 18) picked on
// the contour and on the drawing, and fitted on its worker. The fit's search over a long
// contour is bench_drawing_fit's subject; here it keeps the pose the two picks give (the right
// one, the contour being the drawing moved), so that the tab is set up in seconds.
struct DrawingTab
{
    explicit DrawingTab(int n)
    {
        Settings::instance()->view.axis_unit = 0;
        const DxfDrawing shaft = testsupport::fixtureDrawing(QStringLiteral("turned_shaft.dxf"));
        const QVector<QPointF> along = testsupport::traceAlong(shaft, n);
        for (const double lift : {-20.0, 20.0}) {
            auto trace = std::make_unique<ContourTrace>();
            trace->setType(CONTOUR);
            QVector<double> &x = (*trace->processedData)[0];
            QVector<double> &y = (*trace->processedData)[1];
            x.resize(n);
            y.resize(n);
            for (int i = 0; i < n; ++i) {
                x[i] = along.at(i).x() * 1000.0;
                y[i] = (along.at(i).y() + lift) * 1000.0;
            }
            given.append(trace.get());
            owned.push_back(std::move(trace));
        }
        setDrawingFitFunction([](const DxfDrawing &, const QVector<QPointF> &, const QPointF &,
                                 double, const DrawingFit::Progress &) { return DrawingPose(); });
        Prompts::setInstance(&prompts);
        window = std::make_unique<ContourAnalisisWidget>(nullptr, false);
        window->manager()->reperPoints()->setCursorMover([](const QPoint &) {});
        window->setTraces(given);
        window->resize(1600, 900);
        window->show();
        QApplication::processEvents();
        waitForCurves(window.get());
        window->findChild<QAction *>(QStringLiteral("actionDXF"))->setChecked(true);
        window->findChild<QPushButton *>(QStringLiteral("pushButtonDXFPlane"))->click();
        QApplication::processEvents();
        Plot *p = window->plot();
        // A press anywhere makes the measurement, which asks for the file; then the corner on
        // the lower contour and on the drawing.
        click(p, 60.0, 0.0);
        QApplication::processEvents();
        const QPointF corner(33.0, 18.0);
        click(p, corner.x(), corner.y() - 20.0);
        QApplication::processEvents();
        click(p, corner.x(), corner.y());
        QApplication::processEvents();
        QThreadPool::globalInstance()->waitForDone();
        QApplication::processEvents();
        window->manager()->setMeasurementType(NO_MEASUREMENT, true, false, QString());
        QApplication::processEvents();
    }
    ~DrawingTab()
    {
        window.reset();
        Prompts::setInstance(nullptr);
        setDrawingFitFunction(nullptr);
    }
    bool placed() const { return window->manager()->comparisonDrawing() != nullptr; }

    DrawingPrompts prompts;
    std::vector<std::unique_ptr<ContourTrace>> owned;
    QVector<AbstractTrace *> given;
    std::unique_ptr<ContourAnalisisWidget> window;
};

// The deviation from the placed drawing (kind 34) measured by the mouse over 40 % of the lower
// contour (from 30 % to 70 % of its points: the long shoulder and its arc), its label placed
// below; deleted again while the clock stands.
void BM_DrawingDeviation(benchmark::State &state)
{
    const int n = pointsOf(state);
    DrawingTab tab(n);
    if (!tab.placed()) {
        state.SkipWithError("the drawing was not placed");
        return;
    }
    Plot *p = tab.window->plot();
    const AdaptiveCurve::Points lower(tab.window->traceCurves().first());
    const auto pixelOf = [p, &lower](int i) {
        return QPoint(int(p->xAxis->coordToPixel(lower.key(i))),
                      int(p->yAxis->coordToPixel(lower.value(i))));
    };
    const int from = int(0.3 * n);
    const int to = int(0.7 * n);
    qint64 longest = 0;
    qint64 longestWork = 0;
    for (auto _ : state) {
        tab.window->findChild<QAction *>(QStringLiteral("actionDXF"))->setChecked(true);
        tab.window->findChild<QPushButton *>(QStringLiteral("pushButtonErrorPlane"))->click();
        QApplication::processEvents();
        StallWatch watch;
        drag(p, [&](int s) { return pixelOf(from + (to - from) * s / 8); });
        click(p, 60.0, -25.0);
        waitForFinish(tab.window.get(), 2);
        longest = std::max(longest, watch.stop());
        longestWork = std::max(longestWork, watch.longestWork());
        state.PauseTiming();
        const std::list<Measurement *> &listed = tab.window->manager()->measurementList();
        // The contour is the drawing moved: measured against the drawing laid onto it, it
        // deviates by next to nothing.
        if (listed.size() != 2 || listed.back()->type() != ERROR_PLANE || !listed.back()->hasValue()
            || !(listed.back()->value() < 0.01)) {
            state.SkipWithError("the deviation from the drawing was not measured");
            break;
        }
        tab.window->manager()->setMeasurementType(NO_MEASUREMENT, true, false, QString());
        tab.window->deleteMeasurement(listed.back()->id());
        QApplication::processEvents();
        state.ResumeTiming();
    }
    reportStall(state, longest, longestWork);
}

// The point i of a curve in pixels of the plot.
QPoint pixelOfPoint(Plot *p, QCPCurve *curve, int i)
{
    const AdaptiveCurve::Points points(curve);
    return QPoint(int(p->xAxis->coordToPixel(points.key(i))),
                  int(p->yAxis->coordToPixel(points.value(i))));
}

// The drawing tab with the deviations of kinds 12 (from a line), 13 (from a circle), 16 (from a
// circle over two ranges) and 34 (from the drawing) measured by the mouse over 40 % of the lower
// contour (30 % to 70 % of its points; 30 % to 49 % and 51 % to 70 % for kind 16), their labels
// placed one below the other.
struct ListedDeviationsTab : DrawingTab
{
    explicit ListedDeviationsTab(int n)
        : DrawingTab(n)
    {
        if (!placed())
            return;
        Plot *p = window->plot();
        const int from = int(0.3 * n);
        const int to = int(0.7 * n);
        QCPCurve *lower = window->traceCurves().first();
        const auto dragPoints = [p, lower](int a, int b) {
            drag(p,
                 [p, lower, a, b](int s) { return pixelOfPoint(p, lower, a + (b - a) * s / 8); });
        };
        CountPrompts counts;
        Prompts::setInstance(&counts);
        const struct
        {
            const char *action;
            const char *button;
        } tools[] = {{"actionErrors", "pushButtonRMSE"},
                     {"actionErrors", "pushButtonRadiusError"},
                     {"actionErrors", "pushButtonRadiusErrorByTwoSegment"},
                     {"actionDXF", "pushButtonErrorPlane"}};
        int listed = 1;
        for (const auto &tool : tools) {
            window->findChild<QAction *>(QString::fromLatin1(tool.action))->setChecked(true);
            window->findChild<QPushButton *>(QString::fromLatin1(tool.button))->click();
            QApplication::processEvents();
            if (QLatin1String(tool.button) == QLatin1String("pushButtonRadiusErrorByTwoSegment")) {
                dragPoints(from, int(0.49 * n));
                dragPoints(int(0.51 * n), to);
            } else {
                dragPoints(from, to);
            }
            click(p, 60.0, -25.0 - 8.0 * listed);
            waitForFinish(window.get(), ++listed);
        }
        Prompts::setInstance(&prompts);
        window->manager()->setMeasurementType(NO_MEASUREMENT, true, false, QString());
        QApplication::processEvents();
    }
    // Whether the deviations are all listed and every one has its value.
    bool valuesShown() const
    {
        const std::list<Measurement *> &listed = window->manager()->measurementList();
        return listed.size() == 5
            && std::all_of(std::next(listed.cbegin()), listed.cend(),
                           [](const Measurement *m) { return m->hasValue(); });
    }
    // Until every deviation has its value again, or a minute has passed.
    void waitForValues() const
    {
        QElapsedTimer clock;
        clock.start();
        while (!valuesShown() && clock.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
};

// Times the steps with the deviations listed, one after the other, each until every value has come
// again: the stall watch over them all, and values_ms the longest from a step's input to its last
// value.
void timeListedSteps(benchmark::State &state, const ListedDeviationsTab &tab,
                     const QVector<std::function<void()>> &steps)
{
    qint64 longest = 0;
    qint64 longestWork = 0;
    qint64 values = 0;
    for (auto _ : state) {
        StallWatch watch;
        for (const std::function<void()> &step : steps) {
            QElapsedTimer clock;
            clock.start();
            step();
            tab.waitForValues();
            settle();
            values = std::max(values, clock.nsecsElapsed());
        }
        longest = std::max(longest, watch.stop());
        longestWork = std::max(longestWork, watch.longestWork());
        if (!tab.valuesShown()) {
            state.SkipWithError("a value did not come");
            break;
        }
    }
    reportStall(state, longest, longestWork);
    state.counters["values_ms"] = double(values) / 1e6;
}

// The change of unit there and back (as BM_UnitChangeThereAndBack) with the deviations of kinds 12,
// 13, 16 and 34 listed.
void BM_UnitChangeWithDeviations(benchmark::State &state)
{
    ListedDeviationsTab tab(pointsOf(state));
    if (!tab.valuesShown()) {
        state.SkipWithError("the deviations were not measured");
        return;
    }
    const auto toUnit = [&tab](int unit) {
        return [&tab, unit] {
            Settings::instance()->view.axis_unit = unit;
            tab.window->recalcAllMeasurements();
        };
    };
    timeListedSteps(state, tab, {toUnit(1), toUnit(0)});
}

// A levelling by a stretch of the lower contour dragged with the mouse and its reset (as
// BM_LevelAndReset) with the deviations of kinds 12, 13, 16 and 34 listed.
void BM_LevelAndResetWithDeviations(benchmark::State &state)
{
    const int n = pointsOf(state);
    ListedDeviationsTab tab(n);
    if (!tab.valuesShown()) {
        state.SkipWithError("the deviations were not measured");
        return;
    }
    Plot *p = tab.window->plot();
    QCPCurve *lower = tab.window->traceCurves().first();
    QAction *frame = tab.window->findChild<QAction *>(QStringLiteral("actionLayFlat"));
    auto *level = tab.window->findChild<QPushButton *>(QStringLiteral("pushButtonlayFlat"));
    auto *reset = tab.window->findChild<QPushButton *>(QStringLiteral("pushButtonRST"));
    const auto levelling = [&] {
        frame->setChecked(true);
        level->click();
        settle();
        // Along the shoulder's flat, at 32 % to 38 % of the points, each input on its own turn
        // of the event loop.
        const QPoint a = pixelOfPoint(p, lower, int(0.32 * n));
        const QPoint b = pixelOfPoint(p, lower, int(0.38 * n));
        mouse(p, QEvent::MouseMove, a, Qt::NoButton, Qt::NoButton);
        settle();
        mouse(p, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
        settle();
        mouse(p, QEvent::MouseMove, (a + b) / 2, Qt::NoButton, Qt::LeftButton);
        settle();
        mouse(p, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
        settle();
        mouse(p, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    };
    const auto resetting = [&] {
        frame->setChecked(true);
        reset->click();
    };
    timeListedSteps(state, tab, {levelling, resetting});
}

// The plain reference: the two contours' arrays in two curves, every point scaled in place by
// 1000 and back, each followed by a replot.
void BM_PlainScaleAndRedraw(benchmark::State &state)
{
    Traces traces(pointsOf(state));
    Plot plot;
    plot.resize(1600, 900);
    plot.show();
    QApplication::processEvents();
    QVector<AdaptiveCurve *> curves;
    for (const AbstractTrace *t : qAsConst(traces.given)) {
        auto *curve = new AdaptiveCurve(plot.xAxis, plot.yAxis);
        QVector<double> keys = t->processedData->at(0);
        QVector<double> values = t->processedData->at(1);
        for (int i = 0; i < keys.size(); ++i) {
            keys[i] /= 1000.0;
            values[i] /= 1000.0;
        }
        curve->setData(keys, values);
        curves.append(curve);
    }
    plot.rescaleAxes();
    plot.replot(QCustomPlot::rpRefreshHint);
    QApplication::processEvents();
    qint64 longest = 0;
    qint64 longestWork = 0;
    for (auto _ : state) {
        StallWatch watch;
        for (const double factor : {1000.0, 0.001}) {
            for (AdaptiveCurve *curve : qAsConst(curves)) {
                QCPCurveDataContainer &points = *curve->data();
                // begin() first: it unshares the points, which end() then marks.
                auto it = points.begin();
                const auto end = points.end();
                for (; it != end; ++it) {
                    it->key *= factor;
                    it->value *= factor;
                }
            }
            for (QCPAxis *axis : {plot.xAxis, plot.yAxis})
                axis->setRange(axis->range().lower * factor, axis->range().upper * factor);
            plot.replot(QCustomPlot::rpRefreshHint);
            QApplication::processEvents();
        }
        longest = std::max(longest, watch.stop());
        longestWork = std::max(longestWork, watch.longestWork());
    }
    reportStall(state, longest, longestWork);
}

// The steps measured per length of the contours.
void byLength(benchmark::internal::Benchmark *b)
{
    b->Arg(100000)->Arg(1000000);
    if (!qEnvironmentVariableIsEmpty("BENCH_CONTOUR_HUGE"))
        b->Arg(10000000);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_PlainScaleAndRedraw)->Apply(byLength);
BENCHMARK(BM_OpenTab)->Apply(byLength);
BENCHMARK(BM_UnitChangeThereAndBack)->Apply(byLength);
BENCHMARK(BM_LevelAndReset)->Apply(byLength);
BENCHMARK(BM_DrawingDeviation)->Apply(byLength);
BENCHMARK(BM_UnitChangeWithDeviations)->Apply(byLength);
BENCHMARK(BM_LevelAndResetWithDeviations)->Apply(byLength);
BENCHMARK(BM_Deviation)->Apply([](benchmark::internal::Benchmark *b) {
    for (const int kind : {int(RMSE), int(RDEM), int(RDEM_BY_TWO_SEGMENT)}) {
        b->Args({100000, kind})->Args({1000000, kind});
        if (!qEnvironmentVariableIsEmpty("BENCH_CONTOUR_HUGE"))
            b->Args({10000000, kind});
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
});

// A press and release of the left button on the plot with no tool chosen: the plot asks every
// curve whether the click hit it.
void BM_ClickOnPlot(benchmark::State &state)
{
    Traces traces;
    ContourAnalisisWidget window(nullptr, false);
    window.setTraces(traces.given);
    window.resize(1600, 900);
    window.show();
    QApplication::processEvents();
    Plot *p = window.plot();
    const QPoint pos(p->width() / 2, p->height() / 2);
    for (auto _ : state) {
        mouse(p, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
        mouse(p, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
    }
}
BENCHMARK(BM_ClickOnPlot)->Unit(benchmark::kMillisecond)->UseRealTime();

// The replot alone, with (1) and without (0) the 20 lengths.
void BM_Replot(benchmark::State &state)
{
    std::unique_ptr<Tab> tab;
    std::unique_ptr<Traces> traces;
    std::unique_ptr<ContourAnalisisWidget> bare;
    Plot *p = nullptr;
    if (state.range(0) != 0) {
        tab = std::make_unique<Tab>();
        p = tab->plot();
    } else {
        traces = std::make_unique<Traces>();
        bare = std::make_unique<ContourAnalisisWidget>(nullptr, false);
        bare->setTraces(traces->given);
        bare->resize(1600, 900);
        bare->show();
        QApplication::processEvents();
        p = bare->plot();
    }
    for (auto _ : state)
        p->replot(QCustomPlot::rpRefreshHint);
}
BENCHMARK(BM_Replot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The pool as the program sizes it: a run held to some cores has as many workers.
    fitThreadPoolToProcessors();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
