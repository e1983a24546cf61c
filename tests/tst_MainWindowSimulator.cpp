// The simulated instrument as a user starts it (README: scripts/simulate.sh profilometer), the
// program started on the path it prints, a trace recorded through the device panel with the
// mouse and keys; then the simulator stopped in the middle of a trace (the link lost): the
// program keeps what came and says how much, and the simulator started again is found again.
// The recorded values are the simulator's surface: a sine whose Ra is 1 um (2A/pi), a sample
// every 0.5 um; the program takes Ra from each sampling length's own mean line, as the standard
// has it, which leans a little on a sine and leaves Ra up to 1 % below 2A/pi.

#include "MainWindow.h"
#include "core/AbstractTrace.h"
#include "device/Device.h"
#include "device/DevicePort.h"
#include "device/ui/DeviceControlWidget.h"
#include "profile/ProfileAnalisisWidget.h"
#include "profile/TraceList.h"
#include "support/TempSettings.h"
#include "support/TestSupport.h"
#include "support/gui/GuiTest.h"
#include "support/gui/MainWindowBench.h"
#include "support/gui/ScriptedPrompts.h"
#include "support/gui/WindowGrab.h"

#include <QComboBox>
#include <QDir>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <csignal>
#include <memory>
#include <sys/types.h>

using namespace testsupport;

namespace {

constexpr int kWaitMs = MainWindowBench::kWaitMs;
// The trace the README has the user record: 4 mm, a sample every 0.5 um.
constexpr int kLengthMm = 4;
constexpr int kSamples = kLengthMm * 2000;

bool nearOneMicrometre(const QString &ra)
{
    return ra.toDouble() <= 1.0 && ra.toDouble() >= 0.99;
}

// scripts/simulate.sh as the README has the user start it; its link goes to the scratch folder
// (the runtime folder of this run), and it builds nothing the test build has not built.
class SimulatorScript
{
public:
    SimulatorScript() = default;
    SimulatorScript(const SimulatorScript &) = delete;
    SimulatorScript &operator=(const SimulatorScript &) = delete;
    // A simulator still running (a check failed) is stopped as a user stops it, so that it
    // takes its link and its line's folder with it.
    ~SimulatorScript()
    {
        if (m_process && m_process->state() != QProcess::NotRunning)
            stop();
    }

    bool start(const QString &kind)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QDir::currentPath());
        environment.insert(QStringLiteral("SURFACEMETER_BUILD_DIR"),
                           QStringLiteral(SURFACEMETER_BUILD_DIR));
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(environment);
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->start(QStringLiteral("bash"), {QStringLiteral(SIMULATE_SCRIPT), kind});
        if (!m_process->waitForStarted(kWaitMs))
            return false;
        // The path to give the program, from the command the simulator prints for it.
        const QByteArray marker = "SURFACEMETER_SERIAL_PORTS=";
        return QTest::qWaitFor(
            [&] {
                m_output += m_process->readAllStandardOutput();
                const int at = m_output.indexOf(marker);
                if (at < 0)
                    return false;
                const int end = m_output.indexOf(' ', at);
                if (end < 0)
                    return false;
                port = QString::fromLocal8Bit(
                    m_output.mid(at + marker.size(), end - at - marker.size()));
                return true;
            },
            kWaitMs);
    }
    // Ctrl+C in its terminal.
    bool stop()
    {
        ::kill(static_cast<pid_t>(m_process->processId()), SIGINT);
        return m_process->waitForFinished(kWaitMs) && m_process->exitCode() == 0;
    }
    QString output() const { return QString::fromLocal8Bit(m_output); }

    QString port;

private:
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
};

} // namespace

class tst_MainWindowSimulator : public QObject
{
    Q_OBJECT

private slots:
    void recordFromTheSimulatorThenLoseIt();
};

void tst_MainWindowSimulator::recordFromTheSimulatorThenLoseIt()
{
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    SimulatorScript simulator;
    QVERIFY2(simulator.start(QStringLiteral("profilometer")), qPrintable(simulator.output()));
    QCOMPARE(simulator.port, QDir::current().filePath(QStringLiteral("surfacemeter-profilometer")));
    QVERIFY2(simulator.output().contains(QStringLiteral(" scripts/run.sh")),
             qPrintable(simulator.output()));

    // The program started as the simulator says.
    qputenv(DevicePort::kPortsVariable, simulator.port.toLocal8Bit());
    TempSettings settings(
        [](Settings &s) { s.service.default_trace_file_name = QStringLiteral("Симулятор"); });
    ScriptedPrompts prompts;
    MainWindow window;
    window.resize(1920, 1000);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    DeviceControlWidget *panel = window.profileWindow()->deviceControlWidget();
    TraceList *list = window.profileWindow()->traceList();
    auto *start = panel->findChild<QPushButton *>(QStringLiteral("startTraceButton"));
    const auto connected = [&] {
        return panel->device.port->isOpen() && panel->device.replyState != Device::IDENTIFICATION
            && start->isEnabled() && !list->readingTrace() && window.menuBar()->isEnabled();
    };
    QVERIFY(QTest::qWaitFor(connected, kWaitMs));
    QCOMPARE(panel->device.type(), PROFILE);

    // The panel: the trace 4 mm long, the filter 0.8 mm, then "Старт".
    auto *length = panel->findChild<QSpinBox *>(QStringLiteral("traceLengthSpinBox"));
    length->setFocus();
    length->selectAll();
    QTest::keyClicks(length, QString::number(kLengthMm));
    QTest::keyClick(length, Qt::Key_Return);
    QCOMPARE(length->value(), kLengthMm);
    auto *filter = panel->findChild<QComboBox *>(QStringLiteral("filterComboBox"));
    filter->setCurrentIndex(2);
    QCOMPARE(Settings::instance()->device.spinbox_filter_length_index, 2);
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return readDone(window, 1); }, kWaitMs));
    AbstractTrace *recorded = list->traces.first();
    QVERIFY(!recorded->cut);
    QCOMPARE(recorded->rawData->at(0).size(), kSamples);
    QCOMPARE(recorded->rawData->at(0).at(1) - recorded->rawData->at(0).at(0), 0.5);
    QVERIFY(clickTraceEntry(*list, recorded));
    auto *params = window.findChild<QTreeWidget *>(QStringLiteral("paramsListTreeWidget"));
    QCOMPARE(params->topLevelItem(0)->text(0), QStringLiteral("Ra"));
    const QString ra = params->topLevelItem(0)->text(1);
    QVERIFY2(nearOneMicrometre(ra), qPrintable(ra));
    VERIFY_GRAB(grabWindow(&window, "simulator_recorded"));

    // The link lost: the simulator stopped while the block comes in.
    QVERIFY(QTest::qWaitFor(connected, kWaitMs));
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return list->readingTrace()
                && list->readingTrace()->rawData->at(0).size() > kSamples / 4;
        },
        kWaitMs));
    QVERIFY(simulator.stop());
    QVERIFY(QTest::qWaitFor([&] { return readDone(window, 2); }, kWaitMs));
    AbstractTrace *cut = list->traces.last();
    QVERIFY(cut->cut);
    const int came = cut->rawData->at(0).size();
    QVERIFY2(came > kSamples / 4 && came < kSamples, qPrintable(QString::number(came)));
    QTRY_VERIFY_WITH_TIMEOUT(prompts.kinds().contains(QStringLiteral("warning")), kWaitMs);
    const QString told = prompts.asked.last().text;
    QVERIFY2(told.contains(QStringLiteral("отсчётов получено: %1 из %2").arg(came).arg(kSamples)),
             qPrintable(told));
    QVERIFY(cut->filePath().contains(QStringLiteral("_прервана_%1_из_%2").arg(came).arg(kSamples)));
    // The whole trace before it is as it was.
    QVERIFY(clickTraceEntry(*list, recorded));
    QCOMPARE(params->topLevelItem(0)->text(1), ra);
    VERIFY_GRAB(grabWindow(&window, "simulator_lost"));

    // Started again, the simulator is found again, and records.
    QVERIFY2(simulator.start(QStringLiteral("profilometer")), qPrintable(simulator.output()));
    QVERIFY(QTest::qWaitFor(connected, kWaitMs));
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return readDone(window, 3); }, kWaitMs));
    QCOMPARE(list->traces.last()->rawData->at(0).size(), kSamples);
    QVERIFY(simulator.stop());
    QVERIFY(!QFileInfo::exists(simulator.port) && !QFileInfo(simulator.port).isSymLink());
}

GUI_TEST_MAIN(tst_MainWindowSimulator)
#include "tst_MainWindowSimulator.moc"
