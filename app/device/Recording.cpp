#include "device/Recording.h"

#include "core/Logger.h"
#include "device/Device.h"
#include "device/DeviceDataProvider.h"
#include "device/DevicePort.h"

#include <QTimer>

namespace {

const QString kRefusalTitle = QStringLiteral("Трасса не начата");

bool isProfileKindOf(E_ANALISIS_TYPE kind)
{
    return kind == PROFILE || kind == ADDITIONAL_TRACE;
}

} // namespace

RecordingTaker::~RecordingTaker() = default;

Recording::Recording(Device *device, QObject *parent)
    : QObject(parent)
    , m_device(device)
{
    device->setTraceHolder(this);
    connect(device, &Device::deviceLost, this, &Recording::onDeviceLost);
    connect(device, &Device::newDeviceType, this, &Recording::onIdentified);
    connect(device, &Device::pushButtonStartTrace, this, &Recording::onInstrumentStarted);
    connect(device, &Device::pushButtonStopTrace, this, &Recording::onInstrumentStopped);
    connect(device, &Device::prepareTrace, this, &Recording::onInstrumentBusy);
    connect(device, &Device::normalStatus, this, &Recording::onInstrumentAtRest);
    connect(device, &Device::crashDevice, this, &Recording::onInstrumentAtRest);
    connect(device, &Device::needCalibration, this, &Recording::onCalibrationAsked);
    connect(device, &Device::calibrationStarted, this, &Recording::onCalibrationStarted);
    connect(device, &Device::calibrationEnded, this, &Recording::onCalibrationEnded);
    connect(device, &Device::dataReset, this, &Recording::onPreviewEnded);
    connect(device, &Device::traceCut, this, &Recording::onTraceCut);
    connect(device, &Device::traceEnded, this, &Recording::onTraceEnded);
}

Recording::~Recording()
{
    dropIntake();
    m_device->setTraceHolder(nullptr);
}

QString Recording::stillReadingText()
{
    return QStringLiteral("Трасса ещё читается. Дождитесь окончания чтения и повторите.");
}

QString Recording::stateName(State state)
{
    switch (state) {
    case Idle:
        return QStringLiteral("idle");
    case CalibrationAsked:
        return QStringLiteral("calibration asked");
    case Calibrating:
        return QStringLiteral("calibrating");
    case Busy:
        return QStringLiteral("busy");
    case Starting:
        return QStringLiteral("starting");
    case Preview:
        return QStringLiteral("preview");
    case SampleBlock:
        return QStringLiteral("sample block");
    case Stopping:
        return QStringLiteral("stopping");
    case EndedWhole:
        return QStringLiteral("ended whole");
    case EndedCut:
        return QStringLiteral("ended cut");
    }
    return QString();
}

void Recording::setState(State state)
{
    if (state == m_state)
        return;
    const State previous = m_state;
    m_state = state;
    logger.log(INFO,
               "Recording " + stateName(previous).toStdString() + " -> "
                   + stateName(state).toStdString());
    emit stateChanged(previous, state);
}

void Recording::refuse(const QString &title, const QString &text, Tell how)
{
    logger.log(INFO, "Trace start refused before its first command: " + text.toStdString());
    emit told(title, text, how);
}

// ---------------------------------------------------------------------------------------------
// Questions

bool Recording::locksControls(State state)
{
    return state == Busy || state == Preview || state == SampleBlock || state == Stopping;
}

bool Recording::records() const
{
    return m_state == Preview || m_state == SampleBlock || m_state == Stopping;
}

bool Recording::traceRuns() const
{
    return records() || (m_state == Starting && m_providerOwned);
}

DataProvider *Recording::provider() const
{
    return m_providerOwned ? nullptr : m_provider.data();
}

QString Recording::closeQuestion() const
{
    if (!records())
        return QString();
    const bool measured = m_provider && m_provider->measuredSamples() > 0;
    if (!measured) {
        return QStringLiteral("Идёт запись трассы: прибор будет остановлен. Измерение ещё не "
                              "началось, сохранять нечего.");
    }
    return QStringLiteral("Идёт запись трассы: прибор будет остановлен, записанное сохранится "
                          "как трасса, записанная не целиком.");
}

QString Recording::interruptionText() const
{
    const QString text = QStringLiteral("Трасса прервана до начала измерения");
    if (m_end == End::LinkLost)
        return text + QStringLiteral(": связь с прибором потеряна");
    return text;
}

// ---------------------------------------------------------------------------------------------
// Starts

QString Recording::takeRefusal() const
{
    // The last recording's read is still being finished by the window.
    if (m_state == EndedWhole || m_state == EndedCut)
        return stillReadingText();
    return m_taker ? m_taker->takeRefusal() : QString();
}

bool Recording::startRefused(E_ANALISIS_TYPE kind)
{
    switch (m_state) {
    case Calibrating:
        refuse(kRefusalTitle,
               QStringLiteral("Идёт калибровка прибора. Дождитесь её окончания и повторите."));
        return true;
    case Busy:
        refuse(kRefusalTitle,
               QStringLiteral("Прибор занят. Дождитесь окончания его работы и повторите."));
        return true;
    case EndedWhole:
    case EndedCut:
        refuse(QStringLiteral("Ошибка"), takeRefusal());
        return true;
    case CalibrationAsked:
        if (kind == ADDITIONAL_TRACE) {
            refuse(kRefusalTitle,
                   QStringLiteral("Прибор просит калибровку: нажмите «Калибровка» и повторите."));
            return true;
        }
        break;
    default:
        break;
    }
    if (!m_device->port->isOpen()) {
        refuse(QString(), QStringLiteral("Устройство не найдено"), StatusLine);
        return true;
    }
    if (const QString refusal = takeRefusal(); !refusal.isEmpty()) {
        refuse(QStringLiteral("Ошибка"), refusal);
        return true;
    }
    if (m_taker) {
        if (kind == ADDITIONAL_TRACE) {
            const QString noFamily = m_taker->additionalTraceRefusal();
            if (!noFamily.isEmpty()) {
                refuse(QStringLiteral("Доп. трасса не записана"), noFamily);
                return true;
            }
        }
    }
    return false;
}

void Recording::sendSettingsAtOnce()
{
    m_device->setSpeed(m_settings.speed);
    m_device->setFilter(m_settings.filter);
    m_device->setTraceLength(m_settings.length);
}

void Recording::sendSettingsSpaced(std::function<void()> then, bool forStart)
{
    // A start given up meanwhile sends nothing more; the settings of a start asked for during a
    // recording go out whole.
    const int generation = m_startGeneration;
    const auto goesOn = [this, generation, forStart] {
        return !forStart || generation == m_startGeneration;
    };
    const TraceSettings settings = m_settings;
    m_device->setSpeed(settings.speed);
    QTimer::singleShot(kCommandSpacingMs, this, [this, settings, then, goesOn] {
        if (!goesOn())
            return;
        m_device->setFilter(settings.filter);
        QTimer::singleShot(kCommandSpacingMs, this, [this, settings, then, goesOn] {
            if (!goesOn())
                return;
            m_device->setTraceLength(settings.length);
            if (then) {
                QTimer::singleShot(kCommandSpacingMs, this, [then, goesOn] {
                    if (goesOn())
                        then();
                });
            }
        });
    });
}

void Recording::askTrace()
{
    if (m_state == CalibrationAsked) {
        // The trace button reads "Калибровка": its setting commands, then the calibration.
        sendSettingsSpaced(
            [this] {
                if (m_state != CalibrationAsked)
                    return;
                setState(Idle);
                m_device->calibration();
            },
            true);
        return;
    }
    if (m_state == Starting || records()) {
        // A start while a trace records only sends the setting commands; no second trace.
        sendSettingsSpaced(nullptr, false);
        return;
    }
    const E_ANALISIS_TYPE kind = m_device->type();
    if (startRefused(kind))
        return;
    setState(Starting);
    sendSettingsSpaced([this, kind] { beginTrace(kind); }, true);
}

void Recording::askAdditionalTrace()
{
    if (m_state == Starting || records()) {
        sendSettingsAtOnce();
        return;
    }
    if (startRefused(ADDITIONAL_TRACE))
        return;
    setState(Starting);
    sendSettingsAtOnce();
    beginTrace(ADDITIONAL_TRACE);
}

void Recording::beginTrace(E_ANALISIS_TYPE kind)
{
    if (m_state != Starting)
        return;
    // A read may have begun during the spacing of the setting commands, or the link gone.
    if (!m_device->port->isOpen() || !takeRefusal().isEmpty()) {
        logger.log(INFO, "Trace start given up: the window cannot take the trace now");
        giveUpStart();
        return;
    }
    // The provider made when the instrument started the trace by itself, or a new one.
    DeviceDataProvider *provider = m_providerOwned ? m_provider.data() : makeProvider();
    m_providerOwned = false;
    m_end = End::None;
    m_device->startTrace();
    setState(isProfileKindOf(kind) ? Preview : SampleBlock);
    emit newTrace(provider, kind);
}

DeviceDataProvider *Recording::makeProvider()
{
    auto *provider = new DeviceDataProvider(m_device);
    m_provider = provider;
    connect(provider, &DataProvider::dataReadFinished, this,
            [this, provider] { onReadFinished(provider); });
    connect(provider, &QObject::destroyed, this, [this] { onReadFinished(nullptr); });
    return provider;
}

void Recording::giveUpStart()
{
    ++m_startGeneration;
    dropIntake();
    if (m_state == Starting)
        setState(Idle);
}

void Recording::dropIntake()
{
    if (!m_providerOwned)
        return;
    m_providerOwned = false;
    DeviceDataProvider *intake = m_provider;
    m_provider = nullptr;
    delete intake;
    // No recording followed the instrument's own start: nothing waits for the instrument's end
    // of it (a stop's reply).
    m_device->endTrace();
}

// ---------------------------------------------------------------------------------------------
// Stops and the end

void Recording::askStop()
{
    if (m_state == Starting) {
        logger.log(INFO, "Trace start given up: stopped before its start command");
        if (m_providerOwned)
            m_device->stopTrace();
        giveUpStart();
        return;
    }
    if (!stopAllowed() || !m_device->port->isOpen())
        return;
    m_end = End::Stopped;
    // A contourograph's trace ends with the stop; a profilometer's with the rest of its block.
    setState(Stopping);
    m_device->stopTrace();
}

void Recording::cancelOperation()
{
    m_device->cancelOperation();
    if (m_state == Busy || m_state == Calibrating)
        setState(Idle);
}

void Recording::close()
{
    if (m_state == Starting) {
        if (m_providerOwned)
            m_device->cutTrace(true);
        giveUpStart();
        return;
    }
    if (!records())
        return;
    logger.log(INFO, "Recording abandoned: the program closes");
    m_end = End::Closed;
    // The trace ends at once with the stop, instead of waiting for the rest of its data.
    m_device->cutTrace(true);
}

void Recording::endAs(State ended)
{
    // Without a provider (the window did not take it) there is no read to wait for.
    setState(m_provider ? ended : Idle);
}

void Recording::onTraceCut()
{
    if (records())
        endAs(EndedCut);
}

void Recording::onTraceEnded()
{
    if (m_state == Starting) {
        // The instrument's own trace ended before its start sequence handed it over.
        giveUpStart();
        return;
    }
    if (records())
        endAs(EndedWhole);
}

void Recording::onReadFinished(DataProvider *provider)
{
    // A provider destroyed (null here) or finished that is not the recording's is an earlier
    // one's.
    if (provider ? provider != m_provider : !m_provider.isNull())
        return;
    m_provider = nullptr;
    if (m_state == EndedWhole || m_state == EndedCut)
        setState(Idle);
}

// ---------------------------------------------------------------------------------------------
// The instrument's reports

void Recording::onDeviceLost()
{
    switch (m_state) {
    case Starting:
        giveUpStart();
        break;
    case CalibrationAsked:
    case Calibrating:
    case Busy:
        setState(Idle);
        break;
    case Preview:
    case SampleBlock:
    case Stopping:
        // The device cuts the trace short right after this report.
        m_end = End::LinkLost;
        break;
    default:
        break;
    }
}

void Recording::onIdentified()
{
    // The instrument is back: a motion whose stop it never received is stopped now, unless its
    // key or button is still held (its release stops it).
    static const char *const stops[] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis) {
        if (!m_stopOwed[axis] || m_held[axis])
            continue;
        m_stopOwed[axis] = false;
        logger.log(INFO,
                   std::string("Jog of axis ") + stops[axis]
                       + " stopped: its stop was asked for while the instrument was not reached");
        jog(Axis(axis), 0);
    }
}

void Recording::onInstrumentStarted()
{
    // The instrument reports a trace started (by the operator at the instrument, or in answer to
    // the program's start): the start runs as if the trace button had been pressed.
    if (m_state == CalibrationAsked || m_state == Starting || records()) {
        askTrace();
        return;
    }
    if (!m_device->port->isOpen())
        return;
    const E_ANALISIS_TYPE kind = m_device->type();
    if (const QString refusal = takeRefusal(); !refusal.isEmpty()) {
        // Nobody can take the trace: the instrument is stopped rather than left tracing
        // unrecorded.
        logger.log(INFO, "Trace started by the instrument refused; the instrument is stopped");
        m_device->cancelOperation();
        emit told(QStringLiteral("Ошибка"), refusal, Warning);
        return;
    }
    // Its points come in already, while the start sequence still spaces its setting commands:
    // the provider is made now and the trace counts as running, so every point from the first
    // packet on is kept; the provider is handed over when the sequence starts the recording.
    makeProvider();
    m_providerOwned = true;
    setState(Starting);
    sendSettingsSpaced([this, kind] { beginTrace(kind); }, true);
}

void Recording::onInstrumentStopped()
{
    // The instrument ended its trace (the profilometer's block, the contourograph's stop
    // alarm): the program's stop answers it, as the stop button would.
    if (stopAllowed())
        askStop();
    else if (m_state == Busy)
        setState(Idle);
}

void Recording::onInstrumentBusy()
{
    if (m_state == Idle || m_state == CalibrationAsked || m_state == Calibrating
        || m_state == EndedWhole || m_state == EndedCut)
        setState(Busy);
}

void Recording::onInstrumentAtRest()
{
    // The device has ended a trace that ran (normal status, the emergency alarm) before this.
    if (m_state == Busy || m_state == Calibrating)
        setState(Idle);
}

void Recording::onCalibrationAsked()
{
    // The device has ended a trace that ran before this.
    if (m_state == Starting)
        giveUpStart();
    setState(CalibrationAsked);
}

void Recording::onCalibrationStarted()
{
    if (!records() && m_state != Starting)
        setState(Calibrating);
}

void Recording::onCalibrationEnded()
{
    if (m_state == Calibrating)
        setState(Idle);
}

void Recording::onPreviewEnded()
{
    if (m_state == Preview)
        setState(SampleBlock);
}

// ---------------------------------------------------------------------------------------------
// Jogging

void Recording::jog(Axis axis, int direction)
{
    const int a = int(axis);
    m_held[a] = direction != 0;
    // A stop asked for while the link is down is owed to the instrument; a new motion replaces
    // it.
    m_stopOwed[a] = direction == 0 && !m_device->port->isOpen();
    switch (axis) {
    case AxisX:
        m_device->moveX(direction);
        break;
    case AxisY:
        m_device->moveY(direction);
        break;
    case AxisZ:
        m_device->moveZ(direction);
        break;
    }
}
