/*
 * Measures an angle on the plot and draws it as two line marks, an arc and a label. Each selected
 * data range is fitted with a total-least-squares line. The vertical and horizontal kinds measure
 * one line against an axis direction; the regular kind measures between two lines, with the vertex
 * where they cross. Mouse releases move the measurement from selecting ranges, to placing the
 * value at the cursor, to finishing. Fitted lines are cached until the selections change, so that
 * moving the cursor only redraws.
 */
#include "measurements/ui/AngleMeasurement.h"

#include "core/Constants.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "measurements/KindGeometry.h"
#include "measurements/ui/MeasurementFactory.h"
#include "plot/Plot.h"
#include "plot/QCPItemArc.h"

#include <QMouseEvent>

#include <cmath>

namespace {

void logInfo(const QString &text)
{
    logger.log(INFO, text.toStdString());
}

// A zero vector has no direction and is returned as it is, not divided by zero.
QPointF unit(const QPointF &v)
{
    const double l = std::hypot(v.x(), v.y());
    return l > 0.0 ? v / l : v;
}

// Degrees in (-180, 180].
double normalisedTurn(double degrees)
{
    // fmod keeps the sign of its argument, so only one correction is needed: 270 becomes −90, and
    // −180 becomes 180.
    double d = std::fmod(degrees, 360.0);
    if (d > 180.0)
        d -= 360.0;
    else if (d <= -180.0)
        d += 360.0;
    return d;
}

} // namespace

AngleMeasurement::AngleMeasurement(int type, Plot *plot, const QString &name, int segments)
    : Measurement(type, plot, 1)
    , items(plot, KindItems::LabelLayout::DesignationFirst)
    , displayName(name)
{
    // Everything starts hidden; the items are shown by drawAngle once a finite angle is known.
    firstLine = items.addMark<QCPItemLine>();
    secondLine = items.addMark<QCPItemLine>();
    arc = items.addMark<QCPItemArc>();
    label = items.addLabel();
    setItemsVisible(false);
    setSelected(true);
    if (plot) {
        // The number of ranges to select travels with the connection, so the release handler knows
        // when selecting ends.
        addConnection(
            connect(plot, &QCustomPlot::mouseRelease, this,
                    [this, segments](QMouseEvent *event) { onPlotMouseRelease(event, segments); }));
    }
    anglesInDegrees = Settings::instance()->view.angles_in_deg;
}

AngleMeasurement::~AngleMeasurement()
{
    logInfo(displayName + QStringLiteral(" delete with value: ") + valueText());
}

QString AngleMeasurement::name() const
{
    return displayName;
}

QString AngleMeasurement::valueText() const
{
    // With no selection or no finite angle, the value reads as unknown rather than showing a stale
    // angle.
    if (selectionCount() == 0 || !known)
        return kUnknownText;
    return valueTextOf(angle);
}

QString AngleMeasurement::valueTextOf(double value) const
{
    if (anglesInDegrees)
        return QString::number(value, 'f', 4) + QStringLiteral("°");
    return degreesMinutesSeconds(value);
}

double AngleMeasurement::value() const
{
    return selectionCount() > 0 && known ? angle : 0.0;
}

QString AngleMeasurement::groupName() const
{
    return QStringLiteral("Углы");
}

void AngleMeasurement::setLargeLabel(bool large)
{
    items.setLargeLabel(large);
}

void AngleMeasurement::updateLabel()
{
    items.showDesignation(labelText);
}

void AngleMeasurement::updateSelectionMarker()
{
    if (Plot *p = plot())
        p->setSelectionMarkerVisible(true);
}

void AngleMeasurement::setSelected(bool selected)
{
    items.setSelected(selected);
}

void AngleMeasurement::updateUnits()
{
    anglesInDegrees = Settings::instance()->view.angles_in_deg;
}

double AngleMeasurement::nominalValue() const
{
    // The measured angle is compared with 45, 90, 135 and 180 degrees; an unknown angle takes part
    // as 0.
    return nearestValue(value(), {45.0, 90.0, 135.0, 180.0});
}

void AngleMeasurement::setItemsVisible(bool visible)
{
    items.setVisible(visible);
}

void AngleMeasurement::setLabel(const QString &text, const QPointF &position, double rotation,
                                int alignment)
{
    items.setLabel(text, labelText, position, rotation, alignment);
}

void AngleMeasurement::showUnknown()
{
    known = false;
    setItemsVisible(false);
}

bool AngleMeasurement::selectionLine(int index, LineRecord *line, QPointF *last) const
{
    QCPCurveDataContainer::const_iterator begin;
    QCPCurveDataContainer::const_iterator end;
    if (!selectionData(index, &begin, &end))
        return false;
    // A line needs two distinct points.
    bool distinct = false;
    // An empty range makes begin + 1 pass end, so the loop never runs and the range is rejected
    // like a single repeated point.
    for (auto it = begin + 1; it < end && !distinct; ++it)
        distinct = it->key != begin->key || it->value != begin->value;
    if (!distinct)
        return false;
    *line = fitLineThroughCentroids(begin, end);
    *last = QPointF((end - 1)->key, (end - 1)->value);
    // The last point of the range is kept for the one-line kinds, which drop it onto the fitted
    // line to find their vertex.
    return kind_detail::finitePoint(QPointF(line->x0, line->y0)) && kind_detail::finitePoint(*last);
}

void AngleMeasurement::placeArc(const QPointF &p, double r, const QPointF &first,
                                const QPointF &second)
{
    Plot *plt = plot();
    if (!arc || !plt)
        return;
    arc->topLeft->setCoords(p.x() - r, p.y() - r);
    arc->bottomRight->setCoords(p.x() + r, p.y() + r);
    // The arc is drawn on the ellipse that the circle of radius r becomes on the screen, and
    // its angles are those of that ellipse's parametrisation. They are taken from the pixel
    // positions of the ends on the two lines, so that the ends meet the lines whatever the
    // scales and directions of the axes.
    QCPAxis *xa = plt->xAxis;
    QCPAxis *ya = plt->yAxis;
    const double cx = xa->coordToPixel(p.x());
    const double cy = ya->coordToPixel(p.y());
    // a and b are the pixel semi-axes of the circle of radius r around p; a zero, negative or
    // non-finite scale leaves an empty arc.
    const double a = std::abs(xa->coordToPixel(p.x() + r) - cx);
    const double b = std::abs(ya->coordToPixel(p.y() + r) - cy);
    if (!(a > 0.0) || !(b > 0.0) || !std::isfinite(a) || !std::isfinite(b)) {
        arc->startAngle = 0;
        arc->spanAngle = 0;
        return;
    }
    const auto parametricAngle = [&](const QPointF &direction) {
        const QPointF end = p + direction * r;
        const double px = xa->coordToPixel(end.x()) - cx;
        const double py = ya->coordToPixel(end.y()) - cy;
        // Pixel y grows downwards, hence the minus sign. Dividing by the semi-axes gives the
        // ellipse's parametric angle rather than the visual one.
        return std::atan2(-py / b, px / a) * 180.0 / M_PI;
    };
    const double start = parametricAngle(first);
    const double span = normalisedTurn(parametricAngle(second) - start);
    // The arc takes its angles in sixteenths of a degree: a span of 90 degrees is stored as 1440.
    arc->startAngle = int(std::lround(start * 16.0));
    arc->spanAngle = int(std::lround(span * 16.0));
}

void AngleMeasurement::drawAngle(const QPointF &p, const QPointF &first, const QPointF &second)
{
    if (!kind_detail::finitePoint(p)) {
        showUnknown();
        return;
    }
    const MeasurementSelection *s0 = selections.isEmpty() ? nullptr : &selections.first();
    // The arc radius is the distance from the vertex to the cursor, so dragging the cursor both
    // sizes the arc and picks the sector it lies in.
    const QPointF c = s0 && s0->curve ? cursorPosition() : QPointF(0.0, 0.0);
    const double r = std::hypot(c.x() - p.x(), c.y() - p.y());
    setReperPoint(0, p);
    // angleSector receives both unit directions and the direction towards the cursor. It returns
    // the angle and the two directions that bound the chosen sector.
    const AngleSector sector = angleSector(unit(first), unit(second), c - p);
    angle = sector.angle;
    known = std::isfinite(angle);
    if (!known) {
        showUnknown();
        return;
    }
    placeArc(p, r, sector.first, sector.second);
    setLabel(valueText(), c, 0.0, Qt::AlignHCenter | Qt::AlignBottom);
    if (firstLine) {
        // Each line runs from 0.2·r behind the vertex to 1.1·r ahead of it, so it crosses the
        // vertex and reaches past the arc.
        firstLine->start->setCoords(p - sector.first * (0.2 * r));
        firstLine->end->setCoords(p + sector.first * (1.1 * r));
    }
    if (secondLine) {
        secondLine->start->setCoords(p - sector.second * (0.2 * r));
        secondLine->end->setCoords(p + sector.second * (1.1 * r));
    }
    setItemsVisible(true);
    emit statusText(displayName + QStringLiteral(": ") + valueText());
}

void AngleMeasurement::calculateAgainst(const QPointF &axis)
{
    if (selectionCount() < 1 || !allSelected())
        return;
    // The lines are refitted only when the selections have changed; otherwise the cached fit and
    // last point are reused.
    if (!selectionsUnchanged()) {
        if (!selectionLine(0, &fitted[0], &lastPoint)) {
            forgetSelections();
            showUnknown();
            return;
        }
        rememberSelections();
    }
    const LineRecord &l = fitted[0];
    const QPointF o(l.x0, l.y0);
    const QPointF d(double(l.dx), double(l.dy));
    const QPointF q = lastPoint - o;
    // The vertex is the last selected point projected onto the fitted line, which works because d
    // is a unit direction. For o = (0, 0), d = (1, 0) and a last point of (3, 2), the vertex is
    // (3, 0).
    const QPointF vertex = o + d * QPointF::dotProduct(q, d);
    drawAngle(vertex, d, axis);
}

void AngleMeasurement::onPlotMouseRelease(QMouseEvent *event, int segments)
{
    if (event->button() != Qt::LeftButton)
        return;
    // In the first phase each release starts the next range until the required number exist. The
    // release after that computes the angle and moves to placing the value.
    if (!placingValue) {
        if (selectionCount() < segments) {
            nextSelection();
            return;
        }
        // A release without a drag leaves the last range empty: wait for it.
        if (!allSelected())
            return;
        calculate();
        // Parallel lines have no vertex: the second range must be dragged again.
        if (parallelLines) {
            emit statusText(QStringLiteral("Прямые параллельны"));
            return;
        }
        emit stopSelection();
        emit statusText(QStringLiteral("Расположите значение"));
        placingValue = true;
        if (Plot *p = plot()) {
            p->setSelectionMarkerVisible(false);
            p->replot(QCustomPlot::rpQueuedReplot);
        }
        return;
    }
    // A measurement whose lines became parallel while the value was being placed cannot finish.
    if (parallelLines) {
        emit statusText(QStringLiteral("Прямые параллельны"));
        return;
    }
    finish();
    emit statusText(displayName + QStringLiteral(": ") + valueText());
    emit measumentFinished();
    if (Plot *p = plot())
        p->setSelectionMarkerVisible(true);
    logInfo(QStringLiteral("Finish"));
    logInfo(QStringLiteral("Result - ") + displayName + QStringLiteral(": ") + valueText());
}

// ---- Kinds -----------------------------------------------------------------------------------

VerticalAngleMeasurement::VerticalAngleMeasurement(Plot *plot)
    : AngleMeasurement(VERTICAL_ANGLE, plot, QStringLiteral("Угол (В)"), 1)
{
    logInfo(QStringLiteral("VerticalAngleMeasurement started"));
}

void VerticalAngleMeasurement::calculate()
{
    // The line is measured against the y axis direction.
    calculateAgainst(QPointF(0.0, 1.0));
}

HorizontalAngleMeasurement::HorizontalAngleMeasurement(Plot *plot)
    : AngleMeasurement(HORIZONTAL_ANGLE, plot, QStringLiteral("Угол (Г)"), 1)
{
    logInfo(QStringLiteral("HorizontalAngleMeasurement started"));
}

void HorizontalAngleMeasurement::calculate()
{
    // The line is measured against the x axis direction.
    calculateAgainst(QPointF(1.0, 0.0));
}

RegularAngleMeasurement::RegularAngleMeasurement(Plot *plot)
    : AngleMeasurement(REGULAR_ANGLE, plot, QStringLiteral("Угол"), 2)
{
    logInfo(QStringLiteral("RegularAngleMeasurement started"));
}

void RegularAngleMeasurement::calculate()
{
    if (selectionCount() < 2 || !allSelected()) {
        emit statusText(QStringLiteral("Выделите два отрезка данных"));
        return;
    }
    if (!selectionsUnchanged()) {
        // This kind does not use the last point, so both calls write into a throwaway variable.
        QPointF last;
        if (!selectionLine(0, &fitted[0], &last) || !selectionLine(1, &fitted[1], &last)) {
            // A failed fit is not a parallel case, so the parallel state is cleared; this keeps
            // the release handler from reporting parallel lines.
            parallelLines = false;
            forgetSelections();
            showUnknown();
            return;
        }
        rememberSelections();
    }
    // intersectLines returns NaN for parallel lines or a zero direction, and that is how parallel
    // lines are detected here.
    const QPointF vertex = intersectLines(fitted[0], fitted[1]);
    parallelLines = !kind_detail::finitePoint(vertex);
    if (parallelLines) {
        showUnknown();
        emit statusText(QStringLiteral("Прямые параллельны"));
        return;
    }
    drawAngle(vertex, QPointF(double(fitted[0].dx), double(fitted[0].dy)),
              QPointF(double(fitted[1].dx), double(fitted[1].dy)));
}

// ---- Creators --------------------------------------------------------------------------------

template<>
Measurement *createMeasurementKind<VERTICAL_ANGLE>(const MeasurementArgs &args)
{
    // Each creator builds one kind for the factory; only the plot is taken from the arguments.
    return new VerticalAngleMeasurement(args.plot);
}

template<>
Measurement *createMeasurementKind<HORIZONTAL_ANGLE>(const MeasurementArgs &args)
{
    return new HorizontalAngleMeasurement(args.plot);
}

template<>
Measurement *createMeasurementKind<REGULAR_ANGLE>(const MeasurementArgs &args)
{
    return new RegularAngleMeasurement(args.plot);
}
