// The profile window and the files it reads: a file another program wrote is refused with the
// line that is not what the format holds, never read as something else; the window never writes
// a file it opened smaller than it was (a cut-off chosen in the trace list after a cut, a change
// of a file that holds more than its header counts); and a read whose worker cannot start ends
// with the reason. Each journey goes on to the second step, a cut-off chosen with the mouse in
// the trace list (and a console from the settings), and checks the files on disk again.

#include "core/ContourTrace.h"
#include "core/ProfileTrace.h"
#include "core/Settings.h"
#include "core/TraceAutoSave.h"
#include "dataproviders/FileDataProvider.h"
#include "device/DevicePort.h"
#include "plot/Plot.h"
#include "profile/ProfileAnalisisWidget.h"
#include "profile/TraceGraphsHolder.h"
#include "profile/TraceList.h"
#include "support/StandInRecording.h"
#include "support/TempSettings.h"
#include "support/TestSupport.h"
#include "support/TestTraces.h"
#include "support/gui/GuiTest.h"
#include "support/gui/MainWindowBench.h"
#include "support/gui/PlotDriver.h"
#include "support/gui/ProfileWindowReads.h"
#include "support/gui/ScriptedPrompts.h"
#include "support/gui/WindowGrab.h"
#include "traceprocessing/TraceRoad.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QToolBar>

#include <algorithm>
#include <memory>

using namespace testsupport;

namespace {

// The waits end as soon as what they wait for happens; the bound holds on a loaded two-core
// machine under the sanitizers.
constexpr int kWaitMs = 60000;

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The header values of the file under that key, in file order.
QStringList headerValues(const QString &path, const QByteArray &key)
{
    QStringList values;
    for (const QByteArray &line : fileBytes(path).split('\n')) {
        if (line.startsWith(key + ':'))
            values << QString::fromUtf8(line.mid(key.size() + 1).trimmed());
    }
    return values;
}

// The window shown and active, as the user works in it (a list box opens only in the active
// window).
bool showActive(QWidget &window)
{
    window.resize(1200, 750);
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// A thread that the system could not create: left neither running nor finished.
void refuseThread(QThread &) { }

// The main traces of the list, in list order.
QList<AbstractTrace *> mainTraces(TraceList &list)
{
    QList<AbstractTrace *> traces;
    for (AbstractTrace *trace : qAsConst(list.traces)) {
        if (trace->type == PROFILE)
            traces << trace;
    }
    return traces;
}

} // namespace

class TestProfileWindowFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qputenv(DevicePort::kPortsVariable, QByteArray("/nonexistent/tty-of-the-test"));
        // A list box takes no click within a double-click interval of opening; the many cut-offs
        // chosen here need not wait the desktop's 400 ms each time.
        QApplication::setDoubleClickInterval(40);
    }
    void init()
    {
        settings = std::make_unique<TempSettings>([](Settings &s) {
            s.device.device_type = PROFILE;
            s.device.spinbox_filter_length_index = 2;
            s.view.axis_unit = 0;
            s.preferences.profile_filter_mode = ROUGHNESS_PROFILE_MODE;
            s.preferences.enabled_params = {{0, "Ra"}, {1, "Rz"}};
            s.preferences.enabled_params_count = 2;
        });
    }
    void cleanup()
    {
        DataProvider::setThreadStarter(nullptr);
        settings.reset();
    }

    void fileFromAnotherProgramIsNeverRewritten_data();
    void fileFromAnotherProgramIsNeverRewritten();
    void cutTraceKeepsItsFile();
    void readWithoutAWorkerEndsWithItsReason();
    void recordingWhereNoFolderTakesAFile();

private:
    std::unique_ptr<TempSettings> settings;
};

// Native files as other programs write them (foreignTraceFiles), opened beside a file of the
// program's own. A file that is refused stays as it was. A file read in part is shown as counted,
// the user is told what it holds beyond that, and no change is written into it: the user is told
// again, and the file keeps every byte. A file read whole keeps every number through the rewrites
// its changes bring, and every line of its headers: only the value changed is written. Second
// steps: the 2.5 mm cut-off chosen with the mouse for every profile trace listed, then a console
// from the settings for every checked contour trace; after each the files are compared with what
// they held, byte for byte or number for number (a reader apart from the program's reads them),
// and the traces shown with the numbers of their file.
void TestProfileWindowFiles::fileFromAnotherProgramIsNeverRewritten_data()
{
    addForeignTraceFileRows();
}

void TestProfileWindowFiles::fileFromAnotherProgramIsNeverRewritten()
{
    QFETCH(QByteArray, content);
    QFETCH(int, kind);
    QFETCH(QString, reason);
    QFETCH(QString, unread);
    QFETCH(QVector<int>, samples);
    QFETCH(QByteArray, rewritten);
    QTemporaryDir dir;
    const QString own = dir.filePath(QStringLiteral("Деталь.txt"));
    QVERIFY(writeSineTraceFile(own, PROFILE));
    const QString foreign = dir.filePath(QStringLiteral("Чужой.txt"));
    QVERIFY(writeBytes(foreign, content));
    const QVector<QVector<QVector<double>>> numbers = nativeFileRows(content);

    ProfileAnalisisWidget window;
    QVERIFY(showActive(window));
    ScriptedPrompts prompts;
    QVERIFY(readIntoWindow(window, own, PROFILE, kWaitMs));
    QVERIFY(readIntoWindow(window, foreign, kind, kWaitMs));
    TraceList &list = *window.traceList();
    if (!reason.isEmpty()) {
        QCOMPARE(prompts.kinds(), QStringList {"warning"});
        QCOMPARE(prompts.asked.at(0).text,
                 QStringLiteral("Не удалось прочитать трассу из файла «Чужой.txt»: %1. Трасса не "
                                "открыта.")
                     .arg(reason));
    } else if (!unread.isEmpty()) {
        QCOMPARE(prompts.kinds(), QStringList {"warning"});
        QCOMPARE(prompts.asked.at(0).title, QStringLiteral("Файл прочитан не целиком"));
        QVERIFY2(prompts.asked.at(0).text.contains(QDir::toNativeSeparators(foreign))
                     && prompts.asked.at(0).text.contains(unread),
                 qPrintable(prompts.asked.at(0).text));
    } else {
        QVERIFY(prompts.asked.isEmpty());
    }
    AbstractTrace *opened = nullptr;
    for (AbstractTrace *trace : qAsConst(list.traces)) {
        if (trace->filePath() == foreign && trace->type != ADDITIONAL_TRACE)
            opened = trace;
    }
    QCOMPARE(list.traces.size(), 1 + samples.size());
    QCOMPARE(bool(opened), reason.isEmpty());
    // The traces shown hold the numbers the file holds for them, as many as its header counts.
    const auto shownAsTheFile = [&numbers, &samples](const AbstractTrace *main) {
        QList<const AbstractTrace *> members {main};
        if (const auto *profile = dynamic_cast<const ProfileTrace *>(main)) {
            for (const ProfileTrace *child : profile->additionalTraces)
                members << child;
        }
        if (members.size() != samples.size() || numbers.size() != samples.size())
            return false;
        for (int m = 0; m < members.size(); ++m) {
            const TData &raw = *members.at(m)->rawData;
            if (raw.at(0).size() != samples.at(m))
                return false;
            for (int i = 0; i < samples.at(m); ++i) {
                for (int c = 0; c < raw.size(); ++c) {
                    if (raw.at(c).at(i) != numbers.at(m).at(i).at(c))
                        return false;
                }
            }
        }
        return true;
    };
    if (opened)
        QVERIFY(shownAsTheFile(opened));

    // Second step: the 2.5 mm cut-off chosen with the mouse for every profile trace listed. The
    // program's own file follows; a file read in part keeps every byte, and the user is told.
    prompts.asked.clear();
    for (AbstractTrace *trace : mainTraces(list)) {
        QVERIFY(clickTraceEntry(list, trace));
        QVERIFY(chooseTraceFilter(list, QStringLiteral("2.5 мм"), kWaitMs));
        QCOMPARE(static_cast<ProfileTrace *>(trace)->filterLength, 2500.0);
    }
    QVERIFY(parametersShown(window, kWaitMs));
    QCOMPARE(headerValues(own, "filter"), QStringList {"2500"});
    QCOMPARE(ReadBackTrace(own).trace.rawData->at(0).size(), 4000);
    const bool profileRead = opened && kind == PROFILE;
    const auto toldKept = [&prompts, &foreign, &unread] {
        return prompts.kinds() == QStringList {"warning"}
        && prompts.asked.at(0).title == QStringLiteral("Файл трассы не перезаписан")
            && prompts.asked.at(0).text.contains(QDir::toNativeSeparators(foreign))
            && prompts.asked.at(0).text.contains(unread);
    };
    if (profileRead && !unread.isEmpty())
        QVERIFY(toldKept());
    else
        QVERIFY(prompts.asked.isEmpty());
    if (profileRead && !rewritten.isEmpty()) {
        QCOMPARE(QString::fromUtf8(fileBytes(foreign)), QString::fromUtf8(rewritten));
    } else if (profileRead && unread.isEmpty()) {
        QStringList cutOffs;
        for (int m = 0; m < samples.size(); ++m)
            cutOffs << QStringLiteral("2500");
        QCOMPARE(headerValues(foreign, "filter"), cutOffs);
        QCOMPARE(nativeFileRows(fileBytes(foreign)), numbers);
    } else {
        QCOMPARE(fileBytes(foreign), content);
    }
    const QByteArray afterCutOff = fileBytes(foreign);

    // Third step: a console from the settings window for every checked contour trace. A
    // contour file read in part keeps every byte again; one read whole takes the console's
    // radius and keeps its numbers.
    prompts.asked.clear();
    ConsoleParams console;
    console.name = QStringLiteral("Консоль 2");
    console.tool_head_radius_down = 42.0;
    console.tool_head_radius_up = 42.0;
    Settings::instance()->current_console = console;
    window.applyCurrentConsoleToTraces();
    const bool contourRead = opened && kind != PROFILE;
    if (contourRead) {
        QCOMPARE(static_cast<ContourTrace *>(opened)->toolHeadRadiusDown, 42.0);
        QVERIFY(shownAsTheFile(opened));
    }
    if (contourRead && !unread.isEmpty())
        QVERIFY(toldKept());
    else
        QVERIFY(prompts.asked.isEmpty());
    if (contourRead && !rewritten.isEmpty()) {
        QCOMPARE(QString::fromUtf8(fileBytes(foreign)), QString::fromUtf8(rewritten));
    } else if (contourRead && unread.isEmpty()) {
        QCOMPARE(headerValues(foreign, "tool_head_radius_down"), QStringList {"42"});
        QCOMPARE(nativeFileRows(fileBytes(foreign)), numbers);
    } else {
        QCOMPARE(fileBytes(foreign), afterCutOff);
    }
    QCOMPARE(headerValues(own, "filter"), QStringList {"2500"});
    const GrabResult grab = grabWindow(
        &window, QStringLiteral("files_after_cut_off_%1").arg(QTest::currentDataTag()));
    VERIFY_GRAB(grab);
}

// A trace cut to a range with the tool bar keeps its file through a cut-off chosen in the list:
// the file would lose the samples cut away. The user is told; the cut trace is saved on purpose
// with "Сохранить трассы", and that file then follows the next cut-off.
void TestProfileWindowFiles::cutTraceKeepsItsFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Деталь.txt"));
    QVERIFY(writeSineTraceFile(path, PROFILE, 1));
    const QByteArray before = fileBytes(path);

    ProfileAnalisisWidget window;
    QVERIFY(showActive(window));
    ScriptedPrompts prompts;
    QVERIFY(readIntoWindow(window, path, PROFILE, kWaitMs));
    TraceList &list = *window.traceList();
    auto *main = static_cast<ProfileTrace *>(mainTraces(list).first());

    // The markers on, a range dragged over the middle of the curve (1 mm to 3 mm of 4 mm), cut.
    auto *toolBar = window.findChild<QToolBar *>(QStringLiteral("toolBar"));
    QVERIFY(toolBar);
    const auto click = [&window, toolBar](const char *name) {
        QTest::mouseClick(toolBar->widgetForAction(window.findChild<QAction *>(name)),
                          Qt::LeftButton);
    };
    click("actionMarkers");
    Plot *plot = window.findChild<Plot *>(QStringLiteral("plotMain"));
    PlotDriver driver(plot);
    // The curve's values in view with room above and below, so that the rectangle takes them
    // all.
    const QVector<double> &drawn = window.graphHolders().value(main->id)->displayY();
    const auto extent = std::minmax_element(drawn.cbegin(), drawn.cend());
    const double size = *extent.second - *extent.first;
    plot->yAxis->setRange(*extent.first - size, *extent.second + size);
    driver.refresh();
    const double top = *extent.second + 0.5 * size;
    const double bottom = *extent.first - 0.5 * size;
    // The hand moves in small steps from the press to the release.
    QVector<QPointF> through;
    for (int step = 1; step <= 20; ++step)
        through << QPointF(1.0 + 0.1 * step, top + (bottom - top) * step / 20.0);
    driver.drag({1.0, top}, through);
    click("actionCut");
    const int kept = main->rawData->at(0).size();
    QVERIFY2(kept > 1500 && kept < 2500, qPrintable(QString::number(kept)));

    // Second step: another cut-off for the trace; its file stays whole, and the user is told.
    QVERIFY(clickTraceEntry(list, main));
    QVERIFY(chooseTraceFilter(list, QStringLiteral("2.5 мм"), kWaitMs));
    QCOMPARE(main->filterLength, 2500.0);
    QCOMPARE(prompts.kinds(), QStringList {"warning"});
    QCOMPARE(prompts.asked.at(0).title, QStringLiteral("Файл трассы не перезаписан"));
    QVERIFY2(prompts.asked.at(0).text.contains(QStringLiteral("%1 из 4000").arg(kept)),
             qPrintable(prompts.asked.at(0).text));
    QCOMPARE(fileBytes(path), before);
    QVERIFY(parametersShown(window, kWaitMs));

    // Saved on purpose under a new name, the cut trace is that file's, whose cut-off follows.
    const QString saved = dir.filePath(QStringLiteral("Деталь, участок.txt"));
    prompts.asked.clear();
    prompts.answers << saved;
    window.saveData(LOCAL_FORMAT);
    QCOMPARE(prompts.kinds(), QStringList {"save"});
    QCOMPARE(ReadBackTrace(saved).trace.rawData->at(0).size(), kept);
    QVERIFY(chooseTraceFilter(list, QStringLiteral("0.8 мм"), kWaitMs));
    QCOMPARE(prompts.kinds(), QStringList {"save"});
    QCOMPARE(headerValues(saved, "filter"), (QStringList {"800", "800"}));
    const ReadBackTrace back(saved);
    QCOMPARE(back.trace.rawData->at(0).size(), kept);
    QCOMPARE(back.trace.additionalTraces.size(), 1);
    QCOMPARE(fileBytes(path), before);
}

// A read whose worker the system cannot start ends at once with its reason: nothing is listed
// and the window is not left locked. Once threads can be had again the same file opens, and its
// cut-off chosen in the list reaches its file.
void TestProfileWindowFiles::readWithoutAWorkerEndsWithItsReason()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Деталь.txt"));
    QVERIFY(writeSineTraceFile(path, PROFILE));
    const QByteArray before = fileBytes(path);

    ProfileAnalisisWidget window;
    QVERIFY(showActive(window));
    ScriptedPrompts prompts;
    DataProvider::setThreadStarter(refuseThread);
    QVERIFY(window.setDataProvider(new FileDataProvider(path)));
    window.startReading(PROFILE);
    QCOMPARE(prompts.kinds(), QStringList {"warning"});
    QCOMPARE(prompts.asked.at(0).text,
             QStringLiteral("Не удалось прочитать трассу из файла «Деталь.txt»: %1. Трасса не "
                            "открыта.")
                 .arg(DataProvider::kNoWorkerText));
    QVERIFY(window.traceList()->traces.isEmpty());
    QVERIFY(window.traceRoad()->traces().isEmpty());
    QVERIFY(!window.traceList()->readingTrace());
    for (QAction *action : window.toolActions()) {
        if (action->objectName() != QLatin1String("actionCut")
            && action->objectName() != QLatin1String("actionRFit")
            && action->objectName() != QLatin1String("actionReport"))
            QVERIFY2(action->isEnabled(), qPrintable(action->objectName()));
    }

    // Second step: threads again; the file opens, and a cut-off chosen in the list reaches it.
    DataProvider::setThreadStarter(nullptr);
    prompts.asked.clear();
    QVERIFY(readIntoWindow(window, path, PROFILE, kWaitMs));
    TraceList &list = *window.traceList();
    QCOMPARE(list.traces.size(), 1);
    QCOMPARE(list.traces.first()->rawData->at(0).size(), 4000);
    QVERIFY(clickTraceEntry(list, list.traces.first()));
    QVERIFY(chooseTraceFilter(list, QStringLiteral("2.5 мм"), kWaitMs));
    QVERIFY(prompts.asked.isEmpty());
    QCOMPARE(headerValues(path, "filter"), QStringList {"2500"});
    QVERIFY(fileBytes(path).size() >= before.size());
}

// Both recordings folders stand there, but neither takes a file (here each is a link to a folder
// of the system's in which nobody can make a file, which holds for any user): a recording is
// saved in the working folder, and the user is told that the folders cannot be written, not
// that they could not be made. Second step: a cut-off chosen in the list reaches that file.
void TestProfileWindowFiles::recordingWhereNoFolderTakesAFile()
{
    settings->change([](Settings &s) { s.preferences.is_ask_before_change_filter = false; });
    QTemporaryDir program;
    QTemporaryDir data;
    const QString base = recordingsBase();
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&base, &dataHome] {
        setRecordingsBase(base);
        qputenv("XDG_DATA_HOME", dataHome);
    });
    setRecordingsBase(program.path());
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QVERIFY(QDir().mkpath(userDataFolder()));
    for (const QString &folder : {program.path(), userDataFolder()}) {
        QVERIFY(QFile::link(QStringLiteral("/proc/self"), folder + QStringLiteral("/Профили")));
        QVERIFY(autoSaveFolderExists(folder));
    }
    QVERIFY(autoSaveFolder().isEmpty());

    ProfileAnalisisWidget window;
    QVERIFY(showActive(window));
    ScriptedPrompts prompts;
    QSignalSpy unlocked(&window, &ProfileAnalisisWidget::unlockButtons);
    QVERIFY(window.setDataProvider(new StandInRecording(6000, true)));
    QVERIFY(window.startReading(PROFILE));
    QVERIFY(unlocked.wait(kWaitMs));
    QVERIFY(parametersShown(window, kWaitMs));
    TraceList &list = *window.traceList();
    QCOMPARE(list.traces.size(), 1);
    AbstractTrace *recorded = list.traces.first();
    const QString path = recorded->filePath();
    const auto removeFile = qScopeGuard([&path] { QFile::remove(path); });
    QCOMPARE(QFileInfo(path).absolutePath(), QDir::currentPath());
    QCOMPARE(ReadBackTrace(path).trace.rawData->at(0).size(), recorded->rawData->at(0).size());
    QCOMPARE(prompts.kinds(), QStringList {"warning"});
    QCOMPARE(prompts.asked.at(0).title, QStringLiteral("Трасса сохранена вне папки «Профили»"));
    QCOMPARE(prompts.asked.at(0).text,
             QStringLiteral("Папку «Профили» нельзя использовать ни в папке программы (в неё "
                            "нельзя записать), ни в папке данных пользователя (в неё нельзя "
                            "записать). Трасса сохранена в рабочую папку программы: «%1».")
                 .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())));

    // Second step: the 2.5 mm cut-off chosen in the list reaches the file where it went.
    prompts.asked.clear();
    QVERIFY(clickTraceEntry(list, recorded));
    QVERIFY(chooseTraceFilter(list, QStringLiteral("2.5 мм"), kWaitMs));
    QVERIFY(prompts.asked.isEmpty());
    QCOMPARE(headerValues(path, "filter"), QStringList {"2500"});
}

GUI_TEST_MAIN(TestProfileWindowFiles)
#include "tst_ProfileWindowFiles.moc"
