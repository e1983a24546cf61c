#include "measurements/ui/CurveGeometry.h"

#include "plot/AdaptiveCurve.h"
#include "plot/AxisMap.h"
#include "plot/Plot.h"

#include <QHash>
#include <QPointer>

#include <algorithm>
#include <limits>

namespace {

const QCPCurveData *pointAt(QCPCurve *curve, int index)
{
    if (!curve || index < 0 || index >= curve->data()->size())
        return nullptr;
    return &*(curve->data()->constBegin() + index);
}

// The bounds of the keys and values of each block of kNearBlock points of a curve; a block with
// no number among its keys or values is empty (its low above its high). A NaN compares false: it
// widens nothing, as it is never the nearest.
constexpr int kNearBlock = 256;

struct BlockBounds
{
    QPointer<QCPCurve> curve;
    const void *storage = nullptr;
    int size = 0;
    quint64 revision = 0;
    QVector<double> kLow;
    QVector<double> kHigh;
    QVector<double> vLow;
    QVector<double> vHigh;
};

void findBlockBounds(const QCPCurveData *points, int n, BlockBounds *out)
{
    const int blocks = (n + kNearBlock - 1) / kNearBlock;
    out->kLow.resize(blocks);
    out->kHigh.resize(blocks);
    out->vLow.resize(blocks);
    out->vHigh.resize(blocks);
    for (int b = 0; b < blocks; ++b) {
        const QCPCurveData *from = points + b * kNearBlock;
        const QCPCurveData *to = points + std::min(n, (b + 1) * kNearBlock);
        double kLow = std::numeric_limits<double>::infinity();
        double kHigh = -kLow;
        double vLow = kLow;
        double vHigh = -kLow;
        for (const QCPCurveData *p = from; p != to; ++p) {
            kLow = p->key < kLow ? p->key : kLow;
            kHigh = p->key > kHigh ? p->key : kHigh;
            vLow = p->value < vLow ? p->value : vLow;
            vHigh = p->value > vHigh ? p->value : vHigh;
        }
        out->kLow[b] = kLow;
        out->kHigh[b] = kHigh;
        out->vLow[b] = vLow;
        out->vHigh[b] = vHigh;
    }
}

// The block bounds of the curve's points as they are now. Those of a curve that tells the
// revision of its points are kept (per thread) until the revision changes: a range dragged on a
// long trace asks for the nearest point on every move of the mouse, and the trace is then walked
// once, not on every move.
const BlockBounds &blockBoundsOf(QCPCurve *curve, const QCPCurveData *points, int n,
                                 BlockBounds *scratch)
{
    const auto *adaptive = qobject_cast<const AdaptiveCurve *>(curve);
    const quint64 revision = adaptive ? adaptive->dataRevision() : 0;
    if (revision == 0) {
        findBlockBounds(points, n, scratch);
        return *scratch;
    }
    thread_local QHash<const QCPCurve *, BlockBounds> kept;
    auto it = kept.find(curve);
    if (it != kept.end() && it->curve == curve && it->storage == points && it->size == n
        && it->revision == revision)
        return *it;
    // The bounds of curves that are gone go with them.
    for (auto gone = kept.begin(); gone != kept.end();) {
        if (!gone->curve)
            gone = kept.erase(gone);
        else
            ++gone;
    }
    BlockBounds &bounds = kept[curve];
    bounds.curve = curve;
    bounds.storage = points;
    bounds.size = n;
    bounds.revision = revision;
    findBlockBounds(points, n, &bounds);
    return bounds;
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
    return isEmpty() ? nullptr : curve->data()->constBegin() + end;
}

QVector<double> rangeFingerprint(const CurveRange &range)
{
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
    range.begin = int(std::min(begin, size));
    range.end = int(std::min(end, size));
    return range;
}

int nearestDataIndex(QCPCurve *curve, const QPoint &pixel)
{
    if (!curve || curve->data()->isEmpty())
        return -1;
    const double px = pixel.x();
    const double py = pixel.y();
    double best = std::numeric_limits<double>::max();
    int bestIndex = -1;
    int index = 0;
    const QCPAxis *keyAxis = curve->keyAxis();
    const QCPAxis *valueAxis = curve->valueAxis();
    if (keyAxis && valueAxis && keyAxis->orientation() == Qt::Horizontal
        && valueAxis->orientation() == Qt::Vertical && keyAxis->scaleType() == QCPAxis::stLinear
        && valueAxis->scaleType() == QCPAxis::stLinear) {
        // The usual plot, where a long trace is walked on every move of the mouse while a range
        // is dragged: the pixels the axes give, computed inline, and only for the blocks of
        // points that may hold the nearest one. A block's bounds in data map to bounds in pixels
        // that no point of it passes (each step of the conversion keeps the order of its
        // operands, rounding included), so the squared distance to those bounds, computed the
        // same way, is never more than that of any of its points.
        const AxisMap keyMap(keyAxis);
        const AxisMap valueMap(valueAxis);
        const QCPCurveData *points = &*curve->data()->constBegin();
        const int n = curve->data()->size();
        constexpr int kBlock = kNearBlock;
        const int blocks = (n + kBlock - 1) / kBlock;
        const auto gap = [](double low, double high, double p) {
            return p < low ? low - p : (p > high ? p - high : 0.0);
        };
        BlockBounds scratch;
        const BlockBounds &blockBounds = blockBoundsOf(curve, points, n, &scratch);
        QVector<double> bounds(blocks);
        int first = -1;
        for (int b = 0; b < blocks; ++b) {
            const double kLow = blockBounds.kLow.at(b);
            const double kHigh = blockBounds.kHigh.at(b);
            const double vLow = blockBounds.vLow.at(b);
            const double vHigh = blockBounds.vHigh.at(b);
            if (!(kLow <= kHigh) || !(vLow <= vHigh)) {
                bounds[b] = std::numeric_limits<double>::infinity();
                continue;
            }
            const double x1 = keyMap(kLow);
            const double x2 = keyMap(kHigh);
            const double y1 = valueMap(vLow);
            const double y2 = valueMap(vHigh);
            const double dx = gap(std::min(x1, x2), std::max(x1, x2), px);
            const double dy = gap(std::min(y1, y2), std::max(y1, y2), py);
            bounds[b] = dx * dx + dy * dy;
            if (first < 0 || bounds[b] < bounds[first])
                first = b;
        }
        const auto scan = [&](int b) {
            const int end = std::min(n, (b + 1) * kBlock);
            for (int i = b * kBlock; i < end; ++i) {
                const double x = keyMap(points[i].key);
                const double y = valueMap(points[i].value);
                const double d = (x - px) * (x - px) + (y - py) * (y - py);
                // The lowest index on a tie, whatever order the blocks are looked at in.
                if (d < best || (d == best && i < bestIndex)) {
                    best = d;
                    bestIndex = i;
                }
            }
        };
        if (first < 0)
            return -1;
        // The block nearest by its bounds first: it leaves few others to look at.
        scan(first);
        for (int b = 0; b < blocks; ++b) {
            if (b == first || bounds[b] > best || (bounds[b] == best && b * kBlock > bestIndex))
                continue;
            scan(b);
        }
        return bestIndex;
    }
    for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it, ++index) {
        double x = 0.0;
        double y = 0.0;
        curve->coordsToPixels(it->key, it->value, x, y);
        const double d = (x - px) * (x - px) + (y - py) * (y - py);
        if (d < best) {
            best = d;
            bestIndex = index;
        }
    }
    return bestIndex;
}

QCPCurve *nearestPlottable(Plot *plot, int count, const QPoint &pixel)
{
    if (!plot)
        return nullptr;
    const QList<QCPCurve *> curves = plot->curves();
    const int n = std::min(count, int(curves.size()));
    QCPCurve *best = nullptr;
    double bestDistance = std::numeric_limits<double>::max();
    for (int i = 0; i < n; ++i) {
        QCPCurve *curve = curves.at(i);
        const int index = nearestDataIndex(curve, pixel);
        if (index < 0)
            continue;
        const int clamped = std::clamp(index, 0, curve->data()->size() - 1);
        const QCPCurveData &p = *(curve->data()->constBegin() + clamped);
        const double x = plot->xAxis->coordToPixel(p.key) - pixel.x();
        const double y = plot->yAxis->coordToPixel(p.value) - pixel.y();
        const double d = x * x + y * y;
        if (d < bestDistance) {
            best = curve;
            bestDistance = d;
        }
    }
    return best;
}
