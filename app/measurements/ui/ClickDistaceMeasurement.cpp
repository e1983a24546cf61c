/*
 * Measurements picked by clicks on a trace marker. There is a line through one point, kept
 * horizontal or vertical but turned by the levelling change since the pick, and a line through two
 * points. There are also a point and the midpoint of two points, both shown as reper points, and a
 * mean-diameter line fitted to a whole thread profile. Each kind listens to the plot's mouse
 * signals and takes the marker's curve point on a left release. When it has enough points, it
 * calculates, finishes and emits measumentFinished. The line kinds can also be built from stored
 * coefficients, which place the line and complete at once without any clicks.
 */
#include "measurements/ui/ClickDistaceMeasurement.h"

#include "core/Constants.h"
#include "measurements/MeanDiameterFit.h"
#include "measurements/ui/MeasurementFactory.h"
#include "measurements/ui/ReperPoint.h"
#include "plot/Plot.h"
#include "processing/Fitting.h"

#include <QMouseEvent>

#include <cmath>

namespace {

// Group name shared by every kind in this file.
const QString kGroupText = QStringLiteral("Доп геометрия Линии");

} // namespace

// ---------------------------------------------------------------------------------------------
// ClickDistaceMeasurement

ClickDistaceMeasurement::ClickDistaceMeasurement(int type, Plot *plot, const QString &name)
    : Measurement(type, plot, 0)
    , coefficients {0.0, 0.0}
    , displayName(name)
{
    // The line item is created on the plot and removed again in the destructor while the plot
    // exists.
    line = new QCPItemStraightLine(plot);
    line->setPen(kItemPen);
    // Hidden until a kind places it: a line through two equal points has no direction.
    line->setVisible(false);
    primary = false;
}

ClickDistaceMeasurement::~ClickDistaceMeasurement()
{
    if (plot())
        plot()->removeItem(line);
}

QString ClickDistaceMeasurement::groupName() const
{
    return kGroupText;
}

void ClickDistaceMeasurement::updateSelectionMarker()
{
    // The selection marker is shown whatever state the measurement is in.
    if (plot())
        plot()->setSelectionMarkerVisible(true);
}

void ClickDistaceMeasurement::setSelected(bool selected)
{
    line->setPen(selected ? kSelectedItemPen : kItemPen);
}

void ClickDistaceMeasurement::setLinePoints(const QPointF &first, const QPointF &second)
{
    // The straight-line item extends across the plot through both points, so any two distinct
    // points on the line place it.
    line->point1->setCoords(first);
    line->point2->setCoords(second);
    line->setVisible(true);
}

double ClickDistaceMeasurement::turnSincePick() const
{
    // In the levelling angle's unit, radians as used with tan and cos below: picked at 0.10 and
    // now at 0.15 gives 0.05.
    return frame().levellingAngle() - pickTurn;
}

std::optional<CurvePointRef> ClickDistaceMeasurement::markerPoint() const
{
    // No point when there is no plot or marker curve, or when the marker index lies outside 0 to
    // dataCount − 1.
    Plot *p = plot();
    if (!p || !p->markerCurve() || p->markerDataIndex() < 0
        || p->markerDataIndex() >= p->markerCurve()->dataCount())
        return std::nullopt;
    CurvePointRef ref;
    ref.index = p->markerDataIndex();
    ref.curve = p->markerCurve();
    return ref;
}

bool ClickDistaceMeasurement::isLeftRelease(const QMouseEvent *event)
{
    // Only the left button counts; a null event gives false.
    return event && event->button() == Qt::LeftButton;
}

// On failure the point is left as it was, so an earlier pick survives a stray click.
bool ClickDistaceMeasurement::takeClick(const QMouseEvent *event,
                                        std::optional<CurvePointRef> *point) const
{
    if (!isLeftRelease(event))
        return false;
    const std::optional<CurvePointRef> marker = markerPoint();
    if (!marker)
        return false;
    *point = marker;
    return true;
}

void ClickDistaceMeasurement::complete()
{
    // calculate runs before finish and the signal so listeners see the final values.
    calculate();
    finish();
    emit measumentFinished();
}

// ---------------------------------------------------------------------------------------------
// ClickHorizontalLine

ClickHorizontalLine::ClickHorizontalLine(Plot *plot)
    : ClickDistaceMeasurement(CLICK_HORIZONTAL_LINE, plot, QStringLiteral("Горизонтальная прямая"))
{
    // The levelling at the pick is recorded; calculate later turns the line by any change from it.
    pickTurn = frame().levellingAngle();
    addConnection(QObject::connect(plot, &QCustomPlot::mouseRelease, this,
                                   [this](QMouseEvent *e) { onPlotMouseRelease(e); }));
}

ClickHorizontalLine::ClickHorizontalLine(Plot *plot, const QVector<double> &coeffs)
    : ClickDistaceMeasurement(CLICK_HORIZONTAL_LINE, plot, QStringLiteral("Горизонтальная прямая"))
{
    // Restored from coefficients: there is no mouse connection, and with no point picked,
    // calculate inside complete returns early, so the moved line stands.
    moveLine(coeffs);
    complete();
}

bool ClickHorizontalLine::moveLine(const QVector<double> &coeffs)
{
    // A line through a clicked point follows its point.
    if (firstPoint)
        return false;
    // QVector::value gives 0 for a missing entry, so missing coefficients are taken as 0. The line
    // is y = k·x + b, drawn through its points at x = 0 and x = 1.
    coefficients = {coeffs.value(0), coeffs.value(1)};
    setLinePoints(QPointF(0, coefficients[1]), QPointF(1, coefficients[0] + coefficients[1]));
    return true;
}

QVector<CurvePointRef> ClickHorizontalLine::pickedPoints() const
{
    return firstPoint ? QVector<CurvePointRef> {*firstPoint} : QVector<CurvePointRef>();
}

void ClickHorizontalLine::onPlotMouseRelease(QMouseEvent *event)
{
    // One click is enough for this kind.
    if (takeClick(event, &firstPoint))
        complete();
}

void ClickHorizontalLine::calculate()
{
    if (!firstPoint)
        return;
    // Through the point, turned as the part turned since the pick.
    const QPointF p = firstPoint->point();
    const double turn = turnSincePick();
    // k = tan(turn) and b = y − k·x. For example, p (2, 3) and turn 0.1 give k ≈ 0.1003 and b ≈
    // 2.799. A zero turn is set exactly, so the line is level and b is the point's y.
    const double k = turn == 0.0 ? 0.0 : std::tan(turn);
    coefficients = {k, turn == 0.0 ? p.y() : p.y() - k * p.x()};
    // The second point lies one unit from p along the turned direction.
    setLinePoints(p, p + QPointF(std::cos(turn), std::sin(turn)));
}

// ---------------------------------------------------------------------------------------------
// ClickVerticalLine

ClickVerticalLine::ClickVerticalLine(Plot *plot)
    : ClickDistaceMeasurement(CLICK_VERTICAL_LINE, plot, QStringLiteral("Вертикальная прямая"))
{
    // Same pick-time levelling record as the horizontal line.
    pickTurn = frame().levellingAngle();
    addConnection(QObject::connect(plot, &QCustomPlot::mouseRelease, this,
                                   [this](QMouseEvent *e) { onPlotMouseRelease(e); }));
}

ClickVerticalLine::ClickVerticalLine(Plot *plot, const QVector<double> &coeffs)
    : ClickDistaceMeasurement(CLICK_VERTICAL_LINE, plot, QStringLiteral("Вертикальная прямая"))
{
    // Restored as for the horizontal line: no clicks, and calculate leaves the placed line
    // untouched.
    moveLine(coeffs);
    complete();
}

bool ClickVerticalLine::moveLine(const QVector<double> &coeffs)
{
    if (firstPoint)
        return false;
    coefficients = {coeffs.value(0), coeffs.value(1)};
    // The line x = a·y + b through its points at y = 0 and y = 1.
    setLinePoints(QPointF(coefficients[1], 0), QPointF(coefficients[0] + coefficients[1], 1));
    return true;
}

QVector<CurvePointRef> ClickVerticalLine::pickedPoints() const
{
    return firstPoint ? QVector<CurvePointRef> {*firstPoint} : QVector<CurvePointRef>();
}

void ClickVerticalLine::onPlotMouseRelease(QMouseEvent *event)
{
    // One click is enough for this kind.
    if (takeClick(event, &firstPoint))
        complete();
}

void ClickVerticalLine::calculate()
{
    if (!firstPoint)
        return;
    // Through the point, turned as the part turned since the pick: x = a·y + b.
    const QPointF p = firstPoint->point();
    const double turn = turnSincePick();
    // a = −tan(turn), b = x − a·y. For example, p (2, 3) and turn 0.1 give a ≈ −0.1003 and b ≈
    // 2.301. The direction (−sin, cos) is the horizontal direction turned a quarter turn.
    const double a = turn == 0.0 ? 0.0 : -std::tan(turn);
    coefficients = {a, turn == 0.0 ? p.x() : p.x() - a * p.y()};
    setLinePoints(p, p + QPointF(-std::sin(turn), std::cos(turn)));
}

// ---------------------------------------------------------------------------------------------
// ClickDoubleLine

QString ClickDoubleLine::differentXText()
{
    return QStringLiteral("Точки должны различаться по X");
}

ClickDoubleLine::ClickDoubleLine(Plot *plot)
    : ClickDistaceMeasurement(CLICK_DOUBLE_LINE, plot, QStringLiteral("Прямая по двум точкам"))
{
    // After the first click, the second point follows the marker so the line is previewed before
    // the second release.
    addConnection(QObject::connect(plot, &QCustomPlot::mouseMove, this,
                                   [this](QMouseEvent *) { followMarker(); }));
    addConnection(QObject::connect(plot, &QCustomPlot::mouseRelease, this,
                                   [this](QMouseEvent *e) { onPlotMouseRelease(e); }));
}

ClickDoubleLine::ClickDoubleLine(Plot *plot, const QVector<double> &coeffs)
    : ClickDistaceMeasurement(CLICK_DOUBLE_LINE, plot, QStringLiteral("Прямая по двум точкам"))
{
    moveLine(coeffs);
    complete();
}

bool ClickDoubleLine::moveLine(const QVector<double> &coeffs)
{
    // Stored coefficients are ignored once any point has been picked.
    if (firstPoint || secondPoint)
        return false;
    coefficients = {coeffs.value(0), coeffs.value(1)};
    // The line y = a·x + b through its points at x = 0 and x = 1: no curve is needed.
    setLinePoints(QPointF(0, coefficients[1]), QPointF(1, coefficients[0] + coefficients[1]));
    return true;
}

QVector<CurvePointRef> ClickDoubleLine::pickedPoints() const
{
    QVector<CurvePointRef> points;
    for (const std::optional<CurvePointRef> &p : {firstPoint, secondPoint}) {
        if (p)
            points.append(*p);
    }
    return points;
}

bool ClickDoubleLine::fitLine()
{
    // Draws only between the first and second clicks, and only with both points; it never changes
    // the coefficients.
    if (clickCount != 1 || !firstPoint || !secondPoint)
        return false;
    const QPointF a = firstPoint->point();
    const QPointF b = secondPoint->point();
    const Algos::RMS fit(QVector<double> {a.x(), b.x()}, QVector<double> {a.y(), b.y()});
    if (!fit.isValid())
        return false;
    // The line is drawn through the fit's values at x = 0 and x = 1.
    setLinePoints(QPointF(0, fit.value(0)), QPointF(1, fit.value(1)));
    return true;
}

void ClickDoubleLine::followMarker()
{
    const std::optional<CurvePointRef> point = markerPoint();
    if (!point)
        return;
    // secondPoint is overwritten on every move, also before the first click; fitLine then draws
    // nothing because clickCount is still 0.
    secondPoint = point;
    fitLine();
}

void ClickDoubleLine::onPlotMouseRelease(QMouseEvent *event)
{
    if (!isLeftRelease(event))
        return;
    const std::optional<CurvePointRef> point = markerPoint();
    if (!point)
        return;
    // The first release stores firstPoint and counts it. The second release completes the
    // measurement, unless it shares the first point's x; that case leaves the measurement open for
    // another try.
    if (clickCount == 1) {
        // Two points above each other give no line of the form y = a·x + b.
        if (point->point().x() == firstPoint->point().x()) {
            emit statusText(differentXText());
            return;
        }
        secondPoint = point;
        calculate();
        finish();
        emit measumentFinished();
        return;
    }
    firstPoint = point;
    ++clickCount;
}

void ClickDoubleLine::calculate()
{
    if (!firstPoint || !secondPoint)
        return;
    const QPointF a = firstPoint->point();
    const QPointF b = secondPoint->point();
    const Algos::RMS fit(QVector<double> {a.x(), b.x()}, QVector<double> {a.y(), b.y()});
    if (!fit.isValid())
        return;
    // The fit's coefficient 1 is stored first and coefficient 0 second, the order moveLine reads
    // them back.
    coefficients = {fit.coefficient(1), fit.coefficient(0)};
    fitLine();
}

// ---------------------------------------------------------------------------------------------
// ClickPoint

ClickPoint::ClickPoint(Plot *plot)
    : ClickDistaceMeasurement(CLICK_POINT, plot, QStringLiteral("Точка на трассе"))
{
    // One reper point follows the marker as the mouse moves and is fixed by the release.
    createReperPoints(1);
    addConnection(QObject::connect(plot, &QCustomPlot::mouseMove, this,
                                   [this](QMouseEvent *) { followMarker(); }));
    addConnection(QObject::connect(plot, &QCustomPlot::mouseRelease, this,
                                   [this](QMouseEvent *e) { onPlotMouseRelease(e); }));
}

void ClickPoint::followMarker()
{
    const std::optional<CurvePointRef> point = markerPoint();
    if (!point)
        return;
    firstPoint = point;
    setReperPoint(0, firstPoint->point());
}

void ClickPoint::onPlotMouseRelease(QMouseEvent *event)
{
    // The clicked point also becomes the reper point through calculate in complete.
    if (takeClick(event, &firstPoint))
        complete();
}

QVector<CurvePointRef> ClickPoint::pickedPoints() const
{
    return firstPoint ? QVector<CurvePointRef> {*firstPoint} : QVector<CurvePointRef>();
}

void ClickPoint::calculate()
{
    if (firstPoint)
        setReperPoint(0, firstPoint->point());
}

// ---------------------------------------------------------------------------------------------
// MiddlePoint

MiddlePoint::MiddlePoint(Plot *plot)
    : ClickDistaceMeasurement(MIDDLE_POINT, plot, QStringLiteral("Средняя точка"))
{
    createReperPoints(1);
    addConnection(QObject::connect(plot, &QCustomPlot::mouseRelease, this,
                                   [this](QMouseEvent *e) { onPlotMouseRelease(e); }));
}

void MiddlePoint::onPlotMouseRelease(QMouseEvent *event)
{
    if (!isLeftRelease(event))
        return;
    const std::optional<CurvePointRef> point = markerPoint();
    if (!point)
        return;
    // The first release stores the first point and asks for the second; the second release
    // finishes. Reper snapping is enabled only after finish.
    if (clickCount == 1) {
        secondPoint = point;
        calculate();
        finish();
        enableReperPointSnapping();
        emit measumentFinished();
        return;
    }
    ++clickCount;
    firstPoint = point;
    emit statusText(QStringLiteral("Укажите вторую точку"));
}

QVector<CurvePointRef> MiddlePoint::pickedPoints() const
{
    QVector<CurvePointRef> points;
    for (const std::optional<CurvePointRef> &p : {firstPoint, secondPoint}) {
        if (p)
            points.append(*p);
    }
    return points;
}

void MiddlePoint::calculate()
{
    if (!firstPoint || !secondPoint)
        return;
    // The points (0, 0) and (4, 2) put the reper point at (2, 1).
    setReperPoint(0, (firstPoint->point() + secondPoint->point()) / 2.0);
}

// ---------------------------------------------------------------------------------------------
// Thread

QString Thread::noProfileText()
{
    return QStringLiteral("Укажите профиль резьбы");
}

QString Thread::tooFewCrossingsText()
{
    return QStringLiteral("Средняя линия пересекает профиль меньше трёх раз");
}

Thread::Thread(Plot *plot)
    : ClickDistaceMeasurement(THREAD, plot, QStringLiteral("Средний диаметр"))
{
    // The result line stays hidden until a fit succeeds.
    resultLine = new QCPItemLine(plot);
    resultLine->setVisible(false);
    addConnection(QObject::connect(plot, &QCustomPlot::mouseRelease, this,
                                   [this](QMouseEvent *e) { fitMeanDiameter(e); }));
}

Thread::~Thread()
{
    if (plot())
        plot()->removeItem(resultLine);
}

void Thread::followTransform(const PlotTransform &transform)
{
    ClickDistaceMeasurement::followTransform(transform);
    // Only a finished fit whose line is shown is re-read: after the transform, the coefficients
    // are rebuilt from the moved ends, and ends with equal x leave them as they were.
    if (!isFinished() || !resultLine->visible())
        return;
    const QPointF a = resultLine->start->coords();
    const QPointF b = resultLine->end->coords();
    if (!(b.x() != a.x()))
        return;
    // Ends (0, 1) and (4, 3) give slope 0.5 and intercept 1.
    const double slope = (b.y() - a.y()) / (b.x() - a.x());
    coefficients = {slope, a.y() - slope * a.x()};
}

void Thread::fitMeanDiameter(QMouseEvent *event)
{
    if (!isLeftRelease(event))
        return;
    // The curve under the marker is taken as the thread profile; without one the user is asked to
    // choose it.
    QCPCurve *curve = plot() ? plot()->markerCurve() : nullptr;
    if (!curve) {
        emit statusText(noProfileText());
        return;
    }
    QVector<QPointF> points;
    points.reserve(curve->dataCount());
    // Every point of the curve is used, in data order, not just the marker's point.
    for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
        points.append(QPointF(it->key, it->value));
    MeanDiameterFit fit(points);
    // Too few points is reported as a missing profile, and too few crossings of the mean line has
    // its own message; both leave the measurement open.
    switch (fit.fit()) {
    case MeanDiameterFit::TooFewPoints:
        emit statusText(noProfileText());
        return;
    case MeanDiameterFit::TooFewCrossings:
        emit statusText(tooFewCrossingsText());
        return;
    case MeanDiameterFit::Fitted:
        break;
    }
    coefficients = {fit.slope(), fit.intercept()};
    // The result line spans the fit's x range at the fitted line's values.
    resultLine->start->setCoords(fit.xMin(), fit.valueAt(fit.xMin()));
    resultLine->end->setCoords(fit.xMax(), fit.valueAt(fit.xMax()));
    resultLine->setVisible(true);
    finish();
    emit measumentFinished();
}

// ---------------------------------------------------------------------------------------------
// Creators

template<>
Measurement *createMeasurementKind<CLICK_HORIZONTAL_LINE>(const MeasurementArgs &args)
{
    // Non-empty coefficients restore a finished line at once; otherwise the line is picked by
    // clicks.
    if (!args.coefficients.isEmpty())
        return new ClickHorizontalLine(args.plot, args.coefficients);
    return new ClickHorizontalLine(args.plot);
}

template<>
Measurement *createMeasurementKind<CLICK_VERTICAL_LINE>(const MeasurementArgs &args)
{
    if (!args.coefficients.isEmpty())
        return new ClickVerticalLine(args.plot, args.coefficients);
    return new ClickVerticalLine(args.plot);
}

template<>
Measurement *createMeasurementKind<CLICK_DOUBLE_LINE>(const MeasurementArgs &args)
{
    if (!args.coefficients.isEmpty())
        return new ClickDoubleLine(args.plot, args.coefficients);
    return new ClickDoubleLine(args.plot);
}

template<>
Measurement *createMeasurementKind<CLICK_POINT>(const MeasurementArgs &args)
{
    // The point kinds and the thread take no stored coefficients and are always picked by clicks.
    return new ClickPoint(args.plot);
}

template<>
Measurement *createMeasurementKind<MIDDLE_POINT>(const MeasurementArgs &args)
{
    return new MiddlePoint(args.plot);
}

template<>
Measurement *createMeasurementKind<THREAD>(const MeasurementArgs &args)
{
    return new Thread(args.plot);
}
