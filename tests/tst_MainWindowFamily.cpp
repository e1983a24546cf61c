// A family of traces recorded from the (simulated) profilometer through the main window, with the
// mouse and the keyboard: the family keeps one cut-off whatever the instrument's filter, the
// parameter table always shows what the family's file gives when it is opened again, and every
// trace keeps its own recording date through each rewrite of the file (a cut-off change, a
// removal, Ctrl+S) and through a reopening.

#include "MainWindow.h"
#include "core/ProfileTrace.h"
#include "device/Device.h"
#include "device/ui/DeviceControlWidget.h"
#include "profile/ProfileAnalisisWidget.h"
#include "profile/TraceList.h"
#include "support/SimulatedInstrument.h"
#include "support/TestSupport.h"
#include "support/TestTraces.h"
#include "support/gui/GuiTest.h"
#include "support/gui/MainWindowBench.h"
#include "support/gui/ScriptedPrompts.h"
#include "support/gui/WindowGrab.h"
#include "traceprocessing/ParameterEvaluation.h"

#include <QComboBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cmath>

using namespace testsupport;

namespace {

constexpr int kWaitMs = 15000;

// The settings of the family's bench: the 0.8 mm filter, the roughness view, Ra and Rz displayed
// and no cut-off proposal.
void familySettings(Settings &s)
{
    s.device.trace_length = 8;
    s.device.spinbox_filter_length_index = 2;
    s.preferences.profile_filter_mode = ROUGHNESS_PROFILE_MODE;
    s.preferences.enabled_params = {{0, "Ra"}, {1, "Rz"}};
    s.preferences.enabled_params_count = 2;
    s.preferences.is_ask_before_change_filter = false;
    s.preferences.is_accept_filter = false;
}

// The family's main trace recorded on a bench of familySettings: 1000 samples 10 µm apart, long
// enough for the 2.5 mm cut-off, about 40 µm high. Null when it was not recorded.
ProfileTrace *recordMainTrace(MainWindowBench &bench)
{
    if (!bench.sim->isValid())
        return nullptr;
    bench.sim->profileSteps = 100;
    bench.sim->sampleScale = 1000000;
    if (!bench.connected() || !bench.record("startTraceButton", 1))
        return nullptr;
    return static_cast<ProfileTrace *>(bench.list()->traces.first());
}

// What the family file gives when it is opened and evaluated on its own.
QMap<QString, QString> fileValues(const QString &path)
{
    ReadBackTrace back(path);
    ExtraArgs args;
    evaluateEnabledParameters(args, &back.trace);
    QMap<QString, QString> rows;
    for (const QString &name : {QStringLiteral("Ra"), QStringLiteral("Rz")})
        rows.insert(name, back.trace.parameterResults.value(name));
    return rows;
}

// The header lines of the file with that key, in file order.
QStringList headerValues(const QString &path, const QByteArray &key)
{
    QFile file(path);
    QStringList values;
    if (!file.open(QIODevice::ReadOnly))
        return values;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith(key + ':'))
            values << QString::fromUtf8(line.mid(key.size() + 1));
    }
    return values;
}

QStringList datesOf(const QList<const AbstractTrace *> &traces)
{
    QStringList dates;
    for (const AbstractTrace *trace : traces)
        dates << trace->creationDateText();
    return dates;
}

// The family's file opened again from the menu with the mouse: its main trace, the one listed
// beside `first`, once the read has ended with that many traces listed; null when it has not.
ProfileTrace *reopenFamily(MainWindowBench &bench, ScriptedPrompts &prompts, const QString &path,
                           const AbstractTrace *first, int traces)
{
    prompts.answers << path;
    if (!openTraceWithTheMouse(*bench.window) || !bench.waitReadDone(traces))
        return nullptr;
    ProfileTrace *reopened = nullptr;
    for (AbstractTrace *trace : qAsConst(bench.list()->traces)) {
        if (trace->type == PROFILE && trace != first)
            reopened = static_cast<ProfileTrace *>(trace);
    }
    return reopened;
}

} // namespace

class TestMainWindowFamily : public QObject
{
    Q_OBJECT

private slots:
    void familyKeepsOneCutOffAndItsDates();
    void familyTakesNoCutMember();
    void shortMemberLeavesTheFamilyValues();
};

void TestMainWindowFamily::familyKeepsOneCutOffAndItsDates()
{
    MainWindowBench bench(SimulatedInstrument::Profilometer, QStringLiteral("Семейство"),
                          familySettings);
    MainWindow &window = *bench.window;
    ScriptedPrompts prompts;

    // A trace recorded with the instrument's 0.8 mm, then given 2.5 mm in the trace list.
    ProfileTrace *main = recordMainTrace(bench);
    QVERIFY(main);
    const QString path = main->filePath();
    QCOMPARE(main->filterLength, 800.0);
    QVERIFY(bench.clickEntry(main));
    QVERIFY(bench.chooseFilter(QStringLiteral("2.5 мм")));
    QCOMPARE(main->filterLength, 2500.0);
    QCOMPARE(headerValues(path, "filter"), QStringList {"2500"});

    // Two additional traces of other amplitudes, recorded while the instrument keeps 0.8 mm.
    bench.sim->sampleScale = 1400000;
    QVERIFY(bench.record("additionalTracePushButton", 2));
    bench.sim->sampleScale = 700000;
    QVERIFY(bench.record("additionalTracePushButton", 3));
    QCOMPARE(Settings::instance()->device.spinbox_filter_length_index, 2);
    QCOMPARE(main->additionalTraces.size(), 2);
    auto *filter = bench.list()->findChild<QComboBox *>(QStringLiteral("filterComboBox"));
    for (const ProfileTrace *child : qAsConst(main->additionalTraces)) {
        QCOMPARE(child->cutOff(), 2500.0);
        // Its entry shows the family's cut-off.
        QVERIFY(bench.clickEntry(child));
        QCOMPARE(filter->currentText(), QStringLiteral("2.5 мм"));
    }
    QCOMPARE(headerValues(path, "filter"), (QStringList {"2500", "2500", "2500"}));
    const QList<const AbstractTrace *> family {main, main->additionalTraces.at(0),
                                               main->additionalTraces.at(1)};
    const QStringList recorded = datesOf(family);
    QCOMPARE(headerValues(path, "creation_date"), recorded);

    // The family's table is what its file gives.
    QVERIFY(bench.clickEntry(main));
    const QMap<QString, QString> three = bench.table();
    QVERIFY2(three.value("Ra").contains(QStringLiteral("±")), qPrintable(three.value("Ra")));
    QCOMPARE(three, fileValues(path));

    // Second step: the first additional trace removed with the Delete key. The file loses it,
    // the others keep their dates, and the table is again what the file gives.
    const AbstractTrace *removed = main->additionalTraces.at(0);
    QVERIFY(bench.clickEntry(removed));
    systemKeyClick(&window, Qt::Key_Delete);
    QVERIFY(bench.waitReadDone(2));
    QCOMPARE(main->additionalTraces.size(), 1);
    QCOMPARE(headerValues(path, "creation_date"), (QStringList {recorded.at(0), recorded.at(2)}));
    QVERIFY(bench.clickEntry(main));
    const QMap<QString, QString> two = bench.table();
    QVERIFY(two != three);
    QCOMPARE(two, fileValues(path));

    // Reopened from the menu a second or more after the recording: the same table, and each
    // trace with the date it was recorded at, not the moment it was opened.
    const QDateTime lastRecorded
        = QDateTime::fromString(recorded.at(2), QStringLiteral("dd-MM-yyyy HH:mm:ss"));
    QVERIFY(QTest::qWaitFor(
        [&lastRecorded] { return QDateTime::currentDateTime() >= lastRecorded.addSecs(1); }, 3000));
    ProfileTrace *reopened = reopenFamily(bench, prompts, path, main, 4);
    QVERIFY(reopened);
    QCOMPARE(reopened->filePath(), path);
    QCOMPARE(reopened->additionalTraces.size(), 1);
    QCOMPARE(datesOf({reopened, reopened->additionalTraces.at(0)}),
             (QStringList {recorded.at(0), recorded.at(2)}));
    QVERIFY(bench.clickEntry(reopened));
    QCOMPARE(bench.table(), two);
    // The report's rows ("Дата измерения") say the same.
    const QMap<QString, QString> report = window.profileWindow()->reportData(reopened);
    QCOMPARE(report.value(QStringLiteral("trace[0].creation_date")), recorded.at(0));
    QCOMPARE(report.value(QStringLiteral("trace[1].creation_date")), recorded.at(2));

    // Ctrl+S saves the reopened family under a new name (the recorded one is not saved again),
    // then its cut-off changes in the list: both rewrites keep every date.
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("Семейство.txt"));
    prompts.asked.clear();
    prompts.answers << QString() << saved;
    // The keyboard is the main window's again once the window system has taken it from the
    // closed menu.
    window.activateWindow();
    QVERIFY(
        QTest::qWaitFor([&window] { return QApplication::activeWindow() == &window; }, kWaitMs));
    systemKey(&window, QEvent::KeyPress, Qt::Key_Control);
    systemKeyClick(&window, Qt::Key_S, Qt::ControlModifier);
    systemKey(&window, QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
    QCOMPARE(prompts.kinds(), (QStringList {"save", "save"}));
    QCOMPARE(headerValues(saved, "creation_date"), (QStringList {recorded.at(0), recorded.at(2)}));
    QVERIFY(bench.clickEntry(reopened));
    QVERIFY(bench.chooseFilter(QStringLiteral("0.8 мм")));
    QVERIFY(bench.waitReadDone(4));
    QCOMPARE(headerValues(saved, "filter"), (QStringList {"800", "800"}));
    QCOMPARE(headerValues(saved, "creation_date"), (QStringList {recorded.at(0), recorded.at(2)}));
    QCOMPARE(bench.table(), fileValues(saved));
    QVERIFY(bench.table() != two);

    const GrabResult grab = grabWindow(&window, QStringLiteral("family_after_reopen"));
    VERIFY_GRAB(grab);
}

// An additional trace whose link is lost in the middle of its sample block is told and kept, in
// a file of its own; the family's file and values stay those of its whole members, and while
// the member records its main trace cannot be deleted (with it, unseen, would go the member).
// Once the instrument is back the next additional trace joins the family whole.
void TestMainWindowFamily::familyTakesNoCutMember()
{
    MainWindowBench bench(SimulatedInstrument::Profilometer, QStringLiteral("Семейство_обрыв"),
                          familySettings);
    MainWindow &window = *bench.window;
    ScriptedPrompts prompts;

    ProfileTrace *main = recordMainTrace(bench);
    QVERIFY(main);
    const QString path = main->filePath();
    bench.sim->sampleScale = 1400000;
    QVERIFY(bench.record("additionalTracePushButton", 2));
    QCOMPARE(headerValues(path, "point_count"), (QStringList {"1000", "1000"}));
    QVERIFY(bench.clickEntry(main));
    const QMap<QString, QString> two = bench.table();
    QVERIFY2(two.value("Ra").contains(QStringLiteral("±")), qPrintable(two.value("Ra")));
    QCOMPARE(two, fileValues(path));
    QVERIFY(prompts.asked.isEmpty());

    // The next additional trace: the instrument stalls in the middle of its sample block (the
    // steps header, the preview with its end marker, the block's headers and 499 of the block's
    // 1000 samples have come).
    bench.sim->sampleScale = 700000;
    bench.sim->stallAfterPackets = 1 + bench.sim->previewSamples + 1 + 3;
    QTest::mouseClick(bench.button("additionalTracePushButton"), Qt::LeftButton);
    const Device &device = bench.panel->device;
    QVERIFY(QTest::qWaitFor(
        [&] {
            return bench.list()->readingTrace() && device.replyState == Device::SAMPLE_BLOCK
                && device.progress == 499;
        },
        kWaitMs));
    AbstractTrace *member = bench.list()->readingTrace();

    // Meanwhile the main trace is chosen and the Delete key pressed: it stays, and the user is
    // told why.
    QVERIFY(bench.clickEntry(main));
    systemKeyClick(&window, Qt::Key_Delete);
    QCOMPARE(prompts.kinds(), QStringList {"warning"});
    QCOMPARE(prompts.asked.at(0).title, QStringLiteral("Удаление трассы"));
    QVERIFY(bench.list()->traces.contains(main->id));
    QCOMPARE(bench.list()->readingTrace(), member);
    QCOMPARE(main->additionalTraces.size(), 2);

    // The link goes: the member is kept apart, the user told at once.
    prompts.asked.clear();
    bench.sim->dropLine();
    QVERIFY(bench.waitReadDone(3));
    QCOMPARE(prompts.kinds(), QStringList {"warning"});
    QCOMPARE(prompts.asked.at(0).title, QStringLiteral("Запись прервана"));
    const QString told = prompts.asked.at(0).text;
    const QString mainName = bench.list()->entryName(main);
    QVERIFY2(told.contains(QStringLiteral("отсчётов получено: 499 из 1000")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("В семейство трассы «%1» она не вошла").arg(mainName)),
             qPrintable(told));
    QCOMPARE(main->additionalTraces.size(), 1);
    QVERIFY(member->cut.has_value());
    QVERIFY(member->filePath() != path);
    QVERIFY(member->filePath().endsWith(QStringLiteral("_прервана_499_из_1000.txt")));
    QVERIFY(told.contains(member->filePath()));
    {
        ReadBackTrace back(member->filePath());
        QCOMPARE(back.trace.rawData->at(0).size(), 499);
        QCOMPARE(back.trace.additionalTraces.size(), 0);
    }
    QTreeWidgetItem *entry = bench.list()->itemForTrace(member->id);
    QVERIFY(entry && entry->parent());
    QVERIFY2(entry->text(0).endsWith(QStringLiteral("(прервана: 499 из 1000)")),
             qPrintable(entry->text(0)));
    // The family's file and values are those of its two whole members, as before.
    QCOMPARE(headerValues(path, "point_count"), (QStringList {"1000", "1000"}));
    QVERIFY(bench.clickEntry(main));
    QVERIFY(bench.waitReadDone(3));
    QCOMPARE(bench.table(), two);
    QCOMPARE(bench.table(), fileValues(path));

    // The instrument back: the next additional trace joins the family whole.
    prompts.asked.clear();
    bench.sim->stallAfterPackets = -1;
    QVERIFY(bench.sim->restoreLine());
    QVERIFY(bench.ready());
    QVERIFY(bench.record("additionalTracePushButton", 4));
    QCOMPARE(main->additionalTraces.size(), 2);
    QCOMPARE(headerValues(path, "point_count"), (QStringList {"1000", "1000", "1000"}));
    QVERIFY(bench.clickEntry(main));
    QVERIFY(bench.waitReadDone(4));
    const QMap<QString, QString> three = bench.table();
    QVERIFY(three != two);
    QCOMPARE(three, fileValues(path));
    QCOMPARE(prompts.kinds(), QStringList());

    const GrabResult grab = grabWindow(&window, QStringLiteral("family_without_cut_member"));
    VERIFY_GRAB(grab);
}

// A family of two 4 mm traces at the 0.8 mm cut-off and a 2 mm additional trace: the short
// trace says it is too short in its own row, and the family's values are the mean and spread of
// the two long traces alone, in the table, in the report and after the file is opened again.
void TestMainWindowFamily::shortMemberLeavesTheFamilyValues()
{
    MainWindowBench bench(SimulatedInstrument::Profilometer, QStringLiteral("Семейство_короткое"),
                          [](Settings &s) {
                              familySettings(s);
                              s.device.trace_length = 4;
                          });
    QVERIFY(bench.sim->isValid());
    // Sines of 80 µm (20 samples) about a level line, a count 0.01 µm: a sine of amplitude A has
    // Ra = 2A/π, what the sampling, the filters and the mean lines of the sampling lengths make
    // of it within a few per cent.
    bench.sim->sampleScale = 1000000;
    const auto sine = [](double amplitude) {
        return [amplitude](int i) {
            return static_cast<quint16>(std::lround(20000 + amplitude * std::sin(M_PI * i / 10)));
        };
    };
    const auto sineRa = [](double amplitude) {
        return 2.0 * amplitude * 0.01 / M_PI;
    };
    MainWindow &window = *bench.window;
    ScriptedPrompts prompts;
    QVERIFY(bench.connected());
    // Two traces of 1000 samples 4 µm apart: 4 mm. Each one's own Ra is what its row shows
    // while it stands alone.
    bench.sim->profileSteps = 250;
    bench.sim->blockSample = sine(1000);
    QVERIFY(bench.record("startTraceButton", 1));
    auto *main = static_cast<ProfileTrace *>(bench.list()->traces.first());
    QVERIFY(bench.clickEntry(main));
    const double mainRa = bench.table().value("Ra").toDouble();
    COMPARE_REL(mainRa, sineRa(1000), 0.05);
    bench.sim->blockSample = sine(1400);
    QVERIFY(bench.record("additionalTracePushButton", 2));
    QVERIFY(bench.clickEntry(main->additionalTraces.at(0)));
    const double secondRa = bench.table().value("Ra").toDouble();
    COMPARE_REL(secondRa, sineRa(1400), 0.05);
    // 2 µm apart: 2 mm, and a sine of its own far higher than the others.
    bench.sim->profileSteps = 500;
    bench.sim->blockSample = sine(3000);
    QVERIFY(bench.record("additionalTracePushButton", 3));
    QCOMPARE(main->additionalTraces.size(), 2);
    const QString path = main->filePath();
    QVERIFY(bench.clickEntry(main->additionalTraces.at(1)));
    QCOMPARE(bench.table().value("Ra"), kTooShortTraceText);

    // The family: mean and population spread of the two long traces' own values (shown with
    // three decimals, so known to half a thousandth).
    const double mean = (mainRa + secondRa) / 2;
    const double spread = std::abs(secondRa - mainRa) / 2;
    const auto checkFamily = [&](const QString &text) {
        const QRegularExpressionMatch parts
            = QRegularExpression(QStringLiteral("^(.+)±(.+)\\((.+)%\\)$")).match(text);
        QVERIFY2(parts.hasMatch(), qPrintable(text));
        COMPARE_TOL(parts.captured(1).toDouble(), mean, 0.0, 0.0015);
        COMPARE_TOL(parts.captured(2).toDouble(), spread, 0.0, 0.0015);
        COMPARE_TOL(parts.captured(3).toDouble(), spread / mean * 100, 0.0, 0.03);
    };
    QVERIFY(bench.clickEntry(main));
    const QMap<QString, QString> family = bench.table();
    checkFamily(family.value("Ra"));
    if (QTest::currentTestFailed())
        return;
    // The report says the same.
    const QMap<QString, QString> report = window.profileWindow()->reportData(main);
    QCOMPARE(report.value(QStringLiteral("param[0].name")), QStringLiteral("Ra"));
    QCOMPARE(report.value(QStringLiteral("param[0].value")),
             family.value("Ra") + QStringLiteral(" мкм"));

    // Second step: the family's file opened again from the menu gives the same values.
    ProfileTrace *reopened = reopenFamily(bench, prompts, path, main, 6);
    QVERIFY(reopened);
    QCOMPARE(reopened->filePath(), path);
    QCOMPARE(reopened->additionalTraces.size(), 2);
    QVERIFY(bench.clickEntry(reopened));
    QCOMPARE(bench.table(), family);
    QVERIFY(bench.clickEntry(reopened->additionalTraces.at(1)));
    QCOMPARE(bench.table().value("Ra"), kTooShortTraceText);

    const GrabResult grab = grabWindow(&window, QStringLiteral("family_with_a_short_member"));
    VERIFY_GRAB(grab);
}

GUI_TEST_MAIN(TestMainWindowFamily)
#include "tst_MainWindowFamily.moc"
