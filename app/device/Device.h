#pragma once

#include "core/AbstractTrace.h"
#include "core/Settings.h"
#include "device/ReplyParser.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

#include <map>
#include <memory>
#include <string>

class DevicePort;
class QTimer;

// Speed index (what `Device::setSpeed` sends) -> its label.
extern const std::map<int, QString> kSpeedNames;

// Says whether a trace runs: the recording (Recording), which alone decides it. The device asks
// it where the instrument's replies, a stop, a cut or the loss of the link end a trace.
class TraceHolder
{
public:
    virtual ~TraceHolder();
    virtual bool traceRuns() const = 0;
};

// The instrument as the rest of the program sees it: it sends the controller's ASCII commands,
// has the binary replies read by its `ReplyParser`, turns the status and alarm bytes of contour
// packets into signals and reports every measured point through `dataRecieved`.
//
// The parser reads the link's receive buffer; its state is reached under the names below
// (`replyState`, `progress`, `steps` and the rest), which refer to the parser's own members.
//
// Whether a trace runs is its holder's (setTraceHolder); the device reports what ends one
// (traceEnded, traceCut), and the holder follows. Without a holder no trace runs.
//
// Everything runs on the GUI thread.
class Device : public QObject
{
    Q_OBJECT

public:
    Device();
    ~Device() override;

    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    // The reply states of the parser.
    enum E_REPLY_STATE {
        IDENTIFICATION = ReplyParser::IDENTIFICATION,
        POSITION = ReplyParser::POSITION,
        PREVIEW = ReplyParser::PREVIEW,
        STEPS_HEADER = ReplyParser::STEPS_HEADER,
        BLOCK_LENGTH = ReplyParser::BLOCK_LENGTH,
        SAMPLE_SCALE = ReplyParser::SAMPLE_SCALE,
        BLOCK_HEADER = ReplyParser::BLOCK_HEADER,
        SAMPLE_BLOCK = ReplyParser::SAMPLE_BLOCK,
        CALIBRATION_REPLY = ReplyParser::CALIBRATION_REPLY,
        PARAMS_MARKER = ReplyParser::PARAMS_MARKER,
        DEVICE_PARAMS = ReplyParser::DEVICE_PARAMS,
        CONTOUR_PACKET = ReplyParser::CONTOUR_PACKET
    };

    // Text of the identification reply of the contourograph's controller.
    static constexpr const char *kContourographIdentification = "Vexa_526_R1";
    // An identification reply without a known text is answered with "CP" again this long after
    // it, once for all the replies of that time: a controller that streams contour packets fills
    // the replies with packets, and each answer brings another reply.
    static constexpr int kIdentificationRetryMs = 250;
    // Points per announcement: profilometer preview, profilometer block, contour.
    static constexpr int kPreviewBatch = 1;
    static constexpr int kBlockBatch = 100;
    static constexpr int kContourBatch = 8;
    // The instrument's own operation of several stages that the progress window follows: the
    // contourograph's calibration (alarm 10) and its centre search (alarm 8), and the
    // profilometer's calibration (its text). One runs from its first stage report to its last
    // (the full progress, or the profilometer's last stage text), or to what ends it first: the
    // instrument leaving it for another alarm, the link lost, the operator's cancel.
    enum class Operation { None, ContourCalibration, CentreSearch, ProfileCalibration };
    // Limits of a contour point that is recorded.
    static constexpr int kMaxContourCoordinate = 2000000;
    static constexpr int kMinConsoleHeight = 10;
    // After a stop the profilometer ends its trace with the sample block. When its replies make
    // no progress for this long, the trace ends without the block, keeping the points recorded
    // so far, so that a stop pressed while the instrument sends nothing cannot hang the trace.
    static constexpr int kStopReplyTimeoutMs = 3000;

    // Fixed-point texts of the commands, rounded to the nearest unit.
    // "Ka": the reference Ra in nanometres, at least five digits.
    static QByteArray calibrationValueText(double raMicrometres);
    // "R": millimetres per rotation in hundredths, four digits (0.00 to 99.99).
    static QByteArray mmPerRotationText(double value);
    // A value scaled to a signed 32-bit integer, rounded and kept inside the range.
    static qint32 toFixedPoint(double value, double scale);

    // The serial link, created first: the parser reads its receive buffer.
    DevicePort *port = nullptr;

private:
    class Replies;
    std::unique_ptr<Replies> m_replies;
    ReplyParser m_parser;

public:
    int &consoleHeight = m_parser.consoleHeight;
    int &probeHeight = m_parser.probeHeight;
    int &xPosition = m_parser.xPosition;
    E_ANALISIS_TYPE deviceKind = PROFILE;
    int powerPressing = 0;
    MovementSettings::E_NEEDLE_PRESSING needlePressing = MovementSettings::E_PRESSING_DOWN;
    int lastAlarm = 0;
    int lastStatus = 0;
    bool measuring = false;
    int &progress = m_parser.progress;
    int demoState = 0;
    int &steps = m_parser.steps;
    QList<QList<int>> demoExtremes;
    int &replyState = m_parser.replyState;
    int &blockLength = m_parser.blockLength;
    int &sampleScale = m_parser.sampleScale;
    int &blockBytesRead = m_parser.blockBytesRead;
    int &markerMisses = m_parser.markerMisses;

    void setFilter(int index);
    void setDeviceType(int type);
    void setTraceLength(int length);
    void cancelOperation();
    void resetAdditionalCalibration();
    void sendRawText(QString text);
    // Whose word it is whether a trace runs (borrowed; null: none runs).
    void setTraceHolder(const TraceHolder *holder) { m_traceHolder = holder; }
    // A trace runs, as its holder says.
    bool traceRuns() const { return m_traceHolder && m_traceHolder->traceRuns(); }
    // Ends the running trace, if one runs: traceEnded tells it, and the live-trace provider
    // takes no more points and finishes the trace with those recorded so far. Every end of a
    // trace comes through here, whatever ends it (the end of the sample block, a stop, a status
    // report after which the recording is over, the loss of the link).
    void endTrace();
    // Ends the running trace, if one runs, as one cut short (see TraceCut): the instrument did
    // not finish it (the link was lost, the program closes, a stop went unanswered). traceCut
    // goes out first, then, with stopInstrument, the stop command, and the trace ends as with
    // endTrace, keeping the points recorded so far.
    void cutTrace(bool stopInstrument = false);
    // The samples of the profilometer's sample block being read (0 outside a block).
    int blockSamplesExpected() const;
    // Sends the calibration values to the contourograph; false when no port is open to take
    // them.
    bool uploadDeviceParams();
    // The operation under way (None when none runs).
    Operation operation() const { return m_operation; }

    // Protocol handlers, public so that the reply table can be driven state by state.
    void handlePacket();
    bool handleAlarmByte(int alarm, int status);
    void reportCalibrationStage(int stage);
    void reportCentreSearchStage(int stage);
    void demoCycle(int alarm);
    void updateDemoExtremes();
    int demoTraceStep(QList<QList<int>> extremes);
    void handleDemoAlarm(int alarm);

signals:
    void dataRecieved(double probeHight, double consoleHight, double xpos,
                      int kBatchNotificationSize);
    void dataReset();
    void deviceLost();
    // The running trace is cut short; expectedSamples as blockSamplesExpected.
    void traceCut(int expectedSamples);
    // The running trace has ended (endTrace), whatever ended it.
    void traceEnded();
    // The profilometer runs its calibration: its replies are the calibration's text until the
    // text's last stage (calibrationEnded), or the loss of the link.
    void calibrationStarted();
    void calibrationEnded();
    // The instrument's operation ended before its last stage (the link lost, the instrument
    // leaving it); what the operator is told. An operation the operator cancelled is not cut.
    void operationCut(const QString &title, const QString &text);
    void deviceOpened();
    void pushButtonStartTrace();
    void needCalibration();
    void pushButtonStopTrace();
    void prepareTrace();
    void openLoader(QString name);
    void setStatusProgressBar(int status, QString statusName);
    void crashDevice();
    void normalStatus();
    void setBarValue(int cosoleHigh);
    void deleteAllTrace();
    void newDeviceType(int type);
    void rowDataFromDevice(QString data);

public slots:
    void openDevice();
    void moveX(int val);
    void moveY(int val);
    void moveZ(int val);
    void autoMinMaxCalib();
    void calibration();
    // Sends the start command of the stored device kind and measurement mode; a profilometer's
    // replies are then read from the steps header on.
    void startTrace();
    void stopTrace();
    void setSpeed(int spd);
    void changePresingPower(MovementSettings::E_NEEDLE_PRESSING needle_pressing,
                            int power_pressing);
    void changeResolutionScaling();
    void setMMPerRotation(double value);
    E_ANALISIS_TYPE type();
    void parseIncomingData();

private:
    void send(const QByteArray &command);
    void sendIdentification();
    // Has "CP" sent again kIdentificationRetryMs from now, unless that is already arranged.
    void askIdentificationAgain();
    void onPortLost();
    void onDeviceIdentified();
    void initDevice();
    void sendReturnCommand();

    // The stop commands of the running trace (stopTrace without its question).
    void sendStop();
    void onIdentification(const QByteArray &text, const QByteArray &replyText);
    void onContourPacket(int status, int alarm);
    bool isValidContourPoint() const;
    // Looks at the replies after a profilometer stop (see kStopReplyTimeoutMs).
    void checkStopReply();
    // The operation's stage report: the operation begins with the first one; the full
    // progress ends it whole.
    void operationStage(Operation operation, int percent, const QString &stage);
    // The operation under way ends before its last stage.
    enum class CutBy { LinkLost, Instrument };
    void cutOperation(CutBy cause);

    const TraceHolder *m_traceHolder = nullptr;
    bool m_handlingPortLoss = false;
    // Runs from an unknown identification reply to the next "CP".
    QTimer *m_identificationRetry = nullptr;
    // Runs while a profilometer stop waits for the sample block; the parser's position when it
    // was last looked at (reply state, samples, block bytes).
    QTimer *m_stopReplyTimer = nullptr;
    QVector<int> m_stopReplyMark;
    Operation m_operation = Operation::None;
    // The last stage report of the operation under way: its progress and its text.
    int m_operationPercent = 0;
    QString m_operationStage;
};
