// What the recording decides, met through the main window with the simulated instrument, the
// mouse and the keyboard, each followed by a second step:
// - a trace asked for while the profilometer calibrates is refused before its first command,
//   with a word; once the calibration is over the trace records whole;
// - a jog whose key was released while the link was down is stopped when the instrument is
//   back, one whose key is still held is not; the next trace records whole;
// - a recording whose file cannot be written is told once, as not saved, stays in the window
//   and is saved with "Сохранить трассы"; closing during a recording whose file cannot be
//   written keeps the program open with it;
// - with no recordings folder that can be written, a recording goes to the working folder and
//   the user is told where; it opens from there.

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

// A profilometer trace started with a click on "ТРАССА", recording and stalled half-way through its
// sample block.
bool recordStalledInTheBlock(MainWindowBench &b)
{
    b.sim->stallAfterPackets = b.sim->packetsBeforeBlock();
    QTest::mouseClick(b.button("startTraceButton"), Qt::LeftButton);
    const Device &device = b.panel->device;
    return QTest::qWaitFor(
        [&] {
            return b.list()->readingTrace() && device.replyState == Device::SAMPLE_BLOCK
                && device.progress == b.sim->samplesBeforeBlockStall();
        },
        kWaitMs);
}

// The recordings folder of the test program takes no file: a file stands where it would be.
class RecordingsFolderBlocked
{
public:
    RecordingsFolderBlocked()
        : m_folder(recordingsBase() + QLatin1Char('/') + kAutoSaveFolderName)
        , m_aside(m_folder + QStringLiteral("_aside"))
    {
        QDir().rename(m_folder, m_aside);
        QFile standIn(m_folder);
        m_blocked = standIn.open(QIODevice::WriteOnly);
    }
    ~RecordingsFolderBlocked()
    {
        QFile::remove(m_folder);
        QDir().rename(m_aside, m_folder);
    }
    bool blocked() const { return m_blocked && QFileInfo(m_folder).isFile(); }

private:
    QString m_folder;
    QString m_aside;
    bool m_blocked = false;
};

} // namespace

class TestMainWindowRecordingState : public QObject
{
    Q_OBJECT

private slots:
    void traceRefusedWhileTheProfilometerCalibrates();
    void jogStoppedWhenTheInstrumentIsBack_data();
    void jogStoppedWhenTheInstrumentIsBack();
    void cutRecordingThatCannotBeSavedIsToldOnce();
    void closingKeepsARecordingThatCannotBeSaved();
    void recordingWithoutARecordingsFolderSaysWhereItWent();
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
    QVERIFY(QTest::qWaitForWindowActive(&window, kWaitMs));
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

void TestMainWindowRecordingState::cutRecordingThatCannotBeSavedIsToldOnce()
{
    MainWindowBench b = bench(SimulatedInstrument::Profilometer, QStringLiteral("Полный"));
    QVERIFY(b.ready());
    MainWindow &window = *b.window;
    ScriptedPrompts prompts;
    LogReader log;
    const int arrived = b.sim->samplesBeforeBlockStall();

    // The link goes in the middle of the block while "Профили" takes no file.
    QVERIFY(recordStalledInTheBlock(b));
    QString cutPath;
    {
        RecordingsFolderBlocked full;
        QVERIFY(full.blocked());
        b.sim->dropLine();
        QVERIFY(b.waitReadDone(1));
        cutPath = b.list()->traces.first()->filePath();
    }

    // One message, and it says that the file could not be written and the trace stays.
    AbstractTrace *cut = b.list()->traces.first();
    QCOMPARE(rawCount(cut), arrived);
    QVERIFY(cut->cut.has_value());
    QCOMPARE(prompts.kinds(), QStringList {"warning"});
    QCOMPARE(prompts.asked.at(0).title, QStringLiteral("Запись прервана"));
    const QString told = prompts.asked.at(0).text;
    QVERIFY2(told.contains(QStringLiteral("не удалось")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("«Сохранить трассы»")), qPrintable(told));
    QVERIFY2(!told.contains(QStringLiteral("сохранены в файл")), qPrintable(told));
    QVERIFY(!QFileInfo::exists(cutPath));
    QVERIFY(log.messages().contains(QStringLiteral("Recorded trace not saved to ") + cutPath));
    QCOMPARE(window.profileWindow()->unsavedTraceNames(),
             QStringList {QFileInfo(cutPath).completeBaseName()});

    // Saved with Ctrl+S, under the name proposed, which keeps the mark; it reads back as cut.
    QTemporaryDir elsewhere;
    const QString saved = elsewhere.filePath(QFileInfo(cutPath).fileName());
    prompts.asked.clear();
    prompts.answers << saved;
    systemKeyClick(&window, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(prompts.kinds(), QStringList {"save"});
    QVERIFY(QFileInfo::exists(saved));
    QVERIFY(window.profileWindow()->unsavedTraceNames().isEmpty());
    prompts.answers << saved;
    QVERIFY(openTraceWithTheMouse(window));
    QVERIFY(b.waitReadDone(2));
    const AbstractTrace *reopened = b.list()->traces.last();
    QCOMPARE(*reopened->rawData, *cut->rawData);
    QVERIFY(reopened->cut.has_value());
    QCOMPARE(reopened->cut->arrived, arrived);
}

void TestMainWindowRecordingState::closingKeepsARecordingThatCannotBeSaved()
{
    MainWindowBench b = bench(SimulatedInstrument::Profilometer, QStringLiteral("Выход"));
    QVERIFY(b.ready());
    ScriptedPrompts prompts;
    const int arrived = b.sim->samplesBeforeBlockStall();

    // Closed in the middle of the block, "Да", and "Профили" takes no file: the instrument is
    // stopped, the samples stay in the window, and the program stays open and says so.
    QVERIFY(recordStalledInTheBlock(b));
    {
        RecordingsFolderBlocked full;
        QVERIFY(full.blocked());
        prompts.answers << int(QMessageBox::Yes);
        QVERIFY(!systemClose(b.window.get()));
    }
    QVERIFY(b.window->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(b.sim->commands.mid(b.sim->commands.lastIndexOf("CS")),
                              (QList<QByteArray> {"CS", "CC", "CV"}), kWaitMs);
    QCOMPARE(prompts.kinds(), (QStringList {"question", "warning"}));
    QVERIFY2(prompts.asked.at(0).text.contains(QStringLiteral("сохранится")),
             qPrintable(prompts.asked.at(0).text));
    QCOMPARE(prompts.asked.at(1).title, QStringLiteral("Выход"));
    const QString told = prompts.asked.at(1).text;
    QVERIFY2(told.startsWith(QStringLiteral("Программа не закрыта")), qPrintable(told));
    QCOMPARE(b.list()->traces.size(), 1);
    AbstractTrace *cut = b.list()->traces.first();
    QCOMPARE(rawCount(cut), arrived);
    QVERIFY(told.contains(QStringLiteral("«%1»").arg(b.list()->entryName(cut))));
    QVERIFY(cut->cut.has_value());
    QVERIFY(!QFileInfo::exists(cut->filePath()));
    const GrabResult grab = grabWindow(b.window.get(), QStringLiteral("kept_open"));
    VERIFY_GRAB(grab);

    // Saved where it can be; then the program closes, asking nothing, and the file holds what
    // came.
    QTemporaryDir elsewhere;
    const QString saved = elsewhere.filePath(QStringLiteral("спасённая.txt"));
    prompts.asked.clear();
    prompts.answers.clear();
    prompts.answers << saved;
    systemKeyClick(b.window.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(prompts.kinds(), QStringList {"save"});
    prompts.asked.clear();
    QVERIFY(systemClose(b.window.get()));
    QCOMPARE(prompts.kinds(), QStringList());
    b.window.reset();
    b.panel = nullptr;
    ReadBackTrace back(saved);
    QCOMPARE(back.trace.rawData->at(0).size(), arrived);
}

void TestMainWindowRecordingState::recordingWithoutARecordingsFolderSaysWhereItWent()
{
    MainWindowBench b = bench(SimulatedInstrument::Profilometer, QStringLiteral("Рабочая"));
    QVERIFY(b.ready());
    MainWindow &window = *b.window;
    ScriptedPrompts prompts;
    // Neither the program's recordings folder nor the user's data folder can be made.
    RecordingsFolderBlocked blocked;
    QVERIFY(blocked.blocked());
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray("/dev/null/nowhere"));
    QVERIFY(autoSaveFolder().isEmpty());

    QVERIFY(b.record("startTraceButton", 1));
    qputenv("XDG_DATA_HOME", dataHome);
    AbstractTrace *trace = b.list()->traces.first();
    const QString path = trace->filePath();
    QCOMPARE(QFileInfo(path).absolutePath(), QDir::currentPath());
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(prompts.kinds(), QStringList {"warning"});
    QCOMPARE(prompts.asked.at(0).title, QStringLiteral("Трасса сохранена вне папки «Профили»"));
    QVERIFY2(prompts.asked.at(0).text.contains(QDir::toNativeSeparators(path)),
             qPrintable(prompts.asked.at(0).text));

    // It opens from there as it was recorded.
    prompts.asked.clear();
    prompts.answers << path;
    QVERIFY(openTraceWithTheMouse(window));
    QVERIFY(b.waitReadDone(2));
    QCOMPARE(*b.list()->traces.last()->rawData, *trace->rawData);
    QFile::remove(path);
}

GUI_TEST_MAIN(TestMainWindowRecordingState)
#include "tst_MainWindowRecordingState.moc"
