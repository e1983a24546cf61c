/*
 * Base behaviour shared by the measurement tools: it numbers each instance, counts the live ones,
 * owns its reper points and the plot connections it registers, and keeps the ranges chosen on
 * curves in a list with a current index. Every mouse move converts the cursor to millimetres,
 * recalculates with cursorRecalculation set, queues one replot and emits measumentChanged. finish
 * marks the measurement and its reper points finished and cuts every registered connection, so
 * later mouse events no longer reach it; the destructor announces and deletes the reper points
 * still held.
 */
#include "measurements/ui/Measurement.h"

#include "measurements/ui/PlotFrame.h"
#include "measurements/ui/ReperPoint.h"
#include "plot/Plot.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

// idCounter only ever grows, so ids start at 1 and are not reused; liveCounter rises in each
// constructor and falls in the destructor.
int Measurement::idCounter = 0;
int Measurement::liveCounter = 0;

Measurement::Measurement(int type, Plot *plot, int reperPointCount)
    : m_plot(plot)
    , m_frame(PlotFrame::of(plot))
    , m_id(++idCounter)
    , m_type(type)
{
    ++liveCounter;
    if (plot)
        connections.append(connect(plot, &QCustomPlot::mouseMove, this,
                                   [this](QMouseEvent *event) { onPlotMouseMove(event); }));
    createReperPoints(reperPointCount);
}

Measurement::~Measurement()
{
    // Disconnecting first keeps plot signals from reaching the object while its reper points are
    // removed.
    disconnectAll();
    --liveCounter;
    for (ReperPoint *point : qAsConst(reperPoints)) {
        emit reperPointRemoved(point);
        delete point;
    }
    reperPoints.clear();
}

const PlotFrame &Measurement::frame() const
{
    return m_frame ? *m_frame : PlotFrame::unframed();
}

// cursorPos is held in millimetres and returned in the display unit: 2 mm at 1000 units per
// millimetre gives 2000.
QPointF Measurement::cursorPosition() const
{
    const double factor = frame().unitsPerMillimetre();
    return QPointF(cursorPos.x() * factor, cursorPos.y() * factor);
}

// An index at or past the end gives null, so callers may ask for currentSelection before it has a
// record.
MeasurementSelection *Measurement::selection(quint64 index)
{
    if (index >= quint64(selections.size()))
        return nullptr;
    return &selections[int(index)];
}

void Measurement::addSelection(int begin, int end, QCPCurve *curve)
{
    // Negative indices are clamped to 0. The record replaces the current one, or is appended when
    // currentSelection is past the end, so repeated drags of one range overwrite it instead of
    // adding records.
    const MeasurementSelection record {quint64(std::max(begin, 0)), quint64(std::max(end, 0)),
                                       curve};
    if (currentSelection >= quint64(selections.size()))
        selections.append(record);
    else
        selections[int(currentSelection)] = record;
}

// Only a current selection with a curve and at least one point advances; the empty record appended
// has no curve, so allSelected is false until the next range is dragged.
void Measurement::nextSelection()
{
    const MeasurementSelection *current = selection(currentSelection);
    if (!current || !current->curve || current->end <= current->begin)
        return;
    ++currentSelection;
    selections.append(MeasurementSelection());
}

// An empty list gives false; otherwise every record must have a curve, whatever its range.
bool Measurement::allSelected() const
{
    if (selections.isEmpty())
        return false;
    return std::all_of(selections.cbegin(), selections.cend(),
                       [](const MeasurementSelection &s) { return s.curve != nullptr; });
}

// Both ends are clamped to the curve's size: begin 5, end 20 on a 10-point curve gives [5, 10);
// begin 12 gives false and leaves the iterators untouched.
bool Measurement::selectionData(int index, QCPCurveDataContainer::const_iterator *begin,
                                QCPCurveDataContainer::const_iterator *end) const
{
    if (index < 0 || index >= selections.size())
        return false;
    const MeasurementSelection &s = selections.at(index);
    if (!s.curve)
        return false;
    const QSharedPointer<QCPCurveDataContainer> data = s.curve->data();
    const quint64 n = quint64(data->size());
    const quint64 first = std::min(s.begin, n);
    const quint64 last = std::min(s.end, n);
    if (last <= first)
        return false;
    *begin = data->constBegin() + int(first);
    *end = data->constBegin() + int(last);
    return true;
}

// True only inside a cursor-driven calculate, after rememberSelections, with the same count and
// identical begin, end and curve in each record, so a kind can reuse work that depends only on the
// selections.
bool Measurement::selectionsUnchanged() const
{
    if (!cursorRecalculation || !remembered || rememberedSelections.size() != selections.size())
        return false;
    for (int i = 0; i < selections.size(); ++i) {
        const MeasurementSelection &a = selections.at(i);
        const MeasurementSelection &b = rememberedSelections.at(i);
        if (a.begin != b.begin || a.end != b.end || a.curve != b.curve)
            return false;
    }
    return true;
}

void Measurement::rememberSelections()
{
    rememberedSelections = selections;
    remembered = true;
}

void Measurement::addConnection(const QMetaObject::Connection &connection)
{
    connections.append(connection);
}

void Measurement::disconnectAll()
{
    for (const QMetaObject::Connection &c : qAsConst(connections))
        QObject::disconnect(c);
}

// Order: mark finished, tell the reper points, drop the connections so no further move or release
// recalculates, deselect through the kind's override, then queue one replot.
void Measurement::finish()
{
    finished = true;
    for (ReperPoint *point : qAsConst(reperPoints))
        point->setOwnerFinished(true);
    disconnectAll();
    setSelected(false);
    if (m_plot)
        m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void Measurement::createReperPoints(int count)
{
    for (int i = 0; i < count; ++i) {
        auto *point = new ReperPoint(m_plot, this);
        point->setOwnerFinished(finished);
        reperPoints.append(point);
    }
}

void Measurement::setReperPoint(int index, const QPointF &pos)
{
    // A non-finite coordinate hides the marker, yet the point is still moved and reperPointChanged
    // still emitted.
    ReperPoint *point = reperPoints.at(index);
    point->moveTo(pos);
    point->setMarkerVisible(std::isfinite(pos.x()) && std::isfinite(pos.y()));
    emit reperPointChanged(point);
}

void Measurement::removeLastReperPoint()
{
    // Precondition: at least one reper point is held.
    ReperPoint *point = reperPoints.takeLast();
    point->setMarkerVisible(false);
    emit reperPointRemoved(point);
    delete point;
}

void Measurement::removeReperPoint(ReperPoint *point)
{
    // A point this measurement does not hold is left alone and no signal is emitted.
    if (!reperPoints.removeOne(point))
        return;
    point->setMarkerVisible(false);
    emit reperPointRemoved(point);
    delete point;
}

void Measurement::enableReperPointSnapping()
{
    for (ReperPoint *point : qAsConst(reperPoints))
        point->enableSnapping();
}

void Measurement::disableReperPointSnapping()
{
    for (ReperPoint *point : qAsConst(reperPoints))
        point->disableSnapping();
}

bool Measurement::constructionCircle(QPointF *, double *) const
{
    return false;
}

QVector<double> Measurement::lineCoefficients() const
{
    return {};
}

QString Measurement::displayUnitText() const
{
    return frame().unitText();
}

QFont Measurement::valueLabelFont(bool large)
{
    // 20 points for the large label, 8 otherwise.
    return QFont(QStringLiteral("MS Shell Dlg 2"), large ? 20 : 8);
}

void Measurement::followTransform(const PlotTransform &transform)
{
    // The cursor is kept in millimetres; the transform works in the display unit, which is the
    // new one after a change of unit.
    if (!(transform.scale > 0.0))
        return;
    const double now = frame().unitsPerMillimetre();
    // Example: with 1000 units per millimetre now and a scale of 1000, before is 1, so the cursor
    // is mapped in the old unit and then divided by 1000 back into millimetres.
    const double before = now / transform.scale;
    const QPointF mapped = transform.map(cursorPos * before);
    cursorPos = mapped / now;
}

QString Measurement::valueTextOf(double value) const
{
    // Four decimals and no unit unless a kind overrides it.
    return QString::number(value, 'f', 4);
}

QVector<CurvePointRef> Measurement::pickedPoints() const
{
    return {};
}

bool Measurement::moveLine(const QVector<double> &)
{
    return false;
}

const DxfDrawing *Measurement::comparisonDrawing() const
{
    return nullptr;
}

bool Measurement::measuresAgainstDrawing() const
{
    return false;
}

void Measurement::announce() { }

void Measurement::updateSelectionMarker() { }

void Measurement::updateUnits() { }

double Measurement::nominalValue() const
{
    return 0.0;
}

double Measurement::tolerance() const
{
    return 1.0;
}

void Measurement::onSegmentSelected(QCPDataRange range, QCPCurve *curve)
{
    // A null curve is ignored, so the current record keeps its previous range.
    if (!curve)
        return;
    addSelection(range.begin(), range.end(), curve);
}

void Measurement::onPlotMouseMove(QMouseEvent *event)
{
    if (!m_plot)
        return;
    const QPoint pixel = event->pos();
    // Plot coordinates carry single precision.
    const double x = double(float(m_plot->xAxis->pixelToCoord(pixel.x())));
    const double y = double(float(m_plot->yAxis->pixelToCoord(pixel.y())));
    const double factor = frame().unitsPerMillimetre();
    // Stored in millimetres, so a later change of display unit does not move the cursor.
    cursorPos = QPointF(x / factor, y / factor);
    // The flag is set only while this calculate runs, which is what selectionsUnchanged checks.
    cursorRecalculation = true;
    calculate();
    cursorRecalculation = false;
    // Queued: whatever else this mouse move changes is drawn by the same one replot.
    m_plot->replot(QCustomPlot::rpQueuedReplot);
    emit measumentChanged();
}
