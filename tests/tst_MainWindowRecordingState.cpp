// What the recording decides, met through the main window with the simulated instrument, the
// mouse and the keyboard, each followed by a second step:
// - a trace asked for while the profilometer calibrates is refused before its first command,
//   with a word; once the calibration is over the trace records whole;
// - a jog whose key was released while the link was down is stopped when the instrument is
//   back, one whose key is still held is not; the next trace records whole.

#include "MainWindow.h"
#include "core/ProfileTrace.h"
#include "core/TraceAutoSave.h"
#include "device/Device.h"
#include "device/ui/DeviceControlWidget.h"
#include "platform/DialogRunner.h"
#include "profile/ProfileAnalisisWidget.h"
#include "profile/TraceList.h"
#include "support/LogReader.h"
#include "support/SimulatedInstrument.h"
#include "support/TestTraces.h"
#include "support/gui/GuiTest.h"
#include "support/gui/MainWindowBench.h"
#include "support/gui/ModalAnswerer.h"
#include "support/gui/ScriptedPrompts.h"
#include "support/gui/WindowGrab.h"

#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

using namespace testsupport;

namespace {

constexpr int kWaitMs = MainWindowBench::kWaitMs;

MainWindowBench bench(SimulatedInstrument::Kind kind, const QString &name)
{
    return MainWindowBench(kind, name, [](Settings &s) {
        s.device.trace_length = 8;
        s.preferences.is_ask_before_change_filter = false;
        s.preferences.is_accept_filter = false;
        s.controllers = QStringList {QStringLiteral("Оператор")};
        s.current_controller_name = QStringLiteral("Оператор");
    });
}

int rawCount(const AbstractTrace *trace)
{
    return trace->rawData->isEmpty() ? 0 : trace->rawData->first().size();
}

} // namespace

class TestMainWindowRecordingState : public QObject
{
    Q_OBJECT

private slots:
    void traceRefusedWhileTheProfilometerCalibrates();
    void jogStoppedWhenTheInstrumentIsBack_data();
    void jogStoppedWhenTheInstrumentIsBack();
};

void TestMainWindowRecordingState::traceRefusedWhileTheProfilometerCalibrates()
{
    MainWindowBench b = bench(SimulatedInstrument::Profilometer, QStringLiteral("Калибровка"));
    QVERIFY(b.ready());
    MainWindow &window = *b.window;
    ScriptedPrompts prompts;

    // "Калибровка" accepted with the reference's Ra; the instrument runs its stages and stalls
    // after the third.
    b.sim->stallAfterPackets = 3;
    DialogInterceptor ra([](QDialog *dialog) {
        dialog->show();
        QVERIFY(ModalAnswerer::clickButton(dialog, QStringLiteral("Принять")));
    });
    QTest::mouseClick(b.button("calibrationProfilePushButton"), Qt::LeftButton);
    QCOMPARE(ra.seen, QStringList {QStringLiteral("Калибровка")});
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(b.waitForCommand("Ka01000"));
    QVERIFY(QTest::qWaitFor([&] { return b.sim->idle(); }, kWaitMs));
    b.sim->commands.clear();

    // "ТРАССА" with the mouse, then the Return key: each refused with a word, nothing sent, and
    // the panel does not show a recording.
    QTest::mouseClick(b.button("startTraceButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(prompts.kinds(), QStringList {"warning"}, kWaitMs);
    QCOMPARE(prompts.asked.at(0).title, QStringLiteral("Трасса не начата"));
    QCOMPARE(prompts.asked.at(0).text,
             QStringLiteral("Идёт калибровка прибора. Дождитесь её окончания и повторите."));
    b.panel->setFocus();
    systemKeyClick(&window, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(prompts.kinds(), (QStringList {"warning", "warning"}), kWaitMs);
    QVERIFY(b.quiet());
    QCOMPARE(b.sim->commands, QList<QByteArray>());
    QVERIFY(window.menuBar()->isEnabled());
    QVERIFY(!b.button("stopTraceButton")->isEnabled());
    QCOMPARE(b.panel->recording.state(), Recording::Calibrating);
    const GrabResult grab = grabWindow(&window, QStringLiteral("refused_while_calibrating"));
    VERIFY_GRAB(grab);

    // The calibration ends (its last stage sets the trace length again); then the trace records
    // whole.
    b.sim->resume();
    QVERIFY(b.waitForCommand("PL8"));
    QTRY_COMPARE_WITH_TIMEOUT(b.panel->recording.state(), Recording::Idle, kWaitMs);
    QVERIFY(b.ready(false));
    QVERIFY(b.record("startTraceButton", 1));
    AbstractTrace *trace = b.list()->traces.first();
    QCOMPARE(rawCount(trace), b.sim->blockSamples());
    QVERIFY(!trace->cut);
    QCOMPARE(b.savedRecordings(), QStringList {trace->filePath()});
    QCOMPARE(prompts.kinds(), (QStringList {"warning", "warning"}));
}

void TestMainWindowRecordingState::jogStoppedWhenTheInstrumentIsBack_data()
{
    QTest::addColumn<bool>("releasedWhileDown");
    QTest::newRow("key released while the link is down") << true;
    QTest::newRow("key held until the instrument is back") << false;
}

void TestMainWindowRecordingState::jogStoppedWhenTheInstrumentIsBack()
{
    QFETCH(bool, releasedWhileDown);
    MainWindowBench b = bench(SimulatedInstrument::Contourograph, QStringLiteral("Подвод"));
    QVERIFY(b.ready());
    MainWindow &window = *b.window;
    ScriptedPrompts prompts;

    // The Up key moves the probe: "DZ+" goes out, and the motion lasts while the key is held.
    systemKey(&window, QEvent::KeyPress, Qt::Key_Up);
    QVERIFY(b.waitForCommand("DZ+"));
    // The link goes while the key is held.
    b.sim->dropLine();
    QTRY_VERIFY_WITH_TIMEOUT(!b.panel->isEnabled(), kWaitMs);
    if (releasedWhileDown)
        systemKey(&window, QEvent::KeyRelease, Qt::Key_Up);
    QVERIFY(!b.sim->commands.contains("DZ0"));

    // The instrument is back: identified and set up, and a motion whose stop it never received
    // is stopped; a key still held keeps its motion until it is released.
    b.sim->commands.clear();
    QVERIFY(b.sim->restoreLine());
    if (releasedWhileDown) {
        QVERIFY(b.waitForCommand("DZ0"));
        QCOMPARE(b.sim->commands.count("DZ0"), 1);
        // After the set-up of the identified instrument.
        QVERIFY(b.sim->commands.indexOf("DZ0") > b.sim->commands.indexOf("CM"));
        QVERIFY(b.sim->commands.contains("CM"));
    } else {
        QVERIFY(b.connected());
        QTest::qWait(100);
        QVERIFY(!b.sim->commands.contains("DZ0"));
        systemKey(&window, QEvent::KeyRelease, Qt::Key_Up);
        QVERIFY(b.waitForCommand("DZ0"));
    }

    // The next trace records whole, and jogging works as before.
    QVERIFY(b.ready(false));
    QVERIFY(b.record("startTraceButton", 1));
    QCOMPARE(rawCount(b.list()->traces.first()), b.sim->contourPoints);
    QVERIFY(b.ready(false));
    systemKey(&window, QEvent::KeyPress, Qt::Key_Up);
    QVERIFY(b.waitForCommand("DZ+"));
    systemKey(&window, QEvent::KeyRelease, Qt::Key_Up);
    QVERIFY(b.waitForCommand("DZ0"));
    QCOMPARE(b.sim->commands.count("DZ0"), 1);
    QVERIFY(prompts.asked.isEmpty());
}

GUI_TEST_MAIN(TestMainWindowRecordingState)
#include "tst_MainWindowRecordingState.moc"
