/*
 * Lists measurements under one fixed group row per measurement group, with red note rows about the
 * traces inserted above those groups. Each measurement row keeps the measurement's id in column
 * 0's user data and its number, or an invalid value, in column 1's. Rows are added and updated
 * from Measurement objects, updateGroups writes each group's mean into the group row, and
 * scheduleFit folds width refits into one queued call. Deletions and parallel copies leave only as
 * signals carrying the id, and a drop only reorders rows within one group or among top-level rows.
 */
#include "contour/MeasurementTreeWidget.h"

#include "core/Constants.h"
#include "measurements/ui/Measurement.h"
#include "platform/Prompts.h"

#include <QColor>
#include <QDebug>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>

#include <algorithm>
#include <iterator>

// Returning no editor keeps every cell of a column given this delegate read-only; calibration mode
// gives it to both columns.
QWidget *NoEditDelegate::createEditor(QWidget *, const QStyleOptionViewItem &,
                                      const QModelIndex &) const
{
    return nullptr;
}

MeasurementTreeWidget::MeasurementTreeWidget(QWidget *parent)
    : QTreeWidget(parent)
{
    // The construction lines a parallel copy can be made of, by their row names.
    const QMap<QString, E_MEASUREMENTS> lineKinds {
        {measurementKindName(CLICK_HORIZONTAL_LINE), CLICK_HORIZONTAL_LINE},
        {measurementKindName(CLICK_VERTICAL_LINE), CLICK_VERTICAL_LINE},
        {measurementKindName(CLICK_DOUBLE_LINE), CLICK_DOUBLE_LINE},
    };
    // The map is copied into the lambda, so it outlives the constructor. The menu looks a row up
    // by its column-0 text, so a row whose text is not a kind name gets no parallel entry.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this, lineKinds](const QPoint &pos) { showContextMenu(pos, lineKinds); });

    setColumnCount(2);
    // Group rows are made in index order, so groups[g] stays matched to MeasurementGroup(g);
    // groupForType relies on this.
    for (int g = 0; g < kMeasurementGroupCount; ++g) {
        const MeasurementGroupInfo &info = measurementGroupInfo(MeasurementGroup(g));
        groups[g] = makeGroup(QString::fromUtf8(info.rowText), QString::fromUtf8(info.icon));
    }

    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setFont(kMonospaceFont);
    expandAll();
    // A drop-enabled root lets top-level rows be dropped between one another; dropEvent decides
    // what is accepted.
    invisibleRootItem()->setFlags(invisibleRootItem()->flags() | Qt::ItemIsDropEnabled);
}

QVariant MeasurementTreeWidget::valueData(const Measurement *m)
{
    // An invalid QVariant marks a row without a value, and updateGroups skips it when averaging.
    return m->hasValue() ? QVariant(m->value()) : QVariant();
}

QTreeWidgetItem *MeasurementTreeWidget::makeGroup(const QString &text, const QString &icon)
{
    auto *item = new QTreeWidgetItem(this);
    // Unlike measurement rows, group rows accept drops.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled
                   | Qt::ItemIsEnabled);
    item->setData(0, Qt::TextAlignmentRole, int(Qt::AlignLeft));
    item->setData(1, Qt::TextAlignmentRole, int(Qt::AlignRight));
    item->setText(0, text);
    item->setIcon(0, QIcon(icon));
    return item;
}

QList<QTreeWidgetItem *> MeasurementTreeWidget::groupRows() const
{
    return QList<QTreeWidgetItem *>(std::begin(groups), std::end(groups));
}

bool MeasurementTreeWidget::isGroupRow(const QTreeWidgetItem *item) const
{
    // Null and note rows are not group rows.
    return item && std::find(std::begin(groups), std::end(groups), item) != std::end(groups);
}

QTreeWidgetItem *MeasurementTreeWidget::groupForType(int type) const
{
    const int g = int(measurementGroupOf(type));
    // A group index outside 0 to kMeasurementGroupCount-1 yields null.
    return g >= 0 && g < kMeasurementGroupCount ? groups[g] : nullptr;
}

QTreeWidgetItem *MeasurementTreeWidget::addMeasurementItem(Measurement *m)
{
    auto *item = new QTreeWidgetItem();
    item->setText(0, m->name());
    item->setText(1, m->valueText());
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled);
    // The id is how the context menu, reportRows and updateGroups find the measurement again.
    item->setData(0, Qt::UserRole, m->id());
    item->setData(1, Qt::UserRole, valueData(m));
    item->setData(0, Qt::TextAlignmentRole, int(Qt::AlignLeft));
    item->setData(1, Qt::TextAlignmentRole, int(Qt::AlignRight));

    QTreeWidgetItem *group = groupForType(m->type());
    if (!group) {
        qDebug() << "error: do not know which measurement list to put item, use distances list";
        // The fallback keeps every measurement listed even when its group is unknown.
        group = groups[int(MeasurementGroup::Lengths)];
    }
    // The group's mean is not refreshed here; updateGroups does that.
    group->addChild(item);
    scheduleFit();
    return item;
}

void MeasurementTreeWidget::updateMeasurementItem(QTreeWidgetItem *item, Measurement *m)
{
    // A null row or measurement changes nothing.
    if (!item || !m)
        return;
    item->setText(1, m->valueText());
    item->setData(1, Qt::UserRole, valueData(m));
    scheduleFit();
}

void MeasurementTreeWidget::scheduleFit()
{
    // Once for all the rows that a recalculation updates one after another.
    if (fitQueued)
        return;
    // The flag is cleared in fitToContents, so later changes queue a new fit.
    fitQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { fitToContents(); }, Qt::QueuedConnection);
}

void MeasurementTreeWidget::fitToContents()
{
    fitQueued = false;
    // The first fit records the minimum width set before any fit, so later fits can shrink back to
    // it but never below it.
    if (givenMinimumWidth < 0)
        givenMinimumWidth = minimumWidth();
    // Example: frame width 1, scroll bar 12, and columns needing 150 and 80 give 2 + 12 + 150 + 80
    // = 244; with a given minimum of 200 the tree gets 244.
    int needed = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < columnCount(); ++c)
        needed += qMax(sizeHintForColumn(c), header()->sectionSizeHint(c));
    setMinimumWidth(qMax(givenMinimumWidth, needed));
}

void MeasurementTreeWidget::updateGroups()
{
    // In calibration mode the loop does not run, so group rows show no mean.
    for (int i = 0; !calibrationMode && i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *group = topLevelItem(i);
        if (notes.contains(group))
            continue;
        if (group->childCount() == 0) {
            group->setText(1, QString());
            continue;
        }
        // Only measured values count: a measurement without one (being built, unmeasurable)
        // must not pull the mean towards 0.
        double sum = 0.0;
        int count = 0;
        int writer = 0;
        for (int c = 0; c < group->childCount(); ++c) {
            const QVariant value = group->child(c)->data(1, Qt::UserRole);
            if (!value.isValid())
                continue;
            sum += value.toDouble();
            // The first row with a value picks the id passed to valueWriter. Example: values 2.0,
            // none, 4.0 give a sum of 6, a count of 2 and a mean of 3.0.
            if (count++ == 0)
                writer = group->child(c)->data(0, Qt::UserRole).toInt();
        }
        // The mean is written as its members are.
        QString text;
        if (count > 0)
            text = valueWriter ? valueWriter(writer, sum / count)
                               : QString::number(sum / count, 'f', 4);
        group->setText(1, text);
    }
    // A group mean may need more room, and a removed row may give some back.
    scheduleFit();
}

void MeasurementTreeWidget::setCalibrationMode(bool on)
{
    calibrationMode = on;
    setColumnCount(2);
    if (!on)
        return;
    // A fresh header replaces the current one, and the column count is set again for it.
    setHeader(new QHeaderView(Qt::Horizontal, this));
    setColumnCount(2);
    // The new header sizes its sections as the normal one does, so no group name is clipped.
    header()->setStretchLastSection(true);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    setHeaderLabels({QStringLiteral("ИЗМЕРЕНИЕ"), QStringLiteral("ЗНАЧЕНИЕ")});
    setItemDelegateForColumn(0, new NoEditDelegate(this));
    setItemDelegateForColumn(1, new NoEditDelegate(this));
}

void MeasurementTreeWidget::setTraceNotes(const QStringList &texts, const QStringList &tips)
{
    // Deleting the old notes takes them out of the tree before the new ones go in.
    qDeleteAll(notes);
    notes.clear();
    for (int i = 0; i < texts.size(); ++i) {
        auto *note = new QTreeWidgetItem;
        note->setFlags(Qt::ItemIsEnabled);
        note->setText(0, texts.at(i));
        note->setToolTip(0, tips.value(i));
        note->setForeground(0, QColor(Qt::red));
        // Inserting at i puts the notes, in order, above every group; a missing tip leaves an
        // empty tooltip.
        insertTopLevelItem(i, note);
        note->setFirstColumnSpanned(true);
        notes.append(note);
    }
    scheduleFit();
}

std::vector<MeasurementTreeWidget::GroupRow> MeasurementTreeWidget::reportRows() const
{
    std::vector<GroupRow> rows;
    // Groups without rows are left out, and so are the notes, which have no children.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem *group = topLevelItem(i);
        if (group->childCount() == 0)
            continue;
        GroupRow row;
        row.name = group->text(0).toStdString();
        row.value = group->text(1).toStdString();
        for (int c = 0; c < group->childCount(); ++c) {
            QTreeWidgetItem *child = group->child(c);
            row.items.push_back({child->text(0).toStdString(), child->text(1).toStdString(), child,
                                 child->data(0, Qt::UserRole).toInt()});
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void MeasurementTreeWidget::showContextMenu(const QPoint &pos,
                                            const QMap<QString, E_MEASUREMENTS> &lineKinds)
{
    QTreeWidgetItem *item = itemAt(pos);
    // Notes and empty space get no menu.
    if (!item || notes.contains(item))
        return;
    const QPoint globalPos = viewport()->mapToGlobal(pos);

    if (!isGroupRow(item)) {
        const int id = item->data(0, Qt::UserRole).toInt();
        const QString name = item->text(0);
        QMenu menu(this);
        // The actions belong to the tree, so they are deleted by hand once the menu returns.
        QAction *remove = new QAction(QStringLiteral("Удалить"), this);
        menu.addAction(remove);
        QAction *parallel = nullptr;
        if (lineKinds.contains(name)) {
            parallel = new QAction(QStringLiteral("Эквидистанта"), this);
            menu.addAction(parallel);
        }
        QAction *chosen = Prompts::instance()->execMenu(&menu, globalPos);
        if (chosen == remove) {
            emit deleteMeasurement(id);
        } else if (chosen && chosen == parallel) {
            bool ok = false;
            // Offers 0 at first, allows -10000 to 10000 with two decimals; a cancel emits nothing.
            const double distance = Prompts::instance()->getDouble(
                this, QStringLiteral("Эквидистанта"), QStringLiteral("Длина эквидистанты:"), 0,
                -10000, 10000, 2, &ok);
            if (ok)
                emit equidistant(id, lineKinds.value(name), distance);
        }
        delete remove;
        delete parallel;
        return;
    }

    // An empty group gets no menu.
    if (item->childCount() == 0)
        return;
    QMenu menu(this);
    QAction *clear = new QAction(QStringLiteral("Очистить"), this);
    menu.addAction(clear);
    QAction *chosen = Prompts::instance()->execMenu(&menu, globalPos);
    delete clear;
    // The only action is clear, so any choice clears the group.
    if (!chosen)
        return;
    // Every deletion takes a row out of the group, so the ids are collected first.
    QList<int> ids;
    for (int c = 0; c < item->childCount(); ++c)
        ids.append(item->child(c)->data(0, Qt::UserRole).toInt());
    for (int id : ids)
        emit deleteMeasurement(id);
}

QAbstractItemView::DropIndicatorPosition
MeasurementTreeWidget::dropPosition(const QPoint &pos, QTreeWidgetItem *target) const
{
    // The rule of the view's drop indicator: a band at the upper and the lower edge of a row
    // means above and below it, the rest of the row means onto it.
    const QRect rect = visualItemRect(target);
    // Example: a 22-pixel row gives a margin of 4, so a cursor 3 pixels below its top means
    // AboveItem. A 100-pixel row is capped at 12, and an 8-pixel row is raised to 2.
    const int margin = qBound(2, qRound(rect.height() / 5.5), 12);
    if (pos.y() - rect.top() < margin)
        return AboveItem;
    if (rect.bottom() - pos.y() < margin)
        return BelowItem;
    return OnItem;
}

void MeasurementTreeWidget::dropEvent(QDropEvent *event)
{
    QTreeWidgetItem *target = itemFromIndex(indexAt(event->pos()));
    QTreeWidgetItem *dragged = currentItem();
    const DropIndicatorPosition where = target ? dropPosition(event->pos(), target) : OnViewport;
    QTreeWidgetItem *parent = nullptr; // null: the top level
    bool accepted = false;
    // The notes on the traces stay above the groups.
    if (target && dragged && target != dragged && !notes.contains(target)) {
        // Two measurement rows must share a group. Two top-level rows may only go above or below
        // each other, never onto. Mixed levels are rejected.
        if (target->parent() && dragged->parent())
            accepted = target->parent() == dragged->parent();
        else if (!target->parent() && !dragged->parent())
            accepted = where != QAbstractItemView::OnItem;
        parent = target->parent();
    }
    if (!accepted) {
        event->ignore();
        return;
    }
    // The row is moved here rather than by the view, which moves rows only for drags it started
    // itself and would drop a row onto a row; the drop then reports a copy so that the dragging
    // view removes nothing afterwards.
    QTreeWidgetItem *root = parent ? parent : invisibleRootItem();
    const bool wasExpanded = dragged->isExpanded();
    // The dragged row is taken out before the target's index is read, since removing it can shift
    // that index.
    root->takeChild(root->indexOfChild(dragged));
    int index = root->indexOfChild(target);
    if (where == QAbstractItemView::BelowItem)
        ++index;
    root->insertChild(index, dragged);
    dragged->setExpanded(wasExpanded);
    setCurrentItem(dragged);
    // Reporting a copy stops the view from deleting the row it believes it still holds.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Reordering rows can change the first row with a value, and so how the mean is written.
    if (parent)
        updateGroups();
}
