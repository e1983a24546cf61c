#include "plot/AdaptiveCurve.h"

#include "plot/AxisMap.h"
#include "plot/Plot.h"
#include "processing/InPieces.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

// The thinning rule as a stream: points go in one by one, the kept ones are appended to out.
class LineThinner
{
public:
    explicit LineThinner(QVector<QPointF> *out)
        : m_out(out)
    { }

    void add(const QPointF &p)
    {
        const double x = p.x();
        const double y = p.y();
        if (std::isnan(x) || std::isnan(y)) {
            if (m_hasDropped)
                m_out->append(m_dropped);
            if (!m_out->isEmpty() && !std::isnan(m_out->constLast().x())
                && !std::isnan(m_out->constLast().y()))
                m_out->append(p);
            m_haveAnchor = false;
            m_hasDropped = false;
            return;
        }
        if (!m_haveAnchor || x > m_kx + 1 || x < m_kx - 1 || y > m_ky + 1 || y < m_ky - 1) {
            m_out->append(p);
            m_kx = x;
            m_ky = y;
            m_haveAnchor = true;
            m_hasDropped = false;
        } else {
            m_dropped = p;
            m_hasDropped = true;
        }
    }

    // Continues after points that were appended to out by someone else: p is the new anchor.
    void restartAt(const QPointF &p)
    {
        m_kx = p.x();
        m_ky = p.y();
        m_haveAnchor = true;
        m_hasDropped = false;
    }

private:
    QVector<QPointF> *m_out;
    bool m_haveAnchor = false; // false at the start and after a gap
    double m_kx = 0.0;
    double m_ky = 0.0;
    bool m_hasDropped = false; // a point was dropped since the anchor
    QPointF m_dropped;
};

// The line as it is stroked, as a stream. Consecutive points in one pixel column (the same
// integer part of x) form a run. A run of more than kFewInColumn points is stroked as its first,
// lowest, highest and last point in the order they came, each with its neighbours in the run:
// the path still enters the column where the full one enters, reaches the same lowest and
// highest point and leaves where it leaves, so with a one-pixel pen it sets the pixels that
// stroking every point sets. The neighbours are there because the stroker places the first
// pixel of a segment by the direction and last pixel of the segment before it; with them the
// segments at the column's ends and extremes follow the same segments as in the full line. A
// rough trace at full view then costs at most ten points per column however many samples fall
// into it. Shorter runs go through the thinning rule. A NaN point ends the run and is a gap, as
// for the thinning.
class LineReducer
{
public:
    explicit LineReducer(QVector<QPointF> *out)
        : m_out(out)
        , m_thinner(out)
    { }

    void add(const QPointF &p)
    {
        const double x = p.x();
        const double y = p.y();
        if (x >= m_columnLow && x < m_columnHigh && !std::isnan(y)) {
            if (m_count < kFewInColumn)
                m_run[m_count] = p;
            m_lowest.follow(p);
            m_highest.follow(p);
            if (y < m_lowest.at.y())
                m_lowest.set(m_count, m_last, p);
            if (y > m_highest.at.y())
                m_highest.set(m_count, m_last, p);
            m_beforeLast = m_last;
            m_last = p;
            ++m_count;
            return;
        }
        finish();
        if (std::isnan(x) || std::isnan(y)) {
            m_thinner.add(p);
            return;
        }
        m_columnLow = std::floor(x);
        m_columnHigh = m_columnLow + 1;
        m_run[0] = m_last = p;
        m_lowest.set(0, p, p);
        m_highest.set(0, p, p);
        m_count = 1;
    }

    // The same as adding the points point(0) to point(n - 1), given by their y (none of them NaN)
    // and a function that makes a point from its number, when all of them lie in the column of
    // the open run. Only the points the run keeps are made.
    template<class MakePoint>
    void addToRun(const double *ys, int n, const MakePoint &point)
    {
        if (n <= 0)
            return;
        for (int k = 0; k < n && m_count + k < kFewInColumn; ++k)
            m_run[m_count + k] = point(k);
        int lowest = -1;
        int highest = -1;
        double low = m_lowest.at.y();
        double high = m_highest.at.y();
        for (int k = 0; k < n; ++k) {
            const double y = ys[k];
            if (y < low) {
                low = y;
                lowest = k;
            }
            if (y > high) {
                high = y;
                highest = k;
            }
        }
        extendRun(n, lowest, highest, point);
    }

    // The same as addToRun when the caller knows the run's extremes: the lowest y of the n
    // points and the first of them that has it, and the same for the highest y. Only the points
    // the run keeps are made.
    template<class MakePoint>
    void addKnownRun(int n, double lowestY, int lowestK, double highestY, int highestK,
                     const MakePoint &point)
    {
        if (n <= 0)
            return;
        for (int k = 0; k < n && m_count + k < kFewInColumn; ++k)
            m_run[m_count + k] = point(k);
        extendRun(n, lowestY < m_lowest.at.y() ? lowestK : -1,
                  highestY > m_highest.at.y() ? highestK : -1, point);
    }

private:
    template<class MakePoint>
    void extendRun(int n, int lowest, int highest, const MakePoint &point)
    {
        m_lowest.extendBy(lowest, m_count, n, m_last, point);
        m_highest.extendBy(highest, m_count, n, m_last, point);
        m_beforeLast = n >= 2 ? point(n - 2) : m_last;
        m_last = point(n - 1);
        m_count += n;
    }

public:
    // Hands on the open run; called after the last point.
    void finish()
    {
        if (m_count > kFewInColumn) {
            // Run indices with their points, in run order, each index once.
            Kept kept;
            kept.add(0, m_run[0]);
            kept.add(1, m_run[1]);
            m_lowest.keep(&kept);
            m_highest.keep(&kept);
            kept.add(m_count - 2, m_beforeLast);
            kept.add(m_count - 1, m_last);
            kept.appendTo(m_out);
            m_thinner.restartAt(m_last);
        } else {
            for (int i = 0; i < m_count; ++i)
                m_thinner.add(m_run[i]);
        }
        m_count = 0;
        m_columnLow = m_columnHigh = kNoColumn;
    }

private:
    static constexpr int kFewInColumn = 10;
    static constexpr double kNoColumn = std::numeric_limits<double>::infinity();

    class Kept
    {
    public:
        void add(int index, const QPointF &p)
        {
            int i = m_size++;
            for (; i > 0 && m_index[i - 1] > index; --i) {
                m_index[i] = m_index[i - 1];
                m_point[i] = m_point[i - 1];
            }
            m_index[i] = index;
            m_point[i] = p;
        }
        void appendTo(QVector<QPointF> *out) const
        {
            for (int i = 0; i < m_size; ++i) {
                if (i == 0 || m_index[i] != m_index[i - 1])
                    out->append(m_point[i]);
            }
        }

    private:
        int m_size = 0;
        int m_index[kFewInColumn];
        QPointF m_point[kFewInColumn];
    };

    // The first point of the run with the lowest (or highest) y, and its neighbours.
    struct Extreme
    {
        int index = 0;
        QPointF before, at, after;
        bool afterPending = false;

        void set(int i, const QPointF &previous, const QPointF &p)
        {
            index = i;
            before = previous;
            at = p;
            afterPending = true;
        }
        void follow(const QPointF &p)
        {
            if (afterPending) {
                after = p;
                afterPending = false;
            }
        }
        // The run of `count` points grew by n points, of which the k-th (k < 0: none) is the new
        // extreme; `last` is the run's last point before them.
        template<class MakePoint>
        void extendBy(int k, int count, int n, const QPointF &last, const MakePoint &point)
        {
            if (k < 0) {
                follow(point(0));
                return;
            }
            set(count + k, k == 0 ? last : point(k - 1), point(k));
            if (k + 1 < n)
                follow(point(k + 1));
        }
        void keep(Kept *kept) const
        {
            if (index > 0)
                kept->add(index - 1, before);
            kept->add(index, at);
            if (!afterPending)
                kept->add(index + 1, after);
        }
    };

    QVector<QPointF> *m_out;
    LineThinner m_thinner;
    double m_columnLow = kNoColumn; // the open run's column is [low, high)
    double m_columnHigh = kNoColumn;
    int m_count = 0;
    QPointF m_run[kFewInColumn]; // the run's first points
    Extreme m_lowest, m_highest;
    QPointF m_beforeLast, m_last;
};

// Beyond this many pixels outside the axis rect a line point is left to the library, which
// moves such points next to the rect before they reach the painter.
constexpr double kFarOutside = 1e5;

} // namespace

AdaptiveCurve::AdaptiveCurve(QCPAxis *keyAxis, QCPAxis *valueAxis)
    : QCPCurve(keyAxis, valueAxis)
{ }

AdaptiveCurve::~AdaptiveCurve() = default;

QVector<QPointF> AdaptiveCurve::thinLinePoints(const QVector<QPointF> &lines) const
{
    if (!m_thinning || lines.size() <= 2)
        return lines;
    QVector<QPointF> result;
    result.reserve(lines.size());
    LineThinner thinner(&result);
    for (const QPointF &p : lines)
        thinner.add(p);
    return result;
}

QVector<QPointF> AdaptiveCurve::strokedLinePoints(const QVector<QPointF> &lines) const
{
    if (!m_thinning || lines.size() <= 2)
        return lines;
    QVector<QPointF> result;
    result.reserve(lines.size());
    LineReducer reducer(&result);
    for (const QPointF &p : lines)
        reducer.add(p);
    reducer.finish();
    return result;
}

void AdaptiveCurve::drawCurveLine(QCPPainter *painter, const QVector<QPointF> &lines) const
{
    QCPCurve::drawCurveLine(painter, strokedLinePoints(lines));
}

namespace {

// The points of a curve's container, and samples scaled as they are read: the two ways a curve
// holds its points, read alike by the drawing below.
struct ContainerPointSet
{
    const QCPCurveData *data;
    double key(int i) const { return data[i].key; }
    double value(int i) const { return data[i].value; }
};

struct SamplePointSet
{
    const double *keys;
    const double *values;
    double keyScale;
    double valueScale;
    double key(int i) const { return keys[i] * keyScale; }
    double value(int i) const { return values[i] * valueScale; }
};

SamplePointSet pointSetOf(const AdaptiveCurve::Samples &samples)
{
    return {samples.keys.constData(), samples.values.constData(), samples.keyScale,
            samples.valueScale};
}

// Summarizes the points, or, with `from` above 0, extends the summary of the first `from` of
// them (made before more were appended) to all of them.
template<class PointSet>
void summarizePoints(const PointSet &data, int size, const void *storage, AdaptiveCurve::Summary *s,
                     int from = 0)
{
    constexpr int B = AdaptiveCurve::kSummaryBlock;
    s->storage = storage;
    s->size = size;
    // The points of a long curve (a contour of millions, turned or drawn in another unit) are
    // summarized in pieces side by side: whether the keys rise piece by piece, the blocks each
    // from their own points.
    std::atomic<bool> rising {from > 0 ? s->rising : size > 0 && !std::isnan(data.key(0))};
    const int start = std::max(from, 1);
    Algos::inPieces(std::max(size - start, 0), [&data, &rising, start](int first, int end) {
        bool piece = true;
        for (int i = start + first; i < start + end && piece; ++i)
            piece = data.key(i) >= data.key(i - 1);
        if (!piece)
            rising = false;
    });
    s->rising = rising;
    const int blocks = (size + B - 1) / B;
    s->low.resize(blocks);
    s->high.resize(blocks);
    s->gap.resize(blocks);
    double *const lows = s->low.data();
    double *const highs = s->high.data();
    bool *const gaps = s->gap.data();
    // The last block of the points summarized before may have grown.
    const int firstBlock = from / B;
    Algos::inPieces(
        blocks - firstBlock,
        [&data, lows, highs, gaps, firstBlock, size](int first, int end) {
            for (int b = firstBlock + first; b < firstBlock + end; ++b) {
                const int begin = b * B;
                const int stop = std::min(size, begin + B);
                double low = data.value(begin);
                double high = low;
                bool gap = false;
                for (int i = begin; i < stop; ++i) {
                    const double v = data.value(i);
                    gap |= std::isnan(v);
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
                lows[b] = low;
                highs[b] = high;
                gaps[b] = gap;
            }
        },
        (1 << 16) / B);
}

} // namespace

AdaptiveCurve::Points::Points(const QCPCurve *curve)
{
    if (!curve)
        return;
    const auto *adaptive = qobject_cast<const AdaptiveCurve *>(curve);
    if (adaptive && adaptive->m_hasSamples) {
        const Samples &samples = adaptive->m_samples;
        m_size = samples.size();
        m_keys = samples.keys.constData();
        m_values = samples.values.constData();
        m_keyScale = samples.keyScale;
        m_valueScale = samples.valueScale;
        return;
    }
    const QCPCurveDataContainer &points = *curve->data();
    m_size = points.size();
    if (m_size > 0)
        m_data = &*points.constBegin();
}

AdaptiveCurve::Summary AdaptiveCurve::summarize(const QVector<QCPCurveData> &points)
{
    Summary s;
    summarizePoints(ContainerPointSet {points.constData()}, points.size(), points.constData(), &s);
    return s;
}

AdaptiveCurve::Summary AdaptiveCurve::summarize(const Samples &samples)
{
    Summary s;
    summarizePoints(pointSetOf(samples), samples.size(), samples.values.constData(), &s);
    return s;
}

quint64 AdaptiveCurve::freshRevision()
{
    // Far above the revisions an owner counts from 1 itself, so the two never meet.
    static std::atomic<quint64> last {quint64(1) << 62};
    return ++last;
}

void AdaptiveCurve::adoptSummary(Summary summary, quint64 revision)
{
    summary.revision = revision;
    m_summary = std::move(summary);
    m_dataRevision = revision;
    m_summaryIsPrefix = true;
}

void AdaptiveCurve::setSamples(const Samples &samples, quint64 revision, Summary summary)
{
    m_samples = samples;
    m_hasSamples = true;
    // The points held before are let go (their last holder may give their memory back).
    if (!mDataContainer->isEmpty())
        setData(QSharedPointer<QCPCurveDataContainer>::create());
    m_dataRevision = revision;
    m_summaryIsPrefix = false;
    if (summary.storage == samples.values.constData() && summary.size == samples.size())
        adoptSummary(std::move(summary), revision);
}

void AdaptiveCurve::setSamples(const Samples &samples, quint64 revision)
{
    setSamples(samples, revision, Summary());
}

void AdaptiveCurve::clearSamples()
{
    m_samples = Samples();
    m_hasSamples = false;
}

double AdaptiveCurve::pointKey(int i) const
{
    return m_hasSamples ? m_samples.key(i) : (mDataContainer->constBegin() + i)->key;
}

double AdaptiveCurve::pointValue(int i) const
{
    return m_hasSamples ? m_samples.value(i) : (mDataContainer->constBegin() + i)->value;
}

int AdaptiveCurve::dataCount() const
{
    return m_hasSamples ? m_samples.size() : QCPCurve::dataCount();
}

double AdaptiveCurve::dataMainKey(int index) const
{
    if (!m_hasSamples)
        return QCPCurve::dataMainKey(index);
    return index >= 0 && index < m_samples.size() ? m_samples.key(index) : 0.0;
}

double AdaptiveCurve::dataSortKey(int index) const
{
    if (!m_hasSamples)
        return QCPCurve::dataSortKey(index);
    // The curve parameter of a sample is its index.
    return index >= 0 && index < m_samples.size() ? double(index) : 0.0;
}

double AdaptiveCurve::dataMainValue(int index) const
{
    if (!m_hasSamples)
        return QCPCurve::dataMainValue(index);
    return index >= 0 && index < m_samples.size() ? m_samples.value(index) : 0.0;
}

QCPRange AdaptiveCurve::dataValueRange(int index) const
{
    if (!m_hasSamples)
        return QCPCurve::dataValueRange(index);
    if (index < 0 || index >= m_samples.size())
        return QCPRange(0.0, 0.0);
    const double value = m_samples.value(index);
    return QCPRange(value, value);
}

QPointF AdaptiveCurve::dataPixelPosition(int index) const
{
    if (!m_hasSamples)
        return QCPCurve::dataPixelPosition(index);
    if (index < 0 || index >= m_samples.size())
        return QPointF();
    return coordsToPixels(m_samples.key(index), m_samples.value(index));
}

QCPDataSelection AdaptiveCurve::selectTestRect(const QRectF &rect, bool onlySelectable) const
{
    if (!m_hasSamples)
        return QCPCurve::selectTestRect(rect, onlySelectable);
    // As the library does for a curve: every point in order, the runs inside the rectangle.
    QCPDataSelection result;
    const int size = m_samples.size();
    if ((onlySelectable && mSelectable == QCP::stNone) || size == 0 || !mKeyAxis || !mValueAxis)
        return result;
    double key1, value1, key2, value2;
    pixelsToCoords(rect.topLeft(), key1, value1);
    pixelsToCoords(rect.bottomRight(), key2, value2);
    const QCPRange keyRange(key1, key2);
    const QCPRange valueRange(value1, value2);
    int segmentBegin = -1;
    for (int i = 0; i < size; ++i) {
        const bool inside
            = valueRange.contains(m_samples.value(i)) && keyRange.contains(m_samples.key(i));
        if (segmentBegin == -1) {
            if (inside)
                segmentBegin = i;
        } else if (!inside) {
            result.addDataRange(QCPDataRange(segmentBegin, i), false);
            segmentBegin = -1;
        }
    }
    if (segmentBegin != -1)
        result.addDataRange(QCPDataRange(segmentBegin, size), false);
    result.simplify();
    return result;
}

int AdaptiveCurve::findBegin(double sortKey, bool expandedRange) const
{
    if (!m_hasSamples)
        return QCPCurve::findBegin(sortKey, expandedRange);
    // The curve parameter of sample i is i: the first index not below sortKey (a lower bound),
    // one lower for the expanded range.
    const int size = m_samples.size();
    int it = 0;
    if (sortKey > double(size - 1))
        it = size;
    else if (sortKey > 0.0)
        it = int(std::ceil(sortKey));
    if (expandedRange && it > 0)
        --it;
    return it;
}

int AdaptiveCurve::findEnd(double sortKey, bool expandedRange) const
{
    if (!m_hasSamples)
        return QCPCurve::findEnd(sortKey, expandedRange);
    // The first index above sortKey (an upper bound), one higher for the expanded range.
    const int size = m_samples.size();
    int it = size;
    if (sortKey < 0.0)
        it = 0;
    else if (sortKey < double(size - 1))
        it = int(std::floor(sortKey)) + 1;
    if (expandedRange && it < size)
        ++it;
    return it;
}

namespace {

// The range of the keys of the points with a value, or of their values (with keys inside
// inKeyRange unless it is empty), in a sign domain: as the library's data container finds them.
template<class Coordinate, class Counts>
QCPRange rangeOf(int size, Coordinate coordinate, Counts counts, bool &foundRange,
                 QCP::SignDomain signDomain)
{
    QCPRange range;
    bool haveLower = false;
    bool haveUpper = false;
    for (int i = 0; i < size; ++i) {
        if (!counts(i))
            continue;
        const double current = coordinate(i);
        if (std::isnan(current))
            continue;
        const bool inDomain = signDomain == QCP::sdBoth
            || (signDomain == QCP::sdNegative ? current < 0 : current > 0);
        if (!inDomain)
            continue;
        if (current < range.lower || !haveLower) {
            range.lower = current;
            haveLower = true;
        }
        if (current > range.upper || !haveUpper) {
            range.upper = current;
            haveUpper = true;
        }
    }
    foundRange = haveLower && haveUpper;
    return range;
}

} // namespace

QCPRange AdaptiveCurve::getKeyRange(bool &foundRange, QCP::SignDomain inSignDomain) const
{
    if (!m_hasSamples)
        return QCPCurve::getKeyRange(foundRange, inSignDomain);
    const Samples &s = m_samples;
    return rangeOf(
        s.size(), [&s](int i) { return s.key(i); }, [&s](int i) { return !std::isnan(s.value(i)); },
        foundRange, inSignDomain);
}

QCPRange AdaptiveCurve::getValueRange(bool &foundRange, QCP::SignDomain inSignDomain,
                                      const QCPRange &inKeyRange) const
{
    if (!m_hasSamples)
        return QCPCurve::getValueRange(foundRange, inSignDomain, inKeyRange);
    const Samples &s = m_samples;
    const bool restrict = inKeyRange != QCPRange();
    return rangeOf(
        s.size(), [&s](int i) { return s.value(i); },
        [&s, &inKeyRange, restrict](int i) {
            const double key = s.key(i);
            return !restrict || !(key < inKeyRange.lower || key > inKeyRange.upper);
        },
        foundRange, inSignDomain);
}

const AdaptiveCurve::Summary *AdaptiveCurve::summary() const
{
    const int size = pointCount();
    if (m_dataRevision == 0 || size == 0)
        return nullptr;
    const void *storage = m_hasSamples ? static_cast<const void *>(m_samples.values.constData())
                                       : static_cast<const void *>(&*mDataContainer->constBegin());
    Summary &s = m_summary;
    // A summary made for other points (or handed over for points that then moved) is made anew;
    // one of points that only had more appended grows by them.
    if (s.revision == m_dataRevision && s.storage == storage && s.size == size)
        return &s;
    const int from = m_summaryIsPrefix && s.revision != 0 && s.storage == storage && s.size <= size
        ? s.size
        : 0;
    s.revision = m_dataRevision;
    if (m_hasSamples)
        summarizePoints(pointSetOf(m_samples), size, storage, &s, from);
    else
        summarizePoints(ContainerPointSet {&*mDataContainer->constBegin()}, size, storage, &s,
                        from);
    m_summaryIsPrefix = true;
    return &s;
}

// The stroked line of the data range inside the visible key range, plus the crossings of the
// visible key bounds. False when this curve's data or axes do not allow the shortcut.
template<class PointSet>
bool AdaptiveCurve::strokedVisibleLine(const PointSet &data, int size, const QCPDataRange &range,
                                       QVector<QPointF> *out, bool whole) const
{
    const int begin = std::max(range.begin(), 0);
    const int end = std::min(range.end(), size);
    out->clear();
    if (end - begin <= 0)
        return true;

    const AxisMap keyMap(mKeyAxis.data());
    const AxisMap valueMap(mValueAxis.data());
    const QCPRange keyRange = mKeyAxis->range();
    const QRect rect = mKeyAxis->axisRect()->rect();
    const double valueLow = rect.top() - kFarOutside;
    const double valueHigh = rect.bottom() + kFarOutside;
    // The first sample at or after the lower bound, and the first after the upper bound (as
    // std::lower_bound and std::upper_bound find them).
    const auto bound = [&data](int from, int to, const auto &before) {
        for (int count = to - from; count > 0;) {
            const int half = count / 2;
            if (before(data.key(from + half))) {
                from += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        return from;
    };
    int first = begin;
    int last = end;
    if (!whole) {
        first = bound(begin, end, [&keyRange](double key) { return key < keyRange.lower; });
        last = bound(begin, end, [&keyRange](double key) { return !(keyRange.upper < key); });
    }

    if (end - begin <= 2) {
        if (whole)
            return false;
        first = begin;
        last = end;
    }
    out->reserve(std::min(last - first + 2, 4 * (rect.width() + rect.height()) + 16));
    LineReducer reducer(out);
    QVector<QPointF> few; // for two points or fewer, which are stroked as they are
    const bool direct = end - begin <= 2 || !m_thinning;
    if (whole && direct)
        return false;
    auto put = [&](double key, double value) {
        const double y = valueMap(value);
        if (y < valueLow || y > valueHigh)
            return false;
        const QPointF p(keyMap(key), y);
        if (direct)
            few.append(p);
        else
            reducer.add(p);
        return true;
    };
    auto crossing = [&](int outside, int inside, double edge) {
        const double aKey = data.key(outside);
        const double aValue = data.value(outside);
        const double bKey = data.key(inside);
        const double bValue = data.value(inside);
        const double value = aValue + (bValue - aValue) * (edge - aKey) / (bKey - aKey);
        return put(edge, value);
    };

    if (first > begin && first < end && !crossing(first - 1, first, keyRange.lower))
        return false;
    if (direct) {
        for (int i = first; i < last; ++i) {
            if (!put(data.key(i), data.value(i)))
                return false;
        }
    } else {
        // Column by column: the end of a column's samples is found by a galloping search on
        // the keys (the pixel of a key moves one way as the key rises: right, or left on a
        // reversed axis, so once a sample leaves the column all later ones are outside it too),
        // and a column crowded with samples is handed to the reducer whole, its points made only
        // where they are kept.
        QVector<double> ys;
        const Summary *known = summary();
        constexpr int B = kSummaryBlock;
        // A crowded column [from, to) whose first point lies at pixel x, stroked from the
        // summary: the values' extremes come from the blocks, the pixels of the run's extremes
        // are those of the extreme values (the conversion never reverses an order), and their
        // first points are looked for only in the blocks that hold them. The reducer gets what
        // it would get point by point. False, with nothing done, when a value is NaN or far
        // outside the plot: the column then takes the plain way.
        auto knownColumn = [&](int from, int to, double x) {
            const double y0 = valueMap(data.value(from));
            if (!(y0 >= valueLow && y0 <= valueHigh))
                return false;
            const int next = from + 1;
            const int headEnd = std::min(to, (next + B - 1) / B * B);
            const int tailBegin = std::max(headEnd, to / B * B);
            double vLow = std::numeric_limits<double>::infinity();
            double vHigh = -vLow;
            const auto scan = [&](int a, int b) {
                for (int k = a; k < b; ++k) {
                    const double v = data.value(k);
                    if (std::isnan(v))
                        return false;
                    vLow = std::min(vLow, v);
                    vHigh = std::max(vHigh, v);
                }
                return true;
            };
            if (!scan(next, headEnd))
                return false;
            for (int b = headEnd / B; b < tailBegin / B; ++b) {
                if (known->gap.at(b))
                    return false;
                vLow = std::min(vLow, known->low.at(b));
                vHigh = std::max(vHigh, known->high.at(b));
            }
            if (!scan(tailBegin, to))
                return false;
            const double pa = valueMap(vLow);
            const double pb = valueMap(vHigh);
            const double lowestY = std::min(pa, pb);
            const double highestY = std::max(pa, pb);
            if (!(lowestY >= valueLow && highestY <= valueHigh))
                return false;
            // The first point of the run at the pixel y that is the run's lowest (or highest).
            const auto firstAt = [&](double target, bool lowest) {
                for (int k = next; k < headEnd; ++k) {
                    if (valueMap(data.value(k)) == target)
                        return k;
                }
                for (int b = headEnd / B; b < tailBegin / B; ++b) {
                    const double ya = valueMap(known->low.at(b));
                    const double yb = valueMap(known->high.at(b));
                    if ((lowest ? std::min(ya, yb) : std::max(ya, yb)) != target)
                        continue;
                    for (int k = b * B; k < (b + 1) * B; ++k) {
                        if (valueMap(data.value(k)) == target)
                            return k;
                    }
                }
                for (int k = tailBegin; k < to; ++k) {
                    if (valueMap(data.value(k)) == target)
                        return k;
                }
                return -1;
            };
            const int lowestAt = firstAt(lowestY, true);
            const int highestAt = firstAt(highestY, false);
            if (lowestAt < 0 || highestAt < 0)
                return false;
            reducer.add(QPointF(x, y0));
            reducer.addKnownRun(
                to - next, lowestY, lowestAt - next, highestY, highestAt - next, [&](int k) {
                    return QPointF(keyMap(data.key(next + k)), valueMap(data.value(next + k)));
                });
            return true;
        };
        // A run of rising keys [i, runEnd): its pixels move one way, so the columns below are
        // found as in a rising curve. Stroked whole, a run's pixels lie between those of its
        // ends, which must lie near the rect (a NaN key fails too).
        const double keyLow = rect.left() - kFarOutside;
        const double keyHigh = rect.right() + kFarOutside;
        int i = first;
        int runEnd = last;
        const auto nextRun = [&]() {
            if (!whole)
                return true;
            runEnd = i + 1;
            while (runEnd < last && data.key(runEnd) >= data.key(runEnd - 1))
                ++runEnd;
            const double a = keyMap(data.key(i));
            const double b = keyMap(data.key(runEnd - 1));
            return a >= keyLow && a <= keyHigh && b >= keyLow && b <= keyHigh;
        };
        if (i < last && !nextRun())
            return false;
        while (i < last) {
            if (i == runEnd && !nextRun())
                return false;
            const double x = keyMap(data.key(i));
            const double columnLow = std::floor(x);
            const double columnHigh = columnLow + 1;
            auto outside = [&](int k) {
                const double xk = keyMap(data.key(k));
                return xk < columnLow || xk >= columnHigh;
            };
            int step = 1;
            int inside = i; // the last sample known to lie in the column
            int beyond = runEnd; // the first sample known to lie beyond it, or the run's end
            while (inside + step < runEnd) {
                if (outside(inside + step)) {
                    beyond = inside + step;
                    break;
                }
                inside += step;
                step *= 2;
            }
            while (beyond - inside > 1) {
                const int middle = inside + (beyond - inside) / 2;
                if (outside(middle))
                    beyond = middle;
                else
                    inside = middle;
            }
            const int end = beyond;
            if (known && end - i > 2 * B && knownColumn(i, end, x)) {
                i = end;
                continue;
            }
            bool gap = false;
            if (end - i > 2) {
                // Two plain passes (the pixels, then one test of them all) instead of a test
                // after every pixel: the compiler makes both a few instructions per sample.
                const int n = end - i;
                ys.resize(n);
                double *y = ys.data();
                for (int k = 0; k < n; ++k)
                    y[k] = valueMap(data.value(i + k));
                bool allInside = true;
                for (int k = 0; k < n; ++k)
                    allInside &= (y[k] >= valueLow) & (y[k] <= valueHigh);
                if (!allInside) {
                    // A NaN fails the test too: it is a gap, which the reducer takes point by
                    // point.
                    for (int k = 0; k < n; ++k) {
                        if (y[k] < valueLow || y[k] > valueHigh)
                            return false;
                        gap |= std::isnan(y[k]);
                    }
                }
            }
            if (end - i <= 2 || gap) {
                for (int k = i; k < end; ++k) {
                    if (!put(data.key(k), data.value(k)))
                        return false;
                }
            } else {
                // The first sample opens the run (or joins the one the crossing opened), the
                // others join it.
                reducer.add(QPointF(x, ys[0]));
                const int from = i + 1;
                reducer.addToRun(ys.constData() + 1, end - from, [&](int k) {
                    return QPointF(keyMap(data.key(from + k)), ys[k + 1]);
                });
            }
            i = end;
        }
    }
    if (last < end && last > begin && !crossing(last, last - 1, keyRange.upper))
        return false;
    if (direct)
        *out = few;
    else
        reducer.finish();
    return true;
}

template<class PointSet>
bool AdaptiveCurve::strokedWholeLine(const PointSet &data, int size, const QCPDataRange &range,
                                     QVector<QPointF> *out) const
{
    const int begin = std::max(range.begin(), 0);
    const int end = std::min(range.end(), size);
    out->clear();
    // Two points or fewer are stroked as they are, which the library does.
    if (end - begin <= 2)
        return false;
    const AxisMap keyMap(mKeyAxis.data());
    const AxisMap valueMap(mValueAxis.data());
    const QRect rect = mKeyAxis->axisRect()->rect();
    const double keyLow = rect.left() - kFarOutside;
    const double keyHigh = rect.right() + kFarOutside;
    const double valueLow = rect.top() - kFarOutside;
    const double valueHigh = rect.bottom() + kFarOutside;
    out->reserve(std::min(end - begin, 4 * (rect.width() + rect.height()) + 16));
    LineReducer reducer(out);
    for (int i = begin; i < end; ++i) {
        const double x = keyMap(data.key(i));
        const double y = valueMap(data.value(i));
        // A NaN value passes (a gap, which the reducer keeps); a point far out does not, nor a
        // point without a key.
        if (std::isnan(x) || x < keyLow || x > keyHigh || y < valueLow || y > valueHigh) {
            out->clear();
            return false;
        }
        reducer.add(QPointF(x, y));
    }
    reducer.finish();
    return true;
}

void AdaptiveCurve::draw(QCPPainter *painter)
{
    if (m_blank)
        return;
    const bool simple = m_fastDrawing && m_thinning && mKeyAxis && mValueAxis
        && mScatterStyle.isNone() && (mBrush.style() == Qt::NoBrush || mBrush.color().alpha() == 0)
        && mKeyAxis->orientation() == Qt::Horizontal && mKeyAxis->scaleType() == QCPAxis::stLinear
        && mValueAxis->scaleType() == QCPAxis::stLinear && mKeyAxis->range().size() > 0
        && mValueAxis->range().size() > 0;
    const int size = pointCount();
    if (!simple || size == 0) {
        drawThroughContainer(painter);
        return;
    }

    // The visible points are found by their keys only when the keys never fall; a NaN key fails
    // the test too.
    bool rising = true;
    if (const Summary *known = summary()) {
        rising = known->rising;
    } else {
        const Points data(this);
        for (int i = 1; i < size; ++i)
            rising &= data.key(i) >= data.key(i - 1);
        rising &= !std::isnan(data.key(0));
    }

    // As the library draws: unselected segments reach over to the neighbouring selected points.
    QList<QCPDataRange> selectedSegments, unselectedSegments, allSegments;
    getDataSegments(selectedSegments, unselectedSegments);
    allSegments << unselectedSegments << selectedSegments;
    QVector<QVector<QPointF>> lines(allSegments.size());
    for (int i = 0; i < allSegments.size(); ++i) {
        const bool selected = i >= unselectedSegments.size();
        const QCPDataRange range = selected ? allSegments.at(i) : allSegments.at(i).adjusted(-1, 1);
        bool made = false;
        if (rising) {
            made = m_hasSamples
                ? strokedVisibleLine(pointSetOf(m_samples), size, range, &lines[i])
                : strokedVisibleLine(ContainerPointSet {&*mDataContainer->constBegin()}, size,
                                     range, &lines[i]);
        } else {
            // Keys that turn back: the visible ones cannot be found by their keys, so every
            // point of the range is looked at, but only what is stroked is kept: run by run of
            // rising keys, column by column, or point by point when that cannot be done.
            made = m_hasSamples
                ? strokedVisibleLine(pointSetOf(m_samples), size, range, &lines[i], true)
                    || strokedWholeLine(pointSetOf(m_samples), size, range, &lines[i])
                : strokedVisibleLine(ContainerPointSet {&*mDataContainer->constBegin()}, size,
                                     range, &lines[i], true)
                    || strokedWholeLine(ContainerPointSet {&*mDataContainer->constBegin()}, size,
                                        range, &lines[i]);
        }
        if (!made) {
            drawThroughContainer(painter);
            return;
        }
    }
    if (mLineStyle != lsNone) {
        for (int i = 0; i < allSegments.size(); ++i) {
            const bool selected = i >= unselectedSegments.size();
            painter->setPen(selected && mSelectionDecorator ? mSelectionDecorator->pen() : mPen);
            painter->setBrush(Qt::NoBrush);
            // Already reduced: stroke through the library's line drawing.
            QCPCurve::drawCurveLine(painter, lines[i]);
        }
    }
    if (mSelectionDecorator)
        mSelectionDecorator->drawDecoration(painter, selection());
}

void AdaptiveCurve::drawThroughContainer(QCPPainter *painter)
{
    if (!m_hasSamples) {
        QCPCurve::draw(painter);
        return;
    }
    // Drawn as the library draws points it holds (a picture the curve does not compute itself,
    // such as one with scatter symbols): the samples are copied for it and let go after it.
    QVector<QCPCurveData> points(m_samples.size());
    for (int i = 0; i < points.size(); ++i)
        points[i] = QCPCurveData(i, m_samples.key(i), m_samples.value(i));
    mDataContainer->set(points, true);
    QCPCurve::draw(painter);
    mDataContainer->clear();
}

double AdaptiveCurve::selectTest(const QPointF &pos, bool onlySelectable, QVariant *details) const
{
    if (m_blank || (onlySelectable && mSelectable == QCP::stNone))
        return -1.0;
    auto *plot = qobject_cast<Plot *>(mParentPlot);
    if (!plot)
        return QCPCurve::selectTest(pos, onlySelectable, details);
    const CurveHitTester::Hit hit = plot->curveHitTest(this, pos);
    if (hit.distance < 0.0)
        return -1.0;
    if (details)
        details->setValue(QCPDataSelection(QCPDataRange(hit.index, hit.index + 1)));
    return hit.distance;
}
