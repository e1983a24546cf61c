/*
 * Builds the instrument's control panel and ties its buttons, combo boxes and key map to the
 * device object and the recording. Changes of the recording's state lock or unlock the controls
 * through showRecordingState, and the recording's messages reach the operator through
 * tellOperator, either as a status line or as a warning. A one-second timer writes the live
 * coordinates to the status bar unless a message from showStatus still holds it for ten seconds.
 * Speed and trace length keep each other within limits, and each change is saved to the settings
 * and passed to the recording. Long operations show a progress window that opens one turn of the
 * event loop after the device asks for it, and that is closed or skipped when the operation is cut
 * off.
 */
#include "device/ui/DeviceControlWidget.h"

#include "core/Logger.h"
#include "device/DevicePort.h"
#include "device/ui/CalibRaDialog.h"
#include "device/ui/KeyReceiver.h"
#include "device/ui/Loader.h"
#include "platform/DialogRunner.h"
#include "platform/Prompts.h"
#include "ui_DeviceControlWidget.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QThread>
#include <QTimer>

// Trace speed for each index of the speed box; currentSpeed maps index 2 to 1.0 and any index
// outside the vector to 0.0.
const QVector<double> DeviceControlWidget::kSpeedValues = {0.25, 0.5, 1.0, 2.0};

namespace {
// Period of the live status line refresh done by onStatusTimer.
constexpr int kStatusIntervalMs = 1000;
// How long a message of showStatus holds off the live status line.
constexpr int kStatusHoldMs = 10000;
// A warning stays fully visible this long, then fades out over kWarningFadeMs and is hidden.
constexpr int kWarningHoldMs = 2000;
constexpr int kWarningFadeMs = 1000;
// The longest trace each slow speed allows, in millimetres.
constexpr int kMaxLengthAtSpeed0 = 10;
constexpr int kMaxLengthAtSpeed1 = 20;

// Icon paths take the icon name through arg(); a jog button shows the red form while pressed and
// the black form once released.
const QString kBlackIcon = QStringLiteral(":/icons/icons/%1_black.png");
const QString kRedIcon = QStringLiteral(":/icons/icons/%1_red.png");
} // namespace

DeviceControlWidget::DeviceControlWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_DeviceControlWidget)
{
    // Registered so that a DataProvider pointer can travel through queued connections, which need
    // the type known to the meta-type system.
    qRegisterMetaType<DataProvider *>("DataProvider*");
    ui->setupUi(this);

    // A range of 0..1 until a device type or a larger progress value widens it.
    ui->progressBar->setRange(0, 1);
    ui->stopTraceButton->setEnabled(false);

    const Settings *settings = Settings::instance();
    // Items 0..3 carry their index as data. A missing name leaves an empty label, so the indexes
    // still line up with kSpeedValues and the stored setting.
    ui->speedComboBox->clear();
    for (int i = 0; i < 4; ++i) {
        const auto name = kSpeedNames.find(i);
        ui->speedComboBox->addItem(name != kSpeedNames.end() ? name->second : QString(), i);
    }
    // Set before connectSignals runs, so restoring the saved values fires none of the change
    // handlers and writes nothing back to the settings.
    ui->speedComboBox->setCurrentIndex(settings->movement.current_speed);
    ui->filterComboBox->setCurrentIndex(settings->device.spinbox_filter_length_index);
    ui->traceLengthSpinBox->setValue(settings->device.trace_length);

    ui->additionalTracePushButton->setEnabled(false);
    ui->warningMessageLabel->clear();
    // Measurement modes 2 and 3 keep contour calibration off; enableControls re-enables it only
    // for modes 0 and 1, so the rule holds after a lock and unlock.
    if (settings->device.measurement_mode == 2 || settings->device.measurement_mode == 3)
        ui->calibrationContourPushButton->setEnabled(false);

    // Created before connectSignals, which connects to it, and owned by the panel until the
    // destructor deletes it.
    keyReceiver = new KeyReceiver();
    registerJogReceiver(keyReceiver);

    updateLayoutForDeviceType();
    passTraceSettings();
    connectSignals();
}

DeviceControlWidget::~DeviceControlWidget()
{
    // A held key must not leave the probe moving. The receiver goes with the panel (which lives
    // as long as the program); the application drops a deleted event filter by itself.
    keyReceiver->releaseAll();
    unregisterJogReceiver(keyReceiver);
    delete keyReceiver;
    keyReceiver = nullptr;
    delete ui;
}

// ---------------------------------------------------------------------------------------------
// Layout and locking

void DeviceControlWidget::updateLayoutForDeviceType()
{
    // The two groups are complementary. A profilometer hides the jog, auto min/max and contour
    // calibration buttons and shows the trace length, filter, additional trace and profile
    // calibration controls; any other type does the reverse.
    const bool profilometer = device.type() == PROFILE;
    for (QWidget *w : std::initializer_list<QWidget *> {
             ui->xplusButton, ui->xminusButton, ui->zplusButton, ui->zminusButton, ui->yminusButton,
             ui->yplusButton, ui->autoMinMaxCalibButton, ui->calibrationContourPushButton})
        w->setVisible(!profilometer);
    for (QWidget *w : std::initializer_list<QWidget *> {
             ui->traceLengthSpinBox, ui->traceLengthLabel, ui->filterComboBox, ui->filterLabel,
             ui->additionalTracePushButton, ui->calibrationProfilePushButton})
        w->setVisible(profilometer);
}

void DeviceControlWidget::disableControls()
{
    // A focused control that is disabled hands the keyboard focus on along the tab chain, which
    // can end in an entry of the window with its text selected, where the next stray key would
    // replace a value. The panel keeps the focus instead; the key map works there.
    if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
    for (QWidget *w : std::initializer_list<QWidget *> {
             ui->startTraceButton, ui->additionalTracePushButton, ui->xminusButton, ui->xplusButton,
             ui->yplusButton, ui->yminusButton, ui->zminusButton, ui->zplusButton,
             ui->autoMinMaxCalibButton, ui->stopTraceButton, ui->traceLengthSpinBox,
             ui->traceLengthLabel, ui->filterComboBox, ui->filterLabel})
        w->setEnabled(false);
    // The speed box stays usable while a contour run is locked and is locked only on a
    // profilometer; both calibration buttons are locked in either case.
    if (device.type() == PROFILE) {
        ui->speedComboBox->setEnabled(false);
        ui->speedLabel->setEnabled(false);
    }
    ui->calibrationProfilePushButton->setEnabled(false);
    ui->calibrationContourPushButton->setEnabled(false);
}

void DeviceControlWidget::enableControls()
{
    for (QWidget *w : std::initializer_list<QWidget *> {
             ui->startTraceButton, ui->additionalTracePushButton, ui->xminusButton, ui->xplusButton,
             ui->yplusButton, ui->yminusButton, ui->zminusButton, ui->zplusButton,
             ui->autoMinMaxCalibButton, ui->stopTraceButton, ui->traceLengthSpinBox,
             ui->traceLengthLabel, ui->filterComboBox, ui->filterLabel, ui->speedComboBox,
             ui->speedLabel, ui->calibrationProfilePushButton})
        w->setEnabled(true);
    // Contour calibration follows the same measurement-mode rule as the constructor.
    const int mode = Settings::instance()->device.measurement_mode;
    if (mode == 0 || mode == 1)
        ui->calibrationContourPushButton->setEnabled(true);
}

void DeviceControlWidget::showRecordingState(Recording::State previous, Recording::State state)
{
    // Controls are touched only when the locking changes, so a move between two locked states
    // leaves them, and the lockButtons/unlockButtons signals, alone.
    const bool wasLocked = Recording::locksControls(previous);
    const bool locked = Recording::locksControls(state);
    if (locked && !wasLocked) {
        disableControls();
        emit lockButtons();
    } else if (!locked && wasLocked) {
        enableControls();
        emit unlockButtons();
    }
    // The stop button follows the recording on every state, including moves between two locked
    // states.
    ui->stopTraceButton->setEnabled(recording.stopAllowed());
    // The start button is relabelled while the recording asks for a calibration, and labelled back
    // when it leaves that state.
    if (state == Recording::CalibrationAsked)
        ui->startTraceButton->setText(QStringLiteral("Калибровка"));
    else if (previous == Recording::CalibrationAsked)
        ui->startTraceButton->setText(QStringLiteral("Трасса"));
    // A recording's own status line takes the place of an older message.
    if (previous == Recording::Starting && recording.records())
        m_statusHold.invalidate();
}

void DeviceControlWidget::tellOperator(const QString &title, const QString &text,
                                       Recording::Tell how)
{
    // StatusLine goes to the status line and holds it there; any other way opens a modal warning
    // with the title.
    if (how == Recording::StatusLine)
        showStatus(text);
    else
        Prompts::instance()->warning(this, title, text);
}

void DeviceControlWidget::passTraceSettings()
{
    // Passes the current speed index, filter index and trace length as one set. It is connected to
    // each of the three controls, so the recording always has all three up to date.
    recording.setTraceSettings({ui->speedComboBox->currentIndex(),
                                ui->filterComboBox->currentIndex(),
                                ui->traceLengthSpinBox->value()});
}

// ---------------------------------------------------------------------------------------------
// Connections

void DeviceControlWidget::connectSignals()
{
    // While Ctrl is held the profile calibration button is relabelled to the reset action, which
    // onCalibPushButtonPressed performs in that case.
    connect(keyReceiver, &KeyReceiver::ctrlStateChanged, this, [this](bool pressed) {
        ui->calibrationProfilePushButton->setText(pressed ? QStringLiteral("Сброс доп. калибровки")
                                                          : QStringLiteral("Калибровка"));
    });
    // Three slots hang on the speed box's change signal, and Qt calls them in the order they were
    // connected: first onSpeedChanged (which may shorten the trace length), then the lambda that
    // sends the speed to the device, then passTraceSettings.
    connect(ui->speedComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DeviceControlWidget::onSpeedChanged);
    connect(&device, &Device::deviceOpened, this, [this] {
        emit statusBarText(QStringLiteral("Устройство ")
                           + QString::fromStdString(device.port->portName)
                           + QStringLiteral(" соединено"));
        // A freshly opened device is sent speed index 0, whatever the speed box shows.
        device.setSpeed(0);
        setEnabled(true);
        emit enableFastSettings(true);
    });
    connect(&device, &Device::deviceLost, this, [this] {
        // The search reports the absence again every few seconds: a message that says what the
        // loss ended stays readable meanwhile. A port that is there but would not open is told
        // with what to do.
        if (!statusHeld()) {
            // A refusal reason of None means no port was found; any other reason is described by
            // DevicePort::refusalText.
            const PortRefusal refusal = device.port->refusal();
            emit statusBarText(refusal.reason == PortRefusal::None
                                   ? QStringLiteral("Устройство не найдено")
                                   : DevicePort::refusalText(refusal));
        }
        setEnabled(false);
        emit enableFastSettings(false);
    });
    connect(ui->speedComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) {
                device.setSpeed(index);
                ui->speedComboBox->clearFocus();
            });
    connect(&device, &Device::dataReset, this, &DeviceControlWidget::dataReset);
    connect(ui->additionalTracePushButton, &QPushButton::released, &recording,
            &Recording::askAdditionalTrace);
    connect(ui->startTraceButton, &QPushButton::released, &recording, &Recording::askTrace);
    connect(ui->stopTraceButton, &QPushButton::released, &recording, &Recording::askStop);
    connect(&recording, &Recording::stateChanged, this, &DeviceControlWidget::showRecordingState);
    connect(&recording, &Recording::told, this, &DeviceControlWidget::tellOperator);
    connect(&recording, &Recording::newTrace, this, &DeviceControlWidget::newTrace);
    connect(ui->speedComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DeviceControlWidget::passTraceSettings);
    connect(ui->filterComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DeviceControlWidget::passTraceSettings);
    connect(ui->traceLengthSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &DeviceControlWidget::passTraceSettings);

    // Wires one jog button: a press starts motion on the axis in the given direction, and a
    // release sends direction 0 to stop it. The icon name and direction are captured by value for
    // each button.
    const auto jog
        = [this](QPushButton *button, const QString &icon, Recording::Axis axis, int direction) {
              connect(button, &QPushButton::pressed, this, [this, button, icon, axis, direction] {
                  button->setIcon(QIcon(kRedIcon.arg(icon)));
                  recording.jog(axis, direction);
              });
              connect(button, &QPushButton::released, this, [this, button, icon, axis] {
                  button->setIcon(QIcon(kBlackIcon.arg(icon)));
                  // The panel disabled for a lost link lets its buttons up while the key that
                  // holds one may still be down: that is no release, and the motion is the
                  // key's to stop.
                  if (!device.port->isOpen() && keyReceiver->holds(button))
                      return;
                  recording.jog(axis, 0);
              });
          };
    jog(ui->xplusButton, QStringLiteral("Spine_right"), Recording::AxisX, 1);
    jog(ui->xminusButton, QStringLiteral("Spine_left"), Recording::AxisX, -1);
    jog(ui->yplusButton, QStringLiteral("table_fwd"), Recording::AxisY, 1);
    jog(ui->yminusButton, QStringLiteral("table_back"), Recording::AxisY, -1);
    jog(ui->zplusButton, QStringLiteral("kontur_up"), Recording::AxisZ, 1);
    jog(ui->zminusButton, QStringLiteral("kontur_down"), Recording::AxisZ, -1);

    connect(ui->autoMinMaxCalibButton, &QPushButton::pressed, &device, &Device::autoMinMaxCalib);
    connect(ui->filterComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DeviceControlWidget::setFilterIndex);
    connect(ui->traceLengthSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &DeviceControlWidget::onTraceLengthChanged);
    connect(ui->calibrationContourPushButton, &QPushButton::released, &device,
            &Device::calibration);
    connect(ui->calibrationProfilePushButton, &QPushButton::released, this,
            &DeviceControlWidget::onCalibPushButtonPressed);

    m_statusTimer = new QTimer(this);
    m_statusTimer->setInterval(kStatusIntervalMs);
    connect(m_statusTimer, &QTimer::timeout, this, &DeviceControlWidget::onStatusTimer);
    m_statusTimer->start();

    connect(&device, &Device::deleteAllTrace, this, &DeviceControlWidget::deleteAllTrace);
    connect(&device, &Device::setBarValue, this, [this](int value) {
        // The bar's maximum grows to any larger value reported, because QProgressBar ignores a
        // value outside its range.
        if (value > ui->progressBar->maximum())
            ui->progressBar->setMaximum(value);
        ui->progressBar->setValue(value);
    });
    connect(&device, &Device::newDeviceType, this, [this](int type) {
        updateLayoutForDeviceType();
        // Profile and additional trace runs report progress in 0..65535; other types keep the 0..1
        // range.
        ui->progressBar->setMaximum(type == PROFILE || type == ADDITIONAL_TRACE ? 65535 : 1);
        emit newDeviceType(type);
    });
    connect(&device, &Device::openLoader, this, &DeviceControlWidget::onOpenLoader);
    connect(&device, &Device::operationCut, this, &DeviceControlWidget::onOperationCut);
    connect(&device, &Device::setStatusProgressBar, this,
            [this](int status, const QString &statusName) {
                // The latest progress is kept so that openLoader can show it when the window opens
                // after the report has come in.
                m_progressSeen = true;
                m_progressStatus = status;
                m_progressName = statusName;
                emit setStatusProgressBar(status, statusName);
            });
}

// ---------------------------------------------------------------------------------------------
// Slots for the quick-settings panel and the profile window

void DeviceControlWidget::setDeviceType(int type)
{
    device.setDeviceType(type);
    // The progress range goes back to 0..1 until the device reports a new type.
    ui->progressBar->setMaximum(1);
}

void DeviceControlWidget::changePressingPower(MovementSettings::E_NEEDLE_PRESSING needlePressing,
                                              int pressingPorwer)
{
    device.changePresingPower(needlePressing, pressingPorwer);
}

void DeviceControlWidget::setMMPerRotation(double value)
{
    device.setMMPerRotation(value);
}

void DeviceControlWidget::setCalibrationEnable(bool enable)
{
    ui->calibrationContourPushButton->setEnabled(enable);
}

void DeviceControlWidget::setEnableAdditionalTraceButton(bool enabled)
{
    ui->additionalTracePushButton->setEnabled(enabled);
}

void DeviceControlWidget::setFilterIndex(int index)
{
    Settings::modify([index](Settings &s) { s.device.spinbox_filter_length_index = index; });
    device.setFilter(index);
    // Also called from outside. When called from the box's own signal the index is unchanged, so
    // setting it again emits nothing.
    ui->filterComboBox->setCurrentIndex(index);
}

double DeviceControlWidget::currentSpeed()
{
    // An empty box gives index -1, which yields 0.0.
    const int index = ui->speedComboBox->currentIndex();
    return index >= 0 && index < kSpeedValues.size() ? kSpeedValues.at(index) : 0.0;
}

void DeviceControlWidget::applyPressing(MovementSettings::E_NEEDLE_PRESSING needlePressing,
                                        int power)
{
    device.changePresingPower(needlePressing, power);
}

// ---------------------------------------------------------------------------------------------
// Speed and trace length

void DeviceControlWidget::onSpeedChanged(int index)
{
    // Slow speeds cap the trace length: at index 0 a length of 15 is cut to 10, and at index 1 a
    // length of 25 is cut to 20. The spinbox change runs onTraceLengthChanged, which then finds
    // nothing to fix.
    Settings::modify([index](Settings &s) { s.movement.current_speed = index; });
    const int length = ui->traceLengthSpinBox->value();
    if (index == 0 && length > kMaxLengthAtSpeed0) {
        ui->traceLengthSpinBox->setValue(kMaxLengthAtSpeed0);
        showWarning(QStringLiteral("Длина трассы была изменена"));
    } else if (index == 1 && length > kMaxLengthAtSpeed1) {
        ui->traceLengthSpinBox->setValue(kMaxLengthAtSpeed1);
        showWarning(QStringLiteral("Длина трассы была изменена"));
    }
}

void DeviceControlWidget::onTraceLengthChanged(int length)
{
    // The opposite rule: a length above 20 moves speed 0 or 1 up to index 2, and a length of
    // 11..20 moves speed 0 to index 1. Each such change of the box runs onSpeedChanged, whose caps
    // the new speed already meets.
    Settings::modify([length](Settings &s) { s.device.trace_length = length; });
    device.setTraceLength(length);
    const int speed = ui->speedComboBox->currentIndex();
    if (length > kMaxLengthAtSpeed1 && (speed == 0 || speed == 1)) {
        ui->speedComboBox->setCurrentIndex(2);
        showWarning(QStringLiteral("Скорость была изменена"));
    } else if (length > kMaxLengthAtSpeed0 && speed == 0) {
        ui->speedComboBox->setCurrentIndex(1);
        showWarning(QStringLiteral("Скорость была изменена"));
    }
}

// ---------------------------------------------------------------------------------------------
// Status line and warnings

void DeviceControlWidget::showStatus(const QString &text)
{
    // Starting the hold timer keeps onStatusTimer and the lost-device message from overwriting
    // this text for kStatusHoldMs.
    m_statusHold.start();
    emit statusBarText(text);
}

bool DeviceControlWidget::statusHeld() const
{
    // A timer that was never started or has been invalidated means no hold; otherwise the hold
    // lasts ten seconds from the last showStatus.
    return m_statusHold.isValid() && !m_statusHold.hasExpired(kStatusHoldMs);
}

void DeviceControlWidget::onStatusTimer()
{
    // A message shown by showStatus stays up a while before the live values replace it.
    if (statusHeld())
        return;
    DevicePort *link = device.port;
    // Nothing is written while the link is absent, its thread is not running or the port is
    // closed, so the last message stays.
    if (!link || !link->thread || !link->thread->isRunning() || !link->isOpen())
        return;
    const QString port = QString::fromStdString(link->portName);
    if (device.type() == PROFILE) {
        emit statusBarText(QStringLiteral("Устройство ") + port
                           + QStringLiteral(" с показателем z: ")
                           + QString::number(device.consoleHeight));
        return;
    }
    // Contour values are scaled for display: an xPosition of 12345 reads 12.345, and a
    // consoleHeight of 500 gives 0.0005, which is at most 0.001 and is shown as 0.
    const double z2 = device.consoleHeight / 1000000.0;
    const QString x = QString::number(device.xPosition / 1000.0, 'g', 6);
    const QString z1 = QString::number(device.probeHeight / 1000.0, 'g', 6);
    const QString z2Text = z2 > 0.001 ? QString::number(z2, 'g', 6) : QStringLiteral("0");
    emit statusBarText(QStringLiteral("Устройство ") + port + QStringLiteral(" с показателями x: ")
                       + x + QStringLiteral("мм , z1: ") + z1 + QStringLiteral(" мм, z2: ") + z2Text
                       + QStringLiteral(" мм"));
}

void DeviceControlWidget::showWarning(const QString &text)
{
    ui->warningMessageLabel->setText(QStringLiteral("<font color='red'>") + text
                                     + QStringLiteral("</font>"));
    ui->warningMessageLabel->show();
    // The opacity effect is made once and owned by the label; later warnings reuse it.
    if (!warningEffect) {
        warningEffect = new QGraphicsOpacityEffect(ui->warningMessageLabel);
        ui->warningMessageLabel->setGraphicsEffect(warningEffect);
    }
    // A fade still running from an earlier warning is stopped so that the new text shows at full
    // opacity.
    if (warningAnimation) {
        warningAnimation->stop();
        warningAnimation->deleteLater();
        warningAnimation = nullptr;
    }
    warningEffect->setOpacity(1.0);
    // The fade starts kWarningHoldMs later, and using the widget as context drops the call if the
    // panel is gone. Each warning queues its own delayed start, and each start replaces any
    // animation it finds.
    QTimer::singleShot(kWarningHoldMs, this, [this] {
        if (warningAnimation) {
            warningAnimation->stop();
            warningAnimation->deleteLater();
        }
        warningAnimation = new QPropertyAnimation(warningEffect, "opacity", this);
        warningAnimation->setDuration(kWarningFadeMs);
        warningAnimation->setStartValue(1.0);
        warningAnimation->setEndValue(0.0);
        warningAnimation->setEasingCurve(QEasingCurve::InOutQuad);
        QPropertyAnimation *animation = warningAnimation;
        // When the fade ends the label is hidden and the effect is reset to opaque for the next
        // warning; the pointer is cleared only if no newer animation has taken its place.
        connect(animation, &QPropertyAnimation::finished, this, [this, animation] {
            ui->warningMessageLabel->hide();
            warningEffect->setOpacity(1.0);
            animation->deleteLater();
            if (warningAnimation == animation)
                warningAnimation = nullptr;
        });
        animation->start();
    });
}

// ---------------------------------------------------------------------------------------------
// Calibration and the progress window

void DeviceControlWidget::onCalibPushButtonPressed()
{
    // This is the same Ctrl state that relabelled the button, so the action matches the label the
    // operator saw.
    if (keyReceiver->ctrlPressed) {
        device.resetAdditionalCalibration();
        return;
    }
    askReferenceRa();
}

void DeviceControlWidget::askReferenceRa()
{
    CalibRaDialog dialog(this);
    // Calibration starts only when the reference Ra dialog is accepted.
    if (runDialog(&dialog) == QDialog::Accepted)
        device.calibration();
}

void DeviceControlWidget::onOpenLoader(QString name)
{
    // Flags from the previous operation are cleared before the window is queued, so a cut reported
    // in between applies to this operation.
    m_progressSeen = false;
    m_cutBeforeWindow = false;
    // The window opens after the current device reply has been handled.
    QMetaObject::invokeMethod(
        this, [this, name] { openLoader(name); }, Qt::QueuedConnection);
}

void DeviceControlWidget::openLoader(const QString &name)
{
    // An operation cut off before its window could open needs none; a window already open
    // follows the operation's stages.
    if (m_loader || m_cutBeforeWindow)
        return;
    Loader loader(this, name);
    m_loader = &loader;
    loader.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Progress signals reach the window while it runs; the connection goes away with the loader,
    // which lives on the stack.
    connect(this, &DeviceControlWidget::setStatusProgressBar, &loader, &Loader::onStatusProgress);
    // Progress reported before the window existed is shown at once; a finished operation then
    // closes the window after its pause instead of leaving it open for good.
    if (m_progressSeen)
        loader.onStatusProgress(m_progressStatus, m_progressName);
    // Cancelling in the window cancels the operation in the recording.
    connect(&loader, &Loader::loaderCanceled, &recording, &Recording::cancelOperation);
    // Blocks in the dialog's event loop until the window is closed, cancelled, or rejected by
    // onOperationCut.
    runDialog(&loader);
    loader.close();
}

void DeviceControlWidget::onOperationCut(const QString &title, const QString &text)
{
    // The window of the operation closes at once; the operator is told once the device's report
    // has been handled (a warning's modal loop must not run inside it).
    if (m_loader)
        m_loader->reject();
    else
        m_cutBeforeWindow = true;
    // Queued so that the status line and the modal warning run after the current device report
    // returns.
    QMetaObject::invokeMethod(
        this,
        [this, title, text] {
            showStatus(text);
            Prompts::instance()->warning(this, title, text);
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Key map

KeyReceiver *DeviceControlWidget::updateKeyMap()
{
    // The alternative setting swaps which axis the arrow and page keys drive: Up/Down move Y
    // instead of Z, and PageUp/PageDown move Z instead of Y. Left/Right, Space and Return stay on
    // X, stop and start.
    const bool alternative = Settings::instance()->device.alternative_managment;
    QMap<int, QPushButton *> map;
    map.insert(Qt::Key_Left, ui->xminusButton);
    map.insert(Qt::Key_Right, ui->xplusButton);
    map.insert(Qt::Key_Space, ui->stopTraceButton);
    map.insert(Qt::Key_Return, ui->startTraceButton);
    map.insert(Qt::Key_Up, alternative ? ui->yplusButton : ui->zplusButton);
    map.insert(Qt::Key_Down, alternative ? ui->yminusButton : ui->zminusButton);
    map.insert(Qt::Key_PageUp, alternative ? ui->zplusButton : ui->yplusButton);
    map.insert(Qt::Key_PageDown, alternative ? ui->zminusButton : ui->yminusButton);
    // A key held while the map changes keeps its old button until it is released.
    keyReceiver->keyMap = map;

    // The buttons are moved to match the keys: the arrow keys' buttons go to column 1 and the page
    // keys' buttons to column 5. For example, without the alternative z+ sits at row 1, column 1
    // and y+ at row 1, column 5.
    QPushButton *arrowUp = alternative ? ui->yplusButton : ui->zplusButton;
    QPushButton *arrowDown = alternative ? ui->yminusButton : ui->zminusButton;
    QPushButton *pageUp = alternative ? ui->zplusButton : ui->yplusButton;
    QPushButton *pageDown = alternative ? ui->zminusButton : ui->yminusButton;
    // Each button is taken out of the grid before it is placed again, so no cell keeps a stale
    // entry.
    for (QPushButton *b : {arrowUp, arrowDown, pageUp, pageDown})
        ui->gridLayout->removeWidget(b);
    ui->gridLayout->addWidget(arrowUp, 1, 1);
    ui->gridLayout->addWidget(arrowDown, 3, 1);
    ui->gridLayout->addWidget(pageUp, 1, 5);
    ui->gridLayout->addWidget(pageDown, 3, 5);
    return keyReceiver;
}
