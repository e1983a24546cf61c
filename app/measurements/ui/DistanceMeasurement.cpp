/*
 * Implements the length measurements: three kinds measure between two points picked on traces
 * (vertical, horizontal and straight distance), and three derive their ends from dragged ranges
 * (height between extremes, height between the fitted middles of two ranges, and the gap between
 * two fitted lines). The base class owns two extension lines, an arrowed dimension line and a
 * value label, all hidden until a finite value is shown. Mouse moves let the second point follow
 * the marker, and left releases fix points or ranges and then start value placement. While the
 * value is being placed, the next left release finishes the measurement and logs the result. The
 * creator specialisations at the end map each kind constant to its class.
 */
#include "measurements/ui/DistanceMeasurement.h"

#include "core/Constants.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "measurements/KindGeometry.h"
#include "measurements/ui/MeasurementFactory.h"
#include "plot/Plot.h"

#include <QLineF>
#include <QMouseEvent>

#include <cmath>

namespace {

// Anchoring the label by its bottom centre puts the text above the position; kAlignBelow anchors
// the top centre and puts the text below.
constexpr int kAlignAbove = Qt::AlignHCenter | Qt::AlignBottom; // 68
constexpr int kAlignBelow = Qt::AlignHCenter | Qt::AlignTop; // 36

void logInfo(const QString &text)
{
    logger.log(INFO, text.toStdString());
}

// "(x,y)" with six decimals, as the start and finish log lines give a point.
QString pointText(const QPointF &p)
{
    return QStringLiteral("(%1,%2)").arg(QString::asprintf("%f", p.x()),
                                         QString::asprintf("%f", p.y()));
}

} // namespace

// The base is told two selections are required; regionDriven chooses between range-driven and
// point-picking release handling.
DistanceMeasurement::DistanceMeasurement(int type, Plot *plot, const QString &name,
                                         bool regionDriven)
    : Measurement(type, plot, 2)
    , displayName(name)
    , items(plot, KindItems::LabelLayout::ValueOnly)
{
    firstLine = items.addMark<QCPItemLine>();
    secondLine = items.addMark<QCPItemLine>();
    dimensionLine = items.addMark<QCPItemLine>();
    // Arrow heads go on both ends of the dimension line only; the extension lines stay plain.
    if (dimensionLine) {
        const QCPLineEnding arrow(QCPLineEnding::esLineArrow, 8, 10);
        dimensionLine->setHead(arrow);
        dimensionLine->setTail(arrow);
    }
    label = items.addLabel();
    // The items start selected and hidden; showValue reveals them once a finite value exists.
    setSelected(true);
    setItemsVisible(false);
    // Both points start at the marker's current trace point, so the first point is where the
    // cursor stood when the measurement was created.
    firstPoint = secondPoint = DistanceMeasurement::markerPoint();
    if (plot) {
        addConnection(connect(plot, &QCustomPlot::mouseMove, this,
                              [this](QMouseEvent *event) { onMouseMove(event); }));
        addConnection(connect(
            plot, &QCustomPlot::mouseRelease, this,
            [this, regionDriven](QMouseEvent *event) { onMouseRelease(event, regionDriven); }));
    }
    // Sets unitSuffix before any value text is formed.
    updateUnits();
}

DistanceMeasurement::~DistanceMeasurement()
{
    // The log line carries the last value text, or the unknown text if no value is known.
    logInfo(displayName + QStringLiteral(" delete with value: ") + valueText());
}

QString DistanceMeasurement::name() const
{
    return displayName;
}

QString DistanceMeasurement::valueText() const
{
    if (!known)
        return kUnknownText;
    return valueTextOf(length);
}

QString DistanceMeasurement::valueTextOf(double value) const
{
    return QString::number(value, 'f', 4) + unitSuffix;
}

double DistanceMeasurement::value() const
{
    // Zero while unknown, so the length kept from an earlier value is not reported after
    // showUnknown.
    return known ? length : 0.0;
}

QString DistanceMeasurement::groupName() const
{
    return QStringLiteral("Длины");
}

void DistanceMeasurement::setLargeLabel(bool large)
{
    items.setLargeLabel(large);
}

void DistanceMeasurement::updateLabel()
{
    // The alignment comes from the last showValue call, so a label redraw keeps the label on the
    // same side of the dimension line.
    items.showDesignation(labelText);
    if (label)
        label->setPositionAlignment(Qt::Alignment(alignment));
}

void DistanceMeasurement::updateSelectionMarker()
{
    if (Plot *p = plot())
        p->setSelectionMarkerVisible(true);
}

void DistanceMeasurement::setSelected(bool selected)
{
    items.setSelected(selected);
}

void DistanceMeasurement::updateUnits()
{
    unitSuffix = frame().unitText();
}

CurvePointRef DistanceMeasurement::markerPoint() const
{
    CurvePointRef ref;
    if (Plot *p = plot()) {
        ref.index = p->markerDataIndex();
        ref.curve = p->markerCurve();
    }
    return ref;
}

const CurvePointRef &DistanceMeasurement::leftPoint() const
{
    // Ordered by x. On equal x, or when a comparison involves NaN, firstPoint counts as left and
    // secondPoint as right, so the two always return different references.
    return curvePointAt(secondPoint).x() < curvePointAt(firstPoint).x() ? secondPoint : firstPoint;
}

const CurvePointRef &DistanceMeasurement::rightPoint() const
{
    return curvePointAt(secondPoint).x() < curvePointAt(firstPoint).x() ? firstPoint : secondPoint;
}

QVector<CurvePointRef> DistanceMeasurement::pickedPoints() const
{
    // Range-input kinds report no picked points.
    if (measurementKindInfo(type()).input == KindInput::Ranges)
        return {};
    return {firstPoint, secondPoint};
}

void DistanceMeasurement::showLabel(const QString &text, const QPointF &position, double rotation,
                                    int alignment)
{
    items.setLabel(text, labelText, position, rotation, alignment);
}

void DistanceMeasurement::setItemsVisible(bool visible)
{
    items.setVisible(visible);
}

void DistanceMeasurement::placeLine(QCPItemLine *line, const QPointF &from, const QPointF &to)
{
    // A non-finite end leaves the line where it was instead of placing it at NaN coordinates.
    if (!line || !kind_detail::finitePoint(from) || !kind_detail::finitePoint(to))
        return;
    line->start->setCoords(from);
    line->end->setCoords(to);
}

void DistanceMeasurement::showValue(double value, const QPointF &labelAt, double rotation,
                                    int labelAlignment)
{
    // A non-finite value hides every item and marks the value unknown.
    if (!std::isfinite(value)) {
        showUnknown();
        return;
    }
    length = value;
    known = true;
    alignment = labelAlignment;
    showLabel(valueText(), labelAt, rotation, labelAlignment);
    setItemsVisible(true);
    // The status line is refreshed on every successful calculation, so it follows the cursor.
    emit statusText(displayName + QStringLiteral(": ") + valueText());
}

void DistanceMeasurement::showUnknown()
{
    known = false;
    setItemsVisible(false);
}

void DistanceMeasurement::onMouseMove(QMouseEvent *)
{
    // Once placement starts or the measurement is finished, the second point stays fixed. Before
    // that it follows the marker, so calculate draws the dimension to the cursor's trace point.
    if (finished || placingValue)
        return;
    secondPoint = markerPoint();
}

void DistanceMeasurement::onMouseRelease(QMouseEvent *event, bool regionDriven)
{
    // Other buttons are ignored here.
    if (event->button() != Qt::LeftButton)
        return;
    // While the value is being placed, the next left release ends the measurement whatever the
    // kind.
    if (placingValue) {
        finishValuePlacement();
        return;
    }
    if (regionDriven) {
        // The highest-and-lowest kind needs one range, so its release goes straight to placement.
        // The other range kinds move on to the next selection and start placement once all are
        // selected.
        if (type() == MAX_MIN_DISTANCE) {
            startValuePlacement();
        } else if (selectionCount() < 2) {
            nextSelection();
        } else if (allSelected()) {
            startValuePlacement();
        }
        return;
    }
    // In the alternative mode the first point is the one taken at construction and a single
    // release fixes the second. Otherwise the first release fixes firstPoint and the next one
    // fixes secondPoint.
    if (Settings::instance()->preferences.alternative_measurement) {
        secondPoint = markerPoint();
        startValuePlacement();
    } else if (!releasedOnce) {
        firstPoint = markerPoint();
        releasedOnce = true;
    } else {
        secondPoint = markerPoint();
        startValuePlacement();
    }
}

void DistanceMeasurement::startValuePlacement()
{
    // Selection stops and the marker hides, so the cursor now moves only the label; the queued
    // replot lets QCustomPlot merge this redraw with other pending ones.
    emit stopSelection();
    emit statusText(QStringLiteral("Расположите значение"));
    Plot *p = plot();
    if (p)
        p->setSelectionMarkerVisible(false);
    placingValue = true;
    if (p)
        p->replot(QCustomPlot::rpQueuedReplot);
}

void DistanceMeasurement::finishValuePlacement()
{
    finish();
    if (Plot *p = plot())
        p->setSelectionMarkerVisible(true);
    emit measumentFinished();
    emit statusText(displayName + QStringLiteral(": ") + valueText());
    // The two range kinds both carry this name and have no picked end point, so only the plain
    // line is logged for them.
    if (displayName == QStringLiteral("Ср. Высота"))
        logInfo(QStringLiteral("Finished"));
    else
        logInfo(QStringLiteral("Finished in ") + pointText(curvePointAt(secondPoint)));
    logInfo(QStringLiteral("Result - ") + displayName + QStringLiteral(": ") + valueText());
}

// ---- Picked points ---------------------------------------------------------------------------

VerticalDistanceMeasurment::VerticalDistanceMeasurment(Plot *plot)
    : DistanceMeasurement(VERTICAL_DISTANCE, plot, QStringLiteral("Высота"), false)
{
    // At construction both points are the marker point, so the logged start is the cursor's trace
    // point.
    logInfo(QStringLiteral("VerticalDistanceMeasurment started in ")
            + pointText(curvePointAt(leftPoint())));
}

void VerticalDistanceMeasurment::calculate()
{
    const QPointF p1 = curvePointAt(leftPoint());
    const QPointF p2 = curvePointAt(rightPoint());
    const QPointF m = cursorPosition();
    // Extension lines run horizontally from each point to the cursor's x, and the dimension line
    // joins their ends. For example, p1 (0, 1), p2 (2, 4) and cursor x 5 give a line at x 5 from y
    // 1 to 4, value 3, with the label at (5, 2.5) rotated 90 degrees.
    placeLine(firstExtensionLine(), p1, QPointF(m.x(), p1.y()));
    placeLine(secondExtensionLine(), p2, QPointF(m.x(), p2.y()));
    placeLine(dimensionLineItem(), QPointF(m.x(), p1.y()), QPointF(m.x(), p2.y()));
    setReperPoint(0, p1);
    setReperPoint(1, p2);
    // kAlignBelow is used when the cursor is left of the left point, kAlignAbove otherwise.
    showValue(std::abs(p2.y() - p1.y()), QPointF(m.x(), (p1.y() + p2.y()) / 2.0), 90.0,
              m.x() < p1.x() ? kAlignBelow : kAlignAbove);
}

HorisontalDistanceMeasurment::HorisontalDistanceMeasurment(Plot *plot)
    : DistanceMeasurement(HORISONTAL_DISTANCE, plot, QStringLiteral("Длина"), false)
{
    // This kind switches the plot to range selection plus zoom interactions.
    if (plot)
        plot->setInteractions(Plot::iRangeSelection | QCP::iRangeZoom);
    logInfo(QStringLiteral("HorisontalDistanceMeasurment started in ")
            + pointText(curvePointAt(leftPoint())));
}

void HorisontalDistanceMeasurment::calculate()
{
    const QPointF p1 = curvePointAt(leftPoint());
    const QPointF p2 = curvePointAt(rightPoint());
    const QPointF m = cursorPosition();
    // For example, p1 (1, 0), p2 (4, 2) and cursor y 3 give a dimension line at y 3 from x 1 to 4,
    // value 3, with kAlignAbove since 3 > 0.
    placeLine(firstExtensionLine(), p1, QPointF(p1.x(), m.y()));
    placeLine(secondExtensionLine(), p2, QPointF(p2.x(), m.y()));
    placeLine(dimensionLineItem(), QPointF(p1.x(), m.y()), QPointF(p2.x(), m.y()));
    setReperPoint(0, p1);
    setReperPoint(1, p2);
    showValue(std::abs(p2.x() - p1.x()), QPointF((p1.x() + p2.x()) / 2.0, m.y()), 0.0,
              m.y() > p1.y() ? kAlignAbove : kAlignBelow);
}

DirectDistanceMeasurement::DirectDistanceMeasurement(Plot *plot)
    : DistanceMeasurement(DIRECT_DISTANCE, plot, QStringLiteral("Прямая"), false)
{
    logInfo(QStringLiteral("DirectDistanceMeasurement started in ")
            + pointText(curvePointAt(leftPoint())));
}

void DirectDistanceMeasurement::announce()
{
    emit statusText(name() + QStringLiteral(": выделите участок измерения"));
}

void DirectDistanceMeasurement::calculate()
{
    const QPointF p1 = curvePointAt(leftPoint());
    const QPointF p2 = curvePointAt(rightPoint());
    // Both points are shifted by the same offset derived from the cursor, so the dimension line
    // stays parallel to p1-p2; below picks the label's side.
    const DirectDimension dim = directDimension(p1, p2, cursorPosition());
    const QPointF a = p1 + dim.offset;
    const QPointF b = p2 + dim.offset;
    placeLine(firstExtensionLine(), p1, a);
    placeLine(secondExtensionLine(), p2, b);
    placeLine(dimensionLineItem(), a, b);
    setReperPoint(0, p1);
    setReperPoint(1, p2);
    // The value is the straight distance, so (0, 0) to (3, 4) gives 5. The label is rotated by the
    // line's angle in degrees as given by QLineF.
    showValue(std::hypot(p2.x() - p1.x(), p2.y() - p1.y()), (a + b) / 2.0, QLineF(a, b).angle(),
              dim.below ? kAlignBelow : kAlignAbove);
}

// ---- Ranges ----------------------------------------------------------------------------------

MaxMinDistanceMeasurement::MaxMinDistanceMeasurement(Plot *plot)
    : DistanceMeasurement(MAX_MIN_DISTANCE, plot, QStringLiteral("Наибольшая высота"), true)
{
    logInfo(QStringLiteral("MaxMinDistanceMeasurement started in ")
            + pointText(curvePointAt(leftPoint())));
}

void MaxMinDistanceMeasurement::calculate()
{
    if (!allSelected())
        return;
    // Extremes are searched only when the range differs from the remembered one; otherwise each
    // cursor move reuses the cached highest and lowest points.
    if (!selectionsUnchanged()) {
        QCPCurveDataContainer::const_iterator begin;
        QCPCurveDataContainer::const_iterator end;
        if (!selectionData(0, &begin, &end))
            return;
        // Indices are offsets from begin; a negative one means no extreme was found, so the range
        // is forgotten and searched again on the next call.
        const int top = extremeIndex(begin, end, true);
        const int bottom = extremeIndex(begin, end, false);
        if (top < 0 || bottom < 0) {
            forgetSelections();
            showUnknown();
            return;
        }
        highest = QPointF((begin + top)->key, (begin + top)->value);
        lowest = QPointF((begin + bottom)->key, (begin + bottom)->value);
        rememberSelections();
    }
    const QPointF m = cursorPosition();
    placeLine(firstExtensionLine(), highest, QPointF(m.x(), highest.y()));
    placeLine(secondExtensionLine(), lowest, QPointF(m.x(), lowest.y()));
    placeLine(dimensionLineItem(), QPointF(m.x(), highest.y()), QPointF(m.x(), lowest.y()));
    setReperPoint(0, highest);
    setReperPoint(1, lowest);
    // The height is highest.y minus lowest.y with no abs; a top at 7 and a bottom at 2 give 5.
    showValue(highest.y() - lowest.y(), QPointF(m.x(), (highest.y() + lowest.y()) / 2.0), 90.0,
              m.x() < highest.x() ? kAlignBelow : kAlignAbove);
}

MeanHeightMeasurement::MeanHeightMeasurement(Plot *plot)
    : DistanceMeasurement(MEAN_HEIGHT, plot, QStringLiteral("Ср. Высота"), true)
{
    // Range kinds have no starting trace point, so the marker point set by the base constructor is
    // cleared.
    firstPoint = CurvePointRef();
    logInfo(QStringLiteral("MeanHeightMeasurement started"));
}

CurvePointRef MeanHeightMeasurement::markerPoint() const
{
    // No marker point, so mouse moves store empty references for this kind.
    return CurvePointRef();
}

void MeanHeightMeasurement::calculate()
{
    if (!allSelected()) {
        emit statusText(QStringLiteral("Выделите две области для расчета"));
        return;
    }
    // At most two ranges are used.
    const int count = std::min(selectionCount(), 2);
    if (!selectionsUnchanged()) {
        for (int k = 0; k < count; ++k) {
            QCPCurveDataContainer::const_iterator begin;
            QCPCurveDataContainer::const_iterator end;
            if (!selectionData(k, &begin, &end)) {
                forgetSelections();
                showUnknown();
                return;
            }
            // The middle between the first and the last point of the range.
            const double mid = (begin->key + (end - 1)->key) / 2.0;
            // The height at that middle comes from the range's least-squares fit; keys 2 to 6 give
            // mid 4, and the fitted value is taken there.
            middles[k] = QPointF(mid, leastSquaresValueAt(begin, end, mid));
            // A non-finite fitted point makes the value unknown and forgets the selections, so
            // they are fitted again next time.
            if (!kind_detail::finitePoint(middles[k])) {
                forgetSelections();
                showUnknown();
                return;
            }
        }
        rememberSelections();
    }
    const QPointF m = cursorPosition();
    placeLine(firstExtensionLine(), middles[0], QPointF(m.x(), middles[0].y()));
    setReperPoint(0, middles[0]);
    // With one range only its extension line is shown and no value is produced.
    if (count < 2) {
        if (firstExtensionLine())
            firstExtensionLine()->setVisible(true);
        return;
    }
    placeLine(secondExtensionLine(), middles[1], QPointF(m.x(), middles[1].y()));
    setReperPoint(1, middles[1]);
    placeLine(dimensionLineItem(), QPointF(m.x(), middles[0].y()), QPointF(m.x(), middles[1].y()));
    // The height is the absolute difference of the two middles' fitted values, with the label at
    // their midpoint on the cursor's x.
    showValue(std::abs(middles[1].y() - middles[0].y()),
              QPointF(m.x(), (middles[0].y() + middles[1].y()) / 2.0), 90.0, kAlignAbove);
}

AvgDiametertMeasurement::AvgDiametertMeasurement(Plot *plot)
    : DistanceMeasurement(AVG_DIAMETERT, plot, QStringLiteral("Ср. Высота"), true)
{
    firstPoint = CurvePointRef();
}

CurvePointRef AvgDiametertMeasurement::markerPoint() const
{
    return CurvePointRef();
}

void AvgDiametertMeasurement::calculate()
{
    if (!allSelected()) {
        emit statusText(QStringLiteral("Выделите две области для расчета"));
        return;
    }
    const int count = std::min(selectionCount(), 2);
    if (!selectionsUnchanged()) {
        for (int k = 0; k < count; ++k) {
            QCPCurveDataContainer::const_iterator begin;
            QCPCurveDataContainer::const_iterator end;
            if (!selectionData(k, &begin, &end)) {
                forgetSelections();
                showUnknown();
                return;
            }
            // Each range keeps its fitted line and its first and last x, so later cursor moves
            // only evaluate the lines.
            ranges[k].line = Algos::RMS(begin, end);
            ranges[k].firstX = begin->key;
            ranges[k].lastX = (end - 1)->key;
        }
        rememberSelections();
    }
    QPointF starts[2];
    for (int k = 0; k < count; ++k) {
        const FittedRange &r = ranges[k];
        starts[k] = QPointF(r.firstX, r.line.value(r.firstX));
        const QPointF last(r.lastX, r.line.value(r.lastX));
        if (!kind_detail::finitePoint(starts[k]) || !kind_detail::finitePoint(last)) {
            showUnknown();
            return;
        }
        // Each extension line traces its fitted line across its own range, from the first x to the
        // last.
        placeLine(k == 0 ? firstExtensionLine() : secondExtensionLine(), starts[k], last);
        setReperPoint(k, starts[k]);
    }
    if (count < 2) {
        if (firstExtensionLine())
            firstExtensionLine()->setVisible(true);
        return;
    }
    // Both lines are evaluated at the cursor's x; lines y = 1 + 0.5x and y = 4 + 0.5x at x 2 give
    // (2, 2) and (2, 5), value 3.
    const double x = cursorPosition().x();
    const QPointF a(x, ranges[0].line.value(x));
    const QPointF b(x, ranges[1].line.value(x));
    placeLine(dimensionLineItem(), a, b);
    showValue(std::abs(b.y() - a.y()), (a + b) / 2.0, 90.0, kAlignAbove);
}

// ---- Creators --------------------------------------------------------------------------------

template<>
Measurement *createMeasurementKind<VERTICAL_DISTANCE>(const MeasurementArgs &args)
{
    // Each specialisation builds its kind from the plot in the arguments alone.
    return new VerticalDistanceMeasurment(args.plot);
}

template<>
Measurement *createMeasurementKind<HORISONTAL_DISTANCE>(const MeasurementArgs &args)
{
    return new HorisontalDistanceMeasurment(args.plot);
}

template<>
Measurement *createMeasurementKind<MAX_MIN_DISTANCE>(const MeasurementArgs &args)
{
    return new MaxMinDistanceMeasurement(args.plot);
}

template<>
Measurement *createMeasurementKind<DIRECT_DISTANCE>(const MeasurementArgs &args)
{
    return new DirectDistanceMeasurement(args.plot);
}

template<>
Measurement *createMeasurementKind<MEAN_HEIGHT>(const MeasurementArgs &args)
{
    return new MeanHeightMeasurement(args.plot);
}

template<>
Measurement *createMeasurementKind<AVG_DIAMETERT>(const MeasurementArgs &args)
{
    return new AvgDiametertMeasurement(args.plot);
}
