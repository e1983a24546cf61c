/*
 * Edits one of two name lists held in the shared Settings: controller names or console names,
 * chosen by the mode given to the constructor. Each row made by addListItem remembers the name it
 * had at opening, so on accept the save methods can follow a rename of the current controller or
 * console instead of losing it. Rows are removed with the Delete key, and all writes to Settings
 * happen under its write lock before a save is queued. In consoles mode a list action calibrates
 * the selected console on the dialog's own trace clones, and consoles the calibration stored under
 * new names are appended to the list.
 */
#include "settings/ConsoleControllerDialog.h"

#include "contour/EditableList.h"
#include "core/AbstractTrace.h"
#include "core/Consoles.h"
#include "core/Settings.h"
#include "platform/Prompts.h"
#include "settings/DialogCalibration.h"
#include "ui_ConsoleControllerDialog.h"

#include <QAction>
#include <QKeyEvent>
#include <QVector>

namespace {

// Stored as the current controller name when the list is saved empty.
const QString kNoController = QStringLiteral("No name");
// Stored as the current console name when the rebuilt console list is empty.
const QString kNoConsole = QStringLiteral("No console");

} // namespace

ConsoleControllerDialog::ConsoleControllerDialog(int mode, const QList<AbstractTrace *> &traces,
                                                 QWidget *parent)
    : QDialog(parent)
    , mode(mode)
    , ui(new Ui_ConsoleControllerDialog)
{
    ui->setupUi(this);
    // The clones belong to the dialog and are freed in the destructor; null traces are skipped, so
    // the clone list may be empty, which calibrateSelectedConsole refuses.
    for (const AbstractTrace *trace : traces) {
        if (trace)
            traceClones.append(trace->clone());
    }
    // Any mode value other than CONSOLES_MODE is handled as controllers mode.
    if (mode == CONSOLES_MODE) {
        calibrateAction = new QAction(QStringLiteral("Откалибровать"), this);
        connect(calibrateAction, &QAction::triggered, this,
                &ConsoleControllerDialog::calibrateSelectedConsole);
        // The action is parented to the dialog, which owns and deletes it; the list only keeps the
        // pointer in additionalActions.
        ui->listWidget->additionalActions.append(calibrateAction);
        initConsolesMode();
    } else {
        initControllersMode();
    }
}

ConsoleControllerDialog::~ConsoleControllerDialog()
{
    qDeleteAll(traceClones);
    traceClones.clear();
    delete ui;
}

QListWidgetItem *ConsoleControllerDialog::addListItem(const QString &name)
{
    auto *item = new QListWidgetItem(name, ui->listWidget);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    // The opening name in kOriginRole is what nameAtOpening reads back; editing the row's text
    // leaves it unchanged.
    item->setData(EditableList::kOriginRole, name);
    return item;
}

// Invalid when the row carries no origin name, which the save methods treat as a row unknown at
// opening.
QVariant ConsoleControllerDialog::nameAtOpening(const QListWidgetItem *item)
{
    return item->data(EditableList::kOriginRole);
}

void ConsoleControllerDialog::initControllersMode()
{
    // Kept so saveControllers can tell whether the current controller was one of the listed names.
    m_listedAtOpening = Settings::instance()->controllers;
    for (const QString &name : qAsConst(m_listedAtOpening))
        addListItem(name);
    connect(ui->addPushButton, &QPushButton::released, this,
            &ConsoleControllerDialog::addController);
    connect(this, &QDialog::accepted, this, &ConsoleControllerDialog::saveControllers);
}

void ConsoleControllerDialog::initConsolesMode()
{
    setWindowTitle(QStringLiteral("Консоли"));
    // New consoles come from the console chooser of a calibration.
    ui->addPushButton->hide();
    for (const ConsoleParams &console : qAsConst(Settings::instance()->consoles))
        addListItem(console.name);
    connect(this, &QDialog::accepted, this, &ConsoleControllerDialog::saveConsoles);
}

void ConsoleControllerDialog::addController()
{
    ui->listWidget->addEditableItem(QStringLiteral("Новый контролёр"));
}

void ConsoleControllerDialog::saveControllers()
{
    Settings *s = Settings::instance();
    {
        // The lock is scoped to this block, so it is released before queueSave runs.
        const auto locker = Settings::writeLocker();
        const QString current = s->current_controller_name;
        QString newCurrent = current;
        bool currentKept = false;
        QStringList names;
        for (int i = 0; i < ui->listWidget->count(); ++i) {
            QListWidgetItem *item = ui->listWidget->item(i);
            names.append(item->text());
            const QVariant opened = nameAtOpening(item);
            // Only the first row that opened with the current name takes over. Example: current A,
            // rows A renamed to B and C, so B becomes current.
            if (opened.isValid() && opened.toString() == current && !currentKept) {
                newCurrent = item->text();
                currentKept = true;
            }
        }
        s->controllers = names;
        // A removed current controller gives way to the first name left, or to none.
        const bool wasListed = m_listedAtOpening.contains(current);
        if (names.isEmpty())
            newCurrent = kNoController;
        else if (wasListed && !currentKept)
            newCurrent = names.first();
        // A current name that was never listed keeps its value when other names remain.
        s->current_controller_name = newCurrent;
    }
    s->queueSave();
}

void ConsoleControllerDialog::saveConsoles()
{
    Settings *s = Settings::instance();
    {
        const auto locker = Settings::writeLocker();
        // Each row pairs the shown text with its opening name; known is false for rows without
        // one, and rebuildConsoles maps these rows onto the stored console list.
        QList<ConsoleRow> rows;
        QString currentName = s->current_console.name;
        bool currentKept = false;
        for (int i = 0; i < ui->listWidget->count(); ++i) {
            QListWidgetItem *item = ui->listWidget->item(i);
            ConsoleRow row;
            row.name = item->text();
            const QVariant opened = nameAtOpening(item);
            row.known = opened.isValid();
            row.nameAtOpening = opened.toString();
            if (row.known && row.nameAtOpening == s->current_console.name && !currentKept) {
                currentName = row.name;
                currentKept = true;
            }
            rows.append(row);
        }
        const QList<ConsoleParams> consoles = rebuildConsoles(s->consoles, rows);
        s->consoles = consoles;
        // An empty list stores kNoConsole; otherwise the renamed current name, or the old one when
        // no row opened with it.
        s->current_console.name = consoles.isEmpty() ? kNoConsole : currentName;
    }
    s->queueSave();
}

void ConsoleControllerDialog::calibrateSelectedConsole()
{
    // Only the first selected row is calibrated.
    const QList<QListWidgetItem *> selected = ui->listWidget->selectedItems();
    if (selected.isEmpty())
        return;
    if (traceClones.isEmpty()) {
        Prompts::instance()->warning(
            this, QStringLiteral("Ошибка"),
            QStringLiteral("Нет трассы для калибровки. Откройте или запишите хотя бы одну трассу"));
        return;
    }
    const QString name = selected.first()->text();
    {
        const auto locker = Settings::writeLocker();
        Settings *s = Settings::instance();
        // A stored console becomes current and its parameters go into the calibration; an unknown
        // name only renames the current console.
        if (selectConsoleByName(*s, name))
            copyConsoleToCalibration(*s);
        else
            s->current_console.name = name;
    }
    // The calibration works on the clones, and its callback emits setCurrentConsoleForAllTraces.
    runCalibrationDialog(this, traceClones.toVector(),
                         [this] { emit setCurrentConsoleForAllTraces(); });
    // A console the calibration saved under a new name joins the list, so that OK keeps it.
    for (const ConsoleParams &console : qAsConst(Settings::instance()->consoles)) {
        bool listed = false;
        // Stops at the first row whose text equals the console name.
        for (int i = 0; i < ui->listWidget->count() && !listed; ++i)
            listed = ui->listWidget->item(i)->text() == console.name;
        if (!listed)
            addListItem(console.name);
    }
}

void ConsoleControllerDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Delete) {
        // Delete is consumed here and handed to the list's takeCurrentItem; Settings change only
        // when the dialog is accepted.
        ui->listWidget->takeCurrentItem();
        return;
    }
    QDialog::keyPressEvent(event);
}
