#include "measurements/ui/ErrorMeasurement.h"

#include "core/Constants.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "measurements/Deviations.h"
#include "measurements/DxfDrawing.h"
#include "measurements/Geometry.h"
#include "measurements/ui/ErrorGraph.h"
#include "measurements/ui/MeasurementFactory.h"
#include "plot/AdaptiveCurve.h"
#include "plot/Plot.h"
#include "processing/InPieces.h"

#include <QFutureWatcher>
#include <QLineF>
#include <QMouseEvent>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QVector2D singlePoint(double x, double y)
{
    return QVector2D(float(x), float(y));
}

// A few points that change whenever the curve's data change (a levelling, a calibration edit):
// the cached fit is used only while they stay as they were.
QVector<double> fingerprint(const QVector<CurveRange> &ranges)
{
    QVector<double> values;
    for (const CurveRange &r : ranges)
        values += rangeFingerprint(r);
    return values;
}

// The deviation measurements alive, in the order they were made (the order of their graphs).
QList<ErrorMeasurement *> &liveDeviations()
{
    static QList<ErrorMeasurement *> live;
    return live;
}

} // namespace

ErrorMeasurement::ErrorMeasurement(int kind, Plot *plot, const QString &name, int selectionsNeeded)
    : Measurement(measurementKindInfo(kind).storedType, plot, 0)
    , displayName(name)
    , items(plot, KindItems::LabelLayout::DesignationOutside)
    , selectionsNeeded(std::max(1, selectionsNeeded))
    , kind(kind)
{
    graph = new ErrorGraph(plot);
    label = items.addLabel(QStringLiteral("background"));
    label->setVisible(false);
    addConnection(connect(plot, &QCustomPlot::mouseRelease, this,
                          [this](QMouseEvent *event) { onPlotMouseRelease(event); }));
    updateUnitText();
    setGraphVisible(false);
    liveDeviations().append(this);
}

ErrorMeasurement::~ErrorMeasurement()
{
    // A fit still running reads the curve's points, which the window may write over once this
    // measurement is gone.
    letGoOfPoints();
    liveDeviations().removeAll(this);
    // The measurements waiting for this one's fit are fitted once the window runs again.
    if (fitRunning || fitQueued) {
        if (Plot *p = plot())
            QMetaObject::invokeMethod(
                p, [p] { startQueuedFits(p); }, Qt::QueuedConnection);
    }
    logger.log(INFO,
               (displayName + QStringLiteral(" delete with value: ") + valueText()).toStdString());
    delete graph;
}

void ErrorMeasurement::announce()
{
    emit statusText(displayName + QStringLiteral(": выделите участок измерения"));
}

QString ErrorMeasurement::valueText() const
{
    if (!known)
        return kUnknownText;
    return valueTextOf(value());
}

QString ErrorMeasurement::valueTextOf(double value) const
{
    return QString::number(value, 'f', 6) + unitText;
}

double ErrorMeasurement::value() const
{
    return known ? result : 0.0;
}

QString ErrorMeasurement::groupName() const
{
    return measurementKindGroupText(kind);
}

void ErrorMeasurement::setLargeLabel(bool large)
{
    items.setLargeLabel(large);
}

void ErrorMeasurement::updateLabel()
{
    items.showDesignation(labelText);
}

void ErrorMeasurement::updateSelectionMarker()
{
    if (plot())
        plot()->setSelectionMarkerVisible(true);
}

void ErrorMeasurement::setSelected(bool selected)
{
    items.setSelected(selected);
    graph->setHighlighted(selected);
}

void ErrorMeasurement::updateUnits()
{
    updateUnitText();
    invalidateFit();
}

void ErrorMeasurement::letGoOfPoints()
{
    if (!fitRunning)
        return;
    // What it made arrives later and is thrown away there; the fit of the points as they will lie
    // is started then.
    stopRunningFit->store(true, std::memory_order_relaxed);
    runningFit.waitForFinished();
}

void ErrorMeasurement::completeCalculation()
{
    // It is fitted after the measurements made before it: theirs first.
    const QList<ErrorMeasurement *> live = liveDeviations();
    for (ErrorMeasurement *m : live) {
        if (m->plot() != plot())
            continue;
        // A fit that comes may start the next (of points that changed while it ran): each is
        // waited for, one that has not started run here.
        while (m->fitRunning || m->fitQueued) {
            if (m->fitRunning) {
                m->runningFit.waitForFinished();
                const FitOutcome outcome = m->runningFit.result();
                m->fitArrived(m->runningArrival, outcome);
            } else {
                m->fitQueued = false;
                m->calculate();
                emit m->measumentChanged();
            }
        }
        if (m == this)
            break;
    }
}

bool ErrorMeasurement::earlierAwaitsFit() const
{
    for (const ErrorMeasurement *m : qAsConst(liveDeviations())) {
        if (m == this)
            return false;
        if (m->plot() == plot() && (m->fitRunning || m->fitQueued))
            return true;
    }
    return false;
}

void ErrorMeasurement::startQueuedFits(Plot *plot)
{
    const QList<ErrorMeasurement *> live = liveDeviations();
    for (ErrorMeasurement *m : live) {
        if (m->plot() != plot || !liveDeviations().contains(m))
            continue;
        // One fitted beside the GUI thread: the ones after it wait for it.
        if (m->fitRunning)
            return;
        if (!m->fitQueued)
            continue;
        m->fitQueued = false;
        m->calculate();
        if (m->fitRunning)
            return;
        // Fitted here: shown at once.
        plot->replot(QCustomPlot::rpQueuedReplot);
        emit m->measumentChanged();
    }
}

ErrorMeasurement::PointsState ErrorMeasurement::pointsStateOf(const QCPCurve *curve)
{
    PointsState state;
    if (!curve)
        return state;
    state.storage = curve->data()->constBegin();
    if (const auto *adaptive = qobject_cast<const AdaptiveCurve *>(curve))
        state.revision = adaptive->dataRevision();
    return state;
}

void ErrorMeasurement::updateUnitText()
{
    unitText = displayUnitText();
}

void ErrorMeasurement::onPlotMouseRelease(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    Plot *p = plot();
    if (placingLabel) {
        // The value kept is that of the final stretch: a fit of it still being made finishes the
        // measurement when it comes.
        if (!fitRunning && !cacheMatches())
            calculate();
        if (fitRunning) {
            finishWhenFitted = true;
            return;
        }
        finishPlacing();
        return;
    }
    // The release ends a drag; one that selected no point (a click) selects nothing.
    const MeasurementSelection *current = selection(currentSelection);
    if (!current || curveRange(current->curve, current->begin, current->end).isEmpty())
        return;
    if (current->curve != selections.first().curve) {
        emit statusText(QStringLiteral("Выделите на той же трассе"));
        return;
    }
    if (selectionCount() >= selectionsNeeded) {
        emit stopSelection();
        placingLabel = true;
        if (p) {
            p->setSelectionMarkerVisible(false);
            p->replot(QCustomPlot::rpQueuedReplot);
        }
        return;
    }
    nextSelection();
}

void ErrorMeasurement::finishPlacing()
{
    finishWhenFitted = false;
    if (Plot *p = plot())
        p->setSelectionMarkerVisible(true);
    finish();
    releaseWorkingMemory();
    emit measumentFinished();
    emit statusText(displayName + QStringLiteral(": ") + valueText());
}

bool ErrorMeasurement::selectedRanges(QVector<CurveRange> &ranges, QString *status) const
{
    return rangesOf(selections, ranges, status);
}

bool ErrorMeasurement::rangesOf(const QVector<MeasurementSelection> &of,
                                QVector<CurveRange> &ranges, QString *status)
{
    ranges.clear();
    if (of.isEmpty())
        return false;
    QCPCurve *curve = of.first().curve;
    for (const MeasurementSelection &s : of) {
        const CurveRange range = curveRange(s.curve, s.begin, s.end);
        if (range.isEmpty())
            return false;
        if (s.curve != curve) {
            if (status)
                *status = QStringLiteral("Выделите на той же трассе");
            return false;
        }
        ranges.append(range);
    }
    return true;
}

void ErrorMeasurement::appendPoints(const QCPCurveData *points, int count, QVector<double> &xs,
                                    QVector<double> &ys)
{
    const int from = xs.size();
    reserveGrowing(xs, from + count);
    reserveGrowing(ys, from + count);
    xs.resize(from + count);
    ys.resize(from + count);
    double *const x = xs.data() + from;
    double *const y = ys.data() + from;
    for (int i = 0; i < count; ++i) {
        x[i] = points[i].key;
        y[i] = points[i].value;
    }
}

bool ErrorMeasurement::stretchOf(const QVector<CurveRange> &ranges, Stretch *stretch)
{
    if (ranges.isEmpty())
        return false;
    int first = std::numeric_limits<int>::max();
    int last = -1;
    for (const CurveRange &r : ranges) {
        if (r.isEmpty())
            return false;
        first = std::min(first, r.begin);
        last = std::max(last, r.end - 1);
    }
    stretch->curve = ranges.first().curve;
    stretch->holder = stretch->curve->data();
    stretch->points = stretch->holder->constBegin();
    stretch->first = first;
    stretch->last = last;
    return true;
}

void ErrorMeasurement::Stretch::into(Fit &fit) const
{
    fit.curve = curve;
    fit.first = first;
    fit.last = last;
    // The lowest point of the stretch, its last point included.
    double lowest = std::numeric_limits<double>::max();
    for (int i = first; i <= last; ++i)
        lowest = std::min(lowest, points[i].value);
    fit.spanMinimum = lowest;
}

ErrorMeasurement::FitOutcome ErrorMeasurement::computeFit(Fit &fit)
{
    const FitTask task = fitTask();
    return task ? task(fit) : FitOutcome::Incomplete;
}

bool ErrorMeasurement::cacheMatches() const
{
    if (!cacheFilled || selections.size() != cachedSelections.size())
        return false;
    // The points it was made on have changed since (a levelling, a calibration edit).
    if (!(pointsStateOf(cached.curve) == cachedPoints))
        return false;
    for (int i = 0; i < selections.size(); ++i) {
        const MeasurementSelection &a = selections.at(i);
        const MeasurementSelection &b = cachedSelections.at(i);
        if (a.begin != b.begin || a.end != b.end || a.curve != b.curve)
            return false;
    }
    QVector<CurveRange> ranges;
    if (!selectedRanges(ranges, nullptr) || ranges.size() != cachedStorage.size())
        return false;
    for (int i = 0; i < ranges.size(); ++i) {
        if (ranges.at(i).curve->data()->constBegin() != cachedStorage.at(i))
            return false;
    }
    return fingerprint(ranges) == cachedFingerprint;
}

void ErrorMeasurement::rememberFit(const Fit &fit)
{
    cached = fit;
    cachedPoints = pointsStateOf(fit.curve);
    rememberFitOf(selections);
}

void ErrorMeasurement::rememberFitOf(const QVector<MeasurementSelection> &of)
{
    cachedSelections = of;
    cachedStorage.clear();
    QVector<CurveRange> ranges;
    // Only a fit of complete selections is reused, while the points it was made on lie as they
    // did.
    cacheFilled = rangesOf(of, ranges, nullptr);
    if (!cacheFilled)
        return;
    for (const CurveRange &r : qAsConst(ranges))
        cachedStorage.append(r.curve->data()->constBegin());
    cachedFingerprint = fingerprint(ranges);
}

void ErrorMeasurement::takeSpareRoom(Fit &fit)
{
    fit.xs.swap(spare.xs);
    fit.deviations.swap(spare.deviations);
    fit.pointXs.swap(spare.pointXs);
    fit.pointYs.swap(spare.pointYs);
    for (QVector<double> *v : {&fit.xs, &fit.deviations, &fit.pointXs, &fit.pointYs})
        emptyKeepingRoom(*v);
}

bool ErrorMeasurement::fitBesideGui()
{
    // A fit still running is waited for, whatever is selected now: what a kind keeps from one
    // fit to the next is its task's alone while it runs.
    if (fitRunning)
        return true;
    QVector<CurveRange> ranges;
    Stretch stretch;
    if (!selectedRanges(ranges, nullptr) || !stretchOf(ranges, &stretch)
        || stretch.last - stretch.first + 1 < fitBesideGuiFrom())
        return false;
    const FitTask task = fitTask();
    if (!task)
        return false;
    // The task writes into the room of the fit before the one shown.
    auto fit = std::make_shared<Fit>();
    takeSpareRoom(*fit);
    stopRunningFit = std::make_shared<std::atomic<bool>>(false);
    fit->stop = stopRunningFit;
    fitRunning = true;
    runningArrival = Arrival {fit, selections, pointsStateOf(stretch.curve), fitGeneration};
    const quint64 number = ++runningNumber;
    const int graphHolds = graph->pointCapacity();
    const int bandHolds = band.capacity();
    auto *watcher = new QFutureWatcher<FitOutcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, number] {
        watcher->deleteLater();
        // A fit taken in already (completeCalculation) is not taken in again.
        if (fitRunning && number == runningNumber)
            fitArrived(runningArrival, watcher->result());
    });
    runningFit = QtConcurrent::run([task, fit, graphHolds, bandHolds] {
        const FitOutcome outcome = task(*fit);
        // The memory of a graph longer than the one before is first touched here, not on the
        // GUI thread.
        const int n = fit->xs.size();
        if (outcome == FitOutcome::Computed && !fit->stopped()) {
            if (n > graphHolds)
                sizeForOverwrite(fit->graphStorage, n);
            if (n > bandHolds)
                sizeForOverwrite(fit->bandStorage, n);
        }
        return outcome;
    });
    watcher->setFuture(runningFit);
    return true;
}

void ErrorMeasurement::fitArrived(Arrival arrival, FitOutcome outcome)
{
    fitRunning = false;
    runningFit = QFuture<FitOutcome>();
    runningArrival = Arrival();
    const std::shared_ptr<Fit> fit = std::move(arrival.fit);
    const PointsState &readFrom = arrival.readFrom;
    // A fit stopped for the points to be written over, made on points that changed since it
    // started, or forgotten meanwhile (another drawing placed, another unit) is not shown: the
    // one of what is measured now is started below.
    const bool outdated = fit->stopped() || !(pointsStateOf(fit->curve) == readFrom)
        || arrival.generation != fitGeneration;
    fit->stop.reset();
    QVector<QCPCurveData> graphStorage = std::move(fit->graphStorage);
    QVector<double> bandStorage = std::move(fit->bandStorage);
    if (outcome == FitOutcome::Incomplete || outdated) {
        spare = std::move(*fit);
    } else {
        graph->offerPointStorage(std::move(graphStorage));
        if (bandStorage.capacity() > band.capacity())
            band = std::move(bandStorage);
        spare = std::move(cached);
        cached = std::move(*fit);
        cachedPoints = readFrom;
        rememberFitOf(arrival.of);
    }
    // The fit of what is selected now, or the next one started for it; what came is shown
    // meanwhile.
    calculate();
    // A finished measurement keeps only what it shows; the one after it waiting is fitted now.
    if (finished && !fitRunning) {
        releaseWorkingMemory();
        startQueuedFits(plot());
    }
    if (finishWhenFitted && !fitRunning && cacheMatches())
        finishPlacing();
    // The value shown changed without a move of the mouse: the tree's row and the plot follow.
    if (Plot *p = plot())
        p->replot(QCustomPlot::rpQueuedReplot);
    emit measumentChanged();
}

void ErrorMeasurement::calculate()
{
    if (!cacheMatches()) {
        // A finished measurement is fitted after those made before it whose fits are still
        // being made, each graph laid out beside the ones before it as they are then: one at a
        // time, so that a thread of the pool stays free for the window. Hidden meanwhile.
        if (finished && !fitRunning && earlierAwaitsFit()) {
            fitQueued = true;
            hideFit();
            return;
        }
        fitQueued = false;
        if (fitBesideGui()) {
            // The fit that came last stays shown, the label following the cursor, until the one
            // of the current stretch comes; one made on points that have changed since is not.
            if (cacheFilled && cached.curve && pointsStateOf(cached.curve) == cachedPoints)
                showFit();
            else
                hideFit();
            return;
        }
        Fit fit;
        takeSpareRoom(fit);
        if (computeFit(fit) == FitOutcome::Incomplete) {
            spare = std::move(fit);
            return;
        }
        // The fit shown until now serves the next one, once the graph has let go of it.
        spare = std::move(cached);
        rememberFit(fit);
        if (finished)
            releaseWorkingMemory();
    }
    showFit();
}

void ErrorMeasurement::showFit()
{
    const Fit &fit = cached;
    known = fit.ok && std::isfinite(fit.result);
    if (known)
        result = fit.result;
    if (!known) {
        hideFit();
        emit statusText(fit.status.isEmpty() ? displayName + QStringLiteral(": ") + valueText()
                                             : fit.status);
        return;
    }
    spanMinimum = fit.spanMinimum;
    updateLabelGeometry(fit);
    drawFit(fit);
    placeLabel();
    label->setVisible(true);
    emit statusText(displayName + QStringLiteral(": ") + valueText());
}

void ErrorMeasurement::hideFit()
{
    known = false;
    label->setVisible(false);
    setGraphVisible(false);
    setShapeVisible(false);
}

void ErrorMeasurement::drawFit(const Fit &fit)
{
    showDeviationGraph(fit);
}

void ErrorMeasurement::setShapeVisible(bool visible)
{
    items.setMarksVisible(visible);
}

void ErrorMeasurement::updateLabelGeometry(const Fit &fit)
{
    const double xFirst = curveKeyAt(fit.curve, fit.first);
    const double yFirst = curveValueAt(fit.curve, fit.first);
    const double xLast = curveKeyAt(fit.curve, fit.last);
    const double yLast = curveValueAt(fit.curve, fit.last);
    const double c = double(float(cursorPosition().y()));
    // The cursor's height above the lowest point is mirrored below it: label and band always
    // lie at or below the stretch.
    labelY = c > spanMinimum ? 2.0 * spanMinimum - c : c;
    bandTop = spanMinimum;
    keepBandApart(std::min(xFirst, xLast), std::max(xFirst, xLast));
    labelBaseline[0] = singlePoint(xFirst, labelY);
    labelBaseline[1] = singlePoint(xLast, labelY);
    chord[0] = singlePoint(xFirst, yFirst);
    chord[1] = singlePoint(xLast, yLast);
}

namespace {

// Room for the value label under a band and between two bands, and for the scale's numbers beside
// it, in pixels; the least height of a band.
constexpr double kLabelPixels = 18.0;
constexpr double kGapPixels = 6.0;
constexpr double kNumbersPixels = 70.0;
constexpr double kLeastBandPixels = 24.0;

// Plot units per pixel along an axis (1 without a view to measure).
double unitsPerPixel(const QCPAxis *axis)
{
    const double pixels = std::abs(axis->coordToPixel(1.0) - axis->coordToPixel(0.0));
    return std::isfinite(pixels) && pixels > 0.0 ? 1.0 / pixels : 1.0;
}

} // namespace

QRectF ErrorMeasurement::bandRoom(double x0, double x1) const
{
    const Plot *p = plot();
    if (!p)
        return QRectF();
    const double dx = kNumbersPixels * unitsPerPixel(p->xAxis);
    const double dy = kLabelPixels * unitsPerPixel(p->yAxis);
    return QRectF(QPointF(x0 - dx, labelY - dy), QPointF(x1 + dx, std::max(bandTop, labelY)));
}

void ErrorMeasurement::keepBandApart(double x0, double x1)
{
    const Plot *p = plot();
    if (!p || !graph)
        return;
    const double perPixel = unitsPerPixel(p->yAxis);
    const double gap = (kLabelPixels + kGapPixels) * perPixel;
    const double least = kLeastBandPixels * perPixel;
    QVector<QRectF> rooms;
    for (const ErrorGraph *earlier : graph->earlierOnPlot()) {
        const QRectF room = earlier->room();
        if (!room.isEmpty())
            rooms.append(room);
    }
    // Each move takes the band lower, below one more room at most: as many passes as rooms.
    for (int pass = 0; pass <= rooms.size(); ++pass) {
        bool moved = false;
        for (const QRectF &room : qAsConst(rooms)) {
            // The room from its label's foot (low) to its band's top (high).
            const double low = room.top();
            const double high = room.bottom();
            const bool across = x1 >= room.left() && x0 <= room.right();
            if (!across || labelY - gap >= high || bandTop <= low)
                continue;
            if (labelY >= low) {
                // Placed in the room of the graph before: below it, as high as its band.
                bandTop = low - kGapPixels * perPixel;
                labelY = bandTop - std::max(least, high - low - kLabelPixels * perPixel);
            } else {
                // Below it: the band reaches up to it.
                bandTop = std::min(bandTop, low - kGapPixels * perPixel);
                labelY = std::min(labelY, bandTop - least);
            }
            moved = true;
        }
        if (!moved)
            break;
    }
}

void ErrorMeasurement::setLabel(const QString &text, const QVector2D &position, double rotation,
                                int alignment)
{
    items.setLabel(text, labelText, position.toPointF(), rotation, alignment);
}

void ErrorMeasurement::placeLabel()
{
    const QLineF baseline(labelBaseline[0].toPointF(), labelBaseline[1].toPointF());
    const double rotation = baseline.angle();
    const float xFirst = labelBaseline[0].x();
    const float xLast = labelBaseline[1].x();
    const QVector2D position(xLast - (xLast - xFirst) * 0.5f, float(labelY));
    setLabel(QString(), position, rotation, Qt::AlignHCenter | Qt::AlignTop);
}

void ErrorMeasurement::showDeviationGraph(const Fit &fit)
{
    const double height = std::max(0.0, bandTop - double(float(labelY)));
    double lo = 0.0;
    double hi = 0.0;
    valueRange(fit.deviations, &lo, &hi);
    graph->tip0 = labelBaseline[0];
    graph->tip1 = labelBaseline[1];
    graph->base0 = chord[0];
    graph->base1 = chord[1];
    graph->setConnector(0, graph->base0, graph->tip0);
    graph->setConnector(1, graph->base1, graph->tip1);
    graph->reference = {fit.pointXs, fit.pointYs};
    mapIntoBand(fit.deviations, double(float(labelY)), height, &band);
    graph->setData(fit.xs, band);
    graph->minValue = lo;
    graph->maxValue = hi;
    graph->draw(height, QString());
    graph->setRoom(
        bandRoom(std::min(chord[0].x(), chord[1].x()), std::max(chord[0].x(), chord[1].x())));
    setGraphVisible(true);
}

void ErrorMeasurement::setGraphVisible(bool visible)
{
    graph->curve()->setVisible(visible);
    graph->line(0)->setVisible(visible);
    graph->line(1)->setVisible(visible);
    if (!visible)
        graph->clearScale();
}

// --- deviation from a line ----------------------------------------------------------------------

RMSEMeasurement::RMSEMeasurement(Plot *plot)
    : ErrorMeasurement(RMSE, plot, QStringLiteral("Отклонение от прямой"), 1)
{
    logger.log(INFO, "RMSEMeasurement started");
    setSelected(true);
}

ErrorMeasurement::FitTask RMSEMeasurement::fitTask()
{
    QVector<CurveRange> ranges;
    Stretch stretch;
    if (!selectedRanges(ranges, nullptr) || !stretchOf(ranges, &stretch))
        return nullptr;
    const int begin = ranges.first().begin;
    const int end = ranges.first().end;
    return [stretch, begin, end](Fit &fit) {
        stretch.into(fit);
        const QCPCurveData *const points = stretch.points;
        if (fit.stopped())
            return FitOutcome::Incomplete;
        lineResiduals(points + begin, points + end, fit.xs, fit.deviations);
        if (fit.stopped())
            return FitOutcome::Incomplete;
        appendPoints(points + begin, end - begin, fit.pointXs, fit.pointYs);
        double lo = 0.0;
        double hi = 0.0;
        fit.ok = valueRange(fit.deviations, &lo, &hi);
        fit.result = hi - lo;
        return FitOutcome::Computed;
    };
}

// --- deviation from the drawing -----------------------------------------------------------------

ErrorPlane::ErrorPlane(Plot *plot, std::function<const DxfDrawing *()> drawing)
    : ErrorMeasurement(ERROR_PLANE, plot, QStringLiteral("Отклонение от прямой"), 1)
    , drawing(std::move(drawing))
{
    logger.log(INFO, "ErrorPlane started");
    setSelected(true);
}

void ErrorPlane::calculate()
{
    const DxfDrawing *reference = drawing ? drawing() : nullptr;
    const int entities = reference ? reference->size() : 0;
    const quint64 revision = reference ? reference->revision() : 0;
    // Another drawing, or the drawing moved or changed: the fit made against it before is no
    // longer its.
    if (reference != measuredAgainst || entities != measuredEntities
        || revision != measuredAgainstRevision) {
        measuredAgainst = reference;
        measuredEntities = entities;
        measuredAgainstRevision = revision;
        // The guesses name entities of the drawing before.
        hintBegin = hintEnd = 0;
        invalidateFit();
    }
    ErrorMeasurement::calculate();
}

namespace {

// Points [from, to) of a curve whose distances to the drawing a fit measures, and the points
// whose guesses of the nearest entity were kept before it.
struct Gain
{
    int from;
    int to;
    int hintBegin;
    int hintEnd;
};

// Measures the distances of the gained points into out, with their guesses.
void measureGain(const QCPCurveData *points, const DxfDrawing &reference, double *out, int *hints,
                 const Gain &gain, const std::atomic<bool> *stop)
{
    // Points without a guess of their own start from none.
    for (int i = gain.from; i < gain.to; ++i) {
        if (i < gain.hintBegin || i >= gain.hintEnd)
            hints[i] = -1;
    }
    // Each point's distance depends on the point and its own hint alone: they are measured in
    // pieces side by side, the calling thread among those that take them (a fit beside the GUI
    // thread runs on the pool itself, and waits for no thread of it), so that a long stretch does
    // not hold the window for the whole of its queries. A fit no longer wanted measures no
    // further block of a piece.
    constexpr int kBlock = 8192;
    const auto measure = [=, &reference](int begin, int end) {
        for (int at = begin; at < end; at += kBlock) {
            if (stop && stop->load(std::memory_order_relaxed))
                return;
            const QCPCurveData *const block = points + at;
            reference.distancesTo(
                std::min(end - at, kBlock),
                [block](int i) { return QPointF(block[i].key, block[i].value); }, out + at,
                hints + at);
        }
    };
    // The first block here: its first query builds the drawing's distance tree, once.
    const int rest = std::min(gain.to, gain.from + kBlock);
    measure(gain.from, rest);
    Algos::inPieces(
        gain.to - rest, [&measure, rest](int begin, int end) { measure(rest + begin, rest + end); },
        kBlock);
}

} // namespace

void ErrorPlane::letGoOfPoints()
{
    ErrorMeasurement::letGoOfPoints();
    knownBegin = knownEnd = 0;
}

void ErrorPlane::releaseWorkingMemory()
{
    ErrorMeasurement::releaseWorkingMemory();
    distances.reset();
    hints.reset();
    measuredCurve = nullptr;
    measuredStorage = nullptr;
    measuredSize = 0;
    knownBegin = knownEnd = 0;
    hintBegin = hintEnd = 0;
}

ErrorMeasurement::FitTask ErrorPlane::fitTask()
{
    QVector<CurveRange> ranges;
    Stretch stretch;
    if (!selectedRanges(ranges, nullptr) || !stretchOf(ranges, &stretch))
        return nullptr;
    const DxfDrawing *reference = drawing ? drawing() : nullptr;
    if (!reference || reference->isEmpty()) {
        // Unknown: no drawing is placed on the contour (none imported, none placed yet, or the
        // placed one was deleted).
        const QString status = displayName + QStringLiteral(": ") + kUnknownText
            + QStringLiteral(" (нет совмещённого чертежа)");
        return [stretch, status](Fit &fit) {
            stretch.into(fit);
            fit.status = status;
            return FitOutcome::Computed;
        };
    }
    const CurveRange &range = ranges.first();
    const QCPCurveData *const points = stretch.points;
    const int size = stretch.holder->size();
    // What was measured holds while the curve's points and the drawing lie as they lay then; a
    // curve that does not tell when its points change is measured whole every time.
    const auto *adaptive = qobject_cast<const AdaptiveCurve *>(range.curve);
    const quint64 curveRevision = adaptive ? adaptive->dataRevision() : 0;
    const bool samePoints
        = range.curve == measuredCurve && points == measuredStorage && size == measuredSize;
    if (!samePoints) {
        distances.reset(new double[size_t(size)]);
        hints.reset(new int[size_t(size)]);
        hintBegin = hintEnd = 0;
    }
    if (!samePoints || curveRevision == 0 || curveRevision != measuredCurveRevision
        || reference->revision() != measuredDrawingRevision || range.end < knownBegin
        || range.begin > knownEnd)
        knownBegin = knownEnd = range.begin;
    measuredCurve = range.curve;
    measuredStorage = points;
    measuredSize = size;
    measuredCurveRevision = curveRevision;
    measuredDrawingRevision = reference->revision();
    // Only the points the range gained on either side.
    QVector<Gain> gains;
    const auto gain = [&](int from, int to) {
        if (to <= from)
            return;
        gains.append(Gain {from, to, hintBegin, hintEnd});
        if (hintEnd <= hintBegin || to < hintBegin || from > hintEnd) {
            hintBegin = from;
            hintEnd = to;
        } else {
            hintBegin = std::min(hintBegin, from);
            hintEnd = std::max(hintEnd, to);
        }
    };
    gain(range.begin, knownBegin);
    gain(knownEnd, range.end);
    knownBegin = std::min(knownBegin, range.begin);
    knownEnd = std::max(knownEnd, range.end);

    // The task holds the distances, the guesses and a copy of the drawing (which shares the
    // drawing's storage and distance tree).
    const std::shared_ptr<double[]> out = distances;
    const std::shared_ptr<int[]> guesses = hints;
    const DxfDrawing against = *reference;
    const int begin = range.begin;
    const int n = range.size();
    return [stretch, out, guesses, against, gains, begin, n](Fit &fit) {
        stretch.into(fit);
        for (const Gain &g : gains)
            measureGain(stretch.points, against, out.get(), guesses.get(), g, fit.stop.get());
        if (fit.stopped())
            return FitOutcome::Incomplete;
        const double *const measured = out.get() + begin;
        const QCPCurveData *const rangePoints = stretch.points + begin;
        reserveGrowing(fit.deviations, n);
        reserveGrowing(fit.xs, n);
        fit.deviations.resize(n);
        fit.xs.resize(n);
        double *const deviations = fit.deviations.data();
        double *const xs = fit.xs.data();
        // The sum in point order, as one pass would take it.
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            deviations[i] = measured[i];
            xs[i] = rangePoints[i].key;
            sum += measured[i];
        }
        appendPoints(rangePoints, n, fit.pointXs, fit.pointYs);
        fit.result = sum / n;
        double lo = 0.0;
        double hi = 0.0;
        fit.ok = valueRange(fit.deviations, &lo, &hi);
        return FitOutcome::Computed;
    };
}

template<>
Measurement *createMeasurementKind<RMSE>(const MeasurementArgs &args)
{
    return new RMSEMeasurement(args.plot);
}

template<>
Measurement *createMeasurementKind<ERROR_PLANE>(const MeasurementArgs &args)
{
    return new ErrorPlane(args.plot, args.drawing);
}
