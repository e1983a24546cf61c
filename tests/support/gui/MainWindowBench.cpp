/*
 * Drives the main window against a simulated instrument the way a user does: mouse clicks on
 * menus, buttons, list entries and the filter box, each followed by a bounded wait for its effect.
 * The bench points the data folder and port list at its own temporary folder and instrument,
 * through environment variables set before any window is made. It holds temporary settings that
 * name recordings per process and per bench. openWindow clears the instrument's logs, and ready
 * and connected wait out the set-up. Recording and reading helpers then wait on readDone, and the
 * destructor frees the window before the instrument and removes this bench's saved files.
 */
#include "support/gui/MainWindowBench.h"

#include "MainWindow.h"
#include "core/TraceAutoSave.h"
#include "device/Device.h"
#include "device/DevicePort.h"
#include "device/ui/DeviceControlWidget.h"
#include "profile/ProfileAnalisisWidget.h"
#include "profile/TraceList.h"
#include "support/gui/ScriptedPrompts.h"
#include "traceprocessing/TraceRoad.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>

namespace testsupport {

// False at once when menuIndex is out of range (value gives null), the title has no menu, or no
// action has that object name.
bool chooseFromMenuWithTheMouse(MainWindow &window, int menuIndex, const char *actionName,
                                int waitMs)
{
    QMenuBar *bar = window.menuBar();
    QAction *title = bar->actions().value(menuIndex);
    auto *item = window.findChild<QAction *>(QString::fromLatin1(actionName));
    if (!title || !title->menu() || !item)
        return false;
    // The item is clicked only after the menu shows, within waitMs.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
    QMenu *menu = title->menu();
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, waitMs))
        return false;
    // The spy is attached before the click: a trigger delivered during the click counts at once,
    // otherwise it is waited for up to waitMs.
    QSignalSpy triggered(item, &QAction::triggered);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    return triggered.count() == 1 || triggered.wait(waitMs);
}

bool openTraceWithTheMouse(MainWindow &window, int waitMs)
{
    return chooseFromMenuWithTheMouse(window, 0, "actionOpenTrace", waitMs);
}

// All four must hold: exactly `traces` listed, no read running, the menu bar enabled again and no
// evaluation pending on the trace road; one trace too many or too few fails.
bool readDone(MainWindow &window, int traces)
{
    const TraceList *list = window.profileWindow()->traceList();
    return list->traces.size() == traces && !list->readingTrace() && window.menuBar()->isEnabled()
        && !window.profileWindow()->traceRoad()->evaluationPending(nullptr);
}

bool openTraceFileWithTheMouse(MainWindow &window, ScriptedPrompts &prompts, const QString &path,
                               int traces, int waitMs)
{
    // The path is queued before the menu is chosen, so it is there as the answer when the file
    // dialog asks.
    prompts.answers << path;
    return openTraceWithTheMouse(window, waitMs)
        && QTest::qWaitFor([&] { return readDone(window, traces); }, waitMs);
}

MainWindowBench::MainWindowBench(SimulatedInstrument::Kind kind, const QString &name,
                                 const std::function<void(Settings &)> &preset, Start start)
{
    // Counter across benches: with the pid it makes each name distinct, e.g. name "Rec", pid 4242,
    // third bench gives "Rec_4242_3_", so only this bench's files are found and removed.
    static int benches = 0;
    traceName = QStringLiteral("%1_%2_%3_")
                    .arg(name)
                    .arg(QCoreApplication::applicationPid())
                    .arg(++benches);
    // Set before the instrument, settings and window are made, so they see the temporary data
    // folder and the simulated port.
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    sim = std::make_unique<SimulatedInstrument>(kind);
    qputenv(DevicePort::kPortsVariable, sim->linkPath().toLocal8Bit());
    // The device type follows the instrument kind and the default file name is the bench's name;
    // the preset runs after both, so it can change either.
    settings = std::make_unique<TempSettings>([&](Settings &s) {
        s.device.device_type = kind == SimulatedInstrument::Profilometer ? PROFILE : CONTOUR;
        s.service.default_trace_file_name = traceName;
        if (preset)
            preset(s);
    });
    // With OpenLater no window exists until openWindow, and panel stays null until then.
    if (start == OpenNow)
        openWindow();
}

MainWindowBench::~MainWindowBench()
{
    // The window is destroyed before the instrument it talks to; then this bench's saves are
    // removed and the ports variable names a path that does not exist.
    window.reset();
    sim.reset();
    for (const QString &file : savedRecordings())
        QFile::remove(file);
    qputenv(DevicePort::kPortsVariable, QByteArray("/nonexistent/tty-of-the-test"));
}

void MainWindowBench::openWindow()
{
    // Any old window goes first; clearing the logs after that leaves in them only what the new
    // window sends.
    window.reset();
    sim->received.clear();
    sim->commands.clear();
    window = std::make_unique<MainWindow>();
    window->resize(1920, 1000);
    window->show();
    window->activateWindow();
    // panel points into this window and is valid only while that window lives.
    panel = window->profileWindow()->deviceControlWidget();
}

bool MainWindowBench::closeWindow()
{
    // When close() is refused the window and panel are kept and false is returned.
    if (!window->close())
        return false;
    panel = nullptr;
    window.reset();
    return true;
}

bool MainWindowBench::connected() const
{
    const bool profilometer = sim->kind == SimulatedInstrument::Profilometer;
    return QTest::qWaitFor(
        [&] {
            // The set-up's last command is the speed.
            const QByteArray speed = (profilometer ? "PS" : "SX")
                + QByteArray::number(Settings::instance()->movement.current_speed);
            // Connected needs "CM" seen, the speed command last, the instrument idle and, for a
            // contourograph, the device awaiting contour packets; e.g. speed 5 on a profilometer
            // needs received to end in "PS5".
            return sim->received.contains("CM") && sim->received.endsWith(speed) && sim->idle()
                && (profilometer || panel->device.replyState == Device::CONTOUR_PACKET);
        },
        kWaitMs);
}

bool MainWindowBench::ready(bool connected)
{
    // Without connected only the enabled start button and an idle instrument count; with it "CM"
    // must have arrived and connected() must then also hold.
    const bool started = QTest::qWaitFor(
        [&] {
            return button("startTraceButton")->isEnabled()
                && (!connected || sim->received.contains("CM")) && sim->idle();
        },
        kWaitMs);
    if (!started || (connected && !this->connected()))
        return false;
    // The set-up's commands are dropped, so later motions and waitForCommand checks see only what
    // follows.
    sim->received.clear();
    sim->commands.clear();
    return QTest::qWaitForWindowActive(window.get(), kWaitMs);
}

QPushButton *MainWindowBench::button(const char *name) const
{
    // Searches the panel's children only; null when no button has that object name.
    return panel->findChild<QPushButton *>(QString::fromLatin1(name));
}

TraceList *MainWindowBench::list() const
{
    return window->profileWindow()->traceList();
}

QTreeWidget *MainWindowBench::tree(const char *name) const
{
    return window->findChild<QTreeWidget *>(QString::fromLatin1(name));
}

bool MainWindowBench::waitForCommand(const QByteArray &command) const
{
    return QTest::qWaitFor([&] { return sim->commands.contains(command); }, kWaitMs);
}

QList<QByteArray> MainWindowBench::motions() const
{
    QList<QByteArray> found;
    for (const QByteArray &command : qAsConst(sim->commands)) {
        // Keeps, in the order received, CS, Cs, CL and any command starting with D; e.g. PS5, CS,
        // D100 gives CS, D100.
        if (command == "CS" || command == "Cs" || command == "CL" || command.startsWith('D'))
            found << command;
    }
    return found;
}

bool MainWindowBench::quiet() const
{
    // A fixed 150 ms pause first, so spaced start commands sent after a click have time to arrive;
    // then there must be no motion and no active recording.
    QTest::qWait(150);
    return motions().isEmpty() && !panel->recording.records();
}

bool MainWindowBench::readDone(int traces) const
{
    return testsupport::readDone(*window, traces);
}

bool MainWindowBench::waitReadDone(int traces) const
{
    return QTest::qWaitFor([&] { return readDone(traces); }, kWaitMs);
}

bool MainWindowBench::record(const char *buttonName, int traces)
{
    QPushButton *start = button(buttonName);
    // The click waits for an enabled button, no read running and an idle instrument; false when
    // that does not happen within kWaitMs.
    if (!QTest::qWaitFor(
            [&] { return start->isEnabled() && !list()->readingTrace() && sim->idle(); }, kWaitMs))
        return false;
    QTest::mouseClick(start, Qt::LeftButton);
    return waitReadDone(traces);
}

bool clickTraceEntry(TraceList &list, const AbstractTrace *trace)
{
    auto *traces = list.findChild<QTreeWidget *>(QStringLiteral("tracesListTreeWidget"));
    // A missing tree or no item for the trace's id gives false without a click.
    QTreeWidgetItem *item = traces ? list.itemForTrace(trace->id) : nullptr;
    if (!item)
        return false;
    // Scrolled into view first so the item's rect lies inside the viewport that is clicked.
    traces->scrollToItem(item);
    QTest::mouseClick(traces->viewport(), Qt::LeftButton, {},
                      traces->visualItemRect(item).center());
    // Success is judged by the list's selected trace, not by the click.
    return list.selectedTrace == trace;
}

bool chooseTraceFilter(TraceList &list, const QString &text, int waitMs)
{
    auto *box = list.findChild<QComboBox *>(QStringLiteral("filterComboBox"));
    // -1 when there is no box or no item has the text; both give false before any click.
    const int index = box ? box->findText(text) : -1;
    if (index < 0)
        return false;
    QTest::mouseClick(box, Qt::LeftButton);
    QAbstractItemView *view = box->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); }, waitMs))
        return false;
    // The item's middle, within the list as it is shown (a list near the screen's edge may be
    // narrower than its items).
    const QRect item = view->visualRect(view->model()->index(index, 0));
    const QPoint at(std::min(item.center().x(), view->viewport()->width() / 2), item.center().y());
    // The list takes no click within a double-click interval of opening: click until it closes.
    const QDeadlineTimer deadline(waitMs);
    while (view->isVisible() && !deadline.hasExpired()) {
        QTest::mouseMove(view->viewport(), at);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        if (QTest::qWaitFor([view] { return !view->isVisible(); }, 100))
            break;
    }
    // The popup must be closed and the chosen index current; a click that closed it on another
    // item fails.
    return !view->isVisible() && box->currentIndex() == index;
}

bool MainWindowBench::clickEntry(const AbstractTrace *trace) const
{
    return clickTraceEntry(*list(), trace);
}

bool MainWindowBench::chooseFilter(const QString &text) const
{
    return chooseTraceFilter(*list(), text, kWaitMs);
}

QMap<QString, QString> MainWindowBench::table() const
{
    QMap<QString, QString> rows;
    // Only top-level rows are read, column 0 as name and column 1 as value; a name shown twice
    // keeps the later row's value.
    QTreeWidget *params = tree("paramsListTreeWidget");
    for (int i = 0; i < params->topLevelItemCount(); ++i)
        rows.insert(params->topLevelItem(i)->text(0), params->topLevelItem(i)->text(1));
    return rows;
}

QStringList MainWindowBench::savedRecordings() const
{
    QStringList files;
    // Both the auto-save folder under the recordings base and the bench's data folder are
    // searched, with subfolders, for files whose names start with traceName.
    for (const QString &root :
         {recordingsBase() + QLatin1Char('/') + kAutoSaveFolderName, data.path()}) {
        QDirIterator it(root, {traceName + QStringLiteral("*")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    return files;
}

} // namespace testsupport
