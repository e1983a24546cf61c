/*
 * Routes a pair of measurements to the geometric intersection routine for their kinds.
 * intersectMeasurements asks intersectionRoutine which routine fits the two types. Each wrapper
 * reads the construction circle or line coefficients and orders the pair as the shape routine
 * expects. When either shape is unavailable, the result is an empty list.
 */
#include "measurements/ui/MeasurementIntersections.h"

#include "measurements/MeasurementKinds.h"
#include "measurements/ui/Measurement.h"

#include <optional>

namespace {

// Empty for null or for a kind that reports no construction circle.
std::optional<CircleShape> circleOf(const Measurement *m)
{
    QPointF centre;
    double radius = 0.0;
    if (!m || !m->constructionCircle(&centre, &radius))
        return std::nullopt;
    return CircleShape {centre.x(), centre.y(), radius};
}

std::optional<LineShape> lineOf(const Measurement *m)
{
    // Fewer than two coefficients means the kind gives no line.
    const QVector<double> c = m ? m->lineCoefficients() : QVector<double>();
    if (c.size() < 2)
        return std::nullopt;
    return LineShape {c[0], c[1]};
}

// The role comes from the kinds table, keyed by the measurement's type.
bool isKind(const Measurement *m, ConstructionRole role)
{
    return m && measurementKindInfo(m->type()).role == role;
}

} // namespace

QList<QPointF> intersectCircles(Measurement *a, Measurement *b)
{
    const auto ca = circleOf(a);
    const auto cb = circleOf(b);
    return ca && cb ? intersectCircles(*ca, *cb) : QList<QPointF>();
}

QList<QPointF> intersectVerticalAndLine(Measurement *a, Measurement *b)
{
    // The pair may arrive in either order; the swap makes a the vertical line when it was b.
    if (!isKind(a, ConstructionRole::VerticalLine))
        std::swap(a, b);
    const auto vertical = lineOf(a);
    const auto line = lineOf(b);
    return vertical && line ? intersectSteepAndLine(*vertical, *line) : QList<QPointF>();
}

QList<QPointF> intersectVerticalAndCircle(Measurement *a, Measurement *b)
{
    // The circle is moved to a, so the shape routine receives its arguments in a fixed order.
    if (!isKind(a, ConstructionRole::Circle))
        std::swap(a, b);
    const auto circle = circleOf(a);
    const auto vertical = lineOf(b);
    return circle && vertical ? intersectSteepAndCircle(*vertical, *circle) : QList<QPointF>();
}

QList<QPointF> intersectLineAndCircle(Measurement *a, Measurement *b)
{
    if (!isKind(a, ConstructionRole::Circle))
        std::swap(a, b);
    const auto circle = circleOf(a);
    const auto line = lineOf(b);
    return circle && line ? intersectLineAndCircle(*line, *circle) : QList<QPointF>();
}

QList<QPointF> intersectLineAndLine(Measurement *a, Measurement *b)
{
    const auto la = lineOf(a);
    const auto lb = lineOf(b);
    return la && lb ? intersectLineAndLine(*la, *lb) : QList<QPointF>();
}

QList<QPointF> intersectMeasurements(Measurement *a, Measurement *b)
{
    // Null on either side, or a pair with no routine, yields no points.
    if (!a || !b)
        return {};
    switch (intersectionRoutine(a->type(), b->type())) {
    case IntersectionRoutine::Circles:
        return intersectCircles(a, b);
    case IntersectionRoutine::LineAndCircle:
        return intersectLineAndCircle(a, b);
    case IntersectionRoutine::VerticalAndCircle:
        return intersectVerticalAndCircle(a, b);
    case IntersectionRoutine::VerticalAndLine:
        return intersectVerticalAndLine(a, b);
    case IntersectionRoutine::LineAndLine:
        return intersectLineAndLine(a, b);
    case IntersectionRoutine::None:
        break;
    }
    return {};
}
