// The example files a new user opens first (examples/make_examples.py, README "First steps"),
// made by their script and opened through the program's window, each showing what the README
// says it shows. Every expected value comes from how the file was made, not from the program:
// a sine's Ra is 2A/pi, the shaft's land and collar lie 1 mm apart, the drawing is the shaft's.

#include "MainWindow.h"
#include "contour/ContourAnalisisWidget.h"
#include "contour/MeasurementTreeWidget.h"
#include "core/ProfileTrace.h"
#include "dataproviders/DataProvider.h"
#include "device/DevicePort.h"
#include "measurements/ui/ComparePlaneDXF.h"
#include "measurements/ui/Measurement.h"
#include "measurements/ui/MeasurementsManager.h"
#include "measurements/ui/ReperPoint.h"
#include "platform/DialogRunner.h"
#include "plot/AdaptiveCurve.h"
#include "plot/Plot.h"
#include "profile/ProfileAnalisisWidget.h"
#include "profile/TraceGraphsHolder.h"
#include "profile/TraceList.h"
#include "support/TempSettings.h"
#include "support/TestSupport.h"
#include "support/gui/GuiTest.h"
#include "support/gui/MainWindowBench.h"
#include "support/gui/PlotDriver.h"
#include "support/gui/ScriptedPrompts.h"
#include "support/gui/WindowGrab.h"
#include "traceprocessing/TraceRoad.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QThreadPool>
#include <QTreeWidget>

#include <cmath>

using namespace testsupport;

namespace {

constexpr int kWaitMs = MainWindowBench::kWaitMs;

// How the examples were made (examples/make_examples.py). A sine's Ra is 2A/pi; the program
// takes it as the standard has it, from the deviations from each sampling length's own mean line,
// after the short-wave filter: that line leans a little on a sine of a few dozen periods to the
// length, and leaves Ra some tenths of a per cent below 2A/pi (kRaLoss at the most).
constexpr double kRaLoss = 0.01;
// The family: Ra of the main trace and of its two additional traces, 5.6 mm each.
const double kFamilyRa[] = {1.0, 0.8, 1.2};
// The long profile: 10^6 points, Ra 0.5 um.
constexpr int kLongPoints = 1000000;
constexpr double kLongRa = 0.5;
// The shaft lies 1.5 mm along and 12 mm up from its drawing; its land is 4 mm high, its collar
// 5 mm, the top of the chamfer at (7, 5) in the drawing.
constexpr double kShiftX = 1.5;
constexpr double kShiftY = 12.0;
// The roughness sensor's contour: Ra 1.08 um.
constexpr double kContourRa = 1.08;

QString examplesFolder()
{
    return QDir::current().filePath(QStringLiteral("examples"));
}

QString example(const char *name)
{
    return QDir(examplesFolder()).filePath(QString::fromLatin1(name));
}

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The value is the sine's Ra within the standard's loss.
bool nearRa(double value, double constructed)
{
    return value <= constructed && value >= constructed * (1.0 - kRaLoss);
}

// A family's value as the table writes it, "mean±spread(per cent%)", against the members' Ra:
// the mean and the population spread of the members, each member within the standard's loss.
bool familyValueFits(const QString &text, const double (&members)[3])
{
    const QRegularExpression pattern(
        QStringLiteral("^(\\d+\\.\\d{3})±(\\d+\\.\\d{3})\\((\\d+\\.\\d{2})%\\)$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    double mean = 0.0;
    for (double v : members)
        mean += v / 3.0;
    double squares = 0.0;
    for (double v : members)
        squares += (v - mean) * (v - mean);
    const double sigma = std::sqrt(squares / 3.0);
    const double shownMean = match.captured(1).toDouble();
    const double shownSigma = match.captured(2).toDouble();
    const double shownPercent = match.captured(3).toDouble();
    return nearRa(shownMean, mean + 0.0005)
        && std::abs(shownSigma - sigma) <= sigma * kRaLoss + 0.0005
        && std::abs(shownPercent - sigma / mean * 100.0) <= 0.05;
}

// The main window shown at an operator's size on fresh settings.
struct ShownMainWindow
{
    ShownMainWindow()
    {
        window.resize(1600, 1000);
        window.show();
        exposed = QTest::qWaitForWindowExposed(&window);
    }
    // "Файл" → "Открыть трассу" with the mouse, the example chosen in the file dialog; true once
    // the read has ended with that many traces listed and evaluated.
    bool open(const char *name, int traces)
    {
        return openTraceFileWithTheMouse(window, prompts, example(name), traces, kWaitMs);
    }
    // The parameter table of the selected trace: name to value.
    QString tableValue(const QString &name)
    {
        auto *params = window.findChild<QTreeWidget *>(QStringLiteral("paramsListTreeWidget"));
        for (int i = 0; i < params->topLevelItemCount(); ++i) {
            if (params->topLevelItem(i)->text(0) == name)
                return params->topLevelItem(i)->text(1);
        }
        return QString();
    }
    QString lengthText()
    {
        return window.findChild<QLabel *>(QStringLiteral("traceLengthValuLabel"))->text();
    }
    // "В ИЗМЕРЕНИЯ": the measuring tab that opens, driven with the mouse.
    ContourAnalisisWidget *toMeasurement()
    {
        window.profileWindow()->findChild<QAction *>("actionToMeasurement")->trigger();
        auto *tab = qobject_cast<ContourAnalisisWidget *>(
            window.findChild<QTabWidget *>("tabWidget")->currentWidget());
        if (tab)
            tab->manager()->reperPoints()->setCursorMover([](const QPoint &) {});
        return tab;
    }

    TempSettings settings;
    MainWindow window;
    ScriptedPrompts prompts;
    bool exposed = false;
};

// The display unit chosen in the settings window, which closes with OK.
void changeUnit(MainWindow &window, int unit)
{
    DialogInterceptor interceptor([unit](QDialog *dialog) {
        dialog->findChild<QComboBox *>("axisUnit")->setCurrentIndex(unit);
        dialog->accept();
    });
    window.findChild<QAction *>("actionSettings")->trigger();
}

void chooseTool(ContourAnalisisWidget *tab, const char *action, const char *button)
{
    tab->findChild<QAction *>(action)->setChecked(true);
    tab->findChild<QPushButton *>(button)->click();
}

QPointF pointOf(const QCPCurve *curve, int index)
{
    const QCPCurveData &d = *(curve->data()->constBegin() + index);
    return QPointF(d.key, d.value);
}

// The index of the curve's point nearest to x.
int indexAt(const QCPCurve *curve, double x)
{
    int best = 0;
    for (int i = 0; i < curve->dataCount(); ++i) {
        if (std::abs(pointOf(curve, i).x() - x) < std::abs(pointOf(curve, best).x() - x))
            best = i;
    }
    return best;
}

// A drag along the curve from point `from` to point `to`.
void dragAlong(PlotDriver &driver, const QCPCurve *curve, int from, int to)
{
    QVector<QPointF> path;
    for (int s = 1; s <= 8; ++s)
        path << pointOf(curve, from + (to - from) * s / 8);
    driver.drag(pointOf(curve, from), path);
}

} // namespace

class tst_MainWindowExamples : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void familyShowsItsRa();
    void longProfileIsDrawnWhole();
    void shaftMeasuredAndItsDrawingFitted();
    void roughnessSensorContourGivesItsRa();
    void panelShowsTheSelectedTrace();
};

void tst_MainWindowExamples::initTestCase()
{
    // No instrument: the device panel's port search finds nothing.
    qputenv(DevicePort::kPortsVariable, QByteArray("/nonexistent/tty-of-the-test"));
    // The examples made as the README says, by their script.
    QProcess script;
    script.start(QStringLiteral("python3"), {QStringLiteral(EXAMPLES_SCRIPT), examplesFolder()});
    QVERIFY2(script.waitForFinished(120000), qPrintable(script.errorString()));
    QVERIFY2(script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0,
             script.readAllStandardError().constData());
    for (const char *name : {"profile-family.txt", "profile-long.txt", "shaft-contour.txt",
                             "shaft.dxf", "roughness-contour.txt"})
        QVERIFY2(QFileInfo(example(name)).size() > 0, name);
}

// The profile with its family: Ra as the family's mean and spread, the trace 5.6 mm long; in
// micrometres the length follows and Ra stays.
void tst_MainWindowExamples::familyShowsItsRa()
{
    ShownMainWindow shown;
    QVERIFY(shown.exposed);
    QVERIFY(shown.open("profile-family.txt", 3));
    TraceList *list = shown.window.profileWindow()->traceList();
    AbstractTrace *main = list->traces.first();
    QVERIFY(clickTraceEntry(*list, main));
    const QString ra = shown.tableValue(QStringLiteral("Ra"));
    QVERIFY2(familyValueFits(ra, kFamilyRa), qPrintable(ra));
    QCOMPARE(shown.lengthText(), QStringLiteral("5.600 мм"));
    // The parameter table shows its three columns whole, the unit's header too.
    auto *params = shown.window.findChild<QTreeWidget *>(QStringLiteral("paramsListTreeWidget"));
    QHeaderView *header = params->header();
    QCOMPARE(header->model()->headerData(2, Qt::Horizontal).toString(),
             QStringLiteral("Ед. измерения"));
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(header->sectionSize(i) >= header->sectionSizeHint(i),
                 qPrintable(QStringLiteral("%1: %2 < %3")
                                .arg(i)
                                .arg(header->sectionSize(i))
                                .arg(header->sectionSizeHint(i))));
        QVERIFY2(header->sectionViewportPosition(i) + header->sectionSize(i)
                     <= params->viewport()->width(),
                 qPrintable(QString::number(i)));
    }
    VERIFY_GRAB(grabWindow(&shown.window, "example_family"));

    changeUnit(shown.window, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!shown.window.profileWindow()->traceRoad()->evaluationPending(nullptr),
                             kWaitMs);
    QCOMPARE(shown.lengthText(), QStringLiteral("5600.000 мкм"));
    QCOMPARE(shown.tableValue(QStringLiteral("Ra")), ra);
    VERIFY_GRAB(grabWindow(&shown.window, "example_family_micrometres"));
}

// The long profile: every point on the (thinned) curve, Ra of its sine.
void tst_MainWindowExamples::longProfileIsDrawnWhole()
{
    ShownMainWindow shown;
    QVERIFY(shown.exposed);
    QVERIFY(shown.open("profile-long.txt", 1));
    ProfileAnalisisWidget *profile = shown.window.profileWindow();
    AbstractTrace *trace = profile->traceList()->traces.first();
    QVERIFY(clickTraceEntry(*profile->traceList(), trace));
    TraceGraphsHolder *holder = profile->graphHolders().value(trace->id);
    QVERIFY(holder);
    QTRY_VERIFY_WITH_TIMEOUT(!holder->rebuildPending(), kWaitMs);
    QCOMPARE(holder->curve->pointCount(), kLongPoints);
    const QString ra = shown.tableValue(QStringLiteral("Ra"));
    QVERIFY2(nearRa(ra.toDouble(), kLongRa + 0.0005), qPrintable(ra));
    QCOMPARE(shown.lengthText(), QStringLiteral("40.000 мм"));
    VERIFY_GRAB(grabWindow(&shown.window, "example_long_profile"));
}

// The shaft: the step from the land to the collar is 1 mm; its drawing, laid on after two
// picks, lies on the contour.
void tst_MainWindowExamples::shaftMeasuredAndItsDrawingFitted()
{
    ShownMainWindow shown;
    QVERIFY(shown.exposed);
    QVERIFY(shown.open("shaft-contour.txt", 1));
    ContourAnalisisWidget *tab = shown.toMeasurement();
    QVERIFY(tab);
    PlotDriver driver(tab->plot());
    QCPCurve *contour = tab->traceCurves().at(0);

    // The vertical distance: a point of the land, a point of the collar, the label.
    chooseTool(tab, "actionDistance", "pushButtonVerticalDistance");
    const QPointF land = pointOf(contour, indexAt(contour, kShiftX + 3.0));
    const QPointF collar = pointOf(contour, indexAt(contour, kShiftX + 10.0));
    QCOMPARE(land.y(), kShiftY + 4.0);
    QCOMPARE(collar.y(), kShiftY + 5.0);
    for (const QPointF &p : {land, collar, QPointF(kShiftX + 8.0, kShiftY + 6.0)}) {
        driver.move(p.x(), p.y());
        driver.click(p.x(), p.y());
    }
    QTreeWidgetItem *lengths = tab->measurementTree()->topLevelItem(0);
    QCOMPARE(lengths->childCount(), 1);
    QCOMPARE(lengths->child(0)->text(1), QStringLiteral("1.0000мм"));

    // The drawing: its file, the contour's corner at the top of the chamfer, then the drawing's.
    shown.prompts.answers << example("shaft.dxf");
    chooseTool(tab, "actionDXF", "pushButtonDXFPlane");
    driver.click(kShiftX + 20.0, kShiftY + 2.0);
    auto *drawing = dynamic_cast<ComparePlaneDXF *>(tab->manager()->currentMeasurement());
    QVERIFY(drawing);
    const QPointF corner = pointOf(contour, indexAt(contour, kShiftX + 7.0));
    driver.move(corner.x(), corner.y());
    driver.click(corner.x(), corner.y());
    driver.move(7.0, 5.0);
    driver.click(7.0, 5.0);
    QTRY_VERIFY_WITH_TIMEOUT(drawing->isFinished(), kWaitMs);
    QVERIFY(drawing->comparisonDrawing());
    // Every point of the contour off the groove's edges and the chamfer's foot, where the tip
    // cannot follow the drawing's sharp corners, lies on the drawing.
    double farthest = 0.0;
    for (int i = 0; i < contour->dataCount(); i += 7) {
        const QPointF p = pointOf(contour, i);
        const double x = p.x() - kShiftX;
        if (std::abs(x - 6.0) < 0.1 || std::abs(x - 14.0) < 0.1 || std::abs(x - 17.0) < 0.1
            || std::abs(x - 22.577) < 0.1)
            continue;
        farthest = std::max(farthest, distanceToDrawing(tab->plot(), p.x(), p.y()));
    }
    QVERIFY2(farthest < 0.002, qPrintable(QString::number(farthest)));

    // The deviation from the drawing along the collar is nothing.
    chooseTool(tab, "actionDXF", "pushButtonErrorPlane");
    dragAlong(driver, contour, indexAt(contour, kShiftX + 17.5), indexAt(contour, kShiftX + 21.5));
    driver.move(kShiftX + 19.5, kShiftY + 6.0);
    driver.click(kShiftX + 19.5, kShiftY + 6.0);
    Measurement *deviation = tab->manager()->measurementList().back();
    QCOMPARE(deviation->type(), int(ERROR_PLANE));
    QVERIFY(deviation->isFinished() && deviation->hasValue());
    QVERIFY2(deviation->value() < 0.001, qPrintable(deviation->valueText()));
    VERIFY_GRAB(grabWindow(&shown.window, "example_shaft"));
}

// The contour of the roughness sensor, after the shaft as the README has it: with the shaft still
// ticked the hand-over is refused and says what to do; with the shaft unticked, Ra over two
// millimetres of it.
void tst_MainWindowExamples::roughnessSensorContourGivesItsRa()
{
    ShownMainWindow shown;
    QVERIFY(shown.exposed);
    QVERIFY(shown.open("shaft-contour.txt", 1));
    QVERIFY(shown.open("roughness-contour.txt", 2));
    TraceList *list = shown.window.profileWindow()->traceList();
    AbstractTrace *shaft = list->traces.first();
    QCOMPARE(list->traces.last()->type, int(CONTOURPROF));
    QVERIFY(!shown.toMeasurement());
    QCOMPARE(shown.prompts.kinds(), (QStringList {"open", "open", "critical"}));
    const QString refusal = shown.prompts.asked.last().text;
    QVERIFY2(refusal.startsWith(QStringLiteral("Нельзя проводить измерения разных типов трасс. "))
                 && refusal.contains(QStringLiteral("«shaft-contour»"))
                 && refusal.contains(QStringLiteral("Снимите в списке «ТРАССЫ» флажки")),
             qPrintable(refusal));
    list->itemForTrace(shaft->id)->setCheckState(0, Qt::Unchecked);
    ContourAnalisisWidget *tab = shown.toMeasurement();
    QVERIFY(tab);
    QCOMPARE(tab->traceCurves().size(), 1);
    PlotDriver driver(tab->plot());
    QCPCurve *contour = tab->traceCurves().at(0);
    chooseTool(tab, "actionR", "pushButtonCalculateRA");
    dragAlong(driver, contour, indexAt(contour, 1000.0 / 1000.0),
              indexAt(contour, 3000.0 / 1000.0));
    const QPointF label = pointOf(contour, indexAt(contour, 2.0));
    driver.move(label.x(), label.y() - 0.002);
    driver.click(label.x(), label.y() - 0.002);
    Measurement *ra = tab->manager()->measurementList().back();
    QCOMPARE(ra->type(), int(RA));
    QVERIFY(ra->isFinished() && ra->hasValue());
    QVERIFY2(ra->valueText().endsWith(QStringLiteral("мкм")), qPrintable(ra->valueText()));
    // The stretch holds two sampling lengths of 0.8 mm: the leaning mean lines take up to 2 %.
    QVERIFY2(ra->value() <= kContourRa && ra->value() >= kContourRa * (1.0 - 2 * kRaLoss),
             qPrintable(ra->valueText()));
    VERIFY_GRAB(grabWindow(&shown.window, "example_roughness_contour"));
}

// The panel beside the trace list shows the figures of the trace selected with the mouse, and
// none of another: the family's speed, cut-off, length and Ra; the shaft's length alone (a
// contour records no speed and has no cut-off or profile parameters, so neither the "Фильтр"
// box nor the table is offered); the family's cut-off chosen again takes effect; with no trace
// selected the panel shows nothing.
void tst_MainWindowExamples::panelShowsTheSelectedTrace()
{
    // A copy of the family, whose file the new cut-off goes into.
    QFile::remove(example("family-of-the-panel.txt"));
    QVERIFY(QFile::copy(example("profile-family.txt"), example("family-of-the-panel.txt")));
    ShownMainWindow shown;
    QVERIFY(shown.exposed);
    QVERIFY(shown.open("family-of-the-panel.txt", 3));
    QVERIFY(shown.open("shaft-contour.txt", 4));
    TraceList *list = shown.window.profileWindow()->traceList();
    AbstractTrace *family = list->traces.first();
    AbstractTrace *shaft = list->traces.last();
    QCOMPARE(shaft->type, int(CONTOUR));
    const auto visible = [&shown](const char *name) {
        auto *widget = shown.window.findChild<QWidget *>(QString::fromLatin1(name));
        return widget && widget->isVisible();
    };
    const auto text = [&shown](const char *name) {
        return shown.window.findChild<QLabel *>(QString::fromLatin1(name))->text();
    };
    auto *filter = shown.window.findChild<QComboBox *>(QStringLiteral("filterComboBox"));

    QVERIFY(clickTraceEntry(*list, family));
    QCOMPARE(filter->currentText(), QStringLiteral("0.8 мм"));
    QCOMPARE(text("speedValueLable"), QStringLiteral("0.5 мм/с"));
    QCOMPARE(shown.lengthText(), QStringLiteral("5.600 мм"));
    const QString ra = shown.tableValue(QStringLiteral("Ra"));
    QVERIFY2(familyValueFits(ra, kFamilyRa), qPrintable(ra));

    // The shaft: traced over 30 mm, less the 20 µm its smoothing (of the tip radius) takes off
    // its ends; nothing of the family's.
    QVERIFY(clickTraceEntry(*list, shaft));
    QVERIFY(visible("traceLengthValuLabel") && visible("traceLenghtLabel"));
    QCOMPARE(shown.lengthText(), QStringLiteral("29.980 мм"));
    for (const char *name :
         {"filterComboBox", "filterLabel", "speedLable", "speedValueLable", "paramsListTreeWidget"})
        QVERIFY2(!visible(name), name);
    VERIFY_GRAB(grabWindow(&shown.window, "panel_of_the_shaft"));

    // The family again, its cut-off chosen with the mouse: the parameters follow and the file
    // holds it.
    QVERIFY(clickTraceEntry(*list, family));
    QCOMPARE(shown.lengthText(), QStringLiteral("5.600 мм"));
    QCOMPARE(shown.tableValue(QStringLiteral("Ra")), ra);
    QVERIFY(chooseTraceFilter(*list, QStringLiteral("2.5 мм"), kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(!shown.window.profileWindow()->traceRoad()->evaluationPending(nullptr),
                             kWaitMs);
    QCOMPARE(static_cast<ProfileTrace *>(family)->cutOff(), 2500.0);
    QTRY_VERIFY_WITH_TIMEOUT(shown.tableValue(QStringLiteral("Ra")) != ra, kWaitMs);
    QVERIFY(fileText(family->filePath()).contains(QStringLiteral("filter:2500")));

    // In micrometres the shaft's length follows. The shaft deleted from its entry's menu: the
    // list selects the family, and the panel shows the family's figures; the family deleted as
    // well, nothing is selected and the panel shows nothing.
    changeUnit(shown.window, 1);
    QVERIFY(clickTraceEntry(*list, shaft));
    QCOMPARE(shown.lengthText(), QStringLiteral("29980.000 мкм"));
    QVERIFY(!visible("paramsListTreeWidget"));
    auto *tree = list->findChild<QTreeWidget *>(QStringLiteral("tracesListTreeWidget"));
    const auto deleteFromMenu = [&](const AbstractTrace *trace) {
        const QPoint at = tree->visualItemRect(list->itemForTrace(trace->id)).center();
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        shown.prompts.answers << QStringLiteral("Удалить трассу");
        QApplication::sendEvent(tree->viewport(), &menu);
    };
    deleteFromMenu(shaft);
    QTRY_COMPARE_WITH_TIMEOUT(list->traces.size(), 3, kWaitMs);
    QCOMPARE(list->selectedTrace, family);
    QCOMPARE(shown.lengthText(), QStringLiteral("5600.000 мкм"));
    QCOMPARE(filter->currentText(), QStringLiteral("2.5 мм"));
    QVERIFY(visible("paramsListTreeWidget") && visible("speedValueLable"));
    deleteFromMenu(family);
    QTRY_VERIFY_WITH_TIMEOUT(list->traces.isEmpty(), kWaitMs);
    QVERIFY(!list->selectedTrace);
    for (const char *name :
         {"traceLengthValuLabel", "filterComboBox", "speedValueLable", "paramsListTreeWidget"})
        QVERIFY2(!visible(name), name);
}

GUI_TEST_MAIN(tst_MainWindowExamples)
#include "tst_MainWindowExamples.moc"
