// Recordings the instrument does not finish, and trace starts the window cannot take, through the
// main window with the simulated instrument, the mouse and the keyboard:
// - the link lost in the middle of a profilometer's sample block: the samples that came stay,
//   the user is told at once how many of the block came, and the list, the file's name and the
//   report say that the trace was cut, also when the file is opened again; once the instrument
//   is back the next trace is whole;
// - the program closed while a trace records: it asks first; "No" lets the trace run to its
//   whole end, "Yes" stops the instrument before the port closes and keeps what came as a cut
//   trace, found again in the next run;
// - a trace asked for while a file is still being read: refused before its first command, from
//   the button, the Return key and "Доп. трасса", and a contourograph that starts a trace by
//   itself is stopped; the trace asked for once the read is over records.

#include "MainWindow.h"
#include "core/ProfileTrace.h"
#include "dataproviders/FileDataProvider.h"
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
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

#include <atomic>

using namespace testsupport;

namespace {

// The waits end as soon as what they wait for happens; the bound holds on a loaded two-core
// machine under the sanitizers.
constexpr int kWaitMs = 60000;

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

// A trace is recording and the simulator has sent all it sends before its stall: inside the
// preview (ten samples), or inside the sample block.
bool stalled(MainWindowBench &b, bool inBlock)
{
    const Device &device = b.panel->device;
    const int samples = b.sim->samplesBeforeBlockStall();
    return QTest::qWaitFor(
        [&] {
            return b.list()->readingTrace()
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

// A file read that does not end before the test lets it: the window reads a trace file as a
// long one keeps it reading.
class HeldFileRead : public FileDataProvider
{
public:
    explicit HeldFileRead(const QString &path)
        : FileDataProvider(path)
    { }
    ~HeldFileRead() override { finishWorker(); }

    bool obtainData() override
    {
        while (!release && !cancelRequested())
            QThread::msleep(2);
        return FileDataProvider::obtainData();
    }

    std::atomic<bool> release {false};
};

} // namespace

class TestMainWindowRecordingEnds : public QObject
{
    Q_OBJECT

private slots:
    void linkLostInTheBlockKeepsACutTrace_data();
    void linkLostInTheBlockKeepsACutTrace();
    void closingDuringARecording_data();
    void closingDuringARecording();
    void traceRefusedWhileAFileIsRead_data();
    void traceRefusedWhileAFileIsRead();
};

void TestMainWindowRecordingEnds::linkLostInTheBlockKeepsACutTrace_data()
{
    // The steps of the block's X: 1000 lay the samples 1 µm apart, too short a cut trace for an
    // Ra at the 2.5 mm cut-off; 50 lay them 20 µm apart, and the cut trace, some 10 mm, is long
    // enough for one (and for a proposal on it, were a cut trace's Ra taken for one).
    QTest::addColumn<int>("steps");
    QTest::newRow("too short for an Ra") << 1000;
    QTest::newRow("long enough for an Ra") << 50;
}

void TestMainWindowRecordingEnds::linkLostInTheBlockKeepsACutTrace()
{
    QFETCH(int, steps);
    const bool measurable = steps == 50;
    MainWindowBench b = bench(SimulatedInstrument::Profilometer, QStringLiteral("Обрыв"));
    b.sim->profileSteps = quint16(steps);
    QVERIFY(b.ready());
    MainWindow &window = *b.window;
    ScriptedPrompts prompts;
    RecordingDesktop desktop;
    LogReader log;
    const int expected = b.sim->blockSamples();
    const int arrived = b.sim->samplesBeforeBlockStall();
    QCOMPARE(expected, 1000);
    QCOMPARE(arrived, 499);
    const QString counts = QStringLiteral("%1 из %2").arg(arrived).arg(expected);

    // The line goes in the middle of the sample block.
    b.sim->stallAfterPackets = b.sim->packetsBeforeBlock();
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
    // Its Ra is measured where the trace is long enough: only its cut kept the proposal away.
    bool raMeasured = false;
    b.table().value(QStringLiteral("Ra")).toDouble(&raMeasured);
    QCOMPARE(raMeasured, measurable);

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
    // trace, and the start is refused with the reason before its first command.
    b.sim->stallAfterPackets = -1;
    QVERIFY(b.sim->restoreLine());
    QVERIFY(b.ready());
    prompts.asked.clear();
    prompts.answers.clear();
    QVERIFY(b.button("additionalTracePushButton")->isEnabled());
    QTest::mouseClick(b.button("additionalTracePushButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(prompts.kinds(), QStringList {"warning"}, kWaitMs);
    QCOMPARE(prompts.asked.at(0).title, QStringLiteral("Доп. трасса не записана"));
    QVERIFY2(
        prompts.asked.at(0).text.contains(QStringLiteral("«%1» записана не целиком").arg(listed)),
        qPrintable(prompts.asked.at(0).text));
    QVERIFY(b.quiet());
    QCOMPARE(b.sim->commands, QList<QByteArray>());
    QCOMPARE(b.list()->traces.size(), 1);

    // A whole main trace, then "Доп. трасса": the additional trace joins it, not the cut one.
    prompts.asked.clear();
    prompts.answers << int(QMessageBox::No);
    QVERIFY(b.record("startTraceButton", 2));
    AbstractTrace *whole = b.list()->traces.last();
    QCOMPARE(rawCount(whole), expected);
    // A whole trace as long gets the proposal the cut one did not.
    QCOMPARE(prompts.kinds().contains(QStringLiteral("question")), measurable);
    if (measurable)
        QCOMPARE(prompts.asked.first().title, QStringLiteral("Изменение фильтра"));
    QVERIFY(!whole->cut);
    QCOMPARE(whole->type, int(PROFILE));
    QVERIFY(!entryOf(b, whole)->parent());
    QVERIFY(whole->filePath() != path);
    QVERIFY(!cutOfTracePath(whole->filePath()));
    QVERIFY(entryOf(b, whole)->foreground(0).color() != QColor(Qt::red));
    QVERIFY(b.ready(false));
    prompts.answers << int(QMessageBox::No);
    QVERIFY(b.record("additionalTracePushButton", 3));
    AbstractTrace *member = b.list()->traces.last();
    QCOMPARE(member->type, int(ADDITIONAL_TRACE));
    QCOMPARE(entryOf(b, member)->parent(), entryOf(b, whole));
    QCOMPARE(static_cast<ProfileTrace *>(whole)->additionalTraces.size(), 1);
    QVERIFY(static_cast<ProfileTrace *>(cut)->additionalTraces.isEmpty());
    {
        ReadBackTrace back(path);
        QCOMPARE(back.trace.additionalTraces.size(), 0);
        ReadBackTrace family(whole->filePath());
        QCOMPARE(family.trace.additionalTraces.size(), 1);
    }
    QVERIFY(!prompts.kinds().contains(QStringLiteral("warning")));
    QCOMPARE(b.savedRecordings().size(), 2);

    // Opened again from the menu, the cut file is a cut trace again.
    prompts.answers.clear();
    prompts.answers << path;
    QVERIFY(openTraceWithTheMouse(window));
    QVERIFY(b.waitReadDone(4));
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

void TestMainWindowRecordingEnds::closingDuringARecording_data()
{
    QTest::addColumn<bool>("inBlock");
    QTest::newRow("in the preview") << false;
    QTest::newRow("in the sample block") << true;
}

void TestMainWindowRecordingEnds::closingDuringARecording()
{
    QFETCH(bool, inBlock);
    MainWindowBench b = bench(SimulatedInstrument::Profilometer, QStringLiteral("Закрытие"));
    QVERIFY(b.ready());
    ScriptedPrompts prompts;
    LogReader log;
    const int stallInPreview = 1 + 10;

    // Closed while the probe runs (the instrument stalls in its preview): the program asks, and
    // "No" leaves the recording going; it ends whole.
    b.sim->stallAfterPackets = stallInPreview;
    QTest::mouseClick(b.button("startTraceButton"), Qt::LeftButton);
    QVERIFY(stalled(b, false));
    prompts.answers << int(QMessageBox::No);
    QVERIFY(!systemClose(b.window.get()));
    QVERIFY(b.window->isVisible());
    QCOMPARE(prompts.kinds(), QStringList {"question"});
    QCOMPARE(prompts.asked.at(0).title, QStringLiteral("Выход"));
    // Nothing is measured in the preview: nothing will be saved, and the question says so.
    const QString nothingMeasured
        = QStringLiteral("Идёт запись трассы: прибор будет остановлен. Измерение ещё не началось, "
                         "сохранять нечего.");
    const QString kept = QStringLiteral("Идёт запись трассы: прибор будет остановлен, записанное "
                                        "сохранится как трасса, записанная не целиком.");
    QVERIFY2(prompts.asked.at(0).text.contains(nothingMeasured),
             qPrintable(prompts.asked.at(0).text));
    QVERIFY(!prompts.asked.at(0).text.contains(QStringLiteral("сохранится")));
    QVERIFY(!b.sim->commands.contains("CC"));
    QVERIFY(b.panel->recording.records());
    prompts.answers << int(QMessageBox::No);
    b.sim->resume();
    QVERIFY(b.waitReadDone(1));
    QCOMPARE(rawCount(b.list()->traces.first()), b.sim->blockSamples());
    QVERIFY(!b.list()->traces.first()->cut);
    QCOMPARE(b.savedRecordings().size(), 1);

    // Closed again during the next trace, and "Yes": the instrument is stopped before the port
    // closes, and what was measured is kept as a cut trace.
    QVERIFY(b.ready(false));
    b.sim->stallAfterPackets = inBlock ? b.sim->packetsBeforeBlock() : stallInPreview;
    QTest::mouseClick(b.button("startTraceButton"), Qt::LeftButton);
    QVERIFY(stalled(b, inBlock));
    prompts.asked.clear();
    prompts.answers.clear();
    prompts.answers << int(QMessageBox::Yes);
    QVERIFY(systemClose(b.window.get()));
    // Only the question, saying what closing keeps: the cut trace is not announced again while
    // the program closes.
    QCOMPARE(prompts.kinds(), QStringList {"question"});
    QVERIFY2(prompts.asked.at(0).text.contains(inBlock ? kept : nothingMeasured),
             qPrintable(prompts.asked.at(0).text));
    b.window.reset();
    b.panel = nullptr;
    QTRY_COMPARE_WITH_TIMEOUT(b.sim->commands.mid(b.sim->commands.lastIndexOf("CS")),
                              (QList<QByteArray> {"CS", "CC", "CV"}), kWaitMs);
    QVERIFY(
        log.entries().contains(QStringLiteral("INFO: Recording abandoned: the program closes")));
    QStringList files = b.savedRecordings();
    QString cutPath;
    if (inBlock) {
        // The samples of the block that came.
        QCOMPARE(files.size(), 2);
        for (const QString &file : qAsConst(files)) {
            if (cutOfTracePath(file))
                cutPath = file;
        }
        QVERIFY2(cutPath.endsWith(QStringLiteral("_прервана_499_из_1000.txt")),
                 qPrintable(files.join(QLatin1Char(' '))));
        ReadBackTrace back(cutPath);
        QCOMPARE(back.trace.rawData->at(0).size(), b.sim->samplesBeforeBlockStall());
    } else {
        // Nothing measured yet: nothing to keep.
        QCOMPARE(files.size(), 1);
    }

    // The next run: the instrument records whole, and the cut trace opens as cut.
    b.sim->stallAfterPackets = -1;
    b.openWindow();
    QVERIFY(b.ready());
    MainWindow &window = *b.window;
    prompts.asked.clear();
    prompts.answers.clear();
    int listed = 0;
    if (inBlock) {
        prompts.answers << cutPath;
        QVERIFY(openTraceWithTheMouse(window));
        QVERIFY(b.waitReadDone(++listed));
        const AbstractTrace *reopened = b.list()->traces.last();
        QVERIFY(reopened->cut.has_value());
        QCOMPARE(reopened->cut->arrived, b.sim->samplesBeforeBlockStall());
        QCOMPARE(entryOf(b, reopened)->foreground(0).color(), QColor(Qt::red));
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
    prompts.answers << int(QMessageBox::No);
    QTest::mouseClick(b.button("startTraceButton"), Qt::LeftButton);
    QVERIFY(b.waitReadDone(++listed));
    QCOMPARE(rawCount(b.list()->traces.last()), b.sim->blockSamples());
    QVERIFY(!b.list()->traces.last()->cut);

    // Nothing records any more: the program closes without a question.
    prompts.asked.clear();
    QVERIFY(systemClose(&window));
    QCOMPARE(prompts.kinds(), QStringList());
    b.window.reset();
}

void TestMainWindowRecordingEnds::traceRefusedWhileAFileIsRead_data()
{
    QTest::addColumn<QString>("start");
    QTest::newRow("a click on ТРАССА") << "button";
    QTest::newRow("the Return key") << "Return";
    QTest::newRow("a click on Доп. трасса") << "additional";
    QTest::newRow("the contourograph starting by itself") << "instrument";
}

void TestMainWindowRecordingEnds::traceRefusedWhileAFileIsRead()
{
    QFETCH(QString, start);
    const bool contour = start == QLatin1String("instrument");
    MainWindowBench b
        = bench(contour ? SimulatedInstrument::Contourograph : SimulatedInstrument::Profilometer,
                QStringLiteral("Отказ"));
    QVERIFY(b.ready());
    MainWindow &window = *b.window;
    ScriptedPrompts prompts;
    const int whole = contour ? b.sim->contourPoints : b.sim->blockSamples();

    // A first trace, so that an additional one may be asked for. What the program sends at its
    // end (the stop, and for a contourograph the settings its own report of the start sends
    // again) has all come in.
    prompts.answers << int(QMessageBox::No);
    QVERIFY(b.record("startTraceButton", 1));
    QTRY_VERIFY_WITH_TIMEOUT(contour ? b.sim->commands.count("CA") == 2
                                     && b.sim->commands.last() == "PL8"
                                     : b.sim->commands.last() == "CV",
                             kWaitMs);
    QVERIFY(b.ready(false));

    // A trace file is being read.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Длинная.txt"));
    QVERIFY(writeSineTraceFile(path, PROFILE));
    auto *read = new HeldFileRead(path);
    QVERIFY(window.profileWindow()->setDataProvider(read));
    QVERIFY(window.profileWindow()->startReading(PROFILE));
    QTRY_VERIFY_WITH_TIMEOUT(b.list()->readingTrace(), kWaitMs);
    b.sim->commands.clear();
    prompts.asked.clear();
    prompts.answers.clear();

    if (start == QLatin1String("button")) {
        QTest::mouseClick(b.button("startTraceButton"), Qt::LeftButton);
    } else if (start == QLatin1String("Return")) {
        b.panel->setFocus();
        systemKeyClick(&window, Qt::Key_Return);
    } else if (start == QLatin1String("additional")) {
        QVERIFY(b.button("additionalTracePushButton")->isEnabled());
        QTest::mouseClick(b.button("additionalTracePushButton"), Qt::LeftButton);
    } else {
        // The operator starts a trace on the instrument: its packets report the measurement.
        b.sim->sendContourStatus(1, 2, 100, 500, 1000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(prompts.kinds(), QStringList {"warning"}, kWaitMs);
    QCOMPARE(prompts.asked.at(0).text,
             QStringLiteral("Трасса ещё читается. Дождитесь окончания чтения и повторите."));
    QVERIFY(b.quiet());
    // Nothing went to the instrument, or, for the trace it started by itself, its stop.
    if (contour)
        QCOMPARE(b.sim->commands, (QList<QByteArray> {"CC", "CA"}));
    else
        QCOMPARE(b.sim->commands, QList<QByteArray>());
    QCOMPARE(b.list()->traces.size(), 2);

    // The read ends; then the trace asked for records whole.
    read->release = true;
    QVERIFY(b.waitReadDone(2));
    QCOMPARE(b.list()->traces.last()->filePath(), path);
    if (contour)
        b.sim->sendContourStatus(0, 0);
    QVERIFY(b.ready(false));
    prompts.answers << int(QMessageBox::No);
    QVERIFY(b.record("startTraceButton", 3));
    QCOMPARE(rawCount(b.list()->traces.last()), whole);
    QVERIFY(b.motions().contains("CS"));
    QCOMPARE(prompts.kinds().count(QStringLiteral("warning")), 1);
}

GUI_TEST_MAIN(TestMainWindowRecordingEnds)
#include "tst_MainWindowRecordingEnds.moc"
