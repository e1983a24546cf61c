#pragma once

#include <QAtomicInt>
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QThread;
class QTimer;

// One serial port as the instrument search sees it.
struct SerialPortCandidate
{
    // Name shown to the user and given to traces (for example "ttyUSB0").
    QString portName;
    // What the port is opened with (a device path on Linux, "COM3" on Windows).
    QString systemLocation;
    bool hasVendorIdentifier = false;
    bool hasProductIdentifier = false;
};

// A port the search found (by its identifiers, or named by the user) that exists but would not
// open, and why: the user may not use it (no permission), another program holds it, or it failed
// otherwise. A port that does not exist is no refusal: there is no port.
struct PortRefusal
{
    enum Reason { None, NoPermission, Busy, Failed };
    Reason reason = None;
    // The path the port was opened with.
    QString path;
    // What the system said, for Failed.
    QString detail;

    bool operator==(const PortRefusal &other) const
    {
        return reason == other.reason && path == other.path && detail == other.detail;
    }
    bool operator!=(const PortRefusal &other) const { return !(*this == other); }
};

// Lists the ports that the instrument search tries, in the order it tries them.
using SerialPortLister = std::function<QList<SerialPortCandidate>()>;

// The serial connection to the instrument's controller.
//
// The instrument is the first listed port that reports both a USB vendor and product identifier
// and opens at 460800 baud, 8N1, no flow control. While no port is open the search is repeated
// every 2000 ms, so unplugging and replugging the instrument needs no action from the user.
//
// Where the ports come from: by default every port that QSerialPortInfo reports. When the
// environment variable SURFACEMETER_SERIAL_PORTS is set, it names the ports instead (device paths
// separated by ':' on Linux, ';' on Windows), tried in that order and taken as the instrument's
// own; this is how the program is run against a simulated instrument on a pseudo-terminal.
// `setPortLister` replaces the list for one link (tests use it).
//
// A search that opens no port keeps the first port that exists but would not open, with the
// reason (`refusal`), so that the user is told what to do rather than that there is no
// instrument; each change of it is logged once, not at every search.
//
// The search runs on the link's own thread: listing the ports and opening one (which writes and
// syncs a lock file, and may wait on a busy disk) never holds up the window. A port the search
// opened is handed to the GUI thread with the search's result, and from then on it is used
// there alone: its signals arrive there, commands are written there and the reply parser
// consumes the receive buffer there. The search thread keeps no port and shares no state with
// the GUI thread; each search works on its own copy of the port list's lister. No mutex is held
// while a signal is emitted, so a receiver may write commands or run a nested event loop.
class DevicePort : public QObject
{
    Q_OBJECT

public:
    DevicePort();
    ~DevicePort() override;

    DevicePort(const DevicePort &) = delete;
    DevicePort &operator=(const DevicePort &) = delete;

    static constexpr int kBaudRate = 460800;
    static constexpr int kSearchIntervalMs = 2000;
    // Storage the receive buffer keeps once it has been used.
    static constexpr int kReceiveReserve = 4096;
    // Consumed bytes kept at the front of the receive buffer before they are dropped.
    static constexpr int kCompactAfter = 32;
    static constexpr const char *kPortsVariable = "SURFACEMETER_SERIAL_PORTS";
    // The longest the link waits, when it is destroyed, for the commands still queued to be
    // written before the port closes.
    static constexpr int kCloseFlushMs = 500;

    // The ports the search tries when no lister was set: those named by SURFACEMETER_SERIAL_PORTS,
    // or else every port of the system. Safe on any thread.
    static QList<SerialPortCandidate> defaultPortList();
    // Replaces the port list of this link's later searches. The lister is called on the link's
    // thread, on a copy taken when the search starts.
    void setPortLister(SerialPortLister lister);
    // A search runs (on the link's thread); its result has not come back yet.
    bool searching() const { return m_searching; }
    // The port the last search could not open, when it opened none (GUI thread).
    PortRefusal refusal() const { return m_refusal; }
    // Why the port at path did not open for QSerialPort, which reported error and errorText:
    // the system's answer to an open of its own tells no permission from another program's
    // exclusive use or lock, which QSerialPort reports alike. A port that does not exist gives
    // no refusal. Safe on any thread.
    static PortRefusal refusalOf(const QString &path, QSerialPort::SerialPortError error,
                                 const QString &errorText);
    // What the user is told of a refusal, with what to do about it.
    static QString refusalText(const PortRefusal &refusal);

    // The port object exists and is open.
    bool isOpen() const;
    // Queues a command; the bytes are sent unchanged, in the order written. On a closed port the
    // command is dropped and `portLost` is emitted. An empty command is ignored.
    void write(const std::string &command);
    void write(const QByteArray &command);
    // A literal command ("CP"), up to its terminating NUL; without this overload a literal
    // would match the two above equally well.
    void write(const char *command);

    // Appends received bytes to the buffer and has them parsed: the reply parser set with
    // `setParser` runs first, then `parseIncomingData` is emitted. The port's readyRead uses it
    // with what the port delivered.
    void receive(const QByteArray &bytes);
    // The reply parser `receive` calls directly. A plain call costs far less than a signal
    // connection, and the parser runs once per read, which may be only a few bytes.
    void setParser(std::function<void()> parser);

    // The reply parser's view of the receive buffer. None of these locks: they run on the GUI
    // thread only, inside the parse that `receive` starts.
    int available() const { return rxBuffer.size() - rxHead; }
    std::string takeString(int n);
    QByteArray takeBytes(int n);
    char takeChar() { return available() > 0 ? rxBuffer.at(rxHead++) : '\0'; }
    quint8 takeByte() { return static_cast<quint8>(takeChar()); }
    // The byte at index i of the unread bytes; the caller guarantees i < available().
    quint8 byteAt(int i) const { return static_cast<quint8>(rxBuffer.at(rxHead + i)); }
    // Drops up to n unread bytes.
    void skip(int n) { rxHead += qBound(0, n, available()); }

    // The open port, or the one last open; null until a search has opened one. GUI thread only.
    QSerialPort *serialPort = nullptr;
    // The thread the search runs on.
    QThread *thread = nullptr;
    QTimer *checkTimer = nullptr;
    // Received bytes; the unread ones start at rxHead (consumed bytes are dropped from the front
    // in bulk, so the parser's cost stays linear in the bytes received). The buffer belongs to
    // the GUI thread: `receive` and the parser use it without a lock; rxMutex is held only where
    // the port's callbacks reset it.
    QByteArray rxBuffer;
    int rxHead = 0;
    QMutex rxMutex;
    QMutex txMutex;
    bool writing = false;
    QList<QByteArray> txQueue;
    // The port last opened, UTF-8; kept when the port is lost.
    std::string portName;

signals:
    void parseIncomingData();
    void portLost();
    void portOpened();
    // A search has ended, after its portLost and portOpened.
    void searchEnded();

public slots:
    void onBytesWritten(qint64 bytes);
    void readyRead();
    void error(QSerialPort::SerialPortError error);
    void checkDevice();

private:
    struct SearchResult;
    void onThreadStarted();
    void onThreadFinished();
    // Starts a search on the link's thread; its result comes back to finishSearch.
    void findAndOpen();
    void search();
    void finishSearch();
    void writeNext();
    void scheduleWrite();
    void startBlock(const QByteArray &block);
    void flushBeforeClose();
    static std::string refusalLogText(const PortRefusal &refusal);

    SerialPortLister m_lister;
    std::function<void()> m_parser;
    // Lives on the link's thread: the searches run in its event loop.
    QObject *m_searchContext = nullptr;
    bool m_searching = false;
    // What passes between the GUI thread and a search: the lister it is to use, and its result.
    std::mutex m_searchMutex;
    SerialPortLister m_searchLister;
    std::unique_ptr<SearchResult> m_searchResult;
    PortRefusal m_refusal;
};
