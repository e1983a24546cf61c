#pragma once

#include "measurements/DxfDrawing.h"

#include <QPointF>
#include <QVector>

#include <array>
#include <functional>
#include <limits>

// Fits a drawing to contour points by turning it about a pivot (the picked trace point) and
// shifting it, so that the sum of the distances from the points to the drawing becomes as small
// as the searches make it.
//
// The searches are pattern searches whose steps grow while they succeed and shrink when they
// fail, so that a pose far from the start (a drawing point picked some millimetres from the
// trace point, along a flat that looks alike everywhere) is reached in a few dozen trials and
// not walked at the finest step. Their trials are bounded.
//
// The turn search runs on a thinned trace against the drawing's outline (long runs of segments
// joined within half its resolution, an ellipse as its polyline), with rough sums; the
// refinement against the drawing, with exact ones, on traces thinned less (a trace of tens of
// thousands of points places the drawing within the resolutions as well as the whole of a longer
// one). The refinement does not stop at the first resolution at which its steps fail: it descends
// the valley the error runs in (where a turn and a shift go together) by Gauss and Newton's
// steps, searches again along the directions it moved in, and descends once more below the
// searches' resolutions, on more points.
//
// The searches never move the drawing: they move the points the other way (the distances of a
// rigidly moved drawing are those of the points moved back), so the per-point nearest-entity
// hints stay valid from one trial to the next. apply() puts the found pose on the drawing.
class DrawingFit
{
public:
    // unitFactor: one millimetre in the plot's unit (1, 1000 or 1e6).
    DrawingFit(const DxfDrawing &drawing, const QVector<QPointF> &points, const QPointF &pivot,
               double unitFactor);

    // The sum of distances with the drawing in the current pose.
    double error();

    // The turn, searched over the whole turn: from each of kTurnStarts turns evenly spread
    // about the current one (the current one first) the drawing is turned and shifted on a
    // thinned trace of at most kThinnedPoints points, from the pick and again from the lowest
    // point of a scan along the trace's main direction when that is lower than what the first
    // search reached, roughly (see kRoughResolution); the kGoingOn searches that end lowest go
    // on to the resolutions, and the pose that fits best is kept (on equal errors the earlier
    // start) after a finer scan along that direction about it. Returns the error of the whole
    // trace in that pose; angle() is then within ±180°.
    double fitRotation();

    // Turns and shifts together, from the current pose to the lowest sum its descents and
    // searches reach: the first descent and the searches on a trace of at most kRefinePoints
    // points, the last descent on one of at most kDescentPoints (so that it costs about as
    // much as the turn search before it, however long the trace). Returns the error of the
    // points it last descended on.
    double refine();

    // The pose found: the drawing turned about the pivot by angle() degrees, then shifted.
    double angle() const { return m_angle; }
    QPointF shift() const { return m_shift; }
    // Puts the pose on a drawing (the one given to the constructor, as the caller keeps it).
    void apply(DxfDrawing *drawing) const;
    // Puts a pose on a drawing: turned about the pivot by angle degrees, then shifted.
    static void applyPose(DxfDrawing *drawing, double angle, const QPointF &pivot,
                          const QPointF &shift);

    // Told how far the fit has come (0 to 1, over the turn search and the refinement, never
    // running back, 1 at the end of a fit that was not stopped) before every trial and every
    // few hundred points of a trial; answering false stops the fit: the searches end at once and
    // stopped() turns true. The pose is then of no use. Called on the thread the fit runs on.
    using Progress = std::function<bool(double fraction)>;
    void setProgress(Progress progress) { m_progress = std::move(progress); }
    bool stopped() const { return m_stopped; }
    // The turn search and the refinement one after the other, as a placed drawing is fitted,
    // then the judgement of the pose (failed()); nothing more once the fit is stopped.
    void fitAll();
    // Whether the pose fitAll() found leaves the drawing far from the trace: more than half of
    // the points lie farther from it than kFarShareOfTrace of the trace's extent and farther
    // than kFarMm. Such a pose does not fit the drawing to the trace (a drawing of another part,
    // or picks on different features); it is no fit to show.
    bool failed() const { return m_failed; }

    // The resolutions of the pose.
    static constexpr double kTranslationResolutionMm = 1e-3;
    static constexpr double kRotationResolutionDeg = 1e-3;
    // How many turns the turn search starts from, and how many points its trace keeps.
    static constexpr int kTurnStarts = 12;
    static constexpr int kThinnedPoints = 250;
    // How many points the refinement's first descent and searches see, and its last descent.
    static constexpr int kRefinePoints = 1000;
    static constexpr int kDescentPoints = 10000;
    static constexpr double kFarShareOfTrace = 0.02;
    static constexpr double kFarMm = 0.1;
    // The descent: its steps at most, the halvings of a step that does not lower the sum, and
    // the times a step taken whole is taken again.
    static constexpr int kDescentSteps = 12;
    static constexpr int kDescentHalvings = 4;
    static constexpr int kDescentStrides = 8;
    // The turn search's starts are searched down to kRoughResolution times its resolutions;
    // the kGoingOn that end lowest go on down to them.
    static constexpr double kRoughResolution = 8.0;
    static constexpr int kGoingOn = 3;
    static constexpr int kRoughTrialsPerStart = 100;
    // How far above the true one a distance of the turn search's sums may come out (see
    // DxfDrawing::distanceSum).
    static constexpr double kLooseTurnSums = 0.02;

private:
    struct Pose
    {
        double angle;
        QPointF shift;
    };
    // Steps of a search: a turn in degrees and a shift in plot units.
    struct Steps
    {
        double turn;
        double shift;
    };
    // The points the errors are summed over, with where they move in a trial and their hints,
    // and the drawing they are measured against.
    struct PointSet
    {
        QVector<QPointF> points;
        QVector<QPointF> moved;
        QVector<int> hints;
        const DxfDrawing *drawing = nullptr;
        // How rough its distances may be (see DxfDrawing::distanceSum).
        double loose = 0.0;
    };

    // The error over the current point set with the drawing turned by angle and shifted; the
    // sum stops once it exceeds `above` (then the result exceeds `above` too, see
    // DxfDrawing::distanceSum). A pose met before on the same set is not measured again.
    double errorAt(const Pose &pose, double above = std::numeric_limits<double>::infinity());
    // Sums over the set from now on.
    void usePoints(PointSet *set);
    // Moves the points of the set as the pose puts the drawing, the other way.
    void movePoints(const Pose &pose, const QVector<QPointF> &points,
                    QVector<QPointF> *moved) const;

    // A direction of a search: a turn in degrees and a shift in plot units that make a step of
    // 1, with the search's first step along it, the step below which it ends and its largest.
    struct Axis
    {
        double turn = 0.0;
        QPointF shift;
        double first = 1.0;
        double floor = 1.0;
        double ceiling = 1.0;
    };
    // The direction that turns by turn·unit.turn and shifts along the trace's main direction by
    // along·unit.shift and across it by across·unit.shift, with the steps at which the first of
    // its parts reaches those given.
    Axis axisOf(double turn, double along, double across, const Steps &unit, const Steps &first,
                const Steps &resolution, const Steps &largest) const;
    // A pattern search from *pose (whose error is `error`) along three directions, each with a
    // step of its own that doubles (up to its largest) after a success and halves after a
    // failure; after a round that moved, the move is tried once more at once. Ends when every
    // step is below its floor, after maxTrials trials, or when the fit is stopped. Returns
    // the error reached; *pose holds its pose.
    double search(Pose *pose, double error, const std::array<Axis, 3> &axes, int maxTrials);
    // Gauss and Newton's descent on the distances of the current set's points to the drawing,
    // each weighed by the inverse of its distance, so that it lowers their sum: from *pose down
    // the valley the error runs in, whatever its direction, in a few steps, each taken only
    // while it lowers the error.
    double descend(Pose *pose, double error);
    // Solves m·x = r; false when it has no single solution.
    static bool solve3(const double (&m)[3][3], const double (&r)[3], double (&x)[3]);
    // Makes the first direction of the basis (its columns, in the refinement's units) the
    // move's, and the others square to it, taken from those least along the move.
    static void turnBasis(double (&basis)[3][3], const double (&move)[3], double length);
    // Tries the pose shifted along the trace's main direction by `pitch` times 1 to `steps`
    // either way, and takes the lowest error met when it is below `error`. Returns the error
    // of *pose, where it stands then.
    double scanAlong(Pose *pose, double error, double pitch, int steps);
    // Whether the points lie far from the drawing in the pose, as failed() says.
    bool isFar(const Pose &pose);

    // The last poses measured in full on the current set, with their errors: a search step that
    // goes back to where it came from finds its error here.
    struct Measured
    {
        Pose pose;
        double error;
    };
    static constexpr int kMeasured = 8;
    Measured m_measured[kMeasured];
    int m_measuredCount = 0;
    int m_measuredNext = 0;

    // Where the search in progress stands: its share of the whole fit runs from m_phaseFrom to
    // m_phaseTo, and it is m_phaseDone through it.
    void setPhase(double from, double to);
    void setPhaseDone(double done);
    bool keepGoing();

    Progress m_progress;
    // Trials the searches have made.
    int m_trials = 0;
    bool m_stopped = false;
    bool m_failed = false;
    double m_phaseFrom = 0.0;
    double m_phaseTo = 1.0;
    double m_phaseDone = 0.0;
    double m_reported = 0.0;

    const DxfDrawing &m_drawing;
    PointSet m_all;
    PointSet m_thinned;
    // The traces the refinement searches and last descends on, against the drawing.
    PointSet m_refined;
    PointSet m_descended;
    // The drawing with long runs of segments joined, which the turn search measures against
    // (empty when joining would not halve the entities: the drawing itself then).
    DxfDrawing m_outline;
    PointSet *m_set = &m_all;
    // The trace's main direction: the shifts are searched along it and across it.
    QPointF m_along;
    // The length of the diagonal of the points' bounds.
    double m_extent = 0.0;
    QPointF m_pivot;
    double m_unitFactor;
    double m_angle = 0.0;
    QPointF m_shift;
};
