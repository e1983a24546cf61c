// The profile window's tool bar (pan, zoom to a selection, range markers and cutting, points,
// R-line and straightening, reset, hand-over to measurement), the level pick on the
// material-ratio plot, the reaction to changed settings, and the connections between the
// window's panels, its trace list and its plots.

#include "core/DisplayUnits.h"
#include "core/Logger.h"
#include "core/ProfileTrace.h"
#include "core/Settings.h"
#include "dataproviders/DataProvider.h"
#include "device/ui/DeviceControlWidget.h"
#include "device/ui/FastSettingsWidget.h"
#include "device/ui/KeyReceiver.h"
#include "platform/Prompts.h"
#include "plot/AdaptiveCurve.h"
#include "plot/Plot.h"
#include "profile/AutoUnfocusSpinBox.h"
#include "profile/ProfileAnalisisWidget.h"
#include "profile/TraceGraphsHolder.h"
#include "profile/TraceList.h"
#include "traceprocessing/TraceRoad.h"
#include "ui_ProfileAnalisisWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTimer>
#include <cmath>

namespace {

// What a user calls a trace of the kind.
QString kindName(int kind)
{
    // Kinds other than the four named ones fall to the default and show their number, so a kind of
    // 7 would read «тип 7».
    switch (kind) {
    case CONTOUR:
        return QStringLiteral("контур");
    case CONTOURPROF:
        return QStringLiteral("контур датчика шероховатости");
    case PROFILE:
        return QStringLiteral("профиль");
    case ADDITIONAL_TRACE:
        return QStringLiteral("доп. трасса");
    default:
        return QStringLiteral("тип %1").arg(kind);
    }
}

// The refusal of a hand-over of traces of several kinds: what is wrong, the kinds checked with
// their traces' names, and what to do.
QString mixedKindsText(const QVector<AbstractTrace *> &traces, const TraceList &list)
{
    // At most this many names are listed for each kind. With five traces of one kind, the first
    // three are shown, followed by "…".
    constexpr int kNamesShown = 3;
    // Keyed by kind, so the kinds come out in ascending order of their value. Each name list keeps
    // the order in which its traces appear in the vector.
    QMap<int, QStringList> names;
    for (const AbstractTrace *trace : traces)
        names[trace->type] << QStringLiteral("«") + list.entryName(trace) + QStringLiteral("»");
    QStringList kinds;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        QStringList shown = it.value().mid(0, kNamesShown);
        if (it.value().size() > kNamesShown)
            shown << QStringLiteral("…");
        kinds << kindName(it.key()) + QStringLiteral(" (") + shown.join(QStringLiteral(", "))
                + QLatin1Char(')');
    }
    // The one placeholder takes the joined groups, for example «профиль («A», «B»), доп. трасса
    // («C»)».
    return QStringLiteral("Нельзя проводить измерения разных типов трасс. Отмечены трассы "
                          "типов: %1. Снимите в списке «ТРАССЫ» флажки с трасс всех типов, "
                          "кроме одного, и нажмите «В ИЗМЕРЕНИЯ» снова.")
        .arg(kinds.join(QStringLiteral(", ")));
}

} // namespace

// Wires the device panel, the fast settings, the trace list, the tool bar actions and the filter
// widgets to this window's handlers. It holds no state of its own, so it is meant to run once: a
// second call would connect every handler twice.
void ProfileAnalisisWidget::connectToolSignals()
{
    DeviceControlWidget *panel = ui->deviceControlWidget;
    FastSettingsWidget *fast = ui->fastSettingsWidget;
    TraceList *list = ui->traceList;

    connect(ui->actionToMeasurement, &QAction::triggered, this,
            &ProfileAnalisisWidget::onToMeasurement);
    // The recording asks the road whether a trace can be taken before its first command.
    panel->recording.setTaker(m_road);
    // A reading starts only when setDataProvider accepts the provider. If it is refused, the
    // request is dropped with nothing started.
    connect(panel, &DeviceControlWidget::newTrace, this,
            [this](DataProvider *provider, E_ANALISIS_TYPE type) {
                if (setDataProvider(provider))
                    startReading(type);
            });
    // The panel's lock is applied to this window's tool bar first and then passed on to this
    // window's own listeners. Unlock mirrors it.
    connect(panel, &DeviceControlWidget::lockButtons, this, [this] {
        lockToolBar();
        emit lockButtons();
    });
    connect(panel, &DeviceControlWidget::unlockButtons, this, [this] {
        unlockToolBar();
        emit unlockButtons();
    });
    // Slots of one signal run in the order they were connected, so the fast settings are locked
    // after the tool bar. Connecting with fast as the context object ends the link when that
    // widget goes away.
    connect(panel, &DeviceControlWidget::lockButtons, fast, [this] { lockFastSettings(true); });
    connect(panel, &DeviceControlWidget::unlockButtons, fast, [this] { lockFastSettings(false); });
    connect(panel, &DeviceControlWidget::enableFastSettings, fast,
            &FastSettingsWidget::enableFastSettings);
    // The fast settings forward the device type, pressing power, millimetres per rotation and
    // calibration choices straight to the panel.
    connect(fast, &FastSettingsWidget::setDeviceType, panel, &DeviceControlWidget::setDeviceType);
    connect(fast, &FastSettingsWidget::changePressingPower, panel,
            &DeviceControlWidget::changePressingPower);
    connect(fast, &FastSettingsWidget::setMMPerRotation, panel,
            &DeviceControlWidget::setMMPerRotation);
    connect(fast, &FastSettingsWidget::setCalibrationEnable, panel,
            &DeviceControlWidget::setCalibrationEnable);

    connect(list, &TraceList::traceDeleted, this, &ProfileAnalisisWidget::onTraceDeleted);
    // For an id with no holder, holders.value gives null, so only the replot runs. A queued replot
    // merges with other replots asked for in the same pass of the event loop.
    connect(list, &TraceList::setGraphSelected, this, [this](int id, bool selected) {
        if (TraceGraphsHolder *holder = holders.value(id)) {
            if (selected)
                holder->setSelectedPen();
            else
                holder->setNormalPen();
        }
        plotMain->replot(QCustomPlot::rpQueuedReplot);
    });
    // Showing or hiding a curve changes what the axes should cover, so the view is autoscaled.
    // Nothing happens for an unknown id.
    connect(list, &TraceList::setGraphVisible, this, [this](int id, bool visible) {
        if (TraceGraphsHolder *holder = holders.value(id)) {
            holder->setVisible(visible);
            autoscale();
        }
    });
    connect(ui->actionPAN, &QAction::toggled, this, &ProfileAnalisisWidget::onActionPanToggled);
    connect(ui->actionReset, &QAction::triggered, this, [this] {
        logger.log(INFO, "Reset action in profileanaliswidget");
        autoscale();
    });
    connect(list, &TraceList::createTrace, this, &ProfileAnalisisWidget::addTraceFromData);
    connect(ui->actionPTS, &QAction::toggled, this, &ProfileAnalisisWidget::onActionPtsToggled);
    connect(ui->actionRLine, &QAction::toggled, this, &ProfileAnalisisWidget::onActionRLineToggled);
    connect(ui->actionRFit, &QAction::toggled, this, &ProfileAnalisisWidget::onActionRFitToggled);
    connect(ui->actionSelectionZoom, &QAction::toggled, this,
            &ProfileAnalisisWidget::onActionSelectionZoomToggled);
    connect(ui->actionMarkers, &QAction::toggled, this,
            &ProfileAnalisisWidget::onActionMarkersToggled);
    connect(ui->actionCut, &QAction::triggered, this, &ProfileAnalisisWidget::onActionCutTriggered);
    // Mouse presses on the material-ratio plot set the picked level (onMaterialRatioPlotClicked).
    connect(plotRMR, &QCustomPlot::mousePress, this,
            &ProfileAnalisisWidget::onMaterialRatioPlotClicked);

    connect(compensationCheckBox, &QCheckBox::stateChanged, this,
            &ProfileAnalisisWidget::onThreadCompensationChanged);
    // QOverload picks the double and int forms of valueChanged that these spin boxes declare.
    connect(angleSpinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &ProfileAnalisisWidget::onThreadAngleChanged);
    connect(medianSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &ProfileAnalisisWidget::onMedianWindowChanged);
    connect(medianCheckBox, &QCheckBox::stateChanged, this,
            &ProfileAnalisisWidget::onMedianFilterChanged);
    connect(profileKindComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ProfileAnalisisWidget::onProfileFilterModeChanged);
    connect(histogramSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &ProfileAnalisisWidget::onHistogramDensityChanged);
    connect(panel, &DeviceControlWidget::statusBarText, this,
            [this](const QString &text) { ui->statusBar->showMessage(text); });
}

// Locking disables the five filter and compensation widgets. Unlocking enables all five again,
// whatever state each was in before.
void ProfileAnalisisWidget::lockFastSettings(bool locked)
{
    if (locked)
        ui->fastSettingsWidget->lockButtons();
    else
        ui->fastSettingsWidget->unlockButtons();
    // The device recording and these inputs are locked together, so filter settings cannot be
    // changed while the panel holds its buttons locked.
    for (QWidget *widget :
         std::initializer_list<QWidget *> {medianCheckBox, medianSpinBox, profileKindComboBox,
                                           compensationCheckBox, angleSpinBox})
        widget->setEnabled(!locked);
}

// take removes the entry and gives null for an unknown id. Deleting null does nothing, so the
// result tells whether a holder existed.
bool ProfileAnalisisWidget::deleteHolder(int id)
{
    TraceGraphsHolder *holder = holders.take(id);
    delete holder;
    return holder != nullptr;
}

void ProfileAnalisisWidget::onTraceDeleted(int id)
{
    deleteHolder(id);
    m_road->removeTrace(id);
    // With no trace left, the button for adding an additional trace is switched off.
    if (ui->traceList->traces.isEmpty())
        ui->deviceControlWidget->setEnableAdditionalTraceButton(false);
    // A whole family leaves one entry after another: the plots are brought up to date once,
    // when the removal is over. The profile plot is drawn again even when no curve is left to
    // scale to, so that a removed curve does not stay on the screen.
    if (m_refreshAfterRemoval)
        return;
    m_refreshAfterRemoval = true;
    // A zero-delay single shot runs after the current event has been handled. Every deletion that
    // happens before then finds the flag already set and only queues nothing, so they share this
    // one refresh.
    QTimer::singleShot(0, this, [this] {
        m_refreshAfterRemoval = false;
        autoscale();
        plotMain->replot(QCustomPlot::rpQueuedReplot);
        // The parameter plots are left alone while a reading is in progress.
        if (!reading)
            updateParamPlots();
    });
}

void ProfileAnalisisWidget::onActionPanToggled(bool on)
{
    if (on) {
        logger.log(INFO, "actionPAN in profilewidget enabled");
        // The other two modes are switched off before pan sets its interactions. The markers' off
        // branch sets the interactions to plottable selection only, and running it afterwards
        // would undo drag and zoom.
        ui->actionMarkers->setChecked(false);
        ui->actionSelectionZoom->setChecked(false);
        plotMain->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
        plotMain->setSelectionRectMode(QCP::srmNone);
        plotMain->setCursor(Qt::OpenHandCursor);
    } else {
        logger.log(INFO, "actionPAN in profilewidget disabled");
        plotMain->unsetCursor();
        // Without pan the left button no longer drags the view; the wheel still zooms.
        plotMain->setInteraction(QCP::iRangeDrag, false);
    }
}

// Zooming to a selection is done by the rectangle mode alone. Switching pan and markers off first
// leaves plain plottable selection, and srmZoom is set after their handlers so that it is the mode
// that stays.
void ProfileAnalisisWidget::onActionSelectionZoomToggled(bool on)
{
    if (on) {
        logger.log(INFO, "actionSelectionZoom in profileAyaliswidget enabled");
        ui->actionPAN->setChecked(false);
        ui->actionMarkers->setChecked(false);
        plotMain->setSelectionRectMode(QCP::srmZoom);
    } else {
        logger.log(INFO, "actionSelectionZoom in profileAyaliswidget disabled");
        plotMain->setSelectionRectMode(QCP::srmNone);
    }
}

void ProfileAnalisisWidget::onActionMarkersToggled(bool on)
{
    if (on) {
        logger.log(INFO, "actionMarkers in profileAyaliswidget enabled");
        // Cutting is only possible while markers are on; switching markers off disables it again.
        ui->actionCut->setEnabled(true);
        ui->actionPAN->setChecked(false);
        ui->actionSelectionZoom->setChecked(false);
        plotMain->setInteractions(QCP::iSelectPlottables | Plot::iKeepSelections
                                  | Plot::iRangeSelection);
        plotMain->setSelectionRectMode(Plot::srmSelectRealtime);
        // Holders that have not been put on the plots have no curve and are skipped. They get
        // their selectable mode when they are materialized.
        for (TraceGraphsHolder *holder : qAsConst(holders)) {
            if (holder->curve)
                holder->curve->setSelectable(QCP::stDataRange);
        }
    } else {
        logger.log(INFO, "actionMarkers in profileAyaliswidget disabled");
        plotMain->setInteractions(QCP::iSelectPlottables);
        plotMain->setSelectionRectMode(QCP::srmNone);
        ui->actionCut->setEnabled(false);
    }
}

void ProfileAnalisisWidget::onActionCutTriggered()
{
    logger.log(INFO, "actionCut in profileAyaliswidget");
    // The loop walks a copy of the holders, taken before any trace is cropped.
    const QList<TraceGraphsHolder *> all = holders.values();
    for (TraceGraphsHolder *holder : all) {
        const auto range = holder->selectedRawRange();
        // A holder with no selection, or one that cannot map it, reports {0, 0} and is left uncut.
        if (range.first >= range.second)
            continue;
        // The selection is cleared before the crop, while its indices still refer to the curve's
        // current points.
        holder->clearSelection();
        m_road->cropTrace(holder->trace, range.first, range.second);
    }
    plotMain->deselectAll();
    // Passing true rescales to the visible plottables only, so hidden curves do not widen the
    // view.
    plotMain->rescaleAxes(true);
    plotMain->replot();
}

void ProfileAnalisisWidget::onActionPtsToggled(bool on)
{
    logger.log(INFO,
               on ? "actionPTS in profileAyaliswidget enabled"
                  : "actionPTS in profileAyaliswidget disabled");
    // Every holder is switched, hidden ones too, so their curves already show the right style when
    // they are shown.
    for (TraceGraphsHolder *holder : qAsConst(holders))
        holder->setPointsVisible(on);
    plotMain->replot();
}

void ProfileAnalisisWidget::onActionRLineToggled(bool on)
{
    logger.log(INFO,
               on ? "actionRLine in profileAyaliswidget enabled"
                  : "actionRLine in profileAyaliswidget disabled");
    // Turning RFit off runs its handler at once, rebuilding with the line on and straightening
    // off. The loop below then rebuilds again with the line off.
    if (!on)
        ui->actionRFit->setChecked(false);
    for (TraceGraphsHolder *holder : qAsConst(holders)) {
        if (!holder->isVisible())
            continue;
        // A long trace is drawn again beside the GUI thread and shown when it is ready.
        if (holder->rebuildsInBackground())
            holder->rebuildInBackground(on, false, [this] { plotMain->replot(); });
        else
            holder->rebuild(on, false);
        // This sits inside the loop, so RFit's enabled state only changes when at least one holder
        // is visible.
        ui->actionRFit->setEnabled(on);
    }
    plotMain->replot();
}

void ProfileAnalisisWidget::onActionRFitToggled(bool on)
{
    logger.log(INFO,
               on ? "actionRFit in profileAyaliswidget enabled"
                  : "actionRFit in profileAyaliswidget disabled");
    // Straightening needs the R-line, so every rebuild here keeps the line on and only
    // straightening follows the action.
    for (TraceGraphsHolder *holder : qAsConst(holders)) {
        if (!holder->isVisible())
            continue;
        if (holder->rebuildsInBackground()) {
            // A drawing made in the background arrives after the rescale below, so it rescales and
            // replots again when it is applied.
            holder->rebuildInBackground(true, on, [this] {
                plotMain->rescaleAxes(true);
                plotMain->replot();
            });
        } else {
            holder->rebuild(true, on);
        }
    }
    plotMain->rescaleAxes(true);
    plotMain->replot();
}

void ProfileAnalisisWidget::onMaterialRatioPlotClicked(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The press position is rounded to whole pixels and used both for the coordinates and for the
    // hit test.
    const int x = qRound(event->localPos().x());
    const int y = qRound(event->localPos().y());
    // On this plot the level runs along the vertical axis and the ratio along the horizontal one.
    const double level = plotRMR->yAxis->pixelToCoord(y);
    const double ratio = plotRMR->xAxis->pixelToCoord(x);
    // Only selectable plottables are hit. A curve without the "gholder" property gives null and
    // picks no level.
    if (QCPAbstractPlottable *plottable = plotRMR->plottableAt(QPointF(x, y), true)) {
        if (auto *holder = plottable->property("gholder").value<TraceGraphsHolder *>()) {
            holder->setLevel(ratio, level);
            plotMain->replot();
        }
    }
    // The level is in the tab's display unit; the traces keep theirs in micrometres (a unit the
    // program does not know takes the level as it is).
    const double micrometresPerUnit = micrometresPerUnitOf(m_unit);
    // The road gets the level even when the click hit no curve. For example, in a unit worth 1000
    // µm, a level of 0.002 is passed on as 2.
    m_road->setSectionLevel(micrometresPerUnit > 0.0 ? level * micrometresPerUnit : level);
}

void ProfileAnalisisWidget::settingsChanged()
{
    DeviceControlWidget *panel = ui->deviceControlWidget;
    const Settings &settings = *Settings::instance();
    panel->applyPressing(settings.movement.needle_pressing, settings.device.power_pressing);
    ui->fastSettingsWidget->fillCombos();
    // The one place where the tab takes the display unit of the settings. What the settings
    // window left as it was is not done again: the parameters keep the values they have (only
    // a new choice of displayed parameters is evaluated), and the traces are drawn again only
    // in another unit, which changes no value but those read off the histogram in view (Dp).
    const bool unitChanged = m_unit != settings.view.axis_unit;
    // The comparison is made before m_unit is overwritten, so unitChanged sees the old unit.
    m_unit = settings.view.axis_unit;
    ui->traceList->setDisplayUnit(m_unit);
    ui->traceList->refresh();
    if (unitChanged) {
        updateUnitLabels();
        m_road->renewHistogramParameters();
    }
    // The key map is built again from the panel after every settings change.
    keyReceiver = panel->updateKeyMap();
    if (settings.calibration.upload_device_settings) {
        // The flag goes only once the instrument has the values.
        if (panel->device.uploadDeviceParams()) {
            // If the upload fails, the flag stays set, so the next settings change tries the
            // upload again.
            Settings::modify([](Settings &s) { s.calibration.upload_device_settings = false; });
        }
    }
}

bool ProfileAnalisisWidget::checkTracesForMeasurement()
{
    // An empty holder map means there is no trace at all. The case of holders that are all hidden
    // is told apart in the next check.
    if (holders.isEmpty()) {
        Prompts::instance()->warning(this, QStringLiteral("Ошибка"),
                                     QStringLiteral("Нет трассы для измерения."));
        return false;
    }
    if (visibleTraces().isEmpty()) {
        Prompts::instance()->warning(this, QStringLiteral("Ошибка"),
                                     QStringLiteral("Нет видимых трасс, сделайте хотя бы одну "
                                                    "трассу видимой для дальнейших измерений"));
        return false;
    }
    return true;
}

void ProfileAnalisisWidget::onToMeasurement()
{
    logger.log(INFO, "actionToMeasurement was pressed");
    QVector<AbstractTrace *> traces;
    {
        // The key receiver sends no signals while the prompts are on screen. The blocker lifts at
        // the end of this block, so the emit below runs unblocked.
        const QSignalBlocker blocker(keyReceiver);
        if (!checkTracesForMeasurement())
            return;
        traces = visibleTraces().toVector();
        for (const AbstractTrace *trace : qAsConst(traces)) {
            // Every trace is compared with the first one. At the first mismatch, the message is
            // built from all the traces and the hand-over stops.
            if (trace->type != traces.first()->type) {
                Prompts::instance()->critical(this, QStringLiteral("Ошибка"),
                                              mixedKindsText(traces, *ui->traceList));
                return;
            }
        }
    }
    emit readyForMeasurment(traces);
}
