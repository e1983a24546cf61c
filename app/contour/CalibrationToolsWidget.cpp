/*
 * Edits calibration values during a calibration and applies them at once to the global settings
 * and to clones of the traces. A table of Binding rows pairs each spin box with a
 * CalibrationSettings field and, for some rows, a ContourTrace field, so that filling, editing and
 * discarding share one loop. initCalibration must run before setTraces: it hides the optional
 * rows, fills the editors, takes the snapshot used to discard changes, and only then connects the
 * editors. Each edit writes under the settings write lock and restarts a single-shot timer that
 * emits calibrationDataChanged with the clones. Save and discard first flush a pending
 * announcement, then either store the values in a console and queue a settings save, or restore
 * the snapshot.
 */
#include "contour/CalibrationToolsWidget.h"

#include "contour/ConsoleSelectDialog.h"
#include "core/Consoles.h"
#include "core/ContourTrace.h"
#include "platform/DialogRunner.h"
#include "platform/DotToCommaFilter.h"
#include "ui_CalibrationToolsWidget.h"

#include <QMetaType>
#include <QTimer>

#include <cmath>

namespace {

// What an edit of a spin box changes: its settings value and, for a probe or axis value, the
// field of every contour clone.
struct Binding
{
    QDoubleSpinBox *editor;
    // A pointer to member, read and written as values.*setting in the global settings and in the
    // snapshot.
    double CalibrationSettings::*setting;
    double ContourTrace::*traceField; // null: the row changes no clone
};

// The table is rebuilt on each call; two rows (reference ball radius and roughness reference
// value) change only the settings.
QVector<Binding> bindings(Ui_CalibrationToolsWidget *ui)
{
    using C = CalibrationSettings;
    using T = ContourTrace;
    return {
        {ui->downHeadRadiusSpinBox, &C::tool_head_radius_down, &T::toolHeadRadiusDown},
        {ui->upperHeadRadiusSpinBox, &C::tool_head_radius_up, &T::toolHeadRadiusUp},
        {ui->doubleSidedProbeHighSpinBox, &C::double_sided_probe_high, &T::doubleSidedProbeHigh},
        {ui->needleBiasSpinBox, &C::needle_bias, &T::needleBias},
        {ui->rackPerpendicularSpinBox, &C::rack_prpendicular, &T::rackPerpendicular},
        {ui->referenceBallRadiusSpinBox, &C::reference_ball_radius, nullptr},
        {ui->roughnessReferenceValueSpinBox, &C::roughness_reference_value, nullptr},
        {ui->roughnessRatioSpinBox, &C::roughness_ratio, &T::roughnessRatio},
        {ui->xAxisCompressionRatioSpinBox, &C::x_axis_compression_ratio, &T::xAxisCompressionRatio},
        {ui->yAxisCompressionRatioSpinBox, &C::y_axis_compression_ratio, &T::yAxisCompressionRatio},
        {ui->displacementCoefficientSpinBox, &C::displacement_coefficient,
         &T::displacementCoefficient},
    };
}

void setRowVisible(QWidget *label, QWidget *editor, bool visible)
{
    label->setVisible(visible);
    editor->setVisible(visible);
}

// Shows the stored value as it is: an editor whose range or decimals would change it (a console
// stored with a radius of 0 µm against a least radius of 5) takes the value into its range and
// shows as many decimals as it has, up to six, so that what is shown is what a save stores.
void showStored(QDoubleSpinBox *editor, double value)
{
    // A non-finite value goes to the editor as it is, with neither its decimals nor its range
    // changed.
    if (!std::isfinite(value)) {
        editor->setValue(value);
        return;
    }
    constexpr int kMostDecimals = 6;
    int decimals = editor->decimals();
    // Decimals grow until the value is whole at that scale: with 2 decimals, 0.005 gives 0.5 (not
    // whole), then 3 decimals give 5, so 3 are shown; six is the limit.
    while (
        decimals < kMostDecimals
        && std::abs(value * std::pow(10.0, decimals) - std::round(value * std::pow(10.0, decimals)))
            > 1e-6)
        ++decimals;
    editor->setDecimals(decimals);
    // The range is only ever widened to take the stored value, never narrowed.
    if (value < editor->minimum())
        editor->setMinimum(value);
    if (value > editor->maximum())
        editor->setMaximum(value);
    editor->setValue(value);
}

} // namespace

// The snapshot taken here is replaced in initCalibration once the console values have been copied
// in.
CalibrationToolsWidget::CalibrationToolsWidget(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_CalibrationToolsWidget)
    , snapshot(*Settings::instance())
    , m_announceTimer(new QTimer(this))
{
    // Registered so that calibrationDataChanged can carry the clone vector across queued
    // connections.
    qRegisterMetaType<QVector<AbstractTrace *>>("QVector<AbstractTrace*>");
    ui->setupUi(this);
    // "0.005" typed with a period must not become 5 under the Russian locale.
    installDotToCommaFilters(this);
    // Each edit restarts the timer, so a burst of edits produces one announcement kAnnounceDelayMs
    // after the last one.
    m_announceTimer->setSingleShot(true);
    m_announceTimer->setInterval(kAnnounceDelayMs);
    connect(m_announceTimer, &QTimer::timeout, this, &CalibrationToolsWidget::announce);
}

CalibrationToolsWidget::~CalibrationToolsWidget()
{
    // The clones made in setTraces belong to this widget and are deleted here.
    qDeleteAll(traceClones);
    traceClones.clear();
    delete ui;
}

void CalibrationToolsWidget::initCalibration()
{
    // These rows stay hidden until setTraces finds traces that use them; a later initCalibration
    // would hide them again.
    setRowVisible(ui->downHeadRadiusLable, ui->downHeadRadiusSpinBox, false);
    setRowVisible(ui->upperHeadRadiusLable, ui->upperHeadRadiusSpinBox, false);
    setRowVisible(ui->doubleSidedProbeHighLabel, ui->doubleSidedProbeHighSpinBox, false);
    setRowVisible(ui->needleBiasLabel, ui->needleBiasSpinBox, false);
    setRowVisible(ui->referenceBallRadiusLabel, ui->referenceBallRadiusSpinBox, false);
    setRowVisible(ui->roughnessReferenceValueLabel, ui->roughnessReferenceValueSpinBox, false);
    setRowVisible(ui->roughnessRatioLabel, ui->roughnessRatioSpinBox, false);
    ui->calibrationCirclePushButton->hide();
    ui->calibrationRoughnessPushButton->hide();

    Settings *s = Settings::instance();
    // Outside developer mode the service rows and both filter check boxes stay hidden.
    if (!s->service.is_developer_mode)
        hideServiceFields();

    // With consoles defined the probe rows show the current console; the calibration group
    // takes the same values, so that a row left unedited saves what it shows.
    if (!s->consoles.isEmpty()) {
        const auto locker = Settings::writeLocker();
        copyConsoleToCalibration(*s);
    }
    fillFromSettings(*s);
    // The snapshot is taken after the console copy, so a discard restores what the editors first
    // showed.
    snapshot = *s;

    // The editors are connected only after fillFromSettings, so its setValue calls are not taken
    // as manual edits.
    for (const Binding &binding : bindings(ui))
        connect(binding.editor, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                &CalibrationToolsWidget::calibrationDataValueChangedManually);
    connect(ui->enableGaussFilterCheckBox, &QCheckBox::stateChanged, this,
            &CalibrationToolsWidget::onCheckBoxChanged);
    connect(ui->enableRadiusEliminationCheckBox, &QCheckBox::stateChanged, this,
            &CalibrationToolsWidget::onCheckBoxChanged);
    connect(ui->discardChangesPushButton, &QPushButton::clicked, this,
            &CalibrationToolsWidget::discardChanges);
    connect(ui->savePushButton, &QPushButton::clicked, this,
            &CalibrationToolsWidget::saveCalibration);
    connect(ui->saveAsPushButton, &QPushButton::clicked, this,
            &CalibrationToolsWidget::saveCalibrationAs);
}

void CalibrationToolsWidget::hideServiceFields()
{
    setRowVisible(ui->rackPerpendicularLabel, ui->rackPerpendicularSpinBox, false);
    setRowVisible(ui->xAxisCompressionRatioLabel, ui->xAxisCompressionRatioSpinBox, false);
    setRowVisible(ui->yAxisCompressionRatioLabel, ui->yAxisCompressionRatioSpinBox, false);
    setRowVisible(ui->displacementCoefficientLabel, ui->displacementCoefficientSpinBox, false);
    ui->enableGaussFilterCheckBox->hide();
    ui->enableRadiusEliminationCheckBox->hide();
}

void CalibrationToolsWidget::fillFromSettings(const Settings &settings)
{
    // With consoles defined the calibration group already holds the current console's values.
    const CalibrationSettings &values = settings.calibration;
    // Every row is filled, hidden ones too, so that a save stores a consistent group.
    for (const Binding &binding : bindings(ui))
        showStored(binding.editor, values.*binding.setting);
    ui->enableGaussFilterCheckBox->setChecked(settings.service.is_disabled_gauss_filter);
    ui->enableRadiusEliminationCheckBox->setChecked(
        settings.service.is_disabled_radius_elimination);
}

void CalibrationToolsWidget::setTraces(const QVector<AbstractTrace *> &traces)
{
    bool down = false;
    bool up = false;
    for (const AbstractTrace *trace : traces) {
        // Null entries are skipped; a non-contour clone is kept but reveals no rows.
        if (!trace)
            continue;
        AbstractTrace *copy = trace->clone();
        traceClones.append(copy);
        const auto *contour = dynamic_cast<const ContourTrace *>(copy);
        if (!contour)
            continue;
        // Any pressing other than downward counts as the upper head.
        if (contour->needlePressing == MovementSettings::E_PRESSING_DOWN) {
            setRowVisible(ui->downHeadRadiusLable, ui->downHeadRadiusSpinBox, true);
            down = true;
        } else {
            setRowVisible(ui->upperHeadRadiusLable, ui->upperHeadRadiusSpinBox, true);
            up = true;
        }
        if (contour->type == CONTOURPROF)
            setRowVisible(ui->roughnessRatioLabel, ui->roughnessRatioSpinBox, true);
    }
    // The double-sided rows appear only when the traces include both pressing directions.
    if (down && up) {
        setRowVisible(ui->doubleSidedProbeHighLabel, ui->doubleSidedProbeHighSpinBox, true);
        setRowVisible(ui->needleBiasLabel, ui->needleBiasSpinBox, true);
    }
}

void CalibrationToolsWidget::calibrationDataValueChangedManually(double val)
{
    isSaved = false;
    // The sender identifies the row; the value goes into the settings under the write lock and
    // then into every contour clone.
    QObject *source = sender();
    for (const Binding &binding : bindings(ui)) {
        if (binding.editor != source)
            continue;
        {
            const auto locker = Settings::writeLocker();
            Settings::instance()->calibration.*binding.setting = val;
        }
        // Rows with a null trace field change only the settings.
        if (binding.traceField) {
            for (AbstractTrace *clone : qAsConst(traceClones)) {
                if (auto *contour = dynamic_cast<ContourTrace *>(clone))
                    contour->*binding.traceField = val;
            }
        }
    }
    m_announceTimer->start();
}

void CalibrationToolsWidget::onCheckBoxChanged()
{
    isSaved = false;
    {
        const auto locker = Settings::writeLocker();
        ServiceSettings &service = Settings::instance()->service;
        // Both flags are written from both boxes, so one handler serves either check box.
        service.is_disabled_gauss_filter = ui->enableGaussFilterCheckBox->isChecked();
        service.is_disabled_radius_elimination = ui->enableRadiusEliminationCheckBox->isChecked();
    }
    m_announceTimer->start();
}

void CalibrationToolsWidget::announce()
{
    // Stopping here means a direct call, as from announcePending, is not followed by a second emit
    // when the timer fires.
    m_announceTimer->stop();
    emit calibrationDataChanged(traceClones);
}

void CalibrationToolsWidget::announcePending()
{
    // A waiting edit is announced at once, so listeners have the final values before the dialog
    // closes.
    if (m_announceTimer->isActive())
        announce();
}

void CalibrationToolsWidget::clickSave()
{
    // Clicking goes through the same connected slot as the operator's click.
    ui->savePushButton->click();
}

void CalibrationToolsWidget::clickDiscard()
{
    ui->discardChangesPushButton->click();
}

void CalibrationToolsWidget::discardChanges()
{
    // Any pending edit is announced first, then every bound field and both service flags return to
    // the snapshot.
    announcePending();
    {
        const auto locker = Settings::writeLocker();
        Settings *s = Settings::instance();
        const CalibrationSettings &old = snapshot.calibration;
        CalibrationSettings &c = s->calibration;
        for (const Binding &binding : bindings(ui))
            c.*binding.setting = old.*binding.setting;
        s->service.is_disabled_gauss_filter = snapshot.service.is_disabled_gauss_filter;
        s->service.is_disabled_radius_elimination = snapshot.service.is_disabled_radius_elimination;
    }
    isSaved = true;
    emit closeDialogCalibration();
}

void CalibrationToolsWidget::saveCalibration()
{
    save(false);
}

void CalibrationToolsWidget::saveCalibrationAs()
{
    save(true);
}

void CalibrationToolsWidget::save(bool chooseConsole)
{
    announcePending();
    Settings *s = Settings::instance();
    {
        const auto locker = Settings::writeLocker();
        // The calibration group goes into the current console record before any console is chosen.
        copyCalibrationToConsole(*s);
    }
    // The chooser runs for "Cохранить как", without consoles, and when the current console's
    // name no longer names a console: the values must land in a console the operator can see.
    if (chooseConsole || s->consoles.isEmpty() || !hasConsoleNamed(*s, s->current_console.name)) {
        ConsoleSelectDialog dialog(this);
        // A cancelled chooser returns with nothing stored in the consoles or queued to the file,
        // isSaved unchanged and the dialog left open.
        if (runDialog(&dialog) != QDialog::Accepted)
            return;
        const auto locker = Settings::writeLocker();
        s->current_console.name = dialog.selectedConsoleName;
    }
    {
        const auto locker = Settings::writeLocker();
        // Every console carrying the current name is overwritten, so duplicate names all receive
        // the values.
        for (ConsoleParams &console : s->consoles) {
            if (console.name == s->current_console.name)
                console = s->current_console;
        }
    }
    // The owner applies the current console to all traces.
    emit setCurrentConsoleForAllTraces();
    isSaved = true;
    {
        const auto locker = Settings::writeLocker();
        const CalibrationSettings &now = s->calibration;
        const CalibrationSettings &then = snapshot.calibration;
        // Only these four service values, compared with the snapshot, set the upload flag; it is
        // set here but never cleared.
        if (now.x_axis_compression_ratio != then.x_axis_compression_ratio
            || now.y_axis_compression_ratio != then.y_axis_compression_ratio
            || now.rack_prpendicular != then.rack_prpendicular
            || now.displacement_coefficient != then.displacement_coefficient)
            s->calibration.upload_device_settings = true;
    }
    // The settings file is written only through this queued save.
    s->queueSave();
    emit closeDialogCalibration();
}
