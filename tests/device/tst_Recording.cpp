// The recording's table, without a window: from a state and an event to the commands the
// instrument receives, the next state, what the operator is told and what closing would stop.
// The device is a real one on a pseudo-terminal; its replies are fed into the link's receive
// buffer and its commands read off the line. The side that takes the traces is played here: it
// starts every provider on a trace (or holds it unstarted, so that the read never ends), and says
// whether it could take a trace.

#include "core/ContourTrace.h"
#include "core/ProfileTrace.h"
#include "core/Settings.h"
#include "device/Device.h"
#include "device/DeviceDataProvider.h"
#include "device/DevicePort.h"
#include "device/Recording.h"
#include "support/DeviceOnLine.h"
#include "support/SimulatedInstrument.h"
#include "support/TempSettings.h"
#include "support/TestSupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using testsupport::PseudoTerminal;
namespace replies = testsupport::replies;

Q_DECLARE_METATYPE(Recording::State)

namespace {

constexpr int kWaitMs = 10000;
// The samples of the profilometer's block fed here: a block length of 12104 announces 1000.
constexpr int kBlockLength = 12104;
constexpr int kBlockSamples = 1000;

// The side that takes the traces: what it answers, and the traces it starts.
class Taker : public RecordingTaker
{
public:
    QString takeRefusal() const override { return reading; }
    QString additionalTraceRefusal() const override { return noFamily; }

    QString reading;
    QString noFamily;
};

const QString kReading
    = QStringLiteral("Трасса ещё читается. Дождитесь окончания чтения и повторите.");
const QString kNoFamily = QStringLiteral("Нет целой основной трассы.");
const QString kCalibrating
    = QStringLiteral("Идёт калибровка прибора. Дождитесь её окончания и повторите.");
const QString kBusy = QStringLiteral("Прибор занят. Дождитесь окончания его работы и повторите.");
const QString kNothingMeasured = QStringLiteral("Идёт запись трассы: прибор будет остановлен. "
                                                "Измерение ещё не началось, сохранять нечего.");
const QString kKept = QStringLiteral("Идёт запись трассы: прибор будет остановлен, записанное "
                                     "сохранится как трасса, записанная не целиком.");

} // namespace

class TestRecording : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PseudoTerminal> pty;
    std::unique_ptr<Device> device;
    std::unique_ptr<Recording> recording;
    Taker taker;
    // Providers are started on traces of their own unless held; both live to the row's end.
    bool holdProviders = false;
    std::vector<std::unique_ptr<AbstractTrace>> traces;
    std::vector<std::unique_ptr<DataProvider>> providers;
    QStringList told;

    void feed(const QByteArray &bytes) { device->port->receive(bytes); }

    // What the device wrote since the last call, once it has written at least `least` bytes and
    // then nothing more for a moment (the spaced commands of a start take 30 ms).
    QByteArray sent(int least = 0)
    {
        QByteArray all;
        QDeadlineTimer deadline(kWaitMs);
        while (all.size() < least && !deadline.hasExpired()) {
            QTest::qWait(2);
            all += pty->readAvailable();
        }
        for (int quiet = 0; quiet < 4; ++quiet) {
            QTest::qWait(10);
            const QByteArray more = pty->readAvailable();
            if (!more.isEmpty())
                quiet = 0;
            all += more;
        }
        return all;
    }

    void setKind(E_ANALISIS_TYPE kind)
    {
        Settings::modify([kind](Settings &s) {
            s.device.device_type = kind;
            s.device.measurement_mode = 0;
            s.device.trace_length = 4;
        });
        device->deviceKind = kind;
        if (kind == PROFILE) {
            device->replyState = Device::POSITION;
        } else {
            device->replyState = Device::CONTOUR_PACKET;
            device->lastAlarm = 0;
            device->lastStatus = 0;
        }
    }

    // The profilometer's stream from its start: the steps header, ten preview samples, the
    // preview's end marker, the block's three headers and the first `samples` of its block.
    static QByteArray profileStreamTo(int samples)
    {
        QByteArray stream = "ST" + replies::u16le(1000);
        for (int i = 0; i < 10; ++i)
            stream += "B" + replies::u16be(static_cast<quint16>(1000 + i));
        stream += QByteArray("\x00\x00\x00\x01", 4);
        stream += replies::u24be(kBlockLength);
        stream += QByteArray(3, '\x7f') + replies::u24le(1000);
        stream += replies::u16le(1000) + QByteArray(2, '\x00');
        stream += QByteArray(2, '\x55');
        for (int i = 0; i < samples; ++i)
            stream += replies::u16be(static_cast<quint16>(i % 4096));
        return stream;
    }
    static QByteArray profileBlockRest(int from)
    {
        QByteArray rest;
        for (int i = from; i < kBlockSamples; ++i)
            rest += replies::u16be(static_cast<quint16>(i % 4096));
        return rest;
    }

    // The link goes: the port closes, the next write finds it closed, and the search finds no
    // port again.
    void loseLink()
    {
        device->port->setPortLister([] { return QList<SerialPortCandidate>(); });
        device->port->serialPort->close();
        device->moveY(0);
    }

    void take(DataProvider *provider, E_ANALISIS_TYPE kind)
    {
        std::unique_ptr<AbstractTrace> trace;
        if (kind == CONTOUR || kind == CONTOURPROF)
            trace = std::make_unique<ContourTrace>();
        else
            trace = std::make_unique<ProfileTrace>();
        trace->setType(kind);
        if (!holdProviders)
            provider->start(trace.get());
        traces.push_back(std::move(trace));
        providers.emplace_back(provider);
    }

    // Drives the recording into the named state through the events that lead there.
    bool reach(const QString &start)
    {
        if (start == QLatin1String("idle")) {
            setKind(PROFILE);
        } else if (start == QLatin1String("idle, contourograph")) {
            setKind(CONTOUR);
        } else if (start == QLatin1String("idle, file being read")) {
            setKind(PROFILE);
            taker.reading = kReading;
        } else if (start == QLatin1String("idle, contourograph, file being read")) {
            setKind(CONTOUR);
            taker.reading = kReading;
        } else if (start == QLatin1String("idle, no whole main trace")) {
            setKind(PROFILE);
            taker.noFamily = kNoFamily;
        } else if (start == QLatin1String("calibrating")) {
            setKind(PROFILE);
            device->calibration();
        } else if (start == QLatin1String("calibration asked")) {
            setKind(CONTOUR);
            feed(replies::contourPacket(100, 500, 0, 0, 3));
        } else if (start == QLatin1String("busy")) {
            setKind(CONTOUR);
            feed(replies::contourPacket(100, 500, 0, 0, 5));
        } else if (start == QLatin1String("starting")) {
            setKind(PROFILE);
            recording->askTrace();
        } else if (start == QLatin1String("preview")) {
            setKind(PROFILE);
            recording->askTrace();
            if (!QTest::qWaitFor([this] { return recording->state() == Recording::Preview; },
                                 kWaitMs))
                return false;
            feed(QByteArray("ST") + replies::u16le(1000) + "B" + replies::u16be(1000));
        } else if (start == QLatin1String("sample block")) {
            setKind(PROFILE);
            recording->askTrace();
            if (!QTest::qWaitFor([this] { return recording->state() == Recording::Preview; },
                                 kWaitMs))
                return false;
            feed(profileStreamTo(100));
        } else if (start == QLatin1String("sample block, contourograph")) {
            setKind(CONTOUR);
            recording->askTrace();
            if (!QTest::qWaitFor([this] { return recording->state() == Recording::SampleBlock; },
                                 kWaitMs))
                return false;
            for (int i = 0; i < 10; ++i)
                feed(replies::contourPacket(500, 1000, 1000 + 10 * quint32(i), 1, 2));
        } else if (start == QLatin1String("stopping")) {
            if (!reach(QStringLiteral("sample block")))
                return false;
            sent();
            recording->askStop();
        } else if (start == QLatin1String("ended, read not finished")) {
            if (!reach(QStringLiteral("sample block")))
                return false;
            feed(profileBlockRest(100));
        } else {
            return false;
        }
        // Whatever a start sends has gone out before the event.
        if (start != QLatin1String("starting"))
            sent();
        told.clear();
        return true;
    }

    // The event of a row.
    void happen(const QString &event)
    {
        if (event == QLatin1String("trace")) {
            recording->askTrace();
        } else if (event == QLatin1String("additional trace")) {
            recording->askAdditionalTrace();
        } else if (event == QLatin1String("stop")) {
            recording->askStop();
        } else if (event == QLatin1String("close")) {
            recording->close();
        } else if (event == QLatin1String("link lost")) {
            loseLink();
        } else if (event == QLatin1String("calibration's last stage")) {
            feed("Stage 5 done\r\nStage 6 done\r\n");
        } else if (event == QLatin1String("instrument starts")) {
            feed(replies::contourPacket(500, 1000, 1000, 1, 2));
        } else if (event == QLatin1String("instrument stops")) {
            feed(replies::contourPacket(500, 1000, 1100, 0, 1));
        } else if (event == QLatin1String("normal status")) {
            feed(replies::contourPacket(500, 1000, 1100, 0, 0));
        } else if (event == QLatin1String("preview's end")) {
            feed(QByteArray("\x00\x00\x00\x01", 4));
        } else if (event == QLatin1String("block's end")) {
            feed(profileBlockRest(100));
        } else if (event == QLatin1String("no reply to the stop")) {
            QVERIFY(QTest::qWaitFor([this] { return recording->state() != Recording::Stopping; },
                                    3 * Device::kStopReplyTimeoutMs));
        } else if (event == QLatin1String("read ends")) {
            feed(profileBlockRest(100));
            QVERIFY(
                QTest::qWaitFor([this] { return recording->state() == Recording::Idle; }, kWaitMs));
        } else {
            QFAIL(qPrintable(QStringLiteral("no such event: ") + event));
        }
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Recording::State>("Recording::State");
        qRegisterMetaType<E_ANALISIS_TYPE>("E_ANALISIS_TYPE");
    }

    void init()
    {
        testsupport::resetSettings();
        pty = std::make_unique<PseudoTerminal>();
        QVERIFY(pty->isOpen());
        device = std::make_unique<Device>();
        QVERIFY(testsupport::openDeviceOnLine(*device, *pty, kWaitMs));
        QCOMPARE(sent(2), QByteArray("CP"));
        recording = std::make_unique<Recording>(device.get());
        recording->setTaker(&taker);
        recording->setTraceSettings({0, 2, 4});
        connect(recording.get(), &Recording::newTrace, this, &TestRecording::take);
        connect(recording.get(), &Recording::told, this,
                [this](const QString &, const QString &text) { told << text; });
        taker = Taker();
        holdProviders = false;
    }

    void cleanup()
    {
        providers.clear();
        traces.clear();
        recording.reset();
        device.reset();
        pty.reset();
    }

    void table_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QByteArray>("commands");
        QTest::addColumn<Recording::State>("next");
        QTest::addColumn<QString>("toldText");
        // What the exit question says of the recording after the event.
        QTest::addColumn<QString>("question");

        using R = Recording;
        const QByteArray start = "PS0PF3PL4CS";
        const QByteArray settings = "PS0PF3PL4";
        // Starts.
        QTest::newRow("idle: trace") << "idle"
                                     << "trace" << start << R::Preview << "" << kNothingMeasured;
        QTest::newRow("idle: additional trace")
            << "idle"
            << "additional trace" << start << R::Preview << "" << kNothingMeasured;
        QTest::newRow("file being read: trace refused")
            << "idle, file being read"
            << "trace" << QByteArray() << R::Idle << kReading << "";
        QTest::newRow("no whole main trace: additional trace refused")
            << "idle, no whole main trace"
            << "additional trace" << QByteArray() << R::Idle << kNoFamily << "";
        QTest::newRow("no whole main trace: trace")
            << "idle, no whole main trace"
            << "trace" << start << R::Preview << "" << kNothingMeasured;
        QTest::newRow("calibrating: trace refused")
            << "calibrating"
            << "trace" << QByteArray() << R::Calibrating << kCalibrating << "";
        QTest::newRow("calibrating: additional trace refused")
            << "calibrating"
            << "additional trace" << QByteArray() << R::Calibrating << kCalibrating << "";
        QTest::newRow("calibrating: its last stage")
            << "calibrating"
            << "calibration's last stage" << QByteArray("PL4") << R::Idle << ""
            << "";
        QTest::newRow("calibration asked: trace runs it")
            << "calibration asked"
            << "trace" << QByteArray("SX0PF3PL4CK") << R::Idle << ""
            << "";
        QTest::newRow("busy: trace refused") << "busy"
                                             << "trace" << QByteArray() << R::Busy << kBusy << "";
        QTest::newRow("busy: normal status") << "busy"
                                             << "normal status" << QByteArray() << R::Idle << ""
                                             << "";
        QTest::newRow("contourograph idle: the instrument starts")
            << "idle, contourograph"
            << "instrument starts" << QByteArray("SX0PF3PL4CS") << R::SampleBlock << "" << kKept;
        QTest::newRow("file being read: the instrument's start is stopped")
            << "idle, contourograph, file being read"
            << "instrument starts" << QByteArray("CCCA") << R::Idle << kReading << "";
        // A start under way.
        QTest::newRow("starting: stop") << "starting"
                                        << "stop" << QByteArray("PS0") << R::Idle << ""
                                        << "";
        // The speed, written on the next pass of the event loop, finds the port closed.
        QTest::newRow("starting: link lost") << "starting"
                                             << "link lost" << QByteArray() << R::Idle << ""
                                             << "";
        QTest::newRow("starting: close") << "starting"
                                         << "close" << QByteArray("PS0") << R::Idle << ""
                                         << "";
        // The preview.
        QTest::newRow("preview: trace sends the settings only")
            << "preview"
            << "trace" << settings << R::Preview << "" << kNothingMeasured;
        QTest::newRow("preview: its end")
            << "preview"
            << "preview's end" << QByteArray() << R::SampleBlock << "" << kNothingMeasured;
        QTest::newRow("preview: stop")
            << "preview"
            << "stop" << QByteArray("CCCV") << R::Stopping << "" << kNothingMeasured;
        QTest::newRow("preview: link lost") << "preview"
                                            << "link lost" << QByteArray() << R::EndedCut << ""
                                            << "";
        QTest::newRow("preview: close") << "preview"
                                        << "close" << QByteArray("CCCV") << R::EndedCut << ""
                                        << "";
        // The sample block.
        QTest::newRow("sample block: close") << "sample block"
                                             << "close" << QByteArray("CCCV") << R::EndedCut << ""
                                             << "";
        QTest::newRow("sample block: link lost") << "sample block"
                                                 << "link lost" << QByteArray() << R::EndedCut << ""
                                                 << "";
        QTest::newRow("sample block: its end")
            << "sample block"
            << "block's end" << QByteArray("CCCV") << R::EndedWhole << ""
            << "";
        QTest::newRow("sample block: additional trace sends the settings only")
            << "sample block"
            << "additional trace" << settings << R::SampleBlock << "" << kKept;
        QTest::newRow("contour points: the instrument stops")
            << "sample block, contourograph"
            << "instrument stops" << QByteArray("CACCCA") << R::EndedWhole << ""
            << "";
        QTest::newRow("contour points: normal status")
            << "sample block, contourograph"
            << "normal status" << QByteArray() << R::EndedWhole << ""
            << "";
        QTest::newRow("contour points: the operator's stop")
            << "sample block, contourograph"
            << "stop" << QByteArray("CCCA") << R::EndedWhole << ""
            << "";
        // After a stop, and at the end.
        QTest::newRow("stopping: the block's end")
            << "stopping"
            << "block's end" << QByteArray() << R::EndedWhole << ""
            << "";
        QTest::newRow("stopping: no reply")
            << "stopping"
            << "no reply to the stop" << QByteArray() << R::EndedCut << ""
            << "";
        QTest::newRow("ended, read not finished: trace refused")
            << "ended, read not finished"
            << "trace" << QByteArray() << R::EndedWhole << kReading << "";
        // The stop answered with the block, and the window has the trace.
        QTest::newRow("sample block: the read ends")
            << "sample block"
            << "read ends" << QByteArray("CCCV") << R::Idle << ""
            << "";
    }

    void table()
    {
        QFETCH(QString, start);
        QFETCH(QString, event);
        QFETCH(QByteArray, commands);
        QFETCH(Recording::State, next);
        QFETCH(QString, toldText);
        QFETCH(QString, question);
        // A recording that ends waits for the window to finish its read: the read is held here,
        // so that the state is seen before it.
        holdProviders = next == Recording::EndedWhole || next == Recording::EndedCut;
        QVERIFY2(reach(start), qPrintable(start));
        happen(event);
        QCOMPARE(sent(commands.size()), commands);
        QCOMPARE(Recording::stateName(recording->state()), Recording::stateName(next));
        QCOMPARE(told, toldText.isEmpty() ? QStringList() : QStringList {toldText});
        QCOMPARE(recording->closeQuestion(), question);
    }

    // What a recording that ended before its measurement is told by, and what one cut short
    // keeps.
    void endsOfARecording_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("measured");
        QTest::addColumn<QString>("interruption");
        const QString interrupted = QStringLiteral("Трасса прервана до начала измерения");
        QTest::newRow("link lost in the preview")
            << "preview"
            << "link lost" << false << interrupted + QStringLiteral(": связь с прибором потеряна");
        QTest::newRow("closed in the preview") << "preview"
                                               << "close" << false << interrupted;
        QTest::newRow("link lost in the block")
            << "sample block"
            << "link lost" << true << interrupted + QStringLiteral(": связь с прибором потеряна");
        QTest::newRow("closed in the block") << "sample block"
                                             << "close" << true << interrupted;
    }

    void endsOfARecording()
    {
        QFETCH(QString, start);
        QFETCH(QString, event);
        QFETCH(bool, measured);
        QFETCH(QString, interruption);
        QVERIFY(reach(start));
        QSignalSpy finished(providers.back().get(), &DataProvider::dataReadFinished);
        happen(event);
        QVERIFY(finished.count() == 1 || finished.wait(kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(recording->state(), Recording::Idle, kWaitMs);
        QCOMPARE(providers.back()->lastResult(), measured);
        QCOMPARE(recording->interruptionText(), interruption);
        if (measured) {
            // The 100 samples that came, of the 1000 the block announced.
            const std::optional<TraceCut> cut = providers.back()->cut();
            QVERIFY(cut.has_value());
            QCOMPARE(cut->arrived, 100);
            QCOMPARE(cut->expected, kBlockSamples);
        }
    }

    // A trace that starts while an earlier one's read is still going (the instrument was busy in
    // between, and the side that takes the traces says it can take one) gets a provider of its
    // own: the earlier one stays with its read.
    void eachTraceGetsItsOwnProvider()
    {
        holdProviders = true;
        QVERIFY(reach(QStringLiteral("ended, read not finished")));
        QCOMPARE(recording->state(), Recording::EndedWhole);
        device->handleAlarmByte(5, 0);
        QCOMPARE(recording->state(), Recording::Busy);
        device->handleAlarmByte(0, 0);
        QCOMPARE(recording->state(), Recording::Idle);
        recording->askTrace();
        QTRY_COMPARE_WITH_TIMEOUT(recording->state(), Recording::Preview, kWaitMs);
        QCOMPARE(providers.size(), size_t(2));
        QVERIFY(providers.front().get() != providers.back().get());
        QCOMPARE(recording->provider(), providers.back().get());
    }

    // A jog whose stop never reached the instrument (its key released while the link was down)
    // is stopped when the instrument is identified again; one whose key is still held is not.
    void jogStoppedWhenTheInstrumentIsBack_data()
    {
        QTest::addColumn<bool>("releasedWhileDown");
        QTest::addColumn<QByteArray>("afterIdentification");
        QTest::newRow("released while the link was down") << true << QByteArray("DZ0");
        QTest::newRow("still held") << false << QByteArray();
    }

    void jogStoppedWhenTheInstrumentIsBack()
    {
        QFETCH(bool, releasedWhileDown);
        QFETCH(QByteArray, afterIdentification);
        setKind(PROFILE);
        recording->jog(Recording::AxisZ, 1);
        QCOMPARE(sent(3), QByteArray("DZ+"));
        QSignalSpy lost(device.get(), &Device::deviceLost);
        QSignalSpy opened(device.get(), &Device::deviceOpened);
        device->port->serialPort->close();
        if (releasedWhileDown)
            recording->jog(Recording::AxisZ, 0);
        else
            device->moveY(0);
        QCOMPARE(lost.count(), 1);
        // The link's search opens the line again (asked for now rather than at its next turn)
        // and identifies the instrument.
        device->port->checkDevice();
        QVERIFY(opened.count() == 1 || opened.wait(kWaitMs));
        QCOMPARE(sent(2), QByteArray("CP"));
        QSignalSpy identified(device.get(), &Device::newDeviceType);
        feed(replies::identification("OK"));
        QCOMPARE(identified.count(), 1);
        // The set-up, then the stop owed.
        const QByteArray setUp = sent();
        QVERIFY2(setUp.startsWith("CM"), setUp.constData());
        QCOMPARE(setUp.count("DZ0"), afterIdentification.isEmpty() ? 0 : 1);
        QVERIFY2(setUp.endsWith("PS0" + afterIdentification), setUp.constData());
        if (!releasedWhileDown) {
            // The held key's release stops the motion now that the link is back.
            recording->jog(Recording::AxisZ, 0);
            QCOMPARE(sent(3), QByteArray("DZ0"));
        }
    }
};

QTEST_GUILESS_MAIN(TestRecording)
#include "tst_Recording.moc"
