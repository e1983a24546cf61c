// Recordings the instrument does not finish, through the main window with the simulated
// instrument, the mouse and the keyboard:
// - the link lost in the middle of a profilometer's sample block: the samples that came stay,
//   the user is told at once how many of the block came, and the list, the file's name and the
//   report say that the trace was cut, also when the file is opened again; once the instrument
//   is back the next trace is whole.

#include "MainWindow.h"
#include "core/ProfileTrace.h"
#include "device/Device.h"
#include "device/ui/DeviceControlWidget.h"
#include "profile/ProfileAnalisisWidget.h"
#include "profile/TraceList.h"
#include "support/LogReader.h"
#include "support/SimulatedInstrument.h"
#include "support/TestTraces.h"
#include "support/gui/GuiTest.h"
#include "support/gui/MainWindowBench.h"
#include "support/gui/RecordingDesktop.h"
#include "support/gui/ScriptedPrompts.h"
#include "support/gui/WindowGrab.h"

#include <QPushButton>
#include <QTreeWidget>

using namespace testsupport;

namespace {

constexpr int kWaitMs = 15000;

// The bench of these journeys: a simulated profilometer with 8 mm traces, or a contourograph,
// a question before the cut-off of a trace changes, and an operator named for the reports.
MainWindowBench bench(SimulatedInstrument::Kind kind, const QString &name)
{
    return MainWindowBench(kind, name, [](Settings &s) {
        s.device.trace_length = 8;
        s.preferences.is_ask_before_change_filter = true;
        s.controllers = QStringList {QStringLiteral("Оператор")};
        s.current_controller_name = QStringLiteral("Оператор");
    });
}

int rawCount(const AbstractTrace *trace)
{
    return trace->rawData->isEmpty() ? 0 : trace->rawData->first().size();
}

// The samples of the simulator's sample block, by the block length it announces.
int blockSamples(const SimulatedInstrument &sim)
{
    return (sim.blockLength / 8 * 2 - 1026) / 2;
}

// The packets of the simulator's profilometer trace before its sample block: the steps header,
// the preview, its end marker and the block's three headers.
int packetsBeforeBlock(const SimulatedInstrument &sim)
{
    return 1 + sim.previewSamples + 1 + 3;
}

// The samples of the block that come when the simulator stalls in it: half the block's bytes,
// less its 2 leading bytes, in whole 2-byte samples.
int samplesBeforeStall(const SimulatedInstrument &sim)
{
    const int blockBytes = 2 + 2 * blockSamples(sim);
    return (blockBytes / 2 - 2) / 2;
}

// A trace is recording and the simulator has sent all it sends before its stall: inside the
// preview (ten samples), or inside the sample block.
bool stalled(MainWindowBench &b, bool inBlock)
{
    const Device &device = b.panel->device;
    const int samples = samplesBeforeStall(*b.sim);
    return QTest::qWaitFor(
        [&] {
            return b.list()->readingTrace
                && (inBlock
                        ? device.replyState == Device::SAMPLE_BLOCK && device.progress == samples
                        : device.replyState == Device::PREVIEW && device.progress >= 10);
        },
        kWaitMs);
}

// The entry of the trace in the list.
QTreeWidgetItem *entryOf(MainWindowBench &b, const AbstractTrace *trace)
{
    return b.list()->itemForTrace(trace->id);
}

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestMainWindowRecordingEnds : public QObject
{
    Q_OBJECT

private slots:
    void linkLostInTheBlockKeepsACutTrace();
};

void TestMainWindowRecordingEnds::linkLostInTheBlockKeepsACutTrace()
{
    MainWindowBench b = bench(SimulatedInstrument::Profilometer, QStringLiteral("Обрыв"));
    QVERIFY(b.ready());
    MainWindow &window = *b.window;
    ScriptedPrompts prompts;
    RecordingDesktop desktop;
    LogReader log;
    const int expected = blockSamples(*b.sim);
    const int arrived = samplesBeforeStall(*b.sim);
    QCOMPARE(expected, 1000);
    QCOMPARE(arrived, 499);
    const QString counts = QStringLiteral("%1 из %2").arg(arrived).arg(expected);

    // The line goes in the middle of the sample block.
    b.sim->stallAfterPackets = packetsBeforeBlock(*b.sim);
    QTest::mouseClick(b.button("startTraceButton"), Qt::LeftButton);
    QVERIFY(stalled(b, true));
    b.sim->dropLine();
    QVERIFY(b.waitReadDone(1));

    // The samples that came are the trace, in a file whose name says it was cut.
    AbstractTrace *cut = b.list()->traces.first();
    QCOMPARE(rawCount(cut), arrived);
    QVERIFY(cut->cut.has_value());
    QCOMPARE(cut->cut->arrived, arrived);
    QCOMPARE(cut->cut->expected, expected);
    const QString path = cut->filePath();
    QVERIFY2(path.endsWith(QStringLiteral("_прервана_499_из_1000.txt")), qPrintable(path));
    QCOMPARE(b.savedRecordings(), QStringList {path});
    {
        ReadBackTrace back(path);
        QCOMPARE(*back.trace.rawData, *cut->rawData);
    }
    QVERIFY(log.entries().contains(QStringLiteral("INFO: Trace cut short: the link was lost")));
    QVERIFY(!log.messages().contains(QStringLiteral("Trace saved to ") + path));

    // Told at once, naming the trace and what came of the block; no cut-off is proposed on its
    // values.
    QCOMPARE(prompts.kinds(), QStringList {"warning"});
    QCOMPARE(prompts.asked.at(0).title, QStringLiteral("Запись прервана"));
    const QString listed = entryOf(b, cut)->text(0);
    QCOMPARE(listed, QFileInfo(path).completeBaseName());
    const QString told = prompts.asked.at(0).text;
    QVERIFY2(told.contains(QStringLiteral("«%1»").arg(listed)), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("отсчётов получено: ") + counts), qPrintable(told));
    QVERIFY2(told.contains(path), qPrintable(told));
    // The list marks it.
    QCOMPARE(entryOf(b, cut)->foreground(0).color(), QColor(Qt::red));
    QVERIFY(entryOf(b, cut)->toolTip(0).contains(counts));

    // The report (Ctrl+P) says so beside the trace's length.
    prompts.asked.clear();
    const QString reportPath = QDir::current().filePath(QStringLiteral("отчёт_обрыв"));
    prompts.answers << reportPath;
    systemKeyClick(&window, Qt::Key_P, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(desktop.opened.size(), 1, kWaitMs);
    const QString report = fileText(reportPath + QStringLiteral(".html"));
    QVERIFY2(report.contains(QStringLiteral("трасса записана не целиком (отсчётов получено: ")
                             + counts + QLatin1Char(')')),
             qPrintable(report.left(2000)));

    // Ctrl+S proposes a name that keeps the mark.
    prompts.asked.clear();
    prompts.answers.clear();
    systemKeyClick(&window, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(prompts.kinds(), QStringList {"save"});
    QVERIFY2(prompts.asked.at(0).text.endsWith(QStringLiteral("_прервана_499_из_1000")),
             qPrintable(prompts.asked.at(0).text));

    // The instrument is back, and "Доп. трасса" is asked for: a cut trace takes no additional
    // trace, so the recording is a whole main trace of its own, which says nothing of a cut and
    // is told to nobody.
    b.sim->stallAfterPackets = -1;
    QVERIFY(b.sim->restoreLine());
    QVERIFY(b.ready());
    prompts.asked.clear();
    prompts.answers.clear();
    prompts.answers << int(QMessageBox::No);
    QVERIFY(b.button("additionalTracePushButton")->isEnabled());
    QTest::mouseClick(b.button("additionalTracePushButton"), Qt::LeftButton);
    QVERIFY(b.waitReadDone(2));
    AbstractTrace *whole = b.list()->traces.last();
    QCOMPARE(rawCount(whole), expected);
    QVERIFY(!whole->cut);
    QCOMPARE(whole->type, int(PROFILE));
    QVERIFY(!entryOf(b, whole)->parent());
    QVERIFY(static_cast<ProfileTrace *>(cut)->additionalTraces.isEmpty());
    QVERIFY(whole->filePath() != path);
    {
        ReadBackTrace back(path);
        QCOMPARE(back.trace.additionalTraces.size(), 0);
    }
    QVERIFY(!prompts.kinds().contains(QStringLiteral("warning")));
    QVERIFY(!cutOfTracePath(whole->filePath()));
    QVERIFY(entryOf(b, whole)->foreground(0).color() != QColor(Qt::red));
    QCOMPARE(b.savedRecordings().size(), 2);

    // Opened again from the menu, the cut file is a cut trace again.
    prompts.answers.clear();
    prompts.answers << path;
    QVERIFY(openTraceWithTheMouse(window));
    QVERIFY(b.waitReadDone(3));
    AbstractTrace *reopened = b.list()->traces.last();
    QCOMPARE(reopened->filePath(), path);
    QCOMPARE(rawCount(reopened), arrived);
    QVERIFY(reopened->cut.has_value());
    QCOMPARE(reopened->cut->arrived, arrived);
    QCOMPARE(reopened->cut->expected, expected);
    QCOMPARE(entryOf(b, reopened)->text(0), listed);
    QCOMPARE(entryOf(b, reopened)->foreground(0).color(), QColor(Qt::red));

    const GrabResult grab = grabWindow(&window, QStringLiteral("cut_trace_listed"));
    VERIFY_GRAB(grab);
}

GUI_TEST_MAIN(TestMainWindowRecordingEnds)
#include "tst_MainWindowRecordingEnds.moc"
