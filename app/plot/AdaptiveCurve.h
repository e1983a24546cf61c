#pragma once

#include <QVector>
#include <qcustomplot.h>

#include "processing/InPieces.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

// The plot curve of every trace: a QCPCurve that, before stroking its line, drops the line
// points that stay within one pixel of the last point it kept, and strokes a pixel column that
// many points fall into as that column's first, lowest, highest and last point. A trace of a
// million samples is then stroked with a few points per pixel of its path, a smooth one and a
// rough one alike. Fill, scatter symbols, selection and the hit test still see every point.
//
// For the usual trace (keys never turning back, linear axes with the key axis horizontal, no fill
// and no scatter symbols) the curve also computes its line points itself: it finds the visible
// key range by binary search and thins while it converts, so neither the samples outside the
// view are walked nor a line vector of every sample is built. Any other curve is drawn by the
// library's code with the thinning applied to its line.
//
// A curve may draw points it does not hold (setSamples): a long trace's samples are then drawn
// where they lie, scaled to the display unit as they are read, instead of being copied into the
// curve's data container (24 bytes a point) and kept a second time in the display unit.
class AdaptiveCurve : public QCPCurve
{
    Q_OBJECT

public:
    AdaptiveCurve(QCPAxis *keyAxis, QCPAxis *valueAxis);
    ~AdaptiveCurve() override;

    // Points kept outside the curve: point i is (keys[i] · keyScale, values[i] · valueScale), its
    // curve parameter i; each coordinate is the very product a stored point would hold. The
    // vectors are shared with their owner and only read.
    struct Samples
    {
        QVector<double> keys;
        QVector<double> values;
        double keyScale = 1.0;
        double valueScale = 1.0;

        int size() const { return std::min(keys.size(), values.size()); }
        double key(int i) const { return keys.at(i) * keyScale; }
        double value(int i) const { return values.at(i) * valueScale; }
    };

    // Every point of a curve read alike, from an adaptive curve's samples or from a curve's data
    // container. Valid until the curve's points change.
    class Points
    {
    public:
        explicit Points(const QCPCurve *curve);
        int size() const { return m_size; }
        double key(int i) const { return m_data ? m_data[i].key : m_keys[i] * m_keyScale; }
        double value(int i) const { return m_data ? m_data[i].value : m_values[i] * m_valueScale; }
        // Where the points lie: changes when they are replaced.
        const void *storage() const
        {
            return m_data ? static_cast<const void *>(m_data) : m_values;
        }

    private:
        const QCPCurveData *m_data = nullptr;
        const double *m_keys = nullptr;
        const double *m_values = nullptr;
        double m_keyScale = 1.0;
        double m_valueScale = 1.0;
        int m_size = 0;
    };

    // A blank curve draws nothing and is hit by no click, whatever its visibility: for points
    // that no longer match the axes and are about to be replaced.
    bool blank() const { return m_blank; }
    void setBlank(bool blank) { m_blank = blank; }

    bool thinning() const { return m_thinning; }
    void setThinning(bool enabled) { m_thinning = enabled; }

    // Off: the line points always come from the library's computation (for comparisons).
    bool fastDrawing() const { return m_fastDrawing; }
    void setFastDrawing(bool enabled) { m_fastDrawing = enabled; }

    // The line points (pixels) that are stroked for the given ones. A point is kept when it
    // leaves the 2 x 2 pixel square centred on the last kept point. A NaN point is a gap in the
    // line: it is kept (once per run) together with the last point before it, and the point after
    // it starts a new run, so a gap is never bridged and a leading NaN hides nothing.
    QVector<QPointF> thinLinePoints(const QVector<QPointF> &lines) const;

    // The line points that are stroked: a run of more than ten points in one pixel column becomes
    // the run's first, lowest, highest and last point, each with its neighbours in the run, which
    // a one-pixel pen strokes over the same pixels as the whole run; the other points are thinned
    // as above. Unchanged when thinning is off.
    QVector<QPointF> strokedLinePoints(const QVector<QPointF> &lines) const;

    // The owner of the curve's data tells the curve the revision of its points after every
    // change (any number that differs from the last one told). While the revision stays the
    // same the curve keeps a summary of its points (the lowest and highest value of every block
    // of kSummaryBlock points, whether the keys rise), and a pixel column crowded with points
    // is then stroked from the blocks' extremes instead of every point: a picture of millions of
    // points costs little more than one of thousands, with the same line points. Revision 0
    // (the default) means unknown: no summary is kept, and every draw looks at every point.
    void setDataRevision(quint64 revision)
    {
        m_dataRevision = revision;
        m_summaryIsPrefix = false;
    }
    // The same for a revision that only appended points after those of the revision before: the
    // summary then grows by the new points instead of being made anew.
    void setAppendedRevision(quint64 revision) { m_dataRevision = revision; }
    // The revision last told (0: unknown).
    quint64 dataRevision() const { return m_dataRevision; }
    // For an owner that changes the points of its curves in place (a change of unit or a turn
    // of the whole plot): a revision that no caller was handed before, in this process.
    static quint64 freshRevision();
    static constexpr int kSummaryBlock = 256;

    // The summary of a set of points, made on any thread (for points about to become the
    // curve's), and handed to the curve with the revision its points will have.
    struct Summary
    {
        quint64 revision = 0;
        // Where the points it summarizes lie (Points::storage).
        const void *storage = nullptr;
        int size = 0;
        bool rising = false;
        QVector<double> low;
        QVector<double> high;
        // A block with a NaN value.
        QVector<bool> gap;
    };
    static Summary summarize(const QVector<QCPCurveData> &points);
    // The finite points' least and greatest key and value.
    struct Bounds
    {
        double minKey = std::numeric_limits<double>::max();
        double maxKey = -std::numeric_limits<double>::max();
        double minValue = std::numeric_limits<double>::max();
        double maxValue = -std::numeric_limits<double>::max();
        // A point with no place (not finite) bounds nothing.
        void add(const QPointF &p)
        {
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                return;
            minKey = std::min(minKey, p.x());
            maxKey = std::max(maxKey, p.x());
            minValue = std::min(minValue, p.y());
            maxValue = std::max(maxValue, p.y());
        }
        void add(const Bounds &other)
        {
            if (other.any()) {
                add(QPointF(other.minKey, other.minValue));
                add(QPointF(other.maxKey, other.maxValue));
            }
        }
        bool any() const { return minKey <= maxKey; }
    };
    // Writes the n points at `points` over where they lie, place(i, points[i]) writing point i,
    // in pieces of whole summary blocks side by side, and summarizes them on the way:
    // the summary of the points written (for adoptSummary, with the revision they get), the
    // bounds of the finite ones in `bounds` when asked. A long curve's points are then read
    // once for a move and its next draw, not three times.
    template<class Place>
    static Summary moveInPlace(QCPCurveData *points, int n, const Place &place,
                               Bounds *bounds = nullptr);
    // The bounds of the curve's points as its owner knows them, for the revision it gives: a
    // framing reads them instead of the points while the revision stays the same. Null when
    // none are known for the current revision.
    void setKnownBounds(const Bounds &bounds, quint64 revision)
    {
        m_bounds = bounds;
        m_boundsRevision = revision;
    }
    const Bounds *knownBounds() const
    {
        return m_boundsRevision != 0 && m_boundsRevision == m_dataRevision ? &m_bounds : nullptr;
    }
    // A curve whose points its owner writes anew before it shows the curve again (a deviation's
    // graph): while hidden its points are not moved with the plot, only its known bounds.
    bool remadeBeforeShown() const { return m_remadeBeforeShown; }
    void setRemadeBeforeShown(bool remade) { m_remadeBeforeShown = remade; }
    static Summary summarize(const Samples &samples);
    void adoptSummary(Summary summary, quint64 revision);

    // The curve draws the samples from now on, with the revision of its points (see
    // setDataRevision) and, when it was made for them, their summary; its data container is
    // emptied. clearSamples, or setting points through the container, ends it.
    void setSamples(const Samples &samples, quint64 revision, Summary summary);
    void setSamples(const Samples &samples, quint64 revision);
    // The curve holds its points in its data container again (empty until they are set).
    void clearSamples();
    bool hasSamples() const { return m_hasSamples; }
    const Samples &samples() const { return m_samples; }
    // The curve's points, from its samples or its container.
    int pointCount() const { return m_hasSamples ? m_samples.size() : mDataContainer->size(); }
    double pointKey(int i) const;
    double pointValue(int i) const;

    // The library's one-dimensional interface, and the ranges of the points, answered from the
    // samples while the curve has them.
    int dataCount() const override;
    double dataMainKey(int index) const override;
    double dataSortKey(int index) const override;
    double dataMainValue(int index) const override;
    QCPRange dataValueRange(int index) const override;
    QPointF dataPixelPosition(int index) const override;
    QCPDataSelection selectTestRect(const QRectF &rect, bool onlySelectable) const override;
    int findBegin(double sortKey, bool expandedRange = true) const override;
    int findEnd(double sortKey, bool expandedRange = true) const override;
    QCPRange getKeyRange(bool &foundRange,
                         QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange &inKeyRange = QCPRange()) const override;

    // The library's hit test, answered by the plot's curve hit tester when the curve lies on a
    // project plot: the same distance and nearest point, found without walking every sample, so
    // a click on a long trace stays quick (the library tests every curve on every press).
    double selectTest(const QPointF &pos, bool onlySelectable,
                      QVariant *details = nullptr) const override;

protected:
    void draw(QCPPainter *painter) override;
    void drawCurveLine(QCPPainter *painter, const QVector<QPointF> &lines) const override;

private:
    // With whole set, the keys may turn back: the range is stroked whole, run by run of rising
    // keys, each column as in a rising curve; false, with nothing drawn, when a point lies far
    // outside the axis rect or has no key (as strokedWholeLine).
    template<class PointSet>
    bool strokedVisibleLine(const PointSet &data, int size, const QCPDataRange &range,
                            QVector<QPointF> *out, bool whole = false) const;
    // The stroked line of a data range whose keys may turn back (a contour with an undercut or
    // a levelled step): every point converted as it is read and handed to the reducer, with no
    // line vector of every point. False, with nothing done, when a point lies far outside the
    // axis rect (the library then moves it next to the rect first).
    template<class PointSet>
    bool strokedWholeLine(const PointSet &data, int size, const QCPDataRange &range,
                          QVector<QPointF> *out) const;
    // The library's drawing of the samples, through a copy of them in the container.
    void drawThroughContainer(QCPPainter *painter);

    // The summary of the current points; null when the revision is unknown.
    const Summary *summary() const;
    mutable Summary m_summary;
    // The summary still holds for the points it covers: only points were appended since.
    mutable bool m_summaryIsPrefix = false;
    quint64 m_dataRevision = 0;
    Samples m_samples;
    bool m_hasSamples = false;

    bool m_blank = false;
    bool m_remadeBeforeShown = false;
    Bounds m_bounds;
    quint64 m_boundsRevision = 0;
    bool m_thinning = true;
    bool m_fastDrawing = true;
};

template<class Place>
AdaptiveCurve::Summary AdaptiveCurve::moveInPlace(QCPCurveData *points, int n, const Place &place,
                                                  Bounds *bounds)
{
    constexpr int B = kSummaryBlock;
    Summary s;
    s.storage = points;
    s.size = n;
    const int blocks = (n + B - 1) / B;
    s.low.resize(blocks);
    s.high.resize(blocks);
    s.gap.resize(blocks);
    double *const lows = s.low.data();
    double *const highs = s.high.data();
    bool *const gaps = s.gap.data();
    // Whether the keys rise within each piece; between pieces it is told once all are written.
    std::atomic<bool> rising {true};
    std::mutex lock;
    Bounds all;
    QVector<int> starts;
    Algos::inPieces(
        blocks,
        [&](int firstBlock, int endBlock) {
            Bounds piece;
            bool risingHere = true;
            const int begin = firstBlock * B;
            for (int b = firstBlock; b < endBlock; ++b) {
                const int from = b * B;
                const int to = std::min(n, from + B);
                double low = 0.0;
                double high = 0.0;
                bool gap = false;
                for (int i = from; i < to; ++i) {
                    place(i, points[i]);
                    const QPointF q(points[i].key, points[i].value);
                    const double v = q.y();
                    if (i == from) {
                        low = v;
                        high = v;
                    }
                    gap |= std::isnan(v);
                    low = std::min(low, v);
                    high = std::max(high, v);
                    if (i > begin)
                        risingHere = risingHere && q.x() >= points[i - 1].key;
                    piece.add(q);
                }
                lows[b] = low;
                highs[b] = high;
                gaps[b] = gap;
            }
            if (!risingHere)
                rising = false;
            const std::lock_guard<std::mutex> guard(lock);
            starts.append(begin);
            all.add(piece);
        },
        (1 << 16) / B);
    bool up = rising && n > 0 && !std::isnan(points[0].key);
    // Where two pieces meet.
    for (const int start : qAsConst(starts))
        up = up && (start == 0 || points[start].key >= points[start - 1].key);
    s.rising = up;
    if (bounds)
        *bounds = all;
    return s;
}
