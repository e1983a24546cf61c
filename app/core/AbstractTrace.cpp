/*
 * Keeps a trace's three data sets and the processors that derive the converted and processed
 * samples from the raw ones. A provider's worker appends samples in one of two ways. One way locks
 * and feeds each sample through the point processors into all three sets. The other, once
 * `beginRawOnlyAppends` and `reserveSamples` have run, writes raw samples straight into reserved
 * room and publishes how many are whole through an atomic count. Readers take clamped slices under
 * the data lock, or skip when it is busy. `completeAppends`, `releaseSpareCapacity` and
 * `reprocess` then make the converted and processed sets whole again.
 */
#include "core/AbstractTrace.h"

#include "core/TraceFileKeys.h"
#include "processing/Cancellation.h"
#include "processing/DataProcessors.h"
#include "processing/LargePages.h"

#include <QLocale>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

// Every successful construction takes the next value; the copy constructor takes none and keeps
// the original's id, so a clone shares it.
std::atomic<int> AbstractTrace::traceCounter {0};

namespace {

// Room for millions of samples is touched page by page as samples arrive; on large pages that
// takes a few hundred page faults instead of hundreds of thousands.
void adviseLargePages(QVector<double> &channel)
{
#ifdef MADV_HUGEPAGE
    // 2 << 20 is 2 MiB.
    constexpr quintptr kLargePage = 2 << 20;
    const quintptr begin = quintptr(channel.data() + channel.size());
    const quintptr end = quintptr(channel.data() + channel.capacity());
    // Only the unused room is advised, shrunk inward to whole large pages: room from 0x1001000 to
    // 0x1A00800 gives first 0x1200000 and last 0x1A00000, 8 MiB of advice.
    const quintptr first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const quintptr last = end & ~(kLargePage - 1);
    // Room smaller than one aligned large page gets no advice.
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    Q_UNUSED(channel);
#endif
}

// The room of a channel beyond its samples is touched side by side, before the samples that fill
// it arrive one batch after the other.
void touchRoom(QVector<double> &channel)
{
    // A channel shared with another vector is skipped because non-const data() would detach and
    // copy it; a channel without spare room has nothing to touch.
    if (!channel.isDetached() || channel.capacity() == channel.size())
        return;
    touchRoomSideBySide(channel.data() + channel.size(),
                        qint64(channel.capacity() - channel.size()) * qint64(sizeof(double)));
}

} // namespace

AbstractTrace::AbstractTrace(int channelCount)
    : creationDate(QDateTime::currentDateTime())
{
    // All three sets are built before any member pointer is set, so a failed allocation frees the
    // ones already made.
    auto raw = std::make_unique<TData>(channelCount);
    auto converted = std::make_unique<TData>(channelCount);
    auto processed = std::make_unique<TData>(channelCount);
    rawData = raw.release();
    convertedData = converted.release();
    processedData = processed.release();
    // The counter advances only once construction can no longer fail.
    id = traceCounter.fetch_add(1);
}

AbstractTrace::AbstractTrace(const AbstractTrace &other)
    : controllerName(other.controllerName)
    , id(other.id)
    , creationDate(other.creationDate)
    , type(other.type)
    , cut(other.cut)
    , fileHeader(other.fileHeader)
    , m_name(other.m_name)
    , m_filePath(other.m_filePath)
{
    // The source's lock keeps its sets from moving while they and its sample counts are copied.
    QMutexLocker otherData(&other.m_dataMutex);
    m_dataRevision = other.m_dataRevision.load();
    m_rawCount = other.m_rawCount.load();
    m_rawOnly = other.m_rawOnly;
    auto raw = std::make_unique<TData>(*other.rawData);
    auto converted = std::make_unique<TData>(*other.convertedData);
    auto processed = std::make_unique<TData>(*other.processedData);
    std::vector<std::unique_ptr<IDataSinglePointProcessor>> pointClones;
    std::vector<std::unique_ptr<IDataPostProcessor>> postClones;
    for (const IDataSinglePointProcessor *processor : other.pointProcessors)
        pointClones.emplace_back(processor->clone());
    for (const IDataPostProcessor *processor : other.postProcessors)
        postClones.emplace_back(processor->clone());
    // Reserving here lets the appends below take ownership without allocating, so they cannot
    // throw after the sets are handed over.
    pointProcessors.reserve(int(pointClones.size()));
    postProcessors.reserve(int(postClones.size()));

    // Nothing below can throw: take ownership of everything built above.
    rawData = raw.release();
    convertedData = converted.release();
    processedData = processed.release();
    for (auto &processor : pointClones)
        pointProcessors.append(processor.release());
    for (auto &processor : postClones)
        postProcessors.append(processor.release());
}

AbstractTrace::~AbstractTrace()
{
    clearPointProcessors();
    clearPostProcessors();
    delete rawData;
    delete convertedData;
    delete processedData;
}

// In raw-only mode the converted and processed sets first receive the raw samples unconverted; the
// new processor then applies only to later samples.
void AbstractTrace::addPointProcessor(IDataSinglePointProcessor *processor)
{
    // The samples appended so far were not converted: they are taken as they are.
    completeAppends();
    pointProcessors.append(processor);
}

void AbstractTrace::addPostProcessor(IDataPostProcessor *processor)
{
    postProcessors.append(processor);
}

void AbstractTrace::clearPointProcessors()
{
    qDeleteAll(pointProcessors);
    pointProcessors.clear();
}

void AbstractTrace::clearPostProcessors()
{
    qDeleteAll(postProcessors);
    postProcessors.clear();
}

bool AbstractTrace::appendRawInRoom(const double *values, int count)
{
    TData &raw = *rawData;
    const int channels = raw.size();
    // The outer vector and each channel must be unshared and have room for all `count` samples, or
    // nothing is written and the caller falls back to the locked path.
    if (channels == 0 || !raw.isDetached())
        return false;
    for (int c = 0; c < channels; ++c) {
        const QVector<double> &channel = raw.at(c);
        if (channel.capacity() - channel.size() < count || !channel.isDetached())
            return false;
    }
    // Channel 0's size is taken as every channel's sample count.
    const int first = raw.at(0).size();
    for (int c = 0; c < channels; ++c) {
        QVector<double> &channel = raw[c];
        channel.resize(first + count);
        double *out = channel.data() + first;
        // Interleaved values are split per channel: with 2 channels and count 3, values x0 y0 x1
        // y1 x2 y2 give channel 0 x0 x1 x2.
        for (int i = 0; i < count; ++i)
            out[i] = values[i * channels + c];
    }
    nextRevision();
    // The release store pairs with the acquire load in readableSamples, so a reader that sees the
    // new count also sees the written values.
    m_rawCount.store(first + count, std::memory_order_release);
    return true;
}

void AbstractTrace::appendPoint(QVector<double> &sample)
{
    // The worker writes raw samples into their room without the lock: a reader holding the lock
    // reads only the samples counted before, and nothing moves.
    if (m_rawOnly && sample.size() >= rawData->size() && appendRawInRoom(sample.constData(), 1))
        return;
    QMutexLocker data(&m_dataMutex);
    nextRevision();
    const int channels = processedData->size();
    for (int c = 0; c < channels; ++c)
        (*rawData)[c].append(sample.at(c));
    // Raw-only samples that found no room are appended under the lock without conversion; only the
    // raw count moves.
    if (m_rawOnly) {
        m_rawCount.store(rawData->at(0).size(), std::memory_order_release);
        return;
    }
    // The point processors change `sample` in place, so converted and processed receive the same
    // converted values.
    applyPointProcessors(sample);
    for (int c = 0; c < channels; ++c) {
        (*convertedData)[c].append(sample.at(c));
        (*processedData)[c].append(sample.at(c));
    }
}

void AbstractTrace::appendSamples(const double *values, int count)
{
    if (count <= 0)
        return;
    if (m_rawOnly && appendRawInRoom(values, count))
        return;
    const int channels = processedData->size();
    QVector<double> sample(channels);
    for (int i = 0; i < count; ++i) {
        // Each fallback sample goes through appendPoint, which tries the lock-free path again for
        // that single sample.
        std::copy(values + i * channels, values + (i + 1) * channels, sample.begin());
        appendPoint(sample);
    }
}

void AbstractTrace::applyPointProcessors(QVector<double> &sample)
{
    for (IDataSinglePointProcessor *processor : qAsConst(pointProcessors))
        processor->process(sample);
}

// The largest single need, not the sum, since post-processors run one after another and their work
// memory is not held together.
qint64 AbstractTrace::processingWorkBytes(qint64 samples) const
{
    qint64 most = 0;
    for (const IDataPostProcessor *processor : postProcessors)
        most = std::max(most, processor->workBytes(samples));
    return most;
}

void AbstractTrace::applyPostProcessors()
{
    for (IDataPostProcessor *processor : qAsConst(postProcessors)) {
        // Cancellation is checked before each processor; once it is seen, none of the remaining
        // processors run.
        if (Algos::cancellationRequested())
            return;
        processor->process(*processedData);
    }
}

void AbstractTrace::reprocess()
{
    const int channels = processedData->size();
    const int count = rawData->isEmpty() ? 0 : rawData->at(0).size();
    // New sets are built outside the lock from raw samples, so readers keep seeing the old ones
    // until the swap below.
    TData converted(channels);
    TData processed(channels);
    for (int c = 0; c < channels; ++c) {
        converted[c].reserve(count);
        processed[c].reserve(count);
    }
    QVector<double> sample(channels);
    for (int j = 0; j < count; ++j) {
        for (int c = 0; c < channels; ++c)
            sample[c] = rawData->at(c).at(j);
        applyPointProcessors(sample);
        for (int c = 0; c < channels; ++c) {
            converted[c].append(sample.at(c));
            processed[c].append(sample.at(c));
        }
    }
    {
        // Under the lock both sets are replaced and raw-only mode ends; the post-processors and
        // finishing then run without the lock.
        QMutexLocker data(&m_dataMutex);
        nextRevision();
        m_rawOnly = false;
        *convertedData = std::move(converted);
        *processedData = std::move(processed);
    }
    applyPostProcessors();
    finalizeAfterRead();
}

void AbstractTrace::crop(int from, int to)
{
    const int count = rawData->isEmpty() ? 0 : rawData->at(0).size();
    // With 100 samples, crop(10, 40) keeps raw samples 10 to 39; crop(40, 40) leaves every channel
    // empty.
    if (to < from || to > count || from < 0)
        return;
    {
        QMutexLocker data(&m_dataMutex);
        nextRevision();
        for (QVector<double> &channel : *rawData)
            channel = channel.mid(from, to - from);
    }
    reprocess();
}

void AbstractTrace::clearData()
{
    QMutexLocker data(&m_dataMutex);
    nextRevision();
    m_rawCount = 0;
    // Processors and the raw-only flag are left as they are; only samples and the raw count are
    // reset.
    for (TData *set : {rawData, convertedData, processedData}) {
        for (QVector<double> &channel : *set)
            channel.clear();
    }
}

void AbstractTrace::beginRawOnlyAppends()
{
    QMutexLocker data(&m_dataMutex);
    const auto empty = [](const TData *set) {
        for (const QVector<double> &channel : *set) {
            if (!channel.isEmpty())
                return false;
        }
        return true;
    };
    // Raw-only mode starts only for a trace without point processors and with all three sets
    // empty; otherwise it is turned off.
    m_rawOnly = pointProcessors.isEmpty() && empty(rawData) && empty(convertedData)
        && empty(processedData);
    m_rawCount = 0;
}

void AbstractTrace::completeAppends()
{
    QMutexLocker data(&m_dataMutex);
    completeAppendsLocked();
}

// Requires the data lock to be held by the caller.
void AbstractTrace::completeAppendsLocked()
{
    if (!m_rawOnly)
        return;
    m_rawOnly = false;
    // The samples are taken as they are: the three sets share the raw channels until a
    // processor writes to one of them, which then gets its own copy of that channel.
    *convertedData = *rawData;
    *processedData = *rawData;
}

void AbstractTrace::reserveSamples(int count)
{
    QMutexLocker data(&m_dataMutex);
    // In raw-only mode the converted and processed sets stay empty, so only raw channels need
    // room.
    const QVector<TData *> sets = m_rawOnly
        ? QVector<TData *> {rawData}
        : QVector<TData *> {rawData, convertedData, processedData};
    for (TData *set : sets) {
        for (QVector<double> &channel : *set) {
            // Capacity must exist before its room can be advised and touched.
            channel.reserve(count);
            adviseLargePages(channel);
            touchRoom(channel);
        }
    }
}

void AbstractTrace::releaseSpareCapacity()
{
    QMutexLocker data(&m_dataMutex);
    completeAppendsLocked();
    for (TData *set : {rawData, convertedData, processedData}) {
        for (QVector<double> &channel : *set) {
            // Giving back room copies the channel: a few percent are not worth it.
            if (channel.capacity() - channel.size() > channel.capacity() / 32)
                channel.squeeze();
        }
    }
}

TData AbstractTrace::batchSamples(int from, int count) const
{
    QMutexLocker data(&m_dataMutex);
    return copyBatchLocked(from, count);
}

bool AbstractTrace::tryBatchSamples(int from, int count, TData *batch) const
{
    // The lock is released by hand once the copy is made, since no locker is used here.
    if (!m_dataMutex.tryLock())
        return false;
    *batch = copyBatchLocked(from, count);
    m_dataMutex.unlock();
    return true;
}

bool AbstractTrace::tryReadSamples(
    int from, int count,
    const std::function<void(const TData &set, int begin, int end)> &read) const
{
    if (!m_dataMutex.tryLock())
        return false;
    int begin = 0;
    int end = 0;
    const TData &source = readableSamples(from, count, &begin, &end);
    // `read` runs while the lock is held, so a writer waits until it returns.
    read(source, begin, end);
    m_dataMutex.unlock();
    return true;
}

const TData &AbstractTrace::readableSamples(int from, int count, int *begin, int *end) const
{
    // Appending raw samples only, the raw samples are the converted ones; the worker may be
    // appending more of them meanwhile, so their count, not the channels' size, says how many
    // are whole.
    const TData &source = m_rawOnly ? *rawData : *convertedData;
    // With 50 samples present, from 40 and count 20 give [40, 50); from 60 gives [50, 50); a count
    // of zero or less gives an empty range at begin.
    const int present = m_rawOnly ? m_rawCount.load(std::memory_order_acquire)
                                  : (source.isEmpty() ? 0 : source.at(0).size());
    *begin = qBound(0, from, present);
    *end = count > 0 ? int(qBound<qint64>(*begin, qint64(from) + count, present)) : *begin;
    return source;
}

TData AbstractTrace::copyBatchLocked(int from, int count) const
{
    int begin = 0;
    int end = 0;
    const TData &source = readableSamples(from, count, &begin, &end);
    TData batch(source.size());
    for (int c = 0; c < source.size(); ++c)
        batch[c] = source.at(c).mid(begin, end - begin);
    return batch;
}

quint64 AbstractTrace::dataRevision() const
{
    return m_dataRevision.load();
}

// Zero when there are no processed channels or the X channel has no samples.
double AbstractTrace::length() const
{
    if (!processedData || processedData->isEmpty() || processedData->at(0).isEmpty())
        return 0.0;
    return processedData->at(0).last() - processedData->at(0).first();
}

QString AbstractTrace::creationDateText() const
{
    return creationDate.toLocalTime().toString(TraceFileKeys::kCreationDateFormat);
}

QString traceNumberText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}
