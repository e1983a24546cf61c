// The reply parser and the commands, driven state by state. Replies are fed straight into the
// link's receive buffer; commands go out over a pseudo-terminal whose near side the test reads.

#include "core/Settings.h"
#include "device/Device.h"
#include "device/DevicePort.h"
#include "support/DeviceOnLine.h"
#include "support/SimulatedInstrument.h"
#include "support/TempSettings.h"
#include "support/TestSupport.h"
#include "support/TraceHolderStandIn.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using testsupport::PseudoTerminal;
namespace replies = testsupport::replies;

namespace {

// Bound on every wait in this file. The polling loops return as soon as their condition holds, so
// the full bound is spent only when a check is about to fail.
constexpr int kWaitMs = 5000;

// Renders each captured dataRecieved emission as "a/b/c/n": the first three arguments as doubles
// with up to ten significant digits, the fourth as an int. A whole run of points then compares as
// one string. No emissions give an empty string, which matches the default QString used in the
// data tables.
QString pointsText(const QSignalSpy &spy)
{
    QStringList parts;
    // at(0) to at(3) rely on the arguments arriving in the order the signal declares them.
    for (const QList<QVariant> &args : spy)
        parts << QStringLiteral("%1/%2/%3/%4")
                     .arg(args.at(0).toDouble(), 0, 'g', 10)
                     .arg(args.at(1).toDouble(), 0, 'g', 10)
                     .arg(args.at(2).toDouble(), 0, 'g', 10)
                     .arg(args.at(3).toInt());
    // Points stay in emission order, so a missing, extra or reordered point changes the string.
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Each test gets a fresh Device that init() opens on its own pseudo-terminal. Tests set parser
// fields such as replyState directly, push reply bytes with feed(), and read back the commands the
// device wrote with sent(). Because sent() also drains the line, each later check sees only newer
// output.
class TestDeviceProtocol : public QObject
{
    Q_OBJECT

private:
    // Created in init() and released in cleanup(), so bytes left on one test's line never reach
    // the next test.
    std::unique_ptr<PseudoTerminal> pty;
    // Declared after pty, but cleanup() releases both explicitly in its own order rather than
    // relying on member destruction order.
    std::unique_ptr<Device> device;
    // The recording's word on whether a trace runs.
    std::unique_ptr<testsupport::TraceHolderStandIn> trace;

    // Everything the device has written since the last call: a marker is sent last and the line
    // is read until it arrives. The marker is the stop command twice, since the device's own
    // commands may begin with one stop (a read that ends there is not the end).
    QByteArray sent()
    {
        // Static, so every call compares and chops the same bytes.
        static const QByteArray marker("DZ0DZ0");
        // The two stops join the same send queue as the commands under test, so they reach the
        // line after everything written before this call. The "several in one pass keep their
        // order" row depends on that queue order.
        device->moveZ(0);
        device->moveZ(0);
        QByteArray all;
        QDeadlineTimer deadline(kWaitMs);
        // Polls in 1 ms steps and accumulates, because the line may deliver the bytes across
        // several reads.
        while (!all.endsWith(marker) && !deadline.hasExpired()) {
            QTest::qWait(1);
            all += pty->readAvailable();
        }
        // On a timeout, whatever did arrive is returned behind a prefix, so the failing QCOMPARE
        // shows those bytes rather than an empty array.
        if (!all.endsWith(marker))
            return QByteArray("<line timed out>") + all;
        // Only the trailing marker is removed. A stop written by the command under test stays in
        // the result, even a stop that opens the result.
        all.chop(marker.size());
        return all;
    }

    // Skips the serial line entirely. Each test checks state right after feed() returns, so the
    // parse must run within this call, as DevicePort's receive does for the parser set on it.
    void feed(const QByteArray &bytes) { device->port->receive(bytes); }

    // The device as a contourograph in its finishing mode, at rest and awaiting its packets.
    void contourographAtRest()
    {
        // Both the stored settings and the device's own fields are set. The parser reads
        // deviceKind, while startTrace reads the stored device type and measurement mode (as the
        // command rows show).
        Settings::modify([](Settings &s) {
            s.device.device_type = CONTOUR;
            s.device.measurement_mode = 0;
        });
        device->deviceKind = CONTOUR;
        // The parser then expects 14-byte contour packets.
        device->replyState = Device::CONTOUR_PACKET;
        // With the alarm and status at 0, a packet that also carries 0 and 0 is no change and
        // triggers no reaction. Reactions fire only on changes, as alarmReactsToChangesOnly shows.
        device->lastAlarm = 0;
        device->lastStatus = 0;
    }

private slots:
    void init()
    {
        // Settings are reset before the device is made, so every test starts from the same
        // calibration, device type and pressing values. deviceParamsAllOrNothing and the command
        // rows compare against those defaults.
        testsupport::resetSettings();
        pty = std::make_unique<PseudoTerminal>();
        QVERIFY(pty->isOpen());
        device = std::make_unique<Device>();
        // Built from the device after it exists, and released before it in cleanup().
        trace = std::make_unique<testsupport::TraceHolderStandIn>(*device);
        // Opening the device on the line sends the identification request. Checking that exactly
        // "CP" went out also drains the line, so each test's first sent() starts empty.
        QVERIFY(testsupport::openDeviceOnLine(*device, *pty, kWaitMs));
        QCOMPARE(sent(), QByteArray("CP"));
    }

    void cleanup()
    {
        // Released in reverse order of creation. trace goes first because it was built from the
        // device, then the device with its port, and last the line the port had open.
        trace.reset();
        device.reset();
        pty.reset();
    }

    void tables()
    {
        // Expected packet length for each replyState value. State 7 is absent because its length
        // is derived from the block length (see blockHeaderSetsBlockLength). State 10, reached
        // after the parameter marker, reads 120 bytes.
        const QMap<int, int> lengths = {{0, 20}, {1, 3}, {2, 4}, {3, 4},    {4, 3},  {5, 6},
                                        {6, 4},  {8, 1}, {9, 3}, {10, 120}, {11, 14}};
        for (auto it = lengths.cbegin(); it != lengths.cend(); ++it)
            QCOMPARE(kPacketLength.value(it.key()), it.value());
        // The speed labels end in a Latin "c".
        QCOMPARE(kSpeedNames.size(), size_t(4));
        QCOMPARE(kSpeedNames.at(0), QString::fromUtf8("0.25 \xd0\xbc\xd0\xbc/c"));
        QCOMPARE(kSpeedNames.at(3), QString::fromUtf8("2.00 \xd0\xbc\xd0\xbc/c"));
    }

    // --- framing ---------------------------------------------------------------------------

    void framing_data()
    {
        // Per row: the parser state set before feeding, the bytes fed, the state expected
        // afterwards, the bytes left unparsed, the points as pointsText renders them, and the
        // commands sent() must read back.
        QTest::addColumn<int>("state");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("stateAfter");
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("points");
        QTest::addColumn<QByteArray>("commands");

        // Eight position packets, with heights 0, 100, …, 700. Each one is answered with one "CT",
        // hence "CT" repeated eight times. The trailing "Z" is shorter than the 3-byte position
        // packet, so one byte is left.
        QByteArray positions;
        for (int i = 0; i < 8; ++i)
            positions += replies::position(static_cast<quint16>(100 * i));
        // The state stays 1 throughout, since position packets keep arriving in the same state.
        QTest::newRow("8 position packets and a byte")
            << 1 << positions + "Z" << 1 << 1 << QString() << QByteArray("CT").repeated(8);
        // The two leading bytes are discarded until a packet lines up. Nothing is left, and the
        // single packet is answered with one "CT".
        QTest::newRow("position resynchronises on Z")
            << 1 << QByteArray("\x00\x13", 2) + replies::position(16) << 1 << 0 << QString()
            << QByteArray("CT");
        // Two samples go in, but only the first becomes a point. The end marker moves the parser
        // from preview (2) to state 4 with nothing left.
        QTest::newRow("preview sample, broken sample, end marker")
            << 2 << QByteArray::fromHex("420A1B422C3D00000001") << 4 << 0 << "2587/0/0/1"
            << QByteArray();
        // The first sample's point is emitted once the next sample's leading byte has arrived, and
        // that byte stays in the buffer (left 1).
        QTest::newRow("preview waits for the next sample's B")
            << 2 << QByteArray::fromHex("420A1B42") << 2 << 1 << "2587/0/0/1" << QByteArray();
        // A sample whose value ends in zero bytes runs into the end marker: the marker must
        // still be found, or the trace's block is read as preview.
        QTest::newRow("end marker after a sample ending in 00")
            << 2 << QByteArray::fromHex("420A0000000001") << 4 << 0 << QString() << QByteArray();
        // As in the row above, the parser must reach state 4 with the buffer empty, whatever zero
        // bytes precede the marker.
        QTest::newRow("end marker after a sample of 0")
            << 2 << QByteArray::fromHex("42000000000001") << 4 << 0 << QString() << QByteArray();
        QTest::newRow("end marker after a broken marker")
            << 2 << QByteArray::fromHex("00000000000001") << 4 << 0 << QString() << QByteArray();
        // The 4-byte steps header moves state 3 to 2. The next three rows show that a junk byte, a
        // doubled leading byte and the tail of a position packet are all dropped before it.
        QTest::newRow("steps header")
            << 3 << QByteArray::fromHex("5354E803") << 2 << 0 << QString() << QByteArray();
        QTest::newRow("steps header after junk")
            << 3 << QByteArray::fromHex("005354E803") << 2 << 0 << QString() << QByteArray();
        QTest::newRow("steps header behind an S")
            << 3 << QByteArray::fromHex("535354E803") << 2 << 0 << QString() << QByteArray();
        QTest::newRow("steps header behind a position packet ending in S")
            << 3 << QByteArray::fromHex("5A01535354E803") << 2 << 0 << QString() << QByteArray();
        // Three bytes of block length are read, moving state 4 to 5 with nothing left.
        QTest::newRow("block length")
            << 4 << QByteArray::fromHex("002F48") << 5 << 0 << QString() << QByteArray();
        // The 6-byte sample-scale header moves state 5 to 6.
        QTest::newRow("sample scale")
            << 5 << QByteArray::fromHex("7F7F7FE80300") << 6 << 0 << QString() << QByteArray();
        // Three marker bytes move state 9 to 10. The missed marker in the next row keeps state 9,
        // and all three of its bytes are consumed.
        QTest::newRow("parameter marker")
            << 9 << QByteArray("AAA") << 10 << 0 << QString() << QByteArray();
        QTest::newRow("parameter marker missed")
            << 9 << QByteArray("AAB") << 9 << 0 << QString() << QByteArray();
        // A profilometer moves straight to position packets (state 1) and is configured with the
        // five commands shown.
        QTest::newRow("identification of a profilometer")
            << 0 << replies::identification("xOKx") << 1 << 0 << QString()
            << QByteArray("CMCqPF2PL1PS0");
        // The contourograph's text is its reply; "OK" may be any packet's bytes.
        QTest::newRow("identification naming both kinds is the contourograph's")
            << 0 << replies::identification("OK Vexa_526_R1") << 9 << 0 << QString()
            << QByteArray("PR0COCMSX0");
        // A contourograph goes to the parameter marker (state 9), which precedes its 120-byte
        // parameter block, and gets its own four commands.
        QTest::newRow("identification of a contourograph")
            << 0 << replies::identification("Vexa_526_R1") << 9 << 0 << QString()
            << QByteArray("PR0COCMSX0");
        // An unknown reply is asked again a moment later (identificationAsksAgainAtABoundedRate).
        QTest::newRow("unknown identification")
            << 0 << replies::identification("hello") << 0 << 0 << QString() << QByteArray();
        // Like the unknown reply above, this stays in state 0 and sends nothing at once. The
        // repeated "CP" comes only after a delay, which identificationAsksAgainAtABoundedRate
        // measures.
        QTest::newRow("identification is case-sensitive")
            << 0 << replies::identification("ok") << 0 << 0 << QString() << QByteArray();
    }

    void framing()
    {
        QFETCH(int, state);
        QFETCH(QByteArray, input);
        QFETCH(int, stateAfter);
        QFETCH(int, left);
        QFETCH(QString, points);
        QFETCH(QByteArray, commands);
        // The row's state is forced directly, so each framing rule is tested without walking
        // through identification first.
        device->replyState = state;
        // steps is 1, so a preview point's X is progress × 500 / 12.5 × 1000 = progress × 40 000.
        // For the first sample of a preview, progress is 0, giving the 0 in "2587/0/0/1".
        device->steps = 1;
        QSignalSpy data(device.get(), &Device::dataRecieved);
        feed(input);
        QCOMPARE(device->replyState, stateAfter);
        // Counts the bytes still in the link's buffer, i.e. a partial packet the parser is waiting
        // to complete.
        QCOMPARE(device->port->available(), left);
        QCOMPARE(pointsText(data), points);
        // Also proves that rows expecting no commands wrote none.
        QCOMPARE(sent(), commands);
    }

    // A contourograph that streams its packets before the program has asked: the reply to "CP"
    // lies anywhere among them, also across the 20-byte identification windows.
    void identificationFoundAmongStreamedPackets_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("readSize");
        // Every alignment of the reply to the windows, behind at least one window of packets.
        for (int before = 20; before < 40; ++before)
            QTest::addRow("reply after %d bytes", before) << before << 7;
        // The 33-byte tail cuts through a packet, and byte-by-byte reads test that the parser
        // holds state across single-byte reads.
        QTest::newRow("byte by byte") << 33 << 1;
        // One read larger than the whole stream gives the parser everything in one pass.
        QTest::newRow("in one read") << 37 << 4096;
    }

    void identificationFoundAmongStreamedPackets()
    {
        QFETCH(int, before);
        QFETCH(int, readSize);
        QByteArray packets;
        for (int i = 0; i < 3; ++i)
            packets += replies::contourPacket(200 + i, 500, 1000, 0, 0);
        // The last `before` bytes of three contour packets, then the reply, then three more whole
        // packets. With before from 20 to 39, the reply starts at every offset against the 20-byte
        // identification window (kPacketLength[0]).
        const QByteArray stream = packets.right(before)
            + replies::identification(Device::kContourographIdentification) + packets;
        // Cuts the stream into reads of readSize bytes. The last read may be shorter.
        for (int at = 0; at < stream.size(); at += readSize)
            feed(stream.mid(at, readSize));
        QCOMPARE(device->deviceKind, CONTOUR);
        // Identification is the state for a contourograph at the parameter marker, whatever the
        // trailing packets hold.
        QCOMPARE(device->replyState, int(Device::PARAMS_MARKER));
        // No identification request for the windows of packets before the reply.
        QCOMPARE(sent(), QByteArray("PR0COCMSX0"));
    }

    // A contourograph that streams its packets is a contourograph, also when the values of the
    // packets around its reply spell "OK" (an X of 19 279 is 4F 4B 00): "OK" counts only in a
    // reply. The stream may begin anywhere in a packet, a packet may be cut short by the next,
    // and the reply may lie next to the packet of the two bytes.
    void identificationTakesOkOnlyFromAReply_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("kind");
        // X runs 1000 + i, so no plain packet spells the two bytes.
        const auto plain = [](int i) {
            return replies::contourPacket(200 + i, 500, 1000 + i, 0, 0);
        };
        // The genuine contourograph reply, placed among packets whose values may imitate "OK".
        const QByteArray reply = replies::identification(Device::kContourographIdentification);
        // 84 815 is 65 536 + 19 279, so its low two bytes are the same as 19 279's. Only the third
        // byte differs.
        const QList<QPair<const char *, QByteArray>> spelling {
            {"X of 19 279", replies::contourPacket(200, 500, 19279, 0, 0)},
            {"X of 84 815", replies::contourPacket(200, 500, 84815, 0, 0)},
            {"probe height of 19 279", replies::contourPacket(19279, 500, 1000, 0, 0)},
            {"console height of 19 279", replies::contourPacket(200, 19279, 1000, 0, 0)},
            {"status and alarm bytes", replies::contourPacket(200, 500, 1000, 0x4F, 0x4B)},
        };
        // Each spelling is placed six ways around the reply: before it, after it, on both sides,
        // cut to 12 bytes, and with its first byte dropped, the reply coming next or one packet
        // later.
        for (const auto &[name, ok] : spelling) {
            QTest::addRow("%s before the reply", name)
                << plain(1) + plain(2) + ok + reply + plain(3) + plain(4) << int(CONTOUR);
            QTest::addRow("%s after the reply", name)
                << plain(1) + plain(2) + reply + ok + plain(3) << int(CONTOUR);
            QTest::addRow("%s on both sides of the reply", name)
                << plain(1) + ok + reply + ok + ok + plain(2) << int(CONTOUR);
            QTest::addRow("%s cut short before the reply", name)
                << plain(1) + ok.left(12) + plain(2) + reply + plain(3) << int(CONTOUR);
            QTest::addRow("%s, its tail first, the reply after a packet", name)
                << ok.mid(1) + plain(1) + reply + plain(2) << int(CONTOUR);
            QTest::addRow("%s, its tail first, the reply next", name)
                << ok.mid(1) + reply + plain(1) + plain(2) << int(CONTOUR);
        }
        // The profilometer's reply stays its reply, whatever stands before it.
        QTest::newRow("profilometer") << replies::identification("T46 OK") << int(PROFILE);
        // Its reply cut by the 20-byte windows is seen whole with the reply to the next "CP".
        QTest::newRow("profilometer behind a position packet") << replies::position(0x1234)
                + replies::identification("T46 OK").repeated(2) << int(PROFILE);
        // The profilometer reply stays a profilometer reply even when it holds the byte that opens
        // a preview sample.
        QTest::newRow("profilometer whose reply holds a B")
            << replies::identification("B46 OK") << int(PROFILE);
    }

    void identificationTakesOkOnlyFromAReply()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, kind);
        // The contourograph's stream as the line may deliver it: from any of its first 14 bytes
        // on, in one read or in reads of a few bytes.
        const int starts = kind == CONTOUR ? 14 : 1;
        // A contourograph stream is started at each of its first 14 offsets, one packet's length.
        // A profilometer stream is started only at 0.
        for (int from = 0; from < starts; ++from) {
            // Each start is tried in one large read and in 5-byte reads, which split both packets
            // and the 20-byte windows.
            for (const int readSize : {4096, 5}) {
                // Each pass begins with openDevice(), so no state from the previous pass carries
                // over.
                device->openDevice();
                // Set to the wrong kind, so a pass that never decides the kind fails the check
                // below.
                device->deviceKind = kind == PROFILE ? CONTOUR : PROFILE;
                const QByteArray part = stream.mid(from);
                for (int at = 0; at < part.size(); at += readSize)
                    feed(part.mid(at, readSize));
                // Names the start offset and read size in the failure message, since one test
                // covers 28 such passes.
                const QByteArray where = "from byte " + QByteArray::number(from) + " in reads of "
                    + QByteArray::number(readSize);
                QVERIFY2(device->deviceKind == kind, where);
                QVERIFY2(device->replyState
                             == (kind == PROFILE ? Device::POSITION : Device::PARAMS_MARKER),
                         where);
            }
        }
    }

    void identificationAsksAgainAtABoundedRate()
    {
        // A hundred replies without a known text arrive at once: they are answered with one
        // "CP", a moment later, not with a hundred.
        QElapsedTimer clock;
        clock.start();
        // A hundred 20-byte unknown replies, arriving in a single feed.
        feed(replies::identification("hello").repeated(100));
        QByteArray line;
        QVERIFY(QTest::qWaitFor(
            [&] {
                line += pty->readAvailable();
                return line.contains("CP");
            },
            kWaitMs));
        // 20 ms of slack on the lower bound. The retry must not go out immediately.
        QVERIFY2(clock.elapsed() >= Device::kIdentificationRetryMs - 20,
                 qPrintable(QString::number(clock.elapsed())));
        // Two more retry periods pass, and still only one "CP" may have been written.
        QTest::qWait(2 * Device::kIdentificationRetryMs);
        line += pty->readAvailable();
        QCOMPARE(line, QByteArray("CP"));
        // The device is still waiting for an identification reply.
        QCOMPARE(device->replyState, int(Device::IDENTIFICATION));

        // The reply to it, behind a stray byte, has its text cut by the windows: it is found.
        feed("#" + QByteArray("T46 OK").rightJustified(20, ' ') + QByteArray(19, '#'));
        // 1 + 20 + 19 = 40 bytes. Because of the leading "#", the windows cover bytes 0–19 and
        // 20–39. The right-justified text occupies bytes 15–20, so "T46 O" falls in the first
        // window and "K" in the second. The reply must still be recognised as a profilometer.
        QCOMPARE(device->deviceKind, PROFILE);
        // The same configuration commands as the profilometer row of framing_data.
        QCOMPARE(sent(), QByteArray("CMCqPF2PL1PS0"));
        // Nothing more is asked once the instrument is known.
        QTest::qWait(Device::kIdentificationRetryMs + 50);
        // Waits past one retry period to show no further "CP" goes out once the kind is known.
        QVERIFY(!pty->readAvailable().contains("CP"));
    }

    void positionPacketMovesTheBar()
    {
        device->replyState = Device::POSITION;
        QSignalSpy bar(device.get(), &Device::setBarValue);
        feed(replies::position(0x1234));
        QCOMPARE(bar.count(), 1);
        // The bar is inverted: 65535 − 0x1234 = 65535 − 4660 = 60875. consoleHeight keeps the raw
        // 4660.
        QCOMPARE(bar.first().first().toInt(), 65535 - 0x1234);
        QCOMPARE(device->consoleHeight, 0x1234);
    }

    void previewEndMarkerResets()
    {
        device->replyState = Device::PREVIEW;
        QSignalSpy reset(device.get(), &Device::dataReset);
        // The preview end marker alone, in preview state, emits dataReset once.
        feed(QByteArray::fromHex("00000001"));
        QCOMPARE(reset.count(), 1);
    }

    void previewXUsesSteps()
    {
        device->replyState = Device::STEPS_HEADER;
        QSignalSpy data(device.get(), &Device::dataRecieved);
        // The header sets steps to 4, then three samples follow. Applying the formula below with
        // steps 4: the first point has progress 0 and X 0; the second has progress 1 and X 1 × 500
        // / 12.5 / 4 × 1000 = 10 000. The third sample waits for a following sample, so only two
        // points appear.
        feed("ST" + replies::u16le(4) + QByteArray::fromHex("420001420002420003"));
        // x = progress * 500 / 12.5 / steps * 1000
        QCOMPARE(pointsText(data), QStringLiteral("1/0/0/1 2/0/10000/1"));
    }

    void zeroStepCountKeepsXFinite()
    {
        device->replyState = Device::STEPS_HEADER;
        QSignalSpy data(device.get(), &Device::dataRecieved);
        // With steps 0 the same formula would divide by zero. Two points still come out, and their
        // X must be finite.
        feed("ST" + replies::u16le(0) + QByteArray::fromHex("420001420002420003"));
        QCOMPARE(data.count(), 2);
        for (const QList<QVariant> &args : data)
            QVERIFY(qIsFinite(args.at(2).toDouble()));
    }

    // --- the sample block ------------------------------------------------------------------

    void blockHeaderSetsBlockLength_data()
    {
        QTest::addColumn<int>("blockLength");
        QTest::addColumn<int>("packetLength");
        // 8000 / 8 × 2 − 1026 = 974 bytes of samples, set as the packet length of state 7.
        QTest::newRow("8000") << 8000 << 974;
        // 4112 / 8 × 2 − 1026 = 2, which is one 2-byte sample.
        QTest::newRow("4112, one sample") << 4112 << 2;
        // 4104 / 8 × 2 − 1026 = 0, a block with no samples.
        QTest::newRow("4104, none") << 4104 << 0;
        // 0 / 8 × 2 − 1026 = −1026. The negative length ends the block at once.
        QTest::newRow("0") << 0 << -1026;
    }

    void blockHeaderSetsBlockLength()
    {
        QFETCH(int, blockLength);
        QFETCH(int, packetLength);
        device->replyState = Device::BLOCK_HEADER;
        device->blockLength = blockLength;
        device->progress = 7;
        // A 16-bit little-endian step count, then two more header bytes.
        feed(replies::u16le(250) + QByteArray(2, '\0'));
        QCOMPARE(device->steps, 250);
        QCOMPARE(kPacketLength.value(7), packetLength);
        // progress restarts at 0 for the new block, whatever it held before.
        QCOMPARE(device->progress, 0);
        // A block without samples ends at once.
        QCOMPARE(device->replyState, packetLength > 0 ? 7 : 1);
    }

    // A block of 487 samples arrives whole or in pieces of every awkward size: the same samples
    // come out, the lead is skipped once, and the block ends exactly once.
    void sampleBlockSplitAcrossReads_data()
    {
        QTest::addColumn<int>("chunk");
        QTest::addColumn<bool>("leadAlone");
        QTest::newRow("whole") << 0 << false;
        QTest::newRow("1 byte") << 1 << false;
        QTest::newRow("3 bytes") << 3 << false;
        QTest::newRow("lead alone, then 5 bytes") << 5 << true;
        QTest::newRow("half") << 488 << false;
    }

    void sampleBlockSplitAcrossReads()
    {
        QFETCH(int, chunk);
        QFETCH(bool, leadAlone);
        // A trace must be running so that the block's end has something to stop; traceRuns() is
        // checked below.
        trace->runs = true;
        // Feeding starts at the block-length state, so every header of the block is parsed.
        device->replyState = Device::BLOCK_LENGTH;
        // 24-bit big-endian block length (8000, giving 974 sample bytes), three bytes of the
        // sample-scale header, a 24-bit little-endian scale of 2000, then the 4-byte block header
        // with 487 steps.
        const QByteArray headers = replies::u24be(8000) + QByteArray(3, 'x') + replies::u24le(2000)
            + replies::u16le(487) + QByteArray(2, '\0');
        // A 2-byte lead before the samples, which must be skipped exactly once.
        QByteArray rest("\xAA\xBB");
        // 487 big-endian samples with values 0, 3, 6, …, 1458, 974 bytes in all, matching the
        // length computed from 8000.
        for (int i = 0; i < 487; ++i)
            rest += replies::u16be(static_cast<quint16>(i * 3));
        // A position packet behind the block, to show that parsing goes on in state 1 afterwards.
        rest += replies::position(5);
        QSignalSpy data(device.get(), &Device::dataRecieved);
        QSignalSpy stopped(device.get(), &Device::pushButtonStopTrace);
        if (chunk == 0) {
            feed(headers + rest);
        } else {
            feed(headers);
            int from = 0;
            // The lead arrives as a read of its own, then the samples in 5-byte reads that
            // straddle sample boundaries.
            if (leadAlone) {
                feed(rest.left(2));
                from = 2;
            }
            for (int i = from; i < rest.size(); i += chunk)
                feed(rest.mid(i, chunk));
        }
        QCOMPARE(data.count(), 487);
        for (int i = 0; i < 487; ++i) {
            // The value is sample × scale × 1e-8. For example, sample 10 holds 30, and 30 × 2000 ×
            // 1e-8 = 0.0006.
            QCOMPARE(data[i].at(0).toDouble(), i * 3 * 2000 * 1e-8);
            // The third field is step i of 487, scaled to 1000.
            QCOMPARE(data[i].at(2).toDouble(), i / 487.0 * 1000);
            QCOMPARE(data[i].at(3).toInt(), 100);
        }
        // The block ends exactly once, however it was split.
        QCOMPARE(stopped.count(), 1);
        QVERIFY(!device->traceRuns());
        // The position packet after the block is read in state 1.
        QCOMPARE(device->replyState, int(Device::POSITION));
        QCOMPARE(device->consoleHeight, 5);
    }

    // A receiver of the points may run a nested event loop in which more of the block arrives
    // and is parsed (moving the receive buffer under the outer parse): the samples still come
    // out once each and in order, and the block ends once.
    void sampleBlockFedFromInsideAReceiver()
    {
        trace->runs = true;
        device->replyState = Device::BLOCK_LENGTH;
        QByteArray rest("\xAA\xBB");
        // 300 samples with values 0, 5, …, 1495. With the 2-byte lead and the 3-byte position
        // packet, rest is 605 bytes.
        for (int i = 0; i < 300; ++i)
            rest += replies::u16be(static_cast<quint16>(i * 5));
        rest += replies::position(5);
        QSignalSpy data(device.get(), &Device::dataRecieved);
        QSignalSpy stopped(device.get(), &Device::pushButtonStopTrace);
        // The first feed carries the headers plus 7 bytes of rest: the 2-byte lead, two whole
        // samples and half of the third.
        int fed = 7;
        connect(device.get(), &Device::dataRecieved, this, [&] {
            if (fed >= rest.size())
                return;
            // Up to 37 bytes a time. The odd size splits samples, and each chunk is fed from
            // inside the slot that receives a point.
            const int chunk = std::min(37, static_cast<int>(rest.size()) - fed);
            fed += chunk;
            feed(rest.mid(fed - chunk, chunk));
        });
        // 6504 / 8 * 2 - 1026 = 600 bytes of samples.
        feed(replies::u24be(6504) + QByteArray(3, 'x') + replies::u24le(2000) + replies::u16le(300)
             + QByteArray(2, '\0') + rest.left(fed));
        // Every byte of rest has been fed by the nested receivers.
        QCOMPARE(fed, static_cast<int>(rest.size()));
        QCOMPARE(data.count(), 300);
        for (int i = 0; i < 300; ++i) {
            QCOMPARE(data[i].at(0).toDouble(), i * 5 * 2000 * 1e-8);
            QCOMPARE(data[i].at(2).toDouble(), i / 300.0 * 1000);
        }
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(device->replyState, int(Device::POSITION));
        QCOMPARE(device->consoleHeight, 5);
        // The position packet was consumed, so nothing is left in the buffer.
        QCOMPARE(device->port->available(), 0);
    }

    void shortBlockEndsWithoutSpinning()
    {
        trace->runs = true;
        device->replyState = Device::BLOCK_HEADER;
        // 100 / 8 × 2 − 1026 is far below zero, so the block has no samples to wait for.
        device->blockLength = 100;
        QSignalSpy data(device.get(), &Device::dataRecieved);
        QSignalSpy stopped(device.get(), &Device::pushButtonStopTrace);
        // Only the header is fed. The stop must be signalled without any sample bytes arriving.
        feed(replies::u16le(1) + QByteArray(2, '\0'));
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(data.count(), 0);
        QCOMPARE(device->replyState, int(Device::POSITION));
        QVERIFY(!device->traceRuns());
    }

    void stopAtBlockEndSendsWhileTraceRuns()
    {
        trace->runs = true;
        // The stop signal goes straight to stopTrace, which still sees the trace running when the
        // block ends and so sends its stop commands.
        connect(device.get(), &Device::pushButtonStopTrace, device.get(), &Device::stopTrace);
        device->replyState = Device::BLOCK_HEADER;
        device->blockLength = 4112;
        // blockLength 4112 gives one 2-byte sample: the header, the 2-byte lead, then one sample
        // of 9.
        feed(replies::u16le(1) + QByteArray(2, '\0') + QByteArray(2, '\0') + replies::u16be(9));
        QVERIFY(!device->traceRuns());
        // The same two commands as the "stop profilometer" row of the command table.
        QCOMPARE(sent(), QByteArray("CCCV"));
    }

    // --- calibration reply -----------------------------------------------------------------

    void calibrationReplyFindsStageSix_data()
    {
        // Per row: the reads fed in order, and whether the parser should see "Stage 6" and finish.
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<bool>("done");
        QTest::newRow("one read") << QList<QByteArray> {"Stage 5\r\nStage 6\r\n"} << true;
        QTest::newRow("split in the word")
            << QList<QByteArray> {"Stage 5\r\nSta", "ge 6\r\n"} << true;
        QTest::newRow("split before the digit") << QList<QByteArray> {"Stage ", "6"} << true;
        QTest::newRow("one byte a read")
            << QList<QByteArray> {"S", "t", "a", "g", "e", " ", "6"} << true;
        // Stages 5 and 7 do not finish the reply. The match is on the digit 6.
        QTest::newRow("other stages") << QList<QByteArray> {"Stage 5", "Stage 7"} << false;
        QTest::newRow("lower case") << QList<QByteArray> {"stage 6"} << false;
    }

    void calibrationReplyFindsStageSix()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(bool, done);
        // Trace length 12 is what the finished calibration sends, as "PL<" (see the setTraceLength
        // 12 row).
        Settings::modify([](Settings &s) { s.device.trace_length = 12; });
        device->replyState = Device::CALIBRATION_REPLY;
        for (const QByteArray &read : reads)
            feed(read);
        // Finishing moves the parser to state 1. Otherwise it stays in state 8 and waits for more.
        QCOMPARE(device->replyState, done ? 1 : 8);
        // Either way the text is consumed, so nothing builds up in the buffer.
        QCOMPARE(device->port->available(), 0);
        QCOMPARE(sent(), done ? QByteArray("PL<") : QByteArray());
    }

    // --- parameters ------------------------------------------------------------------------

    void markerMissesLeadToContourState()
    {
        device->replyState = Device::PARAMS_MARKER;
        // Set to a non-zero value to prove that the switch to contour packets resets it.
        device->progress = 55;
        // Each try needs three bytes and drops the first that is not an 'A'.
        feed(QByteArray(202, 'x'));
        // 202 bytes allow 200 three-byte tries, each dropping one byte, which leaves 2 bytes.
        // After 200 misses the state is still the marker.
        QCOMPARE(device->replyState, int(Device::PARAMS_MARKER));
        QCOMPARE(device->markerMisses, 200);
        // The 201st miss gives up on the marker and moves to contour packets with progress reset.
        feed("x");
        QCOMPARE(device->replyState, int(Device::CONTOUR_PACKET));
        QCOMPARE(device->progress, 0);
    }

    void deviceParamsAllOrNothing_data()
    {
        QTest::addColumn<int>("p0");
        QTest::addColumn<int>("p1");
        QTest::addColumn<bool>("taken");
        // Ratios are sent in millionths. Both must be accepted, or neither is.
        QTest::newRow("both sane") << 960000 << 1040000 << true;
        // 950 000 and 1 050 000, i.e. 0.95 and 1.05, are still accepted.
        QTest::newRow("limits") << 950000 << 1050000 << true;
        // A sane X does not get stored when Y is out of range.
        QTest::newRow("sane x, wild y") << 960000 << 1200000 << false;
        QTest::newRow("wild x") << 940000 << 1000000 << false;
        QTest::newRow("negative") << -1000000 << 1000000 << false;
    }

    void deviceParamsAllOrNothing()
    {
        QFETCH(int, p0);
        QFETCH(int, p1);
        QFETCH(bool, taken);
        device->replyState = Device::DEVICE_PARAMS;
        // The parameter block holds the X and Y ratios, the displacement −250 000 and the rack
        // value 150. The fifth value is not checked.
        feed(replies::deviceParams({p0, p1, -250000, 150, 7}));
        // The state goes on to contour packets whether or not the values were taken.
        QCOMPARE(device->replyState, int(Device::CONTOUR_PACKET));
        const Settings stored = Settings::readFile(QStringLiteral("settings.ini"));
        const CalibrationSettings &live = Settings::instance()->calibration;
        // Both the live settings and the file written to disk must agree.
        for (const CalibrationSettings *calibration : {&live, &stored.calibration}) {
            QCOMPARE(calibration->x_axis_compression_ratio, taken ? p0 / 1e6 : 1.0);
            QCOMPARE(calibration->y_axis_compression_ratio, taken ? p1 / 1e6 : 1.0);
            // −250 000 / 1e6 = −0.25.
            QCOMPARE(calibration->displacement_coefficient, taken ? -0.25 : 0.0);
            // 150 / 100 = 1.5. The rejected case keeps the reset default of 0.
            QCOMPARE(calibration->rack_prpendicular, taken ? 1.5 : 0.0);
        }
    }

    // --- contour packets -------------------------------------------------------------------

    void contourPointValidity_data()
    {
        QTest::addColumn<int>("probe");
        QTest::addColumn<int>("console");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("progressBefore");
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<int>("progressAfter");
        // Per row: probe, console and X of the packet, the progress before it, whether a point is
        // emitted, and the progress after it.
        QTest::newRow("plain") << 1500 << 300 << 1200 << 1000 << true << 1200;
        // An X equal to the progress is accepted. Only an X behind it is rejected.
        QTest::newRow("same x") << 1500 << 300 << 1000 << 1000 << true << 1000;
        QTest::newRow("x behind") << 1500 << 300 << 999 << 1000 << false << 1000;
        // A negative probe height is accepted.
        QTest::newRow("negative probe") << -7 << 300 << 1200 << 0 << true << 1200;
        // The probe limit is 2 000 000 inclusive, shown by this row and the next.
        QTest::newRow("probe too high") << 2000001 << 300 << 1200 << 0 << false << 0;
        QTest::newRow("probe at limit") << 2000000 << 300 << 1200 << 0 << true << 1200;
        // The console height must be at least 10, shown by this row and the next.
        QTest::newRow("console too low") << 1500 << 9 << 1200 << 0 << false << 0;
        QTest::newRow("console at limit") << 1500 << 10 << 1200 << 0 << true << 1200;
        // A corrupt X does not block the rest of the trace.
        QTest::newRow("x too far") << 1500 << 300 << 2500000 << 0 << false << 0;
    }

    void contourPointValidity()
    {
        QFETCH(int, probe);
        QFETCH(int, console);
        QFETCH(int, x);
        QFETCH(int, progressBefore);
        QFETCH(bool, recorded);
        QFETCH(int, progressAfter);
        device->replyState = Device::CONTOUR_PACKET;
        device->lastAlarm = 2;
        device->lastStatus = 1;
        device->measuring = true;
        device->progress = progressBefore;
        QSignalSpy data(device.get(), &Device::dataRecieved);
        QSignalSpy bar(device.get(), &Device::setBarValue);
        // Status 1 and alarm 2 equal the last values, so no alarm reaction interferes with the
        // point itself.
        feed(replies::contourPacket(probe, console, static_cast<quint32>(x), 1, 2));
        QCOMPARE(data.count(), recorded ? 1 : 0);
        if (recorded)
            QCOMPARE(pointsText(data), QStringLiteral("%1/%2/%3/8").arg(probe).arg(console).arg(x));
        // The bar follows the console height for every packet, recorded or not.
        QCOMPARE(bar.count(), 1);
        QCOMPARE(bar.first().first().toInt(), console);
        QCOMPARE(device->progress, progressAfter);
        // Probe height and X are stored even from a packet whose point is rejected.
        QCOMPARE(device->probeHeight, probe);
        QCOMPARE(device->xPosition, x);
    }

    void contourPacketsAfterJunkAndCorruptPoint()
    {
        device->replyState = Device::CONTOUR_PACKET;
        device->lastAlarm = 2;
        device->lastStatus = 1;
        device->measuring = true;
        QSignalSpy data(device.get(), &Device::dataRecieved);
        // A good packet at X 10, three junk bytes, a packet with X 2 100 000 (rejected), a good
        // packet at X 20, and 9 of the 14 bytes of a packet at X 30.
        feed(replies::contourPacket(1, 100, 10, 1, 2) + QByteArray::fromHex("00ff13")
             + replies::contourPacket(1, 100, 2100000, 1, 2)
             + replies::contourPacket(1, 100, 20, 1, 2)
             + replies::contourPacket(1, 100, 30, 1, 2).left(9));
        QCOMPARE(pointsText(data), QStringLiteral("1/100/10/8 1/100/20/8"));
        // The partial packet waits in the buffer for its remaining 5 bytes.
        QCOMPARE(device->port->available(), 9);
    }

    void contourprofPointsCarryNoProbe()
    {
        device->deviceKind = CONTOURPROF;
        device->replyState = Device::CONTOUR_PACKET;
        device->lastAlarm = 2;
        device->lastStatus = 1;
        device->measuring = true;
        QSignalSpy data(device.get(), &Device::dataRecieved);
        feed(replies::contourPacket(1234, 100, 10, 1, 2));
        // The probe height of 1234 is replaced by 0 for this device kind.
        QCOMPARE(pointsText(data), QStringLiteral("0/100/10/8"));
    }

    // A contourograph reports its carriage at rest between traces, the X trembling about its
    // place. A trace's X counts from its first measured packet: the packets at rest before it
    // (also those read after the start command) and an earlier trace take none of its points.
    void traceCountsXFromItsFirstMeasuredPacket_data()
    {
        QTest::addColumn<bool>("startCommand");
        QTest::addColumn<int>("earlierTraceEnd");
        QTest::newRow("start command, packets at rest read after it") << true << 0;
        QTest::newRow("start command after an earlier trace") << true << 1400;
        QTest::newRow("started at the instrument after an earlier trace") << false << 1400;
    }

    void traceCountsXFromItsFirstMeasuredPacket()
    {
        QFETCH(bool, startCommand);
        QFETCH(int, earlierTraceEnd);
        contourographAtRest();
        device->measuring = false;
        QSignalSpy data(device.get(), &Device::dataRecieved);
        if (earlierTraceEnd > 0) {
            // A finished earlier trace: one measured packet ends at X earlierTraceEnd, then a
            // trace-end report (alarm 1). Only the first gives a point.
            feed(replies::contourPacket(300, 900, static_cast<quint32>(earlierTraceEnd), 1, 2)
                 + replies::contourPacket(300, 900, static_cast<quint32>(earlierTraceEnd), 0, 1));
            QCOMPARE(data.count(), 1);
            data.clear();
        }
        QByteArray rest;
        // Twenty packets at rest, with X trembling from 1000 to 1019 and alarm and status 0.
        for (int i = 0; i < 20; ++i)
            rest += replies::contourPacket(200, 500, static_cast<quint32>(1000 + i), 0, 0);
        feed(rest);
        // The same rest packets are fed both before and after any start command, so neither
        // ordering may give them points.
        if (startCommand)
            device->startTrace();
        feed(rest);
        QStringList expected;
        for (int i = 0; i < 5; ++i) {
            // Five measured packets at X 1000, 1010, …, 1040. All five count, although 1000 lies
            // below the 1019 reached at rest and below the 1400 of the earlier trace.
            feed(replies::contourPacket(500 + i, 1000 + i, static_cast<quint32>(1000 + 10 * i), 1,
                                        2));
            expected << QStringLiteral("%1/%2/%3/8").arg(500 + i).arg(1000 + i).arg(1000 + 10 * i);
        }
        QCOMPARE(pointsText(data), expected.join(QLatin1Char(' ')));
        // Within the trace X still never runs back.
        feed(replies::contourPacket(600, 1100, 1005, 1, 2));
        // X 1005 is behind 1040, so it gives no point and progress stays 1040.
        QCOMPARE(data.count(), 5);
        QCOMPARE(device->progress, 1040);
    }

    void nestedEventLoopInReceiverKeepsParsing()
    {
        // The progress window opens with a nested event loop from inside the packet that starts
        // the calibration; the stages that arrive meanwhile are parsed inside that loop, and
        // nothing deadlocks.
        device->replyState = Device::CONTOUR_PACKET;
        // A packet with alarm 10 and status 1 (fed below) is then a change and starts a
        // calibration.
        device->lastAlarm = 0;
        device->lastStatus = 0;
        QList<int> stages;
        connect(device.get(), &Device::setStatusProgressBar, this,
                [&](int percent, const QString &) { stages << percent; });
        // The first stage opens the loader before reporting its own progress. This slot runs the
        // nested loop at that moment.
        connect(device.get(), &Device::openLoader, this, [&] {
            QEventLoop loop;
            connect(device.get(), &Device::setStatusProgressBar, &loop, [&](int percent) {
                if (percent == 100)
                    loop.quit();
            });
            QTimer::singleShot(0, &loop, [&] {
                // Stages 2, 5 and 109 give 1, 4 and 100 % inside the nested loop. The loop quits
                // at 100.
                for (const int stage : {2, 5, 109})
                    feed(replies::contourPacket(0, 0, 0, static_cast<quint8>(stage), 10));
            });
            // Bounds the nested loop so that a lost stage cannot hang the test.
            QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
            loop.exec();
        });
        feed(replies::contourPacket(0, 0, 0, 1, 10));
        // 1, 4 and 100 come from the nested loop. Only then does the outer stage 1 report its own
        // 0 %.
        QCOMPARE(stages, (QList<int> {1, 4, 100, 0}));
        // The single "CA" comes from stage 109 under alarm 10, as in the "10 calibration 109" row.
        QCOMPARE(sent(), QByteArray("CA"));
    }

    // --- status and alarm bytes ------------------------------------------------------------

    void alarmReactions_data()
    {
        QTest::addColumn<int>("alarm");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("signalNames");
        QTest::addColumn<bool>("measuring");
        QTest::addColumn<QByteArray>("commands");
        // The reactions after which the panel is no longer recording end the device's trace
        // as well; a stop alarm ends it through the panel's stop.
        QTest::addColumn<bool>("endsTrace");
        // Per row: alarm and status bytes, the signals emitted in order, the expected measuring
        // flag, the commands sent, and whether the trace ends.
        QTest::newRow("0 normal") << 0 << 0 << "normalStatus" << false << QByteArray() << true;
        QTest::newRow("1 trace end")
            << 1 << 0 << "pushButtonStopTrace" << false << QByteArray("CA") << false;
        QTest::newRow("101 trace end")
            << 101 << 0 << "pushButtonStopTrace" << false << QByteArray("CA") << false;
        QTest::newRow("2 start") << 2 << 0 << "pushButtonStartTrace" << true << QByteArray()
                                 << false;
        QTest::newRow("102 start")
            << 102 << 0 << "pushButtonStartTrace" << true << QByteArray() << false;
        QTest::newRow("3 calibrate")
            << 3 << 0 << "needCalibration" << false << QByteArray() << true;
        QTest::newRow("103 calibrate")
            << 103 << 0 << "needCalibration" << false << QByteArray() << true;
        QTest::newRow("4 emergency")
            << 4 << 0 << "crashDevice" << false << QByteArray("CA") << true;
        // Busy alarms only announce a preparing trace and leave measuring off.
        for (const int alarm : {5, 7, 9, 105, 107, 108, 109})
            QTest::addRow("%d busy", alarm)
                << alarm << 0 << "prepareTrace" << false << QByteArray() << false;
        // These busy alarms set measuring on.
        for (const int alarm : {6, 100, 106})
            QTest::addRow("%d busy measuring", alarm)
                << alarm << 0 << "prepareTrace" << true << QByteArray() << false;
        // The first stage of a centre search also opens the loader. A later stage (95) only
        // reports progress.
        QTest::newRow("8 centre search 1")
            << 8 << 1 << "openLoader setStatusProgressBar prepareTrace" << false << QByteArray()
            << false;
        QTest::newRow("8 centre search 95")
            << 8 << 95 << "setStatusProgressBar prepareTrace" << false << QByteArray() << false;
        QTest::newRow("10 calibration 1")
            << 10 << 1 << "openLoader setStatusProgressBar prepareTrace" << false << QByteArray()
            << false;
        QTest::newRow("10 calibration 109") << 10 << 109 << "setStatusProgressBar prepareTrace"
                                            << false << QByteArray("CA") << false;
        // With 110 and status 109, "CA" is sent twice and the trace ends.
        QTest::newRow("110 with 109")
            << 110 << 109 << "prepareTrace" << false << QByteArray("CACA") << true;
        QTest::newRow("110 with 3") << 110 << 3 << "prepareTrace" << false << QByteArray() << false;
        // An unknown alarm emits nothing, but it is still stored as the last alarm.
        QTest::newRow("unknown 55") << 55 << 0 << "" << false << QByteArray() << false;
    }

    void alarmReactions()
    {
        QFETCH(int, alarm);
        QFETCH(int, status);
        QFETCH(QString, signalNames);
        QFETCH(bool, measuring);
        QFETCH(QByteArray, commands);
        QFETCH(bool, endsTrace);
        device->replyState = Device::CONTOUR_PACKET;
        trace->runs = true;
        // Values no packet carries, so the fed packet always counts as a change.
        device->lastAlarm = 1000000;
        device->lastStatus = 1000000;
        // Starts opposite to the expected value, so a row that leaves measuring untouched fails.
        device->measuring = !measuring;
        QStringList emitted;
        // Each slot appends its own signal's name, so the order of emission is checked, not only
        // the count.
        const auto record = [&](const char *name) {
            return [&emitted, name] {
                emitted << name;
            };
        };
        connect(device.get(), &Device::normalStatus, this, record("normalStatus"));
        connect(device.get(), &Device::pushButtonStopTrace, this, record("pushButtonStopTrace"));
        connect(device.get(), &Device::pushButtonStartTrace, this, record("pushButtonStartTrace"));
        connect(device.get(), &Device::needCalibration, this, record("needCalibration"));
        connect(device.get(), &Device::crashDevice, this, record("crashDevice"));
        connect(device.get(), &Device::prepareTrace, this, record("prepareTrace"));
        connect(device.get(), &Device::openLoader, this, record("openLoader"));
        connect(device.get(), &Device::setStatusProgressBar, this, record("setStatusProgressBar"));
        feed(replies::contourPacket(0, 0, 0, static_cast<quint8>(status),
                                    static_cast<quint8>(alarm)));
        QCOMPARE(emitted.join(QLatin1Char(' ')), signalNames);
        QCOMPARE(device->measuring, measuring);
        QCOMPARE(device->lastAlarm, alarm);
        QCOMPARE(device->lastStatus, status);
        // traceRuns() tells whether the reaction ended the device's trace. The stop alarm ends it
        // only through the panel's stop, which is not connected here.
        QCOMPARE(device->traceRuns(), !endsTrace);
        QCOMPARE(sent(), commands);
    }

    void alarmReactsToChangesOnly()
    {
        device->replyState = Device::CONTOUR_PACKET;
        device->lastAlarm = 1000000;
        QSignalSpy start(device.get(), &Device::pushButtonStartTrace);
        // Alarm 2 with statuses 10, 11, 12, 12: the first three are changes and start a trace, the
        // duplicate does not.
        feed(replies::contourPacket(0, 0, 0, 10, 2) + replies::contourPacket(0, 0, 0, 11, 2)
             + replies::contourPacket(0, 0, 0, 12, 2) + replies::contourPacket(0, 0, 0, 12, 2));
        QCOMPARE(start.count(), 3);
        QVERIFY(device->measuring);
        // Under alarm 1 every status change sends "CA" again.
        feed(replies::contourPacket(0, 0, 0, 1, 1) + replies::contourPacket(0, 0, 0, 1, 1)
             + replies::contourPacket(0, 0, 0, 2, 1));
        // Alarm 1 with statuses 1, 1, 2: the change of alarm sends "CA", the duplicate nothing,
        // the status change "CA" again.
        QCOMPARE(sent(), QByteArray("CACA"));
    }

    // A status report after which the panel no longer records (the controller back in normal
    // status, a calibration request, an emergency, the carriage stop), arriving in the middle of
    // a trace, ends the trace with the points recorded so far; the next trace starts afresh and
    // every one of its points is recorded.
    void statusReportMidTraceEndsTheTrace_data()
    {
        QTest::addColumn<int>("alarm");
        QTest::addColumn<int>("status");
        QTest::newRow("0 normal") << 0 << 0;
        QTest::newRow("0 normal, other status") << 0 << 7;
        QTest::newRow("3 calibrate") << 3 << 0;
        QTest::newRow("103 calibrate") << 103 << 0;
        QTest::newRow("4 emergency") << 4 << 0;
        QTest::newRow("110 carriage stop") << 110 << 109;
    }

    void statusReportMidTraceEndsTheTrace()
    {
        QFETCH(int, alarm);
        QFETCH(int, status);
        contourographAtRest();
        QSignalSpy points(device.get(), &Device::dataRecieved);
        // count packets with probe 500 and console 1000, X stepping by 10 from firstX, all
        // carrying status 1 and alarm 2.
        const auto tracePackets = [](int count, quint32 firstX) {
            QByteArray bytes;
            for (int i = 0; i < count; ++i)
                bytes += replies::contourPacket(500, 1000, firstX + static_cast<quint32>(i) * 10, 1,
                                                2);
            return bytes;
        };

        trace->runs = true;
        device->startTrace();
        // Device type 0 and mode 0 from contourographAtRest start with "CS".
        QCOMPARE(sent(), QByteArray("CS"));
        feed(tracePackets(5, 1000));
        QCOMPARE(points.count(), 5);
        // The report carries X 1050. It must not become a sixth point.
        feed(replies::contourPacket(500, 1000, 1050, static_cast<quint8>(status),
                                    static_cast<quint8>(alarm)));
        QVERIFY(!device->traceRuns());
        QVERIFY(!device->measuring);
        QCOMPARE(points.count(), 5);
        // Drains whatever the reaction sent, so the next sent() reads only the second start.
        sent();

        trace->runs = true;
        device->startTrace();
        QCOMPARE(sent(), QByteArray("CS"));
        QVERIFY(device->traceRuns());
        // The new trace begins where the carriage stands, below where the last one ended.
        feed(tracePackets(7, 600));
        // X runs 600 to 660, below the 1040 where the last trace ended. All 7 are recorded, making
        // 12 points in total.
        QCOMPARE(points.count(), 12);
        QCOMPARE(points.at(5).at(2).toDouble(), 600.0);
        QCOMPARE(points.last().at(2).toDouble(), 660.0);
        QVERIFY(device->traceRuns());
    }

    void calibrationStages_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("text");
        // Stages 1 to 6 report stage − 1 %. Stages 107, 108 and 109 report 98, 99 and 100 %.
        QTest::newRow("1") << 1 << 0 << "Отвод контурографа от поверхности";
        QTest::newRow("2") << 2 << 1 << "Поиск максимума показания датчика";
        QTest::newRow("3") << 3 << 2 << "Поиск минимума показания датчика";
        QTest::newRow("4") << 4 << 3 << "Настройка силы прижима иглы";
        QTest::newRow("5") << 5 << 4 << "Подвод контурографа к поверхности до касания";
        QTest::newRow("6") << 6 << 5 << "Калибровка датчика";
        QTest::newRow("107") << 107 << 98 << "Отвод контурографа от поверхности";
        QTest::newRow("108") << 108 << 99 << "Опускание контурографа до центра диапазона датчика";
        QTest::newRow("109") << 109 << 100 << "Калибровка завершена";
    }

    void calibrationStages()
    {
        QFETCH(int, stage);
        QFETCH(int, percent);
        QFETCH(QString, text);
        QSignalSpy loader(device.get(), &Device::openLoader);
        QSignalSpy progress(device.get(), &Device::setStatusProgressBar);
        device->reportCalibrationStage(stage);
        // Only stage 1 opens the loader.
        QCOMPARE(loader.count(), stage == 1 ? 1 : 0);
        if (stage == 1)
            QCOMPARE(loader.first().first().toString(), QStringLiteral("Идёт калибровка"));
        QCOMPARE(progress.count(), 1);
        QCOMPARE(progress.first().at(0).toInt(), percent);
        QCOMPARE(progress.first().at(1).toString(), text);
    }

    void centreSearchStages()
    {
        QSignalSpy loader(device.get(), &Device::openLoader);
        QSignalSpy progress(device.get(), &Device::setStatusProgressBar);
        // Stage 1 opens the loader. Stage numbers pass through as percentages (94, 95). The text
        // differs between stage 1 and stage 95; the text for 94 is not checked.
        device->reportCentreSearchStage(1);
        device->reportCentreSearchStage(94);
        device->reportCentreSearchStage(95);
        QCOMPARE(loader.count(), 1);
        QCOMPARE(loader.first().first().toString(), QStringLiteral("Идёт поиск минимума"));
        QCOMPARE(progress.count(), 3);
        QCOMPARE(progress[0].at(1).toString(), QStringLiteral("Поиск центра окружности"));
        QCOMPARE(progress[1].at(0).toInt(), 94);
        QCOMPARE(progress[2].at(0).toInt(), 95);
        QCOMPARE(progress[2].at(1).toString(), QStringLiteral("Перемещение на центр"));
    }

    // --- demonstration cycle ---------------------------------------------------------------

    void demoCycleRepeatsTheFirstTrace()
    {
        Settings::modify([](Settings &s) { s.service.demo_regime = true; });
        device->replyState = Device::IDENTIFICATION;
        // Identification, the three marker bytes and a parameter block with default values bring
        // the contourograph to contour packets.
        feed(replies::identification("Vexa_526_R1") + "AAA" + replies::deviceParams({}));
        QCOMPARE(device->replyState, int(Device::CONTOUR_PACKET));
        QCOMPARE(sent(), QByteArray("PR0COCMSX0"));
        QSignalSpy start(device.get(), &Device::pushButtonStartTrace);
        QSignalSpy stop(device.get(), &Device::pushButtonStopTrace);
        QSignalSpy deleted(device.get(), &Device::deleteAllTrace);
        QSignalSpy data(device.get(), &Device::dataRecieved);

        // First trace (its extremes are taken from the packet after the start on): X 150..300,
        // probe between 1000 and 3000. A corrupt packet (probe far out of range) must not shape
        // the cycle.
        feed(replies::contourPacket(1000, 50, 100, 0, 2));
        // Alarm 2 starts the first trace. Its extremes are taken only from the packets after this
        // one.
        QCOMPARE(start.count(), 1);
        // X 150 to 300 with probes 1000, 3000, out of range and 2000. The out-of-range probe must
        // not become an extreme.
        feed(replies::contourPacket(1000, 50, 150, 0, 2)
             + replies::contourPacket(3000, 50, 200, 0, 2)
             + replies::contourPacket(2147483647, 50, 250, 0, 2)
             + replies::contourPacket(2000, 50, 300, 0, 2));
        // demoExtremes[0] and [1] hold the points at the smallest and largest X, [2] the highest
        // probe and [3] the lowest.
        QCOMPARE(device->demoExtremes[0], (QList<int> {150, 50, 1000}));
        QCOMPARE(device->demoExtremes[1], (QList<int> {300, 50, 2000}));
        QCOMPARE(device->demoExtremes[2][0], 3000);
        QCOMPARE(device->demoExtremes[3][0], 1000);
        QCOMPARE(data.count(), 4);
        // The controller ends the trace: return while the probe is below 3000 + 200.
        feed(replies::contourPacket(2000, 50, 300, 0, 1));
        // Alarm 1 ends the trace and the cycle enters state 1, the return.
        QCOMPARE(stop.count(), 1);
        QCOMPARE(device->demoState, 1);
        feed(replies::contourPacket(3100, 50, 300, 0, 1));
        // "CA" answers the trace end. The probe at 3100 is below 3000 + 200, so the carriage is
        // driven up with "DZ+".
        QCOMPARE(sent(), QByteArray("CADZ+"));
        feed(replies::contourPacket(3200, 50, 300, 0, 1));
        feed(replies::contourPacket(3200, 50, 150, 0, 1));
        // After the probe reaches 3200 and X returns to 150, the smallest X of the first trace,
        // the traces are deleted and the cycle enters state 2.
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(device->demoState, 2);
        // The commands the two packets at 3200 produced.
        QCOMPARE(sent(), QByteArray("DZ0DX+DZ0DX0"));
        // Restart and repeat up to the largest X of the first trace.
        feed(replies::contourPacket(3200, 50, 100, 0, 1));
        // X 100 restarts the trace, and the cycle enters state 3.
        QCOMPARE(start.count(), 2);
        QCOMPARE(device->demoState, 3);
        feed(replies::contourPacket(1000, 50, 200, 0, 1));
        QCOMPARE(device->demoState, 3);
        feed(replies::contourPacket(1000, 50, 300, 0, 1));
        // X 300, the largest of the first trace, ends the repeat and returns to state 1.
        QCOMPARE(device->demoState, 1);
        QCOMPARE(stop.count(), 2);
        QCOMPARE(sent(), QByteArray("CA"));
    }

    void demoReturnHeightDoesNotOverflow()
    {
        Settings::modify([](Settings &s) { s.service.demo_regime = true; });
        device->replyState = Device::CONTOUR_PACKET;
        device->demoState = 1;
        device->lastAlarm = 1;
        device->lastStatus = 0;
        // H = 2 000 000 and L = −2 147 483 647.
        device->demoExtremes = {{0, 0, 0}, {10, 0, 0}, {2000000}, {-2147483647}};
        // H - L overflows 32 bits; the probe at 1,000,000 is still far below H + 10 %.
        feed(replies::contourPacket(1000000, 50, 5, 0, 1));
        // H − L = 4 147 483 647, beyond INT_MAX (2 147 483 647). The return must still see the
        // probe at 1 000 000 as below H and go on driving up.
        QCOMPARE(sent(), QByteArray("DZ+"));
    }

    // --- commands --------------------------------------------------------------------------

    void commands_data()
    {
        QTest::addColumn<QByteArray>("expected");
        // Row names are looked up in actions below. moveX reverses the sign: +1 sends "DX-" and −1
        // sends "DX+".
        QTest::newRow("moveX +1") << QByteArray("DX-");
        QTest::newRow("moveX -1") << QByteArray("DX+");
        QTest::newRow("moveX 0") << QByteArray("DX0");
        // The action calls moveY(5). Only the sign reaches the command.
        QTest::newRow("moveY +1") << QByteArray("DY+");
        QTest::newRow("moveY -1") << QByteArray("DY-");
        QTest::newRow("moveY 0") << QByteArray("DY0");
        QTest::newRow("moveZ +1") << QByteArray("DZ+");
        QTest::newRow("moveZ -1") << QByteArray("DZ-");
        QTest::newRow("autoMinMaxCalib") << QByteArray("CV");
        // Ra × 1000, rounded, written as five digits: 1.2 gives 01200.
        QTest::newRow("calibration Ra 1.2") << QByteArray("Ka01200");
        QTest::newRow("calibration Ra 0.5") << QByteArray("Ka00500");
        QTest::newRow("calibration Ra 1.001 rounds") << QByteArray("Ka01001");
        // 0.0126 × 1000 = 12.6 rounds to 13, giving 00013.
        QTest::newRow("calibration Ra 0.0126 rounds") << QByteArray("Ka00013");
        // 123 400 needs six digits, and all six are sent.
        QTest::newRow("calibration Ra 123.4") << QByteArray("Ka123400");
        QTest::newRow("calibration contourograph") << QByteArray("CK");
        // The profilometer and the CONTOURPROF device kind send speed with different commands.
        QTest::newRow("setSpeed profilometer") << QByteArray("PS3");
        QTest::newRow("setSpeed contourograph") << QByteArray("SX2");
        // The filter is sent as index + 1: 0 gives "PF1" and 4 gives "PF5".
        QTest::newRow("setFilter 0") << QByteArray("PF1");
        QTest::newRow("setFilter 4") << QByteArray("PF5");
        QTest::newRow("setTraceLength 2") << QByteArray("PL2");
        // The length is sent as the character '0' + n: 48 + 12 = 60 is '<', and 48 + 40 = 88 is
        // 'X'.
        QTest::newRow("setTraceLength 12") << QByteArray("PL<");
        QTest::newRow("setTraceLength 40") << QByteArray("PLX");
        QTest::newRow("setDeviceType 1") << QByteArray("PR1");
        QTest::newRow("setDeviceType 0") << QByteArray("PR0");
        // Two commands in one call, in this order.
        QTest::newRow("cancelOperation") << QByteArray("CCCA");
        // Newlines are removed and "Я" goes out as its two UTF-8 bytes.
        QTest::newRow("sendRawText") << QByteArray("Cq\xd0\xaf");
        // A newline alone and an empty text write nothing. Only "CM" reaches the line.
        QTest::newRow("sendRawText empty, then a command") << QByteArray("CM");
        // mm × 100 as four digits: 1.5 gives 0150 and 12.25 gives 1225.
        QTest::newRow("mm per rotation 1") << QByteArray("R0100");
        QTest::newRow("mm per rotation 1.5") << QByteArray("R0150");
        QTest::newRow("mm per rotation 0.25") << QByteArray("R0025");
        QTest::newRow("mm per rotation 12.5") << QByteArray("R1250");
        QTest::newRow("mm per rotation 12.25") << QByteArray("R1225");
        // 100.1 and 99.9 both round to 100, giving 0100.
        QTest::newRow("mm per rotation 1.001 rounds") << QByteArray("R0100");
        QTest::newRow("mm per rotation 0.999 rounds") << QByteArray("R0100");
        // Down at power 1 sends nothing after resetSettings, i.e. when it matches what is held.
        QTest::newRow("pressing unchanged") << QByteArray();
        // Down 3 twice sends "Pd3" once, then up 3 sends "Pu3".
        QTest::newRow("pressing up 3 after down 3") << QByteArray("Pd3Pu3");
        // These rows differ only in settings, so the start command follows device_type and
        // measurement_mode. Mode 4 sends nothing.
        QTest::newRow("start contour mode 0") << QByteArray("CS");
        QTest::newRow("start contour mode 1") << QByteArray("Cs");
        QTest::newRow("start contour mode 3") << QByteArray("CL");
        QTest::newRow("start contour mode 4") << QByteArray();
        QTest::newRow("start profilometer") << QByteArray("CS");
        // Without a running trace, stopTrace sends nothing.
        QTest::newRow("stop without trace") << QByteArray();
        QTest::newRow("stop contourograph") << QByteArray("CCCA");
        QTest::newRow("stop profilometer") << QByteArray("CCCV");
        // Three direct writes and setFilter(2) ("PF3") come out in call order.
        QTest::newRow("several in one pass keep their order") << QByteArray("CMCqCVPF3");
    }

    void commands()
    {
        QFETCH(QByteArray, expected);
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        // Wraps Settings::modify so each action can change settings before its call.
        const auto settings = [](const std::function<void(Settings &)> &change) {
            Settings::modify(change);
        };
        // Maps each data-row name to the call that should produce its expected bytes.
        const QMap<QString, std::function<void(Device &)>> actions = {
            {"moveX +1",
             [](Device &d) {
                 d.moveX(1);
             }},
            {"moveX -1",
             [](Device &d) {
                 d.moveX(-1);
             }},
            {"moveX 0",
             [](Device &d) {
                 d.moveX(0);
             }},
            {"moveY +1",
             [](Device &d) {
                 d.moveY(5);
             }},
            {"moveY -1",
             [](Device &d) {
                 d.moveY(-1);
             }},
            {"moveY 0",
             [](Device &d) {
                 d.moveY(0);
             }},
            {"moveZ +1",
             [](Device &d) {
                 d.moveZ(1);
             }},
            {"moveZ -1",
             [](Device &d) {
                 d.moveZ(-1);
             }},
            {"autoMinMaxCalib",
             [](Device &d) {
                 d.autoMinMaxCalib();
             }},
            {"calibration Ra 1.2",
             [&](Device &d) {
                 settings([](Settings &s) { s.calibration.calibration_Ra_value = 1.2; });
                 d.calibration();
             }},
            {"calibration Ra 0.5",
             [&](Device &d) {
                 settings([](Settings &s) { s.calibration.calibration_Ra_value = 0.5; });
                 d.calibration();
             }},
            {"calibration Ra 1.001 rounds",
             [&](Device &d) {
                 settings([](Settings &s) { s.calibration.calibration_Ra_value = 1.001; });
                 d.calibration();
             }},
            {"calibration Ra 0.0126 rounds",
             [&](Device &d) {
                 settings([](Settings &s) { s.calibration.calibration_Ra_value = 0.0126; });
                 d.calibration();
             }},
            {"calibration Ra 123.4",
             [&](Device &d) {
                 settings([](Settings &s) { s.calibration.calibration_Ra_value = 123.4; });
                 d.calibration();
             }},
            {"calibration contourograph",
             [](Device &d) {
                 d.deviceKind = CONTOUR;
                 d.calibration();
             }},
            {"setSpeed profilometer",
             [](Device &d) {
                 d.setSpeed(3);
             }},
            {"setSpeed contourograph",
             [](Device &d) {
                 d.deviceKind = CONTOURPROF;
                 d.setSpeed(2);
             }},
            {"setFilter 0",
             [](Device &d) {
                 d.setFilter(0);
             }},
            {"setFilter 4",
             [](Device &d) {
                 d.setFilter(4);
             }},
            {"setTraceLength 2",
             [](Device &d) {
                 d.setTraceLength(2);
             }},
            {"setTraceLength 12",
             [](Device &d) {
                 d.setTraceLength(12);
             }},
            {"setTraceLength 40",
             [](Device &d) {
                 d.setTraceLength(40);
             }},
            {"setDeviceType 1",
             [](Device &d) {
                 d.setDeviceType(1);
             }},
            {"setDeviceType 0",
             [](Device &d) {
                 d.setDeviceType(0);
             }},
            {"cancelOperation",
             [](Device &d) {
                 d.cancelOperation();
             }},
            {"sendRawText",
             [](Device &d) {
                 d.sendRawText(QStringLiteral("C\nq\nЯ"));
             }},
            {"sendRawText empty, then a command",
             [](Device &d) {
                 d.sendRawText(QStringLiteral("\n"));
                 d.sendRawText(QString());
                 d.sendRawText(QStringLiteral("CM"));
             }},
            {"mm per rotation 1",
             [](Device &d) {
                 d.setMMPerRotation(1);
             }},
            {"mm per rotation 1.5",
             [](Device &d) {
                 d.setMMPerRotation(1.5);
             }},
            {"mm per rotation 0.25",
             [](Device &d) {
                 d.setMMPerRotation(0.25);
             }},
            {"mm per rotation 12.5",
             [](Device &d) {
                 d.setMMPerRotation(12.5);
             }},
            {"mm per rotation 12.25",
             [](Device &d) {
                 d.setMMPerRotation(12.25);
             }},
            {"mm per rotation 1.001 rounds",
             [](Device &d) {
                 d.setMMPerRotation(1.001);
             }},
            {"mm per rotation 0.999 rounds",
             [](Device &d) {
                 d.setMMPerRotation(0.999);
             }},
            {"pressing unchanged",
             [](Device &d) {
                 d.changePresingPower(MovementSettings::E_PRESSING_DOWN, 1);
             }},
            {"pressing up 3 after down 3",
             [](Device &d) {
                 d.changePresingPower(MovementSettings::E_PRESSING_DOWN, 3);
                 d.changePresingPower(MovementSettings::E_PRESSING_DOWN, 3);
                 d.changePresingPower(MovementSettings::E_PRESSING_UP, 3);
             }},
            {"start contour mode 0",
             [&](Device &d) {
                 settings([](Settings &s) { s.device.device_type = 0; });
                 d.startTrace();
             }},
            {"start contour mode 1",
             [&](Device &d) {
                 settings([](Settings &s) {
                     s.device.device_type = 1;
                     s.device.measurement_mode = 1;
                 });
                 d.startTrace();
             }},
            {"start contour mode 3",
             [&](Device &d) {
                 settings([](Settings &s) {
                     s.device.device_type = 0;
                     s.device.measurement_mode = 3;
                 });
                 d.startTrace();
             }},
            {"start contour mode 4",
             [&](Device &d) {
                 settings([](Settings &s) {
                     s.device.device_type = 0;
                     s.device.measurement_mode = 4;
                 });
                 d.startTrace();
             }},
            {"start profilometer",
             [](Device &d) {
                 d.startTrace();
             }},
            {"stop without trace",
             [](Device &d) {
                 d.stopTrace();
             }},
            {"stop contourograph",
             [&](Device &d) {
                 settings([](Settings &s) { s.device.device_type = 0; });
                 trace->runs = true;
                 d.stopTrace();
             }},
            {"stop profilometer",
             [&](Device &d) {
                 trace->runs = true;
                 d.stopTrace();
             }},
            {"several in one pass keep their order",
             [](Device &d) {
                 d.port->write(std::string("CM"));
                 d.port->write(std::string("Cq"));
                 d.port->write(std::string("CV"));
                 d.setFilter(2);
             }},
        };
        // Fails by name when a row in commands_data has no action here.
        QVERIFY2(actions.contains(row), qPrintable(row));
        // Every action starts from a profilometer unless it sets another kind itself.
        device->deviceKind = PROFILE;
        actions.value(row)(*device);
        QCOMPARE(sent(), expected);
    }

    void startTraceState()
    {
        Settings::modify([](Settings &s) {
            s.device.device_type = 0;
            s.device.measurement_mode = 4;
        });
        // A stale progress must be cleared by startTrace.
        device->progress = 99;
        device->startTrace();
        QCOMPARE(device->progress, 0);
        // Mode 4 sends no start and leaves the parser waiting for identification.
        QCOMPARE(device->replyState, int(Device::IDENTIFICATION));
        Settings::modify([](Settings &s) { s.device.device_type = 2; });
        device->startTrace();
        // Device type 2 starts in the steps-header state instead.
        QCOMPARE(device->replyState, int(Device::STEPS_HEADER));
    }

    void pressingIsSaved()
    {
        device->changePresingPower(MovementSettings::E_PRESSING_UP, 4);
        const Settings stored = Settings::readFile(QStringLiteral("settings.ini"));
        // Read back from the file, so the change is stored on disk and not only in memory.
        QCOMPARE(stored.device.power_pressing, 4);
        QCOMPARE(stored.movement.needle_pressing, MovementSettings::E_PRESSING_UP);
    }

    void uploadDeviceParams_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("rack");
        QTest::addColumn<QByteArray>("head");
        QTest::newRow("unit ratios")
            << 1.0 << 0.0 << QByteArray::fromHex("4f40420f0040420f000000000000000000");
        // 1.000001 and 0.29 are not exact in binary: rounding keeps the last digit.
        QTest::newRow("rounded") << 1.000001 << 0.29
                                 << QByteArray::fromHex("4f41420f0040420f00000000001d000000");
        QTest::newRow("huge ratio is clamped")
            << 1e12 << -1e12 << QByteArray::fromHex("4fffffff7f40420f000000000000000080");
    }

    void uploadDeviceParams()
    {
        QFETCH(double, x);
        QFETCH(double, rack);
        QFETCH(QByteArray, head);
        Settings::modify([=](Settings &s) {
            s.calibration.x_axis_compression_ratio = x;
            s.calibration.rack_prpendicular = rack;
        });
        // Returns true when the upload was sent.
        QVERIFY(device->uploadDeviceParams());
        const QByteArray bytes = sent();
        // The upload is 121 bytes: the 17-byte head compared below and 104 zero bytes.
        QCOMPARE(bytes.size(), 121);
        QCOMPARE(bytes.left(17), head);
        QCOMPARE(bytes.mid(17), QByteArray(104, '\0'));
    }

    void resetAdditionalCalibrationSendsReturnLater()
    {
        // "Ke00000" goes out at once. "Cr" follows later, so the read polls until it ends with
        // "Cr".
        device->resetAdditionalCalibration();
        QByteArray all;
        QTRY_VERIFY_WITH_TIMEOUT((all += pty->readAvailable()).endsWith("Cr"), kWaitMs);
        QCOMPARE(all, QByteArray("Ke00000Cr"));
    }

    // --- the link --------------------------------------------------------------------------

    void portLossDuringStopDoesNotRecurse()
    {
        // The panel stops the trace on pushButtonStopTrace; on a lost port that stop writes to
        // the closed port, which reports the loss again.
        trace->runs = true;
        // Counts the stops. The slot's own stopTrace writes to the closed port, and that must not
        // lead to a second stop.
        int stops = 0;
        connect(device.get(), &Device::pushButtonStopTrace, this, [&] {
            ++stops;
            device->stopTrace();
        });
        QSignalSpy lost(device.get(), &Device::deviceLost);
        device->replyState = Device::CONTOUR_PACKET;
        // Closed behind the link's back, so the next write finds it gone.
        device->port->serialPort->close();
        device->moveX(0);
        QCOMPARE(stops, 1);
        // The loss is reported to the device's receivers once, although two writes met the closed
        // port.
        QCOMPARE(lost.count(), 1);
        QVERIFY(!device->traceRuns());
        // After the loss the parser waits for identification again.
        QCOMPARE(device->replyState, int(Device::IDENTIFICATION));
    }
};

QTEST_GUILESS_MAIN(TestDeviceProtocol)
#include "tst_DeviceProtocol.moc"
