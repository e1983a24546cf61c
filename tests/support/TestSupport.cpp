/*
 * Shared test helpers: a working-directory switch to a temporary folder, tolerant floating-point
 * comparison, a Qt message handler that collects unexpected warnings, and a fork-based runner that
 * executes a test body in a child under resource limits. The collector keeps its patterns and
 * messages in one mutex-guarded static state, so a second live collector clears what the first
 * gathered. runInChild forks, applies ChildLimits in the child (file size, address space and
 * memory take-up, privilege drop, thread limit) and maps the body's result and the child's exit
 * status to ChildResult.
 */
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

ScratchDir::ScratchDir()
    : m_previous(QDir::currentPath())
{
    // If the temporary folder could not be made, the working directory stays as it was; the
    // destructor restores the saved path either way.
    if (m_dir.isValid())
        QDir::setCurrent(m_dir.path());
}

ScratchDir::~ScratchDir()
{
    QDir::setCurrent(m_previous);
}

bool relativelyEqual(double actual, double expected, double rel, double abs)
{
    // Two NaNs count as equal, and a NaN never equals a number.
    if (std::isnan(actual) || std::isnan(expected))
        return std::isnan(actual) && std::isnan(expected);
    // Expected 100 with rel 0.01 and abs 0.5 allows a difference up to 1.5; with expected 0 only
    // abs counts.
    return std::fabs(actual - expected) <= rel * std::fabs(expected) + abs;
}

QString relativeMismatchText(double actual, double expected, double rel, double abs)
{
    // Seventeen significant digits print each double exactly enough to tell apart values that
    // differ in the last bit.
    return QStringLiteral("actual %1, expected %2 (relative tolerance %3, absolute %4)")
        .arg(actual, 0, 'g', 17)
        .arg(expected, 0, 'g', 17)
        .arg(rel)
        .arg(abs);
}

namespace {
struct CollectorState
{
    QMutex mutex;
    QtMessageHandler previous = nullptr;
    QList<QRegularExpression> allowed;
    QStringList collected;
    bool active = false;
};

CollectorState &state()
{
    static CollectorState s;
    return s;
}
} // namespace

WarningCollector::WarningCollector()
{
    CollectorState &s = state();
    QMutexLocker locker(&s.mutex);
    s.allowed.clear();
    s.collected.clear();
    s.active = true;
    // The previous handler is kept so messages still reach it and the destructor can reinstate it.
    s.previous = qInstallMessageHandler(&WarningCollector::handler);
}

WarningCollector::~WarningCollector()
{
    CollectorState &s = state();
    qInstallMessageHandler(s.previous);
    QMutexLocker locker(&s.mutex);
    s.active = false;
}

void WarningCollector::allow(const QRegularExpression &pattern)
{
    CollectorState &s = state();
    QMutexLocker locker(&s.mutex);
    s.allowed.append(pattern);
}

QStringList WarningCollector::unexpected() const
{
    CollectorState &s = state();
    QMutexLocker locker(&s.mutex);
    return s.collected;
}

void WarningCollector::handler(QtMsgType type, const QMessageLogContext &context,
                               const QString &text)
{
    CollectorState &s = state();
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker locker(&s.mutex);
        previous = s.previous;
        // Only warnings and critical messages are checked; other types pass through unrecorded.
        if (s.active && (type == QtWarningMsg || type == QtCriticalMsg)) {
            bool allowed = false;
            for (const QRegularExpression &pattern : qAsConst(s.allowed))
                allowed = allowed || pattern.match(text).hasMatch();
            if (!allowed)
                s.collected.append(text);
        }
    }
    // Called after the lock is released, so a handler that logs in turn does not re-enter the
    // non-recursive mutex.
    if (previous)
        previous(type, context, text);
}

ChildResult runWithFileSizeLimit(qint64 maxFileSize, const std::function<bool()> &body)
{
    ChildLimits limits;
    limits.maxFileSize = maxFileSize;
    return runInChild(limits, body);
}

namespace {

// The bytes the process has mapped now.
qint64 mappedBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The first field of statm is the total size in pages; an unreadable file gives 0, leaving the
    // address-space limit at the headroom alone.
    return statm.readAll().split(' ').value(0).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

// Takes every block the allocator can give, then gives back `left` bytes of them (see
// ChildLimits::memoryLeft). The blocks are never touched beyond their headers.
void takeMemoryLeaving(qint64 left)
{
    constexpr size_t kLarge = 256 << 10;
    constexpr size_t kSmall = 4 << 10;
    constexpr size_t kMostBlocks = 1 << 20;
    auto *blocks = new std::vector<void *>();
    // Reserved before any block is taken so pushing pointers never needs to grow the vector while
    // memory runs out.
    blocks->reserve(kMostBlocks);
    while (blocks->size() < kMostBlocks) {
        void *block = std::malloc(kLarge);
        if (!block)
            break;
        blocks->push_back(block);
    }
    const size_t large = blocks->size();
    // The gaps that no large block fits in.
    while (blocks->size() < kMostBlocks) {
        void *block = std::malloc(kSmall);
        if (!block)
            break;
        blocks->push_back(block);
    }
    // Frees large blocks from the last one taken backwards, 256 KiB each, until `left` is covered:
    // left = 600 KiB frees three (600, 344, 88 still positive), returning 768 KiB.
    for (size_t i = large; i-- > 0 && left > 0; left -= qint64(kLarge))
        std::free((*blocks)[i]);
}

bool applyLimits(const ChildLimits &limits)
{
    if (limits.maxFileSize >= 0) {
        if (limits.ignoreFileSizeSignal)
            std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits are equal, so the child cannot raise them again.
        const rlimit limit {rlim_t(limits.maxFileSize), rlim_t(limits.maxFileSize)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return false;
    }
    if (limits.addressSpaceHeadroom >= 0) {
        // Measured in the child after the fork, so the headroom counts from what the child already
        // maps.
        const rlim_t size = rlim_t(mappedBytes() + limits.addressSpaceHeadroom);
        const rlimit limit {size, size};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            return false;
        if (limits.memoryLeft >= 0)
            takeMemoryLeaving(limits.memoryLeft);
    }
    if ((limits.unprivileged || limits.noNewThreads) && ::geteuid() == 0) {
        // 65534: "nobody".
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return false;
    }
    if (limits.noNewThreads) {
        // The user's threads and processes are counted against it: none more is made.
        const rlimit none {0, 0};
        if (::setrlimit(RLIMIT_NPROC, &none) != 0)
            return false;
    }
    return true;
}

} // namespace

ChildResult runInChild(const ChildLimits &limits, const std::function<bool()> &body)
{
    // Flushing stdio before fork keeps buffered output from being written twice, once by each
    // process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return ChildResult::Crashed;
    if (child == 0) {
        if (!applyLimits(limits))
            ::_exit(3);
        // _exit: the child leaves without running the parent's exit handlers twice.
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    // Retries when a signal interrupts waitpid.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return ChildResult::Crashed;
    return WEXITSTATUS(status) == 0 ? ChildResult::True : ChildResult::False;
}

} // namespace testsupport
