/*
 * Holds one plot's display unit and its accumulated levelling, stored in millimetres so that it
 * survives unit changes. Each change to either bumps the revision and returns the PlotTransform
 * that moves everything already drawn. of() makes the frame a direct child of its plot, so later
 * calls find the same object.
 */
#include "measurements/ui/PlotFrame.h"

#include "core/DisplayUnits.h"
#include "core/Settings.h"

#include <qcustomplot.h>

namespace {

bool isKnownUnit(int unit)
{
    // A unit is known exactly when it has a non-empty suffix.
    return !unitSuffixOf(unit).isEmpty();
}

} // namespace

PlotFrame::PlotFrame(QObject *parent, int unit)
    : QObject(parent)
    // A unit the program does not know is the settings' default: millimetres.
    , m_unit(isKnownUnit(unit) ? unit : MillimetreUnit)
{ }

PlotFrame *PlotFrame::of(QCustomPlot *plot)
{
    if (!plot)
        return nullptr;
    // Only direct children are searched, so a frame belonging to a nested object is never mistaken
    // for this plot's frame.
    if (auto *frame = plot->findChild<PlotFrame *>(QString(), Qt::FindDirectChildrenOnly))
        return frame;
    return new PlotFrame(plot, Settings::instance()->view.axis_unit);
}

const PlotFrame &PlotFrame::unframed()
{
    static const PlotFrame frame(nullptr, MillimetreUnit);
    return frame;
}

QString PlotFrame::unitText() const
{
    return unitSuffixOf(m_unit);
}

double PlotFrame::unitsPerMillimetre() const
{
    return unitsPerMillimetreOf(m_unit);
}

double PlotFrame::unitsPerMicrometre() const
{
    return unitsPerMicrometreOf(m_unit);
}

double PlotFrame::micrometresPerUnit() const
{
    return micrometresPerUnitOf(m_unit);
}

PlotTransform PlotFrame::setUnit(int unit)
{
    if (!isKnownUnit(unit) || unit == m_unit)
        return PlotTransform();
    // The ratio of new to old units per millimetre; for example, 1 per millimetre to 1000 gives a
    // factor of 1000.
    const double factor = unitsPerMillimetreOf(unit) / unitsPerMillimetre();
    m_unit = unit;
    ++m_revision;
    return PlotTransform::scaling(factor);
}

RigidTransform PlotFrame::levelling() const
{
    return m_levelling.scaled(unitsPerMillimetre());
}

PlotTransform PlotFrame::level(float cx, float cy, float angle)
{
    const RigidTransform turn = RigidTransform().thenRotated(cx, cy, angle);
    // The turn is given in display units and is scaled down to millimetres before it is composed
    // after the earlier levellings.
    m_levelling = m_levelling.then(turn.scaled(1.0 / unitsPerMillimetre()));
    ++m_revision;
    return PlotTransform::turn(cx, cy, angle);
}

PlotTransform PlotFrame::resetLevelling()
{
    // This must be read before m_levelling is cleared, because levelling() scales the current one.
    const RigidTransform undo = levelling().inverted();
    m_levelling = RigidTransform();
    ++m_revision;
    return PlotTransform::moving(undo);
}

PlotTransform PlotFrame::fromTrace() const
{
    PlotTransform t = PlotTransform::moving(levelling());
    // Trace data are in micrometres, so this scale converts them to the display unit.
    t.scale = unitsPerMicrometre();
    return t;
}
