// The profile window with traces read through its own data road: the tool bar's modes and
// options, the cut, the level pick, the hand-over to measurement, saving, the reports through
// the browser seam, the fast settings, the reaction to changed settings and the Dp a read shows.

#include "core/ContourTrace.h"
#include "core/ProfileTrace.h"
#include "core/TraceFileWriter.h"
#include "dataproviders/FileDataProvider.h"
#include "device/DevicePort.h"
#include "device/ui/DeviceControlWidget.h"
#include "device/ui/KeyReceiver.h"
#include "plot/AdaptiveCurve.h"
#include "plot/Plot.h"
#include "processing/DataProcessors.h"
#include "processing/PostProcessors.h"
#include "profile/ProfileAnalisisWidget.h"
#include "profile/TraceGraphsHolder.h"
#include "profile/TraceList.h"
#include "support/LogReader.h"
#include "support/SimulatedInstrument.h"
#include "support/TempSettings.h"
#include "support/TestSupport.h"
#include "support/TestTraces.h"
#include "support/gui/GuiTest.h"
#include "support/gui/PlotDriver.h"
#include "support/gui/ProfileWindowReads.h"
#include "support/gui/RecordingDesktop.h"
#include "support/gui/ScriptedPrompts.h"
#include "support/gui/WindowGrab.h"
#include "traceprocessing/ParameterEvaluation.h"
#include "traceprocessing/TraceRoad.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cmath>
#include <memory>

using namespace testsupport;

namespace {

// The waits end as soon as what they wait for happens; the bound holds on a loaded two-core
// machine under the sanitizers.
constexpr int kWaitMs = 60000;

// Builds the path inside the temporary folder and has writeSineTraceFile write a trace of the
// given kind there, with `additional` extra traces and the given cut-off in the file. On a failed
// write it returns an empty QString, which callers pass straight to read, so the QVERIFY around
// that read fails.
QString writeFile(QTemporaryDir &dir, const QString &name, int kind, int additional = 0,
                  double cutOff = 800)
{
    const QString path = dir.filePath(name);
    return writeSineTraceFile(path, kind, additional, cutOff) ? path : QString();
}

// Waits up to kWaitMs for the window's parameter table to be filled. It returns false on timeout,
// so every caller wraps it in QVERIFY.
bool settled(ProfileAnalisisWidget &window)
{
    return parametersShown(window, kWaitMs);
}

// Reads the file into the window through its data road and waits for the read's end and its
// parameters.
bool read(ProfileAnalisisWidget &window, const QString &path, int kind)
{
    // The kind is passed along so the helper knows what the file holds. The result is false if the
    // read or its parameters do not arrive within kWaitMs.
    return readIntoWindow(window, path, kind, kWaitMs);
}

// Finds the action by object name among all of the window's children. findChild returns nullptr
// when no child has that name, and the tests call methods on the result directly.
QAction *action(ProfileAnalisisWidget &window, const char *name)
{
    return window.findChild<QAction *>(QString::fromLatin1(name));
}

// Finds the plot by object name, as action does, for example "plotMain" or "plotRMR".
Plot *plot(ProfileAnalisisWidget &window, const char *name)
{
    return window.findChild<Plot *>(QString::fromLatin1(name));
}

// Lists the trace's post-processor names in chain order, so a comparison checks both which
// processors are present and their order, for example {"Filter 250", "YZeronator"}.
QStringList chainNames(const AbstractTrace *trace)
{
    QStringList names;
    for (const IDataPostProcessor *processor : trace->postProcessors)
        names << processor->name;
    return names;
}

// What the window shows of a trace: its curve, the trace's processed data, the length label and
// the parameter table's rows.
struct ShownTrace
{
    // The Y values the trace's graph holder draws, in the display unit.
    QVector<double> curve;
    // Column 1 (Y) of the trace's processed data, in the trace's own unit, before any display
    // scaling.
    QVector<double> processed;
    // The text of the trace list's length label, compared as a string only.
    QString length;
    // One "name=value" entry per top-level row of the parameter table, in table order.
    QStringList parameters;
};

// Collects the four views of one trace, so that a test can check them against a fresh evaluation
// or compare two snapshots field by field after a reprocessing round trip. The graph holder is
// looked up by trace id; value() gives nullptr when the trace has no holder.
ShownTrace shownTrace(ProfileAnalisisWidget &window, const AbstractTrace *trace)
{
    ShownTrace shown;
    shown.curve = window.graphHolders().value(trace->id)->displayY();
    shown.processed = trace->processedData->at(1);
    shown.length = window.traceList()->findChild<QLabel *>("traceLengthValuLabel")->text();
    QTreeWidget *params = window.traceList()->findChild<QTreeWidget *>("paramsListTreeWidget");
    // Joins column 0 (name) and column 1 (value) with '=', the same form the tests build as name +
    // '=' + evaluateParameter(...), so the two can be compared as plain strings.
    for (int i = 0; i < params->topLevelItemCount(); ++i)
        shown.parameters << params->topLevelItem(i)->text(0) + '='
                + params->topLevelItem(i)->text(1);
    return shown;
}

} // namespace

// Each slot builds its own ProfileAnalisisWidget and temporary folder, so no window or file is
// shared between tests. Only the settings object is managed here, by init and cleanup.
class TestProfileWindowRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Points the instrument's port variable at a path that does not exist, so every window
        // starts with no instrument. recordingShowsTheDpOfItsSidePlots points it at the simulator
        // and uses a scope guard to set this path back.
        qputenv(DevicePort::kPortsVariable, QByteArray("/nonexistent/tty-of-the-test"));
    }
    // Every test function, and every data row, starts with a fresh TempSettings that cleanup
    // discards. Changes made through settings->change therefore never leak into the next test.
    void init() { settings = std::make_unique<TempSettings>(); }
    void cleanup() { settings.reset(); }

    void viewModes_data();
    void viewModes();
    void readEndLeavesCutAndFitOff();
    void rLineAndStraightening();
    void cutKeepsTheSelectedPoints();
    void levelPick_data();
    void levelPick();
    void levelPickRenewsTheSectionParameters_data();
    void levelPickRenewsTheSectionParameters();
    void handOver_data();
    void handOver();
    void savingOffersEveryTraceAndAddsTxt();
    void reports_data();
    void reports();
    void sensorTestWritesOneReport();
    void sensorTestLayoutAndFamilyMean();
    void fastSettingsReprocessWithOwnCutOff();
    void fileCutOffFiltersTheShownProfile_data();
    void fileCutOffFiltersTheShownProfile();
    void readEndShowsTheDpOfItsSidePlots_data();
    void readEndShowsTheDpOfItsSidePlots();
    void recordingShowsTheDpOfItsSidePlots();
    void uploadFlagStaysUntilSent();
    void joinedColumnsOfUnequalLengthMakeNothing();
    void fileOfAnAdditionalTraceOpensOnItsOwn();
    void longFileIsHeldOnceAndDrawnWhole();

private:
    // The settings in force for the current test, created in init and reset in cleanup.
    std::unique_ptr<TempSettings> settings;
};

void TestProfileWindowRoad::viewModes_data()
{
    // steps lists the actions to check, in order; a leading '-' means uncheck that action instead.
    // checked lists the mode actions left checked afterwards. The remaining columns give the main
    // plot's interaction flags, its selection-rect mode, whether Cut is enabled and the cursor
    // shape.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<int>("interactions");
    QTest::addColumn<int>("rectMode");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<int>("cursor");
    const int drag = QCP::iRangeDrag;
    const int zoom = QCP::iRangeZoom;
    // The flag set that the markers mode is expected to put on the main plot: plottable selection,
    // kept selections and range selection, with no drag or zoom.
    const int markers = QCP::iSelectPlottables | Plot::iKeepSelections | Plot::iRangeSelection;
    QTest::newRow("pan") << QStringList {"actionPAN"} << QStringList {"actionPAN"} << (drag | zoom)
                         << int(QCP::srmNone) << false << int(Qt::OpenHandCursor);
    // Unchecking pan removes the drag but keeps the wheel zoom, so the expected flags are zoom
    // alone.
    QTest::newRow("pan off keeps the wheel only")
        << QStringList {"actionPAN", "-actionPAN"} << QStringList {} << zoom << int(QCP::srmNone)
        << false << int(Qt::ArrowCursor);
    QTest::newRow("zoom to selection takes over from pan")
        << QStringList {"actionPAN", "actionSelectionZoom"} << QStringList {"actionSelectionZoom"}
        << zoom << int(QCP::srmZoom) << false << int(Qt::ArrowCursor);
    QTest::newRow("markers take over from zoom")
        << QStringList {"actionSelectionZoom", "actionMarkers"} << QStringList {"actionMarkers"}
        << markers << int(Plot::srmSelectRealtime) << true << int(Qt::ArrowCursor);
    QTest::newRow("pan takes over from markers")
        << QStringList {"actionMarkers", "actionPAN"} << QStringList {"actionPAN"} << (drag | zoom)
        << int(QCP::srmNone) << false << int(Qt::OpenHandCursor);
    // With markers switched off, only plottable selection remains, and Cut is disabled again.
    QTest::newRow("markers off") << QStringList {"actionMarkers", "-actionMarkers"}
                                 << QStringList {} << int(QCP::iSelectPlottables)
                                 << int(QCP::srmNone) << false << int(Qt::ArrowCursor);
}

// Reads a profile first, so that there are graph holders whose curves the mode changes can be
// checked on.
void TestProfileWindowRoad::viewModes()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, checked);
    QFETCH(int, interactions);
    QFETCH(int, rectMode);
    QFETCH(bool, cut);
    QFETCH(int, cursor);
    QTemporaryDir dir;
    ProfileAnalisisWidget window;
    QVERIFY(read(window, writeFile(dir, "p.txt", PROFILE), PROFILE));
    for (const QString &step : steps) {
        // A leading '-' unchecks the action, and mid(1) strips the '-' to get the object name. A
        // step without the prefix checks the action.
        const bool off = step.startsWith(QLatin1Char('-'));
        action(window, qPrintable(off ? step.mid(1) : step))->setChecked(!off);
    }
    QStringList on;
    // The three mode actions are visited in a fixed order, so `on` can be compared with the
    // expected list as an ordered QStringList.
    for (const char *name : {"actionPAN", "actionSelectionZoom", "actionMarkers"}) {
        if (action(window, name)->isChecked())
            on << QString::fromLatin1(name);
    }
    QCOMPARE(on, checked);
    Plot *main = plot(window, "plotMain");
    // The flags are compared as plain ints, so both an extra bit and a missing bit make the
    // comparison fail.
    QCOMPARE(main->interactionFlags(), interactions);
    QCOMPARE(int(main->selectionRectMode()), rectMode);
    QCOMPARE(action(window, "actionCut")->isEnabled(), cut);
    QCOMPARE(int(main->cursor().shape()), cursor);
    // When the markers mode enables Cut, each curve must allow data-range selection, since a cut
    // acts on the selected range of points.
    if (cut) {
        for (TraceGraphsHolder *holder : window.graphHolders())
            QCOMPARE(holder->curve->selectable(), QCP::stDataRange);
    }
}

void TestProfileWindowRoad::readEndLeavesCutAndFitOff()
{
    QTemporaryDir dir;
    ProfileAnalisisWidget window;
    // Both spies are connected before the read, so that the read's lock/unlock pair is counted:
    // each must be emitted exactly once.
    QSignalSpy locks(&window, &ProfileAnalisisWidget::lockButtons);
    QSignalSpy unlocks(&window, &ProfileAnalisisWidget::unlockButtons);
    // Pan is checked before the read, to show that the end of a read unchecks every tool action,
    // including one that was on before.
    action(window, "actionPAN")->setChecked(true);
    QVERIFY(read(window, writeFile(dir, "p.txt", PROFILE), PROFILE));
    QCOMPARE(locks.size(), 1);
    QCOMPARE(unlocks.size(), 1);
    for (QAction *tool : window.toolActions()) {
        QVERIFY2(!tool->isChecked(), qPrintable(tool->objectName()));
        // The thread report is hidden, and a hidden action is never enabled.
        const bool expected = tool->objectName() != QLatin1String("actionCut")
            && tool->objectName() != QLatin1String("actionRFit")
            && tool->objectName() != QLatin1String("actionReport");
        QVERIFY2(tool->isEnabled() == expected, qPrintable(tool->objectName()));
    }
}

// Checks that RFit depends on RLine: it is enabled only while the R line is shown, and unchecking
// RLine unchecks and disables RFit as well.
void TestProfileWindowRoad::rLineAndStraightening()
{
    QTemporaryDir dir;
    ProfileAnalisisWidget window;
    QVERIFY(read(window, writeFile(dir, "p.txt", PROFILE), PROFILE));
    TraceGraphsHolder *holder = window.graphHolders().first();
    action(window, "actionRLine")->setChecked(true);
    QVERIFY(action(window, "actionRFit")->isEnabled());
    action(window, "actionRFit")->setChecked(true);
    QVERIFY(holder->showsRLine() && holder->straightens());
    action(window, "actionRLine")->setChecked(false);
    QVERIFY(!action(window, "actionRFit")->isChecked());
    QVERIFY(!action(window, "actionRFit")->isEnabled());
    QVERIFY(!holder->showsRLine());
    QVERIFY(!holder->straightens());
    // With straightening off, the curve again shows one display value per processed sample.
    QCOMPARE(holder->displayY().size(), holder->trace->processedData->at(1).size());
}

// Checks that a cut keeps exactly the points of the selected range and nothing else.
void TestProfileWindowRoad::cutKeepsTheSelectedPoints()
{
    QTemporaryDir dir;
    ProfileAnalisisWidget window;
    QVERIFY(read(window, writeFile(dir, "p.txt", PROFILE), PROFILE));
    action(window, "actionMarkers")->setChecked(true);
    TraceGraphsHolder *holder = window.graphHolders().first();
    const double firstX = holder->trace->processedData->at(0).at(100);
    // QCPDataRange(100, 1900) starts at index 100 and stops before index 1900, so 1800 points are
    // selected. That is the raw length expected after the cut.
    holder->curve->setSelection(QCPDataSelection(QCPDataRange(100, 1900)));
    action(window, "actionCut")->trigger();
    QCOMPARE(holder->trace->rawData->at(0).size(), 1800);
    // The first raw X after the cut must be the X that stood at index 100 before it.
    QCOMPARE(holder->trace->rawData->at(0).first(), firstX);
}

// The level picked at 2 µm, shown in each display unit, reaches the traces in micrometres.
void TestProfileWindowRoad::levelPick_data()
{
    // perMicrometre converts micrometres into the display unit picked by axisUnit: 0 gives 0.001,
    // 1 gives 1 and 2 gives 1000. Each row is named after its unit.
    QTest::addColumn<int>("axisUnit");
    QTest::addColumn<double>("perMicrometre");
    QTest::newRow("мм") << 0 << 0.001;
    QTest::newRow("мкм") << 1 << 1.0;
    QTest::newRow("нм") << 2 << 1000.0;
}

// Checks that a click on the ratio plot is read in the display unit and reaches every trace
// converted to micrometres.
void TestProfileWindowRoad::levelPick()
{
    QFETCH(int, axisUnit);
    QFETCH(double, perMicrometre);
    settings->change([axisUnit](Settings &s) { s.view.axis_unit = axisUnit; });
    QTemporaryDir dir;
    ProfileAnalisisWidget window;
    window.resize(1200, 700);
    // The file carries one additional trace, so the pick must reach two traces, the main one and
    // its additional trace.
    QVERIFY(read(window, writeFile(dir, "p.txt", PROFILE, 1), PROFILE));
    Plot *ratio = plot(window, "plotRMR");
    PlotDriver driver(ratio);
    ratio->xAxis->setRange(0, 100);
    // The Y range is -1 to 4 µm expressed in the display unit. In the nm row that is -1000 to
    // 4000, so the clicks at 2000 stand for 2 µm.
    ratio->yAxis->setRange(-1.0 * perMicrometre, 4.0 * perMicrometre);
    driver.refresh();
    // A right click does nothing.
    driver.click(99, 2.0 * perMicrometre, Qt::RightButton);
    // The right click must leave every trace at its starting level of 0.
    for (AbstractTrace *trace : window.traceList()->traces)
        QCOMPARE(static_cast<ProfileTrace *>(trace)->sectionLevel, 0.0);
    // A left click at the same point sets every trace's section level to 2 µm, compared with
    // COMPARE_TOL's bounds, whatever unit the axis showed.
    driver.click(99, 2.0 * perMicrometre);
    QCOMPARE(window.traceList()->traces.size(), 2);
    for (AbstractTrace *trace : window.traceList()->traces)
        COMPARE_TOL(static_cast<ProfileTrace *>(trace)->sectionLevel, 2.0, 0.0, 0.05);
}

void TestProfileWindowRoad::levelPickRenewsTheSectionParameters_data()
{
    // One row has a single trace; the other adds an additional trace to check that the pick still
    // renews the selected main trace's table.
    QTest::addColumn<int>("additional");
    QTest::newRow("one trace") << 0;
    QTest::newRow("with an additional trace") << 1;
}

void TestProfileWindowRoad::levelPickRenewsTheSectionParameters()
{
    // Every displayed parameter that reads the section level shows, after a pick, what a full
    // evaluation at the new level gives; the others keep their texts.
    QFETCH(int, additional);
    // The order here is the order of the table's rows. Ra comes first and does not read the
    // section level; Dp, ηp and tp follow.
    const QStringList names = {"Ra", "Dp", "ηp", "tp"};
    // The display unit is 0 (the millimetre row of levelPick_data), and exactly the four names are
    // enabled, under keys 0 to 3.
    settings->change([&names](Settings &s) {
        s.view.axis_unit = 0;
        s.preferences.enabled_params.clear();
        for (int i = 0; i < names.size(); ++i)
            s.preferences.enabled_params.insert(i, names.at(i));
        s.preferences.enabled_params_count = names.size();
    });
    QTemporaryDir dir;
    ProfileAnalisisWidget window;
    window.resize(1200, 700);
    QVERIFY(read(window, writeFile(dir, "p.txt", PROFILE, additional), PROFILE));
    auto *trace = static_cast<ProfileTrace *>(window.traceList()->traces.first());
    // Selecting the trace makes the parameter table show this trace's values.
    window.traceList()->selectTrace(trace->id);
    const QStringList before = shownTrace(window, trace).parameters;
    QCOMPARE(before.size(), names.size());

    Plot *ratio = plot(window, "plotRMR");
    PlotDriver driver(ratio);
    ratio->xAxis->setRange(0, 100);
    // In millimetres this range is -1 to 1 µm. The click at 0.0005 mm therefore picks 0.5 µm,
    // which is the level checked just after it.
    ratio->yAxis->setRange(-0.001, 0.001);
    driver.refresh();
    driver.click(99, 0.0005);
    COMPARE_TOL(trace->sectionLevel, 0.5, 0.0, 0.05);
    // The parameters are recomputed after the pick, so the table must be waited for before it is
    // read again.
    QVERIFY(settled(window));

    const QStringList after = shownTrace(window, trace).parameters;
    QCOMPARE(after.size(), names.size());
    // Ra does not depend on the section level, so its text must stay exactly as it was.
    QCOMPARE(after.at(0), before.at(0));
    // Each of the other rows must equal a fresh evaluateParameter of the same trace at its new
    // level, as a string.
    for (int i = 1; i < names.size(); ++i) {
        ExtraArgs args;
        QCOMPARE(after.at(i), names.at(i) + '=' + evaluateParameter(args, trace, names.at(i)));
    }
    // The pick moved the level far enough to change the section values.
    QVERIFY2(after.at(3) != before.at(3), qPrintable(after.at(3)));
    // ηp must change as well. Together with tp, this shows that the table was really renewed and
    // did not just keep its old values.
    QVERIFY2(after.at(2) != before.at(2), qPrintable(after.at(2)));
}

void TestProfileWindowRoad::handOver_data()
{
    // kinds lists what to read in order. ADDITIONAL_TRACE reads nothing; instead it checks the
    // additional trace of the first read profile. hideAll unchecks every main trace. refusal is
    // the exact prompt text expected, and an empty refusal means the hand-over must succeed.
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<bool>("hideAll");
    QTest::addColumn<QString>("refusal");
    // With no trace at all, the window refuses with a prompt instead of sending an empty list.
    QTest::newRow("nothing") << QList<int> {} << false << "Нет трассы для измерения.";
    QTest::newRow("nothing visible")
        << QList<int> {CONTOUR} << true
        << "Нет видимых трасс, сделайте хотя бы одну трассу видимой для дальнейших измерений";
    // The system's refusal says which kinds are checked and what to do.
    QTest::newRow("profile and additional")
        << QList<int> {PROFILE, ADDITIONAL_TRACE} << false
        << "Нельзя проводить измерения разных типов трасс. Отмечены трассы типов: профиль "
           "(«t0»), доп. трасса («Доп. трасса 1»). Снимите в списке «ТРАССЫ» флажки с трасс всех "
           "типов, кроме одного, и нажмите «В ИЗМЕРЕНИЯ» снова.";
    QTest::newRow("contour and roughness contour")
        << QList<int> {CONTOUR, CONTOURPROF, CONTOUR} << false
        << "Нельзя проводить измерения разных типов трасс. Отмечены трассы типов: контур "
           "(«t0», «t2»), контур датчика шероховатости («t1»). Снимите в списке «ТРАССЫ» флажки "
           "с трасс всех типов, кроме одного, и нажмите «В ИЗМЕРЕНИЯ» снова.";
    // Two traces of the same kind are handed over, and the receiver gets both, in list order.
    QTest::newRow("two contours") << QList<int> {CONTOUR, CONTOUR} << false << QString();
}

void TestProfileWindowRoad::handOver()
{
    // Reads the traces, sets their check states, then triggers the hand-over and checks either the
    // refusal prompt or the traces delivered.
    QFETCH(QList<int>, kinds);
    QFETCH(bool, hideAll);
    QFETCH(QString, refusal);
    // The queued connection below can carry the vector only if its meta-type is registered, so
    // that is checked first.
    QVERIFY(QMetaType::type("QVector<AbstractTrace*>") != QMetaType::UnknownType);
    QTemporaryDir dir;
    ProfileAnalisisWidget window;
    // n counts the files read and gives them the names t0, t1 and so on. These are the names that
    // the refusal texts quote.
    int n = 0;
    for (int kind : kinds) {
        if (kind == ADDITIONAL_TRACE) {
            // The file's additional trace, shown.
            ProfileTrace *main = static_cast<ProfileTrace *>(window.traceList()->traces.first());
            QVERIFY(!main->additionalTraces.isEmpty());
            QTreeWidgetItem *item = window.traceList()->itemForTrace(main->additionalTraces[0]->id);
            item->setCheckState(0, Qt::Checked);
            continue;
        }
        const QString name = QStringLiteral("t%1.txt").arg(n++);
        // A profile is written with one additional trace, so that a later ADDITIONAL_TRACE step
        // has a trace to check.
        QVERIFY(read(window, writeFile(dir, name, kind, kind == PROFILE ? 1 : 0), kind));
        // A new read hides the profile traces before it: show them again.
        for (int i = 0; i < n; ++i)
            window.traceList()
                ->itemForTrace(window.traceList()->traces.keys().at(i))
                ->setCheckState(0, Qt::Checked);
    }
    // hideAll leaves no main trace checked, which produces the "nothing visible" refusal.
    if (hideAll) {
        for (int id : window.traceList()->traces.keys())
            window.traceList()->itemForTrace(id)->setCheckState(0, Qt::Unchecked);
    }
    // Answers the window's dialogs from a script and records each one asked, so no real dialog
    // blocks the test.
    ScriptedPrompts prompts;
    // Queued, as a receiver in another thread would get it: the meta-type carries the traces.
    QVector<AbstractTrace *> sent;
    bool received = false;
    QObject receiver;
    // Because the connection is queued, the lambda runs only when the event loop spins, which
    // QTRY_VERIFY and qWait make it do.
    connect(
        &window, &ProfileAnalisisWidget::readyForMeasurment, &receiver,
        [&](QVector<AbstractTrace *> traces) {
            sent = traces;
            received = true;
        },
        Qt::QueuedConnection);
    action(window, "actionToMeasurement")->trigger();
    // Whether the hand-over succeeds or is refused, the key receiver must not be left with its
    // signals blocked.
    QVERIFY(!window.keyReceiver->signalsBlocked());
    if (refusal.isEmpty()) {
        QTRY_VERIFY(received);
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0)->type, int(CONTOUR));
    } else {
        // A refusal is exactly one prompt, with the expected text.
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked.at(0).text, refusal);
        // Spins the event loop for 20 ms, so that a queued emission, had there been one, would
        // have reached the receiver.
        QTest::qWait(20);
        QVERIFY(!received);
    }
}

// Checks local saving and point export. Saving with no traces warns; after that, one save dialog
// is offered per trace.
void TestProfileWindowRoad::savingOffersEveryTraceAndAddsTxt()
{
    QTemporaryDir dir;
    ProfileAnalisisWidget window;
    ScriptedPrompts prompts;
    // With no traces, a local save gives one warning and no save dialog.
    window.saveData(LOCAL_FORMAT);
    QCOMPARE(prompts.kinds(), QStringList {"warning"});
    // a.txt carries two additional traces, and these are offered only by the point export further
    // down.
    QVERIFY(read(window, writeFile(dir, "a.txt", PROFILE, 2), PROFILE));
    QVERIFY(read(window, writeFile(dir, "b.txt", CONTOUR), CONTOUR));
    prompts.asked.clear();
    // The first dialog is cancelled: the second trace is still offered.
    prompts.answers << QVariant() << dir.filePath(QStringLiteral("b_saved"));
    window.saveData(LOCAL_FORMAT);
    QCOMPARE(prompts.kinds(), (QStringList {"save", "save"}));
    // Each dialog is titled with the trace's name in the list.
    QCOMPARE(prompts.asked.at(0).title, QStringLiteral("a"));
    QCOMPARE(prompts.asked.at(1).title, QStringLiteral("b"));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("b_saved.txt"))));
    // After the save, the saved trace points at its new file.
    QCOMPARE(window.traceList()->traces.last()->filePath(), dir.filePath("b_saved.txt"));
    // The save folder is remembered with a trailing '/'.
    QCOMPARE(settings.get()->stored("preferenses/save_trace_folder").toString(),
             dir.path() + QLatin1Char('/'));

    // The export offers the additional traces too and leaves the file paths alone.
    prompts.asked.clear();
    // This answers the first export dialog. The ".TXT" in capitals must be kept, without a second
    // extension being added.
    prompts.answers << dir.filePath(QStringLiteral("x.TXT"));
    window.saveData(POINT_FORMAT);
    QCOMPARE(prompts.kinds(), (QStringList {"save", "save", "save", "save"}));
    QStringList titles;
    for (const ScriptedPrompts::Asked &asked : qAsConst(prompts.asked))
        titles << asked.title;
    QCOMPARE(titles, (QStringList {"a", "Доп. трасса 1", "Доп. трасса 2", "b"}));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("x.TXT"))));
    // The export leaves each trace's file path alone: a still points at a.txt.
    QCOMPARE(window.traceList()->traces.first()->filePath(), dir.filePath("a.txt"));
}

void TestProfileWindowRoad::reports_data()
{
    // answers are file names given to successive report dialogs, and an invalid entry cancels one.
    // opened lists the files the browser must get. ".html" is added only when the name has no such
    // extension in any case, as with "r3.HTML".
    QTest::addColumn<QVariantList>("answers");
    QTest::addColumn<QStringList>("opened");
    QTest::newRow("three reports") << QVariantList {"r1", "r2.html", "r3.HTML"}
                                   << QStringList {"r1.html", "r2.html", "r3.HTML"};
    QTest::newRow("the second cancelled")
        << QVariantList {"r1", QVariant()} << QStringList {"r1.html"};
}

// Writes one report per shown main trace through the browser seam and checks the pages, the stored
// report folder and a report that cannot be written.
void TestProfileWindowRoad::reports()
{
    QFETCH(QVariantList, answers);
    QFETCH(QStringList, opened);
    QTemporaryDir dir;
    ProfileAnalisisWidget window;
    QVERIFY(read(window, writeFile(dir, "a.txt", PROFILE, 1), PROFILE));
    QVERIFY(read(window, writeFile(dir, "b.txt", PROFILE), PROFILE));
    QVERIFY(read(window, writeFile(dir, "c.txt", CONTOUR), CONTOUR));
    // All three main traces shown; the additional trace of a shown main trace has no report of
    // its own.
    for (AbstractTrace *trace : window.traceList()->traces)
        window.traceList()->itemForTrace(trace->id)->setCheckState(0, Qt::Checked);
    ScriptedPrompts prompts;
    // Names are made into paths inside the temporary folder, and invalid entries are kept as they
    // are, to cancel.
    for (const QVariant &answer : answers)
        prompts.answers << (answer.isValid() ? QVariant(dir.filePath(answer.toString())) : answer);
    // Records the files the window asks to open instead of launching a browser.
    RecordingDesktop desktop;
    window.saveReport(&window);
    QStringList expected;
    for (const QString &name : opened)
        expected << dir.filePath(name);
    QCOMPARE(desktop.opened, expected);
    for (const QString &path : expected) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray page = file.readAll();
        // Every page embeds its plot as a base64 PNG data URI.
        QVERIFY(page.contains("data:image/png;base64,"));
    }
    if (opened.size() == 3) {
        // The profile report lists the main trace and its additional trace; the contour report
        // is the plot alone.
        QFile first(expected.at(0));
        first.open(QIODevice::ReadOnly);
        QVERIFY(first.readAll().contains("<table"));
        QFile third(expected.at(2));
        third.open(QIODevice::ReadOnly);
        QVERIFY(!third.readAll().contains("<table"));
    }
    // The report folder is remembered with a trailing '/'.
    QCOMPARE(settings.get()->stored("preferenses/save_report_folder").toString(),
             dir.path() + QLatin1Char('/'));

    // A report that cannot be written is told, no browser opens, and the next trace is offered.
    desktop.opened.clear();
    prompts.asked.clear();
    // The folder "no/such/folder" does not exist inside the temporary folder, so the report cannot
    // be written.
    prompts.answers << dir.filePath(QStringLiteral("no/such/folder/r"));
    window.saveReport(&window);
    QVERIFY(desktop.opened.isEmpty());
    // The failed write gives a warning between the first dialog and the next trace's dialog.
    QCOMPARE(prompts.kinds(), (QStringList {"save", "warning", "save"}));
}

void TestProfileWindowRoad::sensorTestWritesOneReport()
{
    // Sensor-test mode changes how reads replace traces and how many reports are written.
    settings->change([](Settings &s) { s.service.test_sensor_mode = true; });
    QTemporaryDir dir;
    ProfileAnalisisWidget window;
    QVERIFY(read(window, writeFile(dir, "a.txt", PROFILE), PROFILE));
    // In sensor-test mode a new read removes every other trace first.
    QVERIFY(read(window, writeFile(dir, "b.txt", PROFILE), PROFILE));
    // Both the trace list and the graph holders hold only b, the second read.
    QCOMPARE(window.traceList()->traces.size(), 1);
    QCOMPARE(window.graphHolders().size(), 1);
    ScriptedPrompts prompts;
    prompts.answers << dir.filePath(QStringLiteral("sensor"));
    RecordingDesktop desktop;
    window.saveReport(&window);
    // Only one report is asked for and written, with ".html" added to the name.
    QCOMPARE(desktop.opened, QStringList {dir.filePath(QStringLiteral("sensor.html"))});
}

// In sensor-test mode the test panel stands where the trace tree and the parameter table were,
// whole in a 1280 px wide window, and a family is judged by its mean Ra.
void TestProfileWindowRoad::sensorTestLayoutAndFamilyMean()
{
    settings->change([](Settings &s) { s.service.test_sensor_mode = true; });
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    ProfileAnalisisWidget window;
    window.resize(1280, 800);
    // The window must be shown and exposed, since the checks read the widgets' real visibility and
    // geometry.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(read(window, writeFile(dir, "family.txt", PROFILE, 2), PROFILE));
    // Lets pending layout and show events run before visibility is checked.
    QCoreApplication::processEvents();

    TraceList *list = window.traceList();
    auto *test = list->findChild<QWidget *>(QStringLiteral("testSensorWidget"));
    auto *tree = list->findChild<QWidget *>(QStringLiteral("tracesListTreeWidget"));
    auto *params = list->findChild<QWidget *>(QStringLiteral("paramsListTreeWidget"));
    QVERIFY(test->isVisible());
    QVERIFY(!tree->isVisible());
    QVERIFY(!params->isVisible());
    // The read trace is selected; choosing it again (and the parameters recomputed) keeps the
    // table hidden.
    auto *main = static_cast<ProfileTrace *>(list->traces.first());
    // The main trace and its two additional traces form the family whose Ra is judged.
    QCOMPARE(main->additionalTraces.size(), 2);
    list->selectTrace(main->id);
    // Forces the list to rebuild, so that the parameters are recomputed and the table could, if
    // the mode let it, appear again.
    list->refresh();
    QVERIFY(settled(window));
    QVERIFY(!params->isVisible());

    // The family's mean Ra (the number before "±") is what the test judged, with no complaint.
    const QString raText = main->parameterResults.value(QStringLiteral("Ra"));
    QVERIFY2(raText.contains(QStringLiteral("±")), qPrintable(raText));
    const QString mean
        = QString::number(raText.section(QStringLiteral("±"), 0, 0).toDouble(), 'g', 6);
    // No prompt was raised while the test judged the family.
    QCOMPARE(prompts.kinds(), QStringList {});
    const QString values = list->sensorTestReportData().value(QStringLiteral("measured_values"));
    QVERIFY2(values.split(QLatin1Char(',')).contains(mean), qPrintable(values + " / " + mean));

    // Every column of the reference table, "Вход в допуск" last, lies within the table's view,
    // and the table within the 1280 px window; in a window as low as it goes too, where the
    // table scrolls.
    auto *table = test->findChild<QTreeWidget *>(QStringLiteral("raStandardTreeWidget"));
    QHeaderView *header = table->header();
    QCOMPARE(header->count(), 3);
    // Checks two heights: 800, and the lowest the window allows, taken from its minimumSizeHint.
    for (const int height : {800, window.minimumSizeHint().height()}) {
        window.resize(1280, height);
        // Resizing a shown top-level window can take effect asynchronously, so the new size is
        // waited for before anything is measured.
        QTRY_COMPARE(window.size(), QSize(1280, height));
        QCoreApplication::processEvents();
        // Grabs the window under a name that includes the height, and VERIFY_GRAB checks the grab.
        const GrabResult picture
            = grabWindow(&window, QStringLiteral("sensor_test_1280x%1").arg(height));
        VERIFY_GRAB(picture);
        // Gives the right edge of the third column, "Вход в допуск", in viewport coordinates. It
        // must not pass the viewport's width.
        const int lastRight = header->sectionViewportPosition(2) + header->sectionSize(2);
        QVERIFY2(lastRight <= table->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2 at height %3")
                                .arg(lastRight)
                                .arg(table->viewport()->width())
                                .arg(height)));
        QVERIFY(!table->horizontalScrollBar()->isVisible());
        // The table's rectangle in window coordinates must lie wholly inside the window.
        const QRect inWindow(table->mapTo(&window, QPoint(0, 0)), table->size());
        QVERIFY2(window.rect().contains(inWindow),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 at height %5")
                                .arg(inWindow.x())
                                .arg(inWindow.y())
                                .arg(inWindow.width())
                                .arg(inWindow.height())
                                .arg(height)));
    }

    // Out of the mode the tree and the selected trace's table come back.
    settings->change([](Settings &s) { s.service.test_sensor_mode = false; });
    // Leaving the mode takes effect on refresh. The selected trace's table then returns once the
    // parameters have settled.
    list->refresh();
    QVERIFY(settled(window));
    QVERIFY(!test->isVisible());
    QVERIFY(tree->isVisible());
    QVERIFY(params->isVisible());
}

void TestProfileWindowRoad::fastSettingsReprocessWithOwnCutOff()
{
    settings->change([](Settings &s) {
        // Spin-box index 2 gives the 800 µm cut-off, while file a.txt carries 250 and file b.txt
        // carries 800.
        s.device.device_type = PROFILE;
        s.device.spinbox_filter_length_index = 2;
    });
    QTemporaryDir dir;
    ProfileAnalisisWidget window;
    QVERIFY(read(window, writeFile(dir, "a.txt", PROFILE, 0, 250), PROFILE));
    QVERIFY(read(window, writeFile(dir, "b.txt", PROFILE, 0, 800), PROFILE));
    const QList<AbstractTrace *> traces = window.traceList()->traces.values();
    // Created with the settings' chain.
    QCOMPARE(chainNames(traces.at(0)), QStringList {"YZeronator"});
    LogReader log;
    // Index 1 switches the profile filter mode. The log line is matched literally, spelling
    // included.
    window.findChild<QComboBox *>(QStringLiteral("profileKindComboBox"))->setCurrentIndex(1);
    QVERIFY(log.contains(QStringLiteral("INFO: Profile fiter mode change value")));
    QCOMPARE(settings->stored("preferenses/profile_filter_mode").toInt(), 1);
    // Each trace's chain is rebuilt with a filter at its own file cut-off, placed before
    // YZeronator. The filter is 250 for a and 800 for b, not the settings' 800 for both.
    QCOMPARE(chainNames(traces.at(0)), (QStringList {"Filter 250", "YZeronator"}));
    QCOMPARE(chainNames(traces.at(1)), (QStringList {"Filter 800", "YZeronator"}));
    // The trace's curve shows the processed data.
    TraceGraphsHolder *holder = window.graphHolders().value(traces.at(0)->id);
    // After reprocessing, the curve shows one value per processed sample.
    QCOMPARE(holder->displayY().size(), traces.at(0)->processedData->at(1).size());
}

void TestProfileWindowRoad::fileCutOffFiltersTheShownProfile_data()
{
    // otherMode is the mode passed through on the round trip: primary (0) for roughness, and
    // roughness for waviness.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("otherMode");
    QTest::newRow("roughness") << int(ROUGHNESS_PROFILE_MODE) << 0;
    QTest::newRow("waviness") << int(WAVINESS_PROFILE_MODE) << int(ROUGHNESS_PROFILE_MODE);
}

// Checks that a profile's cut-off comes from its file, and that reprocessing keeps it.
void TestProfileWindowRoad::fileCutOffFiltersTheShownProfile()
{
    // The settings give a cut-off of 800 µm, the file 250 µm.
    QFETCH(int, mode);
    QFETCH(int, otherMode);
    settings->change([mode](Settings &s) {
        s.device.device_type = PROFILE;
        s.device.spinbox_filter_length_index = 2;
        s.preferences.profile_filter_mode = mode;
    });
    QTemporaryDir dir;
    ProfileAnalisisWidget window;
    QVERIFY(read(window, writeFile(dir, "a.txt", PROFILE, 0, 250), PROFILE));
    AbstractTrace *trace = window.traceList()->traces.first();
    // The cut-off comes from the file (250), not from the settings (800).
    QCOMPARE(static_cast<ProfileTrace *>(trace)->filterLength, 250.0);
    QCOMPARE(chainNames(trace), (QStringList {"Filter 250", "YZeronator"}));
    const ShownTrace afterRead = shownTrace(window, trace);
    // With the default enabled parameters, the table has a single row.
    QCOMPARE(afterRead.parameters.size(), 1);

    // Reprocessing builds the chain again with the trace's own cut-off: nothing shown changes.
    auto *kinds = window.findChild<QComboBox *>(QStringLiteral("profileKindComboBox"));
    kinds->setCurrentIndex(otherMode);
    kinds->setCurrentIndex(mode);
    QVERIFY(settled(window));
    const ShownTrace reprocessed = shownTrace(window, trace);
    // The processed data, the curve, the length label and the table must all match the snapshot
    // taken after the read.
    QCOMPARE(afterRead.processed, reprocessed.processed);
    QCOMPARE(afterRead.curve, reprocessed.curve);
    QCOMPARE(afterRead.length, reprocessed.length);
    QCOMPARE(afterRead.parameters, reprocessed.parameters);
}

void TestProfileWindowRoad::readEndShowsTheDpOfItsSidePlots_data()
{
    // The re-evaluation the read's table is checked against: the filter mode or the histogram
    // density changed and set back.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("roundTrip");
    // Each row names either the filter-mode combo box or the density spin box. The test finds out
    // which one it is by its type.
    QTest::newRow("roughness, filter mode") << int(ROUGHNESS_PROFILE_MODE) << "profileKindComboBox";
    QTest::newRow("roughness, density") << int(ROUGHNESS_PROFILE_MODE) << "histogramSpinBox";
    QTest::newRow("primary, density") << 0 << "histogramSpinBox";
}

// Checks that the Dp shown at the end of a read matches the new trace's own histogram.
void TestProfileWindowRoad::readEndShowsTheDpOfItsSidePlots()
{
    // Dp is read off the histogram of the side plots: the table shown at the end of a read holds
    // the value of the new trace's histogram, not that of the trace before it had one.
    QFETCH(int, mode);
    QFETCH(QString, roundTrip);
    settings->change([mode](Settings &s) {
        s.device.device_type = PROFILE;
        s.device.spinbox_filter_length_index = 2;
        s.preferences.profile_filter_mode = mode;
        // Sets a histogram density of 10, so that the round trip can change it to 20 and set it
        // back.
        s.preferences.histogramm_density_value = 10;
        s.preferences.enabled_params = {{0, "Ra"}, {1, "Dp"}};
        s.preferences.enabled_params_count = 2;
    });
    QTemporaryDir dir;
    ProfileAnalisisWidget window;
    QVERIFY(read(window, writeFile(dir, "a.txt", PROFILE, 0, 250), PROFILE));
    auto *trace = static_cast<ProfileTrace *>(window.traceList()->traces.first());
    const QStringList afterRead = shownTrace(window, trace).parameters;
    QCOMPARE(afterRead.size(), 2);
    QVERIFY2(afterRead.at(1).startsWith(QStringLiteral("Dp=")), qPrintable(afterRead.at(1)));
    // "Dp=0.000" is what the table would show from the trace before it had a histogram.
    QVERIFY2(afterRead.at(1) != QStringLiteral("Dp=0.000"), qPrintable(afterRead.at(1)));
    ExtraArgs args;
    QCOMPARE(afterRead.at(1), QStringLiteral("Dp=") + evaluateParameter(args, trace, "Dp"));

    // findChild<QComboBox> returns nullptr for the spin box's name. The row's object name
    // therefore decides which round trip runs.
    if (auto *kinds = window.findChild<QComboBox *>(roundTrip)) {
        // The primary profile's view holds the whole roughness profile: back from it, the
        // histogram is that of the read's view.
        kinds->setCurrentIndex(0);
        kinds->setCurrentIndex(mode);
    } else {
        auto *density = window.findChild<QSpinBox *>(roundTrip);
        QVERIFY(density);
        // Changes the density and sets it back. The table must then equal the one shown at the end
        // of the read.
        density->setValue(20);
        density->setValue(10);
    }
    QVERIFY(settled(window));
    QCOMPARE(shownTrace(window, trace).parameters, afterRead);
}

// Checks that a recording from the simulated instrument ends with the same Dp as a read file does.
void TestProfileWindowRoad::recordingShowsTheDpOfItsSidePlots()
{
    // A recording ends on the same road as a file.
    SimulatedInstrument sim(SimulatedInstrument::Profilometer);
    QVERIFY(sim.isValid());
    // Points the port variable at the simulated instrument, so the window finds it at start-up.
    qputenv(DevicePort::kPortsVariable, sim.linkPath().toLocal8Bit());
    // Sets the variable back to the nonexistent path when the scope ends, including when a check
    // fails early.
    const auto noPort = qScopeGuard(
        [] { qputenv(DevicePort::kPortsVariable, QByteArray("/nonexistent/tty-of-the-test")); });
    settings->change([](Settings &s) {
        s.device.device_type = PROFILE;
        s.device.spinbox_filter_length_index = 4;
        s.preferences.profile_filter_mode = ROUGHNESS_PROFILE_MODE;
        s.preferences.enabled_params = {{0, "Ra"}, {1, "Dp"}};
        s.preferences.enabled_params_count = 2;
        // Turns off the question and the acceptance step about the filter, so the recording ends
        // with no prompt.
        s.preferences.is_ask_before_change_filter = false;
        s.preferences.is_accept_filter = false;
    });
    // Whatever the window might ask (a save that failed), no real dialog stops the test.
    ScriptedPrompts prompts;
    ProfileAnalisisWidget window;
    auto *start = window.deviceControlWidget()->findChild<QPushButton *>("startTraceButton");
    // The start-up ends with the speed.
    const QByteArray speed
        = "PS" + QByteArray::number(Settings::instance()->movement.current_speed);
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled() && sim.idle() && sim.received.endsWith(speed),
                             kWaitMs);
    start->click();
    TraceList *list = window.traceList();
    // The recording has produced its one trace and the list is no longer reading.
    QTRY_VERIFY_WITH_TIMEOUT(list->traces.size() == 1 && !list->readingTrace(), kWaitMs);
    QVERIFY(settled(window));
    auto *trace = static_cast<ProfileTrace *>(list->traces.first());
    const QStringList shown = shownTrace(window, trace).parameters;
    // Removes the file the recording wrote, after the table has been read.
    QFile::remove(trace->filePath());
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown.at(1) != QStringLiteral("Dp=0.000"), qPrintable(shown.at(1)));
    ExtraArgs args;
    QCOMPARE(shown.at(1), QStringLiteral("Dp=") + evaluateParameter(args, trace, "Dp"));
}

void TestProfileWindowRoad::uploadFlagStaysUntilSent()
{
    // Asks the settings to upload the device settings the next time.
    settings->change([](Settings &s) { s.calibration.upload_device_settings = true; });
    ProfileAnalisisWidget window;
    // No instrument: nothing could be sent, so the request stays for the next time.
    window.settingsChanged();
    QVERIFY(settings->stored("calibration/upload_device_settings").toBool());
    QVERIFY(settings->record().calibration.upload_device_settings);
}

void TestProfileWindowRoad::joinedColumnsOfUnequalLengthMakeNothing()
{
    ProfileAnalisisWidget window;
    // A Y column of 2 values does not match an X column of 3, so no trace is made.
    window.addTraceFromData({{1, 2, 3}, {1, 2}});
    QVERIFY(window.traceList()->traces.isEmpty());
    // Two columns of equal length make one contour trace. Its processed Y is the second column.
    window.addTraceFromData({{1, 2, 3}, {4, 5, 6}});
    QCOMPARE(window.traceList()->traces.size(), 1);
    AbstractTrace *joined = window.traceList()->traces.first();
    QCOMPARE(joined->type, int(CONTOUR));
    QCOMPARE(joined->processedData->at(1), (QVector<double> {4, 5, 6}));
    // Raw column 2 is added as zeros, one for each point.
    QCOMPARE(joined->rawData->at(2), (QVector<double> {0, 0, 0}));
}

// Checks that a file marked as an additional trace opens as a main trace of its own and leaves the
// earlier trace's file untouched.
void TestProfileWindowRoad::fileOfAnAdditionalTraceOpensOnItsOwn()
{
    QTemporaryDir dir;
    ProfileAnalisisWidget window;
    const QString mainPath = writeFile(dir, "main.txt", PROFILE);
    QVERIFY(read(window, mainPath, PROFILE));
    QFile file(writeFile(dir, "extra.txt", PROFILE));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray text = file.readAll();
    // Marks the second file as an additional trace by rewriting its type header.
    text.replace("trace_type:PROFILE", "trace_type:ADDITIONAL_TRACE");
    // Truncates the file before the new text is written, so that only the rewritten text remains.
    file.resize(0);
    file.write(text);
    file.close();
    // Takes the main file's bytes before the read, to show later that the read did not write into
    // it.
    QFile mainFile(mainPath);
    QVERIFY(mainFile.open(QIODevice::ReadOnly));
    const QByteArray mainBefore = mainFile.readAll();
    mainFile.close();

    // Reads the rewritten file with ADDITIONAL_TRACE as its kind.
    QVERIFY(read(window, file.fileName(), ADDITIONAL_TRACE));
    // Listed as a main trace of its own, never written into another trace's file.
    QTreeWidget *tree = window.traceList()->findChild<QTreeWidget *>("tracesListTreeWidget");
    QCOMPARE(tree->topLevelItemCount(), 2);
    // The new item carries the file's base name.
    QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("extra"));
    AbstractTrace *extra = window.traceList()->traces.last();
    // It becomes a PROFILE trace, and the first main trace gets no additional traces.
    QCOMPARE(extra->type, int(PROFILE));
    auto *main = static_cast<ProfileTrace *>(window.traceList()->traces.first());
    QVERIFY(main->additionalTraces.isEmpty());
    QVERIFY(mainFile.open(QIODevice::ReadOnly));
    QCOMPARE(mainFile.readAll(), mainBefore);
}

// A long file: its samples are held once (the processed X is the raw X), its processed points
// are drawn whole once the drawing made beside the GUI thread is in, and its parameters are those
// of the same samples processed and evaluated the plain way.
void TestProfileWindowRoad::longFileIsHeldOnceAndDrawnWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.txt"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Header for a profile with an 800 µm cut-off and no additional traces, followed by 300000
        // tab-separated rows.
        QByteArray text = "trace_type:PROFILE\nspeed:0.5\nfilter:800\naddittional_trace_count:0\n"
                          "point_count:300000\n";
        for (int i = 0; i < 300000; ++i) {
            // X runs from 0 to 14999.95 in steps of 0.05. Y is the sum of two sines plus a ramp
            // that rises by 0.01 across the whole file.
            const double x = i * 0.05;
            text += QByteArray::number(x, 'f', 2) + '\t'
                + QByteArray::number(3 * std::sin(x / 40.0) + 0.5 * std::sin(x / 3.0)
                                         + 0.01 * i / 300000.0,
                                     'f', 5)
                + "\t\n";
        }
        file.write(text);
    }
    settings->change([](Settings &s) {
        s.preferences.enabled_params = {{0, "Ra"}, {1, "Dp"}};
        s.preferences.enabled_params_count = 2;
    });
    ProfileAnalisisWidget window;
    window.resize(1000, 700);
    // Shows the window, since the drawing done beside the GUI thread is what the test waits for.
    window.show();
    QVERIFY(read(window, path, PROFILE));
    auto *trace = static_cast<ProfileTrace *>(window.traceList()->traces.first());
    TraceGraphsHolder *holder = window.graphHolders().value(trace->id);
    QVERIFY(holder);
    // Waits until the holder has no background rebuild pending, so that the curve holds the
    // finished drawing.
    QTRY_VERIFY_WITH_TIMEOUT(!holder->rebuildPending(), kWaitMs);

    QCOMPARE(trace->rawData->at(0).size(), 300000);
    // The same data pointer shows that the processed X shares the raw X buffer rather than holding
    // a copy of it.
    QCOMPARE(trace->processedData->at(0).constData(), trace->rawData->at(0).constData());
    QCOMPARE(holder->curve->pointCount(), 300000);
    QVector<double> expectedY = trace->processedData->at(1);
    for (double &y : expectedY)
        y *= holder->micrometreToDisplayFactor();
    QCOMPARE(holder->displayY(), expectedY);
    QCOMPARE(holder->curve->pointValue(299999), expectedY.last());

    // Rebuilds the trace the plain way: points appended one by one with the same cut-off, followed
    // by YZeronator only. The processed data and Ra must then match the window's results.
    ProfileTrace plain;
    plain.setType(PROFILE);
    plain.filterLength = trace->filterLength;
    for (int i = 0; i < 300000; ++i) {
        QVector<double> sample {trace->rawData->at(0).at(i), trace->rawData->at(1).at(i)};
        plain.appendPoint(sample);
    }
    plain.addPostProcessor(new YZeronator);
    plain.applyPostProcessors();
    QCOMPARE(*plain.processedData, *trace->processedData);
    ExtraArgs args;
    const QString ra = evaluateParameter(args, &plain, QStringLiteral("Ra"));
    QVERIFY(!ra.isEmpty());
    QCOMPARE(trace->parameterResults.value(QStringLiteral("Ra")), ra);
    // Dp was evaluated from the histogram of the processed points in view, not of the points
    // drawn while the file was read.
    plot(window, "plotMain")->replot();
    QCOMPARE(shownTrace(window, trace).parameters.value(1),
             QStringLiteral("Dp=") + evaluateParameter(args, trace, "Dp"));

    // The form line of the long trace is drawn beside the GUI thread as well.
    action(window, "actionRLine")->setChecked(true);
    // Checking RLine must schedule a background rebuild straight away. The R line then holds one
    // value per sample.
    QVERIFY(holder->rebuildPending());
    QTRY_VERIFY_WITH_TIMEOUT(!holder->rebuildPending(), kWaitMs);
    QCOMPARE(holder->rLine().size(), 300000);
    QVERIFY(holder->showsRLine());
}

// Expands to the test's main function for a GUI test of this class. The moc include that follows
// supplies the meta-object code for Q_OBJECT.
GUI_TEST_MAIN(TestProfileWindowRoad)
#include "tst_ProfileWindowRoad.moc"
