/*
 * Measures radii and circles fitted to ranges of trace points the user selects on the plot.
 * CurvatureMeasurement owns the drawn items (an arrowed radius line, a circle and a label) and
 * runs the mouse flow: each left release opens the next range until the kind's count is reached. A
 * radius kind then lets the user place its value label before finishing, while a circle kind
 * finishes at once. Each kind's calculate() fits only when the selected ranges have changed since
 * the last fit; otherwise it reuses the stored centre. The creators at the end map each kind
 * constant to its class.
 */
#include "measurements/ui/CurvatureMeasurement.h"

#include "core/Constants.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "measurements/Geometry.h"
#include "measurements/KindGeometry.h"
#include "measurements/ui/MeasurementFactory.h"
#include "plot/Plot.h"

#include <QMouseEvent>
#include <QVector2D>

#include <cmath>

namespace {

constexpr int kAlignAbove = Qt::AlignHCenter | Qt::AlignBottom; // 68

void logInfo(const QString &text)
{
    logger.log(INFO, text.toStdString());
}

} // namespace

// requiredSelections is captured by the release handler, so one base class serves kinds that need
// one range or two. The items start hidden until a fit succeeds.
CurvatureMeasurement::CurvatureMeasurement(int type, Plot *plot, const QString &name,
                                           int requiredSelections)
    : Measurement(type, plot, 1)
    , displayName(name)
    , items(plot, KindItems::LabelLayout::DesignationFirst)
{
    // addMark may return null, which is why every later use of radiusLine and circle is guarded.
    radiusLine = items.addMark<QCPItemLine>();
    if (radiusLine)
        radiusLine->setHead(QCPLineEnding(QCPLineEnding::esSpikeArrow, 8, 10));
    circle = items.addMark<QCPItemEllipse>();
    label = items.addLabel();
    setItemsVisible(false);
    setSelected(true);
    if (plot) {
        addConnection(connect(plot, &QCustomPlot::mouseRelease, this,
                              [this, requiredSelections](QMouseEvent *event) {
                                  onMouseRelease(event, requiredSelections);
                              }));
    }
    setUnitSuffix();
}

CurvatureMeasurement::~CurvatureMeasurement()
{
    logInfo(displayName + QStringLiteral(" delete with value: ") + valueText());
}

QString CurvatureMeasurement::name() const
{
    return displayName;
}

QString CurvatureMeasurement::valueText() const
{
    // Without any selection or a successful fit there is no radius to print, even if an old value
    // remains in the field.
    if (selectionCount() == 0 || !known)
        return kUnknownText;
    return valueTextOf(radius);
}

QString CurvatureMeasurement::valueTextOf(double value) const
{
    // Four decimals followed by the current unit suffix: 2.5 becomes "2.5000" and then the suffix.
    return QString::number(value, 'f', 4) + unitSuffix;
}

double CurvatureMeasurement::value() const
{
    return selectionCount() > 0 && known ? radius : 0.0;
}

QString CurvatureMeasurement::groupName() const
{
    return QStringLiteral("Радиусы");
}

void CurvatureMeasurement::setLargeLabel(bool large)
{
    items.setLargeLabel(large);
}

void CurvatureMeasurement::updateLabel()
{
    items.showDesignation(labelText);
}

void CurvatureMeasurement::updateSelectionMarker()
{
    if (Plot *p = plot())
        p->setSelectionMarkerVisible(true);
}

void CurvatureMeasurement::setSelected(bool selected)
{
    items.setSelected(selected);
}

void CurvatureMeasurement::updateUnits()
{
    setUnitSuffix();
}

void CurvatureMeasurement::setUnitSuffix()
{
    unitSuffix = frame().unitText();
}

void CurvatureMeasurement::setCircle(const QPointF &centre, double r)
{
    if (!circle)
        return;
    // The ellipse's bounding box is the square of side 2r about the centre: centre (1, 2) with r =
    // 3 gives corners (-2, -1) and (4, 5).
    circle->topLeft->setCoords(centre.x() - r, centre.y() - r);
    circle->bottomRight->setCoords(centre.x() + r, centre.y() + r);
}

void CurvatureMeasurement::showLabel(const QString &text, const QPointF &position, double rotation,
                                     int alignment)
{
    items.setLabel(text, labelText, position, rotation, alignment);
}

void CurvatureMeasurement::showResult(const QPointF &centre, double r)
{
    // A failed or degenerate fit can yield NaN or infinity; such values must not reach the plot
    // items.
    if (!kind_detail::finitePoint(centre) || !std::isfinite(r)) {
        showUnknown();
        return;
    }
    // The label and the radius arrow follow the cursor only once every range is selected; before
    // that they point from the centre toward the origin.
    const QPointF m = allSelected() ? cursorPosition() : QPointF(0.0, 0.0);
    setReperPoint(0, centre);
    QVector2D direction(float(m.x() - centre.x()), float(m.y() - centre.y()));
    direction.normalize();
    radius = r;
    known = true;
    setCircle(centre, r);
    showLabel(valueText(), m, 0.0, kAlignAbove);
    if (radiusLine) {
        radiusLine->start->setCoords(centre);
        // The arrow runs from the centre a length r toward the cursor. With centre (0, 0), cursor
        // (3, 4) and r = 10, the direction is (0.6, 0.8) and the end is (6, 8).
        radiusLine->end->setCoords(centre.x() + double(direction.x()) * r,
                                   centre.y() + double(direction.y()) * r);
    }
    setItemsVisible(true);
    emit statusText(displayName + QStringLiteral(": ") + valueText());
}

void CurvatureMeasurement::showCircle(const QPointF &centre, double r)
{
    // Unlike showResult, a circle also needs r > 0. Only the circle is shown, with no label or
    // arrow, and reper point 0 marks its centre.
    if (!kind_detail::finitePoint(centre) || !std::isfinite(r) || !(r > 0.0)) {
        showUnknown();
        return;
    }
    radius = r;
    known = true;
    setReperPoint(0, centre);
    setCircle(centre, r);
    if (circle)
        circle->setVisible(true);
}

void CurvatureMeasurement::setItemsVisible(bool visible)
{
    items.setVisible(visible);
}

void CurvatureMeasurement::showUnknown()
{
    known = false;
    // Forgetting the selections makes the next calculate() fit again instead of reusing a bad
    // result. The reper point is set to NaN rather than removed, which keeps its index.
    forgetSelections();
    setItemsVisible(false);
    if (!reperPoints.isEmpty())
        setReperPoint(0, QPointF(kind_detail::kNaN, kind_detail::kNaN));
}

void CurvatureMeasurement::onMouseRelease(QMouseEvent *event, int requiredSelections)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The release that follows the value placement ends the measurement.
    if (placingValue) {
        finish();
        emit statusText(displayName + QStringLiteral(": ") + valueText());
        emit measumentFinished();
        if (Plot *p = plot())
            p->setSelectionMarkerVisible(true);
        logInfo(QStringLiteral("finished"));
        logInfo(QStringLiteral("Result - ") + displayName + QStringLiteral(": ") + valueText());
        return;
    }
    // Still short of the kind's range count: the release opens the next range.
    if (selectionCount() < requiredSelections) {
        nextSelection();
        return;
    }
    // A release without a drag leaves the last range empty: wait for it.
    if (!allSelected())
        return;
    emit stopSelection();
    Plot *p = plot();
    // Radius kinds (primary) hand the next move to value placement; the circle kinds set primary
    // to false and finish here.
    if (primary) {
        emit statusText(QStringLiteral("Расположите значение"));
        placingValue = true;
        if (p) {
            p->setSelectionMarkerVisible(false);
            p->replot(QCustomPlot::rpQueuedReplot);
        }
        return;
    }
    finish();
    emit statusText(displayName);
    if (p) {
        p->replot(QCustomPlot::rpQueuedReplot);
        p->setSelectionMarkerVisible(true);
    }
    emit measumentFinished();
}

// ---- Radius kinds ----------------------------------------------------------------------------

RegularRadiusMeasurement::RegularRadiusMeasurement(Plot *plot)
    : CurvatureMeasurement(REGULAR_RADIUS, plot, QStringLiteral("Радиус"), 1)
{
    logInfo(QStringLiteral("RegularRadiusMeasurement started"));
}

void RegularRadiusMeasurement::calculate()
{
    if (!allSelected())
        return;
    // The fit runs only on changed ranges. The stored centre and fitted radius are otherwise
    // reused, so showResult can still move the label with the cursor on every call.
    if (!selectionsUnchanged()) {
        QCPCurveDataContainer::const_iterator begin;
        QCPCurveDataContainer::const_iterator end;
        if (!selectionData(0, &begin, &end) || !fitCircle(begin, end, &centre, &fitted)) {
            showUnknown();
            return;
        }
        rememberSelections();
    }
    showResult(centre, fitted);
}

ArcsRadiusMeasurement::ArcsRadiusMeasurement(Plot *plot)
    : CurvatureMeasurement(ARCS_RADIUS, plot, QStringLiteral("Радиус (A)"), 2)
{
    logInfo(QStringLiteral("ArcsRadiusMeasurement started"));
}

void ArcsRadiusMeasurement::calculate()
{
    if (!allSelected() || selectionCount() != 2) {
        emit statusText(QStringLiteral("Выделите две арки"));
        return;
    }
    if (!selectionsUnchanged()) {
        QCPCurveDataContainer::const_iterator b1, e1, b2, e2;
        // Both arcs feed a single circle fit, so both ranges must resolve before it runs.
        if (!selectionData(0, &b1, &e1) || !selectionData(1, &b2, &e2)
            || !fitCircleToTwoRanges(b1, e1, b2, e2, &centre, &fitted)) {
            showUnknown();
            return;
        }
        rememberSelections();
    }
    showResult(centre, fitted);
}

// ---- Circle kinds ----------------------------------------------------------------------------

CircumfAGMeasurement::CircumfAGMeasurement(Plot *plot)
    : CurvatureMeasurement(CIRCUMF_AG, plot, QStringLiteral("Окружность"), 1)
{
    primary = false;
    logInfo(QStringLiteral("CircumfAGMeasurement started"));
}

void CircumfAGMeasurement::calculate()
{
    if (!allSelected())
        return;
    // A circle shows no cursor-following label, so unchanged ranges leave nothing to redraw.
    if (selectionsUnchanged())
        return;
    QCPCurveDataContainer::const_iterator begin;
    QCPCurveDataContainer::const_iterator end;
    double r = 0.0;
    if (!selectionData(0, &begin, &end) || !fitCircle(begin, end, &centre, &r)) {
        showUnknown();
        return;
    }
    showCircle(centre, r);
    rememberSelections();
}

bool CircumfAGMeasurement::constructionCircle(QPointF *c, double *r) const
{
    // A construction circle exists only after a successful fit; other geometry uses it only then.
    if (!known)
        return false;
    *c = centre;
    *r = radius;
    return true;
}

CircumfAGSpecified::CircumfAGSpecified(Plot *plot, double givenRadius)
    : CurvatureMeasurement(CIRCUMF_AG_SPECIFIED, plot, QStringLiteral("Окружность"), 1)
{
    // The given radius is read in the display unit in force at creation; the base constructor has
    // already stored that unit's suffix.
    radius = givenRadius;
    primary = false;
    logInfo(QStringLiteral("CircumfAGMeasurement started"));
}

void CircumfAGSpecified::updateUnits()
{
    // The factor converts from the unit named by the stored suffix to the current one: a factor of
    // 2 turns a radius of 3 into 6. The selections are forgotten so the circle is fitted again at
    // the new size. A factor that is not positive, or equal to 1, leaves the radius as it is.
    const double factor = unitConversionFactor(unitSuffix, frame().unit());
    if (factor > 0.0 && factor != 1.0) {
        radius *= factor;
        forgetSelections();
    }
    setUnitSuffix();
}

void CircumfAGSpecified::calculate()
{
    if (!allSelected())
        return;
    // This runs before every fit, so the fixed radius always matches the unit of the trace points.
    updateUnits();
    if (!(radius > 0.0) || !std::isfinite(radius)) {
        showUnknown();
        emit statusText(QStringLiteral("Радиус должен быть больше нуля"));
        return;
    }
    if (selectionsUnchanged())
        return;
    QCPCurveDataContainer::const_iterator begin;
    QCPCurveDataContainer::const_iterator end;
    QPointF start;
    double fitted = 0.0;
    if (!selectionData(0, &begin, &end) || !fitCircle(begin, end, &start, &fitted)) {
        showUnknown();
        return;
    }
    // The free fit only gives a starting centre and its radius is dropped; the centre is then
    // searched with the given radius held fixed, and its Y is settled afterwards.
    centre = searchCircleCentre(begin, end, start, radius);
    centre.setY(settleCircleVertically(begin, end, centre, radius));
    const double r = radius;
    showCircle(centre, r);
    // showCircle can still reject the circle, and a rejected one must not be cached as fitted.
    if (known)
        rememberSelections();
}

bool CircumfAGSpecified::constructionCircle(QPointF *c, double *r) const
{
    if (!known)
        return false;
    *c = centre;
    *r = radius;
    return true;
}

// ---- Creators --------------------------------------------------------------------------------

template<>
Measurement *createMeasurementKind<REGULAR_RADIUS>(const MeasurementArgs &args)
{
    return new RegularRadiusMeasurement(args.plot);
}

template<>
Measurement *createMeasurementKind<ARCS_RADIUS>(const MeasurementArgs &args)
{
    return new ArcsRadiusMeasurement(args.plot);
}

template<>
Measurement *createMeasurementKind<CIRCUMF_AG>(const MeasurementArgs &args)
{
    return new CircumfAGMeasurement(args.plot);
}

template<>
Measurement *createMeasurementKind<CIRCUMF_AG_SPECIFIED>(const MeasurementArgs &args)
{
    // The specified circle takes its radius from the creation arguments; the other kinds need only
    // the plot.
    return new CircumfAGSpecified(args.plot, args.radius);
}
