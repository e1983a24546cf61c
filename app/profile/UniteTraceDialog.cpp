/*
 * Builds the dialog that picks the trace to attach on the right and the overlap, and checks that
 * choice when the unite button is pressed. The constructor lays out one radio button in an
 * exclusive group for each candidate trace, using the trace's id as the button's id. Pressing the
 * button runs onAccept, which checks the choice, then the refusal check, then asks for the
 * overlap, and only then stores overlap and chosenTraceId and accepts. Any early return leaves the
 * dialog open with nothing stored.
 */
#include "profile/UniteTraceDialog.h"

#include "core/AbstractTrace.h"
#include "platform/DialogRunner.h"
#include "platform/Prompts.h"

#include <QButtonGroup>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

UniteTraceDialog::UniteTraceDialog(const QMap<int, AbstractTrace *> &traces, int leftTraceId,
                                   QWidget *parent)
    : QDialog(parent)
    , m_traces(traces)
{
    // Without the context-help button the title bar offers only the usual controls; the overlap
    // prompt inherits these flags.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(QStringLiteral("Соединение трассы"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Какую трассу присоединить справа?"), this));
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    // Offered are all listed traces except the left trace itself, null entries, profile traces and
    // additional traces; with no such trace the dialog shows only the label and the button.
    for (auto it = traces.cbegin(); it != traces.cend(); ++it) {
        const AbstractTrace *trace = it.value();
        if (it.key() == leftTraceId || !trace || trace->type == PROFILE
            || trace->type == ADDITIONAL_TRACE)
            continue;
        QString name = trace->name();
        // Every ".txt" in the name is dropped from the label, so "a.txt" is shown as "a".
        name.remove(QStringLiteral(".txt"));
        auto *button = new QRadioButton(name, this);
        m_group->addButton(button, it.key());
        layout->addWidget(button);
    }
    m_uniteButton = new QPushButton(QStringLiteral("Соединить"), this);
    layout->addWidget(m_uniteButton);
    // The button does not accept by itself; onAccept decides whether the dialog closes.
    connect(m_uniteButton, &QPushButton::clicked, this, [this] { onAccept(); });
}

UniteTraceDialog::~UniteTraceDialog() = default;

void UniteTraceDialog::onAccept()
{
    QAbstractButton *checked = m_group->checkedButton();
    if (!checked) {
        Prompts::instance()->warning(this, QStringLiteral("Ошибка"),
                                     QStringLiteral("Ни одна трасса не выбрана!"));
        return;
    }
    const int id = m_group->id(checked);
    if (!m_traces.contains(id)) {
        Prompts::instance()->warning(this, QStringLiteral("Ошибка"),
                                     QStringLiteral("Выбранная трасса не найдена!"));
        return;
    }
    // A trace that cannot be joined is refused before its overlap is asked.
    if (m_refusal && m_refusal(m_traces.value(id), this))
        return;
    QInputDialog input(this, windowFlags());
    input.setWindowTitle(QStringLiteral("Укажите нахлёст"));
    input.setLabelText(QStringLiteral("Введите длину нахлёста(мм):"));
    input.setInputMode(QInputDialog::DoubleInput);
    // Only 0.01 to 1000 mm with two decimals can be entered; the prompt starts at 10.
    input.setDoubleRange(0.01, 1000.0);
    input.setDoubleDecimals(2);
    input.setDoubleStep(0.01);
    input.setDoubleValue(10.0);
    // Cancelling the overlap prompt keeps this dialog open and stores nothing.
    if (runDialog(&input) != QDialog::Accepted)
        return;
    overlap = input.doubleValue();
    chosenTraceId = id;
    accept();
}
