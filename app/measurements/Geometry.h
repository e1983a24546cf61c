#pragma once

#include "processing/LargePages.h"

#include <QPointF>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

// Plane geometry on contour points: the orthogonal line fit, the crossing of two fitted lines,
// the rotation of a point about a centre and the algebraic circle fit.
//
// A point range is a pair of iterators [begin, end) over points of one curve, walked in order.
// A point is anything with `key` (x) and `value` (y) members, as the plot's curve data have, or
// a QPointF. All arithmetic is in double precision; the direction of a line record and the
// centre and angle of a rotation are single precision, as the callers store them.

namespace geometry_detail {

template<typename P>
auto pointX(const P &p) -> decltype(double(p.key))
{
    return p.key;
}
template<typename P>
auto pointY(const P &p) -> decltype(double(p.value))
{
    return p.value;
}
inline double pointX(const QPointF &p)
{
    return p.x();
}
inline double pointY(const QPointF &p)
{
    return p.y();
}

// Centred second moments of a point set (plain sums over the points, not divided by n).
struct LineSums
{
    double n = 0.0;
    double mx = 0.0;
    double my = 0.0;
    double sxx = 0.0;
    double sxy = 0.0;
    double syy = 0.0;
};

// Centred moments of the circle fit, each divided by n.
struct CircleMoments
{
    double n = 0.0;
    double mx = 0.0;
    double my = 0.0;
    double mxx = 0.0;
    double myy = 0.0;
    double mxy = 0.0;
    double mxz = 0.0;
    double myz = 0.0;
    double mzz = 0.0;
};

template<typename It>
void addSums(It begin, It end, double &n, double &sx, double &sy)
{
    for (It it = begin; it != end; ++it) {
        n += 1.0;
        sx += pointX(*it);
        sy += pointY(*it);
    }
}

template<typename It>
void addLineMoments(It begin, It end, LineSums &s)
{
    for (It it = begin; it != end; ++it) {
        const double dx = pointX(*it) - s.mx;
        const double dy = pointY(*it) - s.my;
        s.sxx += dx * dx;
        s.sxy += dx * dy;
        s.syy += dy * dy;
    }
}

template<typename It>
void addCircleMoments(It begin, It end, CircleMoments &m)
{
    for (It it = begin; it != end; ++it) {
        const double x = pointX(*it) - m.mx;
        const double y = pointY(*it) - m.my;
        const double z = x * x + y * y;
        m.mxx += x * x;
        m.myy += y * y;
        m.mxy += x * y;
        m.mxz += x * z;
        m.myz += y * z;
        m.mzz += z * z;
    }
}

// A second range takes part only when both its ends are set (a default-constructed iterator,
// null for pointers, means none) and it is not empty.
template<typename It>
bool hasSecondRange(It begin2, It end2)
{
    return !(begin2 == It()) && !(end2 == It()) && !(begin2 == end2);
}

} // namespace geometry_detail

// A straight line given by one of its points and its direction.
struct LineRecord
{
    double x0 = 0.0;
    double y0 = 0.0;
    float dx = 0.0f;
    float dy = 0.0f;
};

// The unit direction of the total-least-squares line of the given centred sums, in double
// precision: the direction of the largest spread, its x component never negative. An isotropic
// or empty set has no preferred direction and gets (1, 0) when it spreads more along x than
// along y, (0, 1) otherwise.
QPointF lineDirection(const geometry_detail::LineSums &sums);

// The line record of the given centred sums: the centroid and the unit direction of the largest
// spread (the total-least-squares line). An isotropic or empty set has no preferred direction
// and gets (1, 0) when it spreads more along x than along y, (0, 1) otherwise.
LineRecord lineFromSums(const geometry_detail::LineSums &sums);

// The total-least-squares line of the points of [begin1, end1), pooled with [begin2, end2) when
// that second range is given. The record holds the centroid (NaN for no points) and a unit
// direction whose x component is never negative.
// The second range's iterators are not deduced, so that null may stand for none.
template<typename It>
LineRecord fitLineThroughCentroids(It begin1, It end1, typename std::decay<It>::type begin2 = It(),
                                   typename std::decay<It>::type end2 = It())
{
    using namespace geometry_detail;
    const bool second = hasSecondRange(begin2, end2);
    LineSums sums;
    double sx = 0.0;
    double sy = 0.0;
    addSums(begin1, end1, sums.n, sx, sy);
    if (second)
        addSums(begin2, end2, sums.n, sx, sy);
    sums.mx = sx / sums.n;
    sums.my = sy / sums.n;
    addLineMoments(begin1, end1, sums);
    if (second)
        addLineMoments(begin2, end2, sums);
    return lineFromSums(sums);
}

// Empties the vector, keeping its room for what is written next; one still shared with another
// holder (a graph drawn from it) is let go instead, as emptying it would first copy it.
template<typename T>
void emptyKeepingRoom(QVector<T> &v)
{
    if (v.isDetached())
        v.clear();
    else
        v = QVector<T>();
}

// n elements, every one of them to be written over: a vector of its own with room enough keeps
// the elements it has (they are not written twice, and a long vector is not cleared on the thread
// that asks); one shared or too small is let go first, so that its elements are not copied.
template<typename T>
void sizeForOverwrite(QVector<T> &v, int n);

// Room for at least n elements: at least twice as much as before when it must grow, so that a
// vector filled anew with a few more elements each time (a range dragged longer) grows a few
// times, not every time. An empty vector's new room is taken without copying anything; new room
// of megabytes is offered large pages, which it is faulted in by far more cheaply than page by
// page.
template<typename T>
void reserveGrowing(QVector<T> &v, int n)
{
    if (n <= v.capacity())
        return;
    const int room = int(std::min<qint64>(std::max<qint64>(n, 2 * qint64(v.capacity())),
                                          std::numeric_limits<int>::max() / int(sizeof(T))));
    if (v.isEmpty())
        v = QVector<T>();
    v.reserve(std::max(n, room));
    adviseLargePages(v.constData(), qint64(v.capacity()) * qint64(sizeof(T)));
}

template<typename T>
void sizeForOverwrite(QVector<T> &v, int n)
{
    if (!v.isDetached() || n > v.capacity())
        v = QVector<T>();
    reserveGrowing(v, n);
    v.resize(n);
}

// The deviations of the points of [begin, end) from their total-least-squares line: for every
// point in order, its x goes to xs and its signed perpendicular distance from the line to
// residuals, positive to the left of the line's direction (above a line that does not fall
// steeply). The direction is taken in double precision, so that points on an exact line give
// residuals at the rounding level of their coordinates. No points: both stay empty.
template<typename It>
void lineResiduals(It begin, It end, QVector<double> &xs, QVector<double> &residuals)
{
    using namespace geometry_detail;
    xs.clear();
    residuals.clear();
    LineSums sums;
    double sx = 0.0;
    double sy = 0.0;
    addSums(begin, end, sums.n, sx, sy);
    if (!(sums.n > 0.0))
        return;
    sums.mx = sx / sums.n;
    sums.my = sy / sums.n;
    addLineMoments(begin, end, sums);
    const QPointF d = lineDirection(sums);
    const int n = int(sums.n);
    reserveGrowing(xs, n);
    reserveGrowing(residuals, n);
    xs.resize(n);
    residuals.resize(n);
    double *x = xs.data();
    double *r = residuals.data();
    for (It it = begin; it != end; ++it, ++x, ++r) {
        *x = pointX(*it);
        *r = (pointY(*it) - sums.my) * d.x() - (*x - sums.mx) * d.y();
    }
}

// The crossing point of two lines; (NaN, NaN) when they are parallel or a direction is zero.
QPointF intersectLines(const LineRecord &a, const LineRecord &b);

// p turned by angle (radians; a positive angle turns +x towards +y) about (cx, cy). An angle of
// exactly 0 returns p unchanged.
QPointF rotatePoint(float cx, float cy, float angle, const QPointF &p);

// A turn of the plane followed by a shift, p -> R(angle)·p + shift: the motion that successive
// levellings of a contour compose into. The default is the identity.
struct RigidTransform
{
    double angle = 0.0; // radians, in (-pi, pi]; a positive angle turns +x towards +y
    QPointF shift;

    bool isIdentity() const { return angle == 0.0 && shift.isNull(); }
    // The image of p; the identity returns p unchanged.
    QPointF map(const QPointF &p) const;
    // This motion followed by the turn that rotatePoint(cx, cy, turn, ·) makes. A turn of
    // exactly 0 changes nothing, as it leaves every point in place.
    RigidTransform thenRotated(float cx, float cy, float turn) const;
    // This motion followed by next.
    RigidTransform then(const RigidTransform &next) const;
    // The motion that takes every image back to its point.
    RigidTransform inverted() const;
    // The same motion in coordinates scaled by factor (a change of unit): the turn stays, the
    // shift scales.
    RigidTransform scaled(double factor) const;
};

// A change of the plot plane that all the geometry of a contour window follows, p -> motion(scale
// · p): a change of the display unit scales the plane about the origin, a levelling turns it
// about a point, the levelling's reset moves it back. The default is the identity.
struct PlotTransform
{
    double scale = 1.0;
    RigidTransform motion;

    // A change of the display unit by factor.
    static PlotTransform scaling(double factor);
    // The turn rotatePoint(cx, cy, angle, ·) makes, point for point.
    static PlotTransform turn(float cx, float cy, float angle);
    // A rigid motion.
    static PlotTransform moving(const RigidTransform &motion);

    bool isIdentity() const { return scale == 1.0 && motion.isIdentity() && !isTurn; }
    QPointF map(const QPointF &p) const;

private:
    friend class PointMapper;
    bool isTurn = false;
    float turnX = 0.0f;
    float turnY = 0.0f;
    float turnAngle = 0.0f;
};

// A PlotTransform made ready to map many points: the cosine and sine of its turn are taken once.
// It maps every point exactly as PlotTransform::map maps it.
class PointMapper
{
public:
    explicit PointMapper(const PlotTransform &transform);

    QPointF operator()(double x, double y) const
    {
        if (still)
            return QPointF(x, y);
        if (turnsAbout) {
            const double dx = x - cx;
            const double dy = y - cy;
            return QPointF(dx * c - dy * s + cx, dx * s + dy * c + cy);
        }
        if (scale != 1.0) {
            x *= scale;
            y *= scale;
        }
        if (!turns)
            return QPointF(x + tx, y + ty);
        return QPointF(x * c - y * s + tx, x * s + y * c + ty);
    }

private:
    bool still = false; // a turn by no angle: rotatePoint leaves the point as it is
    bool turnsAbout = false; // about (cx, cy), as rotatePoint turns
    bool turns = false;
    double scale = 1.0;
    double c = 1.0;
    double s = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    double tx = 0.0;
    double ty = 0.0;
};

// Solves the circle fit for the given moments. Returns false, with a NaN centre and radius, when
// the points do not determine a circle (none, fewer than three distinct, collinear, not finite).
bool circleFromMoments(const geometry_detail::CircleMoments &moments, QPointF &centre,
                       double &radius);

// The circle that fits the points of all ranges pooled: the "hyper" algebraic fit of
// Al-Sharadqah and Chernov, its characteristic polynomial solved by Newton's method from 0. It
// is free of the small-radius bias of the Kasa and Pratt fits. Returns false and sets a NaN
// centre and radius when the points determine no circle (see circleFromMoments); callers then
// show the value as unknown.
template<typename It>
bool fitCircle(const QVector<It> &begins, const QVector<It> &ends, QPointF &centre, double &radius)
{
    using namespace geometry_detail;
    CircleMoments m;
    const int count = std::min(begins.size(), ends.size());
    double sx = 0.0;
    double sy = 0.0;
    for (int i = 0; i < count; ++i)
        addSums(begins[i], ends[i], m.n, sx, sy);
    m.mx = sx / m.n;
    m.my = sy / m.n;
    for (int i = 0; i < count; ++i)
        addCircleMoments(begins[i], ends[i], m);
    return circleFromMoments(m, centre, radius);
}

template<typename It>
bool fitCircle(It begin, It end, QPointF &centre, double &radius)
{
    return fitCircle(QVector<It> {begin}, QVector<It> {end}, centre, radius);
}

template<typename It>
bool fitCircle(It begin1, It end1, It begin2, It end2, QPointF &centre, double &radius)
{
    return fitCircle(QVector<It> {begin1, begin2}, QVector<It> {end1, end2}, centre, radius);
}

// The same fits with the centre and radius written through pointers, as the radius kinds call
// them.
template<typename It>
bool fitCircle(It begin, It end, QPointF *centre, double *radius)
{
    return fitCircle(begin, end, *centre, *radius);
}

template<typename It>
bool fitCircleToTwoRanges(It begin1, It end1, It begin2, It end2, QPointF *centre, double *radius)
{
    return fitCircle(begin1, end1, begin2, end2, *centre, *radius);
}
