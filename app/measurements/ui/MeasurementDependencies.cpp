/*
 * Keeps the records of which measurements of one plot are built on which (crossings between
 * construction geometry and parallel copies) and answers dependency questions from them together
 * with the picked points and the placed drawing. basesOf gives the direct bases of one
 * measurement; builtOn and withDependents grow a set of dependents pass by pass until a pass adds
 * nothing; recalculate orders the measurements so that bases come first, then moves parallels,
 * calculates and places crossing points. The records hold QPointers, so a deleted measurement or
 * point turns into null; forget and dropGone prune such records.
 */
#include "measurements/ui/MeasurementDependencies.h"

#include "measurements/MeasurementKinds.h"
#include "measurements/ui/Measurement.h"
#include "measurements/ui/MeasurementIntersections.h"
#include "measurements/ui/ReperPoint.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The reper point whose curve each curve is, over the points of the given measurements.
QHash<const QCPCurve *, ReperPoint *> pointsByCurve(const std::list<Measurement *> &among)
{
    // Keyed by snap curve, because a picked point refers to the curve it lies on; if two points
    // share a curve, QHash::insert keeps the later one.
    QHash<const QCPCurve *, ReperPoint *> index;
    for (const Measurement *m : among) {
        for (ReperPoint *p : m->reperPointList()) {
            if (p->snapCurve())
                index.insert(p->snapCurve(), p);
        }
    }
    return index;
}

// Intersection routines can yield NaN or infinite coordinates; such points are dropped before they
// are placed.
bool isFinitePoint(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

} // namespace

// Nothing is recorded when either side is null; a repeated call appends a second record for the
// same pair.
void MeasurementDependencies::addCrossing(Measurement *owner, Measurement *partner,
                                          const QList<ReperPoint *> &points)
{
    if (!owner || !partner)
        return;
    Crossing crossing;
    crossing.owner = owner;
    crossing.partner = partner;
    for (ReperPoint *p : points)
        crossing.points.append(p);
    crossings.append(crossing);
}

void MeasurementDependencies::addParallel(Measurement *copy, Measurement *source,
                                          double distanceMillimetres)
{
    if (!copy || !source)
        return;
    parallels.append({copy, source, distanceMillimetres});
}

QVector<double> MeasurementDependencies::parallelCoefficients(const Measurement *source,
                                                              double distance)
{
    const QVector<double> c = source ? source->lineCoefficients() : QVector<double>();
    if (c.size() < 2)
        return {};
    // Shifting b by d·√(1+k²) keeps the slope and puts the lines d apart, since their
    // perpendicular distance is |Δb|/√(1+k²). Example: k = 1, b = 2, distance 3 gives b' = 2 +
    // 3·√2 ≈ 6.243. The sign of distance picks the side.
    return {c[0], c[1] + distance * std::sqrt(1.0 + c[0] * c[0])};
}

const MeasurementDependencies::Crossing *
MeasurementDependencies::crossingOf(const ReperPoint *point) const
{
    // Linear scan; the first crossing holding the point is returned.
    for (const Crossing &c : crossings) {
        for (const QPointer<ReperPoint> &p : c.points) {
            if (p == point)
                return &c;
        }
    }
    return nullptr;
}

const MeasurementDependencies::Parallel *
MeasurementDependencies::parallelOf(const Measurement *copy) const
{
    for (const Parallel &p : parallels) {
        if (p.copy == copy)
            return &p;
    }
    return nullptr;
}

// Crossing points are reper points of the owner, but they vanish with the partner as well, so they
// are counted with the partner; points already deleted are skipped.
QList<ReperPoint *> MeasurementDependencies::pointsGoingWith(const Measurement *m) const
{
    QList<ReperPoint *> points = m->reperPointList();
    for (const Crossing &c : crossings) {
        if (c.partner != m)
            continue;
        for (const QPointer<ReperPoint> &p : c.points) {
            if (p)
                points.append(p);
        }
    }
    return points;
}

QSet<Measurement *> MeasurementDependencies::basesOf(const Measurement *m,
                                                     const std::list<Measurement *> &among) const
{
    return basesOf(m, pointsByCurve(among), drawingHolder(among));
}

QSet<Measurement *>
MeasurementDependencies::basesOf(const Measurement *m,
                                 const QHash<const QCPCurve *, ReperPoint *> &pointIndex,
                                 Measurement *holder) const
{
    QSet<Measurement *> bases;
    // A parallel copy depends on its source even though it picked no point.
    if (const Parallel *p = parallelOf(m)) {
        if (p->source)
            bases.insert(p->source);
    }
    // The holder is skipped for itself, so a measurement never becomes its own base.
    if (holder && holder != m && m->measuresAgainstDrawing())
        bases.insert(holder);
    const QVector<CurvePointRef> picked = m->pickedPoints();
    for (const CurvePointRef &ref : picked) {
        ReperPoint *point = pointIndex.value(ref.curve.get());
        // Curves with no reper point, and the measurement's own reper points, create no
        // dependency.
        if (!point || point->measurement() == m)
            continue;
        bases.insert(point->measurement());
        // A crossing point depends on both lines, so its partner is added as well as its owner.
        if (const Crossing *c = crossingOf(point)) {
            if (c->partner)
                bases.insert(c->partner);
        }
    }
    return bases;
}

Measurement *MeasurementDependencies::drawingHolder(const std::list<Measurement *> &among)
{
    // Iterates from the back, so the last measurement with a drawing wins.
    for (auto it = among.crbegin(); it != among.crend(); ++it) {
        if ((*it)->comparisonDrawing())
            return *it;
    }
    return nullptr;
}

QList<Measurement *> MeasurementDependencies::builtOn(const QList<Measurement *> &changed,
                                                      const std::list<Measurement *> &among) const
{
    const QHash<const QCPCurve *, ReperPoint *> index = pointsByCurve(among);
    Measurement *const holder = drawingHolder(among);
    QHash<const Measurement *, QSet<Measurement *>> bases;
    for (const Measurement *m : among)
        bases.insert(m, basesOf(m, index, holder));
    // The changed measurements seed reached but never enter found, so they are not returned.
    QSet<Measurement *> reached(changed.cbegin(), changed.cend());
    QSet<const Measurement *> found;
    // Repeats until a pass adds nothing, so chains are followed whatever their order in among.
    // Example: A changed, B built on A, C built on B, with C listed before B: the first pass
    // reaches only B and the second reaches C.
    for (bool grown = true; grown;) {
        grown = false;
        for (Measurement *m : among) {
            if (reached.contains(m))
                continue;
            if (!bases.value(m).intersects(reached))
                continue;
            reached.insert(m);
            found.insert(m);
            grown = true;
        }
    }
    // The result follows the order of among, not the order of discovery.
    QList<Measurement *> result;
    for (Measurement *m : among) {
        if (found.contains(m))
            result.append(m);
    }
    return result;
}

// Dependents are found through the curves of the points that go, plus parallel sources, rather
// than through basesOf. The drawing holder is therefore not followed, so what is measured against
// the drawing stays.
QList<Measurement *>
MeasurementDependencies::withDependents(Measurement *m, const std::list<Measurement *> &among) const
{
    QList<Measurement *> going {m};
    QSet<const Measurement *> gone {m};
    QSet<const QCPCurve *> goneCurves;
    const auto take = [&](const Measurement *x) {
        for (const ReperPoint *p : pointsGoingWith(x)) {
            if (p->snapCurve())
                goneCurves.insert(p->snapCurve());
        }
    };
    take(m);
    for (bool grown = true; grown;) {
        grown = false;
        for (Measurement *x : among) {
            if (gone.contains(x))
                continue;
            bool builtOnGone = false;
            if (const Parallel *p = parallelOf(x))
                builtOnGone = gone.contains(p->source.data());
            const QVector<CurvePointRef> picked = x->pickedPoints();
            for (const CurvePointRef &ref : picked) {
                // One picked point on a vanishing curve is enough to take the measurement along.
                if (ref.curve && goneCurves.contains(ref.curve.get()))
                    builtOnGone = true;
            }
            if (!builtOnGone)
                continue;
            going.append(x);
            gone.insert(x);
            take(x);
            grown = true;
        }
    }
    return going;
}

void MeasurementDependencies::forget(const QList<Measurement *> &deleted)
{
    const QSet<Measurement *> gone(deleted.cbegin(), deleted.cend());
    for (auto it = crossings.begin(); it != crossings.end();) {
        // A record whose QPointer is already null counts as going.
        const bool ownerGoes = !it->owner || gone.contains(it->owner.data());
        const bool partnerGoes = !it->partner || gone.contains(it->partner.data());
        if (!ownerGoes && !partnerGoes) {
            ++it;
            continue;
        }
        // The owner stays, the other line goes: so do the points where they crossed.
        if (!ownerGoes) {
            // When the owner itself goes, its points go with it, so they are only removed from an
            // owner that stays.
            for (const QPointer<ReperPoint> &p : qAsConst(it->points)) {
                if (p)
                    it->owner->removeReperPoint(p);
            }
        }
        it = crossings.erase(it);
    }
    parallels.erase(std::remove_if(parallels.begin(), parallels.end(),
                                   [&gone](const Parallel &p) {
                                       return !p.copy || !p.source || gone.contains(p.copy.data())
                                           || gone.contains(p.source.data());
                                   }),
                    parallels.end());
}

void MeasurementDependencies::dropGone()
{
    // An empty list removes only the records whose measurements have already been deleted.
    forget({});
}

void MeasurementDependencies::placeCrossing(Crossing &crossing)
{
    Measurement *owner = crossing.owner;
    Measurement *partner = crossing.partner;
    if (!owner || !partner)
        return;
    // Partner is passed first; the order of the returned points decides which reper point gets
    // which crossing.
    QList<QPointF> points = intersectMeasurements(partner, owner);
    points.erase(std::remove_if(points.begin(), points.end(),
                                [](const QPointF &p) { return !isFinitePoint(p); }),
                 points.end());
    // Deleted point references are dropped so the count below reflects only live points.
    crossing.points.erase(std::remove_if(crossing.points.begin(), crossing.points.end(),
                                         [](const QPointer<ReperPoint> &p) { return !p; }),
                          crossing.points.end());
    // Only missing points are created, and createReperPoints appends them, so they are the last
    // missing entries of the owner's list. Example: two crossings and one live point give one new
    // point. Points are never removed when the crossings become fewer.
    const int missing = points.size() - crossing.points.size();
    if (missing > 0) {
        owner->createReperPoints(missing);
        const QList<ReperPoint *> &all = owner->reperPointList();
        for (int i = all.size() - missing; i < all.size(); ++i)
            crossing.points.append(all.at(i));
    }
    // A crossing that no longer exists keeps its point, hidden and out of reach, so that what
    // was built on it shows no value until the lines cross again.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < crossing.points.size(); ++i) {
        // A point that the owner no longer lists is left alone.
        const int index = owner->reperPointList().indexOf(crossing.points.at(i));
        if (index >= 0)
            owner->setReperPoint(index, i < points.size() ? points.at(i) : QPointF(nan, nan));
    }
}

void MeasurementDependencies::recalculate(const std::list<Measurement *> &listed,
                                          double unitsPerMillimetre,
                                          const std::function<void(Measurement *)> &done,
                                          const QSet<Measurement *> *which)
{
    // Prunes dead records first, so parallelOf and the crossings loop only meet records of live
    // measurements.
    dropGone();
    // The order is settled before anything is calculated: a receiver of done may delete
    // measurements, which are then passed over.
    QList<QPointer<Measurement>> order;
    {
        // Bases outside listed are cut away, so they cannot block a measurement from becoming
        // ready. Each round takes the first waiting measurement whose bases are all placed.
        // Example: listed [C, A] with C built on A gives the order A, C.
        QList<Measurement *> waiting(listed.cbegin(), listed.cend());
        QHash<const Measurement *, QSet<Measurement *>> bases;
        const QSet<Measurement *> all(waiting.cbegin(), waiting.cend());
        const QHash<const QCPCurve *, ReperPoint *> index = pointsByCurve(listed);
        Measurement *const holder = drawingHolder(listed);
        for (Measurement *m : waiting)
            bases.insert(m, basesOf(m, index, holder) & all);
        QSet<Measurement *> placed;
        while (!waiting.isEmpty()) {
            int next = 0;
            for (int i = 0; i < waiting.size(); ++i) {
                const QSet<Measurement *> &b = bases[waiting.at(i)];
                if (std::all_of(b.cbegin(), b.cend(),
                                [&placed](Measurement *x) { return placed.contains(x); })) {
                    next = i;
                    break;
                }
            }
            // With no measurement ready (which a loop of bases would mean) the first one goes.
            Measurement *m = waiting.takeAt(next);
            placed.insert(m);
            order.append(m);
        }
    }

    // What is not recalculated stands as it is: the crossings with it are placed at once.
    QSet<const Measurement *> due;
    for (Measurement *m : listed) {
        // Without which, every listed measurement is due.
        if (!which || which->contains(m))
            due.insert(m);
    }
    QSet<const Measurement *> calculated;
    for (const QPointer<Measurement> &m : qAsConst(order)) {
        // A measurement deleted by an earlier done call has become null and is skipped.
        if (!m || !due.contains(m))
            continue;
        // The line is moved before calculate, so the calculation already uses the source's current
        // position.
        if (const Parallel *p = parallelOf(m)) {
            const QVector<double> c
                = parallelCoefficients(p->source, p->distanceMillimetres * unitsPerMillimetre);
            if (!c.isEmpty())
                m->moveLine(c);
        }
        m->calculate();
        calculated.insert(m);
        // A crossing waits until its other line has been calculated in this run; it is placed at
        // once when the other line is not due this time.
        for (Crossing &c : crossings) {
            if (c.owner != m && c.partner != m)
                continue;
            const Measurement *other = c.owner == m ? c.partner.data() : c.owner.data();
            if (calculated.contains(other) || !due.contains(other))
                placeCrossing(c);
        }
        // m is checked again because calculate may have led to its deletion.
        if (done && m)
            done(m);
    }
}
