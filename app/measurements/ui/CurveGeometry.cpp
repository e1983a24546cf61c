/*
 * Reads points of the plot's curves by index and finds the curve and point nearest a pixel. The
 * key and value readers fall back to zero on a missing curve or an out-of-range index. A point
 * reference whose curve is lost yields NaN coordinates instead. Ranges are half-open spans [begin,
 * end) clamped to the curve size when they are made. Nearest-point lookups go through the plot's
 * own search when the curve belongs to a Plot.
 */
#include "measurements/ui/CurveGeometry.h"

#include "plot/Plot.h"

#include <algorithm>
#include <limits>

namespace {

// Null for a null curve or an index outside [0, size), so each caller picks its own fallback
// value.
const QCPCurveData *pointAt(QCPCurve *curve, int index)
{
    if (!curve || index < 0 || index >= curve->data()->size())
        return nullptr;
    return &*(curve->data()->constBegin() + index);
}

} // namespace

double curveKeyAt(QCPCurve *curve, int index)
{
    const QCPCurveData *p = pointAt(curve, index);
    return p ? p->key : 0.0;
}

double curveValueAt(QCPCurve *curve, int index)
{
    const QCPCurveData *p = pointAt(curve, index);
    return p ? p->value : 0.0;
}

QPointF CurvePointRef::point() const
{
    if (curve.isLost())
        return QPointF(std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::quiet_NaN());
    const QCPCurveData *p = pointAt(curve, index);
    return p ? QPointF(p->key, p->value) : QPointF(0.0, 0.0);
}

const QCPCurveData *CurveRange::first() const
{
    return isEmpty() ? nullptr : curve->data()->constBegin() + begin;
}

const QCPCurveData *CurveRange::last() const
{
    // end is exclusive, so this points one past the range's last point, which is why
    // rangeFingerprint steps back by one.
    return isEmpty() ? nullptr : curve->data()->constBegin() + end;
}

QVector<double> rangeFingerprint(const CurveRange &range)
{
    // Three sample points (first, middle and last) give six numbers; for begin 10 and end 15 the
    // middle is index 12 and the last is 14.
    const QCPCurveData *points[3]
        = {range.first(), range.first() + (range.size() - 1) / 2, range.last() - 1};
    QVector<double> values;
    for (const QCPCurveData *p : points) {
        values.append(p->key);
        values.append(p->value);
    }
    return values;
}

CurveRange curveRange(QCPCurve *curve, quint64 begin, quint64 end)
{
    CurveRange range;
    range.curve = curve;
    if (!curve)
        return range;
    const quint64 size = quint64(curve->data()->size());
    // Both bounds are clamped to the point count, so a range past the end shrinks; begin 8 and end
    // 20 on 10 points give [8, 10), two points.
    range.begin = int(std::min(begin, size));
    range.end = int(std::min(end, size));
    return range;
}

int nearestDataIndex(QCPCurve *curve, const QPoint &pixel)
{
    if (!curve || curve->data()->isEmpty())
        return -1;
    // The plot keeps its curves' indices of point bounds: a range dragged on a long trace asks
    // for the nearest point on every move of the mouse, and the trace is then walked once, not on
    // every move.
    if (auto *plot = qobject_cast<Plot *>(curve->parentPlot()))
        return plot->nearestDataPoint(curve, QPointF(pixel));
    return CurveHitTester().nearestPoint(curve, QPointF(pixel));
}

QCPCurve *nearestPlottable(Plot *plot, int count, const QPoint &pixel)
{
    if (!plot)
        return nullptr;
    const QList<QCPCurve *> curves = plot->curves();
    // Only the first count curves of the plot compete.
    const int n = std::min(count, int(curves.size()));
    QCPCurve *best = nullptr;
    double bestDistance = std::numeric_limits<double>::max();
    for (int i = 0; i < n; ++i) {
        QCPCurve *curve = curves.at(i);
        const int index = nearestDataIndex(curve, pixel);
        if (index < 0)
            continue;
        // Keeps an index returned by the hit test inside the data before it is dereferenced.
        const int clamped = std::clamp(index, 0, curve->data()->size() - 1);
        const QCPCurveData &p = *(curve->data()->constBegin() + clamped);
        const double x = plot->xAxis->coordToPixel(p.key) - pixel.x();
        const double y = plot->yAxis->coordToPixel(p.value) - pixel.y();
        // Squared pixel distance is enough for comparing; on a tie the earlier curve in the plot's
        // order stays.
        const double d = x * x + y * y;
        if (d < bestDistance) {
            best = curve;
            bestDistance = d;
        }
    }
    return best;
}
