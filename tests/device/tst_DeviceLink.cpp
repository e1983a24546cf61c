// End-to-end: the device object talks to a simulated controller over a real pseudo-terminal.

#include "core/Settings.h"
#include "device/Device.h"
#include "device/DevicePort.h"
#include "support/SimulatedInstrument.h"
#include "support/TempSettings.h"
#include "support/TestSupport.h"
#include "support/TraceHolderStandIn.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using testsupport::SimulatedInstrument;

namespace {

constexpr int kWaitMs = 5000;

// The points the device reports, reset when it says the preview is to be discarded.
struct PointLog
{
    // Entry i of x, y and batch belongs to the same reported point; y takes the probe value, and
    // the second argument of dataRecieved is not kept.
    QVector<double> x;
    QVector<double> y;
    QVector<int> batch;
    // Counts dataReset signals; a reset empties the vectors but only this counter shows that it
    // happened.
    int resets = 0;

    // The lambdas capture this and have no context object, so they stay connected as long as the
    // device lives; the PointLog must keep its address until then, which holds because it is a
    // member and cleanup destroys the device first.
    void connectTo(Device &device)
    {
        // Argument order is probe, an unused value, x position and batch size; x and y are swapped
        // relative to that order when stored.
        QObject::connect(&device, &Device::dataRecieved,
                         [this](double probe, double, double xpos, int batchSize) {
                             x.append(xpos);
                             y.append(probe);
                             batch.append(batchSize);
                         });
        // A reset drops every point gathered so far, so after a trace the vectors hold only what
        // came after the last dataReset.
        QObject::connect(&device, &Device::dataReset, [this] {
            x.clear();
            y.clear();
            batch.clear();
            ++resets;
        });
    }
};

} // namespace

// Test fixture whose members are rebuilt per test and released in cleanup; the Qt test runner
// calls the private slots in declaration order.
class TestDeviceLink : public QObject
{
    Q_OBJECT

private:
    // Owns the pseudo-terminal link and the log of received commands; cleanup releases it last,
    // after trace and device.
    std::unique_ptr<SimulatedInstrument> sim;
    std::unique_ptr<Device> device;
    // The recording's word on whether a trace runs.
    std::unique_ptr<testsupport::TraceHolderStandIn> trace;
    // Reassigned in connectDevice rather than replaced, so the object the lambdas captured keeps
    // its address.
    PointLog points;

    // Builds the device on the simulator's line (named through the environment, as a user would)
    // and waits for the identification to finish.
    bool connectDevice(SimulatedInstrument::Kind kind, const QByteArray &lastStartupCommand)
    {
        // Each call starts a new simulator; a simulator that could not open its link makes the
        // call return false, which the callers' QVERIFY turns into a failure.
        sim = std::make_unique<SimulatedInstrument>(kind);
        if (!sim->isValid())
            return false;
        // Set before the Device is constructed so its port search finds this link; the
        // profilometer test checks the port's name against linkPath.
        qputenv(DevicePort::kPortsVariable, sim->linkPath().toLocal8Bit());
        trace.reset();
        device = std::make_unique<Device>();
        trace = std::make_unique<testsupport::TraceHolderStandIn>(*device);
        // Assigning a blank log clears points and the reset count from an earlier connection while
        // keeping the same object for the new connections.
        points = PointLog();
        points.connectTo(*device);
        // The panel answers the end of a trace with its stop button.
        connect(device.get(), &Device::pushButtonStopTrace, device.get(), &Device::stopTrace);
        // The spy only serves to wake the loop: wait(100) returns when a command arrives or after
        // 100 ms, whichever comes first.
        QSignalSpy done(sim.get(), &SimulatedInstrument::commandReceived);
        QDeadlineTimer deadline(kWaitMs);
        // Polls until the startup sequence has been sent or kWaitMs passes; for a profilometer the
        // sequence is "CPCMCqPF2PL1PS0", so the loop ends once the received bytes end with "PS0".
        while (!sim->received.endsWith(lastStartupCommand) && !deadline.hasExpired())
            done.wait(100);
        // Re-checked after the loop so an expired deadline yields false instead of a half-finished
        // identification.
        return sim->received.endsWith(lastStartupCommand);
    }

private slots:
    // Clears what an earlier test set through Settings::modify, such as device_type CONTOUR, which
    // changes the startup sequence the device sends.
    void init() { testsupport::resetSettings(); }
    void cleanup()
    {
        trace.reset();
        device.reset();
        sim.reset();
        qunsetenv(DevicePort::kPortsVariable);
    }

    void identifiesProfilometerWithStartupSequence()
    {
        QVERIFY(connectDevice(SimulatedInstrument::Profilometer, "PS0"));
        // The full startup sequence in order, with nothing repeated or inserted.
        QCOMPARE(sim->received, QByteArray("CPCMCqPF2PL1PS0"));
        QCOMPARE(device->deviceKind, PROFILE);
        QCOMPARE(device->replyState, int(Device::POSITION));
        QCOMPARE(Settings::instance()->device.device_type, int(PROFILE));
        QVERIFY(device->port->portName == sim->linkPath().toStdString());
        // Every position packet is answered with "CT" and moves the height bar.
        QSignalSpy bar(device.get(), &Device::setBarValue);
        // Two position packets sent in one write; the device must separate them and answer each.
        sim->sendRaw(testsupport::replies::position(1000) + testsupport::replies::position(1200));
        QTRY_VERIFY_WITH_TIMEOUT(sim->received.endsWith("PS0CTCT"), kWaitMs);
        QCOMPARE(device->consoleHeight, 1200);
        // The bar shows the inverted height: 65535 - 1200 = 64335.
        QCOMPARE(bar.last().first().toInt(), 65535 - 1200);
    }

    void identificationWaitsForALateReply()
    {
        // Built by hand instead of through connectDevice, so the test itself sends the
        // identification reply.
        sim = std::make_unique<SimulatedInstrument>(SimulatedInstrument::Profilometer);
        QVERIFY(sim->isValid());
        sim->silent = true;
        qputenv(DevicePort::kPortsVariable, sim->linkPath().toLocal8Bit());
        device = std::make_unique<Device>();
        // Only the identification request has gone out; nothing further is sent until a reply
        // arrives.
        QTRY_COMPARE_WITH_TIMEOUT(sim->received, QByteArray("CP"), kWaitMs);
        // The controller answers late and in two pieces.
        const QByteArray reply = testsupport::replies::identification("T46 OK");
        // The first 9 bytes of the reply are not enough: once the simulator is idle the device is
        // still in IDENTIFICATION and has sent no new command.
        sim->sendRaw(reply.left(9));
        QTRY_VERIFY_WITH_TIMEOUT(sim->idle(), kWaitMs);
        QCOMPARE(device->replyState, int(Device::IDENTIFICATION));
        sim->sendRaw(reply.mid(9));
        // The remainder completes the reply and the rest of the profilometer startup follows.
        QTRY_COMPARE_WITH_TIMEOUT(sim->received, QByteArray("CPCMCqPF2PL1PS0"), kWaitMs);
        QCOMPARE(device->deviceKind, PROFILE);
    }

    void identifiesContourographWithStartupSequence_data()
    {
        QTest::addColumn<int>("measurementMode");
        QTest::addColumn<QByteArray>("startup");
        QTest::addColumn<int>("kind");
        // Measurement mode 0 gives "PR0" and plain CONTOUR; mode 2 gives "PR1" and CONTOURPROF.
        QTest::newRow("contour") << 0 << QByteArray("CPPR0COCMSX0") << int(CONTOUR);
        QTest::newRow("contour with roughness sensor")
            << 2 << QByteArray("CPPR1COCMSX0") << int(CONTOURPROF);
    }

    void identifiesContourographWithStartupSequence()
    {
        QFETCH(int, measurementMode);
        QFETCH(QByteArray, startup);
        QFETCH(int, kind);
        // Written before the device exists because the startup sequence and the resulting kind
        // depend on these settings.
        Settings::modify([=](Settings &s) {
            s.device.device_type = CONTOUR;
            s.device.measurement_mode = measurementMode;
        });
        QVERIFY(connectDevice(SimulatedInstrument::Contourograph, "SX0"));
        QCOMPARE(sim->received, startup);
        QCOMPARE(int(device->deviceKind), kind);
        // The parameter reply follows: the contour state is reached.
        QTRY_COMPARE_WITH_TIMEOUT(device->replyState, int(Device::CONTOUR_PACKET), kWaitMs);
    }

    void restartedProgramFindsAStreamingContourograph()
    {
        // A contourograph sends its packets all the time, also while no program listens. The
        // program is started, closed and started again against it: every start finds the line
        // full of packets, the last one cut anywhere, and the controller's reply somewhere
        // among those that follow.
        Settings::modify([](Settings &s) { s.device.device_type = CONTOUR; });
        sim = std::make_unique<SimulatedInstrument>(SimulatedInstrument::Contourograph);
        QVERIFY(sim->isValid());
        // The test expects the compression ratio 1.01 to be derived from these parameters.
        sim->deviceParams = {1010000, 990000, 5, 7};
        qputenv(DevicePort::kPortsVariable, sim->linkPath().toLocal8Bit());
        sim->startStreaming();
        qint64 slowest = 0;
        for (int start = 1; start <= 8; ++start) {
            // Reset to 1.0 before every start so the later comparison proves this start read the
            // parameters again.
            Settings::modify([](Settings &s) { s.calibration.x_axis_compression_ratio = 1.0; });
            // Packets pile up on the line while the program is closed.
            const int streamed = sim->streamedPackets();
            // Waits for at least 20 + start more packets before the device is built, so each start
            // joins the stream at a different point.
            QTRY_VERIFY_WITH_TIMEOUT(sim->streamedPackets() >= streamed + 20 + start, kWaitMs);
            // CP requests already counted from earlier starts; later counts are taken relative to
            // this.
            const int asked = sim->count("CP");
            QElapsedTimer clock;
            clock.start();
            device = std::make_unique<Device>();
            QSignalSpy bar(device.get(), &Device::setBarValue);
            QTRY_VERIFY2_WITH_TIMEOUT(device->replyState == Device::CONTOUR_PACKET,
                                      qPrintable(QStringLiteral("start %1: state %2, %3 x CP")
                                                     .arg(start)
                                                     .arg(device->replyState)
                                                     .arg(sim->count("CP") - asked)),
                                      kWaitMs);
            const qint64 elapsed = clock.elapsed();
            slowest = std::max(slowest, elapsed);
            QCOMPARE(device->deviceKind, CONTOUR);
            // The parameters were found among the packets, and the packets after them are read
            // as the instrument's status.
            COMPARE_REL(Settings::instance()->calibration.x_axis_compression_ratio, 1.01, 1e-12);
            // The bar value may have been emitted before the spy could wait, so an existing
            // emission is accepted first.
            QVERIFY(bar.count() > 0 || bar.wait(kWaitMs));
            QCOMPARE(bar.last().first().toInt(), 500);
            // One "CO" per start, so after start n the simulator has seen it n times.
            QCOMPARE(sim->count("CO"), start);
            // A handful of identification requests, not one for every 20 bytes of packets: the
            // first, and at most one more for every retry interval that the start took.
            const int requests = sim->count("CP") - asked;
            // With a start taking 700 ms and a retry interval of 500 ms, at most 2 + 1 = 3
            // requests pass.
            const int allowed = 2 + int(elapsed / Device::kIdentificationRetryMs);
            QVERIFY2(requests >= 1 && requests <= allowed,
                     qPrintable(QStringLiteral("start %1: %2 x CP in %3 ms")
                                    .arg(start)
                                    .arg(requests)
                                    .arg(elapsed)));
            // The device is destroyed while the simulator keeps streaming, which is the situation
            // the next start must handle.
            device.reset();
        }
        // Only reported, never compared against a limit.
        qInfo("slowest identification: %lld ms", slowest);
    }

    // A contourograph streams its packets at every start of the program; packets whose values
    // spell "OK" lie before and after its reply. It is a contourograph every time: the program
    // sends it no profilometer command.
    void streamingContourographSpellingOkIsAContourograph_data()
    {
        QTest::addColumn<QByteArray>("spelling");
        namespace replies = testsupport::replies;
        // Each row is a packet the simulator streams next to its reply; only its values differ
        // from an ordinary packet.
        QTest::newRow("X of 19 279") << replies::contourPacket(200, 500, 19279, 0, 0);
        QTest::newRow("X of 84 815") << replies::contourPacket(200, 500, 84815, 0, 0);
        QTest::newRow("probe height of 19 279") << replies::contourPacket(19279, 500, 1000, 0, 0);
        QTest::newRow("console height of 19 279") << replies::contourPacket(200, 19279, 1000, 0, 0);
    }

    void streamingContourographSpellingOkIsAContourograph()
    {
        QFETCH(QByteArray, spelling);
        Settings::modify([](Settings &s) { s.device.device_type = CONTOUR; });
        sim = std::make_unique<SimulatedInstrument>(SimulatedInstrument::Contourograph);
        QVERIFY(sim->isValid());
        // The two packets the simulator streams: the one under test and an ordinary one.
        sim->restPackets = {spelling, testsupport::replies::contourPacket(210, 500, 1001, 0, 0)};
        qputenv(DevicePort::kPortsVariable, sim->linkPath().toLocal8Bit());
        sim->startStreaming();
        for (int start = 1; start <= 3; ++start) {
            const int streamed = sim->streamedPackets();
            QTRY_VERIFY_WITH_TIMEOUT(sim->streamedPackets() >= streamed + 20 + start, kWaitMs);
            device = std::make_unique<Device>();
            // Identified one way or the other.
            QTRY_VERIFY_WITH_TIMEOUT(device->replyState == Device::CONTOUR_PACKET
                                         || device->replyState == Device::POSITION,
                                     kWaitMs);
            QCOMPARE(device->deviceKind, CONTOUR);
            QCOMPARE(Settings::instance()->device.device_type, int(CONTOUR));
            // "Cq" belongs to the profilometer startup, so a count of zero shows that startup was
            // never begun.
            QCOMPARE(sim->count("Cq"), 0);
            QCOMPARE(sim->count("CO"), start);
            device.reset();
        }
    }

    void recordsProfilometerTrace_data()
    {
        QTest::addColumn<int>("chunkSize");
        // A chunk size of 0 sends each reply in one write; 7 cuts it into reads of 7 bytes.
        QTest::newRow("whole replies") << 0;
        QTest::newRow("replies split in 7-byte reads") << 7;
    }

    void recordsProfilometerTrace()
    {
        QFETCH(int, chunkSize);
        QVERIFY(connectDevice(SimulatedInstrument::Profilometer, "PS0"));
        sim->chunkSize = chunkSize;
        QSignalSpy stopped(device.get(), &Device::pushButtonStopTrace);
        // Set before startTrace so the device sees a running trace from the first reply.
        trace->runs = true;
        device->startTrace();
        QVERIFY(stopped.wait(kWaitMs));
        // The preview (its last sample fails the look-ahead) was announced point by point and
        // then discarded; the block follows in batches of 100.
        QCOMPARE(points.resets, 1);
        // 1000 points kept after the reset, with x running from 0 to 999 in 10 batches of 100.
        QCOMPARE(points.x.size(), 1000);
        QVERIFY(std::all_of(points.batch.cbegin(), points.batch.cend(),
                            [](int n) { return n == 100; }));
        QCOMPARE(points.x.first(), 0.0);
        QCOMPARE(points.x.last(), 999.0);
        // The second point's value is 37 * 1000 * 1e-8 = 3.7e-4, compared to a relative tolerance
        // of 1e-12.
        COMPARE_REL(points.y[1], 37 * 1000 * 1e-8, 1e-12);
        QVERIFY(!device->traceRuns());
        QCOMPARE(device->replyState, int(Device::POSITION));
        // The panel's stop sent "CC" and "CV" while the trace was still marked as running.
        QTRY_VERIFY_WITH_TIMEOUT(sim->received.endsWith("CSCCCV"), kWaitMs);
    }

    void recordsContourTrace_data()
    {
        QTest::addColumn<int>("chunkSize");
        QTest::addColumn<QByteArray>("junk");
        QTest::newRow("clean line") << 0 << QByteArray();
        // The rows combine packet splitting with junk bytes inserted between packets.
        QTest::newRow("split packets") << 5 << QByteArray();
        QTest::newRow("junk between packets") << 0 << QByteArray("\x00\xff\x13\x5a", 4);
        QTest::newRow("split packets and junk") << 3 << QByteArray("\x07\x00", 2);
    }

    void recordsContourTrace()
    {
        QFETCH(int, chunkSize);
        QFETCH(QByteArray, junk);
        Settings::modify([](Settings &s) { s.device.device_type = CONTOUR; });
        QVERIFY(connectDevice(SimulatedInstrument::Contourograph, "SX0"));
        QTRY_COMPARE_WITH_TIMEOUT(device->replyState, int(Device::CONTOUR_PACKET), kWaitMs);
        sim->chunkSize = chunkSize;
        sim->junk = junk;
        QSignalSpy stopped(device.get(), &Device::pushButtonStopTrace);
        trace->runs = true;
        device->startTrace();
        QVERIFY(stopped.wait(kWaitMs));
        // 40 points from 1000 to 1390, i.e. steps of 10 (1000 + 39 * 10 = 1390).
        QCOMPARE(points.x.size(), 40);
        QCOMPARE(points.x.first(), 1000.0);
        QCOMPARE(points.x.last(), 1390.0);
        QCOMPARE(points.batch.first(), 8);
        // Junk and split reads must neither reorder points nor add spurious ones.
        QVERIFY(std::is_sorted(points.x.cbegin(), points.x.cend()));
        QVERIFY(!device->traceRuns());
        // Alarm 1 is answered with "CA"; the panel's stop then sends "CC" and "CA".
        QTRY_VERIFY_WITH_TIMEOUT(sim->received.endsWith("CSCACCCA"), kWaitMs);
    }

    void calibratesContourographToCompletion()
    {
        Settings::modify([](Settings &s) { s.device.device_type = CONTOUR; });
        QVERIFY(connectDevice(SimulatedInstrument::Contourograph, "SX0"));
        QTRY_COMPARE_WITH_TIMEOUT(device->replyState, int(Device::CONTOUR_PACKET), kWaitMs);
        // Spies set up before calibration starts so that no early emission is missed.
        QSignalSpy loader(device.get(), &Device::openLoader);
        QSignalSpy progress(device.get(), &Device::setStatusProgressBar);
        QSignalSpy normal(device.get(), &Device::normalStatus);
        device->calibration();
        QVERIFY(normal.wait(kWaitMs));
        QCOMPARE(loader.count(), 1);
        QCOMPARE(loader.first().first().toString(), QStringLiteral("Идёт калибровка"));
        // Eight progress updates, the last reporting 100 percent together with the completion
        // text.
        QCOMPARE(progress.count(), 8);
        QCOMPARE(progress.last().at(0).toInt(), 100);
        QCOMPARE(progress.last().at(1).toString(), QStringLiteral("Калибровка завершена"));
        // The calibration ends with "CK" followed by "CA".
        QTRY_VERIFY_WITH_TIMEOUT(sim->received.endsWith("CKCA"), kWaitMs);
    }

    void calibratesProfilometerWithSplitStageText()
    {
        QVERIFY(connectDevice(SimulatedInstrument::Profilometer, "PS0"));
        sim->chunkSize = 4; // "Stage 6" arrives in pieces
        device->calibration();
        QTRY_COMPARE_WITH_TIMEOUT(device->replyState, int(Device::POSITION), kWaitMs);
        // The calibration result is followed by a return to the "PL1" command once the split text
        // has been joined.
        QTRY_VERIFY_WITH_TIMEOUT(sim->received.endsWith("Ka01000PL1"), kWaitMs);
    }

    void reportsEmergencyAlarm()
    {
        Settings::modify([](Settings &s) { s.device.device_type = CONTOUR; });
        QVERIFY(connectDevice(SimulatedInstrument::Contourograph, "SX0"));
        QTRY_COMPARE_WITH_TIMEOUT(device->replyState, int(Device::CONTOUR_PACKET), kWaitMs);
        trace->runs = true;
        QSignalSpy crash(device.get(), &Device::crashDevice);
        // An alarm sent while a trace is marked as running: the device reports the crash, ends the
        // trace and answers with "CA".
        sim->sendContourStatus(0, 4);
        QVERIFY(crash.wait(kWaitMs));
        QVERIFY(!device->traceRuns());
        QTRY_VERIFY_WITH_TIMEOUT(sim->received.endsWith("CA"), kWaitMs);
    }

    void stalledReplyContinuesWhereItStopped()
    {
        Settings::modify([](Settings &s) { s.device.device_type = CONTOUR; });
        QVERIFY(connectDevice(SimulatedInstrument::Contourograph, "SX0"));
        QTRY_COMPARE_WITH_TIMEOUT(device->replyState, int(Device::CONTOUR_PACKET), kWaitMs);
        // The simulator stops after 10 packets of the trace and holds the rest until resume.
        sim->stallAfterPackets = 10;
        trace->runs = true;
        device->startTrace();
        QTRY_COMPARE_WITH_TIMEOUT(points.x.size(), 10, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(sim->idle(), kWaitMs);
        // A pause in the reply does not end the trace.
        QVERIFY(device->traceRuns());
        QSignalSpy stopped(device.get(), &Device::pushButtonStopTrace);
        sim->resume();
        QVERIFY(stopped.wait(kWaitMs));
        // After resuming, all 40 points arrive with none lost or repeated at the pause.
        QCOMPARE(points.x.size(), 40);
        QCOMPARE(points.x.last(), 1390.0);
    }

    void portLossMidTraceKeepsPointsAndReconnects()
    {
        Settings::modify([](Settings &s) { s.device.device_type = CONTOUR; });
        QVERIFY(connectDevice(SimulatedInstrument::Contourograph, "SX0"));
        QTRY_COMPARE_WITH_TIMEOUT(device->replyState, int(Device::CONTOUR_PACKET), kWaitMs);
        // Stalling after 16 packets fixes how many points exist when the line is dropped.
        sim->stallAfterPackets = 16;
        trace->runs = true;
        device->startTrace();
        QTRY_COMPARE_WITH_TIMEOUT(points.x.size(), 16, kWaitMs);

        QSignalSpy lost(device.get(), &Device::deviceLost);
        QSignalSpy stopped(device.get(), &Device::pushButtonStopTrace);
        QSignalSpy opened(device.get(), &Device::deviceOpened);
        sim->dropLine();
        QVERIFY(lost.wait(kWaitMs));
        // The lost link presses stop exactly once, which through connectDevice's connection calls
        // stopTrace.
        QCOMPARE(stopped.count(), 1);
        QVERIFY(!device->traceRuns());
        QCOMPARE(device->replyState, int(Device::IDENTIFICATION));
        QVERIFY(!device->port->isOpen());
        // Points received before the loss are kept, not reset.
        QCOMPARE(points.x.size(), 16);

        // The line comes back behind the same path: the next search opens it and identifies
        // the controller again.
        QElapsedTimer sinceBack;
        QVERIFY(sim->restoreLine());
        sinceBack.start();
        QVERIFY(opened.wait(kWaitMs));
        // The reopening must happen within 2600 ms of the line coming back; the elapsed time is
        // printed on failure.
        QVERIFY2(sinceBack.elapsed() < 2600, qPrintable(QString::number(sinceBack.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(sim->received.endsWith("SX0"), kWaitMs);
        // Exactly two identifications and two "CO": one from the first connection and one after
        // reconnecting.
        QCOMPARE(sim->count("CP"), 2);
        QCOMPARE(sim->count("CO"), 2);
        QCOMPARE(points.x.size(), 16);
    }

    // An operation of the instrument's own (the profilometer's calibration, the contourograph's
    // calibration and centre search) cut by the lost link is told once; one the operator
    // cancelled is not. With the instrument back the operation runs whole and nothing is told.
    void operationEndsWithTheLink_data()
    {
        // Rows cover the profilometer's calibration, the contourograph's calibration and a
        // cancelled centre search.
        QTest::addColumn<bool>("contourograph");
        QTest::addColumn<bool>("centreSearch");
        QTest::addColumn<bool>("cancelled");
        // What the operator is told; empty: nothing.
        QTest::addColumn<QString>("told");
        QTest::newRow("the profilometer's calibration")
            << false << false << false
            << "Калибровка прервана: связь с прибором потеряна. Запустите её ещё раз, когда прибор "
               "снова будет на связи.";
        QTest::newRow("the contourograph's calibration")
            << true << false << false
            << "Калибровка прервана на этапе «Поиск максимума показания датчика»: связь с "
               "прибором потеряна. Запустите её ещё раз, когда прибор снова будет на связи.";
        QTest::newRow("the centre search, cancelled by the operator")
            << true << true << true << QString();
    }

    void operationEndsWithTheLink()
    {
        QFETCH(bool, contourograph);
        QFETCH(bool, centreSearch);
        QFETCH(bool, cancelled);
        QFETCH(QString, told);
        if (contourograph)
            Settings::modify([](Settings &s) { s.device.device_type = CONTOUR; });
        QVERIFY(connectDevice(contourograph ? SimulatedInstrument::Contourograph
                                            : SimulatedInstrument::Profilometer,
                              contourograph ? "SX0" : "PS0"));
        QTRY_COMPARE_WITH_TIMEOUT(device->replyState,
                                  int(contourograph ? Device::CONTOUR_PACKET : Device::POSITION),
                                  kWaitMs);
        const auto start = [&] {
            if (centreSearch)
                device->autoMinMaxCalib();
            else
                device->calibration();
        };
        QSignalSpy cut(device.get(), &Device::operationCut);
        // Two stages come, then nothing.
        sim->stallAfterPackets = 2;
        sim->stallBetweenPackets = true;
        QSignalSpy stages(device.get(), &Device::setStatusProgressBar);
        start();
        // The profilometer's calibration reports no stages, so only the running operation is
        // awaited for it.
        QTRY_VERIFY_WITH_TIMEOUT(device->operation() != Device::Operation::None
                                     && stages.count() == (contourograph ? 2 : 0),
                                 kWaitMs);
        if (cancelled) {
            // Cancelling ends the operation at once, so the later loss of the link has nothing to
            // report.
            device->cancelOperation();
            QVERIFY(device->operation() == Device::Operation::None);
        }
        QSignalSpy lost(device.get(), &Device::deviceLost);
        sim->dropLine();
        QVERIFY(lost.wait(kWaitMs));
        QVERIFY(device->operation() == Device::Operation::None);
        // A cut is reported once, and only for an operation that was still running when the link
        // went.
        QCOMPARE(cut.count(), told.isEmpty() ? 0 : 1);
        if (!told.isEmpty()) {
            QCOMPARE(cut.first().at(0).toString(), QStringLiteral("Калибровка не завершена"));
            QCOMPARE(cut.first().at(1).toString(), told);
        }

        // Back (the search asked for now rather than at its next turn), and whole.
        sim->stallAfterPackets = -1;
        QVERIFY(sim->restoreLine());
        QSignalSpy identified(device.get(), &Device::newDeviceType);
        // Asks the port to search now instead of waiting for its next turn.
        device->port->checkDevice();
        QVERIFY(identified.wait(kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(device->replyState,
                                  int(contourograph ? Device::CONTOUR_PACKET : Device::POSITION),
                                  kWaitMs);
        // The completion signal differs: the contourograph ends with normalStatus and the
        // profilometer with calibrationEnded.
        QSignalSpy ended(device.get(),
                         contourograph ? &Device::normalStatus : &Device::calibrationEnded);
        start();
        QVERIFY(ended.wait(kWaitMs));
        QVERIFY(device->operation() == Device::Operation::None);
        // The count is unchanged, so the completed operation is not reported as cut.
        QCOMPARE(cut.count(), told.isEmpty() ? 0 : 1);
    }
};

// Runs the tests with a non-GUI application, whose event loop delivers the port's signals during
// the waits.
QTEST_GUILESS_MAIN(TestDeviceLink)
#include "tst_DeviceLink.moc"
