/*
 * Builds the main window around a tab widget whose tab 0 is the profile widget and whose other
 * tabs are measurement windows, and routes menu actions and the Ctrl+S and Ctrl+P shortcuts to
 * them. A measurement tab comes from a replaceable factory, fed with the trace vector that the
 * profile widget sends through readyForMeasurment. Each command wraps its dialog in a
 * CommandScope, which counts running commands and calls applyJogRule on entry and exit. The key
 * receiver's signals therefore flow only while tab 0 is current and the count is zero. Closing
 * gathers every loss into one question, then stops a recording and stays open if its trace could
 * not be written.
 */
#include "MainWindow.h"

#include "InfoWindow.h"
#include "contour/ContourAnalisisWidget.h"
#include "core/Constants.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "core/TraceFileReader.h"
#include "dataproviders/FileDataProvider.h"
#include "device/ui/DeviceControlWidget.h"
#include "device/ui/KeyReceiver.h"
#include "platform/ChosenFile.h"
#include "platform/DialogRunner.h"
#include "platform/Prompts.h"
#include "profile/ProfileAnalisisWidget.h"
#include "settings/SettingsDialog.h"
#include "ui_MainWindow.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFile>
#include <QMenuBar>
#include <QShortcut>
#include <QTabBar>

namespace {

const QString kProfileTabTitle = QStringLiteral("ПРОФИЛЬ");
// The %1 is filled with m_measurementTabCounter, so after tabs 1 and 2 were opened and tab 1
// closed, the next one is still titled with 3.
const QString kMeasurementTabTitle = QStringLiteral("ИЗМЕРЕНИЯ #%1");

// The measuring window of a tab: a contour window on copies of the traces.
AnalisysWidget *createContourWindow(MainWindow *parent, const QVector<AbstractTrace *> &traces)
{
    // Passing false keeps the calibration tools hidden and leaves the angle setting alone; the
    // parent argument is not used by the constructor.
    auto *window = new ContourAnalisisWidget(parent, false);
    window->setTraces(traces);
    return window;
}

// A function-local static is set to the contour factory on first use, and
// setMeasurementWindowFactory writes through the returned reference.
MainWindow::MeasurementWindowFactory &measurementWindowFactory()
{
    static MainWindow::MeasurementWindowFactory factory = &createContourWindow;
    return factory;
}

} // namespace

// The counter lets scopes nest: jogging is unblocked again only when the outermost scope ends.
MainWindow::CommandScope::CommandScope(MainWindow *window)
    : m_window(window)
{
    ++m_window->m_runningCommands;
    m_window->applyJogRule();
}

MainWindow::CommandScope::~CommandScope()
{
    --m_window->m_runningCommands;
    m_window->applyJogRule();
}

void MainWindow::setMeasurementWindowFactory(MeasurementWindowFactory factory)
{
    // An empty factory restores the contour factory, so the stored function is never left empty by
    // this setter.
    measurementWindowFactory() = factory ? std::move(factory) : &createContourWindow;
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui_MainWindow)
{
    ui->setupUi(this);
    logger.log(INFO, "Start Programm");
    // The vector is registered under this spelling so that it can travel through queued
    // connections; the string-based connection below names the same type.
    qRegisterMetaType<QVector<AbstractTrace *>>("QVector<AbstractTrace*>");

    // The profile widget is added first so that it sits at index 0, which applyJogRule,
    // onTabCloseRequested and the close-button removal below all assume.
    profileWidget = new ProfileAnalisisWidget(this);
    connect(this, &MainWindow::settingsChanged, profileWidget,
            &ProfileAnalisisWidget::settingsChanged);
    ui->tabWidget->addTab(profileWidget, kProfileTabTitle);
    updateWindowTitle(Settings::instance()->device.device_type);
    // A tab change re-evaluates jogging: leaving tab 0 blocks the key receiver, and returning to
    // it unblocks it if no command runs.
    connect(ui->tabWidget, &QTabWidget::currentChanged, this, &MainWindow::onCurrentTabChanged);

    connect(ui->actionProgramInfo, &QAction::triggered, this, &MainWindow::openInfoWindow);
    connect(ui->actionOpenTrace, &QAction::triggered, this, &MainWindow::openNewTrace);
    connect(ui->actionSaveToLocalFormat, &QAction::triggered, this, &MainWindow::saveToLocalFormat);
    connect(ui->actionSaveToPointFormat, &QAction::triggered, this, &MainWindow::saveToPointFormat);
    // The shortcuts are kept as members because onLockButtons disables them, and the save and
    // print slots refuse to run while their shortcut is disabled, whichever route called them.
    m_saveShortcut = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_S), this);
    connect(m_saveShortcut, &QShortcut::activated, this, &MainWindow::saveToLocalFormat);

    connect(profileWidget, SIGNAL(readyForMeasurment(QVector<AbstractTrace *>)), this,
            SLOT(createMeasurmentWidget(QVector<AbstractTrace *>)));

    connect(ui->tabWidget, &QTabWidget::tabCloseRequested, this, &MainWindow::onTabCloseRequested);
    // Tabs are made closable first, then tab 0 loses its close button; onTabCloseRequested also
    // refuses index 0 for requests that arrive some other way.
    ui->tabWidget->setTabsClosable(true);
    QTabBar *bar = ui->tabWidget->tabBar();
    if (QWidget *closeButton = bar->tabButton(0, QTabBar::RightSide)) {
        closeButton->deleteLater();
        bar->setTabButton(0, QTabBar::RightSide, nullptr);
    }

    connect(ui->actionSettings, &QAction::triggered, this, &MainWindow::openSettings);
    connect(ui->actionPrint, &QAction::triggered, this, &MainWindow::printReport);
    m_printShortcut = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_P), this);
    connect(m_printShortcut, &QShortcut::activated, this, &MainWindow::printReport);

    connect(profileWidget, &ProfileAnalisisWidget::lockButtons, this, &MainWindow::onLockButtons);
    connect(profileWidget, &ProfileAnalisisWidget::unlockButtons, this,
            &MainWindow::onUnlockButtons);
    connect(profileWidget, &ProfileAnalisisWidget::newDeviceType, this,
            &MainWindow::updateWindowTitle);

    // The receiver filters events for the whole application so that it sees keys whatever widget
    // has focus; the destructor removes it before the window goes.
    if (profileWidget->keyReceiver)
        qApp->installEventFilter(profileWidget->keyReceiver);
}

MainWindow::~MainWindow()
{
    logger.log(INFO, "End programm");
    if (profileWidget->keyReceiver)
        qApp->removeEventFilter(profileWidget->keyReceiver);
    delete ui;
}

void MainWindow::updateWindowTitle(int deviceType)
{
    setWindowTitle(windowTitleForDeviceType(deviceType));
}

void MainWindow::applyJogRule()
{
    // Without a profile widget or a key receiver there is nothing to block.
    KeyReceiver *receiver = profileWidget ? profileWidget->keyReceiver : nullptr;
    if (!receiver)
        return;
    // For example, tab 0 current with no scope open gives false and the signals flow; an open
    // settings dialog (count 1) or tab 2 current gives true.
    receiver->blockSignals(ui->tabWidget->currentIndex() != 0 || m_runningCommands > 0);
}

void MainWindow::onCurrentTabChanged(int)
{
    applyJogRule();
}

AnalisysWidget *MainWindow::currentAnalysisWindow() const
{
    // Null when the current tab is not an AnalisysWidget; every caller checks the result before
    // use.
    return qobject_cast<AnalisysWidget *>(ui->tabWidget->currentWidget());
}

QString MainWindow::chooseTraceFile(QWidget *parent)
{
    const QString path = Prompts::instance()->openFileName(
        parent, QStringLiteral("Открыть трассу"),
        Settings::instance()->preferences.save_trace_folder,
        QStringLiteral("Данные трассы (*.txt | *.igs | *.T46)"));
    if (!path.isEmpty()) {
        // The folder is stored with its trailing slash: "/data/traces/a.txt" becomes
        // "/data/traces/".
        Settings::modify([&path](Settings &s) {
            s.preferences.save_trace_folder
                = path.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/');
        });
    }
    return path;
}

void MainWindow::openNewTrace()
{
    QString path;
    {
        // The scope covers the dialog only; it ends before the file is opened and reading starts,
        // so jogging is free again during the read.
        CommandScope scope(this);
        path = chooseTraceFile(this);
    }
    if (path.isEmpty())
        return;
    // The first line is read here, on the window's thread: a FIFO, a device or a folder is
    // refused before anything waits on it.
    QFile file(path);
    if (!openChosenFile(this, file))
        return;
    // The kind is read as the file reader reads it, so that both agree on the trace's class;
    // a file without a type line (binary or number columns) is a contour.
    int type = traceTypeOfFirstLine(file);
    file.close();
    if (type < 0)
        type = CONTOUR;
    // Reading starts only when the profile widget accepts the new provider.
    if (profileWidget->setDataProvider(new FileDataProvider(path)))
        profileWidget->startReading(type);
}

void MainWindow::saveToLocalFormat()
{
    // While the profile widget has locked the buttons, Ctrl+S and the menu action both do nothing.
    if (!m_saveShortcut->isEnabled())
        return;
    CommandScope scope(this);
    if (AnalisysWidget *window = currentAnalysisWindow())
        window->saveData(LOCAL_FORMAT);
}

void MainWindow::saveToPointFormat()
{
    CommandScope scope(this);
    if (AnalisysWidget *window = currentAnalysisWindow())
        window->saveData(POINT_FORMAT);
}

void MainWindow::createMeasurmentWidget(QVector<AbstractTrace *> t)
{
    const MeasurementWindowFactory &factory = measurementWindowFactory();
    AnalisysWidget *window = factory ? factory(this, t) : nullptr;
    // No tab is added and the counter is not advanced when the factory returns null.
    if (!window) {
        Prompts::instance()->warning(this, QStringLiteral("Ошибка"),
                                     QStringLiteral("Окно измерений недоступно."));
        return;
    }
    // The counter only grows, so closing a tab never frees its number.
    const int n = ++m_measurementTabCounter;
    logger.log(INFO, "Create measurment #" + std::to_string(n));
    const int index = ui->tabWidget->addTab(window, kMeasurementTabTitle.arg(n));
    // Making the new tab current fires currentChanged, which blocks jogging through applyJogRule.
    ui->tabWidget->setCurrentIndex(index);
    // The measuring window takes the settings' display unit and recalculates its measurements
    // when the settings change.
    if (auto *contour = qobject_cast<ContourAnalisisWidget *>(window))
        connect(this, &MainWindow::settingsChanged, contour,
                &ContourAnalisisWidget::recalcAllMeasurements);
}

namespace {

// A tab that is not a contour window never counts as unsaved, so it closes without a question.
bool holdsUnsavedMeasurements(QWidget *tab)
{
    const auto *contour = qobject_cast<const ContourAnalisisWidget *>(tab);
    return contour && contour->hasUnsavedMeasurements();
}

} // namespace

void MainWindow::onTabCloseRequested(int index)
{
    // Index 0 is the profile tab, and a negative index names no tab.
    if (index <= 0)
        return;
    if (holdsUnsavedMeasurements(ui->tabWidget->widget(index))) {
        CommandScope scope(this);
        if (Prompts::instance()->question(
                this, QStringLiteral("Закрытие вкладки"),
                QStringLiteral("Закрыть вкладку? Измерения не сохранены в протокол."))
            != QMessageBox::Yes)
            return;
    }
    logger.log(INFO, "Delete tab measurmen #" + std::to_string(index));
    // The widget is taken before removeTab because the index no longer names it afterwards;
    // deleteLater defers its destruction until control returns to the event loop.
    QWidget *window = ui->tabWidget->widget(index);
    ui->tabWidget->removeTab(index);
    if (window)
        window->deleteLater();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A close asked for again while a recording ends waits for that end.
    if (m_closing) {
        // The event is ignored, so the window stays open and the running close finishes on its
        // own.
        event->ignore();
        return;
    }
    // What closing would stop or lose, said in one question. The recording says what closing
    // stops of it.
    QStringList lost;
    const QString recording = profileWidget->recordingCloseQuestion();
    if (!recording.isEmpty())
        lost << recording;
    // Kept so that the names unsaved after the recording stops can be told apart from those that
    // were already unsaved.
    const QStringList unsavedTraces = profileWidget->unsavedTraceNames();
    if (!unsavedTraces.isEmpty()) {
        lost << QStringLiteral("Трассы не сохранены: ") + unsavedTraces.join(QStringLiteral(", "))
                + QLatin1Char('.');
    }
    QStringList unsavedTabs;
    // The loop starts at 1 because the profile tab holds no measurements.
    for (int i = 1; i < ui->tabWidget->count(); ++i) {
        if (holdsUnsavedMeasurements(ui->tabWidget->widget(i)))
            unsavedTabs << ui->tabWidget->tabText(i);
    }
    if (!unsavedTabs.isEmpty()) {
        lost << QStringLiteral("Измерения не сохранены в протокол: ")
                + unsavedTabs.join(QStringLiteral(", ")) + QLatin1Char('.');
    }
    // When nothing would be lost, the window closes without any question.
    if (!lost.isEmpty()) {
        CommandScope scope(this);
        if (Prompts::instance()->question(this, QStringLiteral("Выход"),
                                          QStringLiteral("Закрыть программу? ")
                                              + lost.join(QLatin1Char(' ')))
            != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    // A serial line does not tell the instrument that the program went away: a recording is
    // stopped, and kept, before the port closes.
    m_closing = true;
    // While the flag is set and the window is disabled, finishRecordingForClose waits up to
    // kRecordingEndWaitMs (10000 ms), and any further close request is ignored at the top of this
    // method.
    setEnabled(false);
    profileWidget->finishRecordingForClose(kRecordingEndWaitMs);
    m_closing = false;
    setEnabled(true);
    // The recording was promised to be kept: when its file could not be written, its samples are
    // in this window alone, which stays open with them.
    QStringList notKept;
    // Only names that were not unsaved before the question count: with A unsaved before and A and
    // B after, B is the stopped recording, which could not be written.
    for (const QString &name : profileWidget->unsavedTraceNames()) {
        if (!unsavedTraces.contains(name))
            notKept << name;
    }
    if (!notKept.isEmpty()) {
        logger.log(ERROR, "The program stays open: the recording it stopped could not be saved");
        CommandScope scope(this);
        Prompts::instance()->warning(
            this, QStringLiteral("Выход"),
            QStringLiteral("Программа не закрыта: трассу «%1» не удалось сохранить в файл "
                           "(нет места на диске или папка недоступна для записи), и её данные "
                           "есть только в программе. Сохраните её командой «Сохранить трассы» в "
                           "другое место и закройте программу снова.")
                .arg(notKept.join(QStringLiteral("», «"))));
        event->ignore();
        return;
    }
    // The base handler accepts the event, so the window closes.
    QMainWindow::closeEvent(event);
}

void MainWindow::printReport()
{
    // This repeats the lock check of saveToLocalFormat, for Ctrl+P and the print action.
    if (!m_printShortcut->isEnabled())
        return;
    CommandScope scope(this);
    logger.log(INFO, "Saving report");
    AnalisysWidget *window = currentAnalysisWindow();
    // The profile window's traces matter only for its own report: a measurement tab reports
    // on its copies even after the profile window was emptied.
    if (window == profileWidget && profileWidget->allTraces().isEmpty()) {
        Prompts::instance()->warning(this, QStringLiteral("Ошибка печати отчёта"),
                                     QStringLiteral("Нет трасс для сохранения отчёта"));
        return;
    }
    // With no operator names on record, an editable empty list asks for one; the name becomes the
    // current one and is stored, so the question is asked only once.
    if (Settings::instance()->controllers.isEmpty()) {
        bool ok = false;
        const QString name = Prompts::instance()->getItem(this, QStringLiteral("Контроллер"),
                                                          QStringLiteral("Имя контролёра"),
                                                          QStringList(), -1, true, &ok);
        // An empty name is no operator: asked again next time, like a cancel.
        if (!ok || name.trimmed().isEmpty())
            return;
        Settings::modify([&name](Settings &s) {
            s.current_controller_name = name;
            s.controllers.append(name);
        });
        // The slot is called directly, so only the profile widget hears of the new operator;
        // measurement tabs are not told.
        profileWidget->settingsChanged();
    }
    // A current tab that is not an AnalisysWidget prints nothing.
    if (window)
        window->saveReport(this);
}

void MainWindow::openSettings()
{
    CommandScope scope(this);
    logger.log(INFO, "Open SettingsDialog");
    {
        // The dialog lives in an inner block, so it is destroyed before settingsChanged is emitted
        // below.
        SettingsDialog dialog(this, profileWidget->visibleTraces());
        dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
        dialog.device = &profileWidget->deviceControlWidget()->device;
        // The profile widget is the context object, so the connection goes away with it.
        connect(&dialog, &SettingsDialog::setCurrentConsoleForAllTraces, profileWidget,
                [this] { profileWidget->applyCurrentConsoleToTraces(); });
        runDialog(&dialog);
    }
    logger.log(INFO, "Close SettingsDialog");
    // The signal reaches the profile widget and every contour tab, and each tab recalculates only
    // if the settings it shows have changed.
    emit settingsChanged();
}

void MainWindow::openInfoWindow()
{
    CommandScope scope(this);
    // The scope blocks jogging for as long as the modal information window runs.
    InfoWindow info(this);
    info.setWindowFlags(info.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    runDialog(&info);
}

void MainWindow::onLockButtons()
{
    // The menu bar and both shortcuts are disabled together; the save and print slots read the
    // shortcut state, so the menu actions are refused as well.
    ui->menubar->setEnabled(false);
    m_saveShortcut->setEnabled(false);
    m_printShortcut->setEnabled(false);
}

void MainWindow::onUnlockButtons()
{
    ui->menubar->setEnabled(true);
    m_saveShortcut->setEnabled(true);
    m_printShortcut->setEnabled(true);
}
