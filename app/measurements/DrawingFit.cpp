#include "measurements/DrawingFit.h"

#include <QDebug>
#include <QLineF>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The turn search from each start: its first steps, the resolutions it ends at (the refinement
// on the whole trace finishes the pose) and its trials; and the scan along the trace's main
// direction from each start: its points on either side, spread over the trace's reach.
constexpr double kStartTurnStepDeg = 1.0;
constexpr double kStartShiftStepMm = 0.1;
constexpr double kCoarseTurnResolutionDeg = 0.01;
constexpr double kCoarseShiftResolutionMm = 0.002;
constexpr int kTrialsPerStart = 300;
constexpr int kScanSteps = 50;
// The fine scan about the best pose of the turn search: its points on either side, a
// two-thousandth of the trace's reach apart.
constexpr int kFineScanSteps = 200;
constexpr double kFineScanPitch = 1.0 / 2000.0;
// The refinement: first steps a few times the coarse resolutions, and its trials.
constexpr double kRefineTurnStepDeg = 0.05;
constexpr double kRefineShiftStepMm = 0.01;
constexpr int kRefineTrials = 600;
// The refinement's searches end well below the resolutions so that their result is within them.
constexpr double kBelowResolution = 1.0 / 8.0;
// The descent weighs a point by the inverse of its distance, but never more than that of a
// point this far (a hundredth of the shift resolution) from the drawing.
constexpr double kNearestWeighedMm = 1e-5;
// The turn search measures against the drawing's outline with straight runs of segments
// joined within half its resolution, when that leaves at most half of the entities.
constexpr double kOutlineTolerance = kCoarseShiftResolutionMm / 2.0;

// About how many trials the turn search takes from one start, and the refinement in all: the
// shares of the progress they take are those of their work.
constexpr double kTrialsPerStartTaken = 500;
constexpr double kRefineTrialsTaken = 100;
// About how many sums over the whole trace the refinement's last descent takes.
constexpr double kLastDescentSumsTaken = 10;

bool isFinite(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// The length of the diagonal of the bounds of the points (of those with finite coordinates).
double diagonal(const QVector<QPointF> &points)
{
    double left = std::numeric_limits<double>::infinity();
    double right = -left;
    double bottom = left;
    double top = -left;
    for (const QPointF &p : points) {
        if (!isFinite(p))
            continue;
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        bottom = std::min(bottom, p.y());
        top = std::max(top, p.y());
    }
    return left <= right ? std::hypot(right - left, top - bottom) : 0.0;
}

// A straight run of vertices: a segment from the run's first vertex that stays within the
// tolerance of every vertex taken since. A vertex that would leave the sleeve of directions that
// keeps them all within it, or that runs back, is not taken: the run ends at the one before.
class StraightRun
{
public:
    explicit StraightRun(double tolerance)
        : m_tolerance(tolerance)
    { }

    QPointF first() const { return m_first; }
    QPointF last() const { return m_last; }
    void restart(const QPointF &from)
    {
        m_first = from;
        m_last = from;
        m_bounded = false;
        m_farthest = 0.0;
    }
    // Takes v as the run's next vertex; false (v not taken) when the run must end before it.
    bool take(const QPointF &v)
    {
        const double r = std::hypot(v.x() - m_first.x(), v.y() - m_first.y());
        if (r > m_tolerance) {
            if (r < m_farthest - m_tolerance)
                return false;
            const double direction = std::atan2(v.y() - m_first.y(), v.x() - m_first.x());
            const double half = std::asin(m_tolerance / r);
            if (!m_bounded) {
                m_bounded = true;
                m_reference = direction;
                m_low = -half;
                m_high = half;
            } else {
                const double off = std::remainder(direction - m_reference, 2.0 * kPi);
                if (off < m_low || off > m_high)
                    return false;
                m_low = std::max(m_low, off - half);
                m_high = std::min(m_high, off + half);
            }
            m_farthest = std::max(m_farthest, r);
        }
        m_last = v;
        return true;
    }

private:
    double m_tolerance;
    QPointF m_first;
    QPointF m_last;
    bool m_bounded = false;
    double m_reference = 0.0;
    double m_low = 0.0;
    double m_high = 0.0;
    double m_farthest = 0.0;
};

// The direction (a unit vector) in which the trace runs straight the longest: the trace (its
// points with finite coordinates) is cut
// into straight runs (within a ten-thousandth of its extent), their lengths are summed by
// direction in degree bins (a direction and its opposite alike), and the runs in the fullest
// window of bins are averaged. The x axis for a trace without length.
QPointF mainDirection(const QVector<QPointF> &points)
{
    struct Chord
    {
        double degrees;
        double length;
    };
    QVector<Chord> chords;
    double bins[180] = {};
    const auto add = [&](const QPointF &a, const QPointF &b) {
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        if (length == 0.0)
            return;
        const double degrees
            = std::fmod(std::atan2(b.y() - a.y(), b.x() - a.x()) * 180.0 / kPi + 360.0, 180.0);
        chords.append(Chord {degrees, length});
        bins[int(degrees) % 180] += length;
    };
    StraightRun run(diagonal(points) * 1e-4);
    bool started = false;
    for (const QPointF &p : points) {
        if (!isFinite(p))
            continue;
        if (!started) {
            run.restart(p);
            started = true;
        }
        if (!run.take(p)) {
            add(run.first(), run.last());
            run.restart(run.last());
            run.take(p);
        }
    }
    add(run.first(), run.last());
    if (chords.isEmpty())
        return QPointF(1, 0);
    // The fullest window of kWindow degrees either way: noise spreads the runs of a flat over
    // some degrees, the more the shorter they are.
    constexpr int kWindow = 5;
    int peak = 0;
    double fullest = -1.0;
    for (int b = 0; b < 180; ++b) {
        double near = 0.0;
        for (int k = -kWindow; k <= kWindow; ++k)
            near += bins[(b + k + 180) % 180];
        if (near > fullest) {
            fullest = near;
            peak = b;
        }
    }
    // The mean of the runs within the window, measured from its middle.
    const double centre = peak + 0.5;
    double sum = 0.0;
    double weight = 0.0;
    for (const Chord &c : chords) {
        const double off = std::remainder(c.degrees - centre, 180.0);
        if (std::abs(off) <= kWindow + 0.5) {
            sum += off * c.length;
            weight += c.length;
        }
    }
    const double degrees = centre + (weight > 0.0 ? sum / weight : 0.0);
    return QPointF(std::cos(degrees * kPi / 180.0), std::sin(degrees * kPi / 180.0));
}

// Walks the drawing's entities in order and joins runs of segments that meet end to start into
// straight runs within `tolerance` of the vertices they stand for; an ellipse is walked as the
// polyline it is measured as. Calls line(a, b) for each joined segment and other(i) for each arc,
// passed on as it is.
template<typename Line, typename Other>
void walkOutline(const DxfDrawing &drawing, double tolerance, Line line, Other other)
{
    StraightRun run(tolerance);
    bool open = false;
    const auto close = [&] {
        if (open && run.last() != run.first())
            line(run.first(), run.last());
        open = false;
    };
    const auto take = [&](const QPointF &from, const QPointF &to) {
        if (!open || from != run.last()) {
            close();
            open = true;
            run.restart(from);
        }
        if (!run.take(to)) {
            line(run.first(), run.last());
            run.restart(run.last());
            run.take(to);
        }
    };
    for (int i = 0; i < drawing.size(); ++i) {
        switch (drawing.kindOf(i)) {
        case DxfEntity::Line: {
            const QLineF segment = drawing.lineOf(i);
            take(segment.p1(), segment.p2());
            break;
        }
        case DxfEntity::Ellipse: {
            const QVector<QPointF> outline = drawing.entity(i).outline;
            for (int k = 1; k < outline.size(); ++k)
                take(outline.at(k - 1), outline.at(k));
            break;
        }
        case DxfEntity::Arc:
            close();
            other(i);
            break;
        }
    }
    close();
}

// The number of pieces the drawing is measured as: an ellipse counts as the segments of its
// polyline.
int measuredPieces(const DxfDrawing &drawing)
{
    int pieces = 0;
    for (int i = 0; i < drawing.size(); ++i)
        pieces += drawing.kindOf(i) == DxfEntity::Ellipse
            ? std::max(1, int(drawing.entity(i).outline.size()) - 1)
            : 1;
    return pieces;
}

} // namespace

DrawingFit::DrawingFit(const DxfDrawing &drawing, const QVector<QPointF> &points,
                       const QPointF &pivot, double unitFactor)
    : m_drawing(drawing)
    , m_pivot(pivot)
    , m_unitFactor(unitFactor > 0.0 && std::isfinite(unitFactor) ? unitFactor : 1.0)
{
    m_all.points = points;
    m_all.moved.resize(points.size());
    m_all.drawing = &m_drawing;
    // The turn search sees every k-th point: enough to tell a right pose from a wrong one; the
    // refinement's searches every j-th point, enough to find the pose within the resolutions.
    const auto thin = [&points](PointSet *set, int most) {
        const int stride = std::max(1, (points.size() + most - 1) / most);
        for (int i = 0; i < points.size(); i += stride)
            set->points.append(points.at(i));
        set->moved.resize(set->points.size());
    };
    thin(&m_thinned, kThinnedPoints);
    thin(&m_refined, kRefinePoints);
    m_refined.drawing = &m_drawing;
    thin(&m_descended, kDescentPoints);
    m_descended.drawing = &m_drawing;
    // Its sums are rough: a distance may come out a share kLooseTurnSums above the true one, so
    // that the far poses it tries, and drawings whose strokes lie over each other, cost little.
    m_thinned.loose = kLooseTurnSums;
    // ... measured against the outline of a drawing of long polylines.
    const double tolerance = kOutlineTolerance * m_unitFactor;
    int joined = 0;
    walkOutline(
        m_drawing, tolerance, [&joined](const QPointF &, const QPointF &) { ++joined; },
        [&joined](int) { ++joined; });
    if (joined <= measuredPieces(m_drawing) / 2) {
        walkOutline(
            m_drawing, tolerance,
            [this](const QPointF &a, const QPointF &b) { m_outline.append(DxfEntity::line(a, b)); },
            [this](int i) { m_outline.append(m_drawing.entity(i)); });
        m_outline.squeeze();
        m_thinned.drawing = &m_outline;
    } else {
        m_thinned.drawing = &m_drawing;
    }
    m_along = mainDirection(points);
    m_extent = diagonal(points);
}

void DrawingFit::usePoints(PointSet *set)
{
    if (set == m_set)
        return;
    m_set = set;
    m_measuredCount = 0;
    m_measuredNext = 0;
}

double DrawingFit::error()
{
    usePoints(&m_all);
    return errorAt(Pose {m_angle, m_shift});
}

void DrawingFit::movePoints(const Pose &pose, const QVector<QPointF> &points,
                            QVector<QPointF> *moved) const
{
    // A point p lies as far from the drawing turned by angle about the pivot and then shifted
    // as R(-angle)(p - shift) lies from the drawing in its place.
    const double c = std::cos(-pose.angle * kPi / 180.0);
    const double s = std::sin(-pose.angle * kPi / 180.0);
    for (int i = 0; i < points.size(); ++i) {
        const double dx = points.at(i).x() - pose.shift.x() - m_pivot.x();
        const double dy = points.at(i).y() - pose.shift.y() - m_pivot.y();
        (*moved)[i] = QPointF(m_pivot.x() + dx * c - dy * s, m_pivot.y() + dx * s + dy * c);
    }
}

double DrawingFit::errorAt(const Pose &pose, double above)
{
    if (m_stopped)
        return std::numeric_limits<double>::infinity();
    for (int k = 0; k < m_measuredCount; ++k) {
        const Measured &m = m_measured[k];
        // Exactly the same pose (QPointF's own comparison is fuzzy).
        if (m.pose.angle == pose.angle && m.pose.shift.x() == pose.shift.x()
            && m.pose.shift.y() == pose.shift.y())
            return m.error;
    }
    movePoints(pose, m_set->points, &m_set->moved);
    if (!keepGoing())
        return std::numeric_limits<double>::infinity();
    const std::function<bool()> poll = [this] {
        return keepGoing();
    };
    const double error = m_set->drawing->distanceSum(m_set->moved, &m_set->hints, above,
                                                     m_progress ? &poll : nullptr, m_set->loose);
    if (m_stopped)
        return std::numeric_limits<double>::infinity();
    // A sum that stopped early is not the pose's error; one within the bound is.
    if (error <= above) {
        m_measured[m_measuredNext] = Measured {pose, error};
        m_measuredNext = (m_measuredNext + 1) % kMeasured;
        m_measuredCount = std::min(m_measuredCount + 1, kMeasured);
    }
    return error;
}

DrawingFit::Axis DrawingFit::axisOf(double turn, double along, double across, const Steps &unit,
                                    const Steps &first, const Steps &resolution,
                                    const Steps &largest) const
{
    // A step s along the direction turns by s·turn·unit.turn and shifts by s·|(along, across)|·
    // unit.shift: its first step, its resolution and its largest step are those at which either
    // part reaches the one given for it.
    const auto least = [](double turnPart, double shiftPart) {
        return std::min(turnPart, shiftPart);
    };
    const double turnLength = std::abs(turn) * unit.turn;
    const double shiftLength = std::hypot(along, across) * unit.shift;
    const auto limit = [&](const Steps &steps) {
        const double inf = std::numeric_limits<double>::infinity();
        return least(turnLength > 0.0 ? steps.turn / turnLength : inf,
                     shiftLength > 0.0 ? steps.shift / shiftLength : inf);
    };
    const QPointF across2(-m_along.y(), m_along.x());
    Axis axis;
    axis.turn = turn * unit.turn;
    axis.shift = (m_along * along + across2 * across) * unit.shift;
    axis.first = limit(first);
    axis.floor = limit(resolution);
    axis.ceiling = limit(largest);
    return axis;
}

double DrawingFit::search(Pose *pose, double error, const std::array<Axis, 3> &axes, int maxTrials)
{
    double step[3] = {axes[0].first, axes[1].first, axes[2].first};
    double direction[3] = {1.0, 1.0, 1.0};
    const auto moved = [&axes](const Pose &p, int axis, double by) {
        return Pose {p.angle + axes[axis].turn * by, p.shift + axes[axis].shift * by};
    };
    // How far the steps have come down from the first ones towards the resolutions, on the
    // axis that is furthest from its end; or the share of trials used, whichever is further.
    const auto done = [&](int trials) {
        double least = 1.0;
        for (int i = 0; i < 3; ++i) {
            const double span = std::log(axes[i].first / axes[i].floor);
            least = std::min(least, span > 0.0 ? std::log(axes[i].first / step[i]) / span : 1.0);
        }
        return std::max(least, double(trials) / maxTrials);
    };
    int trials = 0;
    while (trials < maxTrials && !m_stopped) {
        const Pose roundStart = *pose;
        bool active = false;
        for (int i = 0; i < 3 && trials < maxTrials; ++i) {
            if (step[i] < axes[i].floor)
                continue;
            active = true;
            setPhaseDone(done(trials));
            bool success = false;
            for (const double sign : {direction[i], -direction[i]}) {
                const Pose trial = moved(*pose, i, sign * step[i]);
                const double e = errorAt(trial, error);
                ++trials;
                if (e < error) {
                    *pose = trial;
                    error = e;
                    direction[i] = sign;
                    success = true;
                    break;
                }
                if (trials >= maxTrials)
                    break;
            }
            step[i] = success ? std::min(step[i] * 2.0, axes[i].ceiling) : step[i] * 0.5;
        }
        if (!active)
            break;
        // A round that moved is tried again at once along the whole move: the search follows a
        // slope that runs across the axes (a turn about the pivot and a shift together) in
        // strides, not in zigzags.
        const Pose trial {2.0 * pose->angle - roundStart.angle,
                          2.0 * pose->shift - roundStart.shift};
        if ((trial.angle != pose->angle || trial.shift != pose->shift) && trials < maxTrials) {
            const double e = errorAt(trial, error);
            ++trials;
            if (e < error) {
                *pose = trial;
                error = e;
            }
        }
    }
    m_trials += trials;
    return error;
}

double DrawingFit::scanAlong(Pose *pose, double error, double pitch, int steps)
{
    const Pose from = *pose;
    for (int j = -steps; j <= steps && !m_stopped; ++j) {
        if (j == 0)
            continue;
        const Pose trial {from.angle, from.shift + m_along * (j * pitch)};
        const double e = errorAt(trial, error);
        if (e < error) {
            error = e;
            *pose = trial;
        }
    }
    return error;
}

double DrawingFit::fitRotation()
{
    const double from = m_phaseFrom;
    const double to = m_phaseTo;
    const double startsEnd = from + (to - from) * 0.75;
    const double bestEnd = from + (to - from) * 0.9;
    usePoints(&m_thinned);
    const double u = m_unitFactor;
    const double reach = std::max(m_extent, u);
    const Steps first {kStartTurnStepDeg, kStartShiftStepMm * u};
    const Steps resolution {kCoarseTurnResolutionDeg, kCoarseShiftResolutionMm * u};
    const Steps rough {resolution.turn * kRoughResolution, resolution.shift * kRoughResolution};
    const double spacing = 360.0 / kTurnStarts;
    const Steps largest {spacing, reach};
    const Steps unit {1.0, 1.0};
    const auto axesTo = [&](const Steps &floor, const Steps &start) {
        return std::array<Axis, 3> {axisOf(1.0, 0.0, 0.0, unit, start, floor, largest),
                                    axisOf(0.0, 1.0, 0.0, unit, start, floor, largest),
                                    axisOf(0.0, 0.0, 1.0, unit, start, floor, largest)};
    };
    const std::array<Axis, 3> roughAxes = axesTo(rough, first);
    // Where each start's search ended, roughly.
    struct Candidate
    {
        Pose pose;
        double error;
    };
    std::vector<Candidate> candidates;
    const auto searchFrom = [&](Pose pose, double e) {
        e = search(&pose, e, roughAxes, kRoughTrialsPerStart);
        candidates.push_back(Candidate {pose, e});
        return e;
    };
    for (int k = 0; k < kTurnStarts && !m_stopped; ++k) {
        setPhase(from + (startsEnd - from) * k / kTurnStarts,
                 from + (startsEnd - from) * (k + 1) / kTurnStarts);
        const Pose start {m_angle + spacing * k, m_shift};
        const double startError = errorAt(start);
        const double reached = searchFrom(start, startError);
        // Along the trace's main direction the error has a low point wherever a feature of the
        // trace meets some feature of the drawing, and a search stops at the first it meets:
        // it starts once more from the lowest point along that direction within the trace's
        // reach (picks far apart along a flat) when that is lower than what it reached.
        Pose scanned = start;
        const double scannedError = scanAlong(&scanned, startError, reach / kScanSteps, kScanSteps);
        if (scannedError < reached)
            searchFrom(scanned, scannedError);
    }
    // The searches that ended lowest go on down to the resolutions (on equal errors the earlier
    // start first); the others lie in valleys of other turns.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.error < b.error; });
    const std::array<Axis, 3> axes = axesTo(resolution, rough);
    Pose best {m_angle, m_shift};
    double bestError = std::numeric_limits<double>::infinity();
    const int going = std::min(int(candidates.size()), kGoingOn);
    for (int k = 0; k < going && !m_stopped; ++k) {
        setPhase(startsEnd + (bestEnd - startsEnd) * k / going,
                 startsEnd + (bestEnd - startsEnd) * (k + 1) / going);
        Pose pose = candidates[size_t(k)].pose;
        const double e = search(&pose, candidates[size_t(k)].error, axes, kTrialsPerStart);
        if (e < bestError) {
            bestError = e;
            best = pose;
        }
    }
    // About the best pose the error also has low points a feature apart (a thread's pitch),
    // narrower than the scans above could meet: a finer scan looks for a lower one nearby.
    setPhase(bestEnd, to);
    if (!m_stopped) {
        Pose scanned = best;
        const double scannedError
            = scanAlong(&scanned, bestError, reach * kFineScanPitch, kFineScanSteps);
        if (scannedError < bestError) {
            const std::array<Axis, 3> all = axesTo(resolution, first);
            const double e = search(&scanned, scannedError, all, kTrialsPerStart);
            if (e < bestError) {
                bestError = e;
                best = scanned;
            }
        }
    }
    setPhase(from, to);
    if (m_stopped)
        return std::numeric_limits<double>::infinity();
    m_angle = std::remainder(best.angle, 360.0);
    m_shift = best.shift;
    qDebug() << "Error after rotation guess" << bestError << "at" << m_angle;
    return error();
}

double DrawingFit::refine()
{
    // Searched on the thinned trace and descended on one thinned less; the whole one when it is
    // no longer.
    PointSet *searched = m_refined.points.size() < m_all.points.size() ? &m_refined : &m_all;
    PointSet *descended = m_descended.points.size() < m_all.points.size() ? &m_descended : &m_all;
    usePoints(searched);
    const double from = m_phaseFrom;
    const double to = m_phaseTo;
    const auto part = [from, to](double a, double b) {
        return std::make_pair(from + (to - from) * a, from + (to - from) * b);
    };
    const double u = m_unitFactor;
    // The directions are measured in units of the first steps: a turn of kRefineTurnStepDeg and
    // a shift of kRefineShiftStepMm weigh alike.
    const Steps unit {kRefineTurnStepDeg, kRefineShiftStepMm * u};
    const Steps first = unit;
    const Steps resolution {kRotationResolutionDeg * kBelowResolution,
                            kTranslationResolutionMm * u * kBelowResolution};
    const Steps largest {360.0 / kTurnStarts, std::max(m_extent, u)};
    Pose pose {m_angle, m_shift};
    // The shares of the progress: the searches on the thinned trace, then the last descent on
    // the whole one, by their work.
    const double searchWork = double(searched->points.size()) * kRefineTrialsTaken;
    const double lastWork = double(descended->points.size()) * kLastDescentSumsTaken;
    const double searchesEnd = searched == descended ? 0.85 : searchWork / (searchWork + lastWork);
    // First down the valley the error runs in, whichever way it runs.
    setPhase(part(0.0, 0.3 * searchesEnd).first, part(0.0, 0.3 * searchesEnd).second);
    double e = descend(&pose, errorAt(pose));
    // Then pattern searches over turns and shifts. A search ends where no step down to the
    // resolutions finds a lower error along its directions; where the error runs in a narrow
    // valley across them, that is no low point: the search starts again from the first steps,
    // its first direction along the whole move it made and the others square to it, until a
    // search moves no more.
    setPhase(part(0.3 * searchesEnd, searchesEnd).first,
             part(0.3 * searchesEnd, searchesEnd).second);
    double basis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const int trialsBefore = m_trials;
    while (!m_stopped && m_trials - trialsBefore < kRefineTrials) {
        std::array<Axis, 3> axes;
        for (size_t i = 0; i < 3; ++i)
            axes[i]
                = axisOf(basis[0][i], basis[1][i], basis[2][i], unit, first, resolution, largest);
        const Pose start = pose;
        e = search(&pose, e, axes, kRefineTrials - (m_trials - trialsBefore));
        const QPointF shifted = pose.shift - start.shift;
        const double move[3]
            = {(pose.angle - start.angle) / unit.turn,
               QPointF::dotProduct(shifted, m_along) / unit.shift,
               QPointF::dotProduct(shifted, QPointF(-m_along.y(), m_along.x())) / unit.shift};
        const double length = std::sqrt(move[0] * move[0] + move[1] * move[1] + move[2] * move[2]);
        if (!(length > 0.0))
            break;
        turnBasis(basis, move, length);
    }
    // The searches' steps end at an eighth of the resolutions, and a sum of thousands of
    // distances still tells poses that close apart: the descent goes the rest of the way, over
    // more points of the trace.
    setPhase(part(searchesEnd, 1.0).first, part(searchesEnd, 1.0).second);
    if (searched != descended) {
        usePoints(descended);
        e = errorAt(pose);
    }
    e = descend(&pose, e);
    setPhase(from, to);
    if (m_stopped)
        return std::numeric_limits<double>::infinity();
    m_angle = pose.angle;
    m_shift = pose.shift;
    qDebug() << "Error after refinement" << e;
    return e;
}

double DrawingFit::descend(Pose *pose, double error)
{
    PointSet &set = *m_set;
    const int n = set.points.size();
    if (n == 0 || m_stopped)
        return error;
    if (set.hints.size() != n)
        set.hints.fill(-1, n);
    const double nearest = kNearestWeighedMm * m_unitFactor;
    for (int iteration = 0; iteration < kDescentSteps && !m_stopped; ++iteration) {
        setPhaseDone(double(iteration) / kDescentSteps);
        movePoints(*pose, set.points, &set.moved);
        // A point q = pivot + R(-θ)(p - shift - pivot) moves by (w.y, -w.x) per radian of θ,
        // where w = q - pivot, and by -R(-θ) e for a shift e; its distance changes by the
        // direction in which it grows (from the nearest entity) times that. The normal
        // equations of the distances so changed, each squared and weighed by the inverse of the
        // distance (whose sum is then that of the distances), give the step.
        const double a = -pose->angle * kPi / 180.0;
        const double c = std::cos(a);
        const double s = std::sin(a);
        double m[3][3] = {};
        double r[3] = {};
        for (int i = 0; i < n; ++i) {
            if (i % 256 == 255 && !keepGoing())
                return std::numeric_limits<double>::infinity();
            const QPointF q = set.moved.at(i);
            int *hint = set.hints.data() + i;
            const double d = m_drawing.distanceTo(q, hint);
            if (*hint < 0 || !(d > 0.0) || !std::isfinite(d))
                continue;
            const QPointF grows = m_drawing.offsetFrom(*hint, q) / d;
            if (!isFinite(grows))
                continue;
            const QPointF w = q - m_pivot;
            const double row[3]
                = {(grows.x() * w.y() - grows.y() * w.x()) * kPi / 180.0,
                   -(grows.x() * c + grows.y() * s), -(grows.y() * c - grows.x() * s)};
            const double weight = 1.0 / std::max(d, nearest);
            for (int j = 0; j < 3; ++j) {
                r[j] -= weight * row[j] * d;
                for (int k = 0; k < 3; ++k)
                    m[j][k] += weight * row[j] * row[k];
            }
        }
        double step[3];
        if (!solve3(m, r, step))
            break;
        // The step is taken when it lowers the sum, halved until it does; a step taken whole
        // is taken again, doubled, while that lowers the sum (the weights of the points that
        // lie near the drawing hold each step short of the low point along it).
        bool lowered = false;
        for (int halving = 0; halving < kDescentHalvings && !lowered && !m_stopped; ++halving) {
            for (int stride = 0; stride < kDescentStrides && !m_stopped; ++stride) {
                const Pose trial {pose->angle + step[0], pose->shift + QPointF(step[1], step[2])};
                const double e = errorAt(trial, error);
                ++m_trials;
                if (!(e < error))
                    break;
                *pose = trial;
                error = e;
                lowered = true;
                if (halving > 0)
                    break;
                for (double &v : step)
                    v *= 2.0;
            }
            for (double &v : step)
                v *= 0.5;
        }
        if (!lowered)
            break;
    }
    return error;
}

bool DrawingFit::solve3(const double (&m)[3][3], const double (&r)[3], double (&x)[3])
{
    // Cramer's rule; false for a system without one solution.
    const auto det = [](const double(&a)[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1])
            - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
            + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double whole = det(m);
    if (!(std::abs(whole) > 0.0) || !std::isfinite(whole))
        return false;
    for (int k = 0; k < 3; ++k) {
        double a[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                a[i][j] = j == k ? r[i] : m[i][j];
        x[k] = det(a) / whole;
        if (!std::isfinite(x[k]))
            return false;
    }
    return true;
}

void DrawingFit::turnBasis(double (&basis)[3][3], const double (&move)[3], double length)
{
    // The first direction along the move; the others the old ones least along it, made square
    // to it and to each other (Gram and Schmidt).
    double next[3][3];
    for (int r = 0; r < 3; ++r)
        next[r][0] = move[r] / length;
    int skip = 0;
    double most = -1.0;
    for (int c = 0; c < 3; ++c) {
        const double along = std::abs(basis[0][c] * next[0][0] + basis[1][c] * next[1][0]
                                      + basis[2][c] * next[2][0]);
        if (along > most) {
            most = along;
            skip = c;
        }
    }
    int column = 1;
    for (int c = 0; c < 3; ++c) {
        if (c == skip)
            continue;
        double v[3] = {basis[0][c], basis[1][c], basis[2][c]};
        for (int k = 0; k < column; ++k) {
            const double dot = v[0] * next[0][k] + v[1] * next[1][k] + v[2] * next[2][k];
            for (int r = 0; r < 3; ++r)
                v[r] -= dot * next[r][k];
        }
        const double norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int r = 0; r < 3; ++r)
            next[r][column] = norm > 0.0 ? v[r] / norm : 0.0;
        ++column;
    }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            basis[r][c] = next[r][c];
}

void DrawingFit::fitAll()
{
    m_failed = false;
    // The shares of the progress: the turn search and the refinement by their work, the
    // judgement a sum's.
    const double turnWork = double(m_thinned.points.size()) * kTurnStarts * kTrialsPerStartTaken;
    const double refineWork = m_refined.points.size() < m_all.points.size()
        ? double(m_refined.points.size()) * kRefineTrialsTaken
            + double(m_descended.points.size()) * kLastDescentSumsTaken
        : double(m_all.points.size()) * kRefineTrialsTaken;
    const double total = std::max(turnWork + refineWork + m_all.points.size(), 1.0);
    setPhase(0.0, turnWork / total);
    fitRotation();
    setPhase(turnWork / total, (turnWork + refineWork) / total);
    if (!m_stopped)
        refine();
    setPhase((turnWork + refineWork) / total, 1.0);
    if (m_stopped)
        return;
    m_failed = isFar(Pose {m_angle, m_shift});
    if (m_failed)
        qDebug() << "The drawing lies far from the trace after the fit";
    setPhase(1.0, 1.0);
    keepGoing();
}

bool DrawingFit::isFar(const Pose &pose)
{
    const int n = m_all.points.size();
    if (n == 0)
        return false;
    movePoints(pose, m_all.points, &m_all.moved);
    if (m_all.hints.size() != n)
        m_all.hints.fill(-1, n);
    QVector<double> distances(n);
    for (int i = 0; i < n; ++i)
        distances[i] = m_drawing.distanceTo(m_all.moved.at(i), m_all.hints.data() + i);
    // The median: more than half of the points lie at least this far.
    auto middle = distances.begin() + n / 2;
    std::nth_element(distances.begin(), middle, distances.end());
    const double limit = std::max(kFarShareOfTrace * m_extent, kFarMm * m_unitFactor);
    return *middle > limit;
}

void DrawingFit::apply(DxfDrawing *drawing) const
{
    applyPose(drawing, m_angle, m_pivot, m_shift);
}

void DrawingFit::applyPose(DxfDrawing *drawing, double angle, const QPointF &pivot,
                           const QPointF &shift)
{
    const double turn = std::fmod(angle, 360.0);
    if (turn != 0.0)
        drawing->rotate(turn, pivot);
    if (!shift.isNull())
        drawing->translate(shift.x(), shift.y());
}

void DrawingFit::setPhase(double from, double to)
{
    m_phaseFrom = from;
    m_phaseTo = to;
    m_phaseDone = 0.0;
}

void DrawingFit::setPhaseDone(double done)
{
    m_phaseDone = std::clamp(done, 0.0, 1.0);
}

bool DrawingFit::keepGoing()
{
    if (m_stopped)
        return false;
    if (!m_progress)
        return true;
    // Never back: a search that takes a step again does not undo its progress.
    m_reported = std::max(m_reported, m_phaseFrom + (m_phaseTo - m_phaseFrom) * m_phaseDone);
    if (!m_progress(m_reported))
        m_stopped = true;
    return !m_stopped;
}
