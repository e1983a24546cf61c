/*
 * Records a trace from the instrument's live points: handlers on the GUI thread append each sample
 * to the trace under the intake lock, while the worker's obtainData only waits for the trace to
 * end. Points that arrive before openIntake runs are kept in m_pending and replayed in order when
 * it opens. Once obtainData closes the intake, any later point is dropped. Batches are emitted
 * outside the lock, so a receiver may call back into the provider.
 */
#include "device/DeviceDataProvider.h"

#include "core/AbstractTrace.h"
#include "core/CalibrationProcessors.h"
#include "core/ContourTrace.h"
#include "core/Settings.h"
#include "device/Device.h"
#include "device/DevicePort.h"

#include <QMutexLocker>

#include <chrono>

DeviceDataProvider::DeviceDataProvider(Device *dev)
    : DataProvider(QString::fromStdString(dev->port->portName))
    , device(dev)
{
    tracing = true;
    // The point, cut and end handlers use direct connections and so run on the emitting thread;
    // the data connection is kept so that it can be cut once the read is over.
    dataConnection = connect(device, &Device::dataRecieved, this,
                             &DeviceDataProvider::onDataRecieved, Qt::DirectConnection);
    connect(device, &Device::dataReset, this, &DeviceDataProvider::onDataReset);
    connect(device, &Device::traceCut, this, &DeviceDataProvider::onTraceCut, Qt::DirectConnection);
    connect(device, &Device::traceEnded, this, &DeviceDataProvider::onTraceEnded,
            Qt::DirectConnection);
}

DeviceDataProvider::~DeviceDataProvider()
{
    // Clearing waiting and waking both the flag and the intake condition lets the worker leave
    // either wait before finishWorker waits for it.
    waiting = false;
    tracing.wakeAll();
    {
        const QMutexLocker locker(&m_intake);
        // Waking under the lock means the worker is either before its check of waiting, and sees
        // it cleared, or already inside the wait.
        m_intakeOpened.wakeAll();
    }
    finishWorker();
    disconnect(dataConnection);
}

void DeviceDataProvider::prepare()
{
    AbstractTrace *target = trace();
    const Settings settings = Settings::snapshot();
    const QMutexLocker locker(&m_intake);
    target->setName(source());
    target->clearPointProcessors();
    // Only contour traces get the needle pressing setting and the conversion processor; profile
    // traces keep no point processor.
    if (target->type == CONTOUR || target->type == CONTOURPROF) {
        if (auto *contour = dynamic_cast<ContourTrace *>(target))
            contour->needlePressing = settings.movement.needle_pressing;
        target->addPointProcessor(new ContourConversionPointProcessor());
    }
}

bool DeviceDataProvider::obtainData()
{
    waiting = true;
    // The intake opens on the GUI thread, behind the dataReadStarted just emitted, so that a
    // receiver there sees no batch before it.
    QMetaObject::invokeMethod(
        this, [this] { openIntake(); }, Qt::QueuedConnection);

    const auto stop = [this] {
        return !waiting || cancelRequested();
    };
    if (waitForOpenIntake()) {
        // The wait wakes at least every kWaitStepMs, so a cancel is seen within 500 ms.
        while (tracing && !stop())
            tracing.waitWhileSet(std::chrono::milliseconds(kWaitStepMs), stop);
    }

    bool measured = true;
    {
        const QMutexLocker locker(&m_intake);
        m_closed = true;
        // A profile trace that ends before dataReset fails the first test; a cut trace with zero
        // points fails the second. Either way the samples are dropped and false is returned.
        if (!measurementBeganLocked() || (m_cutShort && pointCount == 0)) {
            // Only the preview came (raw counts, not a measurement), or the trace was cut before
            // its first measured point.
            measured = false;
            pointCount = 0;
            trace()->clearData();
        } else if (m_cutShort) {
            // For example, 120 points kept of 400 announced gives TraceCut {120, 400}.
            m_cut = TraceCut {pointCount, m_expectedSamples};
        }
    }
    disconnect(dataConnection);
    return measured;
}

bool DeviceDataProvider::measurementBegan() const
{
    const QMutexLocker locker(&m_intake);
    return measurementBeganLocked();
}

int DeviceDataProvider::measuredSamples() const
{
    const QMutexLocker locker(&m_intake);
    // Pending points count as well, because they are appended once the intake opens.
    return measurementBeganLocked() ? pointCount + int(m_pending.size()) : 0;
}

bool DeviceDataProvider::measurementBeganLocked() const
{
    const AbstractTrace *target = trace();
    // A missing trace, or any type other than the two profile types, counts as measured from its
    // first point.
    if (!target || (target->type != PROFILE && target->type != ADDITIONAL_TRACE))
        return true;
    return m_previewEnded;
}

bool DeviceDataProvider::waitForOpenIntake()
{
    const QMutexLocker locker(&m_intake);
    while (!m_open) {
        if (!waiting || cancelRequested())
            return false;
        // A cancel does not wake this wait; it is seen within one step.
        m_intakeOpened.wait(&m_intake, 20);
    }
    return true;
}

void DeviceDataProvider::openIntake()
{
    QVector<Batch> batches;
    {
        const QMutexLocker locker(&m_intake);
        // The intake never reopens, and never opens after obtainData has closed it.
        if (m_open || m_closed)
            return;
        m_open = true;
        for (const PendingPoint &point : qAsConst(m_pending))
            batches.append(appendLocked(point.sample, point.batchSize));
        m_pending.clear();
        m_intakeOpened.wakeAll();
    }
    for (const Batch &batch : qAsConst(batches))
        announce(batch);
}

DeviceDataProvider::Batch DeviceDataProvider::appendLocked(QVector<double> sample, int batchSize)
{
    trace()->appendPoint(sample);
    ++pointCount;
    // With batchSize 50, the 100th point returns {50, 50} and the 101st returns {0, 0}. A
    // batchSize of 0 or less never completes a batch.
    if (batchSize > 0 && pointCount % batchSize == 0)
        return {pointCount - batchSize, batchSize};
    return {0, 0};
}

void DeviceDataProvider::announce(Batch batch)
{
    if (batch.count > 0)
        emit dataBatchReady(batch.from, batch.count);
}

void DeviceDataProvider::onDataRecieved(double probeHight, double consoleHight, double xpos,
                                        int kBatchNotificationSize)
{
    if (!tracing)
        return;
    Batch batch {0, 0};
    {
        const QMutexLocker locker(&m_intake);
        if (m_closed)
            return;
        QVector<double> sample {xpos, probeHight, consoleHight};
        if (!m_open) {
            // Each kept point carries its own batch size for the replay.
            m_pending.append({sample, kBatchNotificationSize});
            return;
        }
        batch = appendLocked(sample, kBatchNotificationSize);
    }
    announce(batch);
}

void DeviceDataProvider::onTraceCut(int expectedSamples)
{
    if (!tracing)
        return;
    {
        const QMutexLocker locker(&m_intake);
        if (!m_closed) {
            m_cutShort = true;
            m_expectedSamples = expectedSamples;
        }
    }
    // Nothing more comes of a trace cut short.
    onTraceEnded();
}

void DeviceDataProvider::onTraceEnded()
{
    tracing = false;
}

std::optional<TraceCut> DeviceDataProvider::cut() const
{
    const QMutexLocker locker(&m_intake);
    return m_cut;
}

void DeviceDataProvider::onDataReset()
{
    if (!tracing)
        return;
    {
        const QMutexLocker locker(&m_intake);
        if (m_closed)
            return;
        m_previewEnded = true;
        // Measured points are counted from zero after the marker, and preview points still pending
        // are never appended.
        pointCount = 0;
        m_pending.clear();
        // Before the intake opens, no point has been appended or announced, so there is nothing to
        // clear and no dataReset is emitted.
        if (!m_open || !trace())
            return; // nothing was announced yet
        trace()->clearData();
    }
    emit dataReset();
}
