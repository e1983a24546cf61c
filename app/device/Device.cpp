/*
 * Drives the measuring instrument over its serial port and turns its replies into signals. Bytes
 * arriving on the port go through parseIncomingData to a ReplyParser, whose handler, the nested
 * Replies class, calls back into Device for identification, samples, calibration replies, device
 * parameters and contour packets. Device holds the reply state, the trace's progress and the last
 * alarm and status bytes, and sends the command strings. It tracks the contourograph's calibration
 * and centre search as an operation with a percentage, so a lost link or another alarm can report
 * it cut, and it ends or cuts a running trace on an end of block, a silence after a stop, an alarm
 * or a lost port. A connection begins with identification: opening the port and every port loss
 * make the parser expect it, and an unrecognised reply asks again after kIdentificationRetryMs.
 */
#include "device/Device.h"

#include "core/Logger.h"
#include "device/DevicePort.h"
#include "device/ReplyParser.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

// The text shown for each speed index, 0 to 3.
const std::map<int, QString> kSpeedNames = {{0, QStringLiteral("0.25 мм/c")},
                                            {1, QStringLiteral("0.50 мм/c")},
                                            {2, QStringLiteral("1.00 мм/c")},
                                            {3, QStringLiteral("2.00 мм/c")}};

namespace {

// The English name of an operation for the log lines; None gives "No operation".
std::string operationLogName(Device::Operation operation)
{
    switch (operation) {
    case Device::Operation::ContourCalibration:
        return "The contourograph's calibration";
    case Device::Operation::CentreSearch:
        return "The centre search";
    case Device::Operation::ProfileCalibration:
        return "The profilometer's calibration";
    case Device::Operation::None:
        break;
    }
    return "No operation";
}

// Initial value of the last alarm and status bytes: no byte has it, so the first contour packet
// after an identification always counts as a change.
constexpr int kNoByte = 1000000;

} // namespace

TraceHolder::~TraceHolder() = default;

// What the replies mean for the instrument: the parser's handler.
class Device::Replies : public ReplyParser::Handler
{
public:
    // The handler keeps a plain pointer to the Device whose m_replies owns it, so it lives no
    // longer than that Device.
    explicit Replies(Device *device)
        : d(device)
    { }

    void identification(const QByteArray &text, const QByteArray &replyText) override
    {
        d->onIdentification(text, replyText);
    }

    void position(int value) override
    {
        // Every position reply is answered at once with another "CT" before the bar is set; the
        // bar shows the value mirrored within 16 bits, so a reply of 1000 sets 64535.
        d->send("CT");
        emit d->setBarValue(65535 - value);
    }

    void previewSample(int value, double xpos) override
    {
        emit d->setBarValue(65535 - value);
        // Preview samples carry a zero second channel and kPreviewBatch, which sets them apart
        // from block samples (kBlockBatch) and contour points (kContourBatch).
        emit d->dataRecieved(value, 0, xpos, kPreviewBatch);
    }

    void previewEnded() override { emit d->dataReset(); }

    void blockSample(double probe, double xpos) override
    {
        emit d->dataRecieved(probe, 0, xpos, kBlockBatch);
    }

    void blockEnded() override
    {
        // The recording answers pushButtonStopTrace with stopTrace, which acts only while the
        // trace is still marked as running.
        emit d->pushButtonStopTrace();
        d->endTrace();
    }

    void calibrationText(const QByteArray &text) override { qDebug() << QString::fromUtf8(text); }

    void calibrationFinished() override
    {
        // Only a calibration registered as ProfileCalibration is logged and cleared here; the
        // trace length is sent again and calibrationEnded is emitted either way.
        if (d->m_operation == Operation::ProfileCalibration) {
            logger.log(INFO, "The profilometer's calibration has ended");
            d->m_operation = Operation::None;
        }
        d->setTraceLength(Settings::instance()->device.trace_length);
        emit d->calibrationEnded();
    }

    void deviceParams(const qint32 (&params)[ReplyParser::kDeviceParamCount]) override
    {
        for (int i = 0; i < ReplyParser::kDeviceParamCount; ++i)
            qDebug() << "Param_" << i << ": " << params[i];
        // The ratios and the displacement come in millionths and the rack value in hundredths:
        // 1020000 gives 1.02, within the accepted range, while 1200000 gives 1.2 and leaves all
        // four settings as they were.
        const double x = params[0] / 1e6;
        const double y = params[1] / 1e6;
        qDebug() << "x_axis_compression_ratio: " << x;
        qDebug() << "y_axis_compression_ratio: " << y;
        // The set is taken whole or not at all.
        if (x < 0.95 || x > 1.05 || y < 0.95 || y > 1.05)
            return;
        const double displacement = params[2] / 1e6;
        const double rack = params[3] / 100.0;
        // The four values are captured by value, so the change does not depend on this call's
        // locals.
        Settings::modify([=](Settings &settings) {
            settings.calibration.x_axis_compression_ratio = x;
            settings.calibration.y_axis_compression_ratio = y;
            settings.calibration.displacement_coefficient = displacement;
            settings.calibration.rack_prpendicular = rack;
        });
    }

    void contourPacket(int status, int alarm) override { d->onContourPacket(status, alarm); }

private:
    Device *d;
};

Device::Device()
    : port(new DevicePort())
    , m_replies(std::make_unique<Replies>(this))
    , m_parser(m_replies.get())
{
    // The kind and the pressing values start from the stored settings; initDevice later passes the
    // same stored pressing values to changePresingPower, which therefore sends nothing unless they
    // changed meanwhile.
    const Settings *settings = Settings::instance();
    deviceKind = static_cast<E_ANALISIS_TYPE>(settings->device.device_type);
    powerPressing = settings->device.power_pressing;
    needlePressing = settings->movement.needle_pressing;
    markerMisses = 0;
    m_parser.expectIdentification();
    // The parser reads the port's receive buffer and head directly, and the port calls
    // parseIncomingData whenever data arrive.
    m_parser.setInput(&port->rxBuffer, &port->rxHead);
    port->setParser([this] { parseIncomingData(); });
    m_stopReplyTimer = new QTimer(this);
    m_stopReplyTimer->setInterval(kStopReplyTimeoutMs);
    connect(m_stopReplyTimer, &QTimer::timeout, this, &Device::checkStopReply);
    m_identificationRetry = new QTimer(this);
    m_identificationRetry->setSingleShot(true);
    m_identificationRetry->setInterval(kIdentificationRetryMs);
    // The retry asks again only while identification is still awaited and the port is open, so a
    // reply that came meanwhile or a port that closed cancels it.
    connect(m_identificationRetry, &QTimer::timeout, this, [this] {
        if (replyState == IDENTIFICATION && port->isOpen())
            sendIdentification();
    });
    connect(port, &DevicePort::portLost, this, &Device::onPortLost);
    connect(port, &DevicePort::portOpened, this, &Device::openDevice);
}

Device::~Device()
{
    // The timers have this Device as parent; the port is deleted here by hand.
    delete port;
}

// ---------------------------------------------------------------------------------------------
// Fixed-point values

qint32 Device::toFixedPoint(double value, double scale)
{
    // A NaN fails scaled == scaled and gives 0; values beyond the qint32 range are held to its
    // ends, so 1.5 at scale 100 gives 150 and 3e9 at scale 1 gives the qint32 maximum.
    const double scaled = std::round(value * scale);
    if (!(scaled == scaled))
        return 0;
    if (scaled >= static_cast<double>(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (scaled <= static_cast<double>(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return static_cast<qint32>(scaled);
}

QByteArray Device::calibrationValueText(double raMicrometres)
{
    // The Ra value in thousandths, padded with zeros to five digits: 0.8 gives 800 and "00800";
    // rightJustified does not truncate, so 123.456 keeps all six digits.
    return QByteArray::number(toFixedPoint(raMicrometres, 1000.0)).rightJustified(5, '0');
}

QByteArray Device::mmPerRotationText(double value)
{
    // Hundredths held to 0..9999, so the text always has four digits: 2.5 gives "0250" and 150
    // gives "9999".
    const qint32 hundredths = std::clamp(toFixedPoint(value, 100.0), 0, 9999);
    return QByteArray::number(hundredths).rightJustified(4, '0');
}

// ---------------------------------------------------------------------------------------------
// Connection and identification

void Device::send(const QByteArray &command)
{
    port->write(command);
}

void Device::openDevice()
{
    // A pending retry is stopped so it cannot send a second "CP" after the one below, and the
    // parser is reset to read an identification.
    m_identificationRetry->stop();
    m_parser.expectIdentification();
    sendIdentification();
    emit deviceOpened();
}

void Device::sendIdentification()
{
    // On a closed port no identification goes out; deviceLost is emitted instead.
    if (port->isOpen())
        send("CP");
    else
        emit deviceLost();
}

void Device::askIdentificationAgain()
{
    // A running retry is left as it is, so a string of unrecognised replies does not keep pushing
    // the next attempt further away.
    if (!m_identificationRetry->isActive())
        m_identificationRetry->start();
}

void Device::onPortLost()
{
    // A receiver of pushButtonStopTrace stops the trace, which writes to the closed port and
    // reports the loss again; that report is part of this one.
    if (m_handlingPortLoss)
        return;
    m_handlingPortLoss = true;
    emit deviceLost();
    // The operation is cut first, so its message names the lost link before any trace handling.
    if (m_operation != Operation::None)
        cutOperation(CutBy::LinkLost);
    if (traceRuns()) {
        // The trace is cut before anyone reacting to the stop can end it as a whole one.
        logger.log(INFO, "Trace cut short: the link was lost");
        emit traceCut(blockSamplesExpected());
        emit pushButtonStopTrace();
        endTrace();
    }
    // Whatever happened, no retry stays pending on the lost port, and the next reply after a
    // reopen is read as an identification.
    m_identificationRetry->stop();
    m_parser.expectIdentification();
    m_handlingPortLoss = false;
}

void Device::onDeviceIdentified()
{
    m_identificationRetry->stop();
    initDevice();
    emit newDeviceType(deviceKind);
    // The kind is copied into an int for the settings change, which stores it as the device type.
    const int kind = deviceKind;
    Settings::modify([kind](Settings &settings) { settings.device.device_type = kind; });
}

void Device::initDevice()
{
    // The last alarm and status start at kNoByte, so the first contour packet after identification
    // is handled as a change.
    lastAlarm = kNoByte;
    lastStatus = kNoByte;
    progress = 0;
    demoState = -1;
    measuring = false;
    send("CM");
    const Settings *settings = Settings::instance();
    changePresingPower(settings->movement.needle_pressing, settings->device.power_pressing);
    // The demonstration extremes start at the opposite ends: [0], the leftmost point, at
    // 1000000000 so any point left of it replaces it; [1], the rightmost, at 0; [2], the highest
    // probe, at -1000000000; [3], the lowest probe, at 1000000000.
    demoExtremes = {{1000000000, 0, 0}, {0, 0, 0}, {-1000000000}, {1000000000}};
    steps = 1;
    // The profile-only setup: "Cq", the stored filter and the stored trace length.
    if (deviceKind == PROFILE) {
        send("Cq");
        setFilter(settings->device.spinbox_filter_length_index);
        setTraceLength(settings->device.trace_length);
    }
    setSpeed(settings->movement.current_speed);
}

// ---------------------------------------------------------------------------------------------
// Commands

void Device::moveX(int val)
{
    // A positive value sends "DX-" and a negative one "DX+", the reverse of moveY and moveZ; zero
    // stops the axis.
    send(val == 0 ? "DX0" : (val > 0 ? "DX-" : "DX+"));
}

void Device::moveY(int val)
{
    send(val == 0 ? "DY0" : (val > 0 ? "DY+" : "DY-"));
}

void Device::moveZ(int val)
{
    send(val == 0 ? "DZ0" : (val > 0 ? "DZ+" : "DZ-"));
}

void Device::autoMinMaxCalib()
{
    logger.log(INFO, "autoMaxCalib");
    send("CV");
}

void Device::calibration()
{
    logger.log(INFO, "Calibration");
    if (deviceKind == PROFILE) {
        // The parser is set to expect the calibration reply before the command goes out; the
        // operation is registered only when the reply state is CALIBRATION_REPLY after the send.
        m_parser.expectCalibrationReply();
        send("Ka" + calibrationValueText(Settings::instance()->calibration.calibration_Ra_value));
        if (replyState == CALIBRATION_REPLY) {
            operationStage(Operation::ProfileCalibration, 0, QString());
            emit calibrationStarted();
        }
    } else {
        send("CK");
    }
}

void Device::startTrace()
{
    logger.log(INFO, "startTrace");
    m_stopReplyTimer->stop();
    progress = 0;
    const Settings *settings = Settings::instance();
    // The start command follows the stored device type, not deviceKind; for the contour kinds
    // measurement mode 0 or 2 sends "CS", 1 "Cs", 3 "CL", and any other mode sends nothing.
    switch (settings->device.device_type) {
    case CONTOUR:
    case CONTOURPROF:
        switch (settings->device.measurement_mode) {
        case 0:
        case 2:
            send("CS");
            break;
        case 1:
            send("Cs");
            break;
        case 3:
            send("CL");
            break;
        default:
            break;
        }
        break;
    case PROFILE:
    case ADDITIONAL_TRACE:
        send("CS");
        // A profile trace is read from its steps header first.
        replyState = STEPS_HEADER;
        break;
    default:
        break;
    }
}

void Device::stopTrace()
{
    // Only a running trace is stopped; sendStop itself does not check, so cutTrace can use it.
    if (traceRuns())
        sendStop();
}

void Device::sendStop()
{
    logger.log(INFO, "stopTrace");
    send("CC");
    const int storedKind = Settings::instance()->device.device_type;
    if (storedKind == PROFILE || storedKind == ADDITIONAL_TRACE) {
        // The end of the data block ends the trace, or the instrument's silence.
        send("CV");
        // The stop reply is waited for by watching the reply state, the progress and the block
        // bytes read; checkStopReply compares against this mark.
        m_stopReplyMark = {replyState, progress, blockBytesRead};
        m_stopReplyTimer->start();
    } else {
        // A contour trace stops with "CC" and "CA" and ends at once.
        send("CA");
        endTrace();
    }
}

void Device::endTrace()
{
    // The stop timer is stopped on every call; traceEnded is emitted only while traceRuns holds.
    m_stopReplyTimer->stop();
    if (traceRuns())
        emit traceEnded();
}

void Device::cutTrace(bool stopInstrument)
{
    if (!traceRuns())
        return;
    logger.log(INFO, "Trace cut short");
    // traceCut goes out before the stop and the end, with the number of samples the current block
    // was to hold.
    emit traceCut(blockSamplesExpected());
    // The holder has the trace as cut by now: the stop goes out all the same.
    if (stopInstrument)
        sendStop();
    endTrace();
}

int Device::blockSamplesExpected() const
{
    // Only inside a sample block: the block's packet length halved, a negative length counting as
    // 0, so 2000 gives 1000.
    return replyState == SAMPLE_BLOCK ? std::max(0, kPacketLength.value(SAMPLE_BLOCK)) / 2 : 0;
}

void Device::checkStopReply()
{
    if (!traceRuns()) {
        m_stopReplyTimer->stop();
        return;
    }
    // Any change of the mark since the last tick only renews the mark, so the trace ends after one
    // full interval with no change at all.
    const QVector<int> mark {replyState, progress, blockBytesRead};
    if (mark != m_stopReplyMark) {
        m_stopReplyMark = mark;
        return;
    }
    m_stopReplyTimer->stop();
    logger.log(INFO, "stopTrace: no reply from the instrument, the trace ends without its block");
    const int expected = blockSamplesExpected();
    // The expected count is taken before the reply state is set back to POSITION, because
    // blockSamplesExpected gives 0 outside a sample block.
    replyState = POSITION;
    emit traceCut(expected);
    endTrace();
}

void Device::setSpeed(int spd)
{
    logger.log(INFO, "setspeed with value " + std::to_string(spd));
    // The prefix follows the kind: setSpeed(2) sends "PS2" to a profilometer and "SX2" to any
    // other kind.
    send((deviceKind == PROFILE ? "PS" : "SX") + QByteArray::number(spd));
}

void Device::changePresingPower(MovementSettings::E_NEEDLE_PRESSING needle_pressing,
                                int power_pressing)
{
    // Values equal to the current ones send nothing and store nothing; otherwise down pressing
    // with power 5 sends "Pd5" and both values are stored in the settings.
    if (needle_pressing == needlePressing && power_pressing == powerPressing)
        return;
    needlePressing = needle_pressing;
    powerPressing = power_pressing;
    const QByteArray command = QByteArray("P")
        + (needle_pressing == MovementSettings::E_PRESSING_DOWN ? "d" : "u")
        + QByteArray::number(power_pressing);
    logger.log(INFO, "changePresingPower to value: " + command.toStdString());
    send(command);
    Settings::modify([needle_pressing, power_pressing](Settings &settings) {
        settings.device.power_pressing = power_pressing;
        settings.movement.needle_pressing = needle_pressing;
    });
}

void Device::changeResolutionScaling() { }

void Device::setMMPerRotation(double value)
{
    send("R" + mmPerRotationText(value));
}

E_ANALISIS_TYPE Device::type()
{
    return deviceKind;
}

void Device::setFilter(int index)
{
    // The index counts from 0 and the command from 1: index 0 sends "PF1".
    send("PF" + QByteArray::number(index + 1));
}

void Device::setDeviceType(int type)
{
    deviceKind = static_cast<E_ANALISIS_TYPE>(type);
    // Only CONTOURPROF sends "PR1"; every other kind sends "PR0".
    send(type == CONTOURPROF ? "PR1" : "PR0");
}

void Device::setTraceLength(int length)
{
    // The length becomes one character counted from '0': 3 sends "PL3".
    send(QByteArray("PL") + static_cast<char>((48 + length) & 0xFF));
}

void Device::cancelOperation()
{
    // The stop commands go out even when no operation is registered; a registered one is logged
    // with its percentage and cleared first.
    if (m_operation != Operation::None) {
        logger.log(INFO,
                   operationLogName(m_operation) + " cancelled by the operator at "
                       + std::to_string(m_operationPercent) + " %");
        m_operation = Operation::None;
    }
    send("CC");
    send("CA");
}

void Device::resetAdditionalCalibration()
{
    send("Ke00000");
    // "Cr" follows 200 ms later, through a timer tied to this Device, so it never fires after the
    // Device is gone.
    QTimer::singleShot(200, this, &Device::sendReturnCommand);
}

void Device::sendReturnCommand()
{
    send("Cr");
}

void Device::sendRawText(QString text)
{
    text.remove(QLatin1Char('\n'));
    send(text.toUtf8());
}

bool Device::uploadDeviceParams()
{
    if (!port || !port->isOpen())
        return false;
    qDebug() << "UPLOAD DATA TO CONTOUROGRAPH";
    const CalibrationSettings &calibration = Settings::instance()->calibration;
    qint32 params[ReplyParser::kDeviceParamCount] = {};
    params[0] = toFixedPoint(calibration.x_axis_compression_ratio, 1e6);
    params[1] = toFixedPoint(calibration.y_axis_compression_ratio, 1e6);
    params[2] = toFixedPoint(calibration.displacement_coefficient, 1e6);
    params[3] = toFixedPoint(calibration.rack_prpendicular, 100.0);
    qDebug() << "Device params" << params[0] << params[1] << params[2] << params[3];
    QByteArray command("O");
    // Each parameter adds four bytes after "O", least significant first: 1000000 adds 40 42 0F 00
    // in hexadecimal.
    for (const qint32 param : params) {
        const auto value = static_cast<quint32>(param);
        for (int shift = 0; shift < 32; shift += 8)
            command.append(static_cast<char>((value >> shift) & 0xFF));
    }
    qDebug() << command.size();
    send(command);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Replies

void Device::parseIncomingData()
{
    m_parser.parse();
}

void Device::handlePacket()
{
    m_parser.handlePacket();
}

void Device::onIdentification(const QByteArray &text, const QByteArray &replyText)
{
    qDebug() << "Received:" << QString::fromUtf8(text);
    // The known texts are ASCII: they are looked for in the bytes, which may hold packets that
    // are no valid UTF-8 around them. The contourograph's text comes first: its packets, sent
    // before and after its reply, may carry the bytes "OK" in any value, while no packet spells
    // its eleven letters. The profilometer's "OK" counts only in a reply, never in a packet.
    if (text.contains(kContourographIdentification)) {
        // Measurement mode 2 makes the contourograph a CONTOURPROF, any other mode a CONTOUR; "CO"
        // goes out and the reply state moves to PARAMS_MARKER before the device is set up.
        setDeviceType(Settings::instance()->device.measurement_mode == 2 ? CONTOURPROF : CONTOUR);
        replyState = PARAMS_MARKER;
        markerMisses = 0;
        send("CO");
        onDeviceIdentified();
    } else if (replyText.contains("OK")) {
        deviceKind = PROFILE;
        replyState = POSITION;
        onDeviceIdentified();
    } else {
        // Any other text asks again after the retry delay.
        askIdentificationAgain();
    }
}

bool Device::isValidContourPoint() const
{
    // A point is valid only within the coordinate limits and at or beyond the trace's progress:
    // with progress 500, x 480 is refused while x 520 is accepted and moves progress to 520.
    return probeHeight <= kMaxContourCoordinate && consoleHeight >= kMinConsoleHeight
        && progress <= xPosition && xPosition <= kMaxContourCoordinate;
}

void Device::onContourPacket(int status, int alarm)
{
    // The reactions below may run a nested event loop that parses later packets, so the values
    // of this packet are kept here.
    const int probe = probeHeight;
    const int console = consoleHeight;
    const int x = xPosition;

    const bool wasMeasuring = measuring;

    // This "CA" goes out for every such packet, not only on a change of the bytes.
    if ((alarm == 10 || alarm == 110) && status == 109)
        send("CA");

    // In the demonstration the cycle sets measuring; handleAlarmByte is not called, and
    // handleDemoAlarm runs only on a change of the alarm.
    if (Settings::instance()->service.demo_regime) {
        demoCycle(alarm);
        if (alarm != lastAlarm) {
            lastAlarm = alarm;
            lastStatus = status;
            handleDemoAlarm(alarm);
        } else if (status != lastStatus) {
            lastStatus = status;
        }
    } else if (alarm != lastAlarm) {
        lastAlarm = alarm;
        lastStatus = status;
        // handleAlarmByte runs only when the alarm or the status byte changes, so repeated
        // identical packets leave measuring as it was.
        measuring = handleAlarmByte(alarm, status);
    } else if (status != lastStatus) {
        lastStatus = status;
        measuring = handleAlarmByte(alarm, status);
    }

    probeHeight = probe;
    consoleHeight = console;
    xPosition = x;
    // A trace's X counts from its first measured packet. Between traces the controller reports
    // its carriage at rest, the X trembling about its place, and a trace the instrument starts by
    // itself may begin below where an earlier one ended: neither may cost the trace its points.
    if (measuring && !wasMeasuring)
        progress = 0;
    // Only a valid point moves the trace forward: one corrupt packet costs at most its own point.
    const bool valid = isValidContourPoint();
    if (valid)
        progress = std::max(progress, x);
    emit setBarValue(console);
    if (valid && measuring)
        emit dataRecieved(deviceKind == CONTOURPROF ? 0 : probe, console, x, kContourBatch);
}

// ---------------------------------------------------------------------------------------------
// Status and alarm bytes

bool Device::handleAlarmByte(int alarm, int status)
{
    qDebug() << "ALARM BYTE: " << alarm << " Status: " << status;
    // The contourograph's operation lasts while its alarm does: another alarm before its last
    // stage ends it unfinished.
    const Operation alarmOperation = alarm == 10 ? Operation::ContourCalibration
        : alarm == 8                             ? Operation::CentreSearch
                                                 : Operation::None;
    // A calibration or centre search that is under way ends unfinished as soon as the alarm no
    // longer matches it.
    if ((m_operation == Operation::ContourCalibration || m_operation == Operation::CentreSearch)
        && m_operation != alarmOperation)
        cutOperation(CutBy::Instrument);
    switch (alarm) {
    // The value returned becomes measuring: only 2, 102, 6, 100 and 106 start or keep a
    // measurement.
    case 0:
        // The controller is back in normal status: a trace that runs has ended there (the
        // recording is over), with the points recorded so far.
        endTrace();
        emit normalStatus();
        return false;
    case 1:
    case 101:
        send("CA");
        emit pushButtonStopTrace();
        return false;
    case 2:
    case 102:
        emit pushButtonStartTrace();
        return true;
    case 3:
    case 103:
        // The controller wants a calibration before it measures: a trace that runs ends here.
        endTrace();
        emit needCalibration();
        return false;
    case 4:
        send("CA");
        endTrace();
        emit crashDevice();
        return false;
    case 5:
    case 7:
    case 9:
    case 105:
    case 107:
    case 108:
    case 109:
        emit prepareTrace();
        return false;
    case 6:
    case 100:
    case 106:
        emit prepareTrace();
        return true;
    case 8:
        reportCentreSearchStage(status);
        emit prepareTrace();
        return false;
    case 10:
        reportCalibrationStage(status);
        emit prepareTrace();
        return false;
    case 110:
        emit prepareTrace();
        // The controller has stopped the carriage and goes back to normal status without
        // ending the trace: the trace ends here, with the points recorded so far.
        if (status == 109) {
            send("CA");
            endTrace();
        }
        return false;
    default:
        return false;
    }
}

void Device::reportCalibrationStage(int stage)
{
    QString text;
    switch (stage) {
    case 1:
        emit openLoader(QStringLiteral("Идёт калибровка"));
        text = QStringLiteral("Отвод контурографа от поверхности");
        break;
    case 2:
        text = QStringLiteral("Поиск максимума показания датчика");
        break;
    case 3:
        text = QStringLiteral("Поиск минимума показания датчика");
        break;
    case 4:
        text = QStringLiteral("Настройка силы прижима иглы");
        break;
    case 5:
        text = QStringLiteral("Подвод контурографа к поверхности до касания");
        break;
    case 107:
        text = QStringLiteral("Отвод контурографа от поверхности");
        break;
    case 108:
        text = QStringLiteral("Опускание контурографа до центра диапазона датчика");
        break;
    case 109:
        text = QStringLiteral("Калибровка завершена");
        break;
    default:
        text = QStringLiteral("Калибровка датчика");
        break;
    }
    // The stage becomes a percentage in integers: stage 5 gives 4, 108 gives 99 and 109 gives 100,
    // which ends the operation in operationStage.
    operationStage(Operation::ContourCalibration, stage * 100 / 109, text);
    emit setStatusProgressBar(stage * 100 / 109, text);
}

void Device::reportCentreSearchStage(int stage)
{
    QString text;
    // The centre search's stage is its percentage: above 94 the text changes to moving to the
    // centre, and 100 ends the operation.
    if (stage > 94) {
        text = QStringLiteral("Перемещение на центр");
    } else {
        if (stage == 1)
            emit openLoader(QStringLiteral("Идёт поиск минимума"));
        text = QStringLiteral("Поиск центра окружности");
    }
    operationStage(Operation::CentreSearch, stage, text);
    emit setStatusProgressBar(stage, text);
}

// ---------------------------------------------------------------------------------------------
// The instrument's operations

void Device::operationStage(Operation operation, int percent, const QString &stage)
{
    // An operation is logged as begun once, on its first stage, and stays registered until a stage
    // reports 100 or it is cut.
    if (m_operation != operation) {
        m_operation = operation;
        logger.log(INFO, operationLogName(operation) + " has begun");
    }
    m_operationPercent = percent;
    m_operationStage = stage;
    // The progress window closes at the full bar: the operation is over.
    if (percent == 100) {
        logger.log(INFO, operationLogName(operation) + " has ended");
        m_operation = Operation::None;
    }
}

void Device::cutOperation(CutBy cause)
{
    // The operation is kept before clearing; called with none, it still logs but emits no
    // operationCut.
    const Operation operation = m_operation;
    m_operation = Operation::None;
    const bool linkLost = cause == CutBy::LinkLost;
    logger.log(INFO,
               operationLogName(operation) + " cut off at " + std::to_string(m_operationPercent)
                   + " %: "
                   + (linkLost ? "the link was lost" : "the instrument left it for another alarm"));
    // Only a lost link adds the suffix about running it again once the instrument is back.
    const QString again
        = linkLost ? QStringLiteral(", когда прибор снова будет на связи") : QString();
    QString title = QStringLiteral("Калибровка не завершена");
    QString text;
    switch (operation) {
    case Operation::CentreSearch:
        title = QStringLiteral("Поиск центра не завершён");
        text = QStringLiteral(
                   "Поиск центра окружности прерван на %1 %: %2. Запустите его ещё раз%3.")
                   .arg(QString::number(m_operationPercent),
                        linkLost ? QStringLiteral("связь с прибором потеряна")
                                 : QStringLiteral("прибор закончил его раньше времени"),
                        again);
        break;
    case Operation::ContourCalibration:
        text = QStringLiteral("Калибровка прервана на этапе «%1»: %2. Запустите её ещё раз%3.")
                   .arg(m_operationStage,
                        linkLost ? QStringLiteral("связь с прибором потеряна")
                                 : QStringLiteral("прибор закончил её раньше последнего этапа"),
                        again);
        break;
    case Operation::ProfileCalibration:
        text = QStringLiteral("Калибровка прервана: связь с прибором потеряна. Запустите её ещё "
                              "раз%1.")
                   .arg(again);
        break;
    case Operation::None:
        return;
    }
    emit operationCut(title, text);
}

// ---------------------------------------------------------------------------------------------
// Demonstration cycle

void Device::handleDemoAlarm(int alarm)
{
    qDebug() << "ALARM BYTE: " << alarm;
    // Alarm 1 stops the trace and starts the return leg of the cycle (demoState 1), 0 ends the
    // trace, and 5 to 9 prepare the next one.
    if (alarm == 1) {
        send("CA");
        emit pushButtonStopTrace();
        demoState = 1;
    } else if (alarm == 0) {
        endTrace();
        emit normalStatus();
    } else if (alarm >= 5 && alarm <= 9) {
        emit prepareTrace();
    }
}

void Device::demoCycle(int alarm)
{
    // The cycle: -1 waits for alarm 2 and starts; 0 records the extremes while the trace runs; 1
    // raises the probe, then moves back to the leftmost X and deletes the traces; 2 starts again;
    // 3 runs until the rightmost X and returns to 1.
    switch (demoState) {
    case -1:
        if (alarm == 2) {
            emit pushButtonStartTrace();
            measuring = true;
            demoState = 0;
        }
        break;
    case 0:
        updateDemoExtremes();
        break;
    case 1: {
        const qint64 highest = demoExtremes[2][0];
        const qint64 lowest = demoExtremes[3][0];
        const double range = static_cast<double>(std::llabs(highest - lowest));
        // The probe rises until 10 % of the height range above the highest point: highest 5000 and
        // lowest 1000 give a range of 4000 and a target of 5400.
        if (probeHeight < static_cast<double>(highest) + 0.1 * range) {
            moveZ(1);
        } else {
            moveZ(0);
            if (xPosition > demoExtremes[0][0]) {
                moveX(-1);
            } else {
                moveX(0);
                emit deleteAllTrace();
                demoState = 2;
            }
        }
        break;
    }
    case 2:
        emit pushButtonStartTrace();
        measuring = true;
        demoState = 3;
        break;
    case 3:
        demoState = demoTraceStep(demoExtremes);
        break;
    default:
        break;
    }
}

void Device::updateDemoExtremes()
{
    // Only points that would be recorded shape the cycle: a corrupt packet must not send the
    // probe to an unreachable height or position.
    if (!isValidContourPoint() || demoExtremes.size() < 4)
        return;
    if (xPosition < demoExtremes[0][0])
        demoExtremes[0] = {xPosition, consoleHeight, probeHeight};
    if (xPosition > demoExtremes[1][0])
        demoExtremes[1] = {xPosition, consoleHeight, probeHeight};
    if (probeHeight > demoExtremes[2][0])
        demoExtremes[2][0] = probeHeight;
    if (probeHeight < demoExtremes[3][0])
        demoExtremes[3][0] = probeHeight;
}

int Device::demoTraceStep(QList<QList<int>> extremes)
{
    // The trace goes on until X reaches the rightmost point recorded in the first pass; there it
    // stops and the cycle goes back to its return leg.
    if (xPosition < extremes[1][0])
        return 3;
    send("CA");
    emit pushButtonStopTrace();
    return 1;
}
