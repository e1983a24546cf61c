// The rules of what is built on construction geometry, one row each, in a contour tab on a roof:
// what is built, what changes (the display unit, a levelling, its reset, a delete), and what must
// follow. Every place is checked against the part's own geometry, turned and scaled as the
// change puts it, never against what the program computed.
#include "ContourWindowFixture.h"
#include "measurements/ui/ClickDistaceMeasurement.h"
#include "measurements/ui/ComparePlaneDXF.h"
#include "measurements/ui/DistanceMeasurement.h"
#include "measurements/ui/MeasurementFactory.h"
#include "measurements/ui/ReperPoint.h"
#include "support/TempSettings.h"
#include "support/TestSupport.h"
#include "support/gui/GuiTest.h"
#include "support/gui/PlotDriver.h"
#include "support/gui/ScriptedPrompts.h"

#include <QAction>
#include <QDir>
#include <QFile>

#include <cmath>
#include <optional>

using namespace testsupport;

namespace {

// Flanks of slope ±0.75 from (0, 0) and (8, 0) to the apex (4, 3) mm, a point every 20 µm; the
// trace holds micrometres.
ContourTrace *makeRoof()
{
    QVector<QPointF> points;
    for (int i = 0; i <= 400; ++i) {
        const double x = i * 20.0;
        points.append(QPointF(x, 0.75 * std::min(x, 8000.0 - x)));
    }
    return makeTrace(points);
}

// The levelling by the left flank: the stretch from (0.5, 0.375) rises by 0.75, so the part
// turns by −atan 0.75 about that point.
QPointF levelledByLeftFlank(const QPointF &p)
{
    return turnedAbout(p, {0.5, 0.375}, -std::atan(0.75));
}

// The drawing of the roof's flanks, half a millimetre above the contour as it is imported.
const char kRaisedRoof[] = "0\nSECTION\n2\nENTITIES\n"
                           "0\nLINE\n8\n0\n10\n0\n20\n0.5\n11\n4\n21\n3.5\n"
                           "0\nLINE\n8\n0\n10\n4\n20\n3.5\n11\n8\n21\n0.5\n"
                           "0\nENDSEC\n0\nEOF\n";

QPointF parsePoint(const QString &text)
{
    const QStringList xy = QString(text).remove('(').remove(')').split(',');
    return QPointF(xy.value(0).toDouble(), xy.value(1).toDouble());
}

// A tab on the roof, measuring with the real kinds, built and changed as the operator does.
struct Bench
{
    TempSettings settings;
    std::unique_ptr<ContourWindowFixture> f;
    MeasurementsManager *manager = nullptr;
    std::unique_ptr<PlotDriver> driver;
    QMap<QString, Measurement *> built;
    // Display units per millimetre, and whether the part lies levelled now.
    double unit = 1.0;
    bool levelled = false;

    explicit Bench(int displayUnit)
        : settings([displayUnit](Settings &s) { s.view.axis_unit = displayUnit; })
    {
        f = std::make_unique<ContourWindowFixture>(QVector<AbstractTrace *> {makeRoof()});
        manager = f->window->manager();
        manager->setFactory(&createMeasurementOfKind);
        manager->reperPoints()->setCursorMover([](const QPoint &) {});
        driver = std::make_unique<PlotDriver>(f->window->plot());
        unit = displayUnit == 1 ? 1000.0 : 1.0;
    }

    // A point of the part (millimetres, unlevelled) where it is drawn now.
    QPointF at(const QPointF &part) const
    {
        return (levelled ? levelledByLeftFlank(part) : part) * unit;
    }

    void click(const QPointF &part)
    {
        const QPointF p = at(part);
        driver->move(p.x(), p.y());
        driver->click(p.x(), p.y());
    }

    Measurement *parallel(const QString &of, E_MEASUREMENTS kind)
    {
        f->window->addMeasurement(built.value(of)->id(), kind, 0.5 * unit);
        return f->listed().last();
    }

    // H through (1, 0.75), V through (2, 1.5), A through (1, 0.75) and (3, 2.25) on the left
    // flank, P, Q and R their parallels at 0.5 mm, D the straight distance from the crossing of
    // H and V to the apex.
    void build(const QString &name)
    {
        if (name == "H") {
            f->chooseTool("actionLineAdditionalGeometry", "pushButtonAddGeomHorizontalLine");
            click({1, 0.75});
        } else if (name == "V") {
            f->chooseTool("actionLineAdditionalGeometry", "pushButtonAddGeomVerticlaLine");
            click({2, 1.5});
        } else if (name == "A") {
            f->chooseTool("actionLineAdditionalGeometry", "pushButtonAddGeomDoubleClickLine");
            click({1, 0.75});
            click({3, 2.25});
        } else if (name == "P") {
            built.insert(name, parallel("H", CLICK_HORIZONTAL_LINE));
            return;
        } else if (name == "Q") {
            built.insert(name, parallel("V", CLICK_VERTICAL_LINE));
            return;
        } else if (name == "R") {
            built.insert(name, parallel("A", CLICK_DOUBLE_LINE));
            return;
        } else if (name == "D") {
            f->chooseTool("actionDistance", "pushButtonDirectDistance");
            click({2, 0.75});
            click({4, 3});
            click({3.5, 1.5});
        }
        built.insert(name, manager->currentMeasurement());
    }

    void change(const QString &what)
    {
        const QStringList words = what.split(' ');
        if (words.first() == "unit") {
            const int to = words.value(1).toInt();
            settings.change([to](Settings &s) { s.view.axis_unit = to; });
            f->window->recalcAllMeasurements();
            unit = to == 1 ? 1000.0 : 1.0;
        } else if (words.first() == "level") {
            f->chooseTool("actionLayFlat", "pushButtonlayFlat");
            QCPCurve *roof = f->window->traceCurves().first();
            auto point = [roof](int i) {
                const QCPCurveData &d = *(roof->data()->constBegin() + i);
                return QPointF(d.key, d.value);
            };
            QVector<QPointF> path;
            for (int s = 1; s <= 6; ++s)
                path << point(25 + 25 * s);
            driver->drag(point(25), path);
            levelled = true;
        } else if (words.first() == "reset") {
            f->child<QAction>("actionLayFlat")->setChecked(true);
            f->child("pushButtonRST")->click();
            levelled = false;
        } else if (words.first() == "delete") {
            f->window->deleteMeasurement(built.value(words.value(1))->id());
        }
    }

    bool hasPointAt(const QPointF &part) const
    {
        const QPointF p = at(part);
        for (const ReperPoint *r : manager->reperPoints()->pointList()) {
            if (QLineF(r->position(), p).length() < 1e-6 * unit)
                return true;
        }
        return false;
    }

    // What of the rule is not so; empty when it holds.
    QString check(const QString &rule) const
    {
        const QStringList words = rule.simplified().split(' ');
        const QString &what = words.first();
        Measurement *m = built.value(words.value(1));
        const bool listed = m && f->listed().contains(m);
        if (what == "gone")
            return listed ? words.value(1) + " is still listed" : QString();
        if (what == "kept")
            return listed ? QString() : words.value(1) + " went";
        if (what == "point" || what == "nopoint") {
            const bool found = hasPointAt(parsePoint(words.value(1)));
            if (found != (what == "point"))
                return QStringLiteral("%1 at %2")
                    .arg(found ? "a point" : "no point", words.value(1));
            return QString();
        }
        if (!listed)
            return words.value(1) + " is not listed";
        if (what == "value")
            return m->valueText() == words.value(2) ? QString()
                                                    : words.value(1) + " reads " + m->valueText();
        if (what == "line") {
            // The line must pass through both points of the part, as its coefficients say and as
            // it is drawn.
            const auto *line = static_cast<const ClickDistaceMeasurement *>(m);
            const QVector<double> c = line->lineCoefficients();
            const bool steep = m->type() == CLICK_VERTICAL_LINE;
            const QLineF drawn(line->line->point1->coords(), line->line->point2->coords());
            for (int i = 2; i <= 3; ++i) {
                const QPointF p = at(parsePoint(words.value(i)));
                const double off = steep ? p.x() - (c.value(0) * p.y() + c.value(1))
                                         : p.y() - (c.value(0) * p.x() + c.value(1));
                if (!(std::abs(off) < 1e-6 * unit))
                    return QStringLiteral("%1 misses %2 by %3")
                        .arg(words.value(1), words.value(i))
                        .arg(off);
                const QPointF d = drawn.p2() - drawn.p1();
                const double across
                    = std::abs((p.x() - drawn.x1()) * d.y() - (p.y() - drawn.y1()) * d.x())
                    / std::hypot(d.x(), d.y());
                if (!(across < 1e-6 * unit))
                    return QStringLiteral("%1 is drawn %2 off %3")
                        .arg(words.value(1))
                        .arg(across)
                        .arg(words.value(i));
            }
            return QString();
        }
        return "no rule " + what;
    }
};

} // namespace

class tst_ConstructionRules : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void whatIsBuiltFollows_data();
    void whatIsBuiltFollows();
    void measurementInProgressFollows_data();
    void measurementInProgressFollows();
};

void tst_ConstructionRules::cleanup()
{
    QCOMPARE(Measurement::liveCount(), 0);
}

void tst_ConstructionRules::whatIsBuiltFollows_data()
{
    QTest::addColumn<int>("unit"); // the display unit the tab opens in
    QTest::addColumn<QString>("built");
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("follows"); // rules separated by ";", places in part millimetres

    QTest::newRow("a parallel keeps its distance in millimetres through a unit change")
        << 0 << "H P"
        << "unit 1"
        << "line P (0,1.25) (8,1.25)";
    QTest::newRow("a parallel made in micrometres keeps its distance in millimetres")
        << 1 << "H P"
        << "unit 0"
        << "line P (0,1.25) (8,1.25)";
    QTest::newRow("a parallel of a vertical line through a unit change")
        << 0 << "V Q"
        << "unit 1"
        << "line Q (2.5,0) (2.5,3)";
    QTest::newRow("a parallel of an oblique line lies across it") << 0 << "A R"
                                                                  << "unit 1"
                                                                  << "line R (0,0.625) (4,3.625)";
    QTest::newRow("horizontal and vertical lines turn with the part")
        << 0 << "H V"
        << "level"
        << "line H (0,0.75) (8,0.75); line V (2,0) (2,3)";
    QTest::newRow("a parallel turns with its line")
        << 0 << "H P"
        << "level"
        << "line H (0,0.75) (8,0.75); line P (0,1.25) (8,1.25)";
    QTest::newRow("a parallel of a vertical line turns with it") << 0 << "V Q"
                                                                 << "level"
                                                                 << "line Q (2.5,0) (2.5,3)";
    QTest::newRow("a crossing stays where its lines cross through a levelling")
        << 0 << "H V A"
        << "level"
        << "point (2,0.75); point (2,1.5); point (1,0.75)";
    QTest::newRow("a levelling in micrometres turns lines and crossings alike")
        << 1 << "H V P"
        << "level"
        << "line P (0,1.25) (8,1.25); point (2,1.25); point (2,0.75)";
    QTest::newRow("the reset turns lines and crossings back")
        << 0 << "H V P"
        << "level; reset"
        << "line H (0,0.75) (8,0.75); line V (2,0) (2,3); line P (0,1.25) (8,1.25); "
           "point (2,0.75)";
    QTest::newRow("a levelling and a unit change one after the other")
        << 0 << "H V P"
        << "level; unit 1; reset; unit 0"
        << "line V (2,0) (2,3); line P (0,1.25) (8,1.25); point (2,1.25)";
    QTest::newRow("deleting a line takes its parallel") << 0 << "H P"
                                                        << "delete H"
                                                        << "gone H; gone P";
    QTest::newRow("deleting a parallel leaves its line")
        << 0 << "H P"
        << "delete P"
        << "gone P; kept H; line H (0,0.75) (8,0.75)";
    QTest::newRow("a crossing goes with either of its lines")
        << 0 << "V H A"
        << "delete V"
        << "nopoint (2,0.75); nopoint (2,1.5); point (1,0.75)";
    QTest::newRow("a distance on a crossing goes with its line") << 0 << "H V D"
                                                                 << "delete V"
                                                                 << "gone D; kept H";
    QTest::newRow("a distance on a crossing keeps its value through a levelling")
        << 0 << "H V D"
        << "level"
        << "value D 3.0104мм; point (4,3)";
    QTest::newRow("a distance on a crossing through a unit change") << 0 << "H V D"
                                                                    << "unit 1"
                                                                    << "value D 3010.3986мкм";
}

void tst_ConstructionRules::whatIsBuiltFollows()
{
    QFETCH(int, unit);
    QFETCH(QString, built);
    QFETCH(QString, changes);
    QFETCH(QString, follows);
    Bench bench(unit);
    for (const QString &name : built.split(' ')) {
        bench.build(name);
        QVERIFY2(bench.built.value(name) && bench.built.value(name)->isFinished(),
                 qPrintable(name + " was not built"));
    }
    for (const QString &change : changes.split(';'))
        bench.change(change.trimmed());
    for (const QString &rule : follows.split(';')) {
        const QString problem = bench.check(rule);
        QVERIFY2(problem.isEmpty(), qPrintable(rule.trimmed() + ": " + problem));
    }
}

// A measurement being built when the settings window changes the unit goes on in the new unit:
// what it picked before, what it is picked after and where its label goes all agree.
void tst_ConstructionRules::measurementInProgressFollows_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("before"); // the steps before the change
    QTest::newRow("a distance between its points") << "distance"
                                                   << "first";
    QTest::newRow("a distance placing its label") << "distance"
                                                  << "first second";
    QTest::newRow("a deviation placing its label") << "deviation"
                                                   << "range";
    QTest::newRow("a levelling between its two ranges") << "levelling"
                                                        << "range";
    QTest::newRow("a drawing imported and not yet placed") << "drawing"
                                                           << "import";
}

void tst_ConstructionRules::measurementInProgressFollows()
{
    QFETCH(QString, kind);
    QFETCH(QString, before);
    Bench bench(0);
    QCPCurve *roof = bench.f->window->traceCurves().first();
    auto dragAlong = [&](int from, int to) {
        auto point = [roof](int i) {
            const QCPCurveData &d = *(roof->data()->constBegin() + i);
            return QPointF(d.key, d.value);
        };
        QVector<QPointF> path;
        for (int s = 1; s <= 6; ++s)
            path << point(from + (to - from) * s / 6);
        bench.driver->drag(point(from), path);
    };
    // The steps of the kind, in order: a distance from (2, 1.5) to the apex, its label at (3, 4);
    // the deviation from a line over the apex, x 3 to 5 mm (the points 150 to 250, the range's
    // end taken one past), its label below; the levelling by two
    // stretches of the left flank.
    QStringList steps;
    if (kind == "distance") {
        bench.f->chooseTool("actionDistance", "pushButtonDirectDistance");
        steps = QStringList {"first", "second", "label"};
    } else if (kind == "deviation") {
        bench.f->chooseTool("actionErrors", "pushButtonRMSE");
        steps = QStringList {"range", "label"};
    } else if (kind == "drawing") {
        bench.f->chooseTool("actionDXF", "pushButtonDXFPlane");
        steps = QStringList {"import", "trace point", "drawing point"};
    } else {
        bench.f->chooseTool("actionLayFlat", "pushButtonLayFlatByTwo");
        steps = QStringList {"range", "second range"};
    }
    ScriptedPrompts prompts;
    QFile drawing(QDir::current().filePath("roof.dxf"));
    QVERIFY(drawing.open(QIODevice::WriteOnly) && drawing.write(kRaisedRoof) > 0);
    drawing.close();
    prompts.answers << QFileInfo(drawing).absoluteFilePath();
    Measurement *m = nullptr;
    for (const QString &step : qAsConst(steps)) {
        if (step == "first")
            bench.click({2, 1.5});
        else if (step == "second")
            bench.click({4, 3});
        else if (step == "label")
            bench.click(kind == "distance" ? QPointF(3, 4) : QPointF(4, -1));
        else if (step == "range")
            dragAlong(kind == "deviation" ? 150 : 25, kind == "deviation" ? 251 : 100);
        else if (step == "second range")
            dragAlong(110, 175);
        else if (step == "import")
            bench.click({8, 1});
        else if (step == "trace point")
            bench.click({4, 3});
        else if (step == "drawing point")
            bench.click({4, 3.5});
        m = bench.manager->currentMeasurement();
        QVERIFY2(m, qPrintable(step));
        if (step == before.split(' ').last()) {
            QVERIFY(!m->isFinished());
            bench.change("unit 1");
            QCOMPARE(bench.manager->currentMeasurement(), m);
        }
    }
    QTRY_VERIFY(m->isFinished());
    if (kind == "distance") {
        QCOMPARE(m->valueText(), QStringLiteral("2500.0000мкм"));
        // Its label lies by the pointer that placed it.
        const QPointF label
            = static_cast<DistanceMeasurement *>(m)->valueLabel()->position->coords();
        QVERIFY2(QLineF(label, QPointF(3000, 4000)).length() < 1500,
                 qPrintable(QStringLiteral("%1 %2").arg(label.x()).arg(label.y())));
    } else if (kind == "deviation") {
        // The stretch is symmetric about the apex: its line is level, and the deviation is the
        // height of the apex above the stretch's ends, 0.75 mm.
        COMPARE_TOL(m->value(), 750.0, 0.0, 1e-6);
        QVERIFY2(m->valueText().endsWith(QStringLiteral("мкм")), qPrintable(m->valueText()));
    } else if (kind == "drawing") {
        // The drawing came in at the contour's scale and lies on it now.
        for (int i = 0; i <= 400; i += 50) {
            const QCPCurveData &d = *(roof->data()->constBegin() + i);
            const double off = distanceToDrawing(bench.f->window->plot(), d.key, d.value);
            QVERIFY2(off < 1.0, qPrintable(QStringLiteral("%1 µm off at %2").arg(off).arg(i)));
        }
    } else {
        const QCPCurveData &a = *(roof->data()->constBegin() + 25);
        const QCPCurveData &b = *(roof->data()->constBegin() + 175);
        COMPARE_TOL(b.value, a.value, 0.0, 1e-3);
        COMPARE_TOL(b.key - a.key, 3750.0, 0.0, 1e-3);
    }
}

GUI_TEST_MAIN(tst_ConstructionRules)
#include "tst_ConstructionRules.moc"
