#pragma once

#include "core/AbstractTrace.h"
#include "device/Device.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>

class DataProvider;
class DeviceDataProvider;

// What a recording asks of the side that takes its traces (the profile window's trace road).
class RecordingTaker
{
public:
    virtual ~RecordingTaker();
    // Why no recorded trace can be taken now (a file is still being read), for the user; empty
    // when one can.
    virtual QString takeRefusal() const = 0;
    // Why an additional trace cannot be recorded now (no whole main trace to join), for the
    // user; empty when one can.
    virtual QString additionalTraceRefusal() const = 0;
};

// One recording from the instrument, from the start asked for to the end of its read: the one
// place where the program decides what the instrument is doing with a trace. The device panel
// passes on what the operator asks (a trace, an additional trace, a stop, a jog) and shows what
// the recording's state allows; the window that takes the traces answers whether it can take one
// (RecordingTaker); the main window asks what closing must stop and has it stopped.
//
// States and what leaves them (the device's reports arrive through its signals):
//   Idle             nothing records                   a start, the instrument's own start,
//                                                      a calibration, a busy report
//   CalibrationAsked the instrument asks for a         the next trace start, which runs the
//                    calibration first                 calibration instead
//   Calibrating      the profilometer runs its         the last stage of its text, the link
//                    calibration stages                lost
//   Busy             the instrument reports itself     its normal status, an alarm, its stop,
//                    busy (a contourograph's own       its start, a cancelled progress window
//                    operation)
//   Starting         a start spaces its setting        the start command (Preview or
//                    commands                          SampleBlock), a stop, the link lost
//   Preview          the profilometer runs its         the preview's end (SampleBlock), a
//                    preview: raw counts, no           stop (Stopping), an alarm, the link lost
//                    measurement
//   SampleBlock      measured samples arrive (the      the end of the trace, a stop, an alarm,
//                    profilometer's block, the         the link lost
//                    contourograph's points)
//   Stopping         the profilometer was stopped and  the end of its block or its silence
//                    sends the rest of its block
//   EndedWhole       the instrument finished the       the end of the trace's read in the
//   EndedCut         trace, or it was cut short        window (Idle)
//                    (Device::traceCut); the window
//                    still finishes its read
//
// A start is refused before its first command, with a word for the operator, while the
// instrument calibrates or is busy, while the window cannot take a trace (a file being read, the
// last recording still being finished) and, for an additional trace, while no whole main trace
// can take it. A start asked for while a trace records sends its setting commands only.
//
// Jogging: a motion the program started is stopped when the instrument comes back (identified
// again after the link was lost), unless its key or button is still held: a stop that was asked
// for while the link was down never reached the instrument.
//
// Whether a trace runs is the recording's alone: the device asks it (TraceHolder) where the
// instrument's replies end a trace, and the live provider of the trace takes its points from its
// making to the device's report of the trace's end.
//
// Everything runs on the GUI thread. The device must outlive the recording.
class Recording : public QObject, private TraceHolder
{
    Q_OBJECT

public:
    enum State {
        Idle,
        CalibrationAsked,
        Calibrating,
        Busy,
        Starting,
        Preview,
        SampleBlock,
        Stopping,
        EndedWhole,
        EndedCut,
    };
    enum Axis { AxisX, AxisY, AxisZ };
    // How a message reaches the operator: the status line, or a warning to be acknowledged.
    enum Tell { StatusLine, Warning };
    // What a trace start sends before its start command: the speed index, the filter index and
    // the trace length in millimetres, as the panel shows them.
    struct TraceSettings
    {
        int speed = 0;
        int filter = 0;
        int length = 2;
    };

    // The spacing of the setting commands of a trace start.
    static constexpr int kCommandSpacingMs = 10;

    explicit Recording(Device *device, QObject *parent = nullptr);
    ~Recording() override;

    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;

    // Whom the recorded traces go to; borrowed, may be null (every trace is taken).
    void setTaker(const RecordingTaker *taker) { m_taker = taker; }
    // What the next trace start sends.
    void setTraceSettings(const TraceSettings &settings) { m_settings = settings; }

    State state() const { return m_state; }
    static QString stateName(State state);
    // What the operator is told when a trace cannot start because one is still being read.
    static QString stillReadingText();

    // --- What the windows ask.
    // The panel and the window are locked: the instrument measures or is busy.
    static bool locksControls(State state);
    // The stop acts now.
    bool stopAllowed() const { return m_state == Preview || m_state == SampleBlock; }
    // The instrument measures a trace, or is about to (a start command went out).
    bool records() const;
    // A trace runs: one recorded, or one the instrument started by itself whose start sequence
    // still runs (its points are taken already).
    bool traceRuns() const override;
    // The provider of the trace being recorded, until its read has ended; null otherwise.
    DataProvider *provider() const;
    // What closing the program now would stop, for the operator's question; empty when closing
    // stops nothing.
    QString closeQuestion() const;
    // The status line's text for a recording that ended before its measurement began.
    QString interruptionText() const;

    // --- What the operator asks.
    // The trace button (or the Return key): a trace of the instrument's kind, or the
    // calibration the instrument asked for.
    void askTrace();
    void askAdditionalTrace();
    void askStop();
    // The progress window of the instrument's operation was cancelled.
    void cancelOperation();
    // A jog button or key pressed (+1, -1) or released (0).
    void jog(Axis axis, int direction);
    // The program closes: a trace that records is stopped and ends at once, cut short, with what
    // came; a start not sent yet is dropped.
    void close();

signals:
    void stateChanged(Recording::State previous, Recording::State state);
    // A recording's provider, to be started on a trace of the kind (ownership passes on).
    void newTrace(DataProvider *provider, E_ANALISIS_TYPE kind);
    void told(const QString &title, const QString &text, Recording::Tell how);

private:
    enum class End { None, LinkLost, Stopped, Closed };

    void setState(State state);
    void refuse(const QString &title, const QString &text, Tell how = Warning);
    // Why a trace of the kind cannot start now; empty when it can.
    bool startRefused(E_ANALISIS_TYPE kind);
    // Why no recorded trace can be taken now: the last recording's read is still being finished,
    // or the window reads a trace (its answer); empty when one can be taken.
    QString takeRefusal() const;
    // The setting commands, spaced, then `then`; for a start, what is left is dropped once the
    // start is given up.
    void sendSettingsSpaced(std::function<void()> then, bool forStart);
    void sendSettingsAtOnce();
    void beginTrace(E_ANALISIS_TYPE kind);
    // A provider for the trace to come, followed to the end of its read; the recording's until
    // it is handed over.
    DeviceDataProvider *makeProvider();
    void giveUpStart();
    void dropIntake();
    // The trace ended (whole or cut): its read is waited for, if the window has it.
    void endAs(State ended);

    // The device's reports.
    void onDeviceLost();
    void onIdentified();
    void onInstrumentStarted();
    void onInstrumentStopped();
    void onInstrumentBusy();
    void onInstrumentAtRest();
    void onCalibrationAsked();
    void onCalibrationStarted();
    void onCalibrationEnded();
    void onPreviewEnded();
    void onTraceCut();
    void onTraceEnded();
    void onReadFinished(DataProvider *provider);

    Device *m_device;
    const RecordingTaker *m_taker = nullptr;
    TraceSettings m_settings;
    State m_state = Idle;
    End m_end = End::None;
    // Counts the starts given up: a spaced start that finds another count was given up.
    int m_startGeneration = 0;
    // The provider of the trace being recorded: made at the start (before it, when the
    // instrument starts by itself, so that no point is lost), handed over with newTrace.
    QPointer<DeviceDataProvider> m_provider;
    // The provider is not handed over yet and is the recording's to delete.
    bool m_providerOwned = false;
    // Per axis: the key or button that moves it is held; a stop asked for while the link was
    // down is still owed to the instrument.
    std::array<bool, 3> m_held {};
    std::array<bool, 3> m_stopOwed {};
};
