/*
 * Measures how far selected ranges of a trace depart from a circle. circleTask checks the
 * selection on the calling side, then returns a task that fits a circle to the ranges' points (or,
 * with a given radius, lays a circle of that radius against them). The task stores each stretch
 * point's radius minus its distance from the centre, may pass these through a moving median, and
 * takes their peak-to-valley as the result. Most kinds differ only in the arguments they pass to
 * circleTask. drawFit shows the reference ellipse; the polar kind draws a polar graph of the
 * deviations round the circle instead of the base drawing.
 */
#include "measurements/ui/CircleDeviationMeasurements.h"

#include "core/Constants.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "measurements/Deviations.h"
#include "measurements/Geometry.h"
#include "measurements/KindGeometry.h"
#include "measurements/ui/ErrorGraph.h"
#include "measurements/ui/MeasurementFactory.h"
#include "plot/Plot.h"

#include <cmath>

namespace {

// The display name given to every kind in this file through the base constructor.
const QString kCircleName = QStringLiteral("Отклонение от окружности");

QVector2D unitVector(const QVector2D &from, const QVector2D &to)
{
    return (to - from).normalized();
}

} // namespace

RadiusDisplacementErrorMeasurement::RadiusDisplacementErrorMeasurement(int kind, Plot *plot,
                                                                       int selectionsNeeded)
    : ErrorMeasurement(kind, plot, kCircleName, selectionsNeeded)
{
    // The reference circle is created through items under the name "background" and stays hidden
    // until showCircle places it from a fit.
    ellipse = items.addMark<QCPItemEllipse>(QStringLiteral("background"));
    ellipse->setVisible(false);
    setSelected(true);
}

// With a frame of 1000 units per millimetre the median window is 250 units.
double RadiusDisplacementErrorMeasurement::filterWidth() const
{
    // A quarter of a millimetre in the display unit.
    return 0.25 * frame().unitsPerMillimetre();
}

void RadiusDisplacementErrorMeasurement::showCircle(const Fit &fit)
{
    const double cx = fit.centre.x();
    const double cy = fit.centre.y();
    const double r = fit.radius;
    // The ellipse is bounded by the square round the circle: centre (10, 5) and radius 2 give the
    // corners (8, 3) and (12, 7).
    ellipse->topLeft->setCoords(cx - r, cy - r);
    ellipse->bottomRight->setCoords(cx + r, cy + r);
    ellipse->setVisible(true);
}

void RadiusDisplacementErrorMeasurement::drawFit(const Fit &fit)
{
    // The circle is placed before the base draws the rest of the fit.
    showCircle(fit);
    ErrorMeasurement::drawFit(fit);
}

ErrorMeasurement::FitTask RadiusDisplacementErrorMeasurement::circleTask(bool filtered,
                                                                         double givenRadius)
{
    QVector<CurveRange> ranges;
    QString status;
    const bool complete = selectedRanges(ranges, &status);
    Stretch stretch;
    // No task is made while the selection is incomplete, holds fewer than selectionsNeeded ranges,
    // or yields no stretch. A status from the selection is shown first; otherwise only multi-range
    // kinds ask the user to continue, and single-range kinds stay silent.
    if (!complete || ranges.size() < selectionsNeeded || !stretchOf(ranges, &stretch)) {
        if (!status.isEmpty())
            emit statusText(status);
        else if (selectionsNeeded > 1)
            emit statusText(QStringLiteral("Продолжите выделения"));
        return nullptr;
    }
    // The lambda captures copies of the index pairs, the stretch, the flags and the width, so it
    // needs nothing from the measurement when it runs; the width is read here because filterWidth
    // depends on the frame.
    QVector<QPair<int, int>> spans;
    for (const CurveRange &r : qAsConst(ranges))
        spans.append({r.begin, r.end});
    const double width = filtered ? filterWidth() : 0.0;
    return [stretch, spans, filtered, width, givenRadius](Fit &fit) {
        stretch.into(fit);
        const QCPCurveData *const data = stretch.points;
        // Each range becomes a begin pointer and an end pointer into the stretch data, in the form
        // fitCircle takes.
        QVector<const QCPCurveData *> begins;
        QVector<const QCPCurveData *> ends;
        for (const auto &span : spans) {
            begins.append(data + span.first);
            ends.append(data + span.second);
        }
        QPointF centre;
        double radius = 0.0;
        // A stop request is checked between the costly steps; Incomplete marks the fit as
        // unfinished rather than as giving no circle.
        if (fit.stopped())
            return FitOutcome::Incomplete;
        // hasCircle and ok stay unset on this path.
        if (!fitCircle(begins, ends, centre, radius))
            return FitOutcome::Computed; // no circle through the points: unknown
        if (fit.stopped())
            return FitOutcome::Incomplete;
        // With a given radius the free fit only seeds the centre. Points of the ranges alone are
        // pooled, each end index excluded, and the centre is refined and settled for the fixed
        // radius; if settling fails, the status explains it and no circle is reported.
        if (givenRadius > 0.0) {
            QVector<QPointF> points;
            for (const auto &span : spans) {
                for (int i = span.first; i < span.second; ++i)
                    points.append(QPointF(data[i].key, data[i].value));
            }
            radius = givenRadius;
            centre = refineCentre(points, centre, radius);
            if (!settleCentre(points, centre, radius)) {
                fit.status = QStringLiteral("Окружность заданного радиуса не ложится на участок");
                return FitOutcome::Computed;
            }
        }
        fit.hasCircle = true;
        fit.centre = centre;
        fit.radius = radius;

        // Every point of the stretch, in data order: the points between the ranges count as well,
        // and a point of two overlapping ranges counts once.
        const int count = fit.last - fit.first + 1;
        // All four arrays get the same length so that index i refers to one point in each.
        for (QVector<double> *v : {&fit.xs, &fit.deviations, &fit.pointXs, &fit.pointYs}) {
            reserveGrowing(*v, count);
            v->resize(count);
        }
        const QCPCurveData *const stretchPoints = data + fit.first;
        double *const xs = fit.xs.data();
        double *const deviations = fit.deviations.data();
        double *const pointXs = fit.pointXs.data();
        double *const pointYs = fit.pointYs.data();
        const double cx = centre.x();
        const double cy = centre.y();
        for (int i = 0; i < count; ++i) {
            const double x = stretchPoints[i].key;
            const double y = stretchPoints[i].value;
            xs[i] = x;
            // Positive for a point inside the circle: radius 10 and a point 9.9 from the centre
            // give +0.1.
            deviations[i] = radius - std::hypot(x - cx, y - cy);
            pointXs[i] = x;
            pointYs[i] = y;
        }
        // The median replaces the raw deviations, and it is skipped once a stop is requested.
        if (filtered && !fit.stopped())
            fit.deviations = movingMedian(fit.xs, fit.deviations, width);
        double lo = 0.0;
        double hi = 0.0;
        // Deviations ranging from -0.02 to 0.03 give a result of 0.05; ok comes from valueRange.
        fit.ok = valueRange(fit.deviations, &lo, &hi);
        fit.result = hi - lo;
        return FitOutcome::Computed;
    };
}

// --- kind 13 ------------------------------------------------------------------------------------

RDEMeasurement::RDEMeasurement(Plot *plot)
    : RadiusDisplacementErrorMeasurement(RDEM, plot, 1)
{
    logger.log(INFO, "RadiusDisplacementErrorMeasurement start");
}

ErrorMeasurement::FitTask RDEMeasurement::fitTask()
{
    // The fitted circle, with unfiltered deviations.
    return circleTask(false);
}

// --- kind 14 ------------------------------------------------------------------------------------

RDEMSpecified::RDEMSpecified(Plot *plot, double radius)
    : RadiusDisplacementErrorMeasurement(RDEM_SPECIFIED, plot, 1)
    , radius(radius)
{
    logger.log(INFO, "RDEMSpecified start");
}

void RDEMSpecified::calculate()
{
    // Units are brought up to date first so the task built by the base calculation captures the
    // radius in the current unit.
    updateUnits();
    ErrorMeasurement::calculate();
}

void RDEMSpecified::updateUnits()
{
    // The radius follows the display unit: from the unit it is held in to the current one.
    const double factor = unitConversionFactor(unitText, frame().unit());
    // A factor of 0 or 1 leaves both the radius and the base's units unchanged.
    if (factor == 0.0 || factor == 1.0)
        return;
    radius *= factor;
    ErrorMeasurement::updateUnits();
}

ErrorMeasurement::FitTask RDEMSpecified::fitTask()
{
    // The circle of the held radius is laid against the range instead of fitting a free radius.
    return circleTask(false, radius);
}

// --- kind 15 ------------------------------------------------------------------------------------

RadiusDisplacementFilterErrorMeasurement::RadiusDisplacementFilterErrorMeasurement(Plot *plot)
    : RadiusDisplacementErrorMeasurement(RDEM_FILTER, plot, 1)
{
    logger.log(INFO, "RadiusDisplacementFilterErrorMeasurement start");
}

ErrorMeasurement::FitTask RadiusDisplacementFilterErrorMeasurement::fitTask()
{
    // The same fitted circle, but the deviations pass the moving median.
    return circleTask(true);
}

// --- kinds 16 and 17 ----------------------------------------------------------------------------

RadiusDisplacementErrorMeasurementByTwoSegment::RadiusDisplacementErrorMeasurementByTwoSegment(
    Plot *plot, int count)
    : RadiusDisplacementErrorMeasurementByTwoSegment(RDEM_BY_TWO_SEGMENT, plot, count)
{ }

RadiusDisplacementErrorMeasurementByTwoSegment::RadiusDisplacementErrorMeasurementByTwoSegment(
    int kind, Plot *plot, int count)
    : RadiusDisplacementErrorMeasurement(kind, plot, count)
{
    logger.log(INFO, "RadiusDisplacementErrorMeasurementByTwoSegment start");
}

ErrorMeasurement::FitTask RadiusDisplacementErrorMeasurementByTwoSegment::fitTask()
{
    // filtered() is false here and true in RDEMFiterByTwoSegment, so kinds 16 and 17 share this
    // task.
    return circleTask(filtered());
}

RDEMFiterByTwoSegment::RDEMFiterByTwoSegment(Plot *plot, int count)
    : RadiusDisplacementErrorMeasurementByTwoSegment(RDEM_FITER_BY_TWO_SEGMENT, plot, count)
{ }

// --- kind 18 ------------------------------------------------------------------------------------

RDEMWithPolarGraph::RDEMWithPolarGraph(Plot *plot)
    : RadiusDisplacementErrorMeasurement(RDEM_WITH_POLAR_GRAPH, plot, 1)
{
    logger.log(INFO, "RDEMWithRadianGraph start");
    graph->refreshOnWheel = true;
}

ErrorMeasurement::FitTask RDEMWithPolarGraph::fitTask()
{
    return circleTask(false);
}

void RDEMWithPolarGraph::drawFit(const Fit &fit)
{
    // Only the circle is shown; the base ErrorMeasurement::drawFit is not called, and the polar
    // graph takes its place.
    showCircle(fit);

    // The connectors run outward along the radii through the ends of the arc, as far as the
    // label's baseline lies below the arc's first point.
    const QVector2D c(float(fit.centre.x()), float(fit.centre.y()));
    // e is the vertical gap between the label's y and the arc's first point: a first point at y 10
    // with labelY 4 gives 6, so each tip lies 6 units out from its chord end along the radius from
    // the centre.
    const float e = std::abs(float(labelY) - chord[0].y());
    const QVector2D a = chord[0] + e * unitVector(c, chord[0]);
    const QVector2D b = chord[1] + e * unitVector(c, chord[1]);
    graph->tip0 = a;
    graph->tip1 = b;
    graph->base0 = chord[0];
    graph->base1 = chord[1];
    graph->setConnector(0, graph->base0, graph->tip0);
    graph->setConnector(1, graph->base1, graph->tip1);

    // Clamped to 0 when labelY lies above spanMinimum.
    const double height = std::max(0.0, spanMinimum - labelY);
    QVector<QPointF> points;
    points.reserve(fit.pointXs.size());
    for (int i = 0; i < fit.pointXs.size(); ++i)
        points.append(QPointF(fit.pointXs.at(i), fit.pointYs.at(i)));
    const QVector<QPointF> polar
        = polarGraphPoints(points, fit.deviations, fit.centre, fit.radius, height);
    QVector<double> xs;
    QVector<double> ys;
    xs.reserve(polar.size());
    ys.reserve(polar.size());
    for (const QPointF &p : polar) {
        xs.append(p.x());
        ys.append(p.y());
    }
    double lo = 0.0;
    double hi = 0.0;
    // The same deviations give the graph's minimum and maximum; valueRange's success flag is not
    // used here.
    valueRange(fit.deviations, &lo, &hi);
    graph->reference = {fit.pointXs, fit.pointYs};
    graph->setData(xs, ys);
    graph->minValue = lo;
    graph->maxValue = hi;
    graph->draw(height, QString());
    setGraphVisible(true);
}

// Each kind constant builds its class from the arguments; only kind 14 reads the radius, and only
// kinds 16 and 17 read the count.
template<>
Measurement *createMeasurementKind<RDEM>(const MeasurementArgs &args)
{
    return new RDEMeasurement(args.plot);
}

template<>
Measurement *createMeasurementKind<RDEM_SPECIFIED>(const MeasurementArgs &args)
{
    return new RDEMSpecified(args.plot, args.radius);
}

template<>
Measurement *createMeasurementKind<RDEM_FILTER>(const MeasurementArgs &args)
{
    return new RadiusDisplacementFilterErrorMeasurement(args.plot);
}

template<>
Measurement *createMeasurementKind<RDEM_BY_TWO_SEGMENT>(const MeasurementArgs &args)
{
    return new RadiusDisplacementErrorMeasurementByTwoSegment(args.plot, args.count);
}

template<>
Measurement *createMeasurementKind<RDEM_FITER_BY_TWO_SEGMENT>(const MeasurementArgs &args)
{
    return new RDEMFiterByTwoSegment(args.plot, args.count);
}

template<>
Measurement *createMeasurementKind<RDEM_WITH_POLAR_GRAPH>(const MeasurementArgs &args)
{
    return new RDEMWithPolarGraph(args.plot);
}
