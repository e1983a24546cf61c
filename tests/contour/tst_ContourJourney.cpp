// The operator's road from a trace file to a printed measurement protocol: open the contour,
// choose a tool, measure with the mouse, see the results in the tree, write the protocol.
#include "MainWindow.h"
#include "contour/ContourAnalisisWidget.h"
#include "contour/MeasurementTreeWidget.h"
#include "core/ContourTrace.h"
#include "core/TraceFileWriter.h"
#include "dataproviders/FileDataProvider.h"
#include "measurements/ui/ClickDistaceMeasurement.h"
#include "measurements/ui/ComparePlaneDXF.h"
#include "measurements/ui/ErrorGraph.h"
#include "measurements/ui/ErrorMeasurement.h"
#include "measurements/ui/Measurement.h"
#include "measurements/ui/MeasurementFactory.h"
#include "measurements/ui/MeasurementsManager.h"
#include "measurements/ui/ReperPoint.h"
#include "platform/DialogRunner.h"
#include "plot/AdaptiveCurve.h"
#include "plot/Plot.h"
#include "profile/ProfileAnalisisWidget.h"
#include "support/ProviderSignalLog.h"
#include "support/ReferenceFits.h"
#include "support/TempSettings.h"
#include "support/TestSupport.h"
#include "support/gui/DeviationRooms.h"
#include "support/gui/GuiTest.h"
#include "support/gui/HeldFit.h"
#include "support/gui/ModalAnswerer.h"
#include "support/gui/PlotDriver.h"
#include "support/gui/RecordingDesktop.h"
#include "support/gui/ScriptedPrompts.h"
#include "support/gui/WindowGrab.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QThreadPool>
#include <QToolBar>

#include <atomic>
#include <cmath>
#include <memory>

using namespace testsupport;

namespace {

// A native contour file of a step: 2 mm high up to x = 5 mm, 5 mm high after it, a point every
// 0.1 mm (the file holds micrometres), shifted up by lift millimetres.
QString writeStepFile(const QString &path, double lift, const QString &author)
{
    TData columns(3);
    for (int i = 0; i <= 100; ++i) {
        columns[0].append(i * 100.0);
        columns[1].append((i < 50 ? 2000.0 : 5000.0) + lift * 1000.0);
        columns[2].append(0.0);
    }
    ContourTrace trace(columns);
    trace.setType(CONTOUR);
    trace.controllerName = author;
    trace.creationDate = QDateTime(QDate(2025, 4, 1), QTime(10, 30, 0));
    if (!writeTraceFile(path, &trace))
        return QString();
    return path;
}

// The same step tilted by degrees about the origin (the part lay askew on the table).
QString writeTiltedStepFile(const QString &path, double lift, double degrees)
{
    const double a = degrees * M_PI / 180.0;
    TData columns(3);
    for (int i = 0; i <= 100; ++i) {
        const double x = i * 100.0;
        const double y = (i < 50 ? 2000.0 : 5000.0) + lift * 1000.0;
        columns[0].append(x * std::cos(a) - y * std::sin(a));
        columns[1].append(x * std::sin(a) + y * std::cos(a));
        columns[2].append(0.0);
    }
    ContourTrace trace(columns);
    trace.setType(CONTOUR);
    trace.controllerName = QStringLiteral("Иванов");
    trace.creationDate = QDateTime(QDate(2025, 4, 2), QTime(9, 0, 0));
    if (!writeTraceFile(path, &trace))
        return QString();
    return path;
}

// The drawing of the step as it was recorded (millimetres), untilted.
const char kStepDrawing[] = "0\nSECTION\n2\nENTITIES\n"
                            "0\nLINE\n8\n0\n10\n0\n20\n2\n11\n4.9\n21\n2\n"
                            "0\nLINE\n8\n0\n10\n4.9\n20\n2\n11\n5\n21\n5\n"
                            "0\nLINE\n8\n0\n10\n5\n20\n5\n11\n10\n21\n5\n"
                            "0\nENDSEC\n0\nEOF\n";

// The same drawing half a millimetre higher: it matches the contour only once it is placed.
const char kRaisedStepDrawing[] = "0\nSECTION\n2\nENTITIES\n"
                                  "0\nLINE\n8\n0\n10\n0\n20\n2.5\n11\n4.9\n21\n2.5\n"
                                  "0\nLINE\n8\n0\n10\n4.9\n20\n2.5\n11\n5\n21\n5.5\n"
                                  "0\nLINE\n8\n0\n10\n5\n20\n5.5\n11\n10\n21\n5.5\n"
                                  "0\nENDSEC\n0\nEOF\n";

QString writeDrawing(const QDir &folder, const QString &name, const char *text)
{
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
        return QString();
    return QFileInfo(file).absoluteFilePath();
}

QPointF pointOf(const QCPCurve *curve, int index)
{
    const QCPCurveData &d = *(curve->data()->constBegin() + index);
    return QPointF(d.key, d.value);
}

// A native contour file (micrometres) of the points given in millimetres.
QString writeContourFile(const QString &path, const QVector<QPointF> &millimetres)
{
    TData columns(3);
    for (const QPointF &p : millimetres) {
        columns[0].append(p.x() * 1000.0);
        columns[1].append(p.y() * 1000.0);
        columns[2].append(0.0);
    }
    ContourTrace trace(columns);
    trace.setType(CONTOUR);
    trace.controllerName = QStringLiteral("Иванов");
    trace.creationDate = QDateTime(QDate(2025, 4, 3), QTime(8, 15, 0));
    if (!writeTraceFile(path, &trace))
        return QString();
    return path;
}

// A roof: flanks of slope ±0.75 from (0, 0) and (8, 0) to the apex (4, 3), a point every 20 µm.
QVector<QPointF> roofPoints()
{
    QVector<QPointF> points;
    for (int i = 0; i <= 400; ++i) {
        const double x = i * 0.02;
        points.append(QPointF(x, 0.75 * std::min(x, 8.0 - x)));
    }
    return points;
}

// A roof on a flat: y = 0 up to x = 2 and from x = 6 mm, flanks of slope ±0.75 to the apex
// (4, 1.5), a point every 20 µm.
QVector<QPointF> flatRoofPoints()
{
    QVector<QPointF> points;
    for (int i = 0; i <= 400; ++i) {
        const double x = i * 0.02;
        points.append(QPointF(x, std::max(0.0, 0.75 * std::min(x - 2.0, 6.0 - x))));
    }
    return points;
}

// Four turns of a thread beside the roof, from x = 9 to 13 mm, its axis rising by 0.3 per mm: a
// groove 0.4 mm wide, a flank 0.2, a ridge 0.2, a flank 0.2, 1 mm high; a point every 10 µm.
QVector<QPointF> threadPoints()
{
    QVector<QPointF> points;
    for (int i = 0; i <= 400; ++i) {
        const double x = 9.0 + i * 0.01;
        const double t = x - std::floor(x);
        double h = 0.0;
        if (t >= 0.8)
            h = 1.0 - (t - 0.8) / 0.2;
        else if (t >= 0.6)
            h = 1.0;
        else if (t >= 0.4)
            h = (t - 0.4) / 0.2;
        points.append(QPointF(x, 0.3 * (x - 9.0) + h));
    }
    return points;
}

// Opens the tree's context menu on the row, as a right click does.
void openContextMenu(QTreeWidget *tree, QTreeWidgetItem *item)
{
    const QPoint pos = tree->visualItemRect(item).center();
    QTest::mouseClick(tree->viewport(), Qt::RightButton, Qt::NoModifier, pos);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, tree->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(tree->viewport(), &event);
}

// Reads the file as the profile window does: a file provider fills a contour trace. The provider
// signals from its worker; the test hears of it on its own thread, as the window does.
ContourTrace *openTrace(const QString &path)
{
    auto *trace = new ContourTrace;
    trace->setType(CONTOUR);
    FileDataProvider provider(path);
    const ProviderSignalLog<FileDataProvider> log(provider);
    provider.start(trace);
    if (!QTest::qWaitFor([&log] { return log.finished; }, 10000))
        qWarning("the read did not finish");
    provider.waitForFinished();
    return trace;
}

// What of the tab lies outside the view: curve points, the ends of lines and the boxes of
// labels; an infinite line and the selection marker at the pointer do not count.
QStringList outsideTheView(Plot *plot)
{
    QStringList outside;
    const QCPRange x = plot->xAxis->range();
    const QCPRange y = plot->yAxis->range();
    const QRectF area = plot->axisRect()->rect();
    auto inView = [&](const QPointF &p) {
        return !std::isfinite(p.x()) || !std::isfinite(p.y())
            || (x.contains(p.x()) && y.contains(p.y()));
    };
    for (int c = 0; c < plot->curveCount(); ++c) {
        const QCPCurve *curve = plot->curve(c);
        if (!curve || !curve->visible())
            continue;
        for (const QCPCurveData &d : *curve->data()) {
            if (!inView({d.key, d.value})) {
                outside << QStringLiteral("curve %1 at (%2, %3)").arg(c).arg(d.key).arg(d.value);
                break;
            }
        }
    }
    for (int i = 0; i < plot->itemCount(); ++i) {
        QCPAbstractItem *item = plot->item(i);
        if (!item->visible() || item == plot->selectionMarker()
            || qobject_cast<QCPItemStraightLine *>(item))
            continue;
        if (auto *text = qobject_cast<QCPItemText *>(item)) {
            for (const QCPItemAnchor *corner : {text->topLeft, text->bottomRight}) {
                if (!area.adjusted(-1, -1, 1, 1).contains(corner->pixelPosition()))
                    outside << QStringLiteral("label \"%1\"").arg(text->text());
            }
            continue;
        }
        for (const QCPItemPosition *position : item->positions()) {
            if (position->typeX() == QCPItemPosition::ptPlotCoords && !position->parentAnchor()
                && !inView(position->coords()))
                outside << QStringLiteral("%1 at (%2, %3)")
                               .arg(QString::fromLatin1(item->metaObject()->className()))
                               .arg(position->coords().x())
                               .arg(position->coords().y());
        }
    }
    return outside;
}

// The mean of the signed distances of the curve's points from the line through a and b: the
// line cuts ridges and grooves equally wide where it is 0, and a rigid motion keeps it.
double meanSignedDistance(const QCPCurve *curve, const QPointF &a, const QPointF &b)
{
    const QLineF line(a, b);
    const QPointF normal(-line.dy() / line.length(), line.dx() / line.length());
    double sum = 0.0;
    int n = 0;
    for (const QCPCurveData &d : *curve->data()) {
        sum += (d.key - a.x()) * normal.x() + (d.value - a.y()) * normal.y();
        ++n;
    }
    return n > 0 ? sum / n : 0.0;
}

// A contour window shown on the traces given (it measures its own copies; these are deleted),
// at an operator's size, its reper points leaving the cursor where it is, driven with the mouse.
class ShownContourWindow
{
public:
    explicit ShownContourWindow(const QVector<AbstractTrace *> &traces)
    {
        window.resize(1400, 900);
        window.setTraces(traces);
        qDeleteAll(traces);
        window.show();
        exposed = QTest::qWaitForWindowExposed(&window);
        window.manager()->reperPoints()->setCursorMover([](const QPoint &) {});
        driver = std::make_unique<PlotDriver>(window.plot());
    }

    // A tool chosen: its action checked, its button clicked.
    void choose(const char *action, const char *button)
    {
        window.findChild<QAction *>(action)->setChecked(true);
        window.findChild<QPushButton *>(button)->click();
    }

    ContourAnalisisWidget window {nullptr, false};
    std::unique_ptr<PlotDriver> driver;
    bool exposed = false;
};

// The step, smoothed and compensated for the tip, shown in a contour window, and the drawing of
// the raised step written beside it.
struct StepAndRaisedDrawing
{
    TempSettings settings {[](Settings &s) {
        s.service.is_disabled_gauss_filter = false;
        s.service.is_disabled_radius_elimination = false;
    }};
    QDir scratch = QDir::current();
    QString raised = writeDrawing(scratch, "raised.dxf", kRaisedStepDrawing);
    ShownContourWindow shown {
        {openTrace(writeStepFile(scratch.filePath("step.txt"), 0.0, QStringLiteral("Иванов")))}};
};

// Contours written to the scratch folder (name and points in millimetres), opened in the main
// window through its open dialog and handed over to measurement: the contour tab that opens, or
// null.
ContourAnalisisWidget *
contoursInMeasurement(MainWindow &window, ScriptedPrompts &prompts,
                      const QList<QPair<QString, QVector<QPointF>>> &contours)
{
    const QDir scratch = QDir::current();
    QStringList files;
    for (const auto &contour : contours) {
        files << writeContourFile(scratch.filePath(contour.first), contour.second);
        if (files.last().isEmpty())
            return nullptr;
    }
    ProfileAnalisisWidget *profile = window.profileWindow();
    for (const QString &file : qAsConst(files)) {
        const int before = profile->allTraces().size();
        prompts.answers << file;
        window.openNewTrace();
        if (!QTest::qWaitFor(
                [&] {
                    return profile->allTraces().size() == before + 1
                        && window.menuBar()->isEnabled();
                },
                15000))
            return nullptr;
    }
    profile->findChild<QAction *>("actionToMeasurement")->trigger();
    return qobject_cast<ContourAnalisisWidget *>(
        window.findChild<QTabWidget *>("tabWidget")->currentWidget());
}

// The roof and the thread, as files of a scratch folder name them.
QList<QPair<QString, QVector<QPointF>>> roofAndThread()
{
    return {{QStringLiteral("Крыша.txt"), roofPoints()},
            {QStringLiteral("Резьба.txt"), threadPoints()}};
}

// A tool chosen with the mouse: its action on the tab's tool bar, then its button.
void clickTool(ContourAnalisisWidget *tab, const char *action, const char *button)
{
    auto *toolBar = tab->findChild<QToolBar *>("toolBar");
    QTest::mouseClick(toolBar->widgetForAction(tab->findChild<QAction *>(action)), Qt::LeftButton);
    QTest::mouseClick(tab->findChild<QPushButton *>(button), Qt::LeftButton);
}

// The display unit chosen in the settings window, which the main window opens and closes with OK.
void changeUnit(MainWindow &window, int unit)
{
    DialogInterceptor interceptor([unit](QDialog *dialog) {
        dialog->findChild<QComboBox *>("axisUnit")->setCurrentIndex(unit);
        dialog->accept();
    });
    window.findChild<QAction *>("actionSettings")->trigger();
}

// A measuring tab of the main window driven as the operator drives it: tools chosen with the
// mouse, distances measured with clicks, the values of a tree group read, and protocols written
// with Ctrl+P through the save dialog into the scratch folder.
struct TabDriver
{
    TabDriver(MainWindow &window, ScriptedPrompts &prompts, ContourAnalisisWidget *tab)
        : window(window)
        , prompts(prompts)
        , tab(tab)
        , driver(tab->plot())
    {
        // The test does not move the pointer of the machine it runs on.
        tab->manager()->reperPoints()->setCursorMover([](const QPoint &) {});
    }

    void choose(const char *action, const char *button) { clickTool(tab, action, button); }

    // A distance of the tool from a to b, its label placed at label.
    Measurement *measure(const char *button, const QPointF &a, const QPointF &b,
                         const QPointF &label)
    {
        choose("actionDistance", button);
        for (const QPointF &p : {a, b, label}) {
            driver.move(p.x(), p.y());
            driver.click(p.x(), p.y());
        }
        return tab->manager()->currentMeasurement();
    }

    QString status() const { return tab->findChild<QStatusBar *>("statusbar")->currentMessage(); }

    // The value texts of the tree group's rows.
    QStringList values(int group) const
    {
        const QTreeWidgetItem *row = tab->measurementTree()->topLevelItem(group);
        QStringList texts;
        for (int i = 0; i < row->childCount(); ++i)
            texts << row->child(i)->text(1);
        return texts;
    }

    // The protocol written now, as its page reads; empty when none was written and opened.
    QString printProtocol()
    {
        const QString path
            = QDir::current().filePath(QStringLiteral("protocol%1").arg(++protocols));
        prompts.answers << path;
        RecordingDesktop desktop;
        windowKeyPress(&window, Qt::Key_P, Qt::ControlModifier);
        windowKeyRelease(&window, Qt::Key_P, Qt::ControlModifier);
        QFile file(path + ".html");
        if (desktop.opened != QStringList {path + ".html"} || !file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    MainWindow &window;
    ScriptedPrompts &prompts;
    ContourAnalisisWidget *tab;
    PlotDriver driver;
    int protocols = 0;
};

// The main window shown at an operator's size with fresh settings (millimetres, the contours as
// recorded, the operator Сидоров), the contours opened and handed over to a measuring tab, and
// the tab's driver; tab is null when the tab did not open.
struct ContourTabBench
{
    explicit ContourTabBench(const QList<QPair<QString, QVector<QPointF>>> &contours)
    {
        window.resize(1400, 900);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return;
        tab = contoursInMeasurement(window, prompts, contours);
        if (tab)
            drive = std::make_unique<TabDriver>(window, prompts, tab);
    }

    TempSettings settings {[](Settings &s) {
        s.service.is_disabled_gauss_filter = false;
        s.service.is_disabled_radius_elimination = false;
        s.view.axis_unit = 0;
        s.controllers = QStringList {QStringLiteral("Сидоров")};
        s.current_controller_name = QStringLiteral("Сидоров");
    }};
    MainWindow window;
    ScriptedPrompts prompts;
    ContourAnalisisWidget *tab = nullptr;
    std::unique_ptr<TabDriver> drive;
};

// A part of a flat, a bump and a flat along y = 2 mm from x = 0 to 12 mm: the bump is the arc of
// the circle of radius 2 mm about (6, 1) above the flats. Its drawing, and the contour traced
// along it with `count` points, a wiggle of 2 µm on it, the part turned by kBumpTurnDeg about the
// origin.
const char kBumpDrawing[] = "0\nSECTION\n2\nENTITIES\n"
                            "0\nLINE\n8\n0\n10\n0\n20\n2\n11\n4.267949192\n21\n2\n"
                            "0\nARC\n8\n0\n10\n6\n20\n1\n40\n2\n50\n30\n51\n150\n"
                            "0\nLINE\n8\n0\n10\n7.732050808\n20\n2\n11\n12\n21\n2\n"
                            "0\nENDSEC\n0\nEOF\n";
constexpr double kBumpTurnDeg = 2.0;
// Where the bump begins, and its length and the whole part's along the contour.
const double kBumpFrom = 6.0 - std::sqrt(3.0);
constexpr double kBumpArc = 2.0 * 2.0 * M_PI / 3.0;
const double kBumpLength = 2.0 * kBumpFrom + kBumpArc;

QPointF turnedAboutOrigin(const QPointF &p, double degrees)
{
    const double a = degrees * M_PI / 180.0;
    return QPointF(p.x() * std::cos(a) - p.y() * std::sin(a),
                   p.x() * std::sin(a) + p.y() * std::cos(a));
}

QVector<QPointF> bumpPoints(int count)
{
    QVector<QPointF> points;
    points.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double s = kBumpLength * i / (count - 1);
        const double wiggle = 0.002 * std::sin(40.0 * s);
        QPointF p;
        if (s < kBumpFrom) {
            p = QPointF(s, 2.0 + wiggle);
        } else if (s < kBumpFrom + kBumpArc) {
            const double t = 5.0 * M_PI / 6.0 - (s - kBumpFrom) / 2.0;
            const double r = 2.0 + wiggle;
            p = QPointF(6.0 + r * std::cos(t), 1.0 + r * std::sin(t));
        } else {
            p = QPointF(s - kBumpArc + 2.0 * std::sqrt(3.0), 2.0 + wiggle);
        }
        points.append(turnedAboutOrigin(p, kBumpTurnDeg));
    }
    return points;
}

// The index of the contour's point at length s along it.
int bumpIndexAt(double s, int count)
{
    return int(s / kBumpLength * (count - 1));
}

// What a deviation measurement shows at a moment: its value (when it has one), whether its
// label and graph are on the plot, and its row in the tree.
struct ShownDeviation
{
    int state = 0;
    int index = 0;
    bool known = false;
    double value = 0.0;
    bool labelShown = false;
    bool graphShown = false;
    QString row;
};

// The values fresh measurements of the kinds give on the ranges of the listed ones, on a copy of
// the points of the window's contour as they lie now (on a plot of their own, each fitted to the
// end there and then).
QVector<double> freshValues(ContourAnalisisWidget &window, const QVector<int> &kinds,
                            const QVector<ErrorMeasurement *> &listed)
{
    Plot plot;
    auto *curve = new AdaptiveCurve(plot.xAxis, plot.yAxis);
    QVector<QCPCurveData> points;
    const QCPCurveDataContainer &shown = *window.traceCurves().first()->data();
    for (auto it = shown.constBegin(); it != shown.constEnd(); ++it)
        points.append(*it);
    curve->data()->set(points, true);
    QVector<double> values;
    for (int k = 0; k < kinds.size(); ++k) {
        MeasurementArgs args;
        args.plot = &plot;
        args.count = 2;
        MeasurementsManager *manager = window.manager();
        args.drawing = [manager] {
            return manager->comparisonDrawing();
        };
        std::unique_ptr<Measurement> fresh(createMeasurementOfKind(kinds.at(k), args));
        for (int i = 0; const MeasurementSelection *range = listed.at(k)->selection(i); ++i) {
            if (i > 0)
                fresh->nextSelection();
            fresh->onSegmentSelected(QCPDataRange(int(range->begin), int(range->end)), curve);
        }
        fresh->calculate();
        fresh->completeCalculation();
        values.append(fresh->hasValue() ? fresh->value() : std::nan(""));
    }
    return values;
}

} // namespace

class tst_ContourJourney : public QObject
{
    Q_OBJECT

private slots:
    void fromTraceFileToProtocol();
    void fromTheMainWindowToAPrintedProtocol();
    void drawingDeviationThroughLevellingToProtocol();
    void drawingDeviationIsTheOneShownEverywhere();
    void cancelledFitLeavesTheDrawingUnplaced();
    void drawingPickedOffItsCornerFitsAndStaysThroughALevelling();
    void constructionsThroughUnitsLevellingAndDelete();
    void threadLineThroughLevellingUnitsAndFraming();
    void constructionLinesTurnWithThePart();
    void deviationGraphsKeepApart();
    void longDeviationThroughAUnitChangeWhileItIsFitted();
    void listedDeviationsThroughUnitsLevellingAndReset();
};

void tst_ContourJourney::fromTraceFileToProtocol()
{
    // The contour is drawn as recorded: no smoothing, no tip compensation.
    TempSettings settings([](Settings &s) {
        s.service.is_disabled_gauss_filter = false;
        s.service.is_disabled_radius_elimination = false;
        s.current_controller_name = QStringLiteral("Сидоров");
    });
    // CTest runs every test in a scratch folder of its own.
    const QDir scratch = QDir::current();
    QVector<AbstractTrace *> opened {
        openTrace(writeStepFile(scratch.filePath("step.txt"), 0.0, QStringLiteral("Иванов"))),
        openTrace(writeStepFile(scratch.filePath("step2.txt"), 6.0, QStringLiteral("Петров")))};
    QCOMPARE(opened[0]->processedData->at(0).size(), 101);

    ContourAnalisisWidget window(nullptr, false);
    window.resize(1400, 900);
    window.setTraces(opened);
    // The profile window may delete its traces meanwhile: the tab measures its own copies.
    qDeleteAll(opened);
    opened.clear();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.findChild<QLineEdit *>("detailNameEdit")->setText(QStringLiteral("Ступень 3"));
    // Framed on the screen in its true shape: one millimetre takes as many pixels either way.
    Plot *plot = window.plot();
    QVERIFY(relativelyEqual(plot->xAxis->coordToPixel(1) - plot->xAxis->coordToPixel(0),
                            plot->yAxis->coordToPixel(0) - plot->yAxis->coordToPixel(1), 1e-6));
    QVERIFY(plot->yAxis->range().contains(1.7) && plot->yAxis->range().contains(11.3));

    // The test does not move the pointer of the machine it runs on.
    window.manager()->reperPoints()->setCursorMover([](const QPoint &) {});
    PlotDriver driver(window.plot());
    auto choose = [&window](const char *action, const char *button) {
        window.findChild<QAction *>(action)->setChecked(true);
        window.findChild<QPushButton *>(button)->click();
    };
    // A length: the two corners, then the label.
    choose("actionDistance", "pushButtonHorisontalDistance");
    driver.move(2, 2);
    driver.click(2, 2);
    driver.move(7, 5);
    driver.click(7, 5);
    driver.move(4.5, 7);
    driver.click(4.5, 7);
    // A height on the same corners.
    choose("actionDistance", "pushButtonVerticalDistance");
    driver.move(2, 2);
    driver.click(2, 2);
    driver.move(7, 5);
    driver.click(7, 5);
    driver.move(8, 3.5);
    driver.click(8, 3.5);
    // The straight distance on the upper contour.
    choose("actionDistance", "pushButtonDirectDistance");
    driver.move(1, 8);
    driver.click(1, 8);
    driver.move(9, 11);
    driver.click(9, 11);
    driver.move(3, 12);
    driver.click(3, 12);

    MeasurementTreeWidget *tree = window.measurementTree();
    QTreeWidgetItem *lengths = tree->topLevelItem(0);
    QCOMPARE(lengths->childCount(), 3);
    QCOMPARE(lengths->child(0)->text(0), QStringLiteral("Длина"));
    QCOMPARE(lengths->child(0)->text(1), QStringLiteral("5.0000мм"));
    QCOMPARE(lengths->child(1)->text(0), QStringLiteral("Высота"));
    QCOMPARE(lengths->child(1)->text(1), QStringLiteral("3.0000мм"));
    QCOMPARE(lengths->child(2)->text(0), QStringLiteral("Прямая"));
    for (const Measurement *m : window.manager()->measurementList())
        QVERIFY(m->isFinished());

    const GrabResult grab = grabWindow(&window, "contour_window");
    VERIFY_GRAB(grab);
    QVERIFY(inkRatio(grab.image) > 0.02);

    // The protocol.
    ScriptedPrompts prompts;
    const QString path = scratch.filePath("protocol");
    prompts.answers << path;
    RecordingDesktop desktop;
    window.saveReport(&window);
    QCOMPARE(prompts.kinds(), QStringList {"save"});
    QCOMPARE(desktop.opened, QStringList {path + ".html"});
    QFile file(path + ".html");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    for (const char *text : {"Ступень 3", "Сидоров", "Иванов", "Петров", "L_1", "L_2", "L_3",
                             "5.0000мм", "3.0000мм", "ДЛИНЫ", "data:image/png;base64,"})
        QVERIFY2(html.contains(QString::fromUtf8(text)), text);
    // The tab is as it was.
    QCOMPARE(lengths->child(0)->text(0), QStringLiteral("Длина"));
}

void tst_ContourJourney::fromTheMainWindowToAPrintedProtocol()
{
    TempSettings settings([](Settings &s) {
        s.service.is_disabled_gauss_filter = false;
        s.service.is_disabled_radius_elimination = false;
    });
    // A contour along y = 2 mm from x = 0 to 10 mm, a point every 0.1 mm, with a land raised by
    // 0.5 mm from x = 4 to 6 mm, recorded by Иванов; opened under a Cyrillic name.
    const QDir scratch = QDir::current();
    const QString file = scratch.filePath("Выступ.txt");
    QVERIFY(QFile::copy(QStringLiteral(TEST_FIXTURES_DIR "/contour/raised_land.txt"), file));

    MainWindow window;
    window.resize(1400, 900);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ScriptedPrompts prompts;
    prompts.answers << file;
    window.openNewTrace();
    ProfileAnalisisWidget *profile = window.profileWindow();
    QTRY_VERIFY_WITH_TIMEOUT(profile->allTraces().size() == 1 && window.menuBar()->isEnabled(),
                             15000);

    // "В ИЗМЕРЕНИЯ" opens the first measurement tab on the visible trace.
    profile->findChild<QAction *>("actionToMeasurement")->trigger();
    auto *tabs = window.findChild<QTabWidget *>("tabWidget");
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(1), QStringLiteral("ИЗМЕРЕНИЯ #1"));
    auto *tab = qobject_cast<ContourAnalisisWidget *>(tabs->currentWidget());
    QVERIFY(tab);
    QCOMPARE(tab->traces().size(), 1);
    QVERIFY(tab->traces().first() != profile->allTraces().first());

    tab->manager()->reperPoints()->setCursorMover([](const QPoint &) {});
    PlotDriver driver(tab->plot());
    auto choose = [tab](const char *action, const char *button) {
        tab->findChild<QAction *>(action)->setChecked(true);
        tab->findChild<QPushButton *>(button)->click();
    };
    // A length by clicks: two points of the base line, then the label.
    choose("actionDistance", "pushButtonHorisontalDistance");
    driver.move(2, 2);
    driver.click(2, 2);
    driver.move(7, 2);
    driver.click(7, 2);
    driver.move(4.5, 3.5);
    driver.click(4.5, 3.5);

    // The deviation from a line: press on the point at x = 1, drag along the contour over the
    // land to the point at x = 9.1 and release, which selects the points 1 .. 9 mm; move the
    // label below the contour and click. The stretch is symmetric about the land, so its line
    // runs along the base and the peak-to-valley deviation is the land's height.
    choose("actionErrors", "pushButtonRMSE");
    driver.drag({1.0, 2.0}, {{2.5, 2.0}, {4.5, 2.5}, {5.5, 2.5}, {7.5, 2.0}, {9.1, 2.0}});
    auto *deviation = qobject_cast<ErrorMeasurement *>(tab->manager()->currentMeasurement());
    QVERIFY(deviation);
    QCOMPARE(deviation->selection(0)->begin, quint64(10));
    QCOMPARE(deviation->selection(0)->end, quint64(91));
    QVERIFY(deviation->isPlacingLabel());
    driver.move(5, 1);
    driver.click(5, 1);
    QVERIFY(deviation->isFinished());
    COMPARE_TOL(deviation->value(), 0.5, 0.0, 1e-9);

    MeasurementTreeWidget *tree = tab->measurementTree();
    QTreeWidgetItem *lengths = tree->topLevelItem(0);
    QCOMPARE(lengths->childCount(), 1);
    QCOMPARE(lengths->child(0)->text(1), QStringLiteral("5.0000мм"));
    QTreeWidgetItem *deviations = tree->topLevelItem(1);
    QCOMPARE(deviations->text(0), QStringLiteral("ОТКЛОНЕНИЯ"));
    QCOMPARE(deviations->childCount(), 1);
    QCOMPARE(deviations->child(0)->text(0), QStringLiteral("Отклонение от прямой"));
    QCOMPARE(deviations->child(0)->text(1), QStringLiteral("0.500000мм"));

    // Ctrl+P in the tab: the operator's name, then the file.
    const QString path = scratch.filePath("protocol_tab");
    prompts.answers << QStringLiteral("Сидоров") << path;
    RecordingDesktop desktop;
    windowKeyPress(&window, Qt::Key_P, Qt::ControlModifier);
    windowKeyRelease(&window, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(prompts.kinds(), QStringList({"open", "item", "save"}));
    QCOMPARE(desktop.opened, QStringList {path + ".html"});
    QFile protocol(path + ".html");
    QVERIFY(protocol.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(protocol.readAll());
    // The controller, the trace (its author and date), both measurements and the picture.
    for (const char *text :
         {"Сидоров", "Иванов", "01-04-2025 10:30:00", "Деталь", "ДЛИНЫ", "L_1", "5.0000мм",
          "ОТКЛОНЕНИЯ", "E_1", "0.500000мм", "data:image/png;base64,"})
        QVERIFY2(html.contains(QString::fromUtf8(text)), text);
    // The tab is as it was.
    QCOMPARE(deviations->child(0)->text(0), QStringLiteral("Отклонение от прямой"));
    COMPARE_TOL(deviation->value(), 0.5, 0.0, 1e-9);
}

// Two tilted traces, a drawing fitted to the first, the deviation from it; then the contour is
// levelled: the drawing turns with it, the deviation stays, the protocol records it; the
// levelling's reset brings everything back.
void tst_ContourJourney::drawingDeviationThroughLevellingToProtocol()
{
    TempSettings settings([](Settings &s) {
        s.service.is_disabled_gauss_filter = false;
        s.service.is_disabled_radius_elimination = false;
    });
    const QDir scratch = QDir::current();
    QVector<AbstractTrace *> opened {
        openTrace(writeTiltedStepFile(scratch.filePath("step.txt"), 0.0, 2.0)),
        openTrace(writeTiltedStepFile(scratch.filePath("step2.txt"), 6.0, 2.0))};
    QFile drawingFile(scratch.filePath("step.dxf"));
    QVERIFY(drawingFile.open(QIODevice::WriteOnly));
    drawingFile.write(kStepDrawing);
    drawingFile.close();

    ShownContourWindow shown(opened);
    QVERIFY(shown.exposed);
    ContourAnalisisWidget &window = shown.window;
    PlotDriver &driver = *shown.driver;
    auto choose = [&shown](const char *action, const char *button) {
        shown.choose(action, button);
    };
    QCPCurve *first = window.traceCurves().at(0);
    auto dragAlong = [&](int from, int to) {
        QVector<QPointF> path;
        for (int s = 1; s <= 6; ++s)
            path << pointOf(first, from + (to - from) * s / 6);
        driver.drag(pointOf(first, from), path);
    };

    // The drawing: the file, the trace's corner, the drawing's corner.
    ScriptedPrompts prompts;
    prompts.answers << QFileInfo(drawingFile).absoluteFilePath();
    choose("actionDXF", "pushButtonDXFPlane");
    driver.click(8, 1);
    const QPointF corner = pointOf(first, 49);
    driver.move(corner.x(), corner.y());
    driver.click(corner.x(), corner.y());
    driver.move(4.9, 2);
    driver.click(4.9, 2);
    QCOMPARE(window.manager()->measurementList().size(), size_t(1));
    QVERIFY(window.manager()->measurementList().front()->isFinished());
    QVERIFY(window.findChild<QPushButton *>("pushButtonErrorPlane")->isEnabled());

    // The deviation of the upper level from the drawing.
    choose("actionDXF", "pushButtonErrorPlane");
    dragAlong(55, 95);
    driver.move(7, 3);
    driver.click(7, 3);
    Measurement *deviation = window.manager()->measurementList().back();
    QCOMPARE(deviation->type(), int(ERROR_PLANE));
    QVERIFY(deviation->isFinished() && deviation->hasValue());
    const double fitted = deviation->value();
    QVERIFY2(fitted < 1e-3, qPrintable(QString::number(fitted)));
    QTreeWidgetItem *deviations = window.measurementTree()->topLevelItem(1);
    QCOMPARE(deviations->childCount(), 1);
    const QString fittedText = deviation->valueText();
    QCOMPARE(deviations->child(0)->text(1), fittedText);

    // Levelled by the lower level: the contour turns by −2°, the drawing with it.
    choose("actionLayFlat", "pushButtonlayFlat");
    dragAlong(5, 45);
    QVERIFY(std::abs(pointOf(first, 45).y() - pointOf(first, 5).y()) < 1e-6);
    auto near = [fitted](double value) {
        return std::abs(value - fitted) <= 1e-9 + 1e-6 * fitted;
    };
    QVERIFY2(near(deviation->value()), qPrintable(QString::number(deviation->value(), 'g', 12)));
    QCOMPARE(deviations->child(0)->text(1), fittedText);
    const GrabResult levelled = grabWindow(&window, "drawing_levelled");
    VERIFY_GRAB(levelled);

    // The protocol records the deviation as measured.
    const QString path = scratch.filePath("protocol");
    prompts.answers << path;
    RecordingDesktop desktop;
    window.saveReport(&window);
    QFile file(path + ".html");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    for (const QString &text : {QStringLiteral("ОТКЛОНЕНИЯ"), QStringLiteral("E_1"), fittedText})
        QVERIFY2(html.contains(text), qPrintable(text));

    // The levelling's reset: the contour and the drawing back as they were fitted.
    window.findChild<QAction *>("actionLayFlat")->setChecked(true);
    window.findChild<QPushButton *>("pushButtonRST")->click();
    QVERIFY(std::abs(pointOf(first, 45).y() - pointOf(first, 5).y()) > 0.1);
    QVERIFY2(near(deviation->value()), qPrintable(QString::number(deviation->value(), 'g', 12)));
    QCOMPARE(deviations->child(0)->text(1), fittedText);
}

// The fit of a drawing runs on a worker behind its progress window; "Отмена" there leaves the
// drawing where it was imported, unplaced: no deviation can be measured against it, and the
// status line asks for the trace point again. The window answers on: the next two picks fit the
// drawing, and the deviation from it is measured.
void tst_ContourJourney::cancelledFitLeavesTheDrawingUnplaced()
{
    StepAndRaisedDrawing bench;
    QVERIFY(!bench.raised.isEmpty() && bench.shown.exposed);
    const QString &raised = bench.raised;
    ShownContourWindow &shown = bench.shown;
    ContourAnalisisWidget &window = shown.window;
    PlotDriver &driver = *shown.driver;
    auto choose = [&shown](const char *action, const char *button) {
        shown.choose(action, button);
    };
    QCPCurve *trace = window.traceCurves().at(0);
    auto *status = window.findChild<QStatusBar *>("statusbar");
    ScriptedPrompts prompts;
    HeldFit held;
    ModalAnswerer answerer([&held](QWidget *modal) {
        if (auto *progress = qobject_cast<DrawingFitProgress *>(modal))
            progress->cancelButton()->click();
        held.release();
    });

    prompts.answers << raised;
    choose("actionDXF", "pushButtonDXFPlane");
    driver.click(8, 1);
    auto *drawing = dynamic_cast<ComparePlaneDXF *>(window.manager()->currentMeasurement());
    QVERIFY(drawing);
    const QPointF imported = drawing->drawing().entity(1).start;
    QCOMPARE(imported, QPointF(4.9, 2.5));
    const QPointF corner = pointOf(trace, 49);
    driver.move(corner.x(), corner.y());
    driver.click(corner.x(), corner.y());
    driver.move(4.9, 2.5);
    driver.click(4.9, 2.5);
    QVERIFY(answerer.answered());
    QCOMPARE(answerer.answeredTitle(), DrawingFitProgress::title());
    QCOMPARE(drawing->stage(), 0);
    QVERIFY(!drawing->isFinished());
    QVERIFY(!drawing->comparisonDrawing());
    QVERIFY(QLineF(drawing->drawing().entity(1).start, imported).length() < 1e-12);
    QCOMPARE(status->currentMessage(), ComparePlaneDXF::tracePointText());
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    QVERIFY(!held.onGuiThread);
    QVERIFY(held.waitedForTheGui);

    // Picked again, the drawing is fitted onto the step and the deviation from it is small.
    driver.move(corner.x(), corner.y());
    driver.click(corner.x(), corner.y());
    QCOMPARE(status->currentMessage(), ComparePlaneDXF::drawingPointText());
    driver.move(4.9, 2.5);
    driver.click(4.9, 2.5);
    QCOMPARE(held.runs.load(), 2);
    QTRY_VERIFY(drawing->isFinished());
    QCOMPARE(drawing->stage(), 2);
    QVERIFY(QLineF(drawing->drawing().entity(1).start, corner).length() < 0.01);
    choose("actionDXF", "pushButtonErrorPlane");
    QVector<QPointF> path;
    for (int s = 1; s <= 6; ++s)
        path << pointOf(trace, 20 + 60 * s / 6);
    driver.drag(pointOf(trace, 20), path);
    driver.move(5, 0.5);
    driver.click(5, 0.5);
    auto *deviation = qobject_cast<ErrorMeasurement *>(window.manager()->measurementList().back());
    QVERIFY(deviation);
    QVERIFY(deviation->isFinished() && deviation->hasValue());
    QVERIFY2(deviation->value() < 1e-3, qPrintable(QString::number(deviation->value())));
}

// The operator picks the trace on its lower level 2.9 mm before the step and the drawing at its
// corner: not the same point of the part, and the trace lies 2° askew. The first fit is
// interrupted with "Отмена": the drawing stays where it was imported, unplaced. Picked again the
// same careless way, the drawing is laid onto the step; a levelling by the lower level turns the
// contour and the drawing together, and the drawing stays on the contour.
void tst_ContourJourney::drawingPickedOffItsCornerFitsAndStaysThroughALevelling()
{
    TempSettings settings([](Settings &s) {
        s.service.is_disabled_gauss_filter = false;
        s.service.is_disabled_radius_elimination = false;
    });
    const QDir scratch = QDir::current();
    const QString drawingFile = writeDrawing(scratch, "step.dxf", kStepDrawing);
    ShownContourWindow shown(
        {openTrace(writeTiltedStepFile(scratch.filePath("step.txt"), 0.0, 2.0))});
    QVERIFY(shown.exposed && !drawingFile.isEmpty());
    ContourAnalisisWidget &window = shown.window;
    PlotDriver &driver = *shown.driver;
    QCPCurve *trace = window.traceCurves().at(0);
    auto *status = window.findChild<QStatusBar *>("statusbar");
    ScriptedPrompts prompts;
    HeldFit held;
    bool cancel = true;
    ModalAnswerer answerer([&held, &cancel](QWidget *modal) {
        if (auto *progress = qobject_cast<DrawingFitProgress *>(modal); progress && cancel)
            progress->cancelButton()->click();
        held.release();
    });
    // The trace point 2.9 mm before the step's foot, then the drawing's corner at the foot.
    const QPointF onTheFlat = pointOf(trace, 20);
    auto pickCarelessly = [&] {
        driver.move(onTheFlat.x(), onTheFlat.y());
        driver.click(onTheFlat.x(), onTheFlat.y());
        QCOMPARE(status->currentMessage(), ComparePlaneDXF::drawingPointText());
        driver.move(4.9, 2);
        driver.click(4.9, 2);
    };

    prompts.answers << drawingFile;
    shown.choose("actionDXF", "pushButtonDXFPlane");
    driver.click(8, 1);
    auto *drawing = dynamic_cast<ComparePlaneDXF *>(window.manager()->currentMeasurement());
    QVERIFY(drawing);
    const QPointF imported = drawing->drawing().entity(1).start;
    QCOMPARE(imported, QPointF(4.9, 2));
    pickCarelessly();
    QVERIFY(answerer.answered());
    QCOMPARE(answerer.answeredTitle(), DrawingFitProgress::title());
    QCOMPARE(drawing->stage(), 0);
    QVERIFY(!drawing->comparisonDrawing());
    QVERIFY(QLineF(drawing->drawing().entity(1).start, imported).length() < 1e-12);
    QCOMPARE(status->currentMessage(), ComparePlaneDXF::tracePointText());
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));

    // Picked again: the corner of the drawing lies on the step's foot, the drawing along the
    // whole contour.
    cancel = false;
    pickCarelessly();
    QCOMPARE(held.runs.load(), 2);
    QTRY_VERIFY(drawing->isFinished());
    QCOMPARE(drawing->stage(), 2);
    QVERIFY(drawing->comparisonDrawing());
    const QPointF foot = pointOf(trace, 49);
    QVERIFY2(QLineF(drawing->drawing().entity(1).start, foot).length() < 0.01,
             qPrintable(QStringLiteral("(%1, %2)")
                            .arg(drawing->drawing().entity(1).start.x())
                            .arg(drawing->drawing().entity(1).start.y())));
    auto farthestPoint = [&] {
        double farthest = 0.0;
        for (int i = 0; i < trace->dataCount(); i += 5) {
            if (i >= 45 && i <= 55)
                continue; // the step's rounded edges
            const QPointF p = pointOf(trace, i);
            farthest = std::max(farthest, distanceToDrawing(window.plot(), p.x(), p.y()));
        }
        return farthest;
    };
    QVERIFY2(farthestPoint() < 0.01, qPrintable(QString::number(farthestPoint())));
    VERIFY_GRAB(grabWindow(&window, "drawing_fitted_off_its_corner"));

    // Levelled by the lower level: the contour turns by −2°, the drawing with it.
    shown.choose("actionLayFlat", "pushButtonlayFlat");
    QVector<QPointF> path;
    for (int s = 1; s <= 6; ++s)
        path << pointOf(trace, 5 + 40 * s / 6);
    driver.drag(pointOf(trace, 5), path);
    QVERIFY(std::abs(pointOf(trace, 45).y() - pointOf(trace, 5).y()) < 1e-6);
    QCOMPARE(drawing->stage(), 2);
    QVERIFY(drawing->comparisonDrawing());
    QVERIFY(QLineF(drawing->drawing().entity(1).start, pointOf(trace, 49)).length() < 0.01);
    QVERIFY2(farthestPoint() < 0.01, qPrintable(QString::number(farthestPoint())));
    const DxfEntity lower = drawing->drawing().entity(0);
    QVERIFY2(std::abs(lower.end.y() - lower.start.y()) < 1e-6,
             qPrintable(QString::number(lower.end.y() - lower.start.y())));
    VERIFY_GRAB(grabWindow(&window, "drawing_fitted_off_its_corner_levelled"));
}

// A drawing fitted to the step and the deviation from it over x 2 to 8 mm; a second drawing
// imported and left unplaced, then dropped with Escape; then the fitted drawing deleted. After
// every step the tree, the status line, the deviation graph and a protocol written at once all
// show the one value of the deviation, and the deviation tool is offered while a drawing is
// listed.
void tst_ContourJourney::drawingDeviationIsTheOneShownEverywhere()
{
    StepAndRaisedDrawing bench;
    QVERIFY(!bench.raised.isEmpty() && bench.shown.exposed);
    const QDir &scratch = bench.scratch;
    const QString &raised = bench.raised;
    ShownContourWindow &shown = bench.shown;
    ContourAnalisisWidget &window = shown.window;
    PlotDriver &driver = *shown.driver;
    auto choose = [&shown](const char *action, const char *button) {
        shown.choose(action, button);
    };
    QCPCurve *trace = window.traceCurves().at(0);
    auto *status = window.findChild<QStatusBar *>("statusbar");
    auto *errorPlaneButton = window.findChild<QPushButton *>("pushButtonErrorPlane");
    MeasurementTreeWidget *tree = window.measurementTree();
    QTreeWidgetItem *deviations = tree->topLevelItem(1);
    QTreeWidgetItem *construction = tree->topLevelItem(5);
    ScriptedPrompts prompts;
    RecordingDesktop desktop;
    int written = 0;
    // A protocol written now, through the save dialog, as its page reads.
    auto protocol = [&]() -> QString {
        const QString path = scratch.filePath(QStringLiteral("protocol_%1").arg(++written));
        prompts.answers << path;
        window.saveReport(&window);
        if (desktop.opened.value(written - 1) != path + ".html")
            return QString();
        QFile file(path + ".html");
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    };

    // The drawing: the file, the trace's corner, the drawing's corner.
    prompts.answers << raised;
    choose("actionDXF", "pushButtonDXFPlane");
    driver.click(8, 1);
    const QPointF corner = pointOf(trace, 49);
    driver.move(corner.x(), corner.y());
    driver.click(corner.x(), corner.y());
    driver.move(4.9, 2.5);
    driver.click(4.9, 2.5);
    QTRY_VERIFY(window.manager()->measurementList().front()->isFinished());
    Measurement *drawing = window.manager()->measurementList().front();
    QCOMPARE(drawing->type(), int(COMPARE_PLANE_DXF));
    QVERIFY(errorPlaneButton->isEnabled());

    // The deviation from it over x 2 to 8 mm, its label placed below the contour.
    choose("actionDXF", "pushButtonErrorPlane");
    QVector<QPointF> path;
    for (int s = 1; s <= 6; ++s)
        path << pointOf(trace, 20 + 60 * s / 6);
    driver.drag(pointOf(trace, 20), path);
    driver.move(5, 0.5);
    driver.click(5, 0.5);
    auto *deviation = qobject_cast<ErrorMeasurement *>(window.manager()->measurementList().back());
    QVERIFY(deviation);
    QCOMPARE(deviation->type(), int(ERROR_PLANE));
    QVERIFY(deviation->isFinished() && deviation->hasValue());
    QVERIFY2(deviation->value() < 1e-3, qPrintable(QString::number(deviation->value())));
    const QString measured = deviation->valueText();
    ErrorGraph *graph = deviation->deviationGraph();

    // The one value everywhere: the tree, the status line, the graph and a protocol written now.
    // What differs, or nothing.
    auto shownEverywhere = [&]() -> QString {
        if (deviation->valueText() != measured)
            return "the measurement: " + deviation->valueText();
        if (deviations->child(0)->text(1) != measured)
            return "the tree: " + deviations->child(0)->text(1);
        if (deviations->text(1).isEmpty())
            return QStringLiteral("no group mean");
        // The graph draws the deviations of that calculation: their mean is the value, and they
        // are all as small as a fitted drawing leaves them.
        if (!graph->curve()->visible())
            return QStringLiteral("no graph");
        if (!(graph->minValue <= deviation->value() && deviation->value() <= graph->maxValue
              && graph->maxValue < 1e-3))
            return "the graph up to " + QString::number(graph->maxValue);
        const QString html = protocol();
        if (!html.contains(QStringLiteral("E_1")) || !html.contains(measured)
            || html.contains(QStringLiteral("неизвестно")))
            return QStringLiteral("the protocol");
        // What the status line says of the deviation is that value too.
        if (status->currentMessage() != deviation->name() + ": " + measured)
            return "the status line: " + status->currentMessage();
        return QString();
    };
    QString problem = shownEverywhere();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // In micrometres and back, as a change of the settings does it: the drawing scales with the
    // contour, and the deviation is measured once per change, in the tree in the new unit.
    qRegisterMetaType<Measurement *>();
    QSignalSpy announced(window.manager(), &MeasurementsManager::measurementChanged);
    auto timesAnnounced = [&announced, deviation] {
        int times = 0;
        for (const QList<QVariant> &args : qAsConst(announced))
            times += args.at(0).value<Measurement *>() == deviation ? 1 : 0;
        announced.clear();
        return times;
    };
    const double millimetres = deviation->value();
    bench.settings.change([](Settings &s) { s.view.axis_unit = 1; });
    window.recalcAllMeasurements();
    QCOMPARE(timesAnnounced(), 1);
    QVERIFY(deviation->hasValue());
    COMPARE_TOL(deviation->value(), millimetres * 1000.0, 1e-3, 1e-6);
    QCOMPARE(deviations->child(0)->text(1), deviation->valueText());
    QVERIFY2(deviation->valueText().endsWith(QStringLiteral("мкм")),
             qPrintable(deviation->valueText()));
    bench.settings.change([](Settings &s) { s.view.axis_unit = 0; });
    window.recalcAllMeasurements();
    QCOMPARE(timesAnnounced(), 1);
    problem = shownEverywhere();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Framed anew in millimetres around the step and its graph, whose scale numbers stand by
    // their ticks: nothing of the tab far off widens the view.
    const QString outside = outsideTheView(window.plot()).join(QStringLiteral(", "));
    QVERIFY2(outside.isEmpty(), qPrintable(outside));
    QVERIFY2(window.plot()->xAxis->range().size() < 15.0,
             qPrintable(QString::number(window.plot()->xAxis->range().size())));

    // The drawing imported again and left where the file puts it, half a millimetre off the
    // contour: it is no reference until it is placed.
    prompts.answers << raised;
    choose("actionDXF", "pushButtonDXFPlane");
    driver.click(8, 1);
    QCOMPARE(construction->childCount(), 2);
    auto *unplaced = window.manager()->measurementList().back();
    QCOMPARE(unplaced->type(), int(COMPARE_PLANE_DXF));
    QVERIFY(!unplaced->isFinished());
    QVERIFY(errorPlaneButton->isEnabled());
    problem = shownEverywhere();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // Escape drops it; the fitted drawing is still listed, and the deviation tool with it.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Escape);
    QCOMPARE(construction->childCount(), 1);
    QVERIFY(errorPlaneButton->isEnabled());
    problem = shownEverywhere();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // The fitted drawing deleted from the tree with the Delete key: nothing to measure against.
    const QRect row = tree->visualItemRect(construction->child(0));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QCOMPARE(tree->currentItem(), construction->child(0));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Delete);
    QCOMPARE(construction->childCount(), 0);
    QCOMPARE(window.manager()->measurementList().size(), size_t(1));
    QVERIFY(!errorPlaneButton->isEnabled());
    QVERIFY(!deviation->hasValue());
    QCOMPARE(deviations->child(0)->text(1), QStringLiteral("неизвестно"));
    QCOMPARE(deviations->text(1), QString());
    QVERIFY2(status->currentMessage().startsWith(deviation->name() + ": неизвестно"),
             qPrintable(status->currentMessage()));
    QVERIFY(!graph->curve()->visible());
    // The first protocol after the delete says so.
    const QString html = protocol();
    QVERIFY(html.contains(QStringLiteral("E_1")));
    QVERIFY(html.contains(QStringLiteral("неизвестно")));
    QVERIFY(!html.contains(measured));
    QCOMPARE(deviations->child(0)->text(1), QStringLiteral("неизвестно"));
    QVERIFY2(status->currentMessage().startsWith(deviation->name() + ": неизвестно"),
             qPrintable(status->currentMessage()));
    const GrabResult grab = grabWindow(&window, "drawing_deleted");
    VERIFY_GRAB(grab);
}

// Construction geometry on a roof and a thread, in a measuring tab of the main window: lines,
// a parallel, the thread's mean line and the distances built on their crossings, through two
// changes of unit, a levelling and its reset, three protocols and the deletion of the line they
// all cross.
void tst_ContourJourney::constructionsThroughUnitsLevellingAndDelete()
{
    ContourTabBench bench(roofAndThread());
    QVERIFY(bench.tab);
    MainWindow &window = bench.window;
    ScriptedPrompts &prompts = bench.prompts;
    ContourAnalisisWidget *tab = bench.tab;
    QCOMPARE(tab->traces().size(), 2);
    MeasurementsManager *manager = tab->manager();
    TabDriver &drive = *bench.drive;
    PlotDriver &driver = drive.driver;
    MeasurementTreeWidget *tree = tab->measurementTree();
    QTreeWidgetItem *lengths = tree->topLevelItem(0);
    QTreeWidgetItem *geometry = tree->topLevelItem(5);

    // H through the trace point (1, 0.75), V through (2, 1.5), and the parallel of H at 0,5.
    drive.choose("actionLineAdditionalGeometry", "pushButtonAddGeomHorizontalLine");
    driver.click(1, 0.75);
    drive.choose("actionLineAdditionalGeometry", "pushButtonAddGeomVerticlaLine");
    driver.click(2, 1.5);
    QCOMPARE(geometry->childCount(), 2);
    prompts.answers << QStringLiteral("Эквидистанта") << 0.5;
    openContextMenu(tree, geometry->child(0));
    QCOMPARE(geometry->childCount(), 3);
    auto *parallel = static_cast<ClickDistaceMeasurement *>(manager->measurementList().back());
    QCOMPARE(parallel->lineCoefficients(), (QVector<double> {0.0, 1.25}));

    // The straight distance from H×V to the apex, the height from (parallel×V) to the apex.
    Measurement *direct = drive.measure("pushButtonDirectDistance", {2, 0.75}, {4, 3}, {3.5, 1.5});
    QVERIFY(direct && direct->isFinished());
    QCOMPARE(drive.status(), QStringLiteral("Прямая: 3.0104мм"));
    Measurement *height = drive.measure("pushButtonVerticalDistance", {2, 1.25}, {4, 3}, {5, 2});
    QVERIFY(height && height->isFinished());
    QCOMPARE(drive.status(), QStringLiteral("Высота: 1.7500мм"));

    // The thread's mean line, fitted with a click on the thread; V crosses it on the left.
    drive.choose("actionLineAdditionalGeometry", "pushButtonAddGeomThread");
    driver.click(11.5, 1.25);
    auto *meanLine = static_cast<ClickDistaceMeasurement *>(manager->currentMeasurement());
    QVERIFY(meanLine && meanLine->isFinished());
    QCOMPARE(meanLine->name(), QStringLiteral("Средний диаметр"));
    const QVector<double> line = meanLine->lineCoefficients();
    QVERIFY2(std::abs(line.value(0) - 0.3) < 0.01, qPrintable(QString::number(line.value(0))));
    const QPointF threadCrossing(2, line.value(0) * 2 + line.value(1));
    Measurement *threadHeight
        = drive.measure("pushButtonVerticalDistance", threadCrossing, {4, 3}, {6, 1});
    QVERIFY(threadHeight && threadHeight->isFinished());
    const double threadMm = 3.0 - threadCrossing.y();
    COMPARE_TOL(threadHeight->value(), threadMm, 0.0, 1e-9);
    const QString threadText = QString::number(threadMm, 'f', 4) + QStringLiteral("мм");
    const QStringList millimetres {"3.0104мм", "1.7500мм", threadText};
    QCOMPARE(drive.values(0), millimetres);

    QString html = drive.printProtocol();
    for (const QString &text : millimetres + QStringList {"L_1", "L_2", "L_3"})
        QVERIFY2(html.contains(text), qPrintable(text));

    // In micrometres: every line, crossing and distance in the new unit.
    changeUnit(window, 1);
    const QString threadMicrometres = QString::number(threadMm * 1000, 'f', 4) + "мкм";
    const QStringList micrometres {"3010.3986мкм", "1750.0000мкм", threadMicrometres};
    QCOMPARE(drive.values(0), micrometres);
    COMPARE_TOL(parallel->lineCoefficients().value(1), 1250.0, 0.0, 1e-9);
    COMPARE_TOL(parallel->line->point1->coords().y(), 1250.0, 0.0, 1e-3);
    COMPARE_TOL(meanLine->lineCoefficients().value(1), line.value(1) * 1000, 1e-9, 1e-9);
    bool found = false;
    for (const ReperPoint *p : meanLine->reperPointList())
        found = found || QLineF(p->position(), threadCrossing * 1000).length() < 1e-6;
    QVERIFY(found);
    // A distance made now reads what the one made before reads.
    Measurement *fresh
        = drive.measure("pushButtonDirectDistance", {2000, 750}, {4000, 3000}, {3500, 1500});
    QVERIFY(fresh && fresh->isFinished());
    QCOMPARE(drive.status(), QStringLiteral("Прямая: 3010.3986мкм"));
    QCOMPARE(drive.values(0), micrometres + QStringList {"3010.3986мкм"});
    VERIFY_GRAB(grabWindow(tab, "constructions_micrometres"));
    html = drive.printProtocol();
    for (const QString &text : micrometres)
        QVERIFY2(html.contains(text), qPrintable(text));

    // And back.
    changeUnit(window, 0);
    QCOMPARE(drive.values(0), millimetres + QStringList {"3.0104мм"});
    COMPARE_TOL(parallel->lineCoefficients().value(1), 1.25, 0.0, 1e-12);

    // Levelled by the right flank of the roof, which falls by 0.75: the part turns by
    // atan 0.75 about the first point of the stretch, (4.5, 2.625). H, its parallel, V and the
    // mean line are lines of the part and turn with it; everything built on them follows, and a
    // distance made now reads what the one made before reads.
    drive.choose("actionLayFlat", "pushButtonlayFlat");
    QCPCurve *roofCurve = tab->traceCurves().at(0);
    auto roofAt = [roofCurve](int i) {
        const QCPCurveData &d = *(roofCurve->data()->constBegin() + i);
        return QPointF(d.key, d.value);
    };
    const QPointF centre(4.5, 2.625);
    const double angle = std::atan(0.75);
    auto turn = [&](const QPointF &p) {
        return turnedAbout(p, centre, angle);
    };
    {
        QVector<QPointF> path;
        for (int i = 1; i <= 6; ++i)
            path << roofAt(225 + 25 * i);
        driver.drag(roofAt(225), path);
    }
    COMPARE_TOL(roofAt(375).y(), roofAt(225).y(), 0.0, 1e-6);
    QVERIFY(drive.status().startsWith(QStringLiteral("Укладка готова")));
    const QPointF apex = turn({4, 3});
    QVERIFY(QLineF(roofAt(200), apex).length() < 1e-6);
    // H and its parallel rise at the angle of the turn, 0.5 apart, through the turned points.
    const double slope = std::tan(angle);
    const QPointF hPoint = turn({1, 0.75});
    const QVector<double> h = manager->measurementList().front()->lineCoefficients();
    COMPARE_TOL(h.value(0), slope, 0.0, 1e-6);
    COMPARE_TOL(h.value(1), hPoint.y() - slope * hPoint.x(), 0.0, 1e-6);
    const QPointF pPoint = turn({1, 1.25});
    COMPARE_TOL(parallel->lineCoefficients().value(0), slope, 0.0, 1e-6);
    COMPARE_TOL(parallel->lineCoefficients().value(1), pPoint.y() - slope * pPoint.x(), 0.0, 1e-6);
    // V stands across them: x = −tan(angle)·y + b through the turned (2, 1.5).
    const QPointF vPoint = turn({2, 1.5});
    const QVector<double> v = (*std::next(manager->measurementList().cbegin()))->lineCoefficients();
    COMPARE_TOL(v.value(0), -slope, 0.0, 1e-6);
    COMPARE_TOL(v.value(1), vPoint.x() + slope * vPoint.y(), 0.0, 1e-6);
    // The height from the crossing of the parallel and V to the apex is taken in the turned part.
    const QPointF hv = turn({2, 0.75});
    const QPointF pv = turn({2, 1.25});
    const QStringList levelled = drive.values(0);
    QCOMPARE(levelled.at(0), QStringLiteral("3.0104мм"));
    QCOMPARE(levelled.at(1), QString::number(std::abs(apex.y() - pv.y()), 'f', 4) + "мм");
    // The mean line turned with the thread it was fitted to.
    const QVector<double> meanTurned = meanLine->lineCoefficients();
    const QPointF first = turn({9.0, line[0] * 9.0 + line[1]});
    const QPointF last = turn({13.0, line[0] * 13.0 + line[1]});
    const double meanSlope = (last.y() - first.y()) / (last.x() - first.x());
    COMPARE_TOL(meanTurned.value(0), meanSlope, 1e-6, 1e-9);
    COMPARE_TOL(meanTurned.value(1), first.y() - meanSlope * first.x(), 1e-6, 1e-9);
    COMPARE_TOL(threadHeight->value(), std::abs(apex.y() - turn(threadCrossing).y()), 0.0, 1e-6);
    Measurement *again = drive.measure("pushButtonDirectDistance", hv, apex, {apex.x(), -0.5});
    QVERIFY(again && again->isFinished());
    QCOMPARE(again->valueText(), direct->valueText());
    QCOMPARE(lengths->child(0)->text(1), lengths->child(4)->text(1));
    QCOMPARE(lengths->child(3)->text(1), lengths->child(4)->text(1));
    const GrabResult levelledGrab = grabWindow(tab, "constructions_levelled");
    VERIFY_GRAB(levelledGrab);

    // The levelling's reset: all as it was before.
    drive.choose("actionLayFlat", "pushButtonRST");
    QCOMPARE(drive.values(0), (millimetres + QStringList {"3.0104мм", "3.0104мм"}));
    COMPARE_TOL(parallel->lineCoefficients().value(1), 1.25, 0.0, 1e-9);

    // V goes, and all that was built on its crossings goes with it; H, its parallel and the
    // mean line stay, and nothing is selected.
    prompts.answers << QStringLiteral("Удалить");
    openContextMenu(tree, geometry->child(1));
    QCOMPARE(geometry->child(1)->text(0), QStringLiteral("Горизонтальная прямая"));
    QCOMPARE(geometry->childCount(), 3);
    QCOMPARE(lengths->childCount(), 0);
    QCOMPARE(manager->measurementList().size(), size_t(3));
    QVERIFY2(drive.status().contains(QStringLiteral("«Вертикальная прямая»"))
                 && drive.status().contains(QStringLiteral("Прямая"))
                 && drive.status().contains(QStringLiteral("Высота")),
             qPrintable(drive.status()));
    QVERIFY(tree->selectedItems().isEmpty());
    for (const ReperPoint *p : manager->reperPoints()->pointList())
        QVERIFY2(std::abs(p->position().x() - 2.0) > 1e-6,
                 qPrintable(QString::number(p->position().x())));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(tab, Qt::Key_Delete);
    QCOMPARE(geometry->childCount(), 3);

    // The protocol is written, and the unit still changes both ways.
    html = drive.printProtocol();
    QVERIFY(!html.isEmpty());
    QVERIFY(!html.contains(QStringLiteral("L_1")));
    changeUnit(window, 1);
    COMPARE_TOL(parallel->lineCoefficients().value(1), 1250.0, 0.0, 1e-9);
    changeUnit(window, 0);
    COMPARE_TOL(parallel->lineCoefficients().value(1), 1.25, 0.0, 1e-12);
    QCOMPARE(prompts.kinds(),
             QStringList({"open", "open", "menu", "double", "save", "save", "menu", "save"}));
}

// The thread's mean line on a roof and a thread, with a distance whose label is placed above the
// roof: a levelling, "Сбросить масштаб", a change to micrometres and back and the levelling's
// reset. The line stays where the thread is (its ends turn and scale with it, it keeps cutting
// ridges and grooves equally), the distance keeps its value, and the view's reset frames all of
// it, the turned thread and the label included.
void tst_ContourJourney::threadLineThroughLevellingUnitsAndFraming()
{
    ContourTabBench bench(roofAndThread());
    QVERIFY(bench.tab);
    MainWindow &window = bench.window;
    ContourAnalisisWidget *tab = bench.tab;
    MeasurementsManager *manager = tab->manager();
    Plot *plot = tab->plot();
    PlotDriver &driver = bench.drive->driver;
    auto choose = [&bench](const char *action, const char *button) {
        bench.drive->choose(action, button);
    };
    auto resetView = [&] {
        choose("actionScale", "pushButtonResetScale");
        return outsideTheView(plot).join(QStringLiteral(", "));
    };
    QTreeWidgetItem *lengths = tab->measurementTree()->topLevelItem(0);

    // The mean line, fitted with a click on the thread, drawn over the thread's extent.
    choose("actionLineAdditionalGeometry", "pushButtonAddGeomThread");
    driver.click(11.5, 1.25);
    auto *meanLine = dynamic_cast<Thread *>(manager->currentMeasurement());
    QVERIFY(meanLine && meanLine->isFinished());
    QCPCurve *threadCurve = tab->traceCurves().at(1);
    const QPointF start = meanLine->resultLine->start->coords();
    const QPointF end = meanLine->resultLine->end->coords();
    COMPARE_TOL(start.x(), 9.0, 0.0, 1e-9);
    COMPARE_TOL(end.x(), 13.0, 0.0, 1e-9);
    const QVector<double> line = meanLine->lineCoefficients();
    COMPARE_TOL(start.y(), line[0] * 9.0 + line[1], 0.0, 1e-9);
    COMPARE_TOL(end.y(), line[0] * 13.0 + line[1], 0.0, 1e-9);
    const double balance = meanSignedDistance(threadCurve, start, end);

    // The straight distance from the apex to a ridge of the thread, its label above the roof.
    choose("actionDistance", "pushButtonDirectDistance");
    const QPointF ridge = pointOf(threadCurve, 265); // (11.65, 1.795)
    for (const QPointF &p : {QPointF(4, 3), ridge, QPointF(7, 6.5)}) {
        driver.move(p.x(), p.y());
        driver.click(p.x(), p.y());
    }
    QVERIFY(manager->currentMeasurement()->isFinished());
    const QString distance = QString::number(QLineF(QPointF(4, 3), ridge).length(), 'f', 4);
    QCOMPARE(lengths->child(0)->text(1), distance + QStringLiteral("мм"));
    QString outside = resetView();
    QVERIFY2(outside.isEmpty(), qPrintable(outside));

    // Levelled by the right flank of the roof: the thread turns up, its line with it.
    choose("actionLayFlat", "pushButtonlayFlat");
    QCPCurve *roofCurve = tab->traceCurves().at(0);
    {
        QVector<QPointF> path;
        for (int i = 1; i <= 6; ++i)
            path << pointOf(roofCurve, 225 + 25 * i);
        driver.drag(pointOf(roofCurve, 225), path);
    }
    COMPARE_TOL(pointOf(roofCurve, 375).y(), pointOf(roofCurve, 225).y(), 0.0, 1e-6);
    // The flank falls by 0.75: the part turned by atan 0.75 about (4.5, 2.625).
    const QPointF turnedStart = turnedAbout(start, {4.5, 2.625}, std::atan(0.75));
    const QPointF turnedEnd = turnedAbout(end, {4.5, 2.625}, std::atan(0.75));
    QVERIFY(QLineF(meanLine->resultLine->start->coords(), turnedStart).length() < 1e-6);
    QVERIFY(QLineF(meanLine->resultLine->end->coords(), turnedEnd).length() < 1e-6);
    const double slope = (turnedEnd.y() - turnedStart.y()) / (turnedEnd.x() - turnedStart.x());
    COMPARE_TOL(meanLine->lineCoefficients().value(0), slope, 1e-6, 1e-9);
    COMPARE_TOL(meanLine->lineCoefficients().value(1), turnedStart.y() - slope * turnedStart.x(),
                1e-6, 1e-9);
    COMPARE_TOL(meanSignedDistance(threadCurve, turnedStart, turnedEnd), balance, 0.0, 1e-6);
    QCOMPARE(lengths->child(0)->text(1), distance + QStringLiteral("мм"));
    outside = resetView();
    QVERIFY2(outside.isEmpty(), qPrintable(outside));
    VERIFY_GRAB(grabWindow(tab, "thread_levelled_framed"));

    // In micrometres: every point of it a thousand times further from the origin.
    changeUnit(window, 1);
    QVERIFY(QLineF(meanLine->resultLine->start->coords(), turnedStart * 1000).length() < 1e-3);
    QVERIFY(QLineF(meanLine->resultLine->end->coords(), turnedEnd * 1000).length() < 1e-3);
    COMPARE_TOL(meanLine->lineCoefficients().value(0), slope, 1e-6, 1e-9);
    COMPARE_TOL(meanSignedDistance(threadCurve, turnedStart * 1000, turnedEnd * 1000),
                balance * 1000, 0.0, 1e-3);
    QCOMPARE(lengths->child(0)->text(1),
             QString::number(QLineF(QPointF(4, 3), ridge).length() * 1000, 'f', 4)
                 + QStringLiteral("мкм"));
    outside = outsideTheView(plot).join(QStringLiteral(", "));
    QVERIFY2(outside.isEmpty(), qPrintable(outside));
    VERIFY_GRAB(grabWindow(tab, "thread_levelled_micrometres"));

    // Back in millimetres, and the levelling reset: all where it was at first.
    changeUnit(window, 0);
    choose("actionLayFlat", "pushButtonRST");
    QVERIFY(QLineF(meanLine->resultLine->start->coords(), start).length() < 1e-6);
    QVERIFY(QLineF(meanLine->resultLine->end->coords(), end).length() < 1e-6);
    COMPARE_TOL(meanLine->lineCoefficients().value(0), line[0], 1e-6, 1e-9);
    COMPARE_TOL(meanLine->lineCoefficients().value(1), line[1], 1e-6, 1e-9);
    COMPARE_TOL(meanSignedDistance(threadCurve, start, end), balance, 0.0, 1e-6);
    QCOMPARE(lengths->child(0)->text(1), distance + QStringLiteral("мм"));
    outside = outsideTheView(plot).join(QStringLiteral(", "));
    QVERIFY2(outside.isEmpty(), qPrintable(outside));
}

// A roof on a flat: H on the flat, A on the left flank, V through the apex and P, the parallel of
// H half a millimetre below it (the prompt's 0 is refused first); L1 from P×A to H×V, the height
// L2 from P×V to H×V, L3 from H×V to the apex. Levelled by the left flank, the part turns and its
// lines with it: L1 and L3 read what they read, the height is taken in the turned part, and the
// view frames the part. A protocol, micrometres, the levelling's reset and millimetres again:
// every value as before.
void tst_ContourJourney::constructionLinesTurnWithThePart()
{
    ContourTabBench bench({{QStringLiteral("Крыша.txt"), flatRoofPoints()}});
    QVERIFY(bench.tab);
    MainWindow &window = bench.window;
    ScriptedPrompts &prompts = bench.prompts;
    ContourAnalisisWidget *tab = bench.tab;
    TabDriver &drive = *bench.drive;
    PlotDriver &driver = drive.driver;
    MeasurementsManager *manager = tab->manager();
    MeasurementTreeWidget *tree = tab->measurementTree();
    QTreeWidgetItem *lengths = tree->topLevelItem(0);
    QTreeWidgetItem *geometry = tree->topLevelItem(5);

    drive.choose("actionLineAdditionalGeometry", "pushButtonAddGeomHorizontalLine");
    driver.click(1, 0);
    auto *h = static_cast<ClickDistaceMeasurement *>(manager->currentMeasurement());
    drive.choose("actionLineAdditionalGeometry", "pushButtonAddGeomDoubleClickLine");
    driver.click(2.5, 0.375);
    driver.move(3.5, 1.125);
    driver.click(3.5, 1.125);
    drive.choose("actionLineAdditionalGeometry", "pushButtonAddGeomVerticlaLine");
    driver.click(4, 1.5);
    auto *v = static_cast<ClickDistaceMeasurement *>(manager->currentMeasurement());
    QCOMPARE(geometry->childCount(), 3);
    // The prompt's own 0 would lay the parallel on H: refused, and the status line says why.
    prompts.answers << QStringLiteral("Эквидистанта") << 0.0;
    openContextMenu(tree, geometry->child(0));
    QCOMPARE(geometry->childCount(), 3);
    QCOMPARE(drive.status(), MeasurementsManager::zeroParallelText());
    prompts.answers << QStringLiteral("Эквидистанта") << -0.5;
    openContextMenu(tree, geometry->child(0));
    QCOMPARE(geometry->childCount(), 4);
    auto *p = static_cast<ClickDistaceMeasurement *>(manager->measurementList().back());

    const QPointF pa(2 - 0.5 / 0.75, -0.5);
    const QPointF hv(4, 0);
    const QPointF pv(4, -0.5);
    const QPointF apex(4, 1.5);
    Measurement *l1 = drive.measure("pushButtonDirectDistance", pa, hv, {2.5, -1.5});
    Measurement *l2 = drive.measure("pushButtonVerticalDistance", pv, hv, {5, -0.25});
    Measurement *l3 = drive.measure("pushButtonDirectDistance", hv, apex, {5, 0.75});
    for (const Measurement *m : {l1, l2, l3})
        QVERIFY(m && m->isFinished());
    auto mm = [](double v) {
        return QString::number(v, 'f', 4) + QStringLiteral("мм");
    };
    auto um = [](double v) {
        return QString::number(v * 1000, 'f', 4) + QStringLiteral("мкм");
    };
    const double d1 = QLineF(pa, hv).length();
    QCOMPARE(drive.values(0), (QStringList {mm(d1), mm(0.5), mm(1.5)}));
    // The group's mean as its members are written.
    QCOMPARE(lengths->text(1), mm((d1 + 0.5 + 1.5) / 3));
    QString html = drive.printProtocol();
    for (const QString &text : {mm(d1), mm(0.5), mm(1.5)})
        QVERIFY2(html.contains(text), qPrintable(text));

    // A distance begun and dropped with Escape leaves the others as they are.
    drive.choose("actionDistance", "pushButtonDirectDistance");
    driver.move(hv.x(), hv.y());
    driver.click(hv.x(), hv.y());
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(tab, Qt::Key_Escape);
    QCOMPARE(lengths->childCount(), 3);

    // Levelled by the left flank, which rises by 0.75: the part turns by −atan 0.75 about the
    // first point of the stretch, (2.2, 0.15).
    drive.choose("actionLayFlat", "pushButtonlayFlat");
    QCPCurve *roof = tab->traceCurves().first();
    {
        QVector<QPointF> path;
        for (int i = 1; i <= 8; ++i)
            path << pointOf(roof, 110 + 10 * i);
        driver.drag(pointOf(roof, 110), path);
    }
    const double angle = -std::atan(0.75);
    auto turn = [angle](const QPointF &q) {
        return turnedAbout(q, {2.2, 0.15}, angle);
    };
    COMPARE_TOL(pointOf(roof, 190).y(), pointOf(roof, 110).y(), 0.0, 1e-6);
    // H and P fall at the turn's slope through their turned points, V stands across them.
    const double slope = std::tan(angle);
    for (const auto &line : {qMakePair(h, QPointF(1, 0)), qMakePair(p, QPointF(1, -0.5))}) {
        const QPointF at = turn(line.second);
        COMPARE_TOL(line.first->lineCoefficients().value(0), slope, 0.0, 1e-6);
        COMPARE_TOL(line.first->lineCoefficients().value(1), at.y() - slope * at.x(), 0.0, 1e-6);
    }
    const QPointF vAt = turn(apex);
    COMPARE_TOL(v->lineCoefficients().value(0), -slope, 0.0, 1e-6);
    COMPARE_TOL(v->lineCoefficients().value(1), vAt.x() + slope * vAt.y(), 0.0, 1e-6);
    const double height = std::abs(turn(hv).y() - turn(pv).y());
    const QStringList levelled {mm(d1), mm(height), mm(1.5)};
    QCOMPARE(drive.values(0), levelled);
    QCOMPARE(lengths->text(1), mm((d1 + height + 1.5) / 3));
    // "Сбросить масштаб" frames the part, which lies where it lay.
    drive.choose("actionScale", "pushButtonResetScale");
    const QString outside = outsideTheView(tab->plot()).join(QStringLiteral(", "));
    QVERIFY2(outside.isEmpty(), qPrintable(outside));
    QVERIFY2(tab->plot()->xAxis->range().size() < 12,
             qPrintable(QString::number(tab->plot()->xAxis->range().size())));
    VERIFY_GRAB(grabWindow(tab, "construction_lines_turned"));
    html = drive.printProtocol();
    for (const QString &text : levelled)
        QVERIFY2(html.contains(text), qPrintable(text));

    // In micrometres, then the levelling's reset: the values of before, in micrometres.
    changeUnit(window, 1);
    QCOMPARE(drive.values(0), (QStringList {um(d1), um(height), um(1.5)}));
    drive.choose("actionLayFlat", "pushButtonRST");
    QCOMPARE(drive.values(0), (QStringList {um(d1), um(0.5), um(1.5)}));
    QCOMPARE(lengths->text(1), um((d1 + 0.5 + 1.5) / 3));
    QCOMPARE(h->lineCoefficients(), (QVector<double> {0.0, 0.0}));
    COMPARE_TOL(p->lineCoefficients().value(1), -500.0, 0.0, 1e-9);
    changeUnit(window, 0);
    QCOMPARE(drive.values(0), (QStringList {mm(d1), mm(0.5), mm(1.5)}));
    html = drive.printProtocol();
    for (const QString &text : {mm(d1), mm(0.5), mm(1.5)})
        QVERIFY2(html.contains(text), qPrintable(text));
}

// Two deviations from a line over the apex of a roof, their labels put at one place with the
// mouse: each graph keeps a room of its own, and the group's mean is written as they are. In
// micrometres the graphs stay apart and every value is a thousand times; the protocol records
// them; back in millimetres and framed anew, all as before.
void tst_ContourJourney::deviationGraphsKeepApart()
{
    ContourTabBench bench({{QStringLiteral("Крыша.txt"), flatRoofPoints()}});
    QVERIFY(bench.tab);
    MainWindow &window = bench.window;
    ContourAnalisisWidget *tab = bench.tab;
    TabDriver &drive = *bench.drive;
    QCPCurve *roof = tab->traceCurves().first();
    QTreeWidgetItem *deviations = tab->measurementTree()->topLevelItem(1);
    // Over x 3 to 5 mm, the apex 0.75 above the stretch's ends, and over x 2 to 6 mm, 1.5 above
    // them: the stretches are symmetric about the apex, so their lines are level (the ranges'
    // ends taken one past their last points).
    QVector<ErrorMeasurement *> made;
    for (const QPoint &range : {QPoint(150, 251), QPoint(100, 301)}) {
        drive.choose("actionErrors", "pushButtonRMSE");
        QVector<QPointF> path;
        for (int s = 1; s <= 8; ++s)
            path << pointOf(roof, range.x() + (range.y() - range.x()) * s / 8);
        drive.driver.drag(pointOf(roof, range.x()), path);
        drive.driver.move(4, -1);
        drive.driver.click(4, -1);
        made << qobject_cast<ErrorMeasurement *>(tab->manager()->currentMeasurement());
        QVERIFY(made.last() && made.last()->isFinished());
    }
    const QStringList millimetres {"0.750000мм", "1.500000мм"};
    QCOMPARE(drive.values(1), millimetres);
    QCOMPARE(deviations->text(1), QStringLiteral("1.125000мм"));
    QString meet = deviationDrawingsMeet(made);
    QVERIFY2(meet.isEmpty(), qPrintable(meet));
    VERIFY_GRAB(grabWindow(tab, "deviation_graphs_apart"));

    // A second tab on the roof; the settings window reaches both.
    window.profileWindow()->findChild<QAction *>("actionToMeasurement")->trigger();
    auto *second = qobject_cast<ContourAnalisisWidget *>(
        window.findChild<QTabWidget *>("tabWidget")->currentWidget());
    QVERIFY(second && second != tab);
    QCOMPARE(second->displayUnit(), QStringLiteral(" мм"));
    changeUnit(window, 1);
    QCOMPARE(second->displayUnit(), QStringLiteral(" мкм"));
    COMPARE_TOL(second->traceCurves().first()->data()->at(200)->value, 1500.0, 0.0, 1e-9);
    window.findChild<QTabWidget *>("tabWidget")->setCurrentWidget(tab);
    QCOMPARE(drive.values(1), (QStringList {"750.000000мкм", "1500.000000мкм"}));
    QCOMPARE(deviations->text(1), QStringLiteral("1125.000000мкм"));
    tab->plot()->replot();
    meet = deviationDrawingsMeet(made);
    QVERIFY2(meet.isEmpty(), qPrintable(meet));
    const QString html = drive.printProtocol();
    for (const char *text : {"E_1", "E_2", "750.000000мкм", "1500.000000мкм"})
        QVERIFY2(html.contains(QString::fromUtf8(text)), text);

    changeUnit(window, 0);
    drive.choose("actionScale", "pushButtonResetScale");
    QCOMPARE(drive.values(1), millimetres);
    meet = deviationDrawingsMeet(made);
    QVERIFY2(meet.isEmpty(), qPrintable(meet));
    const QString outside = outsideTheView(tab->plot()).join(QStringLiteral(", "));
    QVERIFY2(outside.isEmpty(), qPrintable(outside));
}

// A contour of 3·10^5 points with a raised land: a deviation from a line dragged over most of it
// is fitted beside the GUI thread, and the operator changes the unit (the settings window's OK)
// while the label follows the pointer, then places it, then goes back to millimetres (the placed
// measurement is then fitted beside the GUI thread too). Each value shown is the deviation of the
// contour's points as they lie then, taken apart from the program.
void tst_ContourJourney::longDeviationThroughAUnitChangeWhileItIsFitted()
{
    TempSettings settings([](Settings &s) { s.view.axis_unit = 0; });
    const int n = 300000;
    QVector<QPointF> line;
    for (int i = 0; i < n; ++i) {
        const double x = 10.0 * i / (n - 1);
        line.append(QPointF(x, 2.0 + 0.3 * x + (x > 4.0 && x < 5.5 ? 0.05 : 0.0)));
    }
    ShownContourWindow shown(
        {openTrace(writeContourFile(QDir::current().filePath("long.txt"), line))});
    QVERIFY(shown.exposed);
    ContourAnalisisWidget &window = shown.window;
    PlotDriver &driver = *shown.driver;
    QCPCurve *curve = window.traceCurves().first();
    // A contour this long is filled beside the GUI thread.
    QTRY_VERIFY_WITH_TIMEOUT(curve->dataCount() > (1 << 18), 20000);

    shown.choose("actionErrors", "pushButtonRMSE");
    const int from = curve->dataCount() / 20;
    const int to = curve->dataCount() * 9 / 10;
    QVector<QPointF> path;
    for (int s = 1; s <= 6; ++s)
        path << pointOf(curve, from + (to - from) * s / 6);
    driver.drag(pointOf(curve, from), path);
    auto *m = qobject_cast<ErrorMeasurement *>(window.manager()->currentMeasurement());
    QVERIFY(m && m->isPlacingLabel());
    QSignalSpy finished(m, &Measurement::measumentFinished);
    driver.move(5.0, 0.5);
    settings.change([](Settings &s) { s.view.axis_unit = 1; });
    window.recalcAllMeasurements();
    QCOMPARE(window.displayUnit(), QStringLiteral(" мкм"));
    driver.move(5000.0, 500.0);
    driver.click(5000.0, 500.0);
    QVERIFY(finished.count() == 1 || finished.wait(30000));
    QVERIFY(m->isFinished() && m->hasValue());

    const MeasurementSelection *range = m->selection(0);
    QVERIFY(range && range->end - range->begin > (1 << 17));
    const auto deviationNow = [curve, range] {
        QVector<double> xs;
        QVector<double> ys;
        for (int i = int(range->begin); i < int(range->end); ++i) {
            xs.append(pointOf(curve, i).x());
            ys.append(pointOf(curve, i).y());
        }
        return testsupport::lineDeviationOf(xs, ys);
    };
    QTreeWidgetItem *row = window.measurementTree()->topLevelItem(1)->child(0);
    QVERIFY(row);
    // About 0.05 mm: the land over a line of its own slope, in micrometres.
    COMPARE_TOL(m->value(), deviationNow(), 1e-9, 1e-12);
    QVERIFY2(std::abs(m->value() - 50.0) < 5.0, qPrintable(m->valueText()));
    QCOMPARE(row->text(1), m->valueText());
    QVERIFY(m->valueText().endsWith(QStringLiteral("мкм")));
    VERIFY_GRAB(grabWindow(&window, "long_deviation_micrometres"));

    // The placed measurement is fitted again beside the GUI thread, its value hidden meanwhile.
    settings.change([](Settings &s) { s.view.axis_unit = 0; });
    window.recalcAllMeasurements();
    QTRY_VERIFY_WITH_TIMEOUT(m->hasValue(), 30000);
    COMPARE_TOL(m->value(), deviationNow(), 1e-9, 1e-12);
    QVERIFY2(std::abs(m->value() - 0.05) < 0.005, qPrintable(m->valueText()));
    QCOMPARE(row->text(1), m->valueText());
    QVERIFY(m->valueText().endsWith(QStringLiteral("мм")));
    VERIFY_GRAB(grabWindow(&window, "long_deviation_millimetres"));
}

// A contour of 6·10^5 points with a drawing laid on it and four deviations listed over long
// stretches of it: from a line over the first flat, from a circle over the bump, from a circle by
// two ranges of the bump and from the drawing over most of the part. A change to micrometres, a
// levelling by the second flat made before their values come again, its reset with the protocol
// written at once, and millimetres again: the values are fitted beside the GUI thread and come,
// each the value a fresh measurement gives on the points as they lie then; until it comes a
// deviation shows no value, no label and no graph, and its row reads "неизвестно". The graphs
// keep rooms of their own.
void tst_ContourJourney::listedDeviationsThroughUnitsLevellingAndReset()
{
    TempSettings settings([](Settings &s) { s.view.axis_unit = 0; });
    const int n = 600000;
    ShownContourWindow shown(
        {openTrace(writeContourFile(QDir::current().filePath("bump.txt"), bumpPoints(n)))});
    QVERIFY(shown.exposed);
    ContourAnalisisWidget &window = shown.window;
    PlotDriver &driver = *shown.driver;
    QCPCurve *curve = window.traceCurves().first();
    QTRY_VERIFY_WITH_TIMEOUT(curve->dataCount() == n, 20000);
    QCOMPARE(window.plot()->curve(0), curve);

    // The drawing laid on: the fit is the one the part was turned by, about the picked corner.
    const QString drawingFile = writeDrawing(QDir::current(), "bump.dxf", kBumpDrawing);
    QVERIFY(!drawingFile.isEmpty());
    setDrawingFitFunction([](const DxfDrawing &, const QVector<QPointF> &, const QPointF &, double,
                             const DrawingFit::Progress &) {
        DrawingPose pose;
        pose.angle = kBumpTurnDeg;
        return pose;
    });
    const auto realFit = qScopeGuard([] { setDrawingFitFunction(nullptr); });
    ScriptedPrompts prompts;
    prompts.answers << drawingFile;
    shown.choose("actionDXF", "pushButtonDXFPlane");
    driver.click(6, -3);
    const QPointF corner = pointOf(curve, bumpIndexAt(kBumpFrom, n));
    driver.move(corner.x(), corner.y());
    driver.click(corner.x(), corner.y());
    driver.move(kBumpFrom, 2);
    driver.click(kBumpFrom, 2);
    QTRY_VERIFY(window.manager()->comparisonDrawing());

    // The four deviations, each dragged along its stretch and its label placed below the part.
    const QVector<int> kinds {RMSE, RDEM, RDEM_BY_TWO_SEGMENT, ERROR_PLANE};
    const QVector<QVector<QPair<double, double>>> stretches {
        {{0.3, 4.0}}, {{4.5, 8.2}}, {{4.5, 6.2}, {6.5, 8.2}}, {{1.0, 11.7}}};
    const char *buttons[] = {"pushButtonRMSE", "pushButtonRadiusError",
                             "pushButtonRadiusErrorByTwoSegment", "pushButtonErrorPlane"};
    QVector<ErrorMeasurement *> listed;
    for (int k = 0; k < kinds.size(); ++k) {
        if (kinds.at(k) == RDEM_BY_TWO_SEGMENT)
            prompts.answers << 2;
        shown.choose(kinds.at(k) == ERROR_PLANE ? "actionDXF" : "actionErrors", buttons[k]);
        for (const auto &stretch : stretches.at(k)) {
            const int from = bumpIndexAt(stretch.first, n);
            const int to = bumpIndexAt(stretch.second, n);
            QVector<QPointF> path;
            for (int s = 1; s <= 6; ++s)
                path << pointOf(curve, from + (to - from) * s / 6);
            driver.drag(pointOf(curve, from), path);
        }
        driver.move(6.0, 1.0 - 0.5 * k);
        driver.click(6.0, 1.0 - 0.5 * k);
        auto *m = qobject_cast<ErrorMeasurement *>(window.manager()->currentMeasurement());
        QVERIFY(m);
        QTRY_VERIFY_WITH_TIMEOUT(m->isFinished() && m->hasValue(), 60000);
        listed << m;
    }
    QTreeWidgetItem *deviations = window.measurementTree()->topLevelItem(1);
    QCOMPARE(deviations->childCount(), 4);

    // What each deviation shows whenever the window announces it, and at every step.
    int state = 0;
    QVector<ShownDeviation> seen;
    const auto look = [&](int index) {
        ErrorMeasurement *m = listed.at(index);
        ShownDeviation now;
        now.state = state;
        now.index = index;
        now.known = m->hasValue();
        now.value = m->value();
        now.labelShown = m->valueLabel()->visible();
        now.graphShown = m->deviationGraph()->curve()->visible();
        now.row = deviations->child(index)->text(1);
        seen << now;
    };
    const auto lookAtAll = [&] {
        for (int i = 0; i < listed.size(); ++i)
            look(i);
    };
    connect(window.manager(), &MeasurementsManager::measurementChanged, this, [&](Measurement *m) {
        const int index = listed.indexOf(qobject_cast<ErrorMeasurement *>(m));
        if (index >= 0)
            look(index);
    });
    // The values fresh measurements give, state by state; and whether every deviation showed
    // either nothing or the value of the points as they lay then.
    QVector<QVector<double>> fresh {freshValues(window, kinds, listed)};
    const auto nothingStale = [&]() -> QString {
        for (const ShownDeviation &d : qAsConst(seen)) {
            const QString where
                = QStringLiteral("deviation %1 at step %2: ").arg(d.index).arg(d.state);
            if (d.labelShown != d.known || d.graphShown != d.known)
                return where + "label or graph shown without the value, or hidden with it";
            if (!d.known && d.row != QStringLiteral("неизвестно"))
                return where + "the row reads " + d.row + " while the value is hidden";
            if (d.known && !qFuzzyCompare(d.value, fresh.at(d.state).at(d.index)))
                return where
                    + QStringLiteral("%1 shown, %2 fresh")
                          .arg(d.value, 0, 'g', 17)
                          .arg(fresh.at(d.state).at(d.index), 0, 'g', 17);
        }
        return QString();
    };
    const auto valuesCame = [&] {
        return std::all_of(listed.cbegin(), listed.cend(),
                           [](const ErrorMeasurement *m) { return m->hasValue(); });
    };
    const auto rowsRead = [&]() -> QString {
        for (int i = 0; i < listed.size(); ++i) {
            if (deviations->child(i)->text(1) != listed.at(i)->valueText())
                return deviations->child(i)->text(1) + " for " + listed.at(i)->valueText();
        }
        return QString();
    };
    // Once the values have come: what the tab shows wrongly, or nothing (the rows, the unit, the
    // graphs' rooms, and whether anything stale was shown before).
    const auto onceTheValuesCame = [&](const QString &unit) -> QString {
        if (!QTest::qWaitFor(valuesCame, 60000))
            return QStringLiteral("the values did not come");
        QString wrong = nothingStale();
        if (wrong.isEmpty())
            wrong = rowsRead();
        if (wrong.isEmpty() && !listed.first()->valueText().endsWith(unit))
            wrong = listed.first()->valueText() + " is not in " + unit;
        return wrong.isEmpty() ? deviationDrawingsMeet(listed) : wrong;
    };
    lookAtAll();
    QString problem = nothingStale();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // Micrometres (as the settings window's OK does it): nothing of the values shown before.
    state = 1;
    settings.change([](Settings &s) { s.view.axis_unit = 1; });
    window.recalcAllMeasurements();
    lookAtAll();
    QVERIFY(!valuesCame());
    fresh << freshValues(window, kinds, listed);

    // Levelled by the second flat before the values came.
    shown.choose("actionLayFlat", "pushButtonlayFlat");
    const int flatFrom = bumpIndexAt(8.9, n);
    const int flatTo = bumpIndexAt(12.3, n);
    driver.move(pointOf(curve, flatFrom).x(), pointOf(curve, flatFrom).y());
    driver.press(pointOf(curve, flatFrom).x(), pointOf(curve, flatFrom).y());
    for (int s = 1; s <= 6; ++s) {
        const QPointF p = pointOf(curve, flatFrom + (flatTo - flatFrom) * s / 6);
        driver.move(p.x(), p.y(), Qt::LeftButton);
    }
    state = 2;
    driver.release(pointOf(curve, flatTo).x(), pointOf(curve, flatTo).y());
    lookAtAll();
    fresh << freshValues(window, kinds, listed);
    // The part lies level: the second flat runs along x (it was 2° off), but for its wiggle.
    const QPointF a = pointOf(curve, flatFrom);
    const QPointF b = pointOf(curve, flatTo);
    QVERIFY2(std::abs(b.y() - a.y()) < 5e-3 * std::abs(b.x() - a.x()),
             qPrintable(QStringLiteral("%1 %2").arg(a.y()).arg(b.y())));
    problem = onceTheValuesCame(QStringLiteral("мкм"));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    VERIFY_GRAB(grabWindow(&window, "listed_deviations_levelled"));

    // The levelling reset, and the protocol written at once: it holds the values of the part
    // as it lies again.
    state = 3;
    QTest::mouseClick(window.findChild<QPushButton *>("pushButtonRST"), Qt::LeftButton);
    lookAtAll();
    fresh << freshValues(window, kinds, listed);
    RecordingDesktop desktop;
    const QString protocolPath = QDir::current().filePath("protocol");
    prompts.answers << protocolPath;
    window.saveReport(&window);
    QFile protocol(protocolPath + ".html");
    QVERIFY(protocol.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(protocol.readAll());
    QVERIFY(valuesCame());
    for (int i = 0; i < listed.size(); ++i) {
        QCOMPARE(listed.at(i)->value(), fresh.last().at(i));
        QVERIFY2(html.contains(listed.at(i)->valueText()), qPrintable(listed.at(i)->valueText()));
    }
    QVERIFY(!html.contains(QStringLiteral("неизвестно")));

    // Millimetres again.
    state = 4;
    settings.change([](Settings &s) { s.view.axis_unit = 0; });
    window.recalcAllMeasurements();
    lookAtAll();
    fresh << freshValues(window, kinds, listed);
    problem = onceTheValuesCame(QStringLiteral("мм"));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString outside = outsideTheView(window.plot()).join(QStringLiteral(", "));
    QVERIFY2(outside.isEmpty(), qPrintable(outside));
    VERIFY_GRAB(grabWindow(&window, "listed_deviations_millimetres"));

    // The settings window's OK with nothing changed: every value stays shown, none is fitted
    // again.
    const int looks = seen.size();
    window.recalcAllMeasurements();
    lookAtAll();
    QVERIFY(valuesCame());
    QCOMPARE(seen.size(), looks + listed.size());
    problem = nothingStale();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

GUI_TEST_MAIN(tst_ContourJourney)
#include "tst_ContourJourney.moc"
