// The main window with a (simulated) instrument on a pseudo-terminal, driven by key events along
// the window system's road: the keys that answer the window's dialogs or edit its entries never
// move the instrument, while the mapped keys still start, stop and jog from the main window; and
// a recording that ends before the profilometer's measured samples begin leaves nothing behind.
// A program started, closed and started again against a contourograph that never stops sending
// identifies it each time and records from it. The contourograph's calibration and centre search
// end with their link (their progress window closes and the operator is told); a port that is
// there but will not open is told with its reason.

#include "MainWindow.h"
#include "core/Constants.h"
#include "core/ContourTrace.h"
#include "core/ProfileTrace.h"
#include "dataproviders/FileDataProvider.h"
#include "device/Device.h"
#include "device/DevicePort.h"
#include "device/ui/DeviceControlWidget.h"
#include "device/ui/KeyReceiver.h"
#include "device/ui/Loader.h"
#include "platform/DialogRunner.h"
#include "plot/AdaptiveCurve.h"
#include "plot/Plot.h"
#include "plot/SuffixTicker.h"
#include "profile/ProfileAnalisisWidget.h"
#include "profile/TraceGraphsHolder.h"
#include "profile/TraceList.h"
#include "support/FileModesHeld.h"
#include "support/LogReader.h"
#include "support/SimulatedInstrument.h"
#include "support/TempSettings.h"
#include "support/TestSupport.h"
#include "support/TestTraces.h"
#include "support/gui/GuiTest.h"
#include "support/gui/MainWindowBench.h"
#include "support/gui/ModalAnswerer.h"
#include "support/gui/ProfileWindowReads.h"
#include "support/gui/ScriptedPrompts.h"
#include "support/gui/WindowGrab.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPort>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

using namespace testsupport;

namespace {

// The waits end as soon as what they wait for happens; the bench's bound holds on a loaded
// two-core machine under the sanitizers.
constexpr int kWaitMs = MainWindowBench::kWaitMs;

// The key journeys' bench: a simulated profilometer with 8 mm traces, and a question before the
// cut-off of a trace changes.
MainWindowBench keyBench(const std::function<void(Settings &)> &preset = {})
{
    return MainWindowBench(SimulatedInstrument::Profilometer, QStringLiteral("Запись_клавиш"),
                           [&preset](Settings &s) {
                               s.device.trace_length = 8;
                               s.preferences.is_ask_before_change_filter = true;
                               if (preset)
                                   preset(s);
                           });
}

// Answers a dialog by a Return pressed inside it; true when that closed it. A dialog that Return
// does not close is rejected, so the test goes on to fail instead of hanging.
bool closeWithReturn(QWidget *modal)
{
    systemKey(modal, QEvent::KeyPress, Qt::Key_Return);
    return ModalAnswerer::waitClosed(modal);
}

// The window system gives the main window the keyboard back once its dialog has closed.
bool reactivated(MainWindow &window)
{
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window, kWaitMs);
}

QStatusBar *statusBarOf(MainWindow &window)
{
    return window.profileWindow()->findChild<QStatusBar *>(QStringLiteral("statusBar"));
}

int rawCount(const AbstractTrace *trace)
{
    return trace->rawData->isEmpty() ? 0 : trace->rawData->first().size();
}

// Chooses the item below the current one of a closed combo box as an operator does with the
// keyboard: a click opens the list, Down moves in it, Return chooses; the keys go to the window
// with the keyboard focus. False when the list did not open or did not close again (it is then
// closed, so the test goes on to fail).
bool chooseNextWithKeys(QWidget &window, QComboBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton);
    if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 3000))
        return false;
    systemKeyClick(&window, Qt::Key_Down);
    systemKeyClick(&window, Qt::Key_Return);
    if (QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 3000))
        return true;
    box->hidePopup();
    return false;
}

} // namespace

class TestMainWindowInstrument : public QObject
{
    Q_OBJECT

private slots:
    void keysOfDialogsAndEntriesMoveNothing();
    void choosingInABoxStartsNothing();
    void savingARecordingNamesItAsListed();
    void recordingEndedEarly_data();
    void recordingEndedEarly();
    void restartedProgramRecordsFromAStreamingContourograph_data();
    void restartedProgramRecordsFromAStreamingContourograph();
    void normalStatusMidTraceKeepsBothTraces();
    void recordingShowsWhatItsNumbersAre();
    void operationEndsWithItsLink_data();
    void operationEndsWithItsLink();
    void portThatWillNotOpenIsTold_data();
    void portThatWillNotOpenIsTold();
};

void TestMainWindowInstrument::keysOfDialogsAndEntriesMoveNothing()
{
    MainWindowBench bench = keyBench();
    QVERIFY(bench.ready());
    MainWindow &window = *bench.window;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Деталь.txt"));
    QVERIFY(writeSineTraceFile(path, PROFILE));

    // Open a trace file: the path typed into the file dialog and Return pressed there, released
    // over the main window once the dialog has closed.
    bool closed = false;
    {
        ModalAnswerer answerer([&](QWidget *modal) {
            auto *name = modal->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!name) {
                // Closed unanswered: the test fails on `closed` instead of waiting in the dialog.
                ModalAnswerer::reject(modal);
                return;
            }
            name->setFocus();
            name->setText(path);
            closed = closeWithReturn(modal);
        });
        window.findChild<QAction *>(QStringLiteral("actionOpenTrace"))->trigger();
        QVERIFY(answerer.answered());
        QCOMPARE(answerer.answeredTitle(), QStringLiteral("Открыть трассу"));
    }
    QVERIFY(closed);
    QVERIFY(reactivated(window));
    systemKey(&window, QEvent::KeyRelease, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(bench.readDone(1), kWaitMs);
    QCOMPARE(bench.list()->traces.first()->filePath(), path);
    QVERIFY(bench.quiet());

    // Close the settings window with Return.
    LogReader log;
    {
        ModalAnswerer answerer([&](QWidget *modal) { closed = closeWithReturn(modal); });
        window.findChild<QAction *>(QStringLiteral("actionSettings"))->trigger();
        QVERIFY(answerer.answered());
        QCOMPARE(answerer.answeredTitle(), QStringLiteral("Параметры"));
    }
    QVERIFY(closed);
    QVERIFY(reactivated(window));
    systemKey(&window, QEvent::KeyRelease, Qt::Key_Return);
    QVERIFY(log.messages().contains(QStringLiteral("Close SettingsDialog")));
    QVERIFY(bench.quiet());

    // Type a trace length into the panel and confirm it with Return: the length goes to the
    // instrument, no trace starts.
    auto *length = bench.panel->findChild<QSpinBox *>(QStringLiteral("traceLengthSpinBox"));
    length->setFocus(Qt::MouseFocusReason);
    QCOMPARE(window.focusWidget(), length);
    length->selectAll();
    systemKeyClick(&window, Qt::Key_1);
    systemKeyClick(&window, Qt::Key_2);
    systemKeyClick(&window, Qt::Key_Return);
    QVERIFY(bench.waitForCommand(QByteArray("PL") + char('0' + 12)));
    QCOMPARE(length->value(), 12);
    QCOMPARE(bench.settings->stored("device/trace_length").toInt(), 12);
    QVERIFY(bench.quiet());
    // The arrows step the length, they move no probe.
    systemKeyClick(&window, Qt::Key_Down);
    QCOMPARE(length->value(), 11);
    QVERIFY(bench.quiet());

    // Ctrl+S: Ctrl and S are let go inside the save dialog, which Return answers; the Return is
    // released over the main window.
    auto *calibration = bench.button("calibrationProfilePushButton");
    const QString saved = dir.filePath(QStringLiteral("сохранено.txt"));
    closed = false;
    {
        ModalAnswerer answerer([&](QWidget *modal) {
            systemKey(modal, QEvent::KeyRelease, Qt::Key_S, Qt::ControlModifier);
            systemKey(modal, QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
            auto *name = modal->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!name) {
                // Closed unanswered: the test fails on `closed` instead of waiting in the dialog.
                ModalAnswerer::reject(modal);
                return;
            }
            name->setFocus();
            name->setText(saved);
            closed = closeWithReturn(modal);
        });
        systemKey(&window, QEvent::KeyPress, Qt::Key_Control);
        QCOMPARE(calibration->text(), QStringLiteral("Сброс доп. калибровки"));
        systemKey(&window, QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(answerer.answered());
    }
    QVERIFY(closed);
    QVERIFY(reactivated(window));
    systemKey(&window, QEvent::KeyRelease, Qt::Key_Return);
    QVERIFY(QFileInfo::exists(saved));
    QTRY_COMPARE(calibration->text(), QStringLiteral("Калибровка"));
    QVERIFY(!bench.panel->keyReceiver->ctrlPressed);

    QVERIFY(bench.quiet());

    // With the focus off the entries the mapped keys work from the main window: the arrows jog
    // while held, Return starts a trace.
    bench.panel->setFocus();
    systemKey(&window, QEvent::KeyPress, Qt::Key_Left);
    QVERIFY(bench.waitForCommand("DX+"));
    systemKey(&window, QEvent::KeyRelease, Qt::Key_Left);
    QVERIFY(bench.waitForCommand("DX0"));
    systemKey(&window, QEvent::KeyPress, Qt::Key_Up);
    QVERIFY(bench.waitForCommand("DZ+"));
    systemKey(&window, QEvent::KeyRelease, Qt::Key_Up);
    QVERIFY(bench.waitForCommand("DZ0"));
    systemKeyClick(&window, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(bench.readDone(2), kWaitMs);
    QCOMPARE(bench.motions(), (QList<QByteArray> {"DX+", "DX0", "DZ+", "DZ0", "CS"}));
    QCOMPARE(rawCount(bench.list()->traces.last()), 1000);
    QCOMPARE(bench.savedRecordings().size(), 1);

    const GrabResult grab = grabWindow(&window, QStringLiteral("main_window_after_keys"));
    VERIFY_GRAB(grab);
}

void TestMainWindowInstrument::choosingInABoxStartsNothing()
{
    MainWindowBench bench = keyBench([](Settings &s) { s.preferences.profile_filter_mode = 1; });
    QVERIFY(bench.ready());
    MainWindow &window = *bench.window;
    ScriptedPrompts prompts;

    // The panel's speed: the next speed goes to the instrument, nothing starts.
    auto *speed = bench.panel->findChild<QComboBox *>(QStringLiteral("speedComboBox"));
    QCOMPARE(speed->currentIndex(), 0);
    QVERIFY(chooseNextWithKeys(window, speed));
    QCOMPARE(speed->currentIndex(), 1);
    QVERIFY(bench.waitForCommand("PS1"));
    QVERIFY2(bench.quiet(), qPrintable(QString::fromLatin1(bench.sim->received)));
    QCOMPARE(bench.settings->stored("movement/current_speed").toInt(), 1);

    // The view box: the waviness profile is shown from now on, nothing starts.
    auto *view = window.findChild<QComboBox *>(QStringLiteral("profileKindComboBox"));
    QCOMPARE(view->currentText(), QStringLiteral("Профиль шероховатости"));
    QVERIFY(chooseNextWithKeys(window, view));
    QCOMPARE(view->currentText(), QStringLiteral("Профиль волнистости"));
    QVERIFY2(bench.quiet(), qPrintable(QString::fromLatin1(bench.sim->received)));
    QCOMPARE(bench.settings->stored("preferenses/profile_filter_mode").toInt(), 2);
    QCOMPARE(bench.savedRecordings(), QStringList());

    // Return with the focus in the trace list starts a trace, at the speed chosen.
    auto *tree = window.findChild<QTreeWidget *>(QStringLiteral("tracesListTreeWidget"));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton);
    QCOMPARE(window.focusWidget(), tree);
    systemKeyClick(&window, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(bench.readDone(1), kWaitMs);
    QCOMPARE(bench.motions(), QList<QByteArray> {"CS"});
    auto *trace = dynamic_cast<ProfileTrace *>(bench.list()->traces.first());
    QVERIFY(trace);
    QCOMPARE(rawCount(trace), 1000);
    QCOMPARE(trace->speed, 0.5);
    QCOMPARE(bench.savedRecordings().size(), 1);

    // The trace list's cut-off box of that trace: the next cut-off is the trace's, nothing
    // starts and nothing more is saved by itself.
    bench.sim->commands.clear();
    QTRY_VERIFY_WITH_TIMEOUT(bench.list()->selectedTrace == trace, kWaitMs);
    auto *filter = bench.list()->findChild<QComboBox *>(QStringLiteral("filterComboBox"));
    QVERIFY(filter->isVisible());
    const int cutOff = filter->currentIndex();
    QVERIFY(cutOff + 1 < kFilterLengths.size());
    QVERIFY(chooseNextWithKeys(window, filter));
    QCOMPARE(filter->currentIndex(), cutOff + 1);
    QTRY_COMPARE_WITH_TIMEOUT(trace->filterLength, kFilterLengths.at(cutOff + 1), kWaitMs);
    QVERIFY2(bench.quiet(), qPrintable(QString::fromLatin1(bench.sim->received)));
    QCOMPARE(bench.list()->traces.size(), 1);
    QCOMPARE(bench.savedRecordings().size(), 1);

    const GrabResult grab = grabWindow(&window, QStringLiteral("main_window_after_boxes"));
    VERIFY_GRAB(grab);
}

// Ctrl+S after a recording: the save dialog is titled with the recording's name in the list,
// not with the port it came from; the file saved opens again under the name chosen.
void TestMainWindowInstrument::savingARecordingNamesItAsListed()
{
    MainWindowBench bench = keyBench();
    QVERIFY(bench.ready());
    MainWindow &window = *bench.window;
    bench.panel->setFocus();
    systemKeyClick(&window, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(bench.readDone(1), kWaitMs);
    AbstractTrace *recording = bench.list()->traces.first();
    const QString listed = bench.list()->itemForTrace(recording->id)->text(0);
    QVERIFY2(listed.startsWith(bench.traceName), qPrintable(listed));

    bench.sim->commands.clear();
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    prompts.answers << dir.filePath(QStringLiteral("Запись"));
    systemKeyClick(&window, Qt::Key_S, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(prompts.kinds(), QStringList {"save"}, kWaitMs);
    QCOMPARE(prompts.asked.at(0).title, listed);
    QVERIFY(!prompts.asked.at(0).title.contains(bench.sim->linkPath()));
    const QString saved = dir.filePath(QStringLiteral("Запись.txt"));
    QVERIFY(QFileInfo::exists(saved));

    // Opened again, it is listed and offered under the name chosen.
    QVERIFY(readIntoWindow(*window.profileWindow(), saved, PROFILE, kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(bench.readDone(2), kWaitMs);
    prompts.asked.clear();
    prompts.answers << QVariant() << QVariant();
    systemKeyClick(&window, Qt::Key_S, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(prompts.kinds(), (QStringList {"save", "save"}), kWaitMs);
    QCOMPARE(prompts.asked.at(0).title, listed);
    QCOMPARE(prompts.asked.at(1).title, QStringLiteral("Запись"));
    QVERIFY(bench.quiet());
}

void TestMainWindowInstrument::recordingEndedEarly_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("inBlock");
    // What the status line says of a trace that ended before its measurement.
    QTest::addColumn<QString>("told");
    const QString interrupted = QStringLiteral("Трасса прервана до начала измерения");
    QTest::newRow("link lost in the preview")
        << "link" << false << interrupted + QStringLiteral(": связь с прибором потеряна");
    QTest::newRow("alarm 110 in the preview") << "alarm" << false << interrupted;
    QTest::newRow("stop key in the preview, the instrument silent")
        << "stop" << false << interrupted;
    QTest::newRow("link lost in the sample block") << "link" << true << QString();
}

void TestMainWindowInstrument::recordingEndedEarly()
{
    QFETCH(QString, end);
    QFETCH(bool, inBlock);
    QFETCH(QString, told);
    MainWindowBench bench = keyBench();
    QVERIFY(bench.ready());
    MainWindow &window = *bench.window;
    Device &device = bench.panel->device;
    // Every dialog of the window is answered in place and noted (the cut-off proposal among
    // them), and so is every prompt.
    DialogInterceptor dialogs([](QDialog *dialog) { dialog->reject(); });
    ScriptedPrompts prompts;
    LogReader log;

    // The instrument stops sending in the preview (after the steps header and ten samples), or
    // in the sample block (after its headers and half the block).
    bench.sim->stallAfterPackets = inBlock ? 1 + bench.sim->previewSamples + 1 + 3 : 1 + 10;
    QTest::mouseClick(bench.button("startTraceButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(bench.list()->readingTrace(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        inBlock ? device.replyState == Device::SAMPLE_BLOCK && device.progress >= 100
                : device.replyState == Device::PREVIEW && device.progress >= 10,
        kWaitMs);
    if (end == QLatin1String("link")) {
        bench.sim->dropLine();
    } else if (end == QLatin1String("alarm")) {
        // The controller's carriage stop: what the device does on alarm 110 with status 109.
        device.handleAlarmByte(110, 109);
    } else {
        systemKeyClick(&window, Qt::Key_Space);
        QVERIFY(bench.waitForCommand("CV"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(bench.readDone(inBlock ? 1 : 0), kWaitMs);
    QVERIFY(!bench.panel->recording.records());

    if (inBlock) {
        // The samples measured so far are the trace, saved by itself.
        AbstractTrace *trace = bench.list()->traces.first();
        QVERIFY(rawCount(trace) >= 100);
        QVERIFY(rawCount(trace) < 1000);
        QCOMPARE(bench.savedRecordings(), QStringList {trace->filePath()});
        ReadBackTrace back(trace->filePath());
        QCOMPARE(*back.trace.rawData, *trace->rawData);
    } else {
        // Nothing measured: no trace, no file, no evaluation, no cut-off proposal; the status
        // line and the log say why.
        QVERIFY(bench.list()->traces.isEmpty());
        QVERIFY(window.profileWindow()->graphHolders().isEmpty());
        QCOMPARE(window.findChild<QTreeWidget *>(QStringLiteral("paramsListTreeWidget"))
                     ->topLevelItemCount(),
                 0);
        QCOMPARE(bench.savedRecordings(), QStringList());
        QCOMPARE(dialogs.seen, QStringList());
        QCOMPARE(prompts.kinds(), QStringList());
        QCOMPARE(statusBarOf(window)->currentMessage(), told);
        QVERIFY(log.entries().contains(
            QStringLiteral("INFO: Trace interrupted before the measurement began")));
        if (end == QLatin1String("link")) {
            // The search for the instrument reports its absence again and again: what ended the
            // trace stays readable.
            QSignalSpy searched(&device, &Device::deviceLost);
            QVERIFY(searched.wait(kWaitMs));
            QCOMPARE(statusBarOf(window)->currentMessage(), told);
        }
        const GrabResult grab = grabWindow(&window, QStringLiteral("interrupted_") + end);
        VERIFY_GRAB(grab);
    }
    // The keyboard focus was not handed on to an entry of the window, where a stray key would
    // replace a value.
    QWidget *focus = window.focusWidget();
    QVERIFY2(!qobject_cast<QAbstractSpinBox *>(focus),
             qPrintable(focus ? focus->objectName() : QString()));

    // The next trace records normally.
    const int before = bench.list()->traces.size();
    bench.sim->stallAfterPackets = -1;
    const bool reconnect = end == QLatin1String("link");
    if (reconnect) {
        bench.sim->received.clear();
        QVERIFY(bench.sim->restoreLine());
    }
    QVERIFY(bench.ready(reconnect));
    bench.button("startTraceButton")->click();
    QTRY_VERIFY_WITH_TIMEOUT(bench.readDone(before + 1), kWaitMs);
    AbstractTrace *next = bench.list()->traces.last();
    QCOMPARE(rawCount(next), 1000);
    QVERIFY(bench.savedRecordings().contains(next->filePath()));
    QCOMPARE(bench.savedRecordings().size(), before + 1);
}

void TestMainWindowInstrument::restartedProgramRecordsFromAStreamingContourograph_data()
{
    QTest::addColumn<QList<QByteArray>>("restPackets");
    QTest::newRow("carriage trembling at rest") << QList<QByteArray>();
    // Heights of 19 279 are the bytes "OK" in the packets before and after the reply: the
    // program is a contourograph's all the same.
    QTest::newRow("heights at rest spelling OK")
        << QList<QByteArray> {replies::contourPacket(19279, 500, 1000, 0, 0),
                              replies::contourPacket(200, 19279, 1001, 0, 0)};
}

void TestMainWindowInstrument::restartedProgramRecordsFromAStreamingContourograph()
{
    QFETCH(QList<QByteArray>, restPackets);
    // A contourograph sends its status packets all the time, also while no program listens:
    // the line is full of them, the last one cut anywhere, whenever the program starts. The first
    // start has a new user's settings (a profilometer's); the next has the kind the first stored.
    MainWindowBench bench(
        SimulatedInstrument::Contourograph, QStringLiteral("Контур"),
        [](Settings &s) {
            s.device.spinbox_filter_length_index = 2;
            s.device.trace_length = 8;
            s.device.device_type = PROFILE;
        },
        MainWindowBench::OpenLater);
    QVERIFY(bench.sim->isValid());
    // The carriage rests about X 1 mm, its X trembling there, and the trace starts from there.
    QCOMPARE(bench.sim->contourStartX, 1000u);
    bench.sim->deviceParams = {1010000, 990000, 5, 7};
    bench.sim->restPackets = restPackets;
    bench.sim->startStreaming();

    // Started, closed and started again against the same instrument: each start identifies it
    // with a handful of "CP" (the first, and at most one more for every retry interval the start
    // took), not one for every 20 bytes of packets.
    for (int start = 1; start <= 2; ++start) {
        const int streamed = bench.sim->streamedPackets();
        QTRY_VERIFY_WITH_TIMEOUT(bench.sim->streamedPackets() >= streamed + 50, kWaitMs);
        QElapsedTimer clock;
        clock.start();
        bench.openWindow();
        QVERIFY2(bench.connected(),
                 qPrintable(QStringLiteral("start %1: state %2, %3 x CP")
                                .arg(start)
                                .arg(bench.panel->device.replyState)
                                .arg(bench.sim->count("CP"))));
        const qint64 elapsed = clock.elapsed();
        const int requests = bench.sim->count("CP");
        QVERIFY2(requests >= 1 && requests <= 2 + int(elapsed / Device::kIdentificationRetryMs),
                 qPrintable(QStringLiteral("start %1: %2 x CP in %3 ms")
                                .arg(start)
                                .arg(requests)
                                .arg(elapsed)));
        QCOMPARE(bench.sim->count("CO"), 1);
        QCOMPARE(bench.sim->count("Cq"), 0);
        QCOMPARE(bench.panel->device.deviceKind, CONTOUR);
        QCOMPARE(bench.settings->stored("device/device_type").toInt(), int(CONTOUR));
        QCOMPARE(bench.window->windowTitle(), windowTitleForDeviceType(CONTOUR));
        QVERIFY(bench.button("xplusButton")->isVisible());
        QVERIFY(!bench.button("additionalTracePushButton")->isVisible());
        COMPARE_REL(bench.settings->stored("calibration/x_axis_compression_ratio").toDouble(), 1.01,
                    1e-12);
        // The packets that follow are read as the carriage's place: the status line shows it.
        QTRY_VERIFY_WITH_TIMEOUT(statusBarOf(*bench.window)
                                     ->currentMessage()
                                     .startsWith(QStringLiteral("Устройство ")
                                                 + bench.sim->linkPath()
                                                 + QStringLiteral(" с показателями x: 1")),
                                 kWaitMs);
        QVERIFY(bench.ready());
        if (start == 1) {
            QVERIFY(bench.closeWindow());
            // Nothing the closed program left running writes to the line.
            bench.sim->commands.clear();
            QTest::qWait(300);
            QCOMPARE(bench.sim->commands, QList<QByteArray>());
        }
    }

    // Second step, with the keyboard and the mouse: the next speed chosen in the panel goes to
    // the instrument, then a click on "ТРАССА" records a trace at that speed.
    MainWindow &window = *bench.window;
    ScriptedPrompts prompts;
    auto *speed = bench.panel->findChild<QComboBox *>(QStringLiteral("speedComboBox"));
    QCOMPARE(speed->currentIndex(), 0);
    QVERIFY(chooseNextWithKeys(window, speed));
    QVERIFY(bench.waitForCommand("SX1"));
    QVERIFY(bench.quiet());
    QCOMPARE(bench.sim->commands, QList<QByteArray> {"SX1"});
    QCOMPARE(bench.settings->stored("movement/current_speed").toInt(), 1);

    bench.sim->commands.clear();
    QTest::mouseClick(bench.button("startTraceButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(bench.readDone(1), kWaitMs);
    // The wire: the start sequence at the chosen speed, the trace start, and the controller's end
    // of the trace answered ("CA") and stopped ("CC", "CA"). The controller's own report of the
    // start sends the settings again, and starts nothing more.
    const QList<QByteArray> &sent = bench.sim->commands;
    QVERIFY2(sent.size() >= 4, qPrintable(QString::fromLatin1(bench.sim->received)));
    QCOMPARE(sent.mid(0, 4), (QList<QByteArray> {"SX1", "PF3", "PL8", "CS"}));
    QCOMPARE(bench.motions(), QList<QByteArray> {"CS"});
    QTRY_VERIFY2_WITH_TIMEOUT(sent.count("CC") == 1 && sent.count("CA") == 2,
                              qPrintable(QString::fromLatin1(bench.sim->received)), kWaitMs);
    QVERIFY(!sent.contains("CP"));
    QTRY_VERIFY_WITH_TIMEOUT(bench.button("startTraceButton")->isEnabled(), kWaitMs);
    QVERIFY(!bench.panel->recording.records());

    // The trace is every point of the controller's trace, from the first on (the packets at rest
    // read after the start command stand beyond its first points), none of the packets around
    // it, and it was saved by itself as it is shown.
    AbstractTrace *trace = bench.list()->traces.first();
    QCOMPARE(trace->type, CONTOUR);
    const QVector<QVector<double>> raw = *trace->rawData;
    QCOMPARE(raw.size(), 3);
    QCOMPARE(raw.at(0).size(), bench.sim->contourPoints);
    for (int i = 0; i < bench.sim->contourPoints; ++i) {
        QCOMPARE(raw.at(0).at(i), 1000.0 + 10.0 * i);
        QCOMPARE(raw.at(1).at(i), 500.0 + 10.0 * (i % 50));
        QCOMPARE(raw.at(2).at(i), 1000.0 + i);
    }
    QCOMPARE(bench.savedRecordings(), QStringList {trace->filePath()});
    ContourTrace back;
    back.setType(CONTOUR);
    FileDataProvider reader(trace->filePath());
    reader.start(&back);
    reader.waitForFinished();
    QCOMPARE(*back.rawData, raw);
    QCOMPARE(prompts.kinds(), QStringList());

    const GrabResult grab = grabWindow(
        &window, QStringLiteral("contour_recorded_after_restart_") + QTest::currentDataTag());
    VERIFY_GRAB(grab);
}

// A contourograph that streams its status packets goes back to normal status in the middle of a
// trace, without its stop alarm. The points so far are a trace, listed and saved by itself; the
// next trace starts, is recorded whole and saved beside it, with no warning and no trace lost.
void TestMainWindowInstrument::normalStatusMidTraceKeepsBothTraces()
{
    MainWindowBench bench(SimulatedInstrument::Contourograph, QStringLiteral("Контур_норма"),
                          [](Settings &s) { s.device.trace_length = 8; });
    QVERIFY(bench.ready());
    DialogInterceptor dialogs([](QDialog *dialog) { dialog->reject(); });
    ScriptedPrompts prompts;
    bench.sim->startStreaming();
    bench.sim->contourPoints = 24;
    bench.sim->contourTraceEnd = {{0, 0}};
    QTest::mouseClick(bench.button("startTraceButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(bench.readDone(1), kWaitMs);
    AbstractTrace *first = bench.list()->traces.first();
    QCOMPARE(rawCount(first), 24);
    QCOMPARE(bench.savedRecordings(), QStringList {first->filePath()});
    QVERIFY(!bench.panel->recording.records());
    QVERIFY(!bench.panel->device.traceRuns());

    bench.sim->contourPoints = 40;
    bench.sim->contourTraceEnd = {{0, 1}, {0, 0}};
    QVERIFY(bench.ready(false));
    QTest::mouseClick(bench.button("startTraceButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(bench.readDone(2), kWaitMs);
    AbstractTrace *next = bench.list()->traces.last();
    QVERIFY(next != first);
    QCOMPARE(rawCount(next), 40);
    QCOMPARE(next->rawData->at(0).first(), 1000.0);
    QCOMPARE(rawCount(first), 24);
    QCOMPARE(bench.savedRecordings().size(), 2);
    QVERIFY(bench.savedRecordings().contains(next->filePath()));
    QCOMPARE(prompts.kinds(), QStringList());
    QCOMPARE(dialogs.seen, QStringList());
    QVERIFY(!bench.panel->recording.records());
    QVERIFY(!bench.panel->device.traceRuns());
}

// What a recording shows on its way: the preview's heights are the probe's counts, which the
// plot gives no length unit; the measured trace's heights are lengths again, and its length in
// the list is plain decimals, also after the unit is changed in the settings window.
void TestMainWindowInstrument::recordingShowsWhatItsNumbersAre()
{
    MainWindowBench bench(SimulatedInstrument::Profilometer, QStringLiteral("Запись_единиц"),
                          [](Settings &s) {
                              s.device.trace_length = 8;
                              s.preferences.profile_filter_mode = PRIMARY_PROFILE_MODE;
                              s.preferences.is_ask_before_change_filter = false;
                              s.preferences.is_accept_filter = false;
                              s.view.axis_unit = 0;
                          });
    // 1000 samples 1000/51 µm apart: the last at 999000/51 = 19 588.235 294 µm.
    bench.sim->profileSteps = 51;
    // The line stops in the middle of the preview until the test lets it go on.
    bench.sim->previewSamples = 40;
    bench.sim->stallAfterPackets = 21;
    QVERIFY(bench.ready());
    MainWindow &window = *bench.window;
    ProfileAnalisisWidget *profile = window.profileWindow();
    auto *plot = profile->findChild<Plot *>(QStringLiteral("plotMain"));
    QTest::mouseClick(bench.button("startTraceButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(bench.list()->readingTrace(), kWaitMs);
    AbstractTrace *trace = bench.list()->readingTrace();
    QTRY_VERIFY_WITH_TIMEOUT(profile->graphHolders().value(trace->id)
                                 && profile->graphHolders().value(trace->id)->curve->dataCount()
                                     >= 10,
                             kWaitMs);
    QCOMPARE(tickLabelSuffix(plot->yAxis)->suffix(), QString());
    QCOMPARE(tickLabelSuffix(plot->xAxis)->suffix(), QStringLiteral(" мм"));
    // The heights are the counts as they came (the simulator's preview counts from 1000 up),
    // not counts taken for micrometres and shown in millimetres; the view frames them once
    // their batch is drawn.
    const AdaptiveCurve *curve = profile->graphHolders().value(trace->id)->curve;
    QCOMPARE(curve->pointValue(0), 1000.0);
    QCOMPARE(curve->pointValue(9), 1009.0);
    QTRY_VERIFY_WITH_TIMEOUT(plot->yAxis->range().contains(1000.0), kWaitMs);
    QCOMPARE(plot->yAxis->numberPrecision(), 0);
    const GrabResult preview = grabWindow(&window, QStringLiteral("preview_without_a_unit"));
    VERIFY_GRAB(preview);

    bench.sim->resume();
    QVERIFY(bench.waitReadDone(1));
    QCOMPARE(tickLabelSuffix(plot->yAxis)->suffix(), QStringLiteral(" мм"));
    QCOMPARE(plot->yAxis->numberPrecision(), 3);
    auto *length = bench.list()->findChild<QLabel *>(QStringLiteral("traceLengthValuLabel"));
    QVERIFY(bench.clickEntry(trace));
    QCOMPARE(length->text(), QStringLiteral("19.588 мм"));

    // Second step: micrometres chosen in "Настройки" → "Параметры" with the mouse and the keys.
    bool accepted = false;
    {
        DialogInterceptor dialogs([&](QDialog *dialog) {
            dialog->show();
            if (!QTest::qWaitForWindowExposed(dialog))
                return;
            auto *unit = dialog->findChild<QComboBox *>(QStringLiteral("axisUnit"));
            QCOMPARE(unit->currentIndex(), 0);
            QVERIFY(chooseNextWithKeys(*dialog, unit));
            auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
            accepted = dialog->result() == QDialog::Accepted;
        });
        QVERIFY(chooseFromMenuWithTheMouse(window, 1, "actionSettings"));
    }
    QVERIFY(accepted);
    QCOMPARE(bench.settings->stored("view/axis_unit").toInt(), 1);
    QVERIFY(bench.waitReadDone(1));
    QCOMPARE(tickLabelSuffix(plot->yAxis)->suffix(), QStringLiteral(" мкм"));
    QTRY_COMPARE_WITH_TIMEOUT(length->text(), QStringLiteral("19588.235 мкм"), kWaitMs);

    const GrabResult grab = grabWindow(&window, QStringLiteral("recording_in_micrometres"));
    VERIFY_GRAB(grab);
}

void TestMainWindowInstrument::operationEndsWithItsLink_data()
{
    // The panel's button that starts the operation, the title and the stage its progress window
    // shows when the operation is cut, how it is cut, and what the operator is told and the log
    // says.
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("toldTitle");
    QTest::addColumn<QString>("toldText");
    QTest::addColumn<QString>("logged");
    QTest::newRow("calibration, link lost")
        << "calibrationContourPushButton"
        << "Идёт калибровка"
        << "Поиск максимума показания датчика"
        << "link"
        << "Калибровка не завершена"
        << "Калибровка прервана на этапе «Поиск максимума показания датчика»: связь с прибором "
           "потеряна. Запустите её ещё раз, когда прибор снова будет на связи."
        << "INFO: The contourograph's calibration cut off at 1 %: the link was lost";
    QTest::newRow("centre search, link lost")
        << "autoMinMaxCalibButton"
        << "Идёт поиск минимума"
        << "Поиск центра окружности"
        << "link"
        << "Поиск центра не завершён"
        << "Поиск центра окружности прерван на 20 %: связь с прибором потеряна. Запустите его "
           "ещё раз, когда прибор снова будет на связи."
        << "INFO: The centre search cut off at 20 %: the link was lost";
    QTest::newRow("calibration, the instrument's emergency stop")
        << "calibrationContourPushButton"
        << "Идёт калибровка"
        << "Поиск максимума показания датчика"
        << "alarm"
        << "Калибровка не завершена"
        << "Калибровка прервана на этапе «Поиск максимума показания датчика»: прибор закончил её "
           "раньше последнего этапа. Запустите её ещё раз."
        << "INFO: The contourograph's calibration cut off at 1 %: the instrument left it for "
           "another alarm";
}

// The contourograph's calibration (or its centre search) started with the mouse; after its first
// two stages the link goes (or the instrument stops with its emergency alarm). The progress
// window closes at once, the operator is told that the operation did not finish and why, and the
// log says so. The instrument comes back by itself; the operation then runs whole, its window
// closing by itself at the full bar with nothing told, and a trace records.
void TestMainWindowInstrument::operationEndsWithItsLink()
{
    QFETCH(QString, button);
    QFETCH(QString, title);
    QFETCH(QString, stage);
    QFETCH(QString, end);
    QFETCH(QString, toldTitle);
    QFETCH(QString, toldText);
    QFETCH(QString, logged);
    MainWindowBench bench(SimulatedInstrument::Contourograph, QStringLiteral("Калибровка_связь"),
                          [](Settings &s) { s.device.trace_length = 8; });
    QVERIFY(bench.ready());
    MainWindow &window = *bench.window;
    ScriptedPrompts prompts;
    LogReader log;
    const QByteArray start = button.toLatin1();

    // The instrument sends the first two stages and waits.
    bench.sim->stallAfterPackets = 2;
    bench.sim->stallBetweenPackets = true;
    QString seenTitle;
    QString seenStage;
    bool closedByItself = false;
    {
        ModalAnswerer answerer(
            [&](QWidget *modal) {
                auto *loader = qobject_cast<Loader *>(modal);
                if (!loader) {
                    ModalAnswerer::reject(modal);
                    return;
                }
                if (!QTest::qWaitFor([&] { return loader->statusLabel->text() == stage; }, kWaitMs))
                    qWarning() << "the stage never showed:" << loader->statusLabel->text();
                seenTitle = loader->textLabel->text();
                seenStage = loader->statusLabel->text();
                const GrabResult grab = grabWindow(
                    loader, QStringLiteral("operation_before_its_end_") + QTest::currentDataTag());
                if (!grab.ok())
                    qWarning() << grab.problem();
                if (end == QLatin1String("link"))
                    bench.sim->dropLine();
                else
                    bench.sim->sendContourStatus(0, 4);
                // A window left open is closed after the wait, so that the test fails rather
                // than waits in it.
                closedByItself = ModalAnswerer::waitClosed(modal, 10000);
            },
            kWaitMs);
        QTest::mouseClick(bench.button(start.constData()), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(answerer.answered(), kWaitMs);
    }
    QCOMPARE(seenTitle, title);
    QCOMPARE(seenStage, stage);
    QVERIFY2(closedByItself, "the progress window stayed open after its operation ended");
    QTRY_COMPARE_WITH_TIMEOUT(prompts.kinds(), QStringList {"warning"}, kWaitMs);
    QCOMPARE(prompts.asked.at(0).title, toldTitle);
    QCOMPARE(prompts.asked.at(0).text, toldText);
    QCOMPARE(statusBarOf(window)->currentMessage(), toldText);
    QVERIFY2(log.entries().contains(logged), qPrintable(log.entries().join('\n')));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(bench.panel->recording.state(), Recording::Idle);

    // The instrument back (found by itself and identified again), the operation runs whole: its
    // window shows the last stage at the full bar and closes by itself; nothing more is told.
    const bool reconnect = end == QLatin1String("link");
    bench.sim->stallAfterPackets = -1;
    if (reconnect) {
        bench.sim->received.clear();
        QVERIFY(bench.sim->restoreLine());
    }
    // The window system gives the main window the keyboard back once the progress window has
    // gone.
    QVERIFY(reactivated(window));
    QVERIFY(bench.ready(reconnect));
    int lastProgress = 0;
    closedByItself = false;
    {
        ModalAnswerer answerer(
            [&](QWidget *modal) {
                auto *loader = qobject_cast<Loader *>(modal);
                closedByItself = loader && ModalAnswerer::waitClosed(modal, kWaitMs);
                if (loader)
                    lastProgress = loader->progressBar->value();
            },
            kWaitMs);
        QTest::mouseClick(bench.button(start.constData()), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(answerer.answered(), kWaitMs);
    }
    QVERIFY(closedByItself);
    QCOMPARE(lastProgress, 100);
    QTRY_COMPARE_WITH_TIMEOUT(bench.panel->recording.state(), Recording::Idle, kWaitMs);
    QCOMPARE(prompts.kinds(), QStringList {"warning"});

    // And a trace records whole.
    QVERIFY(reactivated(window));
    QVERIFY(bench.ready(false));
    QVERIFY(bench.record("startTraceButton", 1));
    AbstractTrace *trace = bench.list()->traces.first();
    QCOMPARE(rawCount(trace), bench.sim->contourPoints);
    QVERIFY(!trace->cut);
    QCOMPARE(prompts.kinds(), QStringList {"warning"});
}

void TestMainWindowInstrument::portThatWillNotOpenIsTold_data()
{
    // What keeps the port from the program, and what the status line and the log say then (%1
    // the port's path, %2 the user).
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QString>("logged");
    QTest::newRow("held by another program")
        << "held"
        << "Порт %1 занят другой программой: закройте её, и прибор найдётся сам."
        << "WARNING: Serial port %1 cannot be opened: another program holds it";
    QTest::newRow("no permission")
        << "mode 000"
        << "Нет прав на порт %1: добавьте пользователя в группу dialout (sudo usermod -aG dialout "
           "%2) и войдите в систему заново."
        << "WARNING: Serial port %1 cannot be opened: no permission (the user is to join the "
           "dialout group and log in again)";
    QTest::newRow("no port") << "missing"
                             << "Устройство не найдено" << QString();
}

// The program started while its port is there but will not open: held by another program, or of
// a mode that gives the user no access (as a port of the dialout group is to a user outside it).
// The status line names the port, the reason and what to do, also after more searches, and the
// log says so once; with no port at all it says "Устройство не найдено". Once the port can be
// opened the program finds the instrument by itself and records from it.
void TestMainWindowInstrument::portThatWillNotOpenIsTold()
{
    QFETCH(QString, condition);
    QFETCH(QString, told);
    QFETCH(QString, logged);
    MainWindowBench bench(
        SimulatedInstrument::Profilometer, QStringLiteral("Порт"),
        [](Settings &s) { s.device.trace_length = 8; }, MainWindowBench::OpenLater);
    QVERIFY(bench.sim->isValid());
    const QString path = bench.sim->linkPath();
    const QString line = QFileInfo(path).symLinkTarget();
    const QString user = qEnvironmentVariable("USER").isEmpty() ? QStringLiteral("$USER")
                                                                : qEnvironmentVariable("USER");
    told.replace(QStringLiteral("%1"), path).replace(QStringLiteral("%2"), user);
    logged.replace(QStringLiteral("%1"), path);

    std::unique_ptr<QSerialPort> holder;
    std::unique_ptr<FileModesHeld> modes;
    const QFile::Permissions lineModes = QFileInfo(line).permissions();
    if (condition == QLatin1String("held")) {
        holder = std::make_unique<QSerialPort>(path);
        QVERIFY(holder->open(QIODevice::ReadWrite));
    } else if (condition == QLatin1String("mode 000")) {
        // The program's threads meet the modes as an ordinary user's do, also when the test runs
        // as root.
        modes = std::make_unique<FileModesHeld>();
        QVERIFY(modes->held());
        QVERIFY(QFile::setPermissions(line, {}));
        QFile probe(path);
        QVERIFY(!probe.open(QIODevice::ReadWrite));
    } else {
        bench.sim->dropLine();
    }
    LogReader log;
    bench.openWindow();
    QStatusBar *status = statusBarOf(*bench.window);
    QTRY_COMPARE_WITH_TIMEOUT(status->currentMessage(), told, kWaitMs);
    QVERIFY(!bench.panel->isEnabled());
    // Two more searches: the same words in the status line, one line in the log.
    DevicePort *link = bench.panel->device.port;
    for (int search = 0; search < 2; ++search) {
        QSignalSpy ended(link, &DevicePort::searchEnded);
        link->checkDevice();
        QVERIFY(ended.wait(kWaitMs));
    }
    QCOMPARE(status->currentMessage(), told);
    int refusals = 0;
    for (const QString &entry : log.entries())
        refusals += entry.startsWith(QStringLiteral("WARNING: Serial port")) ? 1 : 0;
    QCOMPARE(refusals, logged.isEmpty() ? 0 : 1);
    if (!logged.isEmpty())
        QVERIFY2(log.entries().contains(logged), qPrintable(log.entries().join('\n')));
    const GrabResult grab
        = grabWindow(bench.window.get(), QStringLiteral("port_refused_") + QTest::currentDataTag());
    VERIFY_GRAB(grab);

    // The port made usable: the program finds the instrument by itself, says so and records.
    if (holder)
        holder.reset();
    else if (modes)
        QVERIFY(QFile::setPermissions(line, lineModes));
    else
        QVERIFY(bench.sim->restoreLine());
    QVERIFY(bench.ready());
    QTRY_VERIFY_WITH_TIMEOUT(
        status->currentMessage().startsWith(QStringLiteral("Устройство ") + path), kWaitMs);
    QVERIFY(log.entries().contains(QStringLiteral("INFO: Serial port %1 opened").arg(path)));
    QVERIFY(bench.record("startTraceButton", 1));
    QCOMPARE(rawCount(bench.list()->traces.first()), bench.sim->blockSamples());
    QVERIFY(bench.closeWindow());
}

GUI_TEST_MAIN(TestMainWindowInstrument)
#include "tst_MainWindowInstrument.moc"
