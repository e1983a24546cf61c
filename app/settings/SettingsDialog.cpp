/*
 * Shows and applies the preference and service settings held in the Settings singleton. Most
 * controls reach Settings only when the dialog is accepted, but the colours, the non-linearity
 * switch and the organisation name are written as they change; the constructor records their
 * opening values so rejecting the dialog puts them back. Buttons open the controller and console
 * editors behind the service password, a trace calibration, a reference calibration, a parameters
 * dialog and a terminal, each run modally. The dialog owns clones of the traces it was given, and
 * console changes from the calibration and the console editor come out as
 * setCurrentConsoleForAllTraces.
 */
#include "settings/SettingsDialog.h"

#include "core/AbstractTrace.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "device/Device.h"
#include "device/ui/CalibRaDialog.h"
#include "device/ui/TermiteDialog.h"
#include "platform/ChosenFile.h"
#include "platform/DialogRunner.h"
#include "platform/Prompts.h"
#include "profile/ParamsDialog.h"
#include "settings/ConsoleControllerDialog.h"
#include "settings/DialogCalibration.h"
#include "traceprocessing/NonLinearityTable.h"
#include "ui_SettingsDialog.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <memory>

// Compared as exact text by openCalibration and askServicePassword.
const QString SettingsDialog::kServicePassword = QStringLiteral("8052");
// An organisation name equal to this code turns developer mode on in onFactoryNameChanged.
const QString SettingsDialog::kDeveloperCode = QStringLiteral("647");

namespace {

void logInfo(const QString &text)
{
    logger.log(INFO, text.toStdString());
}

// Runs one edit on the Settings instance while holding its write lock for just that edit; no save
// is queued here.
void change(const std::function<void(Settings &)> &apply)
{
    const auto locker = Settings::writeLocker();
    apply(*Settings::instance());
}

} // namespace

// Only the file's existence is checked, not whether it can be read.
QString nonLinearityFileStatus()
{
    return QFileInfo::exists(NonLinearityTable::filePath()) ? QStringLiteral("Файл найден")
                                                            : QStringLiteral("Файл не найден");
}

SettingsDialog::SettingsDialog(QWidget *parent, const QList<AbstractTrace *> &traces)
    : QDialog(parent)
    , ui(new Ui_SettingsDialog)
    , mainWindow(parent)
{
    ui->setupUi(this);
    for (const AbstractTrace *trace : traces) {
        if (trace)
            traceClones.append(trace->clone());
    }
    // Opening values of every setting that is written before OK, for restoreImmediateChanges to
    // put back on reject.
    const Settings *s = Settings::instance();
    m_openingGraphColor = s->preferences.graph_color;
    m_openingSelectedGraphColor = s->preferences.selected_graph_color;
    m_openingVisualObjectsColor = s->preferences.visual_objects_color;
    m_openingNonLinearity = s->preferences.non_linearity;
    m_openingFactoryName = s->service.factory_name;
    m_openingDeveloperMode = s->service.is_developer_mode;

    // The controls are filled before connectHandlers, so setting them here fires none of the
    // handlers that write Settings or log.
    refreshFromSettings();
    setDeveloperWidgetsVisible(s->service.is_developer_mode);
    ui->graphColorWidget->color.setNamedColor(s->preferences.graph_color);
    ui->graphSelectionColorWidget->color.setNamedColor(s->preferences.selected_graph_color);
    ui->visualObjectColorWidget->color.setNamedColor(s->preferences.visual_objects_color);
    connectHandlers();
    showForDeviceKind();
}

SettingsDialog::~SettingsDialog()
{
    qDeleteAll(traceClones);
    traceClones.clear();
    delete ui;
}

void SettingsDialog::connectHandlers()
{
    connect(ui->alternativeControlCheckBox, &QCheckBox::stateChanged, this,
            &SettingsDialog::onAlternativeControlChanged);
    connect(ui->anglesInDoubleCB, &QCheckBox::stateChanged, this,
            &SettingsDialog::onAnglesInDoubleChanged);
    connect(ui->axisUnit, &QComboBox::currentTextChanged, this, &SettingsDialog::onAxisUnitChanged);
    connect(ui->pressingPowerComboBox, &QComboBox::currentTextChanged, this,
            &SettingsDialog::onPressingPowerChanged);
    connect(ui->nonLinearityCheckBox, &QCheckBox::stateChanged, this,
            &SettingsDialog::onNonLinearityToggled);
    // Colours are written at once with no save queued; a reject restores them from the opening
    // values.
    connect(ui->graphColorWidget, &ColorPickerWidget::colorChanged, this, [](const QColor &c) {
        change([&c](Settings &s) { s.preferences.graph_color = c.name(); });
    });
    connect(ui->graphSelectionColorWidget, &ColorPickerWidget::colorChanged, this,
            [](const QColor &c) {
                change([&c](Settings &s) { s.preferences.selected_graph_color = c.name(); });
            });
    connect(ui->visualObjectColorWidget, &ColorPickerWidget::colorChanged, this,
            [](const QColor &c) {
                change([&c](Settings &s) { s.preferences.visual_objects_color = c.name(); });
            });
    connect(ui->facoryNameLineEdit, &QLineEdit::textChanged, this,
            &SettingsDialog::onFactoryNameChanged);
    connect(ui->chooseNonLinearityDataPushButton, &QPushButton::released, this,
            &SettingsDialog::onChooseNonLinearityData);
    connect(ui->paramsSettingsPushButton, &QPushButton::released, this,
            &SettingsDialog::onParamsSettingsButtonReleased);
    connect(ui->openControllerDialog, &QPushButton::clicked, this,
            &SettingsDialog::onControllersButtonClicked);
    connect(ui->consoleButton, &QPushButton::clicked, this,
            &SettingsDialog::onConsolesButtonClicked);
    connect(ui->consoleSettingsButton, &QPushButton::released, this,
            &SettingsDialog::onConsoleSettingsButtonReleased);
    connect(ui->termitePushButton, &QPushButton::released, this,
            &SettingsDialog::onTermiteButtonReleased);
    // OK copies the remaining controls, while a reject (Cancel, Escape or closing) undoes the
    // immediate writes.
    connect(this, &QDialog::accepted, this, &SettingsDialog::applySettings);
    connect(this, &QDialog::rejected, this, &SettingsDialog::restoreImmediateChanges);
}

void SettingsDialog::showForDeviceKind()
{
    // Profile devices use the console settings button for reference calibration and lose the
    // console, pressing-power and non-linearity controls; other devices lose the filter question
    // and the parameters button instead.
    if (Settings::instance()->device.device_type == PROFILE) {
        ui->consoleSettingsButton->setText(QStringLiteral("Калибровка"));
        for (QWidget *w : {static_cast<QWidget *>(ui->consoleButton),
                           static_cast<QWidget *>(ui->alternativeControlCheckBox),
                           static_cast<QWidget *>(ui->pressingPowerLabel),
                           static_cast<QWidget *>(ui->pressingPowerComboBox),
                           static_cast<QWidget *>(ui->nonLinearityCheckBox),
                           static_cast<QWidget *>(ui->nonLinearityDataStatusLable),
                           static_cast<QWidget *>(ui->chooseNonLinearityDataPushButton)})
            w->hide();
        return;
    }
    ui->askBeforeChangeFilterCheckBox->hide();
    ui->paramsSettingsPushButton->hide();
    const bool nonLinearity = Settings::instance()->preferences.non_linearity;
    // The non-linearity file controls follow the stored switch, as onNonLinearityToggled keeps
    // them later.
    ui->chooseNonLinearityDataPushButton->setVisible(nonLinearity);
    ui->nonLinearityDataStatusLable->setVisible(nonLinearity);
}

void SettingsDialog::refreshFromSettings()
{
    const Settings *s = Settings::instance();
    ui->anglesInDoubleCB->setChecked(s->view.angles_in_deg);
    ui->alternativeMeasurementCB->setChecked(s->preferences.alternative_measurement);
    ui->nonLinearityCheckBox->setChecked(s->preferences.non_linearity);
    // qBound keeps a stored index inside the combo's range; for example axis_unit 7 with 3 items
    // selects index 2, and a negative value selects 0.
    ui->axisUnit->setCurrentIndex(qBound(0, s->view.axis_unit, ui->axisUnit->count() - 1));
    ui->alternativeControlCheckBox->setChecked(s->device.alternative_managment);
    // power_pressing is stored one-based: 1 selects the first item, so 4 with 3 items selects the
    // last.
    ui->pressingPowerComboBox->setCurrentIndex(
        qBound(0, s->device.power_pressing - 1, ui->pressingPowerComboBox->count() - 1));
    ui->standartisationComboBox->setCurrentIndex(
        qBound(0, s->preferences.standartisation_value, ui->standartisationComboBox->count() - 1));
    ui->askBeforeChangeFilterCheckBox->setChecked(s->preferences.is_ask_before_change_filter);
    ui->facoryNameLineEdit->setText(s->service.factory_name);
    ui->scaleXResolutionSpinBox->setValue(s->service.scale_x_resolution);
    ui->scaleZResolutionSpinBox->setValue(s->service.scale_z_resolution);
    ui->scaleRResolutionSpinBox->setValue(s->service.scale_r_resolution);
    ui->demoCheckBox->setChecked(s->service.demo_regime);
    ui->sensorTestCheckBox->setChecked(s->service.test_sensor_mode);
    ui->nonLinearityDataStatusLable->setText(nonLinearityFileStatus());
}

void SettingsDialog::applySettings()
{
    logInfo(QStringLiteral("Accept settings"));
    // All controls not written as they change are copied in a single modify call.
    Settings::modify([this](Settings &s) {
        s.device.alternative_managment = ui->alternativeControlCheckBox->isChecked();
        // An index of -1 (no item) or beyond the items is never stored.
        s.device.power_pressing = qBound(1, ui->pressingPowerComboBox->currentIndex() + 1,
                                         ui->pressingPowerComboBox->count());
        // A currentIndex of -1 (no selection) stores 0.
        s.view.axis_unit = qBound(0, ui->axisUnit->currentIndex(), ui->axisUnit->count() - 1);
        s.service.demo_regime = ui->demoCheckBox->isChecked();
        s.service.test_sensor_mode = ui->sensorTestCheckBox->isChecked();
        s.view.angles_in_deg = ui->anglesInDoubleCB->isChecked();
        s.preferences.alternative_measurement = ui->alternativeMeasurementCB->isChecked();
        s.preferences.standartisation_value = qBound(0, ui->standartisationComboBox->currentIndex(),
                                                     ui->standartisationComboBox->count() - 1);
        s.preferences.non_linearity = ui->nonLinearityCheckBox->isChecked();
        s.preferences.is_ask_before_change_filter
            = ui->askBeforeChangeFilterCheckBox->checkState() == Qt::Checked;
        s.service.factory_name = ui->facoryNameLineEdit->text();
        s.service.scale_x_resolution = ui->scaleXResolutionSpinBox->value();
        s.service.scale_z_resolution = ui->scaleZResolutionSpinBox->value();
        s.service.scale_r_resolution = ui->scaleRResolutionSpinBox->value();
    });
}

void SettingsDialog::restoreImmediateChanges()
{
    bool saveNeeded = false;
    change([&](Settings &s) {
        s.preferences.graph_color = m_openingGraphColor;
        s.preferences.selected_graph_color = m_openingSelectedGraphColor;
        s.preferences.visual_objects_color = m_openingVisualObjectsColor;
        s.preferences.non_linearity = m_openingNonLinearity;
        // The organisation name and the developer flag were saved as they were typed.
        saveNeeded = s.service.factory_name != m_openingFactoryName
            || s.service.is_developer_mode != m_openingDeveloperMode;
        s.service.factory_name = m_openingFactoryName;
        s.service.is_developer_mode = m_openingDeveloperMode;
    });
    // The colours and the non-linearity switch are restored in memory only; a save is queued just
    // when the organisation name or developer flag differs from its opening value.
    if (saveNeeded)
        Settings::instance()->queueSave();
}

// The service-only controls, shown only while developer mode is on.
void SettingsDialog::setDeveloperWidgetsVisible(bool visible)
{
    for (QWidget *w :
         {static_cast<QWidget *>(ui->scaleXResolutionSpinBox),
          static_cast<QWidget *>(ui->scaleZResolutionSpinBox),
          static_cast<QWidget *>(ui->scaleRResolutionSpinBox),
          static_cast<QWidget *>(ui->scaleXResolutionLabel),
          static_cast<QWidget *>(ui->scaleZResolutionLabel),
          static_cast<QWidget *>(ui->scaleRResolutionLabel),
          static_cast<QWidget *>(ui->demoCheckBox), static_cast<QWidget *>(ui->sensorTestCheckBox),
          static_cast<QWidget *>(ui->termitePushButton), static_cast<QWidget *>(ui->termteLabel)})
        w->setVisible(visible);
}

void SettingsDialog::onAlternativeControlChanged(int state)
{
    // Handlers like this one only log; the value itself is stored by applySettings.
    logInfo(state == Qt::Checked ? QStringLiteral("alternativeManagementCheckBox turned on")
                                 : QStringLiteral("alternativeManagementCheckBox turned off"));
}

void SettingsDialog::onAnglesInDoubleChanged(int state)
{
    logInfo(state == Qt::Checked ? QStringLiteral("anglesInDoubleCB turned on")
                                 : QStringLiteral("anglesInDoubleCB turned off"));
}

void SettingsDialog::onAxisUnitChanged(const QString &text)
{
    logInfo(QStringLiteral("axisUnit change value to ") + text);
}

void SettingsDialog::onPressingPowerChanged(const QString &text)
{
    logInfo(QStringLiteral("needlePressingComboBox change value to ") + text);
}

// Written at once, so a reject can restore it from m_openingNonLinearity.
void SettingsDialog::onNonLinearityToggled(int state)
{
    const bool on = state == Qt::Checked;
    change([on](Settings &s) { s.preferences.non_linearity = on; });
    ui->nonLinearityDataStatusLable->setVisible(on);
    ui->chooseNonLinearityDataPushButton->setVisible(on);
}

void SettingsDialog::onFactoryNameChanged(const QString &text)
{
    // Every keystroke rewrites both fields, so developer mode holds only while the text equals the
    // code exactly; one more character turns it off and hides the service controls.
    const bool developer = text == kDeveloperCode;
    Settings::modify([&](Settings &s) {
        s.service.is_developer_mode = developer;
        s.service.factory_name = text;
    });
    setDeveloperWidgetsVisible(developer);
}

void SettingsDialog::onChooseNonLinearityData()
{
    const QString path = Prompts::instance()->openFileName(
        this, QStringLiteral("Открыть трассу"), Settings::instance()->preferences.save_trace_folder,
        QStringLiteral("Трасса нелинейности (*.txt)"));
    // An empty path means the file prompt was cancelled.
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!openChosenFile(this, file))
        return;
    // Text mode, so that CR LF line ends arrive as LF.
    file.setTextModeEnabled(true);
    // The table reads the opened file, is smoothed, and save writes it to
    // NonLinearityTable::filePath; on failure the warning shows errorString.
    NonLinearityTable table(&file);
    table.smooth();
    if (!table.save())
        Prompts::instance()->warning(
            this, QStringLiteral("Ошибка"),
            QStringLiteral("Таблица нелинейности не записана: %1. Прежняя таблица сохранена.")
                .arg(table.errorString));
    // Refreshed whether or not the save succeeded.
    ui->nonLinearityDataStatusLable->setText(nonLinearityFileStatus());
}

void SettingsDialog::onParamsSettingsButtonReleased()
{
    ParamsDialog dialog(this);
    // Clearing this hint removes the title-bar help button.
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    runDialog(&dialog);
}

void SettingsDialog::onControllersButtonClicked()
{
    // The same password check guards both editors; only consoles mode uses the trace clones.
    askServicePassword(this, ConsoleControllerDialog::CONTROLLERS_MODE, traceClones, this);
}

void SettingsDialog::onConsolesButtonClicked()
{
    askServicePassword(this, ConsoleControllerDialog::CONSOLES_MODE, traceClones, this);
}

void SettingsDialog::onConsoleSettingsButtonReleased()
{
    // Profile devices calibrate against a reference value through CalibRaDialog; other devices run
    // the trace calibration.
    if (Settings::instance()->device.device_type == PROFILE)
        execReferenceRaDialog(this, device);
    else
        openCalibration();
}

void SettingsDialog::openCalibration()
{
    // Checked before the password, so no password is asked when there is nothing to calibrate.
    if (traceClones.isEmpty()) {
        Prompts::instance()->warning(
            this, QStringLiteral("Ошибка"),
            QStringLiteral("Нет трассы для калибровки. Откройте или запишите хотя бы одну трассу"));
        return;
    }
    bool ok = false;
    const QString password = Prompts::instance()->getText(
        this, QStringLiteral("Система безопасности"),
        QStringLiteral("Введите пароль из руководства по эксплуатации"), QLineEdit::Password,
        QString(), &ok);
    // A cancelled or empty entry returns silently; only a wrong non-empty password shows an error.
    if (!ok || password.isEmpty())
        return;
    if (password != kServicePassword) {
        Prompts::instance()->critical(
            this, QStringLiteral("Неверный пароль"),
            QStringLiteral("Пароль указан в руководстве по эксплуатации"));
        return;
    }
    // The dialog, and with it the calibration window that forces the angle display while it
    // lives, is gone before the page is refilled, so OK stores the operator's own angle mode.
    runCalibrationDialog(this, traceClones.toVector(), [this] { relaySetCurrentConsole(); });
    // Re-reads every control from Settings, replacing edits not yet accepted; the handlers are
    // connected by now, so a control whose value changes fires its handler again.
    refreshFromSettings();
}

void SettingsDialog::relaySetCurrentConsole()
{
    // The relay through which the console editor and the calibration callback reach whoever
    // listens to this dialog.
    emit setCurrentConsoleForAllTraces();
}

void SettingsDialog::onTermiteButtonReleased()
{
    // Without a device there is no terminal, and the button does nothing.
    if (!device)
        return;
    TermiteDialog terminal(this, device);
    terminal.setWindowFlags(terminal.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    runDialog(&terminal);
}

// Unlike openCalibration, a cancelled, empty or wrong password returns without any message.
void askServicePassword(SettingsDialog *relay, int mode, const QList<AbstractTrace *> &traces,
                        QWidget *parent)
{
    bool ok = false;
    const QString password = Prompts::instance()->getText(parent, QStringLiteral("Сервис-пароль"),
                                                          QStringLiteral("Сервис-пароль:"),
                                                          QLineEdit::Password, QString(), &ok);
    if (!ok || password.isEmpty() || password != SettingsDialog::kServicePassword)
        return;
    // The editor lives on the stack for the modal run, and its connection to the relay ends when
    // it is destroyed.
    ConsoleControllerDialog editor(mode, traces, parent);
    editor.setWindowFlags(editor.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    QObject::connect(&editor, &ConsoleControllerDialog::setCurrentConsoleForAllTraces, relay,
                     &SettingsDialog::relaySetCurrentConsole);
    runDialog(&editor);
}

// device->calibration is called only when the dialog is accepted and a device is present.
void execReferenceRaDialog(QWidget *parent, Device *device)
{
    CalibRaDialog dialog(parent);
    // "Принять" has stored and saved the value before the instrument hears of it.
    if (runDialog(&dialog) == QDialog::Accepted && device)
        device->calibration();
}
