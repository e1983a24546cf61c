/*
 * A tree widget lists traces and the panel beside it shows the selected one's figures. Main traces
 * sit at the top level, and a profile main trace holds its additional traces as children. Each
 * entry keeps its trace id in column 0's user-role data and has a check box that drives its
 * graph's visibility. The map `traces` from id to trace mirrors the tree, and itemForTrace finds
 * an entry by id. The trace being recorded (readingTrace, from m_road) is kept out of the panel,
 * menus and bulk removal. Every change leaves the widget as a signal for its owner to act on, and
 * sensor-test mode from the settings swaps the list for the test panel.
 */
#include "profile/TraceList.h"

#include "core/Constants.h"
#include "core/ContourTrace.h"
#include "core/DisplayUnits.h"
#include "core/Logger.h"
#include "core/ProfileTrace.h"
#include "dataproviders/DataProvider.h"
#include "platform/Desktop.h"
#include "platform/DialogRunner.h"
#include "platform/Prompts.h"
#include "profile/ParamsDialog.h"
#include "profile/TestSensorWidget.h"
#include "profile/UniteTraceDialog.h"
#include "traceprocessing/ParameterEvaluation.h"
#include "traceprocessing/TraceJoining.h"
#include "traceprocessing/TraceRoad.h"
#include "ui_traceList.h"

#include <QColor>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>

namespace {

// Prefix of an additional trace's entry name; nextAdditionalNumber supplies the number that
// follows it.
const QString kAdditionalTraceName = QStringLiteral("Доп. трасса ");

// The characters of a name the trace list shows at its narrowest.
constexpr int kShownNameChars = 16;
// The value the parameter table has room for: a family's mean and spread of thousands of
// micrometres (or of nanometres).
const QString kValueRoomText = QStringLiteral("0000.000±000.000(00.00%)");

// Null-safe form of the global ::isProfileKind, applied to the trace's type; a null trace gives
// false.
bool isProfileKind(const AbstractTrace *trace)
{
    return trace && ::isProfileKind(trace->type);
}

// Both the contour and the contour-profile types count; a null trace gives false.
bool isContourKind(const AbstractTrace *trace)
{
    return trace && (trace->type == CONTOUR || trace->type == CONTOURPROF);
}

} // namespace

TraceList::TraceList(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_traceList)
{
    ui->setupUi(this);
    QTreeWidget *tree = ui->tracesListTreeWidget;
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // The font is monospaced, so the width of sixteen '0' characters below holds for any name of
    // that length.
    tree->setFont(kMonospaceFont);
    // A long name keeps its end in view: the mark of a trace cut short stands there. The list is
    // never narrower than a name of kShownNameChars characters, whatever the panel beside it
    // needs; a longer name reads whole in its entry's tooltip.
    tree->setTextElideMode(Qt::ElideMiddle);
    // The minimum width adds two frames, two indentations (room for a child entry), the check box
    // indicator, the name and the vertical scroll bar.
    tree->setMinimumWidth(
        2 * tree->frameWidth() + 2 * tree->indentation()
        + tree->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, tree)
        + tree->fontMetrics().horizontalAdvance(QString(kShownNameChars, QLatin1Char('0')))
        + tree->verticalScrollBar()->sizeHint().width());
    QTreeWidget *params = ui->paramsListTreeWidget;
    params->setHeaderLabels(
        {QStringLiteral("Параметр"), QStringLiteral("Значение"), QStringLiteral("Ед. измерения")});
    params->setContextMenuPolicy(Qt::CustomContextMenu);
    // The columns are fitted while the table is still empty, so its minimum width holds before any
    // trace is selected.
    fitParameterColumns();
    // A contour trace's length alone stands at the top, where a profile trace's figures begin.
    ui->verticalLayout->setAlignment(ui->gridLayout, Qt::AlignTop);

    // Until a trace is selected the panel shows nothing.
    setTraceInfoVisible(false);

    connect(tree, &QTreeWidget::customContextMenuRequested, this,
            &TraceList::tracesListMenuRequested);
    connect(tree, &QTreeWidget::itemSelectionChanged, this,
            &TraceList::tracesListItemSelectionChanged);
    connect(tree, &QTreeWidget::itemChanged, this, &TraceList::tracesListItemChanged);
    connect(params, &QTreeWidget::customContextMenuRequested, this,
            &TraceList::paramsListMenuRequested);
    // A combo index is a position in kFilterLengths; onFilterChanged maps it back to a length.
    connect(ui->filterComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TraceList::onFilterChanged);

    // The constructor applies the sensor-test setting that is current at that moment.
    updateSensorTestLayout();
}

TraceList::~TraceList()
{
    delete ui;
}

AbstractTrace *TraceList::readingTrace() const
{
    // Without a road no trace counts as being recorded.
    return m_road ? m_road->readingTrace() : nullptr;
}

TestSensorWidget *TraceList::testSensorWidget() const
{
    return ui->testSensorWidget;
}

// Shows or hides every figure of the panel together. For a contour trace, fillParameters calls
// this with true and then hides the profile-only widgets again.
void TraceList::setTraceInfoVisible(bool visible)
{
    for (QWidget *widget : std::initializer_list<QWidget *> {
             ui->filterComboBox, ui->filterLabel, ui->speedLable, ui->speedValueLable,
             ui->traceLenghtLabel, ui->traceLengthValuLabel})
        widget->setVisible(visible);
    // In sensor-test mode the test panel takes the parameter table's place.
    ui->paramsListTreeWidget->setVisible(visible
                                         && !Settings::instance()->service.test_sensor_mode);
}

// Called from the constructor and from refresh, so a change of the sensor-test setting takes
// effect on the next refresh.
void TraceList::updateSensorTestLayout()
{
    const bool sensorTest = Settings::instance()->service.test_sensor_mode;
    ui->testSensorWidget->setVisible(sensorTest);
    ui->tracesListTreeWidget->setVisible(!sensorTest);
    // The test panel and the trace information are too wide side by side for the window's
    // bottom row: in the mode the information goes below the panel.
    ui->horizontalLayout->setDirection(sensorTest ? QBoxLayout::TopToBottom
                                                  : QBoxLayout::LeftToRight);
    // Out of the mode the table comes back with the trace information it belongs to.
    ui->paramsListTreeWidget->setVisible(!sensorTest && !ui->speedLable->isHidden());
}

// Reads the id that createTraceItem stores in column 0's user role; a null item, or data that is
// not an integer, gives -1, which no lookup treats as a trace.
int TraceList::traceItemId(const QTreeWidgetItem *item)
{
    if (!item)
        return -1;
    bool ok = false;
    const int id = item->data(0, Qt::UserRole).toInt(&ok);
    return ok ? id : -1;
}

QTreeWidgetItem *TraceList::createTraceItem(AbstractTrace *trace, const QString &name, bool checked,
                                            bool withDate)
{
    auto *item = new QTreeWidgetItem;
    item->setText(0, name);
    item->setToolTip(0, name);
    item->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
    // The id is the only link from the entry back to its trace: every lookup goes through
    // traceItemId.
    item->setData(0, Qt::UserRole, trace->id);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    // Without withDate, column 1 stays empty until refreshTraceItem fills it.
    if (withDate) {
        item->setText(
            1, trace->creationDate.toLocalTime().toString(QStringLiteral("dd-MM-yyyy HH:mm:ss")));
    }
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// A non-empty readingName marks a trace being recorded: it takes that name and no date. Any other
// trace is named after its file's complete base name, so "road.a.trc" becomes "road.a". A new main
// entry starts checked.
void TraceList::addMainTrace(AbstractTrace *trace, const QString &readingName)
{
    if (!trace)
        return;
    const bool reading = !readingName.isEmpty();
    const QString name = reading ? readingName : QFileInfo(trace->filePath()).completeBaseName();
    ui->tracesListTreeWidget->addTopLevelItem(createTraceItem(trace, name, true, !reading));
    traces.insert(trace->id, trace);
    logger.log(INFO, "End of adding new trace");
}

void TraceList::refreshTraceItem(AbstractTrace *trace)
{
    QTreeWidgetItem *item = trace ? itemForTrace(trace->id) : nullptr;
    if (!item)
        return;
    // Without the blocker, each text or colour change would reach tracesListItemChanged and emit
    // setGraphVisible again.
    const QSignalBlocker blocker(ui->tracesListTreeWidget);
    // Only a main entry is renamed from its file; an additional entry keeps its numbered name.
    if (!item->parent())
        item->setText(0, QFileInfo(trace->filePath()).completeBaseName());
    item->setToolTip(0, item->text(0));
    item->setText(
        1, trace->creationDate.toLocalTime().toString(QStringLiteral("dd-MM-yyyy HH:mm:ss")));
    if (trace->cut) {
        // A main trace's file name tells the cut; an additional trace's entry says it.
        const QString mark = QStringLiteral(" (") + cutShortText(*trace->cut) + QLatin1Char(')');
        // The endsWith test keeps a repeated refresh from appending the cut mark a second time.
        if (item->parent() && !item->text(0).endsWith(mark))
            item->setText(0, item->text(0) + mark);
        item->setForeground(0, QColor(Qt::red));
        item->setToolTip(0,
                         item->text(0) + QStringLiteral("\nТрасса записана не целиком (")
                             + cutCountText(*trace->cut, isContourKind(trace))
                             + QStringLiteral("): её значения не относятся к целой трассе."));
    }
}

// With no number stored yet, toInt gives 0, so the first call returns 1 and the next returns 2.
// Removing additional trace 2 does not lower the stored value, so a later trace gets 3.
int TraceList::nextAdditionalNumber(QTreeWidgetItem *parent)
{
    // The largest number given under the entry so far (numbers are never given twice).
    constexpr int kLargestNumberRole = Qt::UserRole + 1;
    const int next = parent->data(0, kLargestNumberRole).toInt() + 1;
    parent->setData(0, kLargestNumberRole, next);
    return next;
}

// Only the last top-level entry can take additional traces, and only when it is a ProfileTrace
// whose type is exactly PROFILE.
ProfileTrace *TraceList::additionalTraceParent() const
{
    QTreeWidget *tree = ui->tracesListTreeWidget;
    if (tree->topLevelItemCount() == 0)
        return nullptr;
    auto *main = dynamic_cast<ProfileTrace *>(
        traces.value(traceItemId(tree->topLevelItem(tree->topLevelItemCount() - 1))));
    return main && main->type == PROFILE ? main : nullptr;
}

// An additional trace loaded from a file starts unchecked; one recorded now starts checked.
void TraceList::addAdditionalTrace(AbstractTrace *trace, bool fromFile)
{
    if (!trace)
        return;
    ProfileTrace *main = additionalTraceParent();
    if (!main) {
        // Only a profile trace takes additional traces: without one the trace is listed as a
        // main trace of its own, and its file stays its own.
        addMainTrace(trace);
        return;
    }
    QTreeWidget *tree = ui->tracesListTreeWidget;
    QTreeWidgetItem *parent = tree->topLevelItem(tree->topLevelItemCount() - 1);
    const QString name = kAdditionalTraceName + QString::number(nextAdditionalNumber(parent));
    {
        // The number kept on the parent entry is no change of a check box.
        const QSignalBlocker blocker(tree);
        parent->addChild(createTraceItem(trace, name, !fromFile));
    }
    traces.insert(trace->id, trace);
}

// Drops the entry and its children from the tree and the map without emitting traceDeleted, unlike
// removeTraceItem. The panel is hidden if the selected trace went with them.
void TraceList::forgetTrace(int id)
{
    QTreeWidgetItem *item = itemForTrace(id);
    if (!item)
        return;
    QList<QTreeWidgetItem *> gone {item};
    for (int c = 0; c < item->childCount(); ++c)
        gone.append(item->child(c));
    for (QTreeWidgetItem *entry : qAsConst(gone)) {
        const int entryId = traceItemId(entry);
        if (selectedTrace && selectedTrace == traces.value(entryId))
            selectedTrace = nullptr;
        traces.remove(entryId);
    }
    if (QTreeWidgetItem *parent = item->parent())
        parent->removeChild(item);
    else
        ui->tracesListTreeWidget->takeTopLevelItem(
            ui->tracesListTreeWidget->indexOfTopLevelItem(item));
    // Deleting a QTreeWidgetItem deletes its children too, so the child entries need no delete of
    // their own.
    delete item;
    if (!selectedTrace)
        setTraceInfoVisible(false);
}

// Only column 0 carries the check box. Text changes in column 1, or an entry without an id, emit
// nothing.
void TraceList::tracesListItemChanged(QTreeWidgetItem *item, int column)
{
    const int id = traceItemId(item);
    if (column != 0 || id < 0)
        return;
    emit setGraphVisible(id, item->checkState(0) == Qt::Checked);
}

void TraceList::clearDeleteShortcuts()
{
    // A shortcut may be the one whose activation removes the entry: it goes through the event
    // loop, switched off at once.
    for (QShortcut *shortcut : qAsConst(deleteShortcuts)) {
        shortcut->setEnabled(false);
        shortcut->deleteLater();
    }
    // The list is emptied at once, while the shortcuts themselves are deleted later.
    deleteShortcuts.clear();
}

// Every graph is deselected first; then the one selected entry (the mode is single selection) is
// shown and gets its own Delete shortcut.
void TraceList::tracesListItemSelectionChanged()
{
    const QList<QTreeWidgetItem *> selected = ui->tracesListTreeWidget->selectedItems();
    if (selected.isEmpty()) {
        selectedTrace = nullptr;
        setTraceInfoVisible(false);
    }
    for (auto it = traces.cbegin(); it != traces.cend(); ++it)
        emit setGraphSelected(it.key(), false);
    // Old shortcuts go before a new one is made, so at most one Delete shortcut is armed at a
    // time.
    clearDeleteShortcuts();

    for (QTreeWidgetItem *item : selected) {
        const int id = traceItemId(item);
        if (!traces.contains(id))
            continue;
        AbstractTrace *trace = traces.value(id);
        selectedTrace = trace;
        // Selecting the trace being recorded is undone: the panel is not filled, its graph is not
        // selected and no Delete shortcut is made.
        if (trace == readingTrace()) {
            item->setSelected(false);
            return;
        }
        fillParameters(id);
        emit setGraphSelected(id, true);
        // The shortcut finds its entry by id when it fires, so it cannot act on an entry that
        // left by another road meanwhile.
        auto *shortcut = new QShortcut(QKeySequence(Qt::Key_Delete), this);
        connect(shortcut, &QShortcut::activated, this, [this, id] {
            if (QTreeWidgetItem *entry = itemForTrace(id))
                removeTraceItem(entry, id);
        });
        deleteShortcuts.append(shortcut);
    }
}

// Fills the length for any trace. The speed, the filter and the parameter table are filled only
// for a profile-kind ProfileTrace, and the table only when the trace has data.
void TraceList::fillParameters(int id)
{
    const AbstractTrace *trace = traces.value(id);
    if (!trace) {
        setTraceInfoVisible(false);
        return;
    }
    // The panel shows the selected trace's own figures and nothing of another: a contour trace
    // has its length alone (it records no speed, and has no cut-off or profile parameters).
    auto *profile = dynamic_cast<const ProfileTrace *>(trace);
    const bool profileKind = profile && isProfileKind(trace);
    QTreeWidget *params = ui->paramsListTreeWidget;
    params->clear();
    setTraceInfoVisible(true);
    for (QWidget *widget : std::initializer_list<QWidget *> {ui->filterComboBox, ui->filterLabel,
                                                             ui->speedLable, ui->speedValueLable})
        widget->setVisible(profileKind);
    params->setVisible(profileKind && !Settings::instance()->service.test_sensor_mode);

    // The length in the display unit; a unit the program does not know has no unit text and no
    // factor.
    const QString suffix = unitSuffixOf(m_unit);
    const QString unit = suffix.isEmpty() ? QString() : QLatin1Char(' ') + suffix;
    const double perMicrometre = unitsPerMicrometreOf(m_unit);
    // An unknown unit falls back to micrometres without a suffix. With a factor of 0.001, a length
    // of 12345.6 shows as "12.346".
    const double factor = perMicrometre > 0.0 ? perMicrometre : 1.0;
    const TData &data = *trace->processedData;
    // The trace counts as having data when it has at least two series and both of the first two
    // hold points.
    const bool hasData = data.size() >= 2 && !data.at(0).isEmpty() && !data.at(1).isEmpty();
    // Plain decimals, three of them, as the parameter table shows its values; no figure for a
    // trace without points.
    ui->traceLengthValuLabel->setText(
        hasData ? QString::number(trace->length() * factor, 'f', 3) + unit : QString());
    if (!profileKind)
        return;

    ui->speedValueLable->setText(QString::number(profile->speed, 'g', 6) + QStringLiteral(" мм/с"));
    {
        const QSignalBlocker blocker(ui->filterComboBox);
        // A cut-off not found in kFilterLengths gives index -1 and leaves the combo with no
        // choice. The blocker keeps this display from reaching onFilterChanged and emitting
        // cutOffChosen.
        ui->filterComboBox->setCurrentIndex(kFilterLengths.indexOf(profile->cutOff()));
    }
    if (!hasData)
        return;
    const PreferencesSettings &preferences = Settings::instance()->preferences;
    // There is one row for each of the first enabled_params_count names. A missing name or result
    // reads as an empty string, and that row shows blank.
    for (int i = 0; i < preferences.enabled_params_count; ++i) {
        const QString name = preferences.enabled_params.value(i);
        const QString value = profile->parameterResults.value(name);
        auto *row = new QTreeWidgetItem(params);
        row->setText(0, name);
        row->setTextAlignment(0, Qt::AlignCenter);
        row->setText(1, value);
        row->setText(2, parameterUnitText(name, value));
    }
    // The columns are fitted again, because the new rows may hold wider names or units.
    fitParameterColumns();
}

void TraceList::fitParameterColumns()
{
    // The table keeps one width whatever it shows, so that no value widens the window: the name
    // and unit columns as wide as their headers and cells, the value column room for a family's
    // value (kValueRoomText) and whatever width the table has beyond that. A longer value (the
    // message of a trace too short) is elided and reads whole in its tooltip. No header is cut,
    // and no scrolling sideways hides the unit.
    QTreeWidget *params = ui->paramsListTreeWidget;
    QHeaderView *header = params->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // Room on both sides of the text: a focus-frame margin of 2 pixels gives 2 × (2 + 1) = 6.
    const int textMargins
        = 2 * (params->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, params) + 1);
    // The value column is never narrower than its own header.
    const int valueRoom
        = std::max(header->sectionSizeHint(1),
                   params->fontMetrics().horizontalAdvance(kValueRoomText) + textMargins);
    const auto textWidth = [params, textMargins](const QString &text) {
        return params->fontMetrics().horizontalAdvance(text) + textMargins;
    };
    // The total is both frames, the scroll bar and the value room, plus the widest cell or header
    // of the name and unit columns.
    int width
        = 2 * params->frameWidth() + params->verticalScrollBar()->sizeHint().width() + valueRoom;
    for (int column : {0, 2}) {
        int columnWidth = header->sectionSizeHint(column);
        for (int i = 0; i < params->topLevelItemCount(); ++i)
            columnWidth = std::max(columnWidth, textWidth(params->topLevelItem(i)->text(column)));
        width += columnWidth;
    }
    params->setMinimumWidth(width);
    for (int i = 0; i < params->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = params->topLevelItem(i);
        // Only a value wider than its room gets a tooltip; a tooltip left from an earlier, longer
        // value is cleared.
        row->setToolTip(1, textWidth(row->text(1)) <= valueRoom ? QString() : row->text(1));
    }
}

// The same unit again changes nothing. A new unit redraws the selected trace's length in it.
void TraceList::setDisplayUnit(int unit)
{
    if (unit == m_unit)
        return;
    m_unit = unit;
    fillSelectedParameters(selectedTrace);
}

// The panel is refilled only when the trace is the selected one and is not being recorded; any
// other call is ignored.
void TraceList::fillSelectedParameters(const AbstractTrace *trace)
{
    if (trace && trace == selectedTrace && trace != readingTrace())
        fillParameters(trace->id);
}

void TraceList::refresh()
{
    // In sensor-test mode the selected profile trace is measured again before the recalculation is
    // asked for.
    if (Settings::instance()->service.test_sensor_mode) {
        if (auto *selected = dynamic_cast<ProfileTrace *>(selectedTrace))
            ui->testSensorWidget->measure(selected);
    }
    // With no traces listed, recalculateTrace is not emitted.
    if (!traces.isEmpty())
        emit recalculateTrace();
    updateSensorTestLayout();
}

// An index of -1 (no choice) or one outside kFilterLengths is ignored, as is a selection that is
// not a ProfileTrace.
void TraceList::onFilterChanged(int index)
{
    auto *trace = dynamic_cast<ProfileTrace *>(selectedTrace);
    if (!trace || trace->type < PROFILE || index < 0 || index >= kFilterLengths.size())
        return;
    emit cutOffChosen(trace->id, kFilterLengths.at(index));
}

void TraceList::tracesListMenuRequested(QPoint pos)
{
    QTreeWidget *tree = ui->tracesListTreeWidget;
    QTreeWidgetItem *item = tree->itemAt(pos);
    const int id = traceItemId(item);
    // A click on empty space, on an entry without a listed trace, or on the trace being recorded
    // opens no menu.
    if (!item || id < 0 || !traces.contains(id) || traces.value(id) == readingTrace())
        return;

    QMenu menu(this);
    QAction *deleteAction = menu.addAction(QStringLiteral("Удалить трассу"));
    QAction *showAction = menu.addAction(QStringLiteral("Перейти к файлу трассы"));

    // This stays true only when no listed trace is of profile kind. The console and join actions
    // are offered only then.
    bool contourOnly = true;
    for (const AbstractTrace *trace : qAsConst(traces))
        contourOnly = contourOnly && !isProfileKind(trace);

    const QList<ConsoleParams> consoles = Settings::instance()->consoles;
    QMap<QAction *, ConsoleParams> consoleActions;
    // The console submenu appears only when there is more than one console to choose from.
    if (consoles.size() > 1 && contourOnly) {
        QMenu *submenu = menu.addMenu(QStringLiteral("Изменить консоль для трассы"));
        for (const ConsoleParams &console : consoles)
            consoleActions.insert(submenu->addAction(console.name), console);
    }
    QAction *joinAction = nullptr;
    if (traces.size() > 1 && contourOnly)
        joinAction = menu.addAction(QStringLiteral("Соединить трассы"));

    // execMenu returns the chosen action, or null when the menu is closed without a choice.
    QAction *chosen = Prompts::instance()->execMenu(&menu, tree->viewport()->mapToGlobal(pos));
    if (!chosen)
        return;
    if (chosen == deleteAction)
        removeTraceItem(item, id);
    else if (chosen == showAction)
        showTraceFileInExplorer(id);
    else if (chosen == joinAction)
        joinTraces(id);
    else if (consoleActions.contains(chosen))
        setTraceConsole(id, consoleActions.value(chosen));
}

// Searches the top-level entries from last to first, each with its own children, one level deep.
// It returns the first entry with the id, or null.
QTreeWidgetItem *TraceList::itemForTrace(int id) const
{
    QTreeWidget *tree = ui->tracesListTreeWidget;
    for (int i = tree->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        if (traceItemId(top) == id)
            return top;
        for (int c = 0; c < top->childCount(); ++c) {
            if (traceItemId(top->child(c)) == id)
                return top->child(c);
        }
    }
    return nullptr;
}

// A trace that has no entry falls back to its own name.
QString TraceList::entryName(const AbstractTrace *trace) const
{
    if (!trace)
        return QString();
    const QTreeWidgetItem *item = itemForTrace(trace->id);
    return item ? item->text(0) : trace->name();
}

// A main entry is not removed while one of its children is being recorded, and a warning names it.
// Any other entry goes to removeMainTrace or removeAdditionalTrace, depending on whether it has a
// parent.
void TraceList::removeTraceItem(QTreeWidgetItem *item, int id)
{
    if (!item)
        return;
    if (!item->parent() && readingTrace()) {
        for (int c = 0; c < item->childCount(); ++c) {
            if (traceItemId(item->child(c)) != readingTrace()->id)
                continue;
            // The member being recorded would go with its family, unseen.
            logger.log(INFO,
                       "Main trace " + std::to_string(id + 1)
                           + " not removed: an additional trace of it is being recorded");
            Prompts::instance()->warning(
                this, QStringLiteral("Удаление трассы"),
                QStringLiteral("Трасса «%1» не удалена: к ней записывается доп. трасса. "
                               "Удалите её, когда запись закончится.")
                    .arg(item->text(0)));
            return;
        }
    }
    if (item->parent())
        removeAdditionalTrace(item, id);
    else
        removeMainTrace(item, id);
}

// The children go first, each with its own traceDeleted, then the main trace. takeChildren
// detaches them, so they are deleted once by qDeleteAll and not again with their parent.
void TraceList::removeMainTrace(QTreeWidgetItem *item, int id)
{
    logger.log(INFO, "Remove main trace with ID " + std::to_string(id + 1));
    const QList<QTreeWidgetItem *> children = item->takeChildren();
    for (QTreeWidgetItem *child : children) {
        const int childId = traceItemId(child);
        if (traces.contains(childId)) {
            if (selectedTrace == traces.value(childId))
                selectedTrace = nullptr;
            traces.remove(childId);
            emit traceDeleted(childId);
        }
    }
    qDeleteAll(children);
    if (traces.contains(id)) {
        if (selectedTrace == traces.value(id))
            selectedTrace = nullptr;
        traces.remove(id);
        emit traceDeleted(id);
    }
    QTreeWidget *tree = ui->tracesListTreeWidget;
    delete tree->takeTopLevelItem(tree->indexOfTopLevelItem(item));
}

void TraceList::removeAdditionalTrace(QTreeWidgetItem *item, int id)
{
    // Log ids are shown one higher than the stored id.
    logger.log(INFO, "Remove additional trace with ID " + std::to_string(id + 1));
    QTreeWidgetItem *parentItem = item->parent();
    if (!parentItem || !traces.contains(id))
        return;
    // additionalTraceRemoved goes out only while the parent is still listed, and before
    // traceDeleted.
    if (traces.contains(traceItemId(parentItem)))
        emit additionalTraceRemoved(id);
    if (selectedTrace == traces.value(id))
        selectedTrace = nullptr;
    traces.remove(id);
    emit traceDeleted(id);
    parentItem->removeChild(item);
    delete item;
}

// Only top-level entries are matched, so an additional trace passed here is left in place.
void TraceList::removeTrace(AbstractTrace *trace)
{
    if (!trace)
        return;
    QTreeWidget *tree = ui->tracesListTreeWidget;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        if (traceItemId(top) == trace->id) {
            removeTraceItem(top, trace->id);
            return;
        }
    }
}

void TraceList::removeAllButReadingTrace()
{
    // The walk goes over a copy, because each removal changes the map.
    const QList<AbstractTrace *> listed = traces.values();
    for (AbstractTrace *trace : listed) {
        // A trace removed with its main trace earlier in this walk is no longer listed.
        if (trace != readingTrace() && traces.contains(trace->id)
            && traces.value(trace->id) == trace)
            removeTrace(trace);
    }
}

// Returns true, after a warning, for a trace that was cut short; returns false for a null trace or
// a whole one.
bool TraceList::refuseCutJoin(const AbstractTrace *trace, QWidget *parent)
{
    if (!trace || !trace->cut)
        return false;
    // A joined trace is one trace: made of a trace cut short, it would not be whole, and the
    // join would hide that.
    logger.log(INFO, "Join refused: trace " + std::to_string(trace->id + 1) + " was cut short");
    Prompts::instance()->warning(
        parent, QStringLiteral("Соединение трасс"),
        QStringLiteral("Трассы не соединены: трасса «%1» записана не целиком (%2), и "
                       "соединённая из неё трасса не была бы целой. Запишите её заново и "
                       "соедините целые трассы.")
            .arg(entryName(trace), cutCountText(*trace->cut, isContourKind(trace))));
    return true;
}

void TraceList::joinTraces(int id)
{
    if (refuseCutJoin(traces.value(id), this))
        return;
    UniteTraceDialog dialog(traces, id, this);
    // The dialog checks each candidate it offers through the same refusal.
    dialog.setRefusal([this](const AbstractTrace *trace, QWidget *parent) {
        return refuseCutJoin(trace, parent);
    });
    if (runDialog(&dialog) != QDialog::Accepted)
        return;
    // Both traces are looked up again after the dialog, and the join stops if either is no longer
    // listed.
    AbstractTrace *left = traces.value(id);
    AbstractTrace *right = traces.value(dialog.chosenTraceId);
    if (!left || !right)
        return;
    UniteRefusal refusal = UniteRefusal::None;
    const TData joined = uniteTraces(*left, *right, dialog.overlap, &refusal);
    // A result with fewer than two series, or an empty first series, counts as a failed join; the
    // refusal reason chosen by uniteTraces names the cause.
    if (joined.size() < 2 || joined.at(0).isEmpty()) {
        // The sources stay: nothing would take their place. The join has logged its reason.
        Prompts::instance()->warning(
            this, QStringLiteral("Ошибка"),
            QStringLiteral("Трассы не удалось соединить: %1.").arg(uniteRefusalText(refusal)));
        return;
    }
    // The joined trace exists before its sources go, so no step leaves the user without them.
    emit createTrace(joined);
    // removeTrace acts only on top-level entries.
    removeTrace(left);
    removeTrace(right);
}

// Only a ContourTrace takes a console. A trace changed from the menu is emitted with false, unlike
// the checked traces, which are emitted with true.
void TraceList::setTraceConsole(int id, const ConsoleParams &console)
{
    if (!dynamic_cast<ContourTrace *>(traces.value(id)))
        return;
    emit consoleChosen(id, console, false);
}

// Only checked top-level entries of contour kind receive the current console from the settings.
void TraceList::applyCurrentConsoleToCheckedTraces()
{
    const ConsoleParams console = Settings::instance()->current_console;
    QTreeWidget *tree = ui->tracesListTreeWidget;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        const int id = traceItemId(top);
        if (top->checkState(0) == Qt::Checked && isContourKind(traces.value(id)))
            emit consoleChosen(id, console, true);
    }
}

// Nothing happens for an unlisted trace or a file that no longer exists.
void TraceList::showTraceFileInExplorer(int id)
{
    AbstractTrace *trace = traces.value(id);
    if (!trace || !QFileInfo::exists(trace->filePath()))
        return;
    showInFileManager(this, QFileInfo(trace->filePath()).absoluteFilePath());
}

// refresh runs after the menu whatever was chosen, even when it was closed without a choice, so a
// changed list of parameters is picked up.
void TraceList::paramsListMenuRequested(QPoint pos)
{
    QTreeWidget *params = ui->paramsListTreeWidget;
    if (!params->itemAt(pos))
        return;
    QMenu menu(this);
    QAction *chooser = menu.addAction(QStringLiteral("Отображённые параметры"));
    if (Prompts::instance()->execMenu(&menu, params->viewport()->mapToGlobal(pos)) == chooser) {
        ParamsDialog dialog(this);
        // The dialog is shown without the context-help button in its title bar.
        dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
        runDialog(&dialog);
    }
    refresh();
}

// Unchecks the top-level entries whose type is exactly PROFILE and every listed child, and returns
// the ids that were not unchecked before. The check changes are not blocked, so each emits
// setGraphVisible false; checkTraces restores them from the returned ids.
QVector<int> TraceList::uncheckProfileTraces()
{
    QVector<int> unchecked;
    const auto uncheck = [&unchecked](QTreeWidgetItem *item) {
        if (item->checkState(0) != Qt::Unchecked)
            unchecked << traceItemId(item);
        item->setCheckState(0, Qt::Unchecked);
    };
    QTreeWidget *tree = ui->tracesListTreeWidget;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        const AbstractTrace *trace = traces.value(traceItemId(top));
        if (trace && trace->type == PROFILE)
            uncheck(top);
        for (int c = 0; c < top->childCount(); ++c) {
            if (traces.contains(traceItemId(top->child(c))))
                uncheck(top->child(c));
        }
    }
    return unchecked;
}

// Ids that are no longer listed are skipped.
void TraceList::checkTraces(const QVector<int> &ids)
{
    for (int id : ids) {
        if (QTreeWidgetItem *item = traces.contains(id) ? itemForTrace(id) : nullptr)
            item->setCheckState(0, Qt::Checked);
    }
}

// The selection change reaches tracesListItemSelectionChanged, which fills the panel and arms the
// Delete shortcut.
void TraceList::selectTrace(int id)
{
    QTreeWidgetItem *item = itemForTrace(id);
    if (!item)
        return;
    QTreeWidget *tree = ui->tracesListTreeWidget;
    tree->clearSelection();
    tree->setCurrentItem(item);
    item->setSelected(true);
    tree->scrollToItem(item);
}

// Only a ProfileTrace can be measured; any other trace is ignored.
void TraceList::runSensorTest(AbstractTrace *trace)
{
    if (auto *profile = dynamic_cast<ProfileTrace *>(trace))
        ui->testSensorWidget->measure(profile);
}

QMap<QString, QString> TraceList::sensorTestReportData() const
{
    return ui->testSensorWidget->reportData();
}
