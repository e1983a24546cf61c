#pragma once

#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QVector>
#include <qcustomplot.h>

// Nearest data point of a curve to a pixel position, and the hit distance, with the answer of the
// library's QCPCurve::selectTest: the distance is the smaller of the distance to the nearest data
// point and to the curve's line, the index is that of the nearest data point (the lowest index on
// a tie), and positions outside the curve's axis rect give no hit.
//
// The library walks every data point on every call. This tester keeps a per-curve index of the
// bounds of the points' keys and values over blocks of consecutive points, and over groups of
// those blocks, level above level, and visits only the blocks that can hold a nearer point, the
// nearest first. It does not depend on the keys rising: a levelled contour, whose keys turn
// back, is searched as fast as a trace. Curves on logarithmic axes go to the library.
//
// The index is rebuilt when the curve's data storage changes and whenever the owner invalidates
// it (the plot does so before every replot, so values edited in place are seen at the latest with
// the replot that shows them). An adaptive curve that tells the revision of its points keeps its
// index until the revision changes, whether or not the plot is drawn in between: a long trace is
// not walked again after every replot of a drag, and points moved in place under a new revision
// are seen at once.
class CurveHitTester
{
public:
    struct Hit
    {
        double distance = -1.0; // pixels; negative: no hit
        int index = -1; // data index of the nearest point
    };

    Hit hitTest(const QCPCurve *curve, const QPointF &pos);
    // The index of the data point nearest to a pixel position, wherever the position lies (also
    // outside the axis rect), through the curve's own axes; the lowest index on a tie, -1 for a
    // curve without a point that has a place. A curve that does not tell the revision of its
    // points is looked at as its points are now.
    int nearestPoint(const QCPCurve *curve, const QPointF &pos);

    void invalidate() { m_indices.clear(); }
    // Forgets the indices of the curves that do not tell the revision of their points (see
    // AdaptiveCurve::setDataRevision): the others are made anew when their revision changes.
    void invalidateUnrevised();
    void forget(const QCPCurve *curve) { m_indices.remove(curve); }

private:
    // The bounds of the keys and values of some consecutive points; empty (low above high) when
    // none of them has a number there.
    struct Box
    {
        double keyLow, keyHigh, valueLow, valueHigh;
    };
    struct Index
    {
        QPointer<QCPCurve> curve; // null once the curve is gone, whatever reuses its address
        const void *storage = nullptr;
        int size = -1;
        // The revision of the curve's points the index was made for; 0: unknown.
        quint64 revision = 0;
        double firstKey = 0.0;
        double lastKey = 0.0;
        // levels[0]: a box per block of points, which also covers the first point of the next
        // block (so every line segment lies inside the box of the block where it starts);
        // levels[l + 1]: a box per group of boxes of levels[l]. The last level has at most one
        // group's worth of boxes.
        QVector<QVector<Box>> levels;
    };
    struct Found
    {
        double pointSqr; // squared distance to the nearest point
        double lineSqr; // squared distance to the points and the line
        int index;
    };

    const Index &indexFor(const QCPCurve *curve);
    static void build(const QCPCurve *curve, Index *index);
    static bool searchable(const QCPCurve *curve);
    static Found search(const Index &index, const QCPCurve *curve, const QPointF &pos,
                        bool withLine);
    static Hit libraryHitTest(const QCPCurve *curve, const QPointF &pos);

    QHash<const QCPCurve *, Index> m_indices;
};
