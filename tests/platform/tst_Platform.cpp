// The platform layer and the GUI test harness: decimal entry, locale and fonts, the dialog runner
// that blocks keyboard jogging, the prompts and desktop seams, and the harness's own tools.

#include "core/Logger.h"
#include "platform/Desktop.h"
#include "platform/DialogRunner.h"
#include "platform/DotToCommaFilter.h"
#include "platform/Platform.h"
#include "platform/Prompts.h"
#include "support/Heartbeat.h"
#include "support/LogReader.h"
#include "support/TempSettings.h"
#include "support/TestSupport.h"
#include "support/gui/GuiTest.h"
#include "support/gui/ModalAnswerer.h"
#include "support/gui/PlotDriver.h"
#include "support/gui/RecordingDesktop.h"
#include "support/gui/ScriptedPrompts.h"
#include "support/gui/WindowGrab.h"

#include <QAction>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <sched.h>

using namespace testsupport;

namespace {

// A widget that sends a Qt warning whenever it paints.
class NoisyWidget : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    // Emits the warning before painting, so any grab that paints this widget sees a Qt warning
    // while the picture is being made.
    void paintEvent(QPaintEvent *event) override
    {
        qWarning("painting went wrong");
        QLabel::paintEvent(event);
    }
};

// Types text as key presses and releases whose text is each character, as a keyboard layout gives
// them (QTest::keyClicks knows Latin letters only).
void typeText(QWidget *widget, const QString &text)
{
    for (QChar c : text) {
        // The key code is the code point of the upper-case character, while the event text keeps
        // the character as typed. For a digit or punctuation mark the upper-case form is the
        // character itself.
        const int key = c.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        // sendEvent delivers synchronously, so each character is handled before the next press is
        // built; press and release go in pairs, as a keyboard sends them.
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

} // namespace

// Checks the platform layer (locale, fonts, thread-pool sizing, decimal entry, the jog blocking
// around dialogs, prompts and desktop seams) and the GUI harness tools the other tests rely on.
class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void localeIsRussian();
    void windowsFontHasCyrillic();
    void threadPoolFitsTheProcessorsAllowed_data();
    void threadPoolFitsTheProcessorsAllowed();

    void typedDecimals_data();
    void typedDecimals();
    void filterPassesOtherKeys();
    void inputDialogTakesPeriod();

    void runDialogBlocksJogging();
    void blockersNestAndForgetDeletedReceivers();
    void interceptorAnswersDialogs();

    void realMessageBoxThroughPrompts();
    void scriptedPromptsAnswerInOrder();
    void desktopFailuresAreReported_data();
    void desktopFailuresAreReported();

    void plotDriverHitsCoordinates();
    void plotDriverWheelAndDrag();
    void grabWritesPictureAndCatchesWarnings();
    void windowKeysReachWindowThenFocus();
    void heartbeatSeesBlockedLoop();
    void tempSettingsAndLog();
};

void TestPlatform::localeIsRussian()
{
    // The spin box formats 2.5 with three decimals through the same locale, so both the separator
    // and the padding to 2,500 are checked.
    QCOMPARE(QLocale().decimalPoint(), QChar(','));
    QDoubleSpinBox spin;
    spin.setDecimals(3);
    spin.setValue(2.5);
    QCOMPARE(spin.text(), QStringLiteral("2,500"));
}

// A process held to fewer processors than the machine has (taskset, a container) runs no more
// workers than it may use; one allowed every processor keeps the toolkit's count.
void TestPlatform::threadPoolFitsTheProcessorsAllowed_data()
{
    QTest::addColumn<int>("allowed");
    QTest::newRow("one processor") << 1;
    QTest::newRow("two processors") << 2;
    // Zero means the affinity mask is left as it is.
    QTest::newRow("every processor") << 0;
}

void TestPlatform::threadPoolFitsTheProcessorsAllowed()
{
    QFETCH(int, allowed);
    cpu_set_t before;
    CPU_ZERO(&before);
    // A pid of 0 reads the mask of the calling thread; the saved mask is what the guard below puts
    // back.
    QCOMPARE(sched_getaffinity(0, sizeof(before), &before), 0);
    // A row that asks for more processors than the process may use cannot narrow the mask, so it
    // is skipped rather than failed.
    if (allowed > CPU_COUNT(&before))
        SKIP_TEST("this machine lets the test run on fewer processors");
    QThreadPool *pool = QThreadPool::globalInstance();
    const int poolBefore = pool->maxThreadCount();
    // QCOMPARE returns from the test on failure, so the guard is the only thing that restores the
    // affinity and pool size for later rows and tests whichever check fails.
    const auto restore = qScopeGuard([&] {
        sched_setaffinity(0, sizeof(before), &before);
        pool->setMaxThreadCount(poolBefore);
    });
    // Gives the pool a known starting size, so an earlier row that shrank it cannot make this row
    // pass by accident.
    pool->setMaxThreadCount(QThread::idealThreadCount());
    // With no narrowing the pool keeps the toolkit's count unless the process is already allowed
    // fewer processors; for example, 4 allowed with an ideal count of 8 gives 4.
    int expected = std::min(CPU_COUNT(&before), QThread::idealThreadCount());
    if (allowed > 0) {
        // The first processors the process may use.
        cpu_set_t some;
        CPU_ZERO(&some);
        // Takes the first allowed processors in the saved mask, not simply numbers 0 to n-1. With
        // {1, 3, 6} allowed and 2 asked, the new mask is {1, 3}.
        for (int cpu = 0, taken = 0; taken < allowed && cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &before)) {
                CPU_SET(cpu, &some);
                ++taken;
            }
        }
        QCOMPARE(sched_setaffinity(0, sizeof(some), &some), 0);
        expected = allowed;
    }
    // The function's result and the pool's resulting size must both match.
    QCOMPARE(fitThreadPoolToProcessors(), expected);
    QCOMPARE(pool->maxThreadCount(), expected);
}

void TestPlatform::windowsFontHasCyrillic()
{
    const QString family = substituteWindowsFonts();
    QVERIFY2(!family.isEmpty(), "no installed font with Cyrillic letters");
    // The family name is resolved through font substitution, so it must come out as the family the
    // function returned.
    const QFont font(QStringLiteral("MS Shell Dlg 2"));
    QCOMPARE(QFontInfo(font).family(), family);
    const QFontMetrics metrics(font);
    // Each letter is checked on its own; the failure message names the missing letter.
    for (QChar c : QStringLiteral("ЖжЩщЁё"))
        QVERIFY2(metrics.inFont(c), qPrintable(QString(c)));
}

void TestPlatform::typedDecimals_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("expected");
    QTest::newRow("period") << "0.005" << 0.005;
    QTest::newRow("comma") << "2,5" << 2.5;
    // Only the first separator counts, so 1.2.5 becomes 1.25, not an error or 1.2.
    QTest::newRow("period twice keeps the first") << "1.2.5" << 1.25;
    // Each row from here types a different key character between the digits and expects it to be
    // taken as the decimal separator.
    QTest::newRow("Cyrillic yu (the period key on a Russian layout)") << "3ю75" << 3.75;
    QTest::newRow("Cyrillic be") << "4б5" << 4.5;
    QTest::newRow("slash") << "7/125" << 7.125;
    QTest::newRow("question mark") << "0?5" << 0.5;
    QTest::newRow("angle bracket") << "6>25" << 6.25;
}

void TestPlatform::typedDecimals()
{
    QFETCH(QString, typed);
    QFETCH(double, expected);
    // A plain spin box: the application-wide guard installs the filter when it is polished.
    QWidget window;
    auto *spin = new QDoubleSpinBox(&window);
    spin->setDecimals(3);
    spin->setRange(0, 1000);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    spin->setFocus();
    // Selecting first makes the typed text replace the current value instead of being inserted
    // into it.
    spin->selectAll();
    typeText(spin, typed);
    // Commits the edited text to the value at once, without waiting for focus to leave the box.
    spin->interpretText();
    QCOMPARE(spin->value(), expected);
}

void TestPlatform::filterPassesOtherKeys()
{
    QDoubleSpinBox spin;
    spin.setDecimals(2);
    spin.setSingleStep(0.25);
    spin.setValue(1.0);
    installDotToCommaFilter(&spin);
    // Installing again must return the same filter, so repeated installs never stack filters.
    QCOMPARE(installDotToCommaFilter(&spin), installDotToCommaFilter(&spin));
    // Arrow keys must pass through the filter as steps: 1.0 + 0.25 = 1.25, then two steps down
    // give 0.75.
    QTest::keyClick(&spin, Qt::Key_Up);
    QCOMPARE(spin.value(), 1.25);
    QTest::keyClick(&spin, Qt::Key_Down);
    QTest::keyClick(&spin, Qt::Key_Down);
    QCOMPARE(spin.value(), 0.75);
}

void TestPlatform::inputDialogTakesPeriod()
{
    // The real input dialog of the default prompts: its spin box gets the filter too.
    QWidget parent;
    // The answerer runs with the modal widget while it is open, types a Latin period through QTest
    // and accepts the dialog.
    ModalAnswerer answerer([](QWidget *modal) {
        auto *spin = modal->findChild<QDoubleSpinBox *>();
        QVERIFY(spin);
        spin->selectAll();
        QTest::keyClicks(spin, QStringLiteral("0.25"));
        ModalAnswerer::accept(modal);
    });
    bool ok = false;
    Prompts defaults;
    // The arguments are a default of 1.0, a range from 0.001 to 1e12 and 3 decimals, so 0.25 is in
    // range and exact.
    const double value = defaults.getDouble(
        &parent, QStringLiteral("Радиус"), QStringLiteral("Радиус в мм"), 1.0, 0.001, 1e12, 3, &ok);
    QVERIFY(answerer.answered());
    QVERIFY(ok);
    // A value of 0.25 means the period was taken as the decimal separator inside the real input
    // dialog.
    QCOMPARE(value, 0.25);
}

void TestPlatform::runDialogBlocksJogging()
{
    QObject receiver;
    registerJogReceiver(&receiver);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Диалог"));
    bool blockedInside = false;
    ModalAnswerer answerer([&](QWidget *modal) {
        // Recorded while the dialog is open: the receiver's signals and the global jog flag must
        // both be blocked then.
        blockedInside = receiver.signalsBlocked() && jogBlocked();
        ModalAnswerer::accept(modal);
    });
    QCOMPARE(runDialog(&dialog), int(QDialog::Accepted));
    QVERIFY(answerer.answered());
    QCOMPARE(answerer.answeredTitle(), QStringLiteral("Диалог"));
    QVERIFY(blockedInside);
    // After runDialog returns, both must be released again.
    QVERIFY(!receiver.signalsBlocked());
    QVERIFY(!jogBlocked());
    // Unregistering keeps this stack object out of the receiver list that later tests use.
    unregisterJogReceiver(&receiver);
}

void TestPlatform::blockersNestAndForgetDeletedReceivers()
{
    QObject kept;
    auto *dropped = new QObject;
    registerJogReceiver(&kept);
    registerJogReceiver(dropped);
    // Registering the same receiver twice keeps one entry, so the count is 2, not 3.
    registerJogReceiver(&kept);
    QCOMPARE(jogReceivers().size(), 2);
    {
        JogBlocker outer;
        QVERIFY(kept.signalsBlocked());
        // Deleted while blocked; the list must drop it without touching it when the outer blocker
        // ends.
        delete dropped;
        {
            JogBlocker inner;
            QVERIFY(kept.signalsBlocked());
            QObject late;
            // A receiver that registers while any blocker is alive must start blocked.
            registerJogReceiver(&late);
            QVERIFY2(late.signalsBlocked(), "a receiver registered inside a dialog starts blocked");
            unregisterJogReceiver(&late);
        }
        // Blockers nest: only the last one to end unblocks.
        QVERIFY2(kept.signalsBlocked(), "the inner block must not unblock the outer one");
    }
    QVERIFY(!kept.signalsBlocked());
    // Only the surviving receiver is left in the list.
    QCOMPARE(jogReceivers(), QList<QObject *>() << &kept);
    // A receiver blocked by its owner stays blocked after a dialog.
    kept.blockSignals(true);
    {
        JogBlocker blocker;
    }
    QVERIFY(kept.signalsBlocked());
    unregisterJogReceiver(&kept);
}

void TestPlatform::interceptorAnswersDialogs()
{
    QObject receiver;
    registerJogReceiver(&receiver);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Первый"));
    DialogInterceptor outer([](QDialog *d) { d->accept(); });
    {
        // The innermost interceptor answers and records the dialog's title in seen; the outer one
        // sees nothing while the inner one lives.
        DialogInterceptor inner([](QDialog *d) { d->reject(); });
        QCOMPARE(runDialog(&dialog), int(QDialog::Rejected));
        QCOMPARE(inner.seen, QStringList {QStringLiteral("Первый")});
    }
    dialog.setWindowTitle(QStringLiteral("Второй"));
    // With the inner interceptor gone, the outer one accepts the renamed dialog.
    QCOMPARE(runDialog(&dialog), int(QDialog::Accepted));
    QCOMPARE(outer.seen, QStringList {QStringLiteral("Второй")});
    // Jogging was blocked while the interceptor handled the dialog.
    QVERIFY(outer.jogWasBlocked);
    QVERIFY(!receiver.signalsBlocked());
    unregisterJogReceiver(&receiver);
}

void TestPlatform::realMessageBoxThroughPrompts()
{
    QObject receiver;
    registerJogReceiver(&receiver);
    bool blockedInside = false;
    QString text;
    ModalAnswerer answerer([&](QWidget *modal) {
        blockedInside = receiver.signalsBlocked();
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        text = box->text();
        // Answering No shows that the button clicked in the real box becomes the return value.
        box->button(QMessageBox::No)->click();
    });
    // With no scripted prompts alive, the instance shows a real message box.
    const auto answer = Prompts::instance()->question(nullptr, QStringLiteral("Удаление"),
                                                      QStringLiteral("Вы уверены?"));
    QVERIFY(answerer.answered());
    QCOMPARE(answer, QMessageBox::No);
    QCOMPARE(text, QStringLiteral("Вы уверены?"));
    QVERIFY(blockedInside);
    unregisterJogReceiver(&receiver);
}

void TestPlatform::scriptedPromptsAnswerInOrder()
{
    ScriptedPrompts prompts;
    // Answers are taken in call order. The null QVariant cancels the text prompt, so getText
    // returns its default and sets ok to false. The last answer picks a menu action by its text.
    prompts.answers << int(QMessageBox::Yes) << QStringLiteral("/tmp/a.txt") << QVariant() << 2.5
                    << QStringLiteral("Удалить");
    Prompts *p = Prompts::instance();
    // Constructing the scripted prompts makes them the instance that Prompts::instance returns.
    QCOMPARE(p, static_cast<Prompts *>(&prompts));
    QCOMPARE(p->question(nullptr, "Вопрос", "Продолжить?"), QMessageBox::Yes);
    QCOMPARE(p->saveFileName(nullptr, "Сохранить", "/tmp", "*.txt"), QStringLiteral("/tmp/a.txt"));
    bool ok = true;
    QCOMPARE(p->getText(nullptr, "Имя", "Введите имя", QLineEdit::Normal, "старое", &ok),
             QStringLiteral("старое"));
    QVERIFY(!ok);
    QCOMPARE(p->getDouble(nullptr, "Число", "Введите", 1.0, 0, 10, 2, &ok), 2.5);
    QVERIFY(ok);
    QMenu menu;
    QAction *keep = menu.addAction(QStringLiteral("Оставить"));
    QAction *remove = menu.addAction(QStringLiteral("Удалить"));
    QSignalSpy triggered(remove, &QAction::triggered);
    // The chosen action is returned and also triggered, once.
    QCOMPARE(p->execMenu(&menu, QPoint()), remove);
    QCOMPARE(triggered.count(), 1);
    Q_UNUSED(keep);
    // An empty script cancels; a message box then gives its default answer.
    QCOMPARE(p->warning(nullptr, "Ошибка", "Нет данных"), QMessageBox::Ok);
    QCOMPARE(p->openFileName(nullptr, "Открыть", "", ""), QString());
    // Every prompt is recorded in order, canceled ones included, so index 5 is the warning.
    QCOMPARE(prompts.kinds(),
             (QStringList {"question", "save", "text", "double", "menu", "warning", "open"}));
    QCOMPARE(prompts.asked.at(5).text, QStringLiteral("Нет данных"));
}

void TestPlatform::desktopFailuresAreReported_data()
{
    QTest::addColumn<bool>("fileManager");
    QTest::addColumn<bool>("succeed");
    QTest::newRow("browser opens") << false << true;
    QTest::newRow("browser fails") << false << false;
    QTest::newRow("file manager shows") << true << true;
    QTest::newRow("file manager fails") << true << false;
}

void TestPlatform::desktopFailuresAreReported()
{
    QFETCH(bool, fileManager);
    QFETCH(bool, succeed);
    // The recording desktop and scripted prompts stand in for the system's desktop and dialogs;
    // succeed chooses what the desktop calls report.
    RecordingDesktop desktop;
    desktop.succeed = succeed;
    ScriptedPrompts prompts;
    LogReader log;
    // A name with Cyrillic letters and a space checks that the path reaches the desktop unaltered.
    const QString file = QFileInfo(QStringLiteral("отчёт 1.html")).absoluteFilePath();
    const bool result
        = fileManager ? showInFileManager(nullptr, file) : openInBrowser(nullptr, file);
    QCOMPARE(result, succeed);
    QCOMPARE(fileManager ? desktop.shown : desktop.opened, QStringList {file});
    // Only the seam that was called records the file.
    QVERIFY((fileManager ? desktop.opened : desktop.shown).isEmpty());
    if (succeed) {
        QVERIFY(prompts.asked.isEmpty());
    } else {
        // A failure must show exactly one warning, titled Ошибка, that names the file, and write
        // one ERROR log line.
        QCOMPARE(prompts.kinds(), QStringList {"warning"});
        QCOMPARE(prompts.asked.at(0).title, QStringLiteral("Ошибка"));
        QVERIFY(prompts.asked.at(0).text.contains(QStringLiteral("отчёт 1.html")));
        QCOMPARE(log.entries().size(), 1);
        QVERIFY(log.entries().at(0).startsWith(QStringLiteral("ERROR: ")));
    }
}

void TestPlatform::plotDriverHitsCoordinates()
{
    QCustomPlot plot;
    plot.resize(500, 300);
    plot.xAxis->setRange(0, 10);
    plot.yAxis->setRange(-1, 1);
    // The driver turns plot coordinates into pixels of this 500 by 300 widget and sends mouse
    // events there.
    PlotDriver driver(&plot);
    QList<QPointF> pressed;
    QList<QPointF> released;
    connect(&plot, &QCustomPlot::mousePress, this, [&](QMouseEvent *e) {
        pressed << QPointF(plot.xAxis->pixelToCoord(e->pos().x()),
                           plot.yAxis->pixelToCoord(e->pos().y()));
    });
    connect(&plot, &QCustomPlot::mouseRelease, this, [&](QMouseEvent *e) {
        released << QPointF(plot.xAxis->pixelToCoord(e->pos().x()),
                            plot.yAxis->pixelToCoord(e->pos().y()));
    });
    // A click must give exactly one press and one release at the given coordinates.
    driver.click(2.5, 0.5);
    QCOMPARE(pressed.size(), 1);
    QCOMPARE(released.size(), 1);
    // One pixel is 10/axis width in x and 2/axis height in y.
    QVERIFY(qAbs(pressed.at(0).x() - 2.5) < 0.05);
    QVERIFY(qAbs(pressed.at(0).y() - 0.5) < 0.02);
    // Converting to a pixel and back must land on the same point once both are rounded to
    // integers.
    QCOMPARE(driver.coords(driver.pixel(7.0, -0.5)).toPoint(), QPointF(7.0, -0.5).toPoint());
}

void TestPlatform::plotDriverWheelAndDrag()
{
    QCustomPlot plot;
    plot.resize(500, 300);
    plot.setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot.xAxis->setRange(0, 10);
    plot.yAxis->setRange(0, 10);
    PlotDriver driver(&plot);
    // One notch forward at (4, 6) must narrow the x range.
    driver.wheel(4.0, 6.0, 1);
    QVERIFY2(plot.xAxis->range().size() < 10.0, "a wheel notch forward zooms in");
    // Zooming keeps the point under the pointer at its place in the range.
    const QCPRange x = plot.xAxis->range();
    // With the zoom centred on the pointer, x = 4 stays at 40% of the range; for example, a range
    // of 2 to 7 keeps it at (4 − 2) / 5 = 0.4.
    QVERIFY2(qAbs((4.0 - x.lower) / x.size() - 0.4) < 0.01,
             qPrintable(QStringLiteral("%1..%2").arg(x.lower).arg(x.upper)));

    plot.xAxis->setRange(0, 10);
    plot.yAxis->setRange(0, 10);
    driver.refresh();
    // Dragging from x = 5 to x = 3 through x = 4 moves the content left by 2, so the x range
    // becomes 2 to 12 and y stays at 0.
    driver.drag({5.0, 5.0}, {{4.0, 5.0}, {3.0, 5.0}});
    QVERIFY2(qAbs(plot.xAxis->range().lower - 2.0) < 0.1,
             qPrintable(QString::number(plot.xAxis->range().lower)));
    QVERIFY(qAbs(plot.yAxis->range().lower) < 0.1);
}

void TestPlatform::grabWritesPictureAndCatchesWarnings()
{
    QLabel label(QStringLiteral("Длина трассы, мкм"));
    label.resize(200, 40);
    // The grab writes a file; an ink ratio above 1% shows the label's text was actually drawn.
    const GrabResult grab = grabWindow(&label, QStringLiteral("label"));
    VERIFY_GRAB(grab);
    QVERIFY(QFileInfo::exists(grab.path));
    QVERIFY(inkRatio(grab.image) > 0.01);

    NoisyWidget noisy(QStringLiteral("Ошибка"));
    // A Qt warning raised while the widget paints makes the grab fail, and its problem text
    // carries the warning.
    const GrabResult bad = grabWindow(&noisy, QStringLiteral("noisy"));
    QVERIFY(!bad.ok());
    QVERIFY(bad.problem().contains(QStringLiteral("painting went wrong")));
}

void TestPlatform::windowKeysReachWindowThenFocus()
{
    QWidget window;
    window.setObjectName(QStringLiteral("MainWindow"));
    auto *layout = new QVBoxLayout(&window);
    auto *edit = new QLineEdit(&window);
    layout->addWidget(edit);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    edit->setFocus();

    QStringList seen;
    // Records the object name of every receiver of a key release, in delivery order. It returns
    // false so each event still reaches its target.
    struct Recorder : QObject
    {
        QStringList *seen;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::KeyRelease)
                seen->append(watched->objectName());
            return false;
        }
    } recorder;
    recorder.seen = &seen;
    edit->setObjectName(QStringLiteral("edit"));
    qApp->installEventFilter(&recorder);
    // The filter is installed only around this one key release, so other events do not add names.
    windowKeyRelease(&window, Qt::Key_Left);
    qApp->removeEventFilter(&recorder);
    // Qt names a widget's native window after the widget with Window appended, so the release must
    // reach the window before the focused edit.
    QCOMPARE(seen.value(0), QStringLiteral("MainWindowWindow"));
    QVERIFY(seen.contains(QStringLiteral("edit")));
}

void TestPlatform::heartbeatSeesBlockedLoop()
{
    Heartbeat heartbeat;
    QTest::qWait(50);
    // Sleeping blocks the event loop for 300 ms; the heartbeat must see a stall of at least 250
    // ms, leaving slack for timer granularity.
    QThread::msleep(300);
    QTest::qWait(20);
    QVERIFY2(heartbeat.longestStallMs() >= 250,
             qPrintable(QString::number(heartbeat.longestStallMs())));
    // After a restart the heartbeat must keep ticking once the loop runs again.
    heartbeat.restart();
    QTest::qWait(50);
    QVERIFY(heartbeat.ticks() > 0);
}

void TestPlatform::tempSettingsAndLog()
{
    // Read before the temporary settings so that the restore can be checked when they go out of
    // scope.
    const int before = Settings::instance()->movement.current_speed;
    {
        TempSettings settings([](Settings &s) { s.movement.current_speed = 3; });
        QCOMPARE(settings->movement.current_speed, 3);
        // stored reads the value written to the settings file, not the one in memory.
        QCOMPARE(settings.stored(QStringLiteral("movement/current_speed")).toInt(), 3);
        settings.forgetFile();
        // After forgetFile, the temporary settings report that nothing is saved.
        QVERIFY(!settings.saved());
        // A later change must still reach the stored values.
        settings.change([](Settings &s) { s.device.trace_length = 12; });
        QCOMPARE(settings.stored(QStringLiteral("device/trace_length")).toInt(), 12);
    }
    QCOMPARE(Settings::instance()->movement.current_speed, before);

    LogReader log;
    logger.log(INFO, "harness line");
    logger.log(ERROR, "harness error");
    // Each entry is the level followed by the message; messages gives the text alone.
    QCOMPARE(log.entries(),
             (QStringList {QStringLiteral("INFO: harness line"),
                           QStringLiteral("ERROR: harness error")}));
    QCOMPARE(log.messages().value(1), QStringLiteral("harness error"));
    // skip discards what has been read so far, so the reader starts empty again.
    log.skip();
    QVERIFY(log.entries().isEmpty());
}

GUI_TEST_MAIN(TestPlatform)
#include "tst_Platform.moc"
