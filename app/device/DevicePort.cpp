#include "device/DevicePort.h"

#include "core/Logger.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMutexLocker>
#include <QSerialPortInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

// What a search hands back to the GUI thread: the port it opened (moved to the GUI thread, used
// there alone from now on) and its name, how many ports failed to open before it, and the first
// of those that exists.
struct DevicePort::SearchResult
{
    std::unique_ptr<QSerialPort> port;
    std::string name;
    int failures = 0;
    PortRefusal refusal;
};

DevicePort::DevicePort()
    : m_lister(&DevicePort::defaultPortList)
{
    qRegisterMetaType<QSerialPort::SerialPortError>("QSerialPort::SerialPortError");

    // The searches run on the thread; the device panel shows that the link is alive by checking
    // that it runs. Its started signal arrives here as a queued call, so the first search starts
    // on the first pass of the GUI thread's event loop (a lister set right after construction
    // is the one it uses).
    thread = new QThread(this);
    m_searchContext = new QObject;
    m_searchContext->moveToThread(thread);
    connect(thread, &QThread::started, this, &DevicePort::onThreadStarted);
    connect(thread, &QThread::finished, this, &DevicePort::onThreadFinished);
    thread->start(QThread::InheritPriority);
}

DevicePort::~DevicePort()
{
    if (checkTimer)
        checkTimer->stop();
    // The commands still queued reach the line before the port goes.
    if (serialPort && serialPort->isOpen())
        flushBeforeClose();
    disconnect(thread, nullptr, this, nullptr);
    // A search in progress ends first (opening a port does not block; its lock file may take a
    // moment). A port it opened meanwhile goes with its result, which is never delivered.
    thread->quit();
    thread->wait();
    delete m_searchContext;
    m_searchContext = nullptr;
    // The result of a search that ended after the link began to go.
    m_searchResult.reset();
    if (serialPort && serialPort->isOpen())
        serialPort->close();
    delete checkTimer;
    checkTimer = nullptr;
    delete serialPort;
    serialPort = nullptr;
}

void DevicePort::flushBeforeClose()
{
    // The commands still queued (the stop of a recording, the end of a jog) reach the line:
    // the instrument would never learn of them otherwise. Nothing received meanwhile is read:
    // whoever would act on it is going away.
    serialPort->blockSignals(true);
    QList<QByteArray> queued;
    {
        const QMutexLocker locker(&txMutex);
        queued.swap(txQueue);
        writing = false;
    }
    for (const QByteArray &block : qAsConst(queued))
        serialPort->write(block);
    QDeadlineTimer deadline(kCloseFlushMs);
    while (serialPort->bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!serialPort->waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
    }
}

QList<SerialPortCandidate> DevicePort::defaultPortList()
{
    QList<SerialPortCandidate> result;
    const QString named = qEnvironmentVariable(kPortsVariable);
    if (!named.isEmpty()) {
        // Ports named by the user are the instrument's: they count as having both identifiers.
        for (const QString &path : named.split(QDir::listSeparator(), Qt::SkipEmptyParts))
            result.append({path, path, true, true});
        return result;
    }
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        if (info.isNull())
            continue;
        result.append({info.portName(), info.systemLocation(), info.hasVendorIdentifier(),
                       info.hasProductIdentifier()});
    }
    return result;
}

void DevicePort::setPortLister(SerialPortLister lister)
{
    m_lister = std::move(lister);
}

void DevicePort::onThreadStarted()
{
    if (checkTimer)
        return;
    checkTimer = new QTimer();
    connect(checkTimer, &QTimer::timeout, this, &DevicePort::checkDevice);
    checkTimer->start(kSearchIntervalMs);
    findAndOpen();
}

void DevicePort::onThreadFinished()
{
    delete checkTimer;
    checkTimer = nullptr;
}

void DevicePort::findAndOpen()
{
    if (m_searching || !m_searchContext)
        return;
    m_searching = true;
    {
        const std::lock_guard<std::mutex> lock(m_searchMutex);
        m_searchLister = m_lister;
    }
    QMetaObject::invokeMethod(
        m_searchContext, [this] { search(); }, Qt::QueuedConnection);
}

// On the link's thread. It shares nothing with the GUI thread but what passes under
// m_searchMutex.
void DevicePort::search()
{
    SerialPortLister lister;
    {
        const std::lock_guard<std::mutex> lock(m_searchMutex);
        lister = std::move(m_searchLister);
    }
    auto result = std::make_unique<SearchResult>();
    const QList<SerialPortCandidate> candidates = lister ? lister() : QList<SerialPortCandidate>();
    for (const SerialPortCandidate &candidate : candidates) {
        if (!candidate.hasVendorIdentifier || !candidate.hasProductIdentifier)
            continue;
        auto port = std::make_unique<QSerialPort>();
        port->setPortName(candidate.systemLocation);
        port->setBaudRate(kBaudRate, QSerialPort::AllDirections);
        port->setDataBits(QSerialPort::Data8);
        port->setParity(QSerialPort::NoParity);
        port->setStopBits(QSerialPort::OneStop);
        port->setFlowControl(QSerialPort::NoFlowControl);
        if (port->open(QIODevice::ReadWrite)) {
            port->clearError();
            // From here on the port belongs to the GUI thread (this link's); this thread does
            // not touch it again.
            port->moveToThread(QObject::thread());
            result->port = std::move(port);
            result->name = candidate.portName.toUtf8().toStdString();
            break;
        }
        ++result->failures;
        if (result->refusal.reason == PortRefusal::None)
            result->refusal
                = refusalOf(candidate.systemLocation, port->error(), port->errorString());
    }
    {
        const std::lock_guard<std::mutex> lock(m_searchMutex);
        m_searchResult = std::move(result);
    }
    // Dropped should the link go first: its destructor waits for this search and then frees
    // the result, closing a port it opened.
    QMetaObject::invokeMethod(
        this, [this] { finishSearch(); }, Qt::QueuedConnection);
}

void DevicePort::finishSearch()
{
    std::unique_ptr<SearchResult> result;
    {
        const std::lock_guard<std::mutex> lock(m_searchMutex);
        result = std::move(m_searchResult);
    }
    if (!result)
        return;
    m_searching = false;
    // Told before the losses are reported, whose receivers show it.
    const PortRefusal refusal = result->port ? PortRefusal() : result->refusal;
    if (refusal != m_refusal) {
        m_refusal = refusal;
        if (refusal.reason != PortRefusal::None)
            logger.log(WARNING, refusalLogText(refusal));
        else if (!result->port)
            logger.log(INFO, "No serial port of the instrument is refused any more; none opened");
    }
    for (int i = 0; i < result->failures; ++i)
        emit portLost();
    if (!result->port) {
        emit portLost();
        emit searchEnded();
        return;
    }
    // The port last open (closed since) gives way to the new one.
    delete serialPort;
    serialPort = result->port.release();
    connect(serialPort, &QSerialPort::readyRead, this, &DevicePort::readyRead,
            Qt::DirectConnection);
    connect(serialPort, &QSerialPort::errorOccurred, this, &DevicePort::error,
            Qt::DirectConnection);
    connect(serialPort, &QSerialPort::bytesWritten, this, &DevicePort::onBytesWritten,
            Qt::DirectConnection);
    {
        const QMutexLocker txLocker(&txMutex);
        const QMutexLocker rxLocker(&rxMutex);
        txQueue.clear();
        writing = false;
        rxBuffer.clear();
        rxHead = 0;
    }
    portName = result->name;
    logger.log(INFO, "Serial port " + portName + " opened");
    emit portOpened();
    emit searchEnded();
}

PortRefusal DevicePort::refusalOf(const QString &path, QSerialPort::SerialPortError error,
                                  const QString &errorText)
{
    if (error == QSerialPort::DeviceNotFoundError)
        return {};
#ifdef Q_OS_UNIX
    const int descriptor
        = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor >= 0) {
        ::close(descriptor);
        // The device opens: what refused it was another program's lock file.
        if (error == QSerialPort::PermissionError)
            return {PortRefusal::Busy, path, QString()};
        return {PortRefusal::Failed, path, errorText};
    }
    switch (errno) {
    case EACCES:
    case EPERM:
        return {PortRefusal::NoPermission, path, QString()};
    case EBUSY:
        // Another program uses it exclusively.
        return {PortRefusal::Busy, path, QString()};
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return {};
    default:
        return {PortRefusal::Failed, path, errorText};
    }
#else
    if (error == QSerialPort::PermissionError)
        return {PortRefusal::NoPermission, path, QString()};
    return {PortRefusal::Failed, path, errorText};
#endif
}

namespace {

// The group that may use the port at path: its file's group when that group may read and write
// it, else the group serial ports have on Debian.
QString portGroup(const QString &path)
{
    const QFileInfo info(path);
    const QFile::Permissions groupRw = QFile::ReadGroup | QFile::WriteGroup;
    const QString group = info.group();
    if (!group.isEmpty() && group != QLatin1String("root")
        && (info.permissions() & groupRw) == groupRw)
        return group;
    return QStringLiteral("dialout");
}

} // namespace

QString DevicePort::refusalText(const PortRefusal &refusal)
{
    switch (refusal.reason) {
    case PortRefusal::NoPermission: {
        QString user = qEnvironmentVariable("USER");
        if (user.isEmpty())
            user = QStringLiteral("$USER");
        const QString group = portGroup(refusal.path);
        return QStringLiteral("Нет прав на порт %1: добавьте пользователя в группу %2 (sudo "
                              "usermod -aG %2 %3) и войдите в систему заново.")
            .arg(refusal.path, group, user);
    }
    case PortRefusal::Busy:
        return QStringLiteral("Порт %1 занят другой программой: закройте её, и прибор найдётся "
                              "сам.")
            .arg(refusal.path);
    case PortRefusal::Failed:
        return QStringLiteral("Порт %1 не открывается: %2.").arg(refusal.path, refusal.detail);
    case PortRefusal::None:
        break;
    }
    return QString();
}

std::string DevicePort::refusalLogText(const PortRefusal &refusal)
{
    const std::string path = refusal.path.toStdString();
    switch (refusal.reason) {
    case PortRefusal::NoPermission:
        return "Serial port " + path + " cannot be opened: no permission (the user is to join the "
            + portGroup(refusal.path).toStdString() + " group and log in again)";
    case PortRefusal::Busy:
        return "Serial port " + path + " cannot be opened: another program holds it";
    case PortRefusal::Failed:
        return "Serial port " + path + " cannot be opened: " + refusal.detail.toStdString();
    case PortRefusal::None:
        break;
    }
    return std::string();
}

void DevicePort::checkDevice()
{
    if (!isOpen())
        findAndOpen();
}

bool DevicePort::isOpen() const
{
    return serialPort && serialPort->isOpen();
}

void DevicePort::readyRead()
{
    if (!isOpen())
        return;
    receive(serialPort->readAll());
}

void DevicePort::receive(const QByteArray &bytes)
{
    // Consumed bytes are dropped once they are at least half of the buffer (and more than a few
    // dozen, so that tiny reads do not each pay for it): each byte is moved at most a bounded
    // number of times, however small the reads. The storage is kept (reserved), so a buffer that
    // was read empty does not cost a free and a new allocation per read.
    if (rxHead >= kCompactAfter && rxHead * 2 >= rxBuffer.size()) {
        rxBuffer.remove(0, rxHead);
        rxHead = 0;
    }
    if (rxBuffer.capacity() < kReceiveReserve)
        rxBuffer.reserve(kReceiveReserve);
    rxBuffer.append(bytes);
    if (m_parser)
        m_parser();
    // A signal without receivers returns at Qt's connection check, so a read costs no more.
    emit parseIncomingData();
}

void DevicePort::setParser(std::function<void()> parser)
{
    m_parser = std::move(parser);
}

std::string DevicePort::takeString(int n)
{
    const int count = qBound(0, n, available());
    std::string result(rxBuffer.constData() + rxHead, static_cast<size_t>(count));
    rxHead += count;
    return result;
}

QByteArray DevicePort::takeBytes(int n)
{
    const int count = qBound(0, n, available());
    QByteArray result = rxBuffer.mid(rxHead, count);
    rxHead += count;
    return result;
}

void DevicePort::write(const std::string &command)
{
    write(QByteArray(command.data(), static_cast<int>(command.size())));
}

void DevicePort::write(const char *command)
{
    write(QByteArray(command));
}

void DevicePort::write(const QByteArray &command)
{
    if (!isOpen()) {
        // Closing an unopened QSerialPort would report NotOpenError as a second loss.
        emit portLost();
        return;
    }
    // An empty block would never be confirmed by bytesWritten and would hold up every later
    // command, so it is not queued.
    if (command.isEmpty())
        return;
    bool idle = false;
    {
        const QMutexLocker locker(&txMutex);
        txQueue.append(command);
        idle = !writing;
        writing = true;
    }
    if (idle)
        scheduleWrite();
}

void DevicePort::scheduleWrite()
{
    QMetaObject::invokeMethod(
        this, [this] { writeNext(); }, Qt::QueuedConnection);
}

// Takes the next block off the queue and writes it; an empty queue (or a closed port) makes the
// link idle.
void DevicePort::writeNext()
{
    QByteArray block;
    {
        const QMutexLocker locker(&txMutex);
        if (txQueue.isEmpty() || !isOpen()) {
            writing = false;
            return;
        }
        block = txQueue.takeFirst();
    }
    startBlock(block);
}

// Hands one block to the port (no lock held: the port may report an error at once). One block is
// in flight at a time, so the controller receives the commands in the order written.
void DevicePort::startBlock(const QByteArray &block)
{
    if (serialPort->write(block) != -1)
        return;
    qDebug() << "Ошибка записи: " << serialPort->errorString();
    bool more = false;
    {
        const QMutexLocker locker(&txMutex);
        more = !txQueue.isEmpty();
        writing = more;
    }
    if (more)
        scheduleWrite();
}

void DevicePort::onBytesWritten(qint64 bytes)
{
    Q_UNUSED(bytes)
    // The port reports a block it has passed on; more of that block may still be pending.
    if (serialPort && serialPort->bytesToWrite() > 0)
        return;
    writeNext();
}

void DevicePort::error(QSerialPort::SerialPortError code)
{
    if (!serialPort || code == QSerialPort::NoError || code == QSerialPort::TimeoutError)
        return;
    if (serialPort->isOpen())
        serialPort->close();
    {
        const QMutexLocker txLocker(&txMutex);
        const QMutexLocker rxLocker(&rxMutex);
        txQueue.clear();
        rxBuffer.clear();
        rxHead = 0;
        writing = false;
    }
    emit portLost();
}
