// The main window on the screens labs have, 1280×1024 and 1366×768, with the profilometer or
// the contourograph chosen (the device panel, the quick settings and the tool bar each lay
// themselves out for the kind) and traces of both kinds open under long names, in the profile
// tab and in a measuring tab: the window is no larger than the screen leaves it, every control
// lies whole inside it with the room it needs, the tool bar shows all its items, the trace list
// shows a name's beginning and end and gives it whole in a tooltip, and the parameter table
// beside it shows its columns whole.

#include "MainWindow.h"
#include "dataproviders/DataProvider.h"
#include "device/DevicePort.h"
#include "profile/ProfileAnalisisWidget.h"
#include "profile/TraceList.h"
#include "support/TempSettings.h"
#include "support/TestSupport.h"
#include "support/gui/GuiTest.h"
#include "support/gui/MainWindowBench.h"
#include "support/gui/ScriptedPrompts.h"
#include "support/gui/WindowGrab.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>

using namespace testsupport;

Q_DECLARE_METATYPE(QSize)

namespace {

constexpr int kWaitMs = MainWindowBench::kWaitMs;

// What a desktop leaves a maximised window of its screen: the whole width, the height less a
// panel and the window's title bar.
constexpr int kDesktopRoom = 72;
// A desktop's font: 11 points at 96 dots an inch (the test platform's own is larger than any
// desktop's). The trace list's monospace font keeps its own size.
constexpr int kDesktopFontPixels = 15;
// The characters of a name the trace list shows at the least.
constexpr int kShownNameChars = 16;

const QString kLongProfileName
    = QStringLiteral("Профиль_вала_после_шлифовки_партия_2024_деталь_17");
const QString kLongContourName
    = QStringLiteral("Контур_ступенчатого_вала_партия_2024_деталь_17_замер_3");

QString examplesFolder()
{
    return QDir::current().filePath(QStringLiteral("examples"));
}

// The example copied into the scratch folder under the name.
QString copiedExample(const char *example, const QString &name)
{
    const QString path = QDir::current().filePath(name + QStringLiteral(".txt"));
    QFile::remove(path);
    return QFile::copy(QDir(examplesFolder()).filePath(QString::fromLatin1(example)), path)
        ? path
        : QString();
}

bool isControl(const QWidget *widget)
{
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget)
        || qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QLabel *>(widget)
        || qobject_cast<const QTreeWidget *>(widget) || qobject_cast<const QProgressBar *>(widget)
        || qobject_cast<const QTabBar *>(widget) || widget->inherits("QCustomPlot");
}

QString describe(const QWidget *widget)
{
    QString text = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ')
        + widget->objectName();
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        text += QStringLiteral(" «") + button->text() + QStringLiteral("»");
    else if (auto *label = qobject_cast<const QLabel *>(widget))
        text += QStringLiteral(" «") + label->text() + QStringLiteral("»");
    return text;
}

QString rectText(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3×%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// Each shown control lies whole in the window and inside every widget that holds it, and is
// given at least the room it needs; no tool bar hides items behind its extension button. The
// first fault found, or an empty text.
QString firstControlCut(QWidget *window)
{
    const QRect inWindow = window->rect();
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!widget->isVisibleTo(window) || widget->isWindow())
            continue;
        if (widget->objectName() == QLatin1String("qt_toolbar_ext_button"))
            return describe(widget->parentWidget()) + QStringLiteral(" hides items");
        // A group box's title is drawn clipped to the room the style gives it.
        if (auto *group = qobject_cast<QGroupBox *>(widget)) {
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                               QStyle::SC_GroupBoxLabel, group);
            if (title.width() < group->fontMetrics().horizontalAdvance(group->title()))
                return QStringLiteral("the title of ") + describe(group) + QStringLiteral(" cut");
        }
        if (!isControl(widget))
            continue;
        // Inside a scrolled view the view's own scrolling gives the rest.
        bool scrolled = false;
        for (QWidget *p = widget->parentWidget(); p && p != window; p = p->parentWidget())
            scrolled = scrolled || p->inherits("QAbstractScrollArea");
        if (scrolled)
            continue;
        const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
        if (!inWindow.contains(rect))
            return describe(widget) + QStringLiteral(" out of the window at ") + rectText(rect);
        for (QWidget *p = widget->parentWidget(); p && p != window; p = p->parentWidget()) {
            if (!QRect(p->mapTo(window, QPoint(0, 0)), p->size()).contains(rect))
                return describe(widget) + QStringLiteral(" cut by ") + describe(p);
        }
        // A tab bar's least size counts its scroll buttons, which a few tabs do not show.
        if (qobject_cast<QTabBar *>(widget))
            continue;
        const QSize needed = widget->minimumSizeHint();
        if (widget->width() < needed.width() || widget->height() < needed.height())
            return describe(widget)
                + QStringLiteral(" squeezed to %1×%2 of %3×%4")
                      .arg(widget->width())
                      .arg(widget->height())
                      .arg(needed.width())
                      .arg(needed.height());
    }
    return QString();
}

// The window laid out at the size: it keeps that size (no least size of its own widens it) and
// every control is whole; an empty text, or what is wrong.
QString fitsAt(MainWindow &window, const QSize &area)
{
    window.resize(area);
    QCoreApplication::processEvents();
    const QSize least = window.minimumSizeHint();
    if (least.width() > area.width() || least.height() > area.height())
        return QStringLiteral("the window needs %1×%2").arg(least.width()).arg(least.height());
    if (window.size() != area)
        return QStringLiteral("the window is %1×%2").arg(window.width()).arg(window.height());
    return firstControlCut(&window);
}

// Every entry of the trace list gives its whole name in its tooltip, and the list shows at least
// kShownNameChars of it; an empty text, or what is wrong.
QString namesReadable(TraceList &list)
{
    auto *tree = list.findChild<QTreeWidget *>(QStringLiteral("tracesListTreeWidget"));
    const int shown = tree->fontMetrics().horizontalAdvance(QString(kShownNameChars, '0'));
    for (AbstractTrace *trace : qAsConst(list.traces)) {
        QTreeWidgetItem *item = list.itemForTrace(trace->id);
        if (item->toolTip(0).section(QLatin1Char('\n'), 0, 0) != item->text(0))
            return QStringLiteral("no tooltip «%1» for %2").arg(item->text(0), item->toolTip(0));
        const int room = tree->visualItemRect(item).right() - tree->visualItemRect(item).left();
        if (!item->parent() && room < shown)
            return QStringLiteral("«%1» has %2 pixels").arg(item->text(0)).arg(room);
    }
    return QString();
}

// The parameter table shows each of its columns whole, its unit too.
QString tableWhole(TraceList &list)
{
    auto *params = list.findChild<QTreeWidget *>(QStringLiteral("paramsListTreeWidget"));
    QHeaderView *header = params->header();
    for (int i = 0; i < header->count(); ++i) {
        if (header->sectionSize(i) < header->sectionSizeHint(i)
            || header->sectionViewportPosition(i) + header->sectionSize(i)
                > params->viewport()->width())
            return QStringLiteral("column %1 of the parameter table cut").arg(i);
    }
    return QString();
}

QString grabName(const char *what, int deviceType, const QSize &screen)
{
    return QStringLiteral("%1_%2_%3x%4")
        .arg(QString::fromLatin1(what),
             deviceType == PROFILE ? QStringLiteral("profilometer")
                                   : QStringLiteral("contourograph"))
        .arg(screen.width())
        .arg(screen.height());
}

} // namespace

class TestMainWindowScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowFitsTheScreen_data();
    void windowFitsTheScreen();
};

void TestMainWindowScreens::initTestCase()
{
    QFont font = QApplication::font();
    font.setPixelSize(kDesktopFontPixels);
    QApplication::setFont(font);
    // No instrument: the device panel's port search finds nothing.
    qputenv(DevicePort::kPortsVariable, QByteArray("/nonexistent/tty-of-the-test"));
    // The traces of the README's first steps, made by their script.
    QProcess script;
    script.start(QStringLiteral("python3"), {QStringLiteral(EXAMPLES_SCRIPT), examplesFolder()});
    QVERIFY2(script.waitForFinished(120000), qPrintable(script.errorString()));
    QVERIFY2(script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0,
             script.readAllStandardError().constData());
}

void TestMainWindowScreens::windowFitsTheScreen_data()
{
    QTest::addColumn<int>("deviceType");
    QTest::addColumn<QSize>("screen");
    for (const int type : {int(PROFILE), int(CONTOUR)}) {
        const char *mode = type == PROFILE ? "profilometer" : "contourograph";
        for (const QSize &screen : {QSize(1280, 1024), QSize(1366, 768)})
            QTest::addRow("%s %dx%d", mode, screen.width(), screen.height()) << type << screen;
    }
}

void TestMainWindowScreens::windowFitsTheScreen()
{
    QFETCH(int, deviceType);
    QFETCH(QSize, screen);
    const QSize area(screen.width(), screen.height() - kDesktopRoom);
    TempSettings settings([deviceType](Settings &s) { s.device.device_type = deviceType; });
    ScriptedPrompts prompts;
    MainWindow window;
    window.resize(area);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A profile with its additional traces and a contour, each from a file of a long name; the
    // profile shown and selected with its parameters.
    const QString profile = copiedExample("profile-family.txt", kLongProfileName);
    const QString contour = copiedExample("shaft-contour.txt", kLongContourName);
    QVERIFY(!profile.isEmpty() && !contour.isEmpty());
    QVERIFY(openTraceFileWithTheMouse(window, prompts, profile, 3, kWaitMs));
    QVERIFY(openTraceFileWithTheMouse(window, prompts, contour, 4, kWaitMs));
    TraceList *list = window.profileWindow()->traceList();
    QTreeWidgetItem *profileEntry = list->itemForTrace(list->traces.first()->id);
    QTreeWidgetItem *contourEntry = list->itemForTrace(list->traces.last()->id);
    contourEntry->setCheckState(0, Qt::Unchecked);
    profileEntry->setCheckState(0, Qt::Checked);
    QVERIFY(clickTraceEntry(*list, list->traces.first()));

    const QString fits = fitsAt(window, area);
    VERIFY_GRAB(grabWindow(&window, grabName("window", deviceType, screen)));
    QVERIFY2(fits.isEmpty(), qPrintable(fits));
    const QString names = namesReadable(*list);
    QVERIFY2(names.isEmpty(), qPrintable(names));
    const QString table = tableWhole(*list);
    QVERIFY2(table.isEmpty(), qPrintable(table));

    // The contour in a measuring tab.
    profileEntry->setCheckState(0, Qt::Unchecked);
    contourEntry->setCheckState(0, Qt::Checked);
    auto *toMeasurement
        = window.profileWindow()->findChild<QAction *>(QStringLiteral("actionToMeasurement"));
    auto *toolBar = window.profileWindow()->findChild<QToolBar *>(QStringLiteral("toolBar"));
    QTest::mouseClick(toolBar->widgetForAction(toMeasurement), Qt::LeftButton);
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QTRY_COMPARE_WITH_TIMEOUT(tabs->count(), 2, kWaitMs);
    const QString tabFits = fitsAt(window, area);
    VERIFY_GRAB(grabWindow(&window, grabName("measuring_tab", deviceType, screen)));
    QVERIFY2(tabFits.isEmpty(), qPrintable(tabFits));
}

GUI_TEST_MAIN(TestMainWindowScreens)
#include "tst_MainWindowScreens.moc"
