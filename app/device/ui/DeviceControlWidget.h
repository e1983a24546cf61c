#pragma once

#include "core/AbstractTrace.h"
#include "core/Settings.h"
#include "dataproviders/DataProvider.h"
#include "device/Device.h"
#include "device/Recording.h"

#include <QElapsedTimer>
#include <QMetaType>
#include <QPointer>
#include <QWidget>

class KeyReceiver;
class Loader;
class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QTimer;
class Ui_DeviceControlWidget;

Q_DECLARE_METATYPE(DataProvider *)

// The instrument panel of the profile window, and the home of the program's one `Device`.
//
// The operator jogs the probe (buttons or keys, see KeyReceiver), chooses speed, filter and trace
// length, starts, stops and extends traces and starts the calibrations. What the trace and jog
// buttons ask goes to the recording (Recording), which decides what the instrument is told; the
// panel shows the recording's state: it locks itself and the rest of the profile window while the
// instrument records or is busy (lockButtons / unlockButtons), passes on the live data provider of
// every trace (newTrace) and tells the operator what the recording says. It reports the
// connection (or why the port found will not open) and the live values once a second
// (statusBarText), shows short red warnings that fade out, shows the reported height on its level
// bar and opens the progress window of the calibration sequences, which closes with its
// operation: an operation cut short is told to the operator.
//
// Everything runs on the GUI thread. The panel must be the parent of the dialogs it opens; they
// run through runDialog, with keyboard jogging blocked.
class DeviceControlWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DeviceControlWidget(QWidget *parent = nullptr);
    ~DeviceControlWidget() override;

    // Stores the filter index, sends it to the instrument, saves the settings and shows it.
    void setFilterIndex(int index);
    // The chosen speed in mm/s (0.0 for an index outside the table).
    double currentSpeed();
    void applyPressing(MovementSettings::E_NEEDLE_PRESSING needlePressing, int power);
    // Rebuilds the key map (and the places of the Y and Z buttons) from the settings and returns
    // the key receiver, which the main window installs as the application's event filter.
    KeyReceiver *updateKeyMap();
    // Shows a red warning that fades out after two seconds.
    void showWarning(const QString &text);
    // Shows a message in the status line and keeps the live values off it for a while (until
    // the next recording at most), so that the operator can read it.
    void showStatus(const QString &text);

    // Speed in mm/s of each speed index.
    static const QVector<double> kSpeedValues;

private:
    Ui_DeviceControlWidget *ui;

public:
    Device device;
    // The recording's state: what the panel's buttons may do, what a start sends and whether
    // it may start at all are its to decide; the panel shows its state.
    Recording recording {&device};
    QGraphicsOpacityEffect *warningEffect = nullptr;
    QPropertyAnimation *warningAnimation = nullptr;
    KeyReceiver *keyReceiver = nullptr;

signals:
    void newTrace(DataProvider *p, E_ANALISIS_TYPE type);
    void lockButtons();
    void unlockButtons();
    void statusBarText(QString txt);
    void deleteAllTrace();
    void setStatusProgressBar(int status, QString statusName);
    void enableFastSettings(bool enable);
    void dataReset();
    void newDeviceType(int type);

public slots:
    void setDeviceType(int type);
    void changePressingPower(MovementSettings::E_NEEDLE_PRESSING needlePressing,
                             int pressingPorwer);
    void setMMPerRotation(double value);
    void setCalibrationEnable(bool enable);
    void setEnableAdditionalTraceButton(bool enabled);
    void onCalibPushButtonPressed();

private slots:
    void onOpenLoader(QString name);

private:
    void updateLayoutForDeviceType();
    void connectSignals();
    void disableControls();
    void enableControls();
    // Follows the recording's state: locks and unlocks the panel and the window, the stop
    // button, the trace button's text.
    void showRecordingState(Recording::State previous, Recording::State state);
    void tellOperator(const QString &title, const QString &text, Recording::Tell how);
    // What a trace start sends: the speed, filter and length the panel shows.
    void passTraceSettings();
    // A message of showStatus still holds the status line.
    bool statusHeld() const;
    void onSpeedChanged(int index);
    void onTraceLengthChanged(int length);
    void onStatusTimer();
    void askReferenceRa();
    void openLoader(const QString &name);
    // The instrument's operation ended unfinished: its progress window closes and the operator
    // is told.
    void onOperationCut(const QString &title, const QString &text);

    QTimer *m_statusTimer = nullptr;
    // Started by showStatus; invalid when no message holds the status line.
    QElapsedTimer m_statusHold;
    // The last progress report since the device asked for the progress window. The window opens
    // a moment after the request, and the stages may all have come in meanwhile.
    bool m_progressSeen = false;
    int m_progressStatus = 0;
    QString m_progressName;
    // The progress window while it runs; the operation was cut before its window opened.
    QPointer<Loader> m_loader;
    bool m_cutBeforeWindow = false;
};
