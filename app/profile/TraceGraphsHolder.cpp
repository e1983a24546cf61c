#include "profile/TraceGraphsHolder.h"

#include "core/AbstractTrace.h"
#include "core/Constants.h"
#include "core/DisplayUnits.h"
#include "core/ProfileTrace.h"
#include "core/Settings.h"
#include "core/SystemMemory.h"
#include "plot/AdaptiveCurve.h"
#include "plot/Plot.h"
#include "processing/LargePages.h"
#include "profile/XAxisMarker.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Takes v into the extent [low, high]; an extent of NaN ends is empty, a NaN v is left out.
inline void widenExtent(double &low, double &high, double v)
{
    if (std::isnan(v))
        return;
    low = std::isnan(low) ? v : std::min(low, v);
    high = std::isnan(high) ? v : std::max(high, v);
}

// The RMS level lines.
const QPen kRedDotPen = QPen(QBrush(Qt::red), 1.0, Qt::DotLine);
// The level picked on the material-ratio plot.
const QPen kBlueDotPen = QPen(QBrush(Qt::blue), 1.0, Qt::DotLine);
const QColor kHistogramBrush(10, 140, 70, 160);

QCPItemStraightLine *makeLevelLine(Plot *plot, const QPen &pen)
{
    auto *line = new QCPItemStraightLine(plot);
    line->setPen(pen);
    line->setSelectable(false);
    line->setVisible(false);
    return line;
}

// A horizontal line at the height across the plot.
void placeLevelLine(QCPItemStraightLine *line, double height)
{
    line->point1->setCoords(0.0, height);
    line->point2->setCoords(0.01, height);
}

bool isProfileKind(const AbstractTrace *trace)
{
    return trace && ::isProfileKind(trace->type);
}

} // namespace

TraceGraphsHolder::TraceGraphsHolder(AbstractTrace *trace, Plot *plotMain, Plot *plotHist,
                                     Plot *plotRMR, bool shown)
    : QObject(nullptr)
    , trace(trace)
    , curve(nullptr)
    , histogramDensity(Settings::instance()->preferences.histogramm_density_value)
{
    m_plots = {plotMain, plotHist, plotRMR};
    if (shown)
        materialize();
}

void TraceGraphsHolder::materialize()
{
    if (materialized())
        return;
    Plot *plotMain = m_plots.value(0);
    Plot *plotHist = m_plots.value(1);
    Plot *plotRMR = m_plots.value(2);
    if (!plotMain || !plotHist || !plotRMR)
        return;

    m_histogramGraph = new QCPGraph(plotHist->yAxis, plotHist->xAxis);
    m_ratioGraph = new QCPGraph(plotRMR->yAxis, plotRMR->xAxis);
    curve = new AdaptiveCurve(plotMain->xAxis, plotMain->yAxis);
    // The points are written over in place (setCurveData); a container that gave back its room
    // whenever a redraw holds fewer points would copy them all into fresh memory.
    curve->data()->setAutoSqueeze(false);

    for (Plot *plot : {plotMain, plotHist, plotRMR}) {
        m_levelLines.append(makeLevelLine(plot, kRedDotPen));
        m_pickedLevelLines.append(makeLevelLine(plot, kBlueDotPen));
    }

    const QVariant self = QVariant::fromValue(this);
    m_ratioGraph->setProperty("gholder", self);
    m_histogramGraph->setProperty("gholder", self);
    curve->setProperty("gholder", self);

    m_leftMarker = new XAxisMarker(curve->keyAxis());
    m_rightMarker = new XAxisMarker(curve->keyAxis());
    m_leftMarker->label()->setPen(kReperPen);
    m_rightMarker->label()->setPen(kReperPen);

    connect(curve, SIGNAL(selectionChanged(const QCPDataSelection &)), this,
            SLOT(graphSelectionChanged(const QCPDataSelection &)));
    curve->setSelectable(QCP::stDataRange);

    // What the holder kept while it was not on the plots.
    applyPen();
    setPointsVisible(m_points);
    putOnCurve({}, {});
    curve->setBlank(m_drawnFactor != m_micrometreToDisplay);
    setLevelMode(m_levelMode);
    if (m_pickedLevelShown) {
        for (const auto &line : m_pickedLevelLines) {
            placeLevelLine(line, m_pickedLevel);
            line->setVisible(true);
        }
    }
}

TraceGraphsHolder::~TraceGraphsHolder()
{
    // What waited for the drawing need not wait any longer.
    if (m_pendingRebuild) {
        m_pendingRebuild.reset();
        emit rebuildSettled();
    }
    delete m_leftMarker;
    delete m_rightMarker;
    if (m_histogramGraph)
        m_histogramGraph->parentPlot()->removePlottable(m_histogramGraph);
    if (m_ratioGraph)
        m_ratioGraph->parentPlot()->removePlottable(m_ratioGraph);
    for (int i = 0; i < m_plots.size(); ++i) {
        for (QCPItemStraightLine *line :
             {m_pickedLevelLines.value(i).data(), m_levelLines.value(i).data()}) {
            if (line)
                line->parentPlot()->removeItem(line);
        }
    }
    if (QCustomPlot *plot = m_plots.value(0); plot && plot->hasPlottable(curve))
        plot->removePlottable(curve);
}

QVector<QCPItemStraightLine *> TraceGraphsHolder::levelLines() const
{
    QVector<QCPItemStraightLine *> lines;
    for (const auto &line : m_levelLines)
        lines.append(line);
    return lines;
}

QVector<QCPItemStraightLine *> TraceGraphsHolder::pickedLevelLines() const
{
    QVector<QCPItemStraightLine *> lines;
    for (const auto &line : m_pickedLevelLines)
        lines.append(line);
    return lines;
}

namespace {

ProfileStatistics::ScaledValues scaledKeys(const AdaptiveCurve::Samples &points)
{
    return ProfileStatistics::ScaledValues(points.keys, points.size(), points.keyScale);
}

ProfileStatistics::ScaledValues scaledValues(const AdaptiveCurve::Samples &points)
{
    return ProfileStatistics::ScaledValues(points.values, points.size(), points.valueScale);
}

// The numbers as drawn, kept.
QVector<double> drawnCopy(const QVector<double> &numbers, int n, double scale)
{
    if (scale == 1.0 && numbers.size() == n)
        return numbers;
    QVector<double> copy(n);
    for (int i = 0; i < n; ++i)
        copy[i] = numbers.at(i) * scale;
    return copy;
}

} // namespace

QVector<double> TraceGraphsHolder::displayX() const
{
    return drawnCopy(m_drawn.keys, m_drawn.size(), m_drawn.keyScale);
}

QVector<double> TraceGraphsHolder::displayY() const
{
    return drawnCopy(m_drawn.values, m_drawn.size(), m_drawn.valueScale);
}

void TraceGraphsHolder::computeDrawing(Drawing &d, const TData &processed, double factor,
                                       bool showRLine, bool straighten, CurveForm form)
{
    // The processed samples are drawn as they are, multiplied by the unit's factor as they are
    // read: nothing is copied for that.
    d.samples = AdaptiveCurve::Samples();
    if (processed.size() >= 2) {
        d.samples.keys = processed.at(0);
        d.samples.values = processed.at(1);
    }
    d.samples.keyScale = factor;
    d.samples.valueScale = factor;
    d.factor = factor;
    const int n = d.samples.size();
    d.rmsLevel = ProfileStatistics::rmsLevel(scaledValues(d.samples));
    if (showRLine) {
        // Points that do not determine a parabola get no line and are not straightened.
        const QVector<double> y = drawnCopy(d.samples.values, n, factor);
        if (!ProfileStatistics::quadraticLine(drawnCopy(d.samples.keys, n, factor), y, &d.rLine)) {
            d.rLine.clear();
        } else if (straighten) {
            d.samples.values = ProfileStatistics::straighten(y, d.rLine, d.rmsLevel);
            d.samples.valueScale = 1.0;
        }
    }
    d.ascending = ProfileStatistics::isAscending(scaledKeys(d.samples));
    d.heights = ProfileStatistics::heightExtremes(scaledValues(d.samples));
    double kLow = qQNaN(), kHigh = qQNaN(), vLow = qQNaN(), vHigh = qQNaN();
    for (int i = 0; i < n; ++i) {
        widenExtent(kLow, kHigh, d.samples.key(i));
        widenExtent(vLow, vHigh, d.samples.value(i));
    }
    d.keyExtent = QCPRange(kLow, kHigh);
    d.valueExtent = QCPRange(vLow, vHigh);
    // The curve strokes crowded columns from this summary (made here, not at the first
    // picture).
    if (form == CurveForm::Samples && d.ascending) {
        d.summary = AdaptiveCurve::summarize(d.samples);
    } else if (form != CurveForm::Later) {
        d.points = QVector<QCPCurveData>();
        d.points.reserve(n);
        adviseLargePages(d.points.constData(), qint64(n) * qint64(sizeof(QCPCurveData)));
        d.points.resize(n);
        QCPCurveData *points = d.points.data();
        for (int i = 0; i < n; ++i)
            points[i] = QCPCurveData(i, d.samples.key(i), d.samples.value(i));
        d.summary = AdaptiveCurve::summarize(d.points);
    }
}

TraceGraphsHolder::CurveForm TraceGraphsHolder::curveFormFor(int n, bool ascending) const
{
    // The curve draws samples itself only as a line along rising keys; symbols, and keys that
    // turn back, are drawn by the library from points it holds.
    if (n >= kBackgroundRebuildPoints && ascending && !m_points)
        return CurveForm::Samples;
    return n >= kBackgroundRebuildPoints ? CurveForm::Points : CurveForm::Later;
}

namespace {

// What a new drawing of a long trace replaces: its points on the curve and in the display unit.
struct Replaced
{
    QSharedPointer<QCPCurveDataContainer> points;
    AdaptiveCurve::Samples drawn;
};

// Gives the replaced drawing's memory back beside the GUI thread: for 10^7 samples it may be
// hundreds of megabytes, whose unmapping alone would hold the thread for tens of milliseconds.
// A read's preview, a few megabytes, comes from the allocator's heaps, which keep it.
void releaseBeside(std::shared_ptr<Replaced> replaced)
{
    QtConcurrent::run(QThreadPool::globalInstance(), [replaced] {
        const bool some = replaced->points || !replaced->drawn.keys.isEmpty();
        replaced->points.reset();
        replaced->drawn = AdaptiveCurve::Samples();
        if (some)
            giveBackFreeMemory();
    });
}

} // namespace

void TraceGraphsHolder::applyDrawing(Drawing &drawing)
{
    auto replaced = std::make_shared<Replaced>();
    replaced->drawn = std::move(m_drawn);
    m_drawn = std::move(drawing.samples);
    // Statistics of points drawn in another unit would stand at the wrong heights.
    if (drawing.factor != m_drawnFactor)
        clearStatistics();
    m_drawnFactor = drawing.factor;
    m_rLine = std::move(drawing.rLine);
    m_rmsLevel = drawing.rmsLevel;
    showDrawnUnit();
    setLevelMode(m_showRLine);
    m_displayAscending = drawing.ascending;
    m_displayHeights = drawing.heights;
    m_chunkX.clear();
    m_chunkY.clear();
    if (materialized() && curve->pointCount() >= kBackgroundRebuildPoints && !curve->hasSamples())
        replaced->points = curve->data();
    putOnCurve(std::move(drawing.points), std::move(drawing.summary));
    if (materialized() && curve->pointCount() == m_drawn.size()) {
        m_keyExtent = drawing.keyExtent;
        m_valueExtent = drawing.valueExtent;
        m_extentCount = m_drawn.size();
    }
    releaseBeside(std::move(replaced));
}

void TraceGraphsHolder::putOnCurve(QVector<QCPCurveData> points, AdaptiveCurve::Summary summary)
{
    ++m_revision;
    if (!materialized())
        return;
    const int n = m_drawn.size();
    switch (curveFormFor(n, m_displayAscending)) {
    case CurveForm::Samples:
        curve->setSamples(m_drawn, m_revision, std::move(summary));
        // The extremes are measured when they are first asked for (curveExtent), unless the
        // caller knows them.
        m_extentCount = -1;
        return;
    case CurveForm::Points:
        if (points.size() == n) {
            // The points made beside the GUI thread become the curve's as they are.
            curve->clearSamples();
            auto container = QSharedPointer<QCPCurveDataContainer>::create();
            container->set(points, true);
            curve->setData(container);
            curve->adoptSummary(std::move(summary), m_revision);
            m_extentCount = -1;
            return;
        }
        break;
    case CurveForm::Later:
        break;
    }
    setCurveData();
}

struct TraceGraphsHolder::PendingRebuild
{
    QFuture<void> future;
    Drawing drawing;
    std::function<void()> done;
};

void TraceGraphsHolder::rebuild(bool showRLine, bool straighten)
{
    m_showRLine = showRLine;
    m_straighten = straighten;
    // A rebuild asked for later wins over one still being computed.
    const bool superseded = m_pendingRebuild != nullptr;
    m_pendingRebuild.reset();
    const TData *data = trace ? trace->processedData : nullptr;
    Drawing drawing;
    computeDrawing(drawing, data ? *data : TData(), m_micrometreToDisplay, showRLine, straighten,
                   CurveForm::Later);
    applyDrawing(drawing);
    if (superseded)
        emit rebuildSettled();
}

void TraceGraphsHolder::finishRebuild()
{
    const std::shared_ptr<PendingRebuild> pending = m_pendingRebuild;
    if (!pending)
        return;
    pending->future.waitForFinished();
    m_pendingRebuild.reset();
    applyDrawing(pending->drawing);
    emit rebuildSettled();
    if (pending->done)
        pending->done();
}

bool TraceGraphsHolder::rebuildsInBackground() const
{
    const TData *data = trace ? trace->processedData : nullptr;
    const int n = data && data->size() >= 2 ? std::min(data->at(0).size(), data->at(1).size()) : 0;
    return materialized() && n >= kBackgroundRebuildPoints;
}

void TraceGraphsHolder::rebuildInBackground(bool showRLine, bool straighten,
                                            const std::function<void()> &done)
{
    if (!rebuildsInBackground()) {
        rebuild(showRLine, straighten);
        if (done)
            done();
        return;
    }
    m_showRLine = showRLine;
    m_straighten = straighten;
    const TData data = *trace->processedData;
    auto pending = std::make_shared<PendingRebuild>();
    pending->done = done;
    m_pendingRebuild = pending;
    const double factor = m_micrometreToDisplay;
    // Symbols are drawn from the curve's own points: they are made beside the GUI thread too.
    const CurveForm form = m_points ? CurveForm::Points : CurveForm::Samples;
    pending->future = QtConcurrent::run([pending, data, factor, showRLine, straighten, form] {
        computeDrawing(pending->drawing, data, factor, showRLine, straighten, form);
    });
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, pending] {
        watcher->deleteLater();
        // Superseded by a later rebuild, or already put on the curve.
        if (m_pendingRebuild != pending)
            return;
        m_pendingRebuild.reset();
        applyDrawing(pending->drawing);
        emit rebuildSettled();
        if (pending->done)
            pending->done();
    });
    watcher->setFuture(pending->future);
}

void TraceGraphsHolder::applyOptions(bool showRLine, bool straighten)
{
    if (showRLine != m_showRLine || straighten != m_straighten)
        rebuild(showRLine, straighten);
}

void TraceGraphsHolder::setLevelMode(bool on)
{
    m_levelMode = on;
    if (!materialized())
        return;
    for (const auto &line : m_levelLines) {
        if (!line)
            continue;
        if (on)
            placeLevelLine(line, m_rmsLevel);
        line->setPen(kRedDotPen);
        line->setSelectable(false);
        line->setVisible(on && curve->visible() && !curve->blank());
    }
}

void TraceGraphsHolder::showDrawnUnit()
{
    if (!materialized())
        return;
    const bool stale = m_drawnFactor != m_micrometreToDisplay;
    if (stale == curve->blank())
        return;
    curve->setBlank(stale);
    setLevelMode(m_levelMode);
}

void TraceGraphsHolder::setCurveData()
{
    ++m_revision;
    if (!materialized())
        return;
    curve->clearSamples();
    // The curve's points (the point index as the curve parameter, already in order) are
    // written over those it holds, the rest removed or appended: the library's own setData
    // would make them twice in fresh memory and sort them.
    const AdaptiveCurve::Samples &drawn = m_drawn;
    const int n = drawn.size();
    QCPCurveDataContainer &points = *curve->data();
    const int present = points.size();
    auto it = points.begin();
    for (int i = 0; i < std::min(n, present); ++i, ++it)
        *it = QCPCurveData(i, drawn.key(i), drawn.value(i));
    if (present > n) {
        points.removeAfter(n - 0.5);
    } else if (n > present) {
        QVector<QCPCurveData> rest(n - present);
        for (int i = present; i < n; ++i)
            rest[i - present] = QCPCurveData(i, drawn.key(i), drawn.value(i));
        points.add(rest, true);
    }
    curve->setDataRevision(m_revision);
    updateExtent(drawn, 0, true);
}

void TraceGraphsHolder::expectPoints(int points)
{
    m_previewStride
        = std::max(1, int((qint64(points) + kMostPreviewChunks - 1) / kMostPreviewChunks));
    m_expectedPoints
        = m_previewStride > 1 ? 4 * ((points + m_previewStride - 1) / m_previewStride) : points;
    m_chunkX.clear();
    m_chunkY.clear();
}

namespace {

// Appends the chunk's first, lowest, highest and last sample, in the order they came, each
// once.
void reduceChunk(const double *x, const double *y, int n, QVector<double> *keys,
                 QVector<double> *values)
{
    // The lowest and highest value first, in four independent runs (a step that waits for the
    // one before on every sample would cost several times as much), then the first sample that
    // holds each: the samples an index carried from sample to sample would find. A value that is
    // not a number is never lower or higher than another; a chunk that starts with one keeps it.
    double lows[4] = {y[0], y[0], y[0], y[0]};
    double highs[4] = {y[0], y[0], y[0], y[0]};
    int i = 1;
    for (; i + 4 <= n; i += 4) {
        for (int lane = 0; lane < 4; ++lane) {
            const double v = y[i + lane];
            lows[lane] = v < lows[lane] ? v : lows[lane];
            highs[lane] = v > highs[lane] ? v : highs[lane];
        }
    }
    for (int lane = 0; i < n; ++i, ++lane) {
        lows[lane] = y[i] < lows[lane] ? y[i] : lows[lane];
        highs[lane] = y[i] > highs[lane] ? y[i] : highs[lane];
    }
    double lowest = lows[0];
    double highest = highs[0];
    for (int lane = 1; lane < 4; ++lane) {
        lowest = lows[lane] < lowest ? lows[lane] : lowest;
        highest = highs[lane] > highest ? highs[lane] : highest;
    }
    const int low = std::isnan(y[0]) ? 0 : int(std::find(y, y + n, lowest) - y);
    const int high = std::isnan(y[0]) ? 0 : int(std::find(y, y + n, highest) - y);
    int kept[4] = {0, std::min(low, high), std::max(low, high), n - 1};
    int last = -1;
    for (int index : kept) {
        if (index == last)
            continue;
        keys->append(x[index]);
        values->append(y[index]);
        last = index;
    }
}

} // namespace

void TraceGraphsHolder::reserveCurve(int points)
{
    const int present = curve->data()->size();
    if (points <= present)
        return;
    // Room made at once spares the copies of a container that grows batch by batch; room not
    // written to costs no memory.
    QVector<QCPCurveData> room;
    try {
        room.reserve(points);
        m_drawn.keys.reserve(points);
        m_drawn.values.reserve(points);
    } catch (const std::bad_alloc &) {
        return;
    }
    room.resize(present);
    std::copy(curve->data()->constBegin(), curve->data()->constEnd(), room.begin());
    curve->data()->set(room, true);
}

void TraceGraphsHolder::updateExtent(const AdaptiveCurve::Samples &points, int from, bool reset)
{
    if (reset) {
        m_extentCount = 0;
        m_keyExtent = QCPRange(qQNaN(), qQNaN());
        m_valueExtent = QCPRange(qQNaN(), qQNaN());
    }
    const int n = points.size();
    double kLow = m_keyExtent.lower, kHigh = m_keyExtent.upper;
    double vLow = m_valueExtent.lower, vHigh = m_valueExtent.upper;
    for (int i = std::max(from, 0); i < n; ++i) {
        widenExtent(kLow, kHigh, points.key(i));
        widenExtent(vLow, vHigh, points.value(i));
    }
    m_keyExtent = QCPRange(kLow, kHigh);
    m_valueExtent = QCPRange(vLow, vHigh);
    m_extentCount += std::max(n - std::max(from, 0), 0);
}

bool TraceGraphsHolder::curveExtent(QCPRange *keys, QCPRange *values)
{
    if (!materialized())
        return false;
    // Data put on the curve by someone else is measured once.
    if (m_extentCount != curve->pointCount()) {
        const AdaptiveCurve::Points drawn(curve);
        AdaptiveCurve::Samples points;
        if (curve->hasSamples()) {
            points = curve->samples();
        } else {
            points.keys.resize(drawn.size());
            points.values.resize(drawn.size());
            for (int i = 0; i < drawn.size(); ++i) {
                points.keys[i] = drawn.key(i);
                points.values[i] = drawn.value(i);
            }
        }
        updateExtent(points, 0, true);
    }
    if (std::isnan(m_keyExtent.lower) || std::isnan(m_valueExtent.lower))
        return false;
    *keys = m_keyExtent;
    *values = m_valueExtent;
    return true;
}

void TraceGraphsHolder::appendPoints(const QVector<double> &x, const QVector<double> &y)
{
    appendPoints(x.constData(), y.constData(), std::min(x.size(), y.size()));
}

void TraceGraphsHolder::appendPoints(const double *x, const double *y, int n)
{
    if (n <= 0)
        return;
    if (m_previewStride <= 1) {
        appendCurvePoints(QVector<double>(x, x + n), QVector<double>(y, y + n));
        return;
    }
    // The preview of a long read: complete chunks are reduced, the rest waits for the next
    // samples.
    const int stride = m_previewStride;
    QVector<double> keys;
    QVector<double> values;
    keys.reserve(4 * (n / stride + 2));
    values.reserve(4 * (n / stride + 2));
    int i = 0;
    if (!m_chunkX.isEmpty()) {
        const int take = std::min(n, stride - m_chunkX.size());
        std::copy(x, x + take, std::back_inserter(m_chunkX));
        std::copy(y, y + take, std::back_inserter(m_chunkY));
        i = take;
        if (m_chunkX.size() == stride) {
            reduceChunk(m_chunkX.constData(), m_chunkY.constData(), stride, &keys, &values);
            m_chunkX.clear();
            m_chunkY.clear();
        }
    }
    for (; i + stride <= n; i += stride)
        reduceChunk(x + i, y + i, stride, &keys, &values);
    if (i < n) {
        std::copy(x + i, x + n, std::back_inserter(m_chunkX));
        std::copy(y + i, y + n, std::back_inserter(m_chunkY));
    }
    if (!keys.isEmpty())
        appendCurvePoints(keys, values);
}

void TraceGraphsHolder::appendCurvePoints(const QVector<double> &x, const QVector<double> &y)
{
    const int n = std::min(x.size(), y.size());
    // A read draws into a shown holder.
    materialize();
    if (!materialized())
        return;
    // The points of a read are the curve's own.
    if (curve->hasSamples())
        setCurveData();
    if (m_extentCount != curve->pointCount()) {
        QCPRange keys;
        QCPRange values;
        curveExtent(&keys, &values);
    }
    QVector<double> keys(n);
    QVector<double> values(n);
    const double valueFactor = m_countsShown ? 1.0 : m_micrometreToDisplay;
    for (int i = 0; i < n; ++i) {
        keys[i] = x.at(i) * m_micrometreToDisplay;
        values[i] = y.at(i) * valueFactor;
    }
    // The curve parameter goes on from the last point, so the new points are appended in order.
    const int first = curve->data()->size();
    QVector<QCPCurveData> points(n);
    for (int i = 0; i < n; ++i)
        points[i] = QCPCurveData(first + i, keys.at(i), values.at(i));
    curve->data()->add(points, true);
    m_drawnFactor = m_micrometreToDisplay;
    showDrawnUnit();
    // The drawn points grow with the curve: the redraw at the read's end writes over them.
    if (!m_countsShown && m_drawn.keyScale == 1.0 && m_drawn.valueScale == 1.0
        && m_drawn.keys.size() == first && m_drawn.values.size() == first) {
        m_drawn.keys += keys;
        m_drawn.values += values;
    }
    // The library adopts the first batch as the container itself: the room for the whole read
    // is made once it holds points.
    if (m_expectedPoints > 0) {
        reserveCurve(m_expectedPoints);
        m_expectedPoints = 0;
    }
    ++m_revision;
    curve->setAppendedRevision(m_revision);
    AdaptiveCurve::Samples added;
    added.keys = keys;
    added.values = values;
    updateExtent(added, 0, false);
}

void TraceGraphsHolder::clearCurve()
{
    m_chunkX.clear();
    m_chunkY.clear();
    m_drawn = AdaptiveCurve::Samples();
    setCurveData();
}

void TraceGraphsHolder::setUnit(int unit, bool rebuildNow)
{
    const double factor = unitsPerMicrometreOf(unit);
    if (factor > 0.0) {
        m_unit = unit;
        m_micrometreToDisplay = factor;
    }
    // The side plots' heights are those of the old unit: they show nothing of the trace until
    // its statistics in the new unit are in (a long trace's come beside the GUI thread). So does
    // the curve, with its level lines, until it is drawn in the new unit.
    if (m_micrometreToDisplay != m_drawnFactor)
        clearStatistics();
    showDrawnUnit();
    if (rebuildNow)
        rebuild(m_showRLine, m_straighten);
}

void TraceGraphsHolder::StatisticsJob::run()
{
    if (!needed)
        return;
    const ProfileStatistics::ScaledValues keys = scaledKeys(points);
    const ProfileStatistics::ScaledValues values = scaledValues(points);
    const auto span = ProfileStatistics::visibleSpan(keys, view.xLow, view.xHigh, ascending);
    histogram = ProfileStatistics::histogram(keys, values, span, density, view, heights.first,
                                             heights.second);
    ratio = ProfileStatistics::materialRatio(keys, values, span, view);
}

TraceGraphsHolder::StatisticsJob TraceGraphsHolder::statisticsJob()
{
    StatisticsJob job;
    Plot *plotMain = m_plots.value(0);
    if (!plotMain || !materialized())
        return job;
    // The points in the new unit are still being made: their statistics follow them.
    if (m_drawnFactor != m_micrometreToDisplay) {
        clearStatistics();
        return job;
    }
    m_histogramGraph->setPen(Qt::NoPen);
    m_histogramGraph->setBrush(QBrush(kHistogramBrush, Qt::SolidPattern));

    const QCPRange xRange = plotMain->xAxis->range();
    const QCPRange yRange = plotMain->yAxis->range();
    StatisticsKey key;
    key.xLow = xRange.lower;
    key.xHigh = xRange.upper;
    key.yLow = yRange.lower;
    key.yHigh = yRange.upper;
    key.density = histogramDensity;
    key.revision = m_revision;
    if (m_statisticsValid && key == m_statisticsKey)
        return job;
    m_statisticsKey = key;
    m_statisticsValid = true;

    job.needed = true;
    job.points = m_drawn;
    job.ascending = m_displayAscending;
    job.heights = m_displayHeights;
    job.density = histogramDensity;
    job.factor = m_drawnFactor;
    job.view.xLow = xRange.lower;
    job.view.xHigh = xRange.upper;
    job.view.yLow = yRange.lower;
    job.view.yHigh = yRange.upper;
    return job;
}

void TraceGraphsHolder::applyStatistics(const StatisticsJob &job)
{
    if (!job.needed || !materialized())
        return;
    // Made of points of another unit than the one drawn now (the unit changed while they were
    // computed): their heights are not the plots'.
    if (job.factor != m_drawnFactor || job.factor != m_micrometreToDisplay) {
        clearStatistics();
        return;
    }
    if (job.histogram.size() == 2) {
        m_histogramGraph->setData(job.histogram.at(0), job.histogram.at(1), true);
        if (isProfileKind(trace)) {
            TData density = job.histogram;
            for (double &height : density[0])
                height /= job.factor;
            static_cast<ProfileTrace *>(trace)->amplitudeDensity = density;
        }
    } else {
        // Nothing of the trace in view: no histogram rather than that of an earlier view. The
        // trace keeps the density of the last view that showed it.
        m_histogramGraph->data()->clear();
    }
    m_ratio = job.ratio;
    m_ratioGraph->setData(m_ratio.levels, m_ratio.ratios, true);
}

void TraceGraphsHolder::clearStatistics()
{
    m_statisticsValid = false;
    if (!materialized())
        return;
    m_histogramGraph->data()->clear();
    m_ratio = ProfileStatistics::RatioCurve();
    m_ratioGraph->data()->clear();
}

void TraceGraphsHolder::updateStatistics()
{
    StatisticsJob job = statisticsJob();
    job.run();
    applyStatistics(job);
}

void TraceGraphsHolder::setPointsVisible(bool points)
{
    const bool changed = m_points != points;
    m_points = points;
    if (!materialized())
        return;
    // A long trace's symbols are drawn from the curve's own points, its line from its samples.
    if (changed && m_drawn.size() >= kBackgroundRebuildPoints)
        putOnCurve({}, {});
    if (points) {
        curve->setLineStyle(QCPCurve::lsNone);
        curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, Qt::black, 1));
    } else {
        curve->setLineStyle(QCPCurve::lsLine);
        curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone, 6));
    }
}

void TraceGraphsHolder::setSelectedPen()
{
    m_selectedPen = true;
    applyPen();
}

void TraceGraphsHolder::setNormalPen()
{
    m_selectedPen = false;
    applyPen();
}

void TraceGraphsHolder::applyPen()
{
    if (!materialized())
        return;
    const QPen pen = m_selectedPen
        ? QPen(QBrush(QColor(Settings::instance()->preferences.selected_graph_color)), 1.0,
               Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin)
        : kItemPen;
    curve->setPen(pen);
    m_histogramGraph->setPen(pen);
    m_ratioGraph->setPen(pen);
}

void TraceGraphsHolder::setVisible(bool visible)
{
    if (visible)
        materialize();
    if (!materialized())
        return;
    curve->setVisible(visible);
    for (const auto &line : m_levelLines)
        line->setVisible(visible && m_levelMode && !curve->blank());
    for (const auto &line : m_pickedLevelLines)
        line->setVisible(visible && m_pickedLevelShown);
    m_ratioGraph->setVisible(visible);
    m_histogramGraph->setVisible(visible);
    m_leftMarker->setVisible(visible && m_markersShown);
    m_rightMarker->setVisible(visible && m_markersShown);
}

bool TraceGraphsHolder::isVisible() const
{
    return curve && curve->visible();
}

void TraceGraphsHolder::setLevel(double ratioPercent, double height)
{
    if (!materialized())
        return;
    ProfileStatistics::RatioCurve points;
    for (const QCPGraphData &point : *m_ratioGraph->data()) {
        points.levels.append(point.key);
        points.ratios.append(point.value);
    }
    const double level = ProfileStatistics::pickedLevel(points, ratioPercent, height);
    m_pickedLevel = level;
    for (const auto &line : m_pickedLevelLines) {
        placeLevelLine(line, level);
        line->setPen(kBlueDotPen);
        line->setSelectable(false);
        line->setVisible(curve->visible());
    }
    m_pickedLevelShown = true;
}

void TraceGraphsHolder::graphSelectionChanged(const QCPDataSelection &selection)
{
    if (selection.dataRangeCount() == 0) {
        m_leftMarker->setVisible(false);
        m_rightMarker->setVisible(false);
        m_markersShown = false;
        return;
    }
    const QCPDataRange range = selection.dataRange(0);
    const int size = curve->pointCount();
    if (range.begin() < range.end() && range.begin() >= 0 && range.end() <= size) {
        const double firstKey = curve->pointKey(range.begin());
        const double lastKey = curve->pointKey(range.end() - 1);
        m_leftMarker->setPosition(firstKey, curve->pointValue(range.begin()));
        m_rightMarker->setPosition(lastKey, curve->pointValue(range.end() - 1));
        m_leftMarker->label()->setText(QString::number(firstKey, 'g', 6));
        m_rightMarker->label()->setText(QString::number(lastKey, 'g', 6));
        m_markersShown = true;
        m_leftMarker->setVisible(curve->visible());
        m_rightMarker->setVisible(curve->visible());
    }
    qDebug() << "selection change ended";
}

std::pair<int, int> TraceGraphsHolder::rawRange(int begin, int end) const
{
    const TData *raw = trace->rawData;
    const TData *converted = trace->convertedData;
    const TData *processed = trace->processedData;
    const int rawCount = raw->isEmpty() ? 0 : raw->at(0).size();
    const int drawnCount = processed->isEmpty() ? 0 : processed->at(0).size();
    if (rawCount == drawnCount || drawnCount == 0)
        return {begin, end};
    // A filter trimmed the run-in and run-out. Where it kept X as it was, the first drawn X is
    // found among the converted samples; otherwise the trimming is taken as even at both ends.
    int offset = (rawCount - drawnCount) / 2;
    if (!converted->isEmpty()) {
        const QVector<double> &cx = converted->at(0);
        const int found = cx.indexOf(processed->at(0).at(0));
        if (found >= 0 && found + drawnCount <= cx.size()
            && cx.at(found + drawnCount - 1) == processed->at(0).at(drawnCount - 1))
            offset = found;
    }
    return {begin + offset, end + offset};
}

std::pair<int, int> TraceGraphsHolder::selectedRawRange() const
{
    if (!materialized())
        return {0, 0};
    const QCPDataSelection selection = curve->selection();
    if (selection.dataRangeCount() == 0)
        return {0, 0};
    const QCPDataRange range = selection.dataRange(0);
    if (range.begin() >= range.end() || range.begin() < 0)
        return {0, 0};
    return rawRange(range.begin(), range.end());
}

void TraceGraphsHolder::clearSelection()
{
    m_markersShown = false;
    if (!materialized())
        return;
    m_leftMarker->setVisible(false);
    m_rightMarker->setVisible(false);
    curve->setSelection(QCPDataSelection());
}

void TraceGraphsHolder::cutSelection()
{
    const auto raw = selectedRawRange();
    if (raw.first >= raw.second)
        return;
    trace->crop(raw.first, raw.second);
    clearSelection();
    rebuild(m_showRLine, m_straighten);
}

bool TraceGraphsHolder::checkFilterMatch()
{
    return cutOffProposal && cutOffProposal(trace);
}
