// A probe calibration from end to end, as an operator of a contourograph does it: a contour trace
// opened in the main window, the settings window, "Настройка консоли" behind the password, the
// tip radius typed in the calibration tools, "Сохранить", a first console added and chosen in the
// console chooser. Then settings.ini holds the console with the new radius, the profile window's
// checked trace carries it and its file has been rewritten (a file that holds more than its header
// counts keeps every byte, and the user is told at the open and at the save), the calibration is
// closed, the angle mode it forced is restored and the settings window's OK keeps the operator's
// own. Ctrl+S then saves the trace as it is, with the new radius.

#include "MainWindow.h"
#include "contour/CalibrationToolsWidget.h"
#include "contour/ConsoleSelectDialog.h"
#include "contour/EditableList.h"
#include "core/ContourTrace.h"
#include "device/DevicePort.h"
#include "platform/DialogRunner.h"
#include "profile/ProfileAnalisisWidget.h"
#include "profile/TraceList.h"
#include "settings/DialogCalibration.h"
#include "settings/SettingsDialog.h"
#include "support/TempSettings.h"
#include "support/TestTraces.h"
#include "support/gui/EditableListDriver.h"
#include "support/gui/GuiTest.h"
#include "support/gui/ScriptedPrompts.h"
#include "support/gui/WindowGrab.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>

using namespace testsupport;

namespace {

// The waits end as soon as what they wait for happens; the bound holds on a loaded two-core
// machine under the sanitizers.
constexpr int kWaitMs = 60000;

} // namespace

class TestCalibrationJourney : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // No instrument: the device panel's port search finds nothing.
        qputenv(DevicePort::kPortsVariable, QByteArray("/nonexistent/tty-of-the-test"));
    }
    void calibrateTheTipRadiusIntoANewConsole_data();
    void calibrateTheTipRadiusIntoANewConsole();
};

void TestCalibrationJourney::calibrateTheTipRadiusIntoANewConsole_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("unread");
    QTest::addColumn<int>("samples");
    QTest::newRow("the program's own file") << QByteArray() << QString() << 4000;
    for (const ForeignTraceFile &file : foreignTraceFiles()) {
        if (file.name == QLatin1String("contour: point_count 150 over 200 rows"))
            QTest::newRow("rows after the count") << file.content << file.unread << 150;
    }
}

void TestCalibrationJourney::calibrateTheTipRadiusIntoANewConsole()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, unread);
    QFETCH(int, samples);
    TempSettings settings([](Settings &s) {
        s.device.device_type = CONTOUR;
        s.view.angles_in_deg = false;
    });
    const QString tracePath = QDir::current().filePath(QStringLiteral("Деталь.txt"));
    if (content.isEmpty())
        QVERIFY(writeSineTraceFile(tracePath, CONTOUR));
    else
        QVERIFY(writeBytes(tracePath, content));

    MainWindow window;
    window.resize(1280, 800);
    window.show();
    ScriptedPrompts prompts;
    prompts.answers << tracePath;
    window.findChild<QAction *>(QStringLiteral("actionOpenTrace"))->trigger();
    TraceList *list = window.profileWindow()->traceList();
    QTRY_VERIFY_WITH_TIMEOUT(list->traces.size() == 1 && !list->readingTrace()
                                 && window.menuBar()->isEnabled(),
                             kWaitMs);
    auto *trace = dynamic_cast<ContourTrace *>(list->traces.first());
    QVERIFY(trace);
    QVERIFY(trace->toolHeadRadiusDown != 150.0);

    prompts.answers << QStringLiteral("8052");
    bool calibrationClosed = false;
    bool settingsAccepted = false;
    DialogInterceptor operatorHands([&](QDialog *d) {
        if (auto *settingsWindow = qobject_cast<SettingsDialog *>(d)) {
            settingsWindow->show();
            QTest::mouseClick(
                settingsWindow->findChild<QPushButton *>(QStringLiteral("consoleSettingsButton")),
                Qt::LeftButton);
            settingsWindow->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))
                ->button(QDialogButtonBox::Ok)
                ->click();
            settingsAccepted = settingsWindow->result() == QDialog::Accepted;
            return;
        }
        if (auto *chooser = qobject_cast<ConsoleSelectDialog *>(d)) {
            chooser->show();
            QVERIFY(!chooser->selectButton->isEnabled());
            chooser->addButton->click();
            QVERIFY(typeIntoOpenEditor(chooser->consoleList, QStringLiteral("Консоль 1")));
            chooser->consoleList->setCurrentRow(0);
            chooser->selectButton->click();
            return;
        }
        auto *calibration = dynamic_cast<DialogCalibration *>(d);
        QVERIFY(calibration);
        QObject::connect(calibration, &QDialog::finished, [&] { calibrationClosed = true; });
        calibration->resize(900, 600);
        calibration->show();
        QVERIFY(QTest::qWaitForWindowExposed(calibration));
        // The contour window shows every angle in degrees while the calibration runs.
        QVERIFY(Settings::instance()->view.angles_in_deg);
        CalibrationToolsWidget *panel = calibration->tools();
        auto *radius = panel->findChild<QDoubleSpinBox *>(QStringLiteral("downHeadRadiusSpinBox"));
        QVERIFY(radius->isVisible());
        QSignalSpy redraw(panel, &CalibrationToolsWidget::calibrationDataChanged);
        radius->setFocus();
        radius->selectAll();
        QTest::keyClicks(radius, QStringLiteral("150"));
        QVERIFY(redraw.wait(5000));
        const GrabResult grab = grabWindow(
            calibration, QStringLiteral("journey_calibration_%1").arg(QTest::currentDataTag()));
        VERIFY_GRAB(grab);
        QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("savePushButton")),
                          Qt::LeftButton);
    });
    window.findChild<QAction *>(QStringLiteral("actionSettings"))->trigger();

    if (unread.isEmpty()) {
        QCOMPARE(prompts.kinds(), (QStringList {"open", "text"}));
    } else {
        QCOMPARE(prompts.kinds(), (QStringList {"open", "warning", "text", "warning"}));
        QCOMPARE(prompts.asked.at(1).title, QStringLiteral("Файл прочитан не целиком"));
        QCOMPARE(prompts.asked.at(3).title, QStringLiteral("Файл трассы не перезаписан"));
        for (int i : {1, 3})
            QVERIFY2(prompts.asked.at(i).text.contains(unread),
                     qPrintable(prompts.asked.at(i).text));
    }
    QCOMPARE(operatorHands.seen, (QStringList {"Параметры", "Калибровка", "Выбор консоли"}));
    QVERIFY(calibrationClosed);
    QVERIFY(settingsAccepted);
    QCOMPARE(settings.stored("consoles/count").toInt(), 1);
    QCOMPARE(settings.stored("consoles/p_0").toString(), QStringLiteral("Консоль 1"));
    QCOMPARE(settings.stored("consoles/p_0/tool_head_radius_down").toDouble(), 150.0);
    QCOMPARE(settings.stored("consoles/current_console").toString(), QStringLiteral("Консоль 1"));
    QCOMPARE(settings.stored("calibration/tool_head_radius_down").toDouble(), 150.0);
    // The profile window's checked trace took the console, and its file was written again, unless
    // it holds what the read left unread.
    QCOMPARE(trace->toolHeadRadiusDown, 150.0);
    QCOMPARE(trace->rawData->at(0).size(), samples);
    QFile file(tracePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    if (unread.isEmpty())
        QVERIFY(written.contains("tool_head_radius_down:150\n"));
    else
        QCOMPARE(written, content);
    // The operator's own angle mode is what the settings window's OK stored.
    QVERIFY(!settings.stored("view/angles_in_deg").toBool());

    // Second step: Ctrl+S saves the trace as it is shown, with the calibrated radius.
    prompts.asked.clear();
    const QString saved = QDir::current().filePath(QStringLiteral("Деталь, калибровка.txt"));
    prompts.answers << saved;
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(prompts.kinds(), QStringList {"save"});
    QFile savedFile(saved);
    QVERIFY(savedFile.open(QIODevice::ReadOnly));
    const QByteArray savedText = savedFile.readAll();
    QVERIFY(savedText.contains("tool_head_radius_down:150\n"));
    QVERIFY(savedText.contains("point_count:" + QByteArray::number(samples) + "\n"));
    QCOMPARE(nativeFileRows(savedText).at(0).size(), samples);
    if (!unread.isEmpty())
        QCOMPARE(nativeFileRows(savedText).at(0), nativeFileRows(content).at(0));
    QFile again(tracePath);
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(again.readAll(), written);
}

GUI_TEST_MAIN(TestCalibrationJourney)
#include "tst_CalibrationJourney.moc"
