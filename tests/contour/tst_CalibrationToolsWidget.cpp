// The calibration tools panel: which rows it shows, what an edit changes (settings in memory,
// contour clones, one announcement per pause), "Отмена", and the save paths with and without
// consoles, through the console chooser, and the upload flag of the instrument's axis values.

#include "contour/CalibrationToolsWidget.h"
#include "contour/ConsoleSelectDialog.h"
#include "core/ContourTrace.h"
#include "core/ProfileTrace.h"
#include "platform/DialogRunner.h"
#include "support/TempSettings.h"
#include "support/TestConsoles.h"
#include "support/gui/EditableListDriver.h"
#include "support/gui/GuiTest.h"
#include "support/gui/WindowGrab.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

using namespace testsupport;

namespace {

// Builds a heap trace that the caller owns; PanelRig deletes it. The radii 11 down and 12 up
// differ from each other and from every console value used below, so a compare shows whether a
// clone kept its own value or took an edited one.
ContourTrace *contourTrace(MovementSettings::E_NEEDLE_PRESSING pressing, int type = CONTOUR)
{
    auto *trace = new ContourTrace;
    trace->needlePressing = pressing;
    trace->type = type;
    trace->toolHeadRadiusDown = 11;
    trace->toolHeadRadiusUp = 12;
    return trace;
}

// A panel in calibration mode with the given traces, shown (offscreen) for real key input.
struct PanelRig
{
    // Reset by hand in the destructor, so the panel is gone before the traces it was handed are
    // deleted.
    std::unique_ptr<CalibrationToolsWidget> panel;
    // The originals, owned by the rig and passed to setTraces; the panel edits its clones, never
    // these.
    QVector<AbstractTrace *> traces;
    // Names of the two panel signals in the order they fired, so a test can require "console"
    // before "close" or that neither fired.
    QStringList signalOrder;

    // The lambdas capture this, so the recorded signal order lands in this rig's list for as long
    // as the panel lives.
    explicit PanelRig(const QVector<AbstractTrace *> &given)
        : traces(given)
    {
        panel = std::make_unique<CalibrationToolsWidget>();
        panel->initCalibration();
        panel->setTraces(traces);
        QObject::connect(panel.get(), &CalibrationToolsWidget::setCurrentConsoleForAllTraces,
                         [this] { signalOrder << QStringLiteral("console"); });
        QObject::connect(panel.get(), &CalibrationToolsWidget::closeDialogCalibration,
                         [this] { signalOrder << QStringLiteral("close"); });
        // Shown so key clicks reach a focused editor and isVisible() reports true for the buttons;
        // isVisibleTo() alone would not need it.
        panel->show();
    }
    ~PanelRig()
    {
        // Without this line the unique_ptr member would be destroyed after the body, leaving the
        // panel alive for a moment with deleted traces.
        panel.reset();
        qDeleteAll(traces);
    }
    // Looks up a descendant by object name at any depth; a missing name stops the whole run with
    // qFatal instead of handing back a null to dereference.
    template<typename T = QWidget>
    T *w(const char *name) const
    {
        T *child = panel->findChild<T *>(QLatin1String(name));
        if (!child)
            qFatal("no widget %s", name);
        return child;
    }
    QDoubleSpinBox *box(const char *name) const { return w<QDoubleSpinBox>(name); }
    QCheckBox *check(const char *name) const { return w<QCheckBox>(name); }
    QPushButton *button(const char *name) const { return w<QPushButton>(name); }
    // Clones keep the order of the given traces; the cast yields null where the clone at that
    // index is not a ContourTrace, as for a profile trace.
    ContourTrace *clone(int i) const { return dynamic_cast<ContourTrace *>(panel->traceClones[i]); }
};

// Replaces the spin box's text by typing, as the operator does, and confirms with Return.
void typeValue(QDoubleSpinBox *box, const QString &text)
{
    // Select-all then Delete empties the field, so the typed text becomes the whole value; Return
    // commits it.
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// Answers the console chooser: adds a console named name and picks it, or declines.
DialogInterceptor::Handler chooser(const QString &name)
{
    // An empty name means decline: only Cancel is clicked. Otherwise a row is added, named by
    // typing into its open editor, made current and chosen. QVERIFY inside the lambda returns from
    // the handler on failure and records it for the running test.
    return [name](QDialog *dialog) {
        auto *select = qobject_cast<ConsoleSelectDialog *>(dialog);
        QVERIFY(select);
        if (name.isEmpty()) {
            select->cancelButton->click();
            return;
        }
        select->show();
        select->addButton->click();
        QVERIFY(typeIntoOpenEditor(select->consoleList, name));
        // The last row is taken as the one just added.
        select->consoleList->setCurrentRow(select->consoleList->count() - 1);
        select->selectButton->click();
    };
}

} // namespace

// Each slot builds its own TempSettings and PanelRig, so no test sees another's settings or panel;
// each _data slot feeds rows to the slot of the same name.
class TestCalibrationToolsWidget : public QObject
{
    Q_OBJECT

private slots:
    void rowsShownForTracesAndMode_data();
    void rowsShownForTracesAndMode();
    void editChangesSettingsAndContourClonesOnly();
    void typingIsAnnouncedOncePerPause();
    void decimalPointOrCommaTypesTheSameValue_data();
    void decimalPointOrCommaTypesTheSameValue();
    void checkBoxesSetTheServiceFlags();
    void discardRestoresTheSnapshotInMemory();
    void saveWithConsolesWritesTheCurrentConsole();
    void saveStoresWhatThePanelShows();
    void storedValuesShowAsTheyAre_data();
    void storedValuesShowAsTheyAre();
    void uploadFlagFollowsTheAxisValues_data();
    void uploadFlagFollowsTheAxisValues();
    void saveWithoutMatchingConsoleRunsTheChooser_data();
    void saveWithoutMatchingConsoleRunsTheChooser();
    void saveAsAlwaysRunsTheChooser();
    void panelLooksRight();
};

// Expected rows per case. "dd" shows only the down radius, so a repeated kind adds nothing; "du"
// adds the upper radius, double-sided height and needle bias; a profile trace alone shows no row;
// the service list appears only in developer mode, with or without traces.
void TestCalibrationToolsWidget::rowsShownForTracesAndMode_data()
{
    QTest::addColumn<bool>("developer");
    QTest::addColumn<QString>(
        "traces"); // d: down, u: up, p: contour-with-roughness down, r: profile
    QTest::addColumn<QStringList>("visible");

    const QStringList service {"rackPerpendicularSpinBox",     "xAxisCompressionRatioSpinBox",
                               "yAxisCompressionRatioSpinBox", "displacementCoefficientSpinBox",
                               "enableGaussFilterCheckBox",    "enableRadiusEliminationCheckBox"};
    QTest::newRow("down only") << false << "dd" << QStringList {"downHeadRadiusSpinBox"};
    QTest::newRow("both ways") << false << "du"
                               << QStringList {"downHeadRadiusSpinBox", "upperHeadRadiusSpinBox",
                                               "doubleSidedProbeHighSpinBox", "needleBiasSpinBox"};
    QTest::newRow("roughness contour")
        << false << "p" << QStringList {"downHeadRadiusSpinBox", "roughnessRatioSpinBox"};
    QTest::newRow("profile trace shows nothing") << false << "r" << QStringList {};
    QTest::newRow("developer, no trace") << true << "" << service;
    QTest::newRow("developer, up")
        << true << "u" << (QStringList {"upperHeadRadiusSpinBox"} + service);
}

// Any letter other than d, u or p makes a ProfileTrace, as 'r' does in the data.
void TestCalibrationToolsWidget::rowsShownForTracesAndMode()
{
    QFETCH(bool, developer);
    QFETCH(QString, traces);
    QFETCH(QStringList, visible);

    TempSettings settings([developer](Settings &s) { s.service.is_developer_mode = developer; });
    QVector<AbstractTrace *> given;
    for (const QChar c : traces) {
        if (c == QLatin1Char('d'))
            given << contourTrace(MovementSettings::E_PRESSING_DOWN);
        else if (c == QLatin1Char('u'))
            given << contourTrace(MovementSettings::E_PRESSING_UP);
        else if (c == QLatin1Char('p'))
            given << contourTrace(MovementSettings::E_PRESSING_DOWN, CONTOURPROF);
        else
            given << new ProfileTrace;
    }
    PanelRig rig(given);
    // Every given trace gets a clone, profile traces included.
    QCOMPARE(rig.panel->traceClones.size(), given.size());

    QStringList shown;
    for (QWidget *w : rig.panel->findChildren<QWidget *>()) {
        // Only spin boxes and check boxes count; isVisibleTo(panel) asks whether the row is shown
        // whenever the panel is, independent of the window's own state.
        if ((qobject_cast<QDoubleSpinBox *>(w) || qobject_cast<QCheckBox *>(w))
            && w->isVisibleTo(rig.panel.get()))
            shown << w->objectName();
    }
    shown.sort();
    visible.sort();
    QCOMPARE(shown, visible);
    // The three buttons show in calibration mode whatever the traces; the circle button and the
    // ball radius stay hidden, and an unedited panel starts as saved.
    QVERIFY(rig.button("savePushButton")->isVisible());
    QVERIFY(rig.button("saveAsPushButton")->isVisible());
    QVERIFY(rig.button("discardChangesPushButton")->isVisible());
    QVERIFY(!rig.button("calibrationCirclePushButton")->isVisible());
    QVERIFY(!rig.box("referenceBallRadiusSpinBox")->isVisible());
    QVERIFY(rig.panel->isSaved);
}

// One edit must reach the in-memory settings and every contour clone, leave the profile clone and
// the originals alone, be announced once, and not be written to the file.
void TestCalibrationToolsWidget::editChangesSettingsAndContourClonesOnly()
{
    TempSettings settings;
    settings.forgetFile();
    PanelRig rig({contourTrace(MovementSettings::E_PRESSING_DOWN), new ProfileTrace,
                  contourTrace(MovementSettings::E_PRESSING_UP)});
    QSignalSpy changed(rig.panel.get(), &CalibrationToolsWidget::calibrationDataChanged);
    QVector<AbstractTrace *> announced;
    QObject::connect(rig.panel.get(), &CalibrationToolsWidget::calibrationDataChanged,
                     [&announced](const QVector<AbstractTrace *> &traces) { announced = traces; });

    // The ball radius box is hidden in calibration mode, yet setting it still reaches the
    // settings.
    rig.box("downHeadRadiusSpinBox")->setValue(150);
    rig.box("referenceBallRadiusSpinBox")->setValue(20.5);
    QVERIFY(!rig.panel->isSaved);
    QCOMPARE(settings->calibration.tool_head_radius_down, 150.0);
    QCOMPARE(settings->calibration.reference_ball_radius, 20.5);
    QCOMPARE(rig.clone(0)->toolHeadRadiusDown, 150.0);
    QCOMPARE(rig.clone(2)->toolHeadRadiusDown, 150.0);
    // Only the edited value moves: the up radius of the clone stays at its own 12.
    QCOMPARE(rig.clone(0)->toolHeadRadiusUp, 12.0);
    // The profile trace is cloned for its place in the list and left as it was.
    QVERIFY(!rig.clone(1));
    QVERIFY(dynamic_cast<ProfileTrace *>(rig.panel->traceClones[1]));
    // The originals are the window's: untouched.
    QCOMPARE(static_cast<ContourTrace *>(rig.traces[0])->toolHeadRadiusDown, 11.0);

    // Both edits happened before the event loop ran; after it runs for up to 5 s, exactly one
    // announcement arrives, carrying the clone list itself.
    QVERIFY(changed.wait(5000));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(announced, rig.panel->traceClones);
    // An edit lives in memory only.
    QVERIFY(!settings.saved());
}

// Each key updates the settings at once (1234 right after the fourth key), while the announcement
// waits for the event loop and comes once for all four keys.
void TestCalibrationToolsWidget::typingIsAnnouncedOncePerPause()
{
    TempSettings settings;
    PanelRig rig({contourTrace(MovementSettings::E_PRESSING_DOWN)});
    QSignalSpy changed(rig.panel.get(), &CalibrationToolsWidget::calibrationDataChanged);
    QDoubleSpinBox *box = rig.box("downHeadRadiusSpinBox");
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("1234"));
    QCOMPARE(settings->calibration.tool_head_radius_down, 1234.0);
    QCOMPARE(changed.size(), 0);
    QVERIFY(changed.wait(5000));
    QCOMPARE(changed.size(), 1);
    // By the time the announcement arrives the clone holds the typed value.
    QCOMPARE(rig.clone(0)->toolHeadRadiusDown, 1234.0);
}

void TestCalibrationToolsWidget::decimalPointOrCommaTypesTheSameValue_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("point") << "0.005";
    QTest::newRow("comma") << "0,005";
}

// Both separators must give the same number; the boxes themselves display a comma, as "12,5 мкм"
// below shows.
void TestCalibrationToolsWidget::decimalPointOrCommaTypesTheSameValue()
{
    QFETCH(QString, typed);
    TempSettings settings([](Settings &s) { s.service.is_developer_mode = true; });
    // The needle bias row appears only with a down and an up trace, hence two traces; the bias
    // goes to the up trace's clone at index 1.
    PanelRig rig({contourTrace(MovementSettings::E_PRESSING_DOWN),
                  contourTrace(MovementSettings::E_PRESSING_UP)});
    typeValue(rig.box("needleBiasSpinBox"), typed);
    QCOMPARE(settings->calibration.needle_bias, 0.005);
    QCOMPARE(rig.clone(1)->needleBias, 0.005);
    // The displacement row is a developer row, and the leading minus checks that a negative value
    // is typed the same way.
    typeValue(rig.box("displacementCoefficientSpinBox"), QStringLiteral("-") + typed);
    QCOMPARE(settings->calibration.displacement_coefficient, -0.005);
}

// The checked state equals the is_disabled_ flag as stored: false shows unchecked and true
// checked, and a click flips the flag in memory, marks the panel unsaved and is announced.
void TestCalibrationToolsWidget::checkBoxesSetTheServiceFlags()
{
    TempSettings settings([](Settings &s) {
        s.service.is_developer_mode = true;
        s.service.is_disabled_gauss_filter = false;
        s.service.is_disabled_radius_elimination = true;
    });
    PanelRig rig({contourTrace(MovementSettings::E_PRESSING_DOWN)});
    QSignalSpy changed(rig.panel.get(), &CalibrationToolsWidget::calibrationDataChanged);
    QVERIFY(!rig.check("enableGaussFilterCheckBox")->isChecked());
    QVERIFY(rig.check("enableRadiusEliminationCheckBox")->isChecked());
    rig.check("enableGaussFilterCheckBox")->click();
    rig.check("enableRadiusEliminationCheckBox")->click();
    QVERIFY(settings->service.is_disabled_gauss_filter);
    QVERIFY(!settings->service.is_disabled_radius_elimination);
    QVERIFY(!rig.panel->isSaved);
    QVERIFY(changed.wait(5000));
}

// Discard must put the panel's values back to the snapshot taken when the panel opened, keep a
// value the panel does not own, flush the pending announcement and write nothing.
void TestCalibrationToolsWidget::discardRestoresTheSnapshotInMemory()
{
    TempSettings settings([](Settings &s) { s.service.is_developer_mode = true; });
    settings.forgetFile();
    const Settings before = settings.record();
    PanelRig rig({contourTrace(MovementSettings::E_PRESSING_DOWN)});
    QSignalSpy changed(rig.panel.get(), &CalibrationToolsWidget::calibrationDataChanged);
    rig.box("downHeadRadiusSpinBox")->setValue(300);
    rig.box("xAxisCompressionRatioSpinBox")->setValue(1.01);
    rig.check("enableGaussFilterCheckBox")->click();
    {
        // The braces end the write lock before the panel runs discard.
        const auto locker = Settings::writeLocker();
        settings->calibration.calibration_Ra_value = 3.5; // not a panel value: stays
    }

    rig.panel->clickDiscard();
    // Discard closes without the console signal.
    QCOMPARE(rig.signalOrder, QStringList {"close"});
    QVERIFY(rig.panel->isSaved);
    // The pending edit was announced before the values went back.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(settings->calibration.tool_head_radius_down, before.calibration.tool_head_radius_down);
    QCOMPARE(settings->calibration.x_axis_compression_ratio, 1.0);
    QCOMPARE(settings->service.is_disabled_gauss_filter, before.service.is_disabled_gauss_filter);
    QCOMPARE(settings->calibration.calibration_Ra_value, 3.5);
    QVERIFY(!settings.saved());
}

// Two consoles share the name A. Saving 77 on current console A writes 77 into p_0 and p_2, leaves
// B at 40, copies 77 into the calibration group and the in-memory current console, and opens no
// chooser.
void TestCalibrationToolsWidget::saveWithConsolesWritesTheCurrentConsole()
{
    TempSettings settings([](Settings &s) {
        s.consoles = {testConsole("A", 30), testConsole("B", 40), testConsole("A", 50)};
        s.current_console = testConsole("A", 30);
    });
    PanelRig rig({contourTrace(MovementSettings::E_PRESSING_DOWN)});
    // Any dialog during this test fails it; seen must stay empty as well.
    DialogInterceptor noChooser([](QDialog *) { QFAIL("no chooser expected"); });
    rig.box("downHeadRadiusSpinBox")->setValue(77);
    rig.panel->clickSave();

    QCOMPARE(rig.signalOrder, (QStringList {"console", "close"}));
    QVERIFY(rig.panel->isSaved);
    QVERIFY(noChooser.seen.isEmpty());
    QCOMPARE(settings.stored("consoles/p_0/tool_head_radius_down").toDouble(), 77.0);
    QCOMPARE(settings.stored("consoles/p_1/tool_head_radius_down").toDouble(), 40.0);
    QCOMPARE(settings.stored("consoles/p_2/tool_head_radius_down").toDouble(), 77.0);
    QCOMPARE(settings.stored("consoles/current_console").toString(), QStringLiteral("A"));
    QCOMPARE(settings.stored("calibration/tool_head_radius_down").toDouble(), 77.0);
    QCOMPARE(settings->current_console.tool_head_radius_down, 77.0);
    // Only the probe radius changed, so no axis value asks for an upload.
    QVERIFY(!settings->calibration.upload_device_settings);
}

// The calibration group holds 999 and 1.0 while console A holds 30 and 7.5; the rows show 30 and
// 7.5 and the save stores those, not the group's values.
void TestCalibrationToolsWidget::saveStoresWhatThePanelShows()
{
    // The calibration group disagrees with the current console: the rows show the console and
    // an unedited row saves what it shows.
    TempSettings settings([](Settings &s) {
        s.consoles = {testConsole("A", 30)};
        s.current_console = testConsole("A", 30);
        s.calibration.tool_head_radius_down = 999;
        s.calibration.roughness_ratio = 1.0;
    });
    PanelRig rig({contourTrace(MovementSettings::E_PRESSING_DOWN, CONTOURPROF)});
    QCOMPARE(rig.box("downHeadRadiusSpinBox")->value(), 30.0);
    QCOMPARE(rig.box("roughnessRatioSpinBox")->value(), 7.5);
    rig.box("needleBiasSpinBox")->setValue(1.0);
    rig.panel->clickSave();
    QCOMPARE(settings.stored("consoles/p_0/tool_head_radius_down").toDouble(), 30.0);
    QCOMPARE(settings.stored("consoles/p_0/roughness_ratio").toDouble(), 7.5);
    QCOMPARE(settings.stored("consoles/p_0/needle_bias").toDouble(), 1.0);
}

// Each value lies outside what the editor would let one type, or below its step; the text must
// still show it, with a comma and the unit: 12.5 shows as "12,5 мкм", 2500 as "2500 мкм".
void TestCalibrationToolsWidget::storedValuesShowAsTheyAre_data()
{
    QTest::addColumn<double>("down");
    QTest::addColumn<double>("up");
    QTest::addColumn<QString>("downText");
    QTest::addColumn<QString>("upText");
    QTest::newRow("a radius of 0 below the least one typed") << 0.0 << 20.0 << "0 мкм"
                                                             << "20 мкм";
    QTest::newRow("beyond the largest") << 2500.0 << 2000.0 << "2500 мкм"
                                        << "2000 мкм";
    QTest::newRow("a part of a micrometre") << 12.5 << 0.25 << "12,5 мкм"
                                            << "0,25 мкм";
}

// The rows show what the console stores, whatever their editors' ranges; the operator types a
// needle bias and saves: the radii nobody touched are stored as they were.
void TestCalibrationToolsWidget::storedValuesShowAsTheyAre()
{
    QFETCH(double, down);
    QFETCH(double, up);
    QFETCH(QString, downText);
    QFETCH(QString, upText);
    // Both radii come from the console; no row is edited before the compare.
    TempSettings settings([down, up](Settings &s) {
        ConsoleParams console = testConsole("A", down);
        console.tool_head_radius_up = up;
        s.consoles = {console};
        s.current_console = console;
    });
    PanelRig rig({contourTrace(MovementSettings::E_PRESSING_DOWN),
                  contourTrace(MovementSettings::E_PRESSING_UP)});
    QDoubleSpinBox *lower = rig.box("downHeadRadiusSpinBox");
    QDoubleSpinBox *upper = rig.box("upperHeadRadiusSpinBox");
    QCOMPARE(lower->value(), down);
    QCOMPARE(upper->value(), up);
    QCOMPARE(lower->text(), downText);
    QCOMPARE(upper->text(), upText);
    QVERIFY(rig.panel->isSaved);

    // Only the needle bias is typed; the save must bring back 0, 2500 or 12.5 exactly for the
    // radii, not a value limited to the editor's range.
    typeValue(rig.box("needleBiasSpinBox"), QStringLiteral("0,5"));
    QVERIFY(!rig.panel->isSaved);
    rig.button("savePushButton")->click();
    QVERIFY(rig.panel->isSaved);
    QCOMPARE(settings.stored("consoles/p_0/needle_bias").toDouble(), 0.5);
    QCOMPARE(settings.stored("consoles/p_0/tool_head_radius_down").toDouble(), down);
    QCOMPARE(settings.stored("consoles/p_0/tool_head_radius_up").toDouble(), up);
    QCOMPARE(lower->value(), down);
}

void TestCalibrationToolsWidget::uploadFlagFollowsTheAxisValues_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("upload");
    QTest::newRow("x ratio changed") << "x" << true;
    QTest::newRow("x ratio set back") << "x back" << false;
    QTest::newRow("rack changed") << "rack" << true;
    QTest::newRow("probe only") << "probe" << false;
}

void TestCalibrationToolsWidget::uploadFlagFollowsTheAxisValues()
{
    QFETCH(QString, edit);
    QFETCH(bool, upload);
    TempSettings settings([](Settings &s) {
        s.service.is_developer_mode = true;
        s.consoles = {testConsole("A", 30)};
        s.current_console = testConsole("A", 30);
    });
    PanelRig rig({contourTrace(MovementSettings::E_PRESSING_DOWN)});
    // "x back" also starts with "x", so that case first moves to 1.02 and then returns.
    if (edit.startsWith(QLatin1String("x")))
        rig.box("xAxisCompressionRatioSpinBox")->setValue(1.02);
    if (edit == QLatin1String("x back"))
        rig.box("xAxisCompressionRatioSpinBox")->setValue(1.0);
    if (edit == QLatin1String("rack"))
        rig.box("rackPerpendicularSpinBox")->setValue(-0.5);
    if (edit == QLatin1String("probe"))
        rig.box("downHeadRadiusSpinBox")->setValue(60);
    rig.panel->clickSave();
    QCOMPARE(settings.stored("calibration/upload_device_settings").toBool(), upload);
}

// The chooser runs when there are no consoles or the current console matches no entry; declining
// leaves everything unsaved.
void TestCalibrationToolsWidget::saveWithoutMatchingConsoleRunsTheChooser_data()
{
    QTest::addColumn<bool>("withConsoles");
    QTest::addColumn<bool>("accept");
    QTest::newRow("no console, accepted") << false << true;
    QTest::newRow("no console, declined") << false << false;
    QTest::newRow("current console gone, accepted") << true << true;
    QTest::newRow("current console gone, declined") << true << false;
}

void TestCalibrationToolsWidget::saveWithoutMatchingConsoleRunsTheChooser()
{
    QFETCH(bool, withConsoles);
    QFETCH(bool, accept);
    TempSettings settings([withConsoles](Settings &s) {
        if (withConsoles)
            s.consoles = {testConsole("A", 30)};
        // A name that no entry in consoles carries.
        s.current_console = testConsole("Старая", 30);
    });
    settings.forgetFile();
    PanelRig rig({contourTrace(MovementSettings::E_PRESSING_DOWN)});
    rig.box("downHeadRadiusSpinBox")->setValue(88);
    // Accept adds and picks "Новая"; decline clicks Cancel.
    DialogInterceptor answer(chooser(accept ? QStringLiteral("Новая") : QString()));
    rig.panel->clickSave();

    QCOMPARE(answer.seen, QStringList {"Выбор консоли"});
    // Declined: no signal, nothing written, the panel still unsaved, but the edited 88 remains in
    // the in-memory current console.
    if (!accept) {
        QVERIFY(!rig.panel->isSaved);
        QVERIFY(rig.signalOrder.isEmpty());
        QVERIFY(!settings.saved());
        // The current console holds the edited values in memory.
        QCOMPARE(settings->current_console.tool_head_radius_down, 88.0);
        return;
    }
    QVERIFY(rig.panel->isSaved);
    QCOMPARE(rig.signalOrder, (QStringList {"console", "close"}));
    // The new console is appended: with A present the count is 2 and the key is consoles/p_1,
    // without it 1 and p_0; A keeps its 30.
    const int count = withConsoles ? 2 : 1;
    QCOMPARE(settings.stored("consoles/count").toInt(), count);
    const QString key = QStringLiteral("consoles/p_%1").arg(count - 1);
    QCOMPARE(settings.stored(key).toString(), QStringLiteral("Новая"));
    QCOMPARE(settings.stored(key + "/tool_head_radius_down").toDouble(), 88.0);
    QCOMPARE(settings.stored("consoles/current_console").toString(), QStringLiteral("Новая"));
    if (withConsoles)
        QCOMPARE(settings.stored("consoles/p_0/tool_head_radius_down").toDouble(), 30.0);
}

// Save As opens the chooser even though current console A matches; picking row 1 (B) writes 55
// into p_1, makes B current and leaves A at 30.
void TestCalibrationToolsWidget::saveAsAlwaysRunsTheChooser()
{
    TempSettings settings([](Settings &s) {
        s.consoles = {testConsole("A", 30), testConsole("B", 40)};
        s.current_console = testConsole("A", 30);
    });
    PanelRig rig({contourTrace(MovementSettings::E_PRESSING_DOWN)});
    rig.box("downHeadRadiusSpinBox")->setValue(55);
    DialogInterceptor answer([](QDialog *dialog) {
        auto *select = qobject_cast<ConsoleSelectDialog *>(dialog);
        select->consoleList->setCurrentRow(1);
        select->selectButton->click();
    });
    rig.button("saveAsPushButton")->click();
    QCOMPARE(answer.seen, QStringList {"Выбор консоли"});
    QCOMPARE(settings.stored("consoles/current_console").toString(), QStringLiteral("B"));
    QCOMPARE(settings.stored("consoles/p_1/tool_head_radius_down").toDouble(), 55.0);
    QCOMPARE(settings.stored("consoles/p_0/tool_head_radius_down").toDouble(), 30.0);
}

void TestCalibrationToolsWidget::panelLooksRight()
{
    // Developer mode with a roughness-down and an up trace, so the grab holds the developer rows
    // and the rows of both trace kinds.
    TempSettings settings([](Settings &s) { s.service.is_developer_mode = true; });
    PanelRig rig({contourTrace(MovementSettings::E_PRESSING_DOWN, CONTOURPROF),
                  contourTrace(MovementSettings::E_PRESSING_UP)});
    const GrabResult grab = grabWindow(rig.panel.get(), QStringLiteral("calibration_tools"));
    VERIFY_GRAB(grab);
    QVERIFY(inkRatio(grab.image) > 0.02);
}

GUI_TEST_MAIN(TestCalibrationToolsWidget)
#include "tst_CalibrationToolsWidget.moc"
