// The fit of a drawing to a traced contour when the operator's two picks are not the same point
// of the part, or the part lies turned far against its drawing: its time, the pose it ends at
// against the motion the trace was made with, and how its progress moves.
#include "measurements/DrawingFit.h"
#include "support/DrawingParts.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

using namespace testsupport;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The trace point nearest to p.
QPointF nearestPoint(const QVector<QPointF> &trace, const QPointF &p)
{
    QPointF best = trace.first();
    double bestSquare = 1e300;
    for (const QPointF &q : trace) {
        const QPointF d = q - p;
        const double square = QPointF::dotProduct(d, d);
        if (square < bestSquare) {
            bestSquare = square;
            best = q;
        }
    }
    return best;
}

// A drawing, a trace of the part it shows moved by `motion`, and the two picks: a point of the
// drawing, and on the trace the point nearest to where the motion puts partPick.
struct FitCase
{
    DxfDrawing drawing;
    QVector<QPointF> trace;
    RigidMotion motion;
    QPointF drawingPick;
    QPointF partPick;
};

struct FitOutcome
{
    double seconds = 0.0;
    // Of them, the turn search's and the refinement's.
    double searchSeconds = 0.0;
    double refineSeconds = 0.0;
    // How far the turn found is from the motion's, and the farthest an end or centre of the
    // fitted drawing lies from where the motion puts it.
    double turnError = 0.0;
    double miss = 0.0;
    // The summed distance of the trace in the pose found and in the right one.
    double sum = 0.0;
    double rightSum = 0.0;
    // The longest time the progress (in thousandths, as the window shows it) stood still, and
    // where it stood then.
    double longestStill = 0.0;
    double stillAt = 0.0;
};

// The fit as the drawing measurement runs it: the drawing moved onto the trace pick, then fitted
// about it.
FitOutcome runFit(const FitCase &c)
{
    const QPointF tracePick = nearestPoint(c.trace, c.motion.map(c.partPick));
    DxfDrawing drawing = c.drawing;
    drawing.translate(tracePick.x() - c.drawingPick.x(), tracePick.y() - c.drawingPick.y());
    DrawingFit fit(drawing, c.trace, tracePick, 1.0);
    FitOutcome out;
    const Clock::time_point start = Clock::now();
    Clock::time_point changed = start;
    int shown = -1;
    const auto still = [&](Clock::time_point now) {
        if (seconds(changed, now) > out.longestStill) {
            out.longestStill = seconds(changed, now);
            out.stillAt = shown / 1000.0;
        }
    };
    fit.setProgress([&](double fraction) {
        const int now = int(fraction * 1000);
        if (now != shown) {
            still(Clock::now());
            shown = now;
            changed = Clock::now();
        }
        return true;
    });
    // The turn search and the refinement timed apart, then judged, as fitAll runs them.
    fit.fitRotation();
    const Clock::time_point searched = Clock::now();
    fit.refine();
    const Clock::time_point end = Clock::now();
    out.searchSeconds = seconds(start, searched);
    out.refineSeconds = seconds(searched, end);
    still(end);
    out.seconds = seconds(start, end);
    fit.apply(&drawing);
    out.turnError = std::abs(std::remainder(fit.angle() - c.motion.degrees, 360.0));
    out.miss = largestMiss(drawing, c.drawing, c.motion);
    out.sum = drawing.distanceSum(c.trace);
    DxfDrawing right = c.drawing;
    right.rotate(c.motion.degrees, c.motion.pivot);
    right.translate(c.motion.shift.x(), c.motion.shift.y());
    out.rightSum = right.distanceSum(c.trace);
    return out;
}

// The turned shaft (120 mm, 11 lines and arcs), traced with `points` points and 1 µm of noise,
// the trace turned by `degrees` about the middle of the part and shifted; `cutPercent` of the
// trace left out at either end. The drawing's shoulder corner (33, 18) is picked, and on the
// trace the point `offset` mm further along the long flat.
FitCase shaftCase(int points, double offset, double degrees, int cutPercent = 0)
{
    FitCase c;
    c.drawing = fixtureDrawing(QStringLiteral("turned_shaft.dxf"));
    c.motion = RigidMotion {degrees, QPointF(60, 12), QPointF(1.3, -0.7)};
    c.trace = c.motion.map(traceAlong(c.drawing, points, 0.001, 7));
    c.trace = c.trace.mid(points * cutPercent / 100, points * (100 - 2 * cutPercent) / 100);
    c.drawingPick = QPointF(33, 18);
    c.partPick = QPointF(33 + offset, 18);
    return c;
}

// Arguments: trace points, pick offset in µm, turn in degrees.
void BM_FitShaftWithPickOffset(benchmark::State &state)
{
    const FitCase c
        = shaftCase(int(state.range(0)), state.range(1) / 1000.0, double(state.range(2)));
    FitOutcome o;
    for (auto _ : state)
        o = runFit(c);
    state.counters["fit s"] = o.seconds;
    state.counters["search s"] = o.searchSeconds;
    state.counters["refine s"] = o.refineSeconds;
    state.counters["turn error deg"] = o.turnError;
    state.counters["miss um"] = o.miss * 1000.0;
    state.counters["sum"] = o.sum;
    state.counters["right sum"] = o.rightSum;
    state.counters["still s"] = o.longestStill;
    state.counters["still at"] = o.stillAt;
}
BENCHMARK(BM_FitShaftWithPickOffset)
    ->ArgNames({"points", "offset_um", "deg"})
    ->Args({20000, 0, 2})
    ->Args({20000, 520, 2})
    ->Args({20000, 10700, 2})
    ->Args({20000, 31000, 2})
    ->Args({20000, 39600, -20})
    ->Args({20000, 10700, 12})
    ->Args({20000, 31000, 12})
    ->Args({20000, 16000, 2})
    ->Args({100000, 10700, 2})
    ->Args({100000, 16000, 2})
    ->Args({20000, 0, 46})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// Fits the cases and counts those that end more than 10 µm from where the part lies.
template<typename MakeCase>
void fitAll(benchmark::State &state, int cases, MakeCase makeCase)
{
    int wrong = 0;
    double slowest = 0.0;
    double worstMiss = 0.0;
    for (auto _ : state) {
        wrong = 0;
        for (int k = 0; k < cases; ++k) {
            const FitOutcome o = runFit(makeCase(k));
            if (o.miss > 0.01)
                ++wrong;
            slowest = std::max(slowest, o.seconds);
            worstMiss = std::max(worstMiss, o.miss);
        }
    }
    state.counters["wrong"] = wrong;
    state.counters["of"] = cases;
    state.counters["slowest fit s"] = slowest;
    state.counters["worst miss mm"] = worstMiss;
}

// The grooved pin (60 mm) traced with `points` points and 1 µm of noise, turned on a 5° grid
// about (30, 6); the picks are the groove's first corner on both.
void BM_FitPinTurnedOnAGrid(benchmark::State &state)
{
    const DxfDrawing drawing = fixtureDrawing(QStringLiteral("grooved_pin.dxf"));
    const QVector<QPointF> traced = traceAlong(drawing, int(state.range(0)), 0.001, 11);
    fitAll(state, 72, [&](int k) {
        const RigidMotion motion {5.0 * k, QPointF(30, 6), QPointF(0.4, 0.2)};
        return FitCase {drawing, motion.map(traced), motion, QPointF(22, 10), QPointF(22, 10)};
    });
}
BENCHMARK(BM_FitPinTurnedOnAGrid)
    ->Arg(20000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The turned shaft turned on a 15° grid, picked `offset` µm apart along the long flat, with
// `cutPercent` of the trace left out at either end (so that the drawing point picked may lie
// beyond the trace).
void BM_FitShaftTurnedOnAGrid(benchmark::State &state)
{
    fitAll(state, 24, [&](int k) {
        return shaftCase(int(state.range(0)), state.range(1) / 1000.0, 15.0 * k,
                         int(state.range(2)));
    });
}
BENCHMARK(BM_FitShaftTurnedOnAGrid)
    ->ArgNames({"points", "offset_um", "cut_percent"})
    ->Args({20000, 10700, 0})
    ->Args({20000, 39600, 0})
    ->Args({20000, 39600, 20})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// A trapezoidal thread of 30 mm traced with 20 000 points and 1 µm of noise, turned by 37° steps
// about its middle; a crest's rising corner is picked on the drawing, and on the trace the
// point `offset` µm further along the thread. Arguments: pitch and offset in µm.
void BM_FitThreadTurnedOnAGrid(benchmark::State &state)
{
    const double pitch = state.range(0) / 1000.0;
    const DxfDrawing drawing = threadProfile(pitch, int(30 / pitch));
    const QVector<QPointF> traced = traceAlong(drawing, 20000, 0.001, 3);
    const QPointF corner(std::floor(15 / pitch) * pitch + 0.45 * pitch, 0.5 * pitch);
    fitAll(state, 12, [&](int k) {
        const RigidMotion motion {-10.0 + 37.0 * k, QPointF(15, 0), QPointF(0.3, 0.2)};
        return FitCase {drawing, motion.map(traced), motion, corner,
                        corner + QPointF(state.range(1) / 1000.0, 0)};
    });
}
BENCHMARK(BM_FitThreadTurnedOnAGrid)
    ->ArgNames({"pitch_um", "offset_um"})
    ->Args({1000, 0})
    ->Args({500, 100})
    ->Args({300, 100})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The searches report their progress on the debug output.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
