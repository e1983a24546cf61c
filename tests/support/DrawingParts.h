#pragma once

#include "measurements/DxfDrawing.h"

#include <QPointF>
#include <QString>
#include <QVector>

namespace testsupport {

// The drawing of tests/fixtures/dxf/<name>, its millimetres multiplied by unitFactor; empty when
// the file cannot be read.
DxfDrawing fixtureDrawing(const QString &name, double unitFactor = 1.0);

// A trapezoidal thread profile along x from the origin: `teeth` teeth of the given pitch, each a
// root of 0.3 pitch, a rising flank to a crest of 0.4 pitch at half a pitch high and a falling
// flank (a drawing of segments only, in file order along the profile).
DxfDrawing threadProfile(double pitch, int teeth);

// A contour traced along the drawing's outline: `count` points at equal steps of length along
// its entities in file order, each entity run from the end that meets the one before (the first
// from its start), both ends of the outline included. noise: the standard deviation of normal
// noise added to every y (in the drawing's unit), drawn from a generator seeded with `seed`.
QVector<QPointF> traceAlong(const DxfDrawing &drawing, int count, double noise = 0.0,
                            unsigned seed = 1);

// The point at `length` along the outline as traceAlong runs it (clamped to its ends).
QPointF pointAlong(const DxfDrawing &drawing, double length);

// A rigid motion: turned by `degrees` counter-clockwise about `pivot`, then shifted.
struct RigidMotion
{
    double degrees = 0.0;
    QPointF pivot;
    QPointF shift;

    QPointF map(const QPointF &p) const;
    QVector<QPointF> map(const QVector<QPointF> &points) const;
};

// The farthest the ends of `placed`'s entities (and an arc's centre) lie from those of
// `original` moved by `motion`, entity by entity: 0 when placed is original moved so.
double largestMiss(const DxfDrawing &placed, const DxfDrawing &original, const RigidMotion &motion);

} // namespace testsupport
