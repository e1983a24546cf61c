/*
 * Finds the data point of a curve nearest to a pixel position, and the hit distance to its points
 * and line, by walking a per-curve tree of bounding boxes instead of every point. build() boxes
 * blocks of kBlock points into levels[0], then groups kGroup boxes per level until one group's
 * worth is left. indexFor() keeps one index per curve in m_indices and rebuilds it when the
 * storage, size, revision or end keys differ. search() descends from the top level, nearest boxes
 * first, pruning any box that cannot beat the best point found so far. hitTest() and
 * nearestPoint() add the library's early exits and fall back to the library or to a full walk on
 * non-linear axes.
 */
#include "plot/CurveHitTest.h"

#include "plot/AdaptiveCurve.h"
#include "plot/AxisMap.h"
#include "processing/InPieces.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Points per block of the bounds index, and boxes per group of the level above.
constexpr int kBlock = 64;
constexpr int kGroup = 16;

// Curves other than AdaptiveCurve report revision 0, which the index treats as unknown.
quint64 revisionOf(const QCPCurve *curve)
{
    const auto *adaptive = qobject_cast<const AdaptiveCurve *>(curve);
    return adaptive ? adaptive->dataRevision() : 0;
}

// The same number, a NaN being the same as a NaN.
bool sameNumber(double a, double b)
{
    // Lets a NaN end key still match its cached NaN in indexFor, so a trace that starts or ends
    // with a NaN is not rebuilt on every call.
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

CurveHitTester::Hit CurveHitTester::libraryHitTest(const QCPCurve *curve, const QPointF &pos)
{
    QVariant details;
    Hit hit;
    // The base class's own test: a curve that answers through this tester must not come back here.
    hit.distance = curve->QCPCurve::selectTest(pos, false, &details);
    const QCPDataSelection selection = details.value<QCPDataSelection>();
    // Both a non-negative distance and a selected range are required; the first range's begin is
    // taken as the nearest point's index.
    if (hit.distance >= 0 && !selection.isEmpty())
        hit.index = selection.dataRange(0).begin();
    else
        hit.distance = -1.0;
    return hit;
}

void CurveHitTester::invalidateUnrevised()
{
    for (auto it = m_indices.begin(); it != m_indices.end();) {
        // Entries with an unknown revision, a curve that has been destroyed (the QPointer is
        // null), or a changed revision are dropped; only revised, unchanged curves survive a
        // replot.
        if (it->revision == 0 || !it->curve || revisionOf(it->curve) != it->revision)
            it = m_indices.erase(it);
        else
            ++it;
    }
}

void CurveHitTester::build(const QCPCurve *curve, Index *index)
{
    const AdaptiveCurve::Points data(curve);
    const int size = data.size();
    // The index stores a non-const QPointer only so that it can follow the curve's lifetime; the
    // curve is not modified through it.
    index->curve = const_cast<QCPCurve *>(curve);
    index->storage = data.storage();
    index->size = size;
    index->revision = revisionOf(curve);
    index->levels.clear();
    // An empty curve keeps no levels, so search() finds nothing and returns index -1.
    if (size == 0)
        return;
    index->firstKey = data.key(0);
    index->lastKey = data.key(size - 1);

    // A NaN fails every comparison: it widens no box, as it is never the nearest.
    const double inf = std::numeric_limits<double>::infinity();
    // One box per started block: 130 points give (129 / 64) + 1 = 3 boxes, covering points 0..64,
    // 64..128 and 128..129.
    QVector<Box> boxes((size - 1) / kBlock + 1);
    Box *const out = boxes.data();
    // Each block's box from its own points: the blocks of a long trace (the first hover after a
    // levelling of millions of points) are boxed in pieces side by side.
    Algos::inPieces(
        boxes.size(),
        [&data, out, size, inf](int first, int end) {
            for (int b = first; b < end; ++b) {
                const int from = b * kBlock;
                // The block's box reaches the next block's first point, so the segment joining two
                // blocks lies inside the box of the block it starts from.
                const int to = std::min(from + kBlock, size - 1); // inclusive
                Box box {inf, -inf, inf, -inf};
                for (int i = from; i <= to; ++i) {
                    const double k = data.key(i);
                    const double v = data.value(i);
                    // The ternaries leave the bound unchanged for a NaN, because every comparison
                    // with a NaN is false; an all-NaN block stays empty, with low at +inf and high
                    // at -inf.
                    box.keyLow = k < box.keyLow ? k : box.keyLow;
                    box.keyHigh = k > box.keyHigh ? k : box.keyHigh;
                    box.valueLow = v < box.valueLow ? v : box.valueLow;
                    box.valueHigh = v > box.valueHigh ? v : box.valueHigh;
                }
                out[b] = box;
            }
        },
        (1 << 16) / kBlock);
    index->levels.append(boxes);
    // Builds levels until the top one fits in a single visit: 1,000,000 points give 15625, 977, 62
    // and 4 boxes.
    while (index->levels.constLast().size() > kGroup) {
        const QVector<Box> &below = index->levels.constLast();
        QVector<Box> above((below.size() - 1) / kGroup + 1);
        for (int g = 0; g < above.size(); ++g) {
            Box box {inf, -inf, inf, -inf};
            const int end = std::min((g + 1) * kGroup, int(below.size()));
            for (int j = g * kGroup; j < end; ++j) {
                const Box &b = below.at(j);
                box.keyLow = std::min(box.keyLow, b.keyLow);
                box.keyHigh = std::max(box.keyHigh, b.keyHigh);
                box.valueLow = std::min(box.valueLow, b.valueLow);
                box.valueHigh = std::max(box.valueHigh, b.valueHigh);
            }
            above[g] = box;
        }
        index->levels.append(above);
    }
}

const CurveHitTester::Index &CurveHitTester::indexFor(const QCPCurve *curve)
{
    const AdaptiveCurve::Points data(curve);
    const int size = data.size();
    auto it = m_indices.find(curve);
    // A cached index is only reused for a non-empty curve; comparing the first and last keys
    // catches some in-place edits that keep the same storage and size.
    if (it != m_indices.end() && it->curve == curve && it->storage == data.storage()
        && it->size == size && it->revision == revisionOf(curve) && size > 0
        && sameNumber(it->firstKey, data.key(0)) && sameNumber(it->lastKey, data.key(size - 1)))
        return *it;
    // operator[] either reuses the stale entry or inserts a new one, and build() overwrites all of
    // its fields.
    Index &index = m_indices[curve];
    build(curve, &index);
    return index;
}

bool CurveHitTester::searchable(const QCPCurve *curve)
{
    // AxisMap reproduces only linear conversion, so pruning by box bounds holds only when both
    // axes are linear.
    return curve->keyAxis()->scaleType() == QCPAxis::stLinear
        && curve->valueAxis()->scaleType() == QCPAxis::stLinear;
}

CurveHitTester::Found CurveHitTester::search(const Index &index, const QCPCurve *curve,
                                             const QPointF &pos, bool withLine)
{
    // The walk down the levels: the boxes of a group in the order of their distance from the
    // position, each only while it may hold a point nearer than the nearest found (or as near
    // with a lower index). A box's bounds map to pixel bounds that no point of it passes (each
    // step of the linear conversion keeps the order of its operands, rounding included), so
    // the distance to them is never more than that of any of its points.
    struct Walk
    {
        const Index &index;
        const AdaptiveCurve::Points data;
        const AxisMap keyMap;
        const AxisMap valueMap;
        const bool keyHorizontal;
        const QPointF pos;
        const QCPVector2D target;
        const double keyTarget;
        const double valueTarget;
        const bool withLine;
        double bestPointSqr = std::numeric_limits<double>::max();
        double bestSqr = std::numeric_limits<double>::max();
        int bestIndex = -1;

        // The pixel position of point i as the library computes it (QCPCurve::coordsToPixels).
        QPointF pixel(int i) const
        {
            const double k = keyMap(data.key(i));
            const double v = valueMap(data.value(i));
            return keyHorizontal ? QPointF(k, v) : QPointF(v, k);
        }

        double boxSqr(const Box &box) const
        {
            // An empty box, or one holding a NaN bound, is given infinite distance, and visit()
            // drops it.
            if (!(box.keyLow <= box.keyHigh) || !(box.valueLow <= box.valueHigh))
                return std::numeric_limits<double>::infinity();
            const auto gap = [](double a, double b, double p) {
                // The mapped bounds can come out in either order, for example on a vertical or
                // reversed axis, so they are sorted before the gap is measured.
                const double low = std::min(a, b);
                const double high = std::max(a, b);
                return p < low ? low - p : (p > high ? p - high : 0.0);
            };
            const double k = gap(keyMap(box.keyLow), keyMap(box.keyHigh), keyTarget);
            const double v = gap(valueMap(box.valueLow), valueMap(box.valueHigh), valueTarget);
            return k * k + v * v;
        }

        bool worth(double boxSqr, int firstPoint) const
        {
            // Pruning uses the point distance alone: a box as near as the best point is still
            // visited if its first point has a lower index, which keeps the lowest-index tie rule.
            return boxSqr < bestPointSqr || (boxSqr == bestPointSqr && firstPoint < bestIndex);
        }

        void scan(int b)
        {
            const int size = index.size;
            const int from = b * kBlock;
            const int end = std::min(from + kBlock, size);
            // previous starts at the block's first point, so the loop draws no segment for i ==
            // from.
            QPointF previous = pixel(from);
            for (int i = from; i < end; ++i) {
                const QPointF current = i == from ? previous : pixel(i);
                const double d = QCPVector2D(current - pos).lengthSquared();
                // On equal distance the lower index wins, even though the blocks are not scanned
                // in index order.
                if (d < bestPointSqr || (d == bestPointSqr && i < bestIndex)) {
                    bestPointSqr = d;
                    bestIndex = i;
                }
                if (d < bestSqr)
                    bestSqr = d;
                if (withLine && i > from) {
                    const double s
                        = target.distanceSquaredToLine(QCPVector2D(previous), QCPVector2D(current));
                    if (s < bestSqr)
                        bestSqr = s;
                }
                previous = current;
            }
            // Adds the segment to the next block's first point, whose box this block's box already
            // covers.
            if (withLine && end < size) {
                const double s
                    = target.distanceSquaredToLine(QCPVector2D(previous), QCPVector2D(pixel(end)));
                if (s < bestSqr)
                    bestSqr = s;
            }
        }

        void visit(int level, int from, int to)
        {
            struct Near
            {
                double sqr;
                int box;
            };
            // from..to never spans more than kGroup boxes: the top level holds at most kGroup, and
            // every lower range is one group.
            Near near[kGroup];
            int count = 0;
            const QVector<Box> &boxes = index.levels.at(level);
            for (int j = from; j < to; ++j) {
                const double d = boxSqr(boxes.at(j));
                if (d < std::numeric_limits<double>::infinity())
                    near[count++] = Near {d, j};
            }
            std::sort(near, near + count, [](const Near &a, const Near &b) {
                return a.sqr < b.sqr || (a.sqr == b.sqr && a.box < b.box);
            });
            // span is the number of points under one box at this level, so j * span is the box's
            // first point: at level 1, box 3 starts at point 3 * 1024 = 3072.
            int span = kBlock;
            for (int l = 0; l < level; ++l)
                span *= kGroup;
            for (int n = 0; n < count; ++n) {
                const int j = near[n].box;
                // worth() is checked only when the box is reached, so boxes sorted later are
                // pruned against the best point found in nearer ones.
                if (!worth(near[n].sqr, j * span))
                    continue;
                if (level == 0)
                    scan(j);
                else
                    visit(level - 1, j * kGroup,
                          std::min((j + 1) * kGroup, int(index.levels.at(level - 1).size())));
            }
        }
    };

    const bool keyHorizontal = curve->keyAxis()->orientation() == Qt::Horizontal;
    // keyTarget and valueTarget put the position in key/value order, matching the AxisMap that
    // boxSqr() applies to each bound.
    Walk walk {index,
               AdaptiveCurve::Points(curve),
               AxisMap(curve->keyAxis()),
               AxisMap(curve->valueAxis()),
               keyHorizontal,
               pos,
               QCPVector2D(pos),
               keyHorizontal ? pos.x() : pos.y(),
               keyHorizontal ? pos.y() : pos.x(),
               withLine};
    if (!index.levels.isEmpty())
        walk.visit(index.levels.size() - 1, 0, index.levels.constLast().size());
    return Found {walk.bestPointSqr, walk.bestSqr, walk.bestIndex};
}

CurveHitTester::Hit CurveHitTester::hitTest(const QCPCurve *curve, const QPointF &pos)
{
    Hit hit;
    QCPAxis *keyAxis = curve ? curve->keyAxis() : nullptr;
    QCPAxis *valueAxis = curve ? curve->valueAxis() : nullptr;
    // A null curve or axis, or a curve with no points, gives the default Hit with distance -1.
    if (!keyAxis || !valueAxis || AdaptiveCurve::Points(curve).size() == 0)
        return hit;
    QCustomPlot *plot = curve->parentPlot();
    // The axis rect test uses the key axis's rect and applies only when plottables beyond the axis
    // rect are not selectable.
    if (!keyAxis->axisRect()->rect().contains(pos.toPoint())
        && !plot->interactions().testFlag(QCP::iSelectPlottablesBeyondAxisRect))
        return hit;
    // Neither a line nor scatter symbols are drawn, so there is nothing to hit.
    if (curve->lineStyle() == QCPCurve::lsNone && curve->scatterStyle().isNone())
        return hit;
    if (!searchable(curve))
        return libraryHitTest(curve, pos);

    const Found found = search(indexFor(curve), curve, pos, curve->lineStyle() != QCPCurve::lsNone);
    if (found.index < 0)
        return hit;
    hit.index = found.index;
    // The reported distance is the nearer of the nearest point and the nearest line segment found
    // in the scanned blocks, while the index is always the nearest point's.
    hit.distance = std::sqrt(std::min(found.lineSqr, found.pointSqr));
    return hit;
}

int CurveHitTester::nearestPoint(const QCPCurve *curve, const QPointF &pos)
{
    if (!curve || !curve->keyAxis() || !curve->valueAxis())
        return -1;
    const AdaptiveCurve::Points data(curve);
    if (!searchable(curve)) {
        double best = std::numeric_limits<double>::max();
        int bestIndex = -1;
        for (int i = 0; i < data.size(); ++i) {
            const double d = QCPVector2D(curve->coordsToPixels(data.key(i), data.value(i)) - pos)
                                 .lengthSquared();
            // The strict comparison keeps the lowest index on a tie, as search() does.
            if (d < best) {
                best = d;
                bestIndex = i;
            }
        }
        return bestIndex;
    }
    // Only revised curves use the cached index; others get a throwaway index built from their
    // current points, leaving m_indices untouched.
    if (revisionOf(curve) != 0)
        return search(indexFor(curve), curve, pos, false).index;
    // Points that may have changed since any index was made of them.
    Index fresh;
    build(curve, &fresh);
    return search(fresh, curve, pos, false).index;
}
