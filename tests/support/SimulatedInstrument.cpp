/*
 * Runs a simulated serial controller on a pseudo-terminal for tests: PseudoTerminal opens a raw
 * master/slave pair with a non-blocking master, and SimulatedInstrument exposes the slave through
 * a symbolic link in its temporary folder. Bytes the program writes arrive through the read
 * notifier into m_in, where parseCommands splits them by each command's leading bytes and
 * handleCommand answers with packets built by the replies helpers. Every reply passes through
 * queue into m_out, and flush drains m_out to the master whole, in timer-driven chunks or at a
 * paced byte rate, falling back on the write notifier when the line is full. queuePackets can hold
 * part of a reply in m_heldBack until resume, while the stream timer writes status packets
 * straight to the line whenever m_out is empty.
 */
#include "support/SimulatedInstrument.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

// ---------------------------------------------------------------------------------------------
// PseudoTerminal

PseudoTerminal::PseudoTerminal()
{
    // openpty writes the slave's path into this buffer; on failure both descriptors become -1, so
    // isOpen reports false and no path is recorded.
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    // Raw mode on the slave stops the terminal driver from echoing, translating line endings or
    // buffering by line, so bytes pass unchanged both ways; if the attributes cannot be read the
    // pair keeps its default settings.
    termios attributes {};
    if (::tcgetattr(m_slave, &attributes) == 0) {
        ::cfmakeraw(&attributes);
        ::tcsetattr(m_slave, TCSANOW, &attributes);
    }
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // The master was made non-blocking just above; readAvailable and writeAll rely on that to stop
    // at an empty or full line instead of hanging.
    m_slavePath = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal()
{
    close();
}

void PseudoTerminal::close()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
    // Setting both to -1 makes a second call do nothing, which lets the destructor call close
    // after an explicit one.
    m_slave = m_master = -1;
}

QByteArray PseudoTerminal::readAvailable()
{
    QByteArray result;
    if (m_master < 0)
        return result;
    char buffer[4096];
    // With the master non-blocking, an empty line makes read return -1 (EAGAIN) and ends the loop
    // at once, so an empty result means nothing was waiting or the pair is closed.
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.append(buffer, static_cast<int>(n));
    }
    return result;
}

bool PseudoTerminal::writeAll(const QByteArray &bytes)
{
    int written = 0;
    // The one-second deadline spans the whole call, not each write: partial writes resume from
    // `written`, and EAGAIN or EINTR wait up to 20 ms for room before the next try.
    const QDeadlineTimer deadline(1000);
    while (written < bytes.size() && m_master >= 0) {
        const ssize_t n = ::write(m_master, bytes.constData() + written,
                                  static_cast<size_t>(bytes.size() - written));
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        // Any other error ends the call with false; bytes already written stay on the line.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (deadline.hasExpired())
            return false;
        pollfd descriptor {m_master, POLLOUT, 0};
        ::poll(&descriptor, 1, 20);
    }
    // Also false when the pair was closed part-way, since the loop then stops short of the full
    // size.
    return written == bytes.size();
}

// ---------------------------------------------------------------------------------------------
// Reply builders

namespace replies {

// High byte first: 0x1234 gives 0x12 0x34, where u16le below gives 0x34 0x12.
QByteArray u16be(quint16 value)
{
    return QByteArray(1, static_cast<char>(value >> 8)) + QByteArray(1, static_cast<char>(value));
}

QByteArray u16le(quint16 value)
{
    return QByteArray(1, static_cast<char>(value)) + QByteArray(1, static_cast<char>(value >> 8));
}

// Only the low 24 bits are kept: 0x01020304 gives 0x02 0x03 0x04.
QByteArray u24be(quint32 value)
{
    QByteArray bytes;
    bytes.append(static_cast<char>(value >> 16));
    bytes.append(static_cast<char>(value >> 8));
    bytes.append(static_cast<char>(value));
    return bytes;
}

QByteArray u24le(quint32 value)
{
    QByteArray bytes;
    bytes.append(static_cast<char>(value));
    bytes.append(static_cast<char>(value >> 8));
    bytes.append(static_cast<char>(value >> 16));
    return bytes;
}

// Two's-complement bytes, least significant first: -1 gives four 0xff bytes, 258 gives 0x02 0x01
// 0x00 0x00.
static QByteArray i32le(qint32 signedValue)
{
    const auto value = static_cast<quint32>(signedValue);
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(static_cast<char>(value >> shift));
    return bytes;
}

QByteArray identification(const QByteArray &text)
{
    // Pads with spaces to exactly 20 bytes, and because truncate is true, longer text is cut to
    // 20.
    return text.leftJustified(20, ' ', true);
}

QByteArray position(quint16 value)
{
    return "Z" + u16be(value);
}

QByteArray contourPacket(qint32 probe, qint32 console, quint32 x, quint8 status, quint8 alarm)
{
    // A fixed 16-byte packet: B, probe and console as 4-byte little-endian signed values, x in 3
    // little-endian bytes, then status and alarm.
    return "B" + i32le(probe) + i32le(console) + u24le(x) + QByteArray(1, static_cast<char>(status))
        + QByteArray(1, static_cast<char>(alarm));
}

QByteArray deviceParams(const QVector<qint32> &params)
{
    QByteArray bytes;
    // Always 120 bytes: thirty 32-bit values, missing ones filled with 0 and any past the
    // thirtieth dropped.
    for (int i = 0; i < 30; ++i)
        bytes += i32le(i < params.size() ? params[i] : 0);
    return bytes;
}

} // namespace replies

// ---------------------------------------------------------------------------------------------
// SimulatedInstrument

SimulatedInstrument::SimulatedInstrument(Kind instrumentKind, QObject *parent)
    : QObject(parent)
    , kind(instrumentKind)
{
    identificationText = kind == Profilometer ? QByteArray("T46 OK") : QByteArray("Vexa_526_R1");
    // Only the first four of the thirty slots are set; replies::deviceParams fills the rest with
    // 0.
    deviceParams = {1000000, 1000000, 0, 0};
    // The 1 ms chunk timer sends one chunk per pass when chunkSize is set, the stream timer gets
    // its interval in startStreaming, and the 20 ms pace timer calls flush again while
    // bytesPerSecond throttles output; all three are children of this object.
    m_chunkTimer = new QTimer(this);
    m_chunkTimer->setInterval(1);
    connect(m_chunkTimer, &QTimer::timeout, this, &SimulatedInstrument::flush);
    m_streamTimer = new QTimer(this);
    connect(m_streamTimer, &QTimer::timeout, this, &SimulatedInstrument::streamStatusPacket);
    m_paceTimer = new QTimer(this);
    m_paceTimer->setInterval(20);
    connect(m_paceTimer, &QTimer::timeout, this, &SimulatedInstrument::flush);
    // Opened last, so linkPath already names a live pseudo-terminal when construction ends, unless
    // openpty failed, which isValid then reports.
    openLine();
}

SimulatedInstrument::~SimulatedInstrument()
{
    dropLine();
}

bool SimulatedInstrument::isValid() const
{
    return m_dir.isValid() && m_line && m_line->isOpen();
}

QString SimulatedInstrument::linkPath() const
{
    return m_dir.filePath(QStringLiteral("instrument"));
}

int SimulatedInstrument::count(const QByteArray &command) const
{
    return static_cast<int>(commands.count(command));
}

// Bytes held back by a stall are not in m_out, so a stalled reply still counts as idle.
bool SimulatedInstrument::idle() const
{
    return m_out.isEmpty();
}

void SimulatedInstrument::openLine()
{
    m_line = new PseudoTerminal();
    // When openpty fails, m_line stays allocated but closed, with no link and no notifiers;
    // dropLine still deletes it.
    if (!m_line->isOpen())
        return;
    // The old link is removed first because QFile::link refuses to replace an existing file.
    QFile::remove(linkPath());
    QFile::link(m_line->slavePath(), linkPath());
    m_readNotifier = new QSocketNotifier(m_line->masterFd(), QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &SimulatedInstrument::onReadable);
    // The write notifier starts disabled and only flush enables it, when the line refuses bytes;
    // enabled on a writable line it would fire on every pass.
    m_writeNotifier = new QSocketNotifier(m_line->masterFd(), QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &SimulatedInstrument::onWritable);
}

void SimulatedInstrument::dropLine()
{
    // The path goes with the line: a dangling link could reach a pseudo-terminal that the system
    // hands to someone else meanwhile (another test running beside this one).
    QFile::remove(linkPath());
    // The timers stop before the line is deleted so flush cannot reach it; the stream timer keeps
    // running, and streamStatusPacket checks for a missing line itself.
    m_chunkTimer->stop();
    m_paceTimer->stop();
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_writeNotifier;
    m_writeNotifier = nullptr;
    delete m_line;
    m_line = nullptr;
    // Half-parsed commands, unsent replies and held-back stalls are dropped so a restored line
    // starts without leftover traffic; received and commands keep their history.
    m_in.clear();
    m_out.clear();
    m_heldBack.clear();
}

bool SimulatedInstrument::restoreLine()
{
    dropLine();
    openLine();
    return isValid();
}

void SimulatedInstrument::onReadable()
{
    const QByteArray bytes = m_line->readAvailable();
    // received keeps every byte for the tests, while m_in holds only what is not yet parsed into
    // whole commands.
    received += bytes;
    m_in += bytes;
    parseCommands();
}

void SimulatedInstrument::onWritable()
{
    // Disabled first, so it fires again only if flush finds the line full once more and re-enables
    // it.
    m_writeNotifier->setEnabled(false);
    flush();
}

// Commands have no terminator; each one's length follows from its first bytes.
void SimulatedInstrument::parseCommands()
{
    for (;;) {
        if (m_in.isEmpty())
            return;
        // An unknown first byte is taken as a one-byte command, so stray bytes are consumed one at
        // a time instead of blocking the parser.
        int length = 1;
        const char first = m_in.at(0);
        const char second = m_in.size() > 1 ? m_in.at(1) : '\0';
        switch (first) {
        case 'C':
            length = 2;
            break;
        case 'P':
        case 'S':
        case 'D':
            length = 3;
            break;
        case 'R':
            length = 5;
            break;
        case 'K':
            length = 7;
            break;
        case 'O':
            length = 121;
            break;
        default:
            break;
        }
        // A P followed by any byte other than R, S, F, L, d or u is a one-byte command and the
        // next byte starts a new one: "PX" gives "P" then "X". A lone buffered P keeps length 3
        // and waits.
        if (first == 'P' && m_in.size() > 1 && second != 'R' && second != 'S' && second != 'F'
            && second != 'L' && second != 'd' && second != 'u')
            length = 1;
        // An incomplete command stays in m_in until more bytes arrive: R with three bytes after it
        // waits for the fifth.
        if (m_in.size() < length)
            return;
        const QByteArray command = m_in.left(length);
        m_in.remove(0, length);
        // Recorded and handled before the signal, so a connected slot already sees it in commands
        // and its reply queued.
        commands.append(command);
        handleCommand(command);
        emit commandReceived(command);
    }
}

void SimulatedInstrument::handleCommand(const QByteArray &command)
{
    // Only exact matches are answered; any other command is recorded without a reply.
    if (command == "CP") {
        if (!silent)
            queue(replies::identification(identificationText));
    } else if (command == "CO") {
        // An empty deviceParams lets a test leave the parameter request unanswered; otherwise the
        // reply is AAA followed by the 120 parameter bytes.
        if (!deviceParams.isEmpty())
            queue("AAA" + replies::deviceParams(deviceParams));
    } else if (command == "CS" || command == "Cs" || command == "CL") {
        if (!answerTraceStart)
            return;
        // The kind, not the exact trace-start command, chooses the trace format.
        if (kind == Profilometer)
            streamProfileTrace();
        else
            streamContourTrace();
    } else if (command.startsWith("Ka")) {
        // Matches any command starting Ka, whatever its argument bytes; this and CK run whatever
        // the kind, while CV answers only a contourograph.
        runProfileCalibration();
    } else if (command == "CK") {
        runContourCalibration();
    } else if (command == "CV" && kind == Contourograph) {
        runCentreSearch();
    }
}

void SimulatedInstrument::sendRaw(const QByteArray &bytes)
{
    queue(bytes);
}

void SimulatedInstrument::sendContourStatus(quint8 status, quint8 alarm, qint32 probe,
                                            qint32 console, quint32 x)
{
    queue(replies::contourPacket(probe, console, x, status, alarm));
}

void SimulatedInstrument::queue(const QByteArray &bytes)
{
    // Appending then flushing at once keeps replies in the order they were queued; flush writes
    // only what the line and any pacing allow now.
    m_out += bytes;
    flush();
}

void SimulatedInstrument::queuePackets(const QList<QByteArray> &packets,
                                       const QByteArray &separator)
{
    QByteArray stream;
    for (int i = 0; i < packets.size(); ++i) {
        // With stallAfterPackets = 2 and packets A, B, C, D, the line gets A and B (with the
        // separator between them) and the first half of C; m_heldBack takes the rest of C, then
        // the separator and D. stallBetweenPackets holds all of C; -1 or a count past the end
        // never stalls.
        if (i == stallAfterPackets) {
            const QByteArray &packet = packets[i];
            const int sent = stallBetweenPackets ? 0 : packet.size() / 2;
            stream += packet.left(sent);
            m_heldBack = packet.mid(sent);
            for (int j = i + 1; j < packets.size(); ++j)
                m_heldBack += separator + packets[j];
            break;
        }
        if (i > 0)
            stream += separator;
        stream += packets[i];
    }
    // On a stall only the part before it is queued; resume later queues m_heldBack behind whatever
    // m_out then holds.
    queue(stream);
}

void SimulatedInstrument::resume()
{
    // Reset first so later replies do not stall again; a test sets it anew for another stall.
    stallAfterPackets = -1;
    const QByteArray rest = m_heldBack;
    m_heldBack.clear();
    queue(rest);
}

void SimulatedInstrument::startStreaming(int intervalMs)
{
    m_streamTimer->start(intervalMs);
}

void SimulatedInstrument::stopStreaming()
{
    m_streamTimer->stop();
}

void SimulatedInstrument::streamStatusPacket()
{
    // Bytes still waiting for the line (a reply, a trace, or a packet the line did not take)
    // go first; a status packet that finds them there is not sent.
    if (!m_line || !m_line->isOpen() || !m_out.isEmpty())
        return;
    // Counts only packets that got past the checks; by default the probe cycles through 200 to 249
    // and x through 1000 to 1019, so i = 52 gives probe 202 and x 1012.
    const int i = m_streamed++;
    const QByteArray packet = !restPackets.isEmpty()
        ? restPackets.at(i % restPackets.size())
        : replies::contourPacket(200 + i % 50, 500, 1000 + static_cast<quint32>(i % 20), 0, 0);
    // Written straight to the master, past m_out and flush, so chunking, pacing and stalls never
    // apply to status packets.
    const ssize_t n = ::write(m_line->masterFd(), packet.constData(), packet.size());
    // A line that takes only part of the packet has cut it; the rest is lost with the packets
    // that find the line full.
    Q_UNUSED(n)
}

void SimulatedInstrument::flush()
{
    // With no line or nothing to send, both timers stop so they do not keep firing.
    if (!m_line || !m_line->isOpen() || m_out.isEmpty()) {
        m_chunkTimer->stop();
        m_paceTimer->stop();
        return;
    }
    // chunkSize caps one write: with chunkSize 4 and 10 bytes queued, 4 go now and the chunk timer
    // sends the next 4 about 1 ms later.
    int size = chunkSize > 0 ? qMin(chunkSize, m_out.size()) : m_out.size();
    bool paced = false;
    if (bytesPerSecond > 0) {
        // The bytes the line may have carried since the stream began, less those it carried.
        if (!m_paceTimer->isActive()) {
            m_paceClock.start();
            m_pacedBytes = 0;
            m_paceTimer->start();
        }
        // At 1000 bytes a second, 50 ms in and 30 bytes sent, allowed is 50 · 1000 / 1000 − 30 =
        // 20; a 64-byte chunk is cut to 20 and paced is set. Zero or less sends nothing until the
        // pace timer calls again.
        const qint64 allowed = m_paceClock.elapsed() * bytesPerSecond / 1000 - m_pacedBytes;
        paced = allowed < size;
        size = static_cast<int>(qBound<qint64>(0, allowed, size));
        if (size == 0)
            return;
    }
    // A short or failed write leaves the unsent bytes at the head of m_out, and m_pacedBytes grows
    // only by what the line took.
    const ssize_t n = ::write(m_line->masterFd(), m_out.constData(), static_cast<size_t>(size));
    if (n > 0) {
        m_out.remove(0, static_cast<int>(n));
        m_pacedBytes += n;
    }
    if (m_out.isEmpty()) {
        m_chunkTimer->stop();
        m_paceTimer->stop();
        return;
    }
    // The pace's timer comes back for the rest.
    if (paced && n == size)
        return;
    // With chunking the chunk timer retries; without it the write notifier wakes onWritable once
    // the master has room.
    if (chunkSize > 0) {
        if (!m_chunkTimer->isActive())
            m_chunkTimer->start();
    } else {
        m_writeNotifier->setEnabled(true);
    }
}

void SimulatedInstrument::streamProfileTrace()
{
    QList<QByteArray> packets;
    // Built as separate packets so a stall can fall between or inside them.
    packets << "ST" + replies::u16le(profileSteps);
    for (int i = 0; i < previewSamples; ++i)
        packets << "B"
                + replies::u16be(previewSample ? previewSample(i) : static_cast<quint16>(1000 + i));
    packets << QByteArray("\x00\x00\x00\x01", 4);
    packets << replies::u24be(static_cast<quint32>(blockLength));
    packets << QByteArray(3, '\x7f') + replies::u24le(sampleScale);
    packets << replies::u16le(profileSteps) + QByteArray(2, '\x00');
    // With the default blockLength 12104: 12104 / 8 = 1513, × 2 = 3026, − 1026 = 2000 bytes, i.e.
    // 1000 big-endian samples after the two 0x55 lead bytes, as blockSamples() computes.
    const int length = blockLength / 8 * 2 - 1026;
    QByteArray block = QByteArray(2, '\x55');
    for (int i = 0; i < length / 2; ++i)
        block
            += replies::u16be(blockSample ? blockSample(i) : static_cast<quint16>((i * 37) % 4096));
    packets << block;
    // The parts of the profilometer's stream have no signature to resynchronise on: no junk.
    queuePackets(packets, QByteArray());
}

void SimulatedInstrument::streamContourTrace()
{
    QList<QByteArray> packets;
    for (int i = 0; i < contourPoints; ++i) {
        const quint32 x = contourStartX + static_cast<quint32>(i) * contourStepX;
        const qint32 probe = contourProbe ? contourProbe(i) : 500 + (i % 50) * 10;
        // Each point has status 1 and alarm 2, and the console value counts up from 1000.
        packets << replies::contourPacket(probe, 1000 + i, x, 1, 2);
    }
    // The end packets sit one step past the last point; an empty contourTraceEnd ends the trace on
    // the last point.
    for (const QPair<quint8, quint8> &end : qAsConst(contourTraceEnd)) {
        packets << replies::contourPacket(500, 1000, contourStartX + contourPoints * contourStepX,
                                          end.first, end.second);
    }
    queuePackets(packets, junk);
}

void SimulatedInstrument::runContourCalibration()
{
    QList<QByteArray> packets;
    // Eight stage packets with alarm 10, then a packet with status and alarm 0; junk and stalls
    // apply between them as for a trace.
    for (const int stage : {1, 2, 3, 4, 5, 107, 108, 109})
        packets << replies::contourPacket(100, 500, 0, static_cast<quint8>(stage), 10);
    packets << replies::contourPacket(100, 500, 0, 0, 0);
    queuePackets(packets, junk);
}

void SimulatedInstrument::runCentreSearch()
{
    QList<QByteArray> packets;
    // Progress packets rise to 100, then a packet with status and alarm 0 closes the search.
    for (const int percent : {1, 20, 40, 60, 80, 95, 100})
        packets << replies::contourPacket(100, 500, 0, static_cast<quint8>(percent), 8);
    packets << replies::contourPacket(100, 500, 0, 0, 0);
    queuePackets(packets, junk);
}

void SimulatedInstrument::runProfileCalibration()
{
    // One packet per stage's line, so that the calibration can stall between its stages.
    QList<QByteArray> lines;
    // Six lines ending CR LF with no separator, so stallAfterPackets = 3 stops halfway through the
    // fourth line.
    for (int stage = 1; stage <= 6; ++stage)
        lines << "Stage " + QByteArray::number(stage) + " done\r\n";
    queuePackets(lines, QByteArray());
}

} // namespace testsupport
