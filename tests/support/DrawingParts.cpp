/*
 * Builds geometry for drawing tests: DXF fixtures, a synthetic thread profile, contours sampled
 * along an outline, and rigid motions for comparing a placed drawing with its original. outline
 * turns the entities into Stretches, each oriented to continue from the previous one's end.
 * totalLength and along then walk that chain by length. traceAlong and pointAlong share this walk,
 * so both agree on where a given length lands.
 */
#include "support/DrawingParts.h"

#include "measurements/DxfReader.h"

#include <QFile>
#include <QLineF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace testsupport {

namespace {

constexpr double kPi = 3.14159265358979323846;

// One entity of the outline as traceAlong runs it: a segment or an arc, from `from`.
struct Stretch
{
    DxfEntity entity;
    bool reversed = false;
    double length = 0.0;

    QPointF first() const { return at(0.0); }
    QPointF last() const { return at(length); }
    // s is the length from the stretch's start as it is run, and t is its fraction clamped to
    // 0..1. For a reversed stretch u flips t, so s of 0 lands on the entity's end. An arc is
    // walked by angle from startAngle, so half its length lands at startAngle plus half of
    // spanAngle.
    QPointF at(double s) const
    {
        const double t = length > 0.0 ? std::clamp(s / length, 0.0, 1.0) : 0.0;
        const double u = reversed ? 1.0 - t : t;
        if (entity.kind == DxfEntity::Line)
            return entity.start + (entity.end - entity.start) * u;
        return entity.pointAtAngle(entity.startAngle + entity.spanAngle * u);
    }
};

QVector<Stretch> outline(const DxfDrawing &drawing)
{
    QVector<Stretch> stretches;
    for (int i = 0; i < drawing.size(); ++i) {
        Stretch s;
        s.entity = drawing.entity(i);
        s.length = s.entity.kind == DxfEntity::Line
            ? QLineF(s.entity.start, s.entity.end).length()
            : s.entity.radius * s.entity.spanAngle * kPi / 180.0;
        if (!stretches.isEmpty()) {
            const QPointF meet = stretches.last().last();
            // While this test runs, reversed is still false, so at(length) and at(0) are the
            // entity's own end and start. The stretch is reversed when its end lies nearer the
            // previous stretch's last point, and the first stretch is never reversed.
            s.reversed = QLineF(s.at(s.length), meet).length() < QLineF(s.at(0.0), meet).length();
        }
        stretches.append(s);
    }
    return stretches;
}

double totalLength(const QVector<Stretch> &stretches)
{
    double total = 0.0;
    for (const Stretch &s : stretches)
        total += s.length;
    return total;
}

QPointF along(const QVector<Stretch> &stretches, double length)
{
    for (const Stretch &s : stretches) {
        // Subtracts each stretch's length until the remainder fits. A negative length clamps to
        // the first point, a length past the total falls through to the last point, and an empty
        // outline gives (0,0).
        if (length <= s.length)
            return s.at(std::max(length, 0.0));
        length -= s.length;
    }
    return stretches.isEmpty() ? QPointF() : stretches.last().last();
}

} // namespace

DxfDrawing fixtureDrawing(const QString &name, double unitFactor)
{
    QFile file(QStringLiteral(TEST_FIXTURES_DIR "/dxf/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return DxfDrawing();
    return readDxf(&file, unitFactor).drawing;
}

DxfDrawing threadProfile(double pitch, int teeth)
{
    DxfDrawing d;
    // Each tooth covers x to x + pitch with four segments; for pitch 2 the corners sit at x,
    // x+0.6, x+0.9 (height 1), x+1.7 (height 1) and x+2.
    for (int i = 0; i < teeth; ++i) {
        const double x = i * pitch;
        const QPointF corners[] = {{x, 0},
                                   {x + 0.3 * pitch, 0},
                                   {x + 0.45 * pitch, 0.5 * pitch},
                                   {x + 0.85 * pitch, 0.5 * pitch},
                                   {x + pitch, 0}};
        for (int k = 0; k + 1 < 5; ++k)
            d.append(DxfEntity::line(corners[k], corners[k + 1]));
    }
    return d;
}

QVector<QPointF> traceAlong(const DxfDrawing &drawing, int count, double noise, unsigned seed)
{
    const QVector<Stretch> stretches = outline(drawing);
    const double total = totalLength(stretches);
    std::mt19937 generator(seed);
    // The distribution needs a positive deviation, so 1 is used when noise is off; it is then
    // never sampled.
    std::normal_distribution<double> normal(0.0, noise > 0.0 ? noise : 1.0);
    QVector<QPointF> points;
    points.reserve(count);
    for (int i = 0; i < count; ++i) {
        // A step of total/(count-1) puts the first and last points on the outline's ends; count 5
        // on length 8 samples at 0, 2, 4, 6 and 8. A count of 1 gives only the start.
        QPointF p = along(stretches, count > 1 ? total * i / (count - 1) : 0.0);
        if (noise > 0.0)
            p.ry() += normal(generator);
        points.append(p);
    }
    return points;
}

QPointF pointAlong(const DxfDrawing &drawing, double length)
{
    return along(outline(drawing), length);
}

QPointF RigidMotion::map(const QPointF &p) const
{
    // Rotates the offset from pivot with the 2D rotation matrix, then adds pivot back and applies
    // the shift.
    const double a = degrees * kPi / 180.0;
    const QPointF d = p - pivot;
    return pivot
        + QPointF(d.x() * std::cos(a) - d.y() * std::sin(a),
                  d.x() * std::sin(a) + d.y() * std::cos(a))
        + shift;
}

QVector<QPointF> RigidMotion::map(const QVector<QPointF> &points) const
{
    QVector<QPointF> moved;
    moved.reserve(points.size());
    for (const QPointF &p : points)
        moved.append(map(p));
    return moved;
}

double largestMiss(const DxfDrawing &placed, const DxfDrawing &original, const RigidMotion &motion)
{
    // Drawings of different sizes cannot be compared entity by entity, so the miss is infinite.
    if (placed.size() != original.size())
        return std::numeric_limits<double>::infinity();
    // A segment's ends; an arc's centre and ends (its start stays its start through a turn).
    const auto characteristic = [](const DxfEntity &e) {
        if (e.kind == DxfEntity::Line)
            return QVector<QPointF> {e.start, e.end};
        return QVector<QPointF> {e.centre, e.pointAtAngle(e.startAngle),
                                 e.pointAtAngle(e.startAngle + e.spanAngle)};
    };
    double worst = 0.0;
    for (int i = 0; i < placed.size(); ++i) {
        const QVector<QPointF> a = characteristic(placed.entity(i));
        const QVector<QPointF> b = characteristic(original.entity(i));
        for (int k = 0; k < a.size(); ++k)
            worst = std::max(worst, QLineF(a.at(k), motion.map(b.at(k))).length());
    }
    return worst;
}

} // namespace testsupport
