// The serial link: the instrument search over a list of ports, the receive buffer and the send
// queue, on real pseudo-terminals.

#include "device/DevicePort.h"
#include "support/FileModesHeld.h"
#include "support/SimulatedInstrument.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

using testsupport::PseudoTerminal;

namespace {

// The waits end as soon as what they wait for happens; the bound holds on a loaded two-core
// machine under the sanitizers.
constexpr int kWaitMs = 60000;

// Reads the near side of a line until it holds `expected` bytes or the wait ends.
QByteArray readLine(PseudoTerminal &line, int expected)
{
    QByteArray all;
    QDeadlineTimer deadline(kWaitMs);
    while (all.size() < expected && !deadline.hasExpired()) {
        QTest::qWait(1);
        all += line.readAvailable();
    }
    return all;
}

} // namespace

class TestDevicePort : public QObject
{
    Q_OBJECT

private:
    PseudoTerminal lineA;
    PseudoTerminal lineB;

    // A link whose search tries the given ports; returns after the first search (which starts
    // on the first event-loop pass, together with the timer).
    std::unique_ptr<DevicePort> searchedPort(const QList<SerialPortCandidate> &candidates,
                                             int *lostCount = nullptr)
    {
        auto port = std::make_unique<DevicePort>();
        port->setPortLister([candidates] { return candidates; });
        QSignalSpy lost(port.get(), &DevicePort::portLost);
        QSignalSpy ended(port.get(), &DevicePort::searchEnded);
        if (!ended.wait(kWaitMs))
            return port;
        if (lostCount)
            *lostCount = static_cast<int>(lost.count());
        return port;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(lineA.isOpen());
        QVERIFY(lineB.isOpen());
    }

    void search_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("openedName");
        QTest::addColumn<int>("lostCount");
        // Layout letters: A and B the two lines, X a path that does not exist; after the letter
        // "vp" both identifiers, "p" the product only, "v" the vendor only.
        QTest::newRow("first of two instruments") << "Avp Bvp"
                                                  << "A" << 0;
        QTest::newRow("product without vendor is skipped") << "Ap Bvp"
                                                           << "B" << 0;
        QTest::newRow("vendor without product is skipped") << "Av Bvp"
                                                           << "B" << 0;
        QTest::newRow("a port that fails to open is passed over") << "Xvp Bvp"
                                                                  << "B" << 1;
        QTest::newRow("nothing opens") << "Xvp Ap"
                                       << "" << 2;
        QTest::newRow("no ports") << ""
                                  << "" << 1;
    }

    void search()
    {
        QFETCH(QString, layout);
        QFETCH(QString, openedName);
        QFETCH(int, lostCount);
        QList<SerialPortCandidate> candidates;
        for (const QString &entry : layout.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QChar which = entry.at(0);
            const QString path = which == QLatin1Char('A') ? lineA.slavePath()
                : which == QLatin1Char('B')                ? lineB.slavePath()
                                                           : QStringLiteral("/nonexistent/tty");
            candidates.append({QString(which), path, entry.contains(QLatin1Char('v')),
                               entry.contains(QLatin1Char('p'))});
        }
        int lost = -1;
        auto port = searchedPort(candidates, &lost);
        QCOMPARE(port->isOpen(), !openedName.isEmpty());
        QCOMPARE(QString::fromStdString(port->portName), openedName);
        QCOMPARE(lost, lostCount);
    }

    void searchRepeatsUntilThePortAppears()
    {
        const auto lister = [](const QString &path) {
            return [path] {
                return QList<SerialPortCandidate> {{QStringLiteral("x"), path, true, true}};
            };
        };
        auto port = std::make_unique<DevicePort>();
        port->setPortLister(lister(QStringLiteral("/nonexistent/tty")));
        QSignalSpy lost(port.get(), &DevicePort::portLost);
        QSignalSpy opened(port.get(), &DevicePort::portOpened);
        QVERIFY(lost.wait(kWaitMs));
        port->setPortLister(lister(lineA.slavePath()));
        QVERIFY(opened.wait(DevicePort::kSearchIntervalMs + 1000));
        QVERIFY(port->isOpen());
    }

    // Listing the ports and opening one (a lock file written and synced, on a busy disk a wait of
    // hundreds of milliseconds) happen beside the GUI thread: the window goes on while a search
    // waits, and the port it opened is the GUI thread's.
    void searchRunsBesideTheGuiThread()
    {
        QSemaphore entered;
        QSemaphore release;
        std::atomic<QThread *> listedOn {nullptr};
        const QString path = lineA.slavePath();
        auto port = std::make_unique<DevicePort>();
        port->setPortLister([&, path] {
            listedOn = QThread::currentThread();
            entered.release();
            // Held until the test lets it go (on the GUI thread it would hold the test too, and
            // then be let go by the time limit).
            release.tryAcquire(1, kWaitMs);
            return QList<SerialPortCandidate> {{QStringLiteral("A"), path, true, true}};
        });
        QSignalSpy opened(port.get(), &DevicePort::portOpened);
        // The search has begun and waits in the lister, while this thread runs its event loop.
        int passes = 0;
        QTimer beat;
        connect(&beat, &QTimer::timeout, this, [&passes] { ++passes; });
        beat.start(1);
        QTRY_VERIFY_WITH_TIMEOUT(entered.available() == 1, kWaitMs);
        QVERIFY(listedOn.load() != QThread::currentThread());
        const int before = passes;
        QTRY_VERIFY_WITH_TIMEOUT(passes > before + 2, kWaitMs);
        QVERIFY(port->searching());
        QVERIFY(!port->isOpen());
        release.release();
        QVERIFY(opened.wait(kWaitMs));
        QVERIFY(port->isOpen());
        QCOMPARE(port->serialPort->thread(), QThread::currentThread());
        // The port reads and writes on the GUI thread.
        QByteArray parsed;
        connect(port.get(), &DevicePort::parseIncomingData, this,
                [&] { parsed += port->takeBytes(port->available()); });
        QVERIFY(lineA.writeAll("OK"));
        QTRY_COMPARE_WITH_TIMEOUT(parsed, QByteArray("OK"), kWaitMs);
        lineA.readAvailable();
        port->write("CP");
        QCOMPARE(readLine(lineA, 2), QByteArray("CP"));
    }

    // A link destroyed while its search runs waits for the search, and the port the search then
    // opens is closed with the link: the line can be opened again at once.
    void linkGoesWhileItsSearchRuns()
    {
        QSemaphore entered;
        QSemaphore never;
        const QString path = lineB.slavePath();
        {
            DevicePort port;
            port.setPortLister([&entered, &never, path] {
                entered.release();
                // A slow search: it opens its port after the link began to go.
                never.tryAcquire(1, 300);
                return QList<SerialPortCandidate> {{QStringLiteral("B"), path, true, true}};
            });
            QTRY_VERIFY_WITH_TIMEOUT(entered.available() == 1, kWaitMs);
        }
        auto again = searchedPort({{QStringLiteral("B"), path, true, true}});
        QVERIFY(again->isOpen());
    }

    // A port that is there but will not open is kept with its reason, told apart by what the
    // system says: held by another program, or of a mode that gives this user no access. A port
    // that does not exist is no refusal, and neither is one passed over for a port that opens.
    void refusalSaysWhyThePortWouldNotOpen_data()
    {
        QTest::addColumn<QString>("condition");
        QTest::addColumn<int>("reason");
        QTest::newRow("held by another program") << "held" << int(PortRefusal::Busy);
        QTest::newRow("no permission") << "mode 000" << int(PortRefusal::NoPermission);
        QTest::newRow("no such port") << "missing" << int(PortRefusal::None);
        QTest::newRow("held, and another port opens") << "held, B" << int(PortRefusal::None);
    }

    void refusalSaysWhyThePortWouldNotOpen()
    {
        QFETCH(QString, condition);
        QFETCH(int, reason);
        PseudoTerminal line;
        QVERIFY(line.isOpen());
        QString path = line.slavePath();
        const QFile::Permissions modes = QFileInfo(path).permissions();
        QSerialPort holder(path);
        std::unique_ptr<testsupport::FileModesHeld> held;
        if (condition.startsWith(QLatin1String("held"))) {
            QVERIFY(holder.open(QIODevice::ReadWrite));
        } else if (condition == QLatin1String("mode 000")) {
            held = std::make_unique<testsupport::FileModesHeld>();
            QVERIFY(held->held());
            QVERIFY(QFile::setPermissions(path, {}));
        } else {
            path = QStringLiteral("/nonexistent/tty");
        }
        QList<SerialPortCandidate> candidates {{QStringLiteral("A"), path, true, true}};
        if (condition.endsWith(QLatin1String(", B")))
            candidates.append({QStringLiteral("B"), lineB.slavePath(), true, true});
        auto port = searchedPort(candidates);
        QCOMPARE(port->isOpen(), candidates.size() == 2);
        QCOMPARE(int(port->refusal().reason), reason);
        QCOMPARE(port->refusal().path, reason == PortRefusal::None ? QString() : path);
        // Made usable, the next search opens it.
        if (condition.startsWith(QLatin1String("held")))
            holder.close();
        else if (held)
            QVERIFY(QFile::setPermissions(path, modes));
        if (reason != PortRefusal::None) {
            QSignalSpy opened(port.get(), &DevicePort::portOpened);
            port->checkDevice();
            QVERIFY(opened.wait(kWaitMs));
            QCOMPARE(int(port->refusal().reason), int(PortRefusal::None));
        }
    }

    void environmentNamesThePorts()
    {
        qputenv(DevicePort::kPortsVariable, "/dev/first:/tmp/second::");
        const QList<SerialPortCandidate> ports = DevicePort::defaultPortList();
        qunsetenv(DevicePort::kPortsVariable);
        QCOMPARE(ports.size(), 2);
        QCOMPARE(ports[0].systemLocation, QStringLiteral("/dev/first"));
        QCOMPARE(ports[1].systemLocation, QStringLiteral("/tmp/second"));
        QVERIFY(ports[1].hasVendorIdentifier && ports[1].hasProductIdentifier);
    }

    void writeBeforeThePortExists()
    {
        DevicePort port;
        QSignalSpy lost(&port, &DevicePort::portLost);
        QVERIFY(!port.serialPort);
        port.write(std::string("CP"));
        QCOMPARE(lost.count(), 1);
        QVERIFY(port.txQueue.isEmpty());
    }

    void commandsGoOutInOrder()
    {
        auto port = searchedPort({{QStringLiteral("A"), lineA.slavePath(), true, true}});
        QVERIFY(port->isOpen());
        lineA.readAvailable();
        port->write(std::string("CP"));
        port->write(QByteArray());
        port->write(std::string("CM"));
        port->write(QByteArray("O\x00\x01", 3));
        port->write(std::string("PS1"));
        // The panels and the terminal write literals.
        port->write("Cq");
        QCOMPARE(readLine(lineA, 12), QByteArray("CPCMO\x00\x01PS1Cq", 12));
        // The queue is idle again: a later command goes out on its own.
        QTRY_VERIFY_WITH_TIMEOUT(!port->writing, kWaitMs);
        port->write(std::string("CT"));
        QCOMPARE(readLine(lineA, 2), QByteArray("CT"));
    }

    // A serial line does not tell the instrument that the program went away: what was written
    // before the link is destroyed (a stop, the end of a jog) reaches the line before the port
    // closes, even when no event loop runs in between.
    void queuedCommandsGoOutBeforeThePortCloses()
    {
        auto port = searchedPort({{QStringLiteral("A"), lineA.slavePath(), true, true}});
        QVERIFY(port->isOpen());
        QTRY_VERIFY_WITH_TIMEOUT(!port->writing, kWaitMs);
        lineA.readAvailable();
        // What the instrument sends meanwhile reaches no one: the parser's owner is going away.
        bool closing = false;
        bool parsedWhileClosing = false;
        port->setParser([&] { parsedWhileClosing = parsedWhileClosing || closing; });
        port->write("CC");
        port->write("CV");
        port->write("DX0");
        QVERIFY(lineA.writeAll(QByteArray(64, 'Z')));
        closing = true;
        port.reset();
        QCOMPARE(readLine(lineA, 7), QByteArray("CCCVDX0"));
        QVERIFY(!parsedWhileClosing);
    }

    void receivedBytesAreParsedWithoutLocks()
    {
        auto port = searchedPort({{QStringLiteral("A"), lineA.slavePath(), true, true}});
        QVERIFY(port->isOpen());
        QByteArray parsed;
        bool rxFree = false;
        connect(port.get(), &DevicePort::parseIncomingData, this, [&] {
            rxFree = port->rxMutex.tryLock();
            if (rxFree)
                port->rxMutex.unlock();
            parsed += port->takeBytes(port->available());
        });
        QVERIFY(lineA.writeAll("hello"));
        QTRY_COMPARE_WITH_TIMEOUT(parsed, QByteArray("hello"), kWaitMs);
        QVERIFY(rxFree);
    }

    // The parser set on the link sees every read first; parseIncomingData reaches whoever is
    // connected at the time, however receivers come and go.
    void parserAndParseSignalSeeEveryRead()
    {
        DevicePort port;
        QByteArray order;
        port.setParser([&] { order += 'p'; });
        port.receive("a");
        const auto connection = connect(&port, &DevicePort::parseIncomingData, this,
                                        [&] { order += QByteArray::number(port.available()); });
        port.receive("b");
        disconnect(connection);
        port.receive("c");
        {
            QObject context;
            connect(&port, &DevicePort::parseIncomingData, &context, [&] { order += 's'; });
            port.receive("d");
        }
        port.receive("e");
        QSignalSpy spy(&port, &DevicePort::parseIncomingData);
        port.receive("f");
        QCOMPARE(order, QByteArray("pp2ppspp"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(port.available(), 6);
    }

    void takeOperations()
    {
        DevicePort port;
        QCOMPARE(port.takeChar(), '\0');
        QCOMPARE(port.takeByte(), quint8(0));
        QCOMPARE(port.available(), 0);
        port.receive(QByteArray("\xfe"
                                "abcd",
                                5));
        QCOMPARE(port.byteAt(0), quint8(0xfe));
        QCOMPARE(port.takeByte(), quint8(0xfe));
        QCOMPARE(port.takeString(20), std::string("abcd"));
        QCOMPARE(port.available(), 0);
        port.receive("xyz");
        QCOMPARE(port.takeBytes(2), QByteArray("xy"));
        QCOMPARE(port.takeChar(), 'z');
    }

    void bufferStaysSmallWhenConsumedAsItArrives()
    {
        // The link's thread has started and handed over to the GUI thread before the test feeds
        // the buffer there.
        auto port = searchedPort({});
        connect(port.get(), &DevicePort::parseIncomingData, this, [&] {
            while (port->available() >= 4)
                port->skip(4);
        });
        int largest = 0;
        for (int i = 0; i < 100000; ++i) {
            port->receive(QByteArray(7, 'x'));
            largest = qMax(largest, port->rxBuffer.size());
        }
        QVERIFY2(largest < 64, qPrintable(QString::number(largest)));
    }

    void errors_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("lost");
        QTest::newRow("timeout") << int(QSerialPort::TimeoutError) << false;
        QTest::newRow("no error") << int(QSerialPort::NoError) << false;
        QTest::newRow("resource") << int(QSerialPort::ResourceError) << true;
        QTest::newRow("read") << int(QSerialPort::ReadError) << true;
    }

    void errors()
    {
        QFETCH(int, code);
        QFETCH(bool, lost);
        auto port = searchedPort({{QStringLiteral("A"), lineA.slavePath(), true, true}});
        QVERIFY(port->isOpen());
        port->receive("half a packet");
        bool locksFree = false;
        connect(port.get(), &DevicePort::portLost, this, [&] {
            // A receiver may take the link's locks and write (the write reports the loss again).
            locksFree = port->txMutex.tryLock() && port->rxMutex.tryLock();
            if (locksFree) {
                port->rxMutex.unlock();
                port->txMutex.unlock();
            }
        });
        QSignalSpy lostSpy(port.get(), &DevicePort::portLost);
        port->error(static_cast<QSerialPort::SerialPortError>(code));
        QCOMPARE(lostSpy.count(), lost ? 1 : 0);
        QCOMPARE(port->isOpen(), !lost);
        QCOMPARE(port->available(), lost ? 0 : 13);
        if (lost) {
            QVERIFY(locksFree);
            QVERIFY(!port->writing);
            QVERIFY(port->txQueue.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestDevicePort)
#include "tst_DevicePort.moc"
