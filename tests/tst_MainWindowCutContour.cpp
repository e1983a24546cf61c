// A contour trace cut short keeps its mark wherever it goes, through the main window with the
// simulated contourograph, the mouse and the keyboard:
// - "Соединить трассы" refuses to join it, from either side, and says why before it asks for an
//   overlap; both traces stay;
// - "В ИЗМЕРЕНИЯ" hands it to a measuring tab whose tree, status line and protocol say that it
//   was cut (the whole trace beside it says nothing of the kind);
// - opened from its file, the calibration window that the settings window opens on copies of the
//   traces says so as well.

#include "MainWindow.h"
#include "contour/ContourAnalisisWidget.h"
#include "contour/MeasurementTreeWidget.h"
#include "core/ContourTrace.h"
#include "device/DevicePort.h"
#include "device/ui/DeviceControlWidget.h"
#include "platform/DialogRunner.h"
#include "profile/ProfileAnalisisWidget.h"
#include "profile/TraceList.h"
#include "settings/DialogCalibration.h"
#include "settings/SettingsDialog.h"
#include "support/SimulatedInstrument.h"
#include "support/TempSettings.h"
#include "support/TestSupport.h"
#include "support/TestTraces.h"
#include "support/gui/GuiTest.h"
#include "support/gui/JoinDialogs.h"
#include "support/gui/MainWindowBench.h"
#include "support/gui/RecordingDesktop.h"
#include "support/gui/ScriptedPrompts.h"
#include "support/gui/WindowGrab.h"
#include "traceprocessing/TraceRoad.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>

#include <cmath>

using namespace testsupport;

namespace {

constexpr int kWaitMs = MainWindowBench::kWaitMs;

int rawCount(const AbstractTrace *trace)
{
    return trace->rawData->isEmpty() ? 0 : trace->rawData->first().size();
}

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A right click on the trace's entry, as the window system reports it: the list's menu opens
// (answered by the prompts).
void rightClickEntry(TraceList &list, const AbstractTrace *trace)
{
    auto *tree = list.findChild<QTreeWidget *>(QStringLiteral("tracesListTreeWidget"));
    const QPoint at = tree->visualItemRect(list.itemForTrace(trace->id)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &event);
}

} // namespace

class TestMainWindowCutContour : public QObject
{
    Q_OBJECT

private slots:
    void cutContourIsNeitherJoinedNorMeasuredAsWhole();
    void calibrationWindowSaysTheCopyIsCut();
};

void TestMainWindowCutContour::cutContourIsNeitherJoinedNorMeasuredAsWhole()
{
    MainWindowBench b(SimulatedInstrument::Contourograph, QStringLiteral("Контур"),
                      [](Settings &s) {
                          s.controllers = QStringList {QStringLiteral("Оператор")};
                          s.current_controller_name = QStringLiteral("Оператор");
                      });
    QVERIFY(b.ready());
    MainWindow &window = *b.window;
    ScriptedPrompts prompts;
    RecordingDesktop desktop;

    // A contour cut short: the link goes after 15 of its 40 points.
    b.sim->stallAfterPackets = 15;
    QTest::mouseClick(b.button("startTraceButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(b.list()->readingTrace() && rawCount(b.list()->readingTrace()) == 15,
                             kWaitMs);
    b.sim->dropLine();
    QVERIFY(b.waitReadDone(1));
    AbstractTrace *cut = b.list()->traces.first();
    QVERIFY(cut->cut.has_value());
    QCOMPARE(cut->cut->arrived, 15);
    QCOMPARE(prompts.kinds(), QStringList {"warning"});

    // The instrument is back; a whole contour.
    b.sim->stallAfterPackets = -1;
    QVERIFY(b.sim->restoreLine());
    QVERIFY(b.ready());
    QVERIFY(b.record("startTraceButton", 2));
    AbstractTrace *whole = b.list()->traces.last();
    QCOMPARE(rawCount(whole), b.sim->contourPoints);
    QVERIFY(!whole->cut);

    // "Соединить трассы" on the cut trace, then on the whole one choosing the cut one: refused
    // each time, with the reason, and both traces stay.
    prompts.asked.clear();
    prompts.answers.clear();
    DialogInterceptor join(answerJoinDialogs());
    prompts.answers << QStringLiteral("Соединить трассы");
    rightClickEntry(*b.list(), cut);
    QCOMPARE(join.seen, QStringList());
    QCOMPARE(prompts.kinds(), (QStringList {"menu", "warning"}));
    QCOMPARE(prompts.asked.at(1).title, QStringLiteral("Соединение трасс"));
    const QString refusal = prompts.asked.at(1).text;
    QVERIFY2(refusal.contains(QStringLiteral("«%1» записана не целиком (точек получено: 15)")
                                  .arg(b.list()->entryName(cut))),
             qPrintable(refusal));
    prompts.asked.clear();
    prompts.answers << QStringLiteral("Соединить трассы");
    rightClickEntry(*b.list(), whole);
    // The trace to attach chosen, and refused before its overlap is asked.
    QCOMPARE(join.seen, QStringList {QStringLiteral("Соединение трассы")});
    QCOMPARE(prompts.kinds(), (QStringList {"menu", "warning"}));
    QCOMPARE(prompts.asked.at(1).text, refusal);
    QCOMPARE(b.list()->traces.size(), 2);
    QCOMPARE(window.profileWindow()->traceRoad()->traces().size(), 2);

    // Both traces to a measuring tab with the mouse: the tree, the status line and the protocol
    // say that one of them is cut, and which.
    auto *toMeasurement
        = window.profileWindow()->findChild<QAction *>(QStringLiteral("actionToMeasurement"));
    auto *toolBar = window.profileWindow()->findChild<QToolBar *>(QStringLiteral("toolBar"));
    QTest::mouseClick(toolBar->widgetForAction(toMeasurement), Qt::LeftButton);
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QTRY_COMPARE_WITH_TIMEOUT(tabs->count(), 2, kWaitMs);
    auto *tab = qobject_cast<ContourAnalisisWidget *>(tabs->currentWidget());
    QVERIFY(tab);
    auto *tree = tab->findChild<MeasurementTreeWidget *>(QStringLiteral("measurementTree"));
    const QString cutName = QStringLiteral("Трасса %1").arg(cut->id + 1);
    QCOMPARE(tree->traceNotes().size(), 1);
    QTreeWidgetItem *note = tree->traceNotes().first();
    QCOMPARE(note->text(0), cutName + QStringLiteral(": записана не целиком"));
    QCOMPARE(note->foreground(0).color(), QColor(Qt::red));
    QVERIFY(note->toolTip(0).contains(QStringLiteral("точек получено: 15")));
    QVERIFY(tab->statusBar()->currentMessage().contains(cutName
                                                        + QStringLiteral(" записана не целиком")));
    const GrabResult grab = grabWindow(&window, QStringLiteral("cut_contour_measured"));
    VERIFY_GRAB(grab);

    // The cut trace in the tab: of its 15 points, 10 µm apart as the instrument sent them, the
    // contour's finishing keeps all but the first and the last (as it keeps 38 of the whole
    // trace's 40): 13 points over 0.12 mm.
    const auto cutSpan = [tab] {
        for (QCPCurve *curve : tab->traceCurves()) {
            if (curve->dataCount() == 13) {
                bool found = false;
                return curve->data()->keyRange(found).size();
            }
        }
        return -1.0;
    };
    const double millimetres = cutSpan();
    QVERIFY2(std::abs(millimetres - 0.12) < 1e-6, qPrintable(QString::number(millimetres)));
    // A second step: the display unit in micrometres, as the settings window leaves it. The cut
    // trace is drawn in micrometres and the tab still says which trace is cut.
    b.settings->change([](Settings &s) { s.view.axis_unit = 1; });
    emit window.settingsChanged();
    COMPARE_REL(cutSpan(), millimetres * 1000.0, 1e-9);
    QCOMPARE(tree->traceNotes().size(), 1);
    QCOMPARE(tree->traceNotes().first()->text(0),
             cutName + QStringLiteral(": записана не целиком"));
    QVERIFY(tab->statusBar()->currentMessage().contains(cutName
                                                        + QStringLiteral(" записана не целиком")));

    prompts.asked.clear();
    prompts.answers.clear();
    const QString protocolPath = QDir::current().filePath(QStringLiteral("протокол_обрыв"));
    prompts.answers << protocolPath;
    systemKeyClick(&window, Qt::Key_P, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(desktop.opened.size(), 1, kWaitMs);
    const QString protocol = fileText(protocolPath + QStringLiteral(".html"));
    QVERIFY2(protocol.contains(cutName
                               + QStringLiteral("<br><span style=\"color:#c00\">записана "
                                                "не целиком (точек получено: 15)</span>")),
             qPrintable(protocol.left(3000)));
    QVERIFY2(protocol.contains(QStringLiteral("Трасса %1</th>").arg(whole->id + 1)),
             qPrintable(protocol.left(3000)));
    QCOMPARE(protocol.count(QStringLiteral("записана не целиком")), 1);
}

void TestMainWindowCutContour::calibrationWindowSaysTheCopyIsCut()
{
    qputenv(DevicePort::kPortsVariable, QByteArray("/nonexistent/tty-of-the-test"));
    TempSettings settings([](Settings &s) { s.device.device_type = CONTOUR; });
    // A file saved for a contour cut short says so by its name.
    const QString path = QDir::current().filePath(QStringLiteral("Деталь_прервана_1177.txt"));
    QVERIFY(writeSineTraceFile(path, CONTOUR));
    MainWindow window;
    window.resize(1280, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ScriptedPrompts prompts;
    prompts.answers << path;
    QVERIFY(openTraceWithTheMouse(window));
    TraceList *list = window.profileWindow()->traceList();
    QTRY_VERIFY_WITH_TIMEOUT(list->traces.size() == 1 && !list->readingTrace()
                                 && window.menuBar()->isEnabled(),
                             kWaitMs);
    const AbstractTrace *trace = list->traces.first();
    QVERIFY(trace->cut.has_value());

    // "Настройки" → "Параметры", "Настройка консоли" behind the password: the calibration window
    // works on a copy of the trace, and its tree says that the trace was cut.
    prompts.answers << QStringLiteral("8052");
    QStringList notes;
    DialogInterceptor operatorHands([&](QDialog *d) {
        if (auto *settingsWindow = qobject_cast<SettingsDialog *>(d)) {
            settingsWindow->show();
            QTest::mouseClick(
                settingsWindow->findChild<QPushButton *>(QStringLiteral("consoleSettingsButton")),
                Qt::LeftButton);
            settingsWindow->reject();
            return;
        }
        auto *calibration = dynamic_cast<DialogCalibration *>(d);
        QVERIFY(calibration);
        auto *tree = calibration->content->findChild<MeasurementTreeWidget *>(
            QStringLiteral("measurementTree"));
        QVERIFY(tree);
        for (const QTreeWidgetItem *note : tree->traceNotes())
            notes << note->text(0) + QLatin1Char('|') + note->toolTip(0);
        calibration->resize(900, 600);
        calibration->show();
        const GrabResult grab = grabWindow(calibration, QStringLiteral("cut_copy_calibrated"));
        VERIFY_GRAB(grab);
        calibration->reject();
    });
    QVERIFY(chooseFromMenuWithTheMouse(window, 1, "actionSettings"));
    QCOMPARE(operatorHands.seen.mid(0, 2), (QStringList {"Параметры", "Калибровка"}));
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.first().startsWith(QStringLiteral("Трасса %1: записана не целиком|Трасса %1 "
                                                     "записана не целиком (точек получено: "
                                                     "1177)")
                                          .arg(trace->id + 1)),
             qPrintable(notes.first()));
}

GUI_TEST_MAIN(TestMainWindowCutContour)
#include "tst_MainWindowCutContour.moc"
