#pragma once

#include "measurements/ui/KindItems.h"
#include "measurements/ui/Measurement.h"

#include <QFuture>
#include <QPointF>
#include <QString>
#include <QVector2D>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

#include <qcustomplot.h>

class DxfDrawing;
class ErrorGraph;
class QCPItemText;

// The base of the deviation measurements: how far a selected stretch of the contour departs
// from a reference shape (a line, a circle, the imported drawing). It gives one number, shows the
// deviations magnified in a band below the stretch and carries a value label.
//
// Mouse protocol: N ranges are dragged along one trace curve (a release that selected nothing
// is ignored); the release that completes the N-th range starts the placing of the label, which
// then follows the cursor; the next left release finishes the measurement.
//
// The band lies below the lowest point of the stretch: the cursor's height above that point is
// mirrored below it. The smallest deviation is drawn at the label's baseline, the largest at the
// top of the band: the height of the lowest point, or lower where a deviation graph made before
// lies beside it in the way. Each graph keeps a room of its own: a band placed in the room of an
// earlier graph goes below it, as high as that graph's band.
//
// A kind supplies the deviations (computeFit, or a fit task made of what it needs); the base
// caches them while only the label moves, and while the points and the unit stay as they were. The
// fit of a long stretch is made beside the GUI thread, from a task that holds the points it reads:
// the window answers while a drag over millions of points is measured, the graph and the value
// shown are those of the last fit that came until the next comes whole, and the measurement
// finishes only with the fit of its final stretch. So is a finished measurement's fit after a
// change of unit, a levelling or its reset: its value, label and graph are hidden until the fit of
// the points as they lie then comes. The points a fit reads are not written over while it runs:
// before the window writes them anew (letGoOfPoints) the fit is stopped and waited for, and a fit
// made on points that have changed since it started is never shown.
class ErrorMeasurement : public Measurement
{
    Q_OBJECT

public:
    ~ErrorMeasurement() override;

    QString name() const override { return displayName; }
    // "неизвестно" until a stretch has been measured, and whenever the deviations could not be
    // computed; otherwise the value with six decimals directly followed by the unit.
    QString valueText() const override;
    QString valueTextOf(double value) const override;
    // 0 while the value is unknown.
    double value() const override;
    void calculate() override;
    QString groupName() const override;
    void setLargeLabel(bool large) override;
    void updateLabel() override;
    void updateSelectionMarker() override;
    void setSelected(bool selected) override;
    void updateUnits() override;
    double nominalValue() const override { return 0.0; }
    double tolerance() const override { return 5.0; }
    void announce() override;
    void letGoOfPoints() override;
    void hideDerived() override { hideFit(); }
    void completeCalculation() override;

    bool isPlacingLabel() const { return placingLabel; }
    bool hasValue() const override { return known; }
    ErrorGraph *deviationGraph() const { return graph; }
    QCPItemText *valueLabel() const { return label; }
    // The label's baseline and the chord between the first and last point of the stretch, as
    // the last calculation left them.
    QVector2D labelBaselineStart() const { return labelBaseline[0]; }
    QVector2D labelBaselineEnd() const { return labelBaseline[1]; }
    QVector2D chordStart() const { return chord[0]; }
    QVector2D chordEnd() const { return chord[1]; }
    double lowestPoint() const { return spanMinimum; }
    double baselineY() const { return labelY; }
    // Where the band of the graph ends above the label's baseline.
    double bandTopY() const { return bandTop; }

protected:
    // What a kind computes from its selections; everything but the cursor.
    struct Fit
    {
        // The stretch: selection curve and its first and last included data index.
        QCPCurve *curve = nullptr;
        int first = 0;
        int last = 0;
        double spanMinimum = 0.0;
        // False when the deviations could not be computed (the value is unknown, nothing is
        // drawn); status then replaces the usual value prompt when it is not empty.
        bool ok = false;
        QString status;
        double result = 0.0;
        // The deviations and the keys they are drawn at, and the curve points they belong to
        // (the graph's reference), all of one length.
        QVector<double> xs;
        QVector<double> deviations;
        QVector<double> pointXs;
        QVector<double> pointYs;
        // The reference circle, for the circle kinds.
        bool hasCircle = false;
        QPointF centre;
        double radius = 0.0;
        // Set while a fit runs beside the GUI thread when it is no longer wanted: the task
        // stops at its next check and what it made is thrown away.
        std::shared_ptr<const std::atomic<bool>> stop;
        bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }
        // Storage for the graph's points and its band, sized beside the GUI thread for a fit
        // longer than the graph held before; the graph takes it when the fit is shown.
        QVector<QCPCurveData> graphStorage;
        QVector<double> bandStorage;
    };

    enum class FitOutcome {
        Incomplete, // the selections are not complete: nothing changes
        Computed,
    };

    // kind: the tool's kind (the kinds table row); the measurement stores the row's stored type.
    ErrorMeasurement(int kind, Plot *plot, const QString &name, int selectionsNeeded);

    // The fit of the current selections as a task that reads only what it holds (the points of
    // the stretch and the kind's settings as they are now), so that it may run on any thread;
    // null while the selections are not complete (or for a kind that fits in computeFit).
    using FitTask = std::function<FitOutcome(Fit &)>;
    virtual FitTask fitTask() { return nullptr; }
    // The least stretch of a measurement being built that is fitted beside the GUI thread.
    virtual int fitBesideGuiFrom() const { return 1 << 17; }
    // Fills fit from the selections (the stretch, the deviations, the result). Called only when
    // the cached fit cannot be reused. By default the kind's fit task, run here.
    virtual FitOutcome computeFit(Fit &fit);
    // Gives back what only a measurement being built reuses (the room of the fit before): a
    // finished one is measured again only when what it stands on changed, and keeps just what
    // it shows.
    virtual void releaseWorkingMemory() { spare = Fit(); }
    // Draws the reference shape and the deviations for the placed label; the base draws the
    // band graph.
    virtual void drawFit(const Fit &fit);
    // Shows or hides the kind's own graphics (its marks) besides the label and the graph.
    void setShapeVisible(bool visible);

    // The unit text of the plot's display unit ("мм", "мкм", "нм").
    void updateUnitText();
    // The cursor-dependent geometry: labelY, bandTop, labelBaseline and chord for the fit's
    // stretch.
    void updateLabelGeometry(const Fit &fit);
    // Moves the band [labelY, bandTop] over x from x0 to x1 out of the rooms of the deviation
    // graphs made before this one.
    void keepBandApart(double x0, double x1);
    // The room the graph takes now: the band, the label under it and the scale's numbers.
    QRectF bandRoom(double x0, double x1) const;
    void setLabel(const QString &text, const QVector2D &position, double rotation, int alignment);
    // The label in the middle of its baseline, turned along it.
    void placeLabel();
    // The band graph of the fit's deviations between the label's baseline and the lowest point.
    void showDeviationGraph(const Fit &fit);
    void setGraphVisible(bool visible);
    // Points as the graph's reference (x and y in two vectors).
    static void appendPoints(const QCPCurveData *points, int count, QVector<double> &xs,
                             QVector<double> &ys);
    // The stretch of the given ranges of one curve (the first and last included index), with the
    // curve's points held, for a fit task: it reads them wherever it runs, and they stay while it
    // holds them.
    struct Stretch
    {
        QCPCurve *curve = nullptr;
        QSharedPointer<QCPCurveDataContainer> holder;
        const QCPCurveData *points = nullptr;
        int first = 0;
        int last = 0;
        // Puts the stretch into the fit, its lowest point found.
        void into(Fit &fit) const;
    };
    static bool stretchOf(const QVector<CurveRange> &ranges, Stretch *stretch);
    // The ranges of all selections; false when one has no curve or no point, or when they lie on
    // different curves (status says which).
    bool selectedRanges(QVector<CurveRange> &ranges, QString *status) const;
    static bool rangesOf(const QVector<MeasurementSelection> &of, QVector<CurveRange> &ranges,
                         QString *status);
    // Forgets the cached fit, when something it depends on changed.
    // A fit running meanwhile is not kept when it comes.
    void invalidateFit()
    {
        cacheFilled = false;
        ++fitGeneration;
    }
    // The fit of the last calculation.
    const Fit &lastFit() const { return cached; }

    double result = 0.0;
    bool known = false;
    QString displayName;
    // The label and the kind's marks (the reference circle of the circle kinds).
    KindItems items;
    QVector2D labelBaseline[2];
    QVector2D chord[2];
    ErrorGraph *graph = nullptr;
    QString unitText;
    QCPItemText *label = nullptr;
    bool placingLabel = false;
    int selectionsNeeded = 1;
    double spanMinimum = 0.0;
    double labelY = 0.0;
    double bandTop = 0.0;

private:
    void onPlotMouseRelease(QMouseEvent *event);
    // Whether the cached fit belongs to the current selections and curve data.
    bool cacheMatches() const;
    void rememberFit(const Fit &fit);
    // The cached fit as made for the given selections.
    void rememberFitOf(const QVector<MeasurementSelection> &of);
    // Starts the fit of a long stretch of a measurement being built beside the GUI thread (or
    // notes that it is wanted again once the running one comes); false when it is fitted here.
    bool fitBesideGui();
    // The points a fit reads: where they lie and the revision of the curve that holds them (0:
    // the curve does not tell).
    struct PointsState
    {
        const void *storage = nullptr;
        quint64 revision = 0;
        bool operator==(const PointsState &o) const
        {
            return storage == o.storage && revision == o.revision;
        }
    };
    static PointsState pointsStateOf(const QCPCurve *curve);
    // What a fit started beside the GUI thread was started for, taken in when it comes.
    struct Arrival
    {
        std::shared_ptr<Fit> fit;
        QVector<MeasurementSelection> of;
        PointsState readFrom;
        quint64 generation = 0;
    };
    void fitArrived(Arrival arrival, FitOutcome outcome);
    // Hides the value, the label and the graph (while a fit of changed points is made).
    void hideFit();
    // Whether a deviation measurement made before this one on the plot waits for its fit.
    bool earlierAwaitsFit() const;
    // Fits the first of the plot's finished deviation measurements waiting for their turn (and
    // those after it that are fitted at once), unless one is being fitted beside the GUI thread.
    static void startQueuedFits(Plot *plot);
    // Gives the fit about to be made the emptied vectors of the spare one, their room kept.
    void takeSpareRoom(Fit &fit);
    // Shows the cached fit: the value, the label and the graph where the cursor puts them.
    void showFit();
    void finishPlacing();

    int kind;
    Fit cached;
    // The vectors of the fit before the cached one, emptied, their room kept: a range dragged
    // along a long contour is measured anew on every move of the mouse, into the same memory.
    Fit spare;
    // The deviations as the graph draws them in its band.
    QVector<double> band;
    bool cacheFilled = false;
    // A fit is being made beside the GUI thread; the label was placed before the fit of the
    // final stretch came.
    bool fitRunning = false;
    bool finishWhenFitted = false;
    // A finished measurement waits for the fits of those made before it (see calculate).
    bool fitQueued = false;
    // Counts the fits forgotten: a fit started before the last was forgotten is not kept.
    quint64 fitGeneration = 0;
    // The fit running beside the GUI thread, the flag that stops it, what it is taken in with,
    // and its number (the fits started are counted: one taken in early is not taken in again).
    QFuture<FitOutcome> runningFit;
    std::shared_ptr<std::atomic<bool>> stopRunningFit;
    Arrival runningArrival;
    quint64 runningNumber = 0;
    // The points the cached fit was made on.
    PointsState cachedPoints;
    QVector<MeasurementSelection> cachedSelections;
    QVector<const QCPCurveData *> cachedStorage;
    QVector<double> cachedFingerprint;
};

// Deviation from a line: the peak-to-valley of the perpendicular distances of the selected points
// from their total-least-squares line (kind 12).
class RMSEMeasurement : public ErrorMeasurement
{
    Q_OBJECT

public:
    explicit RMSEMeasurement(Plot *plot);

protected:
    FitTask fitTask() override;
};

// Deviation from the imported drawing: the mean distance of the selected points from the nearest
// entity of the drawing (kind 34). Unknown while no drawing is imported.
class ErrorPlane : public ErrorMeasurement
{
    Q_OBJECT

public:
    // drawing: asked at every calculation for the drawing to measure against (null: none).
    ErrorPlane(Plot *plot, std::function<const DxfDrawing *()> drawing);

    // Measures anew when another drawing (or none) is placed.
    void calculate() override;
    bool measuresAgainstDrawing() const override { return true; }
    // The distances kept are forgotten: they belong to points about to change, and a fit
    // stopped half-way leaves some unmeasured.
    void letGoOfPoints() override;

protected:
    FitTask fitTask() override;
    // Its points are measured against the drawing point by point: a shorter stretch already
    // takes longer than the GUI thread may be held.
    int fitBesideGuiFrom() const override { return 1 << 16; }
    void releaseWorkingMemory() override;

private:
    std::function<const DxfDrawing *()> drawing;
    const DxfDrawing *measuredAgainst = nullptr;
    int measuredEntities = 0;
    quint64 measuredAgainstRevision = 0;

    // The distance of every point of [knownBegin, knownEnd) of one curve, as it lies at its data
    // revision, from the drawing as it lies at its revision: a range dragged longer measures
    // only the points it gained. Indexed by the point's index in the curve and as long as the
    // curve; allocated without being written, so only what is measured takes memory. A fit task
    // writes them, holding them, while no other runs.
    std::shared_ptr<double[]> distances;
    // The nearest entity found for each point of [hintBegin, hintEnd), the first guess of its
    // next query (a drawing moved a little has the same entity nearest).
    std::shared_ptr<int[]> hints;
    const QCPCurve *measuredCurve = nullptr;
    const void *measuredStorage = nullptr;
    int measuredSize = 0;
    quint64 measuredCurveRevision = 0;
    quint64 measuredDrawingRevision = 0;
    int knownBegin = 0;
    int knownEnd = 0;
    int hintBegin = 0;
    int hintEnd = 0;
};
