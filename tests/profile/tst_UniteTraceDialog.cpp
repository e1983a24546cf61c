/*
 * Drives UniteTraceDialog with small sets of traces to check which traces it offers, how a choice
 * is confirmed and what the dialog records. Each test builds a TraceSet, whose map the dialog
 * reads, and opens the dialog for one left trace. It then clicks buttons that buttonOf finds by
 * trace id. Prompts are answered by ScriptedPrompts or by an OverlapAnswer, which must exist
 * before the unite button is clicked. chosenTraceId and overlap are read once the dialog has
 * accepted.
 */
#include "core/ContourTrace.h"
#include "core/ProfileTrace.h"
#include "platform/DialogRunner.h"
#include "profile/UniteTraceDialog.h"
#include "support/gui/GuiTest.h"
#include "support/gui/ScriptedPrompts.h"
#include "support/gui/WindowGrab.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <memory>
#include <vector>

using namespace testsupport;

namespace {

// Traces of the list, kept alive for the test; ids ascend in creation order.
struct TraceSet
{
    // Takes ownership of trace, so every trace is deleted with the set and the dialog must not
    // outlive it. The map is keyed by the trace's own id, the same id buttonOf uses. QMap::insert
    // would replace an entry whose id is already present.
    AbstractTrace *add(AbstractTrace *trace, const QString &name, int type)
    {
        trace->setName(name);
        trace->setType(type);
        owned.emplace_back(trace);
        map.insert(trace->id, trace);
        return trace;
    }
    AbstractTrace *contour(const QString &name) { return add(new ContourTrace, name, CONTOUR); }

    std::vector<std::unique_ptr<AbstractTrace>> owned;
    // Passed to the dialog's constructor; its pointers point into owned and do not own the traces.
    QMap<int, AbstractTrace *> map;
};

// Button texts in the order the group lists them, so a comparison checks both the shown names and
// their order.
QStringList offered(const UniteTraceDialog &dialog)
{
    QStringList names;
    for (QAbstractButton *button : dialog.traceButtons()->buttons())
        names << button->text();
    return names;
}

// Each button's id in the group is its trace's id, so this finds a trace's button; QButtonGroup
// gives null for an id it does not hold.
QAbstractButton *buttonOf(const UniteTraceDialog &dialog, int traceId)
{
    return dialog.traceButtons()->button(traceId);
}

// Answers the overlap prompt with a value, or cancels it (value < 0); records its settings.
struct OverlapAnswer
{
    // The interceptor acts from construction, so an answer must be made before the click that
    // opens the prompt. The lambda captures this, so the object must stay in place while the
    // prompt can appear.
    explicit OverlapAnswer(double value)
        : interceptor([this, value](QDialog *dialog) {
            auto *input = qobject_cast<QInputDialog *>(dialog);
            // QVERIFY returns from the lambda only, so a prompt of another kind leaves the
            // recorded fields at their defaults.
            QVERIFY(input);
            title = input->windowTitle();
            label = input->labelText();
            initial = input->doubleValue();
            minimum = input->doubleMinimum();
            maximum = input->doubleMaximum();
            decimals = input->doubleDecimals();
            step = input->doubleStep();
            // A negative value means cancel, so an overlap of zero or less cannot be given as an
            // answer.
            if (value < 0) {
                input->reject();
            } else {
                input->setDoubleValue(value);
                input->accept();
            }
        })
    { }
    // Records each intercepted dialog's title in seen; the tests compare seen to tell whether, and
    // how often, the overlap prompt appeared.
    DialogInterceptor interceptor;
    QString title;
    QString label;
    double initial = 0, minimum = 0, maximum = 0, step = 0;
    int decimals = 0;
};

} // namespace

class TestUniteTraceDialog : public QObject
{
    Q_OBJECT

private slots:
    // Of six traces, the left one, the PROFILE trace and the ADDITIONAL_TRACE are not offered. One
    // trailing lower-case .txt is dropped from names, so prof.txt.txt shows as prof, while an
    // upper-case .TXT stays. No button starts checked.
    void offersTheOtherContourTraces()
    {
        TraceSet traces;
        AbstractTrace *left = traces.contour("left.txt");
        traces.contour("right.txt");
        traces.add(new ProfileTrace, "profile", PROFILE);
        traces.add(new ProfileTrace, "additional", ADDITIONAL_TRACE);
        traces.add(new ContourTrace, "prof.txt.txt", CONTOURPROF);
        traces.contour("Деталь_2024.TXT");
        UniteTraceDialog dialog(traces.map, left->id);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Соединение трассы"));
        // The title bar carries no context-help button.
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        QVERIFY(dialog.findChild<QLabel *>()->text()
                == QStringLiteral("Какую трассу присоединить справа?"));
        QCOMPARE(offered(dialog), (QStringList {"right", "prof", "Деталь_2024.TXT"}));
        QVERIFY(dialog.traceButtons()->exclusive());
        QVERIFY(!dialog.traceButtons()->checkedButton());
        QCOMPARE(dialog.uniteButton()->text(), QStringLiteral("Соединить"));
    }

    // With only a profile trace beside the left one, nothing is offered. Pressing unite then
    // raises exactly one warning and leaves result() at Rejected.
    void pressingWithoutAChoiceWarns()
    {
        TraceSet traces;
        AbstractTrace *left = traces.contour("left");
        traces.add(new ProfileTrace, "profile", PROFILE);
        // Made before the dialog so the warning is answered by the script.
        ScriptedPrompts prompts;
        UniteTraceDialog dialog(traces.map, left->id);
        QVERIFY(offered(dialog).isEmpty());
        dialog.uniteButton()->click();
        QCOMPARE(prompts.kinds(), QStringList {"warning"});
        QCOMPARE(prompts.asked.at(0).title, QStringLiteral("Ошибка"));
        QCOMPARE(prompts.asked.at(0).text, QStringLiteral("Ни одна трасса не выбрана!"));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // Two traces of one name are two buttons, each choosing its own trace.
    void sameNamesChooseTheirOwnTrace_data()
    {
        // The row picks an index into twins: 0 is the trace named with .txt and 1 the one without,
        // and both show the same text.
        QTest::addColumn<int>("button");
        QTest::newRow("first of the pair") << 0;
        QTest::newRow("second of the pair") << 1;
    }
    void sameNamesChooseTheirOwnTrace()
    {
        QFETCH(int, button);
        TraceSet traces;
        AbstractTrace *left = traces.contour("left");
        // Once .txt is dropped the two names read alike, so only the button ids tell the traces
        // apart.
        const QVector<AbstractTrace *> twins {traces.contour("Деталь.txt"),
                                              traces.contour("Деталь")};
        UniteTraceDialog dialog(traces.map, left->id);
        QCOMPARE(offered(dialog), (QStringList {"Деталь", "Деталь"}));
        OverlapAnswer answer(2.5);
        buttonOf(dialog, twins.at(button)->id)->click();
        dialog.uniteButton()->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.chosenTraceId, twins.at(button)->id);
        QCOMPARE(dialog.overlap, 2.5);
        QCOMPARE(answer.title, QStringLiteral("Укажите нахлёст"));
        QCOMPARE(answer.label, QStringLiteral("Введите длину нахлёста(мм):"));
        // The prompt starts at 10, ranges from 0.01 to 1000, shows two decimals and steps by 0.01.
        QCOMPARE(answer.initial, 10.0);
        QCOMPARE(answer.minimum, 0.01);
        QCOMPARE(answer.maximum, 1000.0);
        QCOMPARE(answer.decimals, 2);
        QCOMPARE(answer.step, 0.01);
    }

    // Cancelling the overlap prompt leaves the dialog unaccepted and the choice still checked, so
    // a second press asks again and then accepts.
    void cancellingTheOverlapKeepsTheDialogOpen()
    {
        TraceSet traces;
        AbstractTrace *left = traces.contour("left");
        AbstractTrace *right = traces.contour("right");
        UniteTraceDialog dialog(traces.map, left->id);
        buttonOf(dialog, right->id)->click();
        {
            // Scoped so this interceptor is gone before the second answer is made; a seen size of
            // 1 shows the prompt appeared exactly once.
            OverlapAnswer cancel(-1);
            dialog.uniteButton()->click();
            QCOMPARE(cancel.interceptor.seen.size(), 1);
        }
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(buttonOf(dialog, right->id)->isChecked());
        // 1000 is the prompt's maximum and is accepted as it stands.
        OverlapAnswer answer(1000.0);
        dialog.uniteButton()->click();
        QCOMPARE(answer.interceptor.seen, QStringList {"Укажите нахлёст"});
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.chosenTraceId, right->id);
        QCOMPARE(dialog.overlap, 1000.0);
    }

    // A trace the list refuses to join is refused before any overlap is asked, and the dialog
    // stays open for another choice.
    void refusedChoiceAsksNoOverlap()
    {
        TraceSet traces;
        AbstractTrace *left = traces.contour("left");
        AbstractTrace *refused = traces.contour("cut");
        AbstractTrace *whole = traces.contour("whole");
        UniteTraceDialog dialog(traces.map, left->id);
        QList<const AbstractTrace *> asked;
        QList<QWidget *> parents;
        // On each press the refusal gets the chosen trace and the dialog as parent; returning true
        // refuses the trace. The captured locals outlive every press in this test.
        dialog.setRefusal([&](const AbstractTrace *trace, QWidget *parent) {
            asked << trace;
            parents << parent;
            return trace == refused;
        });
        {
            OverlapAnswer answer(2.0);
            buttonOf(dialog, refused->id)->click();
            dialog.uniteButton()->click();
            // An empty seen shows that the overlap prompt never opened for the refused trace.
            QCOMPARE(answer.interceptor.seen, QStringList());
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
        OverlapAnswer answer(2.0);
        buttonOf(dialog, whole->id)->click();
        dialog.uniteButton()->click();
        QCOMPARE(answer.interceptor.seen, QStringList {"Укажите нахлёст"});
        // Both presses consulted the refusal, in press order.
        QCOMPARE(asked, (QList<const AbstractTrace *> {refused, whole}));
        // The refusal is told over the dialog.
        QCOMPARE(parents, (QList<QWidget *> {&dialog, &dialog}));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.chosenTraceId, whole->id);
    }

    // The real prompt: typed values are held to 0.01 .. 1000 mm.
    void overlapPromptLimits_data()
    {
        // Each row pairs the typed text with the overlap it must give: "2,5" gives 2.5 and "0.25"
        // gives 0.25, so either separator is read.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("overlap");
        QTest::newRow("decimal comma") << "2,5" << 2.5;
        QTest::newRow("decimal point") << "0.25" << 0.25;
    }
    void overlapPromptLimits()
    {
        QFETCH(QString, typed);
        QFETCH(double, overlap);
        TraceSet traces;
        AbstractTrace *left = traces.contour("left");
        AbstractTrace *right = traces.contour("right");
        UniteTraceDialog dialog(traces.map, left->id);
        buttonOf(dialog, right->id)->click();
        // This interceptor shows the real prompt and types into its spin box instead of setting a
        // value, so the spin box's own parsing and limits decide the overlap.
        DialogInterceptor typing([&](QDialog *prompt) {
            prompt->show();
            auto *spin = prompt->findChild<QDoubleSpinBox *>();
            QVERIFY(spin);
            QCOMPARE(spin->minimum(), 0.01);
            QCOMPARE(spin->maximum(), 1000.0);
            spin->setFocus();
            // Selecting all first makes the typed text replace the initial 10 rather than add to
            // it.
            spin->selectAll();
            QTest::keyClicks(spin, typed);
            prompt->accept();
        });
        dialog.uniteButton()->click();
        QCOMPARE(dialog.overlap, overlap);
    }

    // Grabs the dialog as shown, with two long offered names, under the name unite_dialog and
    // checks the grab with VERIFY_GRAB.
    void grab()
    {
        TraceSet traces;
        AbstractTrace *left = traces.contour("left");
        traces.contour("Деталь_2024_05_17.txt");
        traces.contour("Деталь_2024_05_18.txt");
        UniteTraceDialog dialog(traces.map, left->id);
        const GrabResult picture = grabWindow(&dialog, QStringLiteral("unite_dialog"));
        VERIFY_GRAB(picture);
    }
};

GUI_TEST_MAIN(TestUniteTraceDialog)
#include "tst_UniteTraceDialog.moc"
