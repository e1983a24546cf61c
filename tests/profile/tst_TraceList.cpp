// The trace list: entries and their names, removal, what it asks of the trace road (cut-offs,
// consoles, an additional trace's file), the context menu's offers, joining and the parameter
// table.

#include "core/ContourTrace.h"
#include "core/ProfileTrace.h"
#include "platform/DialogRunner.h"
#include "profile/TraceList.h"
#include "support/LogReader.h"
#include "support/StandInRecording.h"
#include "support/TempSettings.h"
#include "support/TestTraces.h"
#include "support/gui/GuiTest.h"
#include "support/gui/JoinDialogs.h"
#include "support/gui/ScriptedPrompts.h"
#include "support/gui/WindowGrab.h"
#include "traceprocessing/ParameterEvaluation.h"
#include "traceprocessing/TraceJoining.h"
#include "traceprocessing/TraceRoad.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cmath>
#include <memory>

using namespace testsupport;

namespace {

// Owns the traces a test hands to the list (the list never deletes them).
struct Traces
{
    // Every trace the helpers build stays here until the Traces object is destroyed. Each test
    // declares it before its TraceList, so the list is destroyed first and never holds pointers to
    // freed traces.
    std::vector<std::unique_ptr<AbstractTrace>> owned;

    // Builds a profile trace with filter length 800 and speed 0.5, filled with 4000 sine samples
    // of the given amplitude. The caller gets a raw pointer while ownership stays in owned.
    // Additional traces are made by passing ADDITIONAL_TRACE and the main trace's file path, as
    // the tests below do.
    ProfileTrace *profile(const QString &path, int type = PROFILE, double amplitude = 1.0)
    {
        auto trace = std::make_unique<ProfileTrace>();
        trace->setType(type);
        trace->setFilePath(path);
        trace->filterLength = 800;
        trace->speed = 0.5;
        fillSineProfile(*trace, 4000, amplitude, 40.0);
        owned.push_back(std::move(trace));
        // The cast is valid because the element just pushed was created as a ProfileTrace.
        return static_cast<ProfileTrace *>(owned.back().get());
    }
    // Builds a 400-point contour whose first coordinate steps by 10 from offset. With offset 0 it
    // spans 0 to 3990; with offset 3000 it spans 3000 to 6990. The second coordinate is a sine of
    // height 100 and the third is always 0. The name is the file name without its folder.
    ContourTrace *contour(const QString &path, double offset = 0.0)
    {
        auto trace = std::make_unique<ContourTrace>();
        trace->setType(CONTOUR);
        trace->setFilePath(path);
        trace->setName(QFileInfo(path).fileName());
        for (int i = 0; i < 400; ++i) {
            QVector<double> sample {offset + i * 10.0, 100.0 * std::sin(i / 20.0), 0.0};
            trace->appendPoint(sample);
        }
        owned.push_back(std::move(trace));
        return static_cast<ContourTrace *>(owned.back().get());
    }
};

// Finds a named child widget of the list. Q_ASSERT only stops debug builds, so in release a wrong
// name yields nullptr.
template<typename T>
T *part(TraceList *list, const char *name)
{
    T *widget = list->findChild<T *>(QString::fromLatin1(name));
    Q_ASSERT(widget);
    return widget;
}

// Flattens the tree two levels deep, in display order. Each child is prefixed with two spaces so
// expected lists show the nesting. Deeper levels are not visited.
QStringList entryNames(QTreeWidget *tree)
{
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        names << top->text(0);
        for (int c = 0; c < top->childCount(); ++c)
            names << QStringLiteral("  ") + top->child(c)->text(0);
    }
    return names;
}

// Emits the tree's customContextMenuRequested signal directly, as a right click would. With an
// item, the point is the centre of its rectangle. Without one, the point is near the tree's
// bottom-left corner, below the few entries these tests add.
void openMenuOn(TraceList &list, QTreeWidgetItem *item)
{
    QTreeWidget *tree = part<QTreeWidget>(&list, "tracesListTreeWidget");
    const QPoint pos = item ? tree->visualItemRect(item).center() : QPoint(2, tree->height() - 2);
    QMetaObject::invokeMethod(tree, "customContextMenuRequested", Q_ARG(QPoint, pos));
}

} // namespace

class TestTraceList : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test with fresh temporary settings. Three parameters are enabled, and the
    // third name is unknown on purpose: the parameter table test expects an empty row for it. The
    // count is kept equal to the list's size.
    void init()
    {
        settings = std::make_unique<TempSettings>([](Settings &s) {
            s.preferences.enabled_params = {{0, "Ra"}, {1, "Rz"}, {2, "NoSuchParameter"}};
            s.preferences.enabled_params_count = 3;
        });
    }
    // Drops the temporary settings after each test, so changes made through settings->change never
    // reach the next test.
    void cleanup() { settings.reset(); }

    void entriesAreNamedAndNumbered();
    void removingAMainTraceReportsChildrenFirst();
    void removingAnAdditionalTraceAsksForItsFamilyFile();
    void cutOffChoiceIsAskedForProfileTracesOnly();
    void menuOffers_data();
    void menuOffers();
    void consolesAreAskedForCheckedContourTraces();
    void joiningCreatesTheNewTraceBeforeRemovingTheSources();
    void refusedJoinKeepsTheSourcesAndSaysWhy();
    void parameterTableShowsTheEvaluation();
    void readingTraceCanBeNeitherSelectedNorOfferedAMenu();

private:
    std::unique_ptr<TempSettings> settings;
};

void TestTraceList::entriesAreNamedAndNumbered()
{
    Traces t;
    TraceList list;
    // The spy is attached before any trace is added; it is cleared before the check that uses it.
    QSignalSpy visible(&list, &TraceList::setGraphVisible);
    ProfileTrace *main = t.profile(QStringLiteral("/data/Деталь_1.trace.txt"));
    list.addMainTrace(main);
    ProfileTrace *a1 = t.profile(main->filePath(), ADDITIONAL_TRACE);
    ProfileTrace *a2 = t.profile(main->filePath(), ADDITIONAL_TRACE);
    // Going by the check states verified below, false leaves the new entry checked and true leaves
    // it unchecked.
    list.addAdditionalTrace(a1, false);
    list.addAdditionalTrace(a2, true);
    QTreeWidget *tree = part<QTreeWidget>(&list, "tracesListTreeWidget");
    // The file name without its folder and last extension; children numbered from 1.
    QCOMPARE(entryNames(tree),
             (QStringList {"Деталь_1.trace", "  Доп. трасса 1", "  Доп. трасса 2"}));
    QCOMPARE(tree->topLevelItem(0)->checkState(0), Qt::Checked);
    QCOMPARE(tree->topLevelItem(0)->child(0)->checkState(0), Qt::Checked);
    QCOMPARE(tree->topLevelItem(0)->child(1)->checkState(0), Qt::Unchecked);

    // After the first of two is deleted the next one does not repeat the remaining number.
    list.removeTraceItem(tree->topLevelItem(0)->child(0), a1->id);
    list.addAdditionalTrace(t.profile(main->filePath(), ADDITIONAL_TRACE), false);
    QCOMPARE(entryNames(tree),
             (QStringList {"Деталь_1.trace", "  Доп. трасса 2", "  Доп. трасса 3"}));

    // Checking an entry shows the graphs of its trace.
    visible.clear();
    // child(0) is now a2, which was added unchecked. Checking it emits exactly one
    // setGraphVisible(a2->id, true).
    tree->topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);
    QCOMPARE(visible.size(), 1);
    QCOMPARE(visible.at(0).at(0).toInt(), a2->id);
    QCOMPARE(visible.at(0).at(1).toBool(), true);

    // Without a profile trace to hang on, an additional trace is listed on its own.
    TraceList other;
    // The only main trace is a contour, so the additional trace below finds no profile parent. It
    // becomes a second top-level entry and its parentTrace stays null.
    other.addMainTrace(t.contour(QStringLiteral("/data/c.txt")));
    ProfileTrace *orphan = t.profile(QStringLiteral("/data/orphan.txt"), ADDITIONAL_TRACE);
    other.addAdditionalTrace(orphan, false);
    QCOMPARE(part<QTreeWidget>(&other, "tracesListTreeWidget")->topLevelItemCount(), 2);
    QVERIFY(!orphan->parentTrace);
}

void TestTraceList::removingAMainTraceReportsChildrenFirst()
{
    Traces t;
    TraceList list;
    ProfileTrace *main = t.profile(QStringLiteral("m.txt"));
    list.addMainTrace(main);
    ProfileTrace *a1 = t.profile(main->filePath(), ADDITIONAL_TRACE);
    ProfileTrace *a2 = t.profile(main->filePath(), ADDITIONAL_TRACE);
    list.addAdditionalTrace(a1, false);
    list.addAdditionalTrace(a2, false);
    // The spy and the log reader are created after the traces are added, so they capture only what
    // removeTrace emits and logs.
    QSignalSpy deleted(&list, &TraceList::traceDeleted);
    LogReader log;
    // The expected order is children first, in the order they were added, then the main trace. The
    // list's map and tree are both emptied.
    list.removeTrace(main);
    QCOMPARE(deleted.size(), 3);
    QCOMPARE(deleted.at(0).at(0).toInt(), a1->id);
    QCOMPARE(deleted.at(1).at(0).toInt(), a2->id);
    QCOMPARE(deleted.at(2).at(0).toInt(), main->id);
    QVERIFY(list.traces.isEmpty());
    QCOMPARE(part<QTreeWidget>(&list, "tracesListTreeWidget")->topLevelItemCount(), 0);
    // The logged ID is the trace's id plus one.
    QVERIFY(log.contains(QStringLiteral("INFO: Remove main trace with ID %1").arg(main->id + 1)));
}

void TestTraceList::removingAnAdditionalTraceAsksForItsFamilyFile()
{
    Traces t;
    TraceList list;
    ProfileTrace *main = t.profile(QStringLiteral("family.txt"));
    list.addMainTrace(main);
    ProfileTrace *a1 = t.profile(main->filePath(), ADDITIONAL_TRACE, 2.0);
    ProfileTrace *a2 = t.profile(main->filePath(), ADDITIONAL_TRACE, 3.0);
    list.addAdditionalTrace(a1, false);
    list.addAdditionalTrace(a2, false);
    QStringList order;
    // Both signals append to one list, so the check below sees their relative order.
    connect(&list, &TraceList::additionalTraceRemoved, this,
            [&](int id) { order << QStringLiteral("detach %1").arg(id); });
    connect(&list, &TraceList::traceDeleted, this,
            [&](int id) { order << QStringLiteral("delete %1").arg(id); });
    // Removing a single child emits additionalTraceRemoved before traceDeleted for the same id.
    list.removeTraceItem(list.itemForTrace(a1->id), a1->id);
    // The main trace's file is rewritten without the trace before it leaves.
    QCOMPARE(order,
             (QStringList {QStringLiteral("detach %1").arg(a1->id),
                           QStringLiteral("delete %1").arg(a1->id)}));
    QCOMPARE(list.traces.keys(), (QList<int> {main->id, a2->id}));

    // Removing the main trace takes its family along without rewriting any file.
    order.clear();
    // Removing the main trace emits only traceDeleted, for the remaining child and then the main
    // trace. No additionalTraceRemoved is emitted for the child.
    list.removeTrace(main);
    QCOMPARE(order,
             (QStringList {QStringLiteral("delete %1").arg(a2->id),
                           QStringLiteral("delete %1").arg(main->id)}));
}

void TestTraceList::cutOffChoiceIsAskedForProfileTracesOnly()
{
    Traces t;
    // Paths point into a fresh empty directory, so the check at 241 proves that no file was
    // written.
    QTemporaryDir dir;
    TraceList list;
    list.show();
    ProfileTrace *main = t.profile(dir.filePath(QStringLiteral("family.txt")));
    list.addMainTrace(main);
    ProfileTrace *child = t.profile(main->filePath(), ADDITIONAL_TRACE, 2.0);
    list.addAdditionalTrace(child, false);
    ContourTrace *contour = t.contour(dir.filePath(QStringLiteral("c.txt")));
    list.addMainTrace(contour);

    QSignalSpy chosen(&list, &TraceList::cutOffChosen);
    list.selectTrace(child->id);
    // With a profile child selected, index 3 emits one cutOffChosen(child id, 250.0).
    part<QComboBox>(&list, "filterComboBox")->setCurrentIndex(3);
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.at(0).at(0).toInt(), child->id);
    QCOMPARE(chosen.at(0).at(1).toDouble(), 250.0);
    // The list changes nothing itself: the trace road does, for the whole family.
    QCOMPARE(child->filterLength, 800.0);
    QVERIFY(!QFileInfo::exists(main->filePath()));

    // A contour trace has no cut-off.
    list.selectTrace(contour->id);
    // With a contour selected, changing the combo box emits nothing; the count stays at one.
    part<QComboBox>(&list, "filterComboBox")->setCurrentIndex(0);
    QCOMPARE(chosen.size(), 1);
}

void TestTraceList::menuOffers_data()
{
    // kinds lists the main traces to add, in order. The menu is opened on the first of them.
    // offered is the expected menu text with its items joined by '|'.
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<int>("consoles");
    QTest::addColumn<QString>("offered");
    QTest::newRow("one profile trace")
        << QStringList {"profile"} << 3 << "Удалить трассу|Перейти к файлу трассы";
    // The menu is on the contour, yet because a profile trace is also listed it offers neither a
    // console change nor joining.
    QTest::newRow("profile among contours")
        << QStringList {"contour", "profile"} << 3 << "Удалить трассу|Перейти к файлу трассы";
    QTest::newRow("two contours, two consoles")
        << QStringList {"contour", "contour"} << 2
        << "Удалить трассу|Перейти к файлу трассы|Изменить консоль для трассы|Соединить трассы";
    // A single console leaves nothing to change to, so only joining is added.
    QTest::newRow("two contours, one console")
        << QStringList {"contour", "contour"} << 1
        << "Удалить трассу|Перейти к файлу трассы|Соединить трассы";
    QTest::newRow("one contour, two consoles")
        << QStringList {"contour"} << 2
        << "Удалить трассу|Перейти к файлу трассы|Изменить консоль для трассы";
}

void TestTraceList::menuOffers()
{
    QFETCH(QStringList, kinds);
    QFETCH(int, consoles);
    QFETCH(QString, offered);
    // Replaces the configured consoles with the row's count, named К0, К1 and so on.
    settings->change([consoles](Settings &s) {
        s.consoles.clear();
        for (int i = 0; i < consoles; ++i) {
            ConsoleParams console;
            console.name = QStringLiteral("К%1").arg(i);
            s.consoles.append(console);
        }
    });
    Traces t;
    TraceList list;
    // The list is sized and shown so visualItemRect returns real geometry for the simulated click.
    list.resize(500, 300);
    list.show();
    for (const QString &kind : kinds) {
        if (kind == QLatin1String("profile"))
            list.addMainTrace(t.profile(QStringLiteral("p.txt")));
        else
            list.addMainTrace(t.contour(QStringLiteral("c.txt")));
    }
    // Created after the traces are added, so the only prompt recorded is the menu.
    ScriptedPrompts prompts;
    QTreeWidget *tree = part<QTreeWidget>(&list, "tracesListTreeWidget");
    openMenuOn(list, tree->topLevelItem(0));
    QCOMPARE(prompts.kinds(), QStringList {"menu"});
    QCOMPARE(prompts.asked.at(0).text, offered);
    // Empty space gets no menu.
    openMenuOn(list, nullptr);
    QCOMPARE(prompts.asked.size(), 1);
}

void TestTraceList::consolesAreAskedForCheckedContourTraces()
{
    QTemporaryDir dir;
    ConsoleParams probe;
    probe.name = QStringLiteral("Консоль 2");
    probe.tool_head_radius_down = 5.5;
    // Makes probe the console that applyCurrentConsoleToCheckedTraces will hand out.
    settings->change([&](Settings &s) { s.current_console = probe; });
    Traces t;
    TraceList list;
    ContourTrace *checked = t.contour(dir.filePath(QStringLiteral("checked.txt")));
    ContourTrace *unchecked = t.contour(dir.filePath(QStringLiteral("unchecked.txt")));
    ProfileTrace *profile = t.profile(dir.filePath(QStringLiteral("p.txt")));
    for (AbstractTrace *trace :
         std::initializer_list<AbstractTrace *> {checked, unchecked, profile})
        list.addMainTrace(trace);
    // Unchecks the second contour. The profile trace stays checked, which shows that checked
    // profile traces are still skipped.
    part<QTreeWidget>(&list, "tracesListTreeWidget")
        ->topLevelItem(1)
        ->setCheckState(0, Qt::Unchecked);
    QStringList asked;
    connect(&list, &TraceList::consoleChosen, this,
            [&](int id, const ConsoleParams &console, bool toFile) {
                asked << QStringLiteral("%1 %2 %3 %4")
                             .arg(id)
                             .arg(console.name)
                             .arg(console.tool_head_radius_down)
                             .arg(toFile ? "file" : "memory");
            });

    // The settings window's console goes to the checked contour traces and their files.
    list.applyCurrentConsoleToCheckedTraces();
    QCOMPARE(asked, QStringList {QStringLiteral("%1 Консоль 2 5.5 file").arg(checked->id)});

    // A console chosen from the menu changes the trace in memory.
    asked.clear();
    probe.tool_head_radius_down = 1.25;
    // A contour gets it in memory even when unchecked. The profile trace gets nothing.
    list.setTraceConsole(unchecked->id, probe);
    list.setTraceConsole(profile->id, probe);
    QCOMPARE(asked, QStringList {QStringLiteral("%1 Консоль 2 1.25 memory").arg(unchecked->id)});
    // The list itself changes no trace and writes no file.
    QCOMPARE(checked->toolHeadRadiusDown, 0.0);
    QVERIFY(!QFileInfo::exists(checked->filePath()));
}

void TestTraceList::joiningCreatesTheNewTraceBeforeRemovingTheSources()
{
    Traces t;
    TraceList list;
    ContourTrace *left = t.contour(QStringLiteral("left.txt"));
    ContourTrace *right = t.contour(QStringLiteral("right.txt"), 3000.0);
    list.addMainTrace(left);
    list.addMainTrace(right);
    QStringList order;
    TData joined;
    // The handler records the joined data and checks that both sources are still in the list at
    // the moment the new trace is requested.
    connect(&list, &TraceList::createTrace, this, [&](const TData &data) {
        order << QStringLiteral("create");
        joined = data;
        // The sources are still there while the new trace is made.
        QCOMPARE(list.traces.size(), 2);
    });
    connect(&list, &TraceList::traceDeleted, this,
            [&](int id) { order << QStringLiteral("delete %1").arg(id); });
    // Answers the join dialogs for the duration of this test, so joinTraces does not block on user
    // input.
    DialogInterceptor interceptor(answerJoinDialogs());
    list.joinTraces(left->id);
    QCOMPARE(order,
             (QStringList {"create", QStringLiteral("delete %1").arg(left->id),
                           QStringLiteral("delete %1").arg(right->id)}));
    // The emitted data must equal a direct uniteTraces of the two sources with the same third
    // argument.
    QCOMPARE(joined, uniteTraces(*left, *right, 1.0));
    QVERIFY(list.traces.isEmpty());
}

void TestTraceList::refusedJoinKeepsTheSourcesAndSaysWhy()
{
    Traces t;
    TraceList list;
    ContourTrace *left = t.contour(QStringLiteral("left.txt"));
    ContourTrace *right = t.contour(QStringLiteral("right.txt"), 3000.0);
    (*left->processedData)[1][390] = std::nan("");
    list.addMainTrace(left);
    list.addMainTrace(right);
    QSignalSpy created(&list, &TraceList::createTrace);
    DialogInterceptor interceptor(answerJoinDialogs());
    ScriptedPrompts prompts;
    LogReader log;
    // The failure must leave both traces listed and emit no createTrace.
    list.joinTraces(left->id);
    // The user reads why in Russian, the log in English; both traces stay.
    QCOMPARE(prompts.kinds(), QStringList {"warning"});
    QCOMPARE(prompts.asked.at(0).title, QStringLiteral("Ошибка"));
    QCOMPARE(prompts.asked.at(0).text,
             QStringLiteral("Трассы не удалось соединить: в трассе есть значение, не являющееся "
                            "конечным числом."));
    QVERIFY(log.contains(QStringLiteral(
        "WARNING: Traces not joined: a trace holds a value that is not a finite number")));
    QCOMPARE(created.size(), 0);
    QCOMPARE(list.traces.size(), 2);
}

void TestTraceList::parameterTableShowsTheEvaluation()
{
    Traces t;
    TraceList list;
    list.show();
    ProfileTrace *trace = t.profile(QStringLiteral("p.txt"));
    list.addMainTrace(trace);
    {
        ExtraArgs args;
        evaluateEnabledParameters(args, trace);
    }
    list.selectTrace(trace->id);
    QTreeWidget *params = part<QTreeWidget>(&list, "paramsListTreeWidget");
    QVERIFY(params->isVisible());
    // One row per enabled parameter, including the unknown name.
    QCOMPARE(params->topLevelItemCount(), 3);
    ExtraArgs args;
    // Expected values come from a copy, so this second evaluation cannot change what the table
    // shows.
    ProfileTrace copy(*trace);
    const QString ra = evaluateParameter(args, &copy, QStringLiteral("Ra"));
    QVERIFY(!ra.isEmpty());
    QCOMPARE(params->topLevelItem(0)->text(0), QStringLiteral("Ra"));
    QCOMPARE(params->topLevelItem(0)->text(1), ra);
    QCOMPARE(params->topLevelItem(0)->text(2), QStringLiteral("мкм"));
    QCOMPARE(params->topLevelItem(1)->text(1), evaluateParameter(args, &copy, "Rz"));
    // An unknown name: no value, no unit.
    QCOMPARE(params->topLevelItem(2)->text(1), QString());
    QCOMPARE(params->topLevelItem(2)->text(2), QString());
    QCOMPARE(part<QLabel>(&list, "speedValueLable")->text(), QStringLiteral("0.5 мм/с"));
    QCOMPARE(part<QLabel>(&list, "traceLengthValuLabel")->text(), QStringLiteral("3.999 мм"));
    // The trace's filter length of 800 selects index 2.
    QCOMPARE(part<QComboBox>(&list, "filterComboBox")->currentIndex(), 2);
    // The screenshot is compared under the name trace_list.
    const GrabResult grab = grabWindow(&list, QStringLiteral("trace_list"));
    VERIFY_GRAB(grab);
}

void TestTraceList::readingTraceCanBeNeitherSelectedNorOfferedAMenu()
{
    // The list asks the road which trace is being read: here one whose read is held open.
    TraceRoad road;
    TraceList list;
    // The list asks this road which trace is being read. It is detached at 462 before the
    // recording is destroyed.
    list.followRoad(&road);
    list.resize(500, 300);
    list.show();
    // The recording keeps its read open until release is set, so the trace stays "being read" for
    // the checks that follow.
    auto read = std::make_unique<StandInRecording>(1000.0, true, true);
    road.attach(read.get());
    AbstractTrace *trace = road.createTrace(PROFILE, read.get());
    QVERIFY(read->start(trace));
    // Reading starts asynchronously, so this waits up to 10 s for the road to report the trace.
    QTRY_COMPARE_WITH_TIMEOUT(road.readingTrace(), trace, 10000);
    list.addMainTrace(trace);
    QCOMPARE(list.readingTrace(), trace);
    QSignalSpy selected(&list, &TraceList::setGraphSelected);
    // Selecting a reading trace selects no tree item. Any setGraphSelected it emits carries false.
    list.selectTrace(trace->id);
    QVERIFY(part<QTreeWidget>(&list, "tracesListTreeWidget")->selectedItems().isEmpty());
    for (const QList<QVariant> &call : qAsConst(selected))
        QCOMPARE(call.at(1).toBool(), false);
    ScriptedPrompts prompts;
    // A reading trace gets no context menu, so no prompt is recorded.
    openMenuOn(list, list.itemForTrace(trace->id));
    QVERIFY(prompts.asked.isEmpty());

    // Once the read is over the trace is the list's like any other.
    QSignalSpy ended(&road, &TraceRoad::readEnded);
    // Lets the held read finish. The wait then needs readEnded within 10 s.
    read->release = true;
    QVERIFY(ended.wait(10000));
    QVERIFY(!list.readingTrace());
    // Once the read has ended, selection works again and selectedTrace points at the trace.
    list.selectTrace(trace->id);
    QCOMPARE(list.selectedTrace, trace);
    list.followRoad(nullptr);
    read.reset();
}

GUI_TEST_MAIN(TestTraceList)
#include "tst_TraceList.moc"
