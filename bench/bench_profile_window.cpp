// The profile window with long traces: one pan or zoom step of the profile plot with three
// visible traces and their side plots (histogram and material ratio follow every view), the
// statistics of one trace against the straightforward way of computing them, the cost of
// one batch of a read as the trace grows, and the opening of a 10^6 and a 10^7 sample file
// against a plain read of the same file (time, the longest stall of the GUI thread, memory).
#include "MainWindow.h"
#include "core/ProfileTrace.h"
#include "core/Settings.h"
#include "core/TraceFileReader.h"
#include "dataproviders/FileDataProvider.h"
#include "platform/DialogRunner.h"
#include "platform/Platform.h"
#include "platform/Prompts.h"
#include "plot/AdaptiveCurve.h"
#include "plot/Plot.h"
#include "processing/MaterialRatio.h"
#include "processing/ParameterCatalogue.h"
#include "processing/ProfileStatistics.h"
#include "profile/ProfileAnalisisWidget.h"
#include "profile/TraceGraphsHolder.h"
#include "profile/TraceList.h"
#include "traceprocessing/TraceRoad.h"

#include "StallWatch.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

constexpr int kMillion = 1000000;

// A stylus profile in micrometres sampled every 0.1 µm: form, waviness and a roughness whose
// shortest wavelength spans 2000 samples (shape 0), or the same with a sample-to-sample noise of
// a few pixels at full view (shape 1).
std::unique_ptr<ProfileTrace> profileTrace(int n, int seed, int shape)
{
    auto trace = std::make_unique<ProfileTrace>();
    trace->setType(PROFILE);
    QVector<double> &x = (*trace->processedData)[0];
    QVector<double> &y = (*trace->processedData)[1];
    x.resize(n);
    y.resize(n);
    const double twoPi = 2 * M_PI;
    for (int i = 0; i < n; ++i) {
        x[i] = i * 0.1;
        y[i] = 50 * std::sin(i * 6.0 / n + seed) + 5 * std::sin(twoPi * i / 20000.0 + seed)
            + 2 * std::sin(twoPi * i / 2000.0)
            + (shape == 1 ? 0.8 * std::sin(i * 0.37 + seed) + 0.3 * std::sin(i * 2.9) : 0.0);
    }
    return trace;
}

struct Window
{
    explicit Window(int shape)
    {
        Settings::instance()->view.axis_unit = 1;
        window = std::make_unique<ProfileAnalisisWidget>();
        for (int i = 0; i < 3; ++i) {
            traces.push_back(profileTrace(kMillion, i, shape));
            window->createHolder(traces.back().get())->rebuild(false, false);
        }
        window->resize(1600, 900);
        window->show();
        QApplication::processEvents();
        window->autoscale();
        plotMain()->replot();
    }
    Plot *plotMain() const { return window->findChild<Plot *>(QStringLiteral("plotMain")); }

    std::vector<std::unique_ptr<ProfileTrace>> traces;
    std::unique_ptr<ProfileAnalisisWidget> window;
};

// Arguments: view (0 full, 1 a tenth of the trace), step (0 pan, 1 zoom), shape.
void BM_PanZoomStep(benchmark::State &state)
{
    const bool zoomed = state.range(0) != 0;
    const bool zoom = state.range(1) != 0;
    Window w(int(state.range(2)));
    QCPAxis *x = w.plotMain()->xAxis;
    if (zoomed)
        x->setRange(x->range().center() - x->range().size() / 20,
                    x->range().center() + x->range().size() / 20);
    w.plotMain()->replot();
    int step = 0;
    for (auto _ : state) {
        // Back and forth, so the view stays where it is measured.
        const double sign = (step++ % 2 == 0) ? 1.0 : -1.0;
        if (zoom)
            x->scaleRange(sign > 0 ? 0.85 : 1.0 / 0.85, x->range().center());
        else
            x->moveRange(sign * x->range().size() * 0.02);
        // The replot runs the side plots' refresh through afterReplot.
        w.plotMain()->replot(QCustomPlot::rpImmediateRefresh);
    }
    state.SetLabel(std::string(zoom ? "zoom" : "pan")
                   + (zoomed ? ", a tenth in view" : ", full view")
                   + (state.range(2) ? ", rough" : ", profile"));
}
BENCHMARK(BM_PanZoomStep)
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({0, 0, 1})
    ->Args({1, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A replot that changes no view: the side plots' statistics are not computed again.
void BM_PlainReplot(benchmark::State &state)
{
    Window w(0);
    for (auto _ : state)
        w.plotMain()->replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(BM_PlainReplot)->Unit(benchmark::kMillisecond)->UseRealTime();

// The side-plot statistics of one 10^6-point trace in full view (histogram and material-ratio
// curve), computed as the window does and, for comparison, the straightforward way: the
// histogram by a sort (Algos::amplitudeDensityInRect) and the material ratio as 100 passes over
// the curve summing segment areas.
void BM_Statistics(benchmark::State &state)
{
    const bool straightforward = state.range(0) != 0;
    auto trace = profileTrace(kMillion, 0, 1);
    const QVector<double> &x = trace->processedData->at(0);
    const QVector<double> &y = trace->processedData->at(1);
    const auto extremes = ProfileStatistics::heightExtremes(y);
    ProfileStatistics::ViewRect view;
    view.xLow = -1;
    view.xHigh = x.last() + 1;
    view.yLow = extremes.first - 1;
    view.yHigh = extremes.second + 1;
    for (auto _ : state) {
        if (straightforward) {
            benchmark::DoNotOptimize(Algos::amplitudeDensityInRect(
                *trace->processedData, 10, view.xLow, view.xHigh, view.yLow, view.yHigh));
            const double step = (view.yHigh - view.yLow) / 100;
            QVector<double> areas(100);
            for (int i = 0; i < 100; ++i) {
                const double level = view.yLow + i * step;
                double area = 0.0;
                for (int k = 0; k + 1 < x.size(); ++k) {
                    if (y[k] > level)
                        area += std::fabs((y[k] + y[k + 1]) / 2 * (x[k + 1] - x[k]));
                }
                areas[i] = area;
            }
            benchmark::DoNotOptimize(areas);
        } else {
            const auto span = ProfileStatistics::visibleSpan(x, view.xLow, view.xHigh, true);
            benchmark::DoNotOptimize(ProfileStatistics::histogram(x, y, span, 10, view,
                                                                  extremes.first, extremes.second));
            benchmark::DoNotOptimize(ProfileStatistics::materialRatio(x, y, span, view));
        }
    }
    state.SetLabel(straightforward ? "straightforward" : "one pass");
}
BENCHMARK(BM_Statistics)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One batch of 500 samples of a read: the points appended to the trace's curve and the view
// scaled to the curves (the picture itself is queued and drawn once for the batches that
// arrive together). Argument: the points already drawn. The time per batch must not grow with
// it; the "rescan" variant scales the view by walking every point, as a plain
// implementation would.
void BM_AppendBatch(benchmark::State &state)
{
    const int drawn = int(state.range(0));
    const bool rescan = state.range(1) != 0;
    Settings::instance()->view.axis_unit = 1;
    ProfileAnalisisWidget window;
    ProfileTrace trace;
    trace.setType(PROFILE);
    TraceGraphsHolder *holder = window.createHolder(&trace);
    Plot *plotMain = window.findChild<Plot *>(QStringLiteral("plotMain"));
    QVector<double> x(500);
    QVector<double> y(500);
    int next = 0;
    const auto fill = [&] {
        for (int i = 0; i < 500; ++i, ++next) {
            x[i] = next * 0.1;
            y[i] = std::sin(next * 0.001) + 0.1 * std::sin(next * 0.37);
        }
    };
    while (next < drawn) {
        fill();
        holder->appendPoints(x, y);
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Keep the curve at the measured length.
        if (holder->curve->data()->size() > drawn + 50000) {
            holder->curve->data()->removeAfter(drawn - 0.5);
            QCPRange keys, values;
            holder->curveExtent(&keys, &values);
            next = drawn;
        }
        fill();
        state.ResumeTiming();
        holder->appendPoints(x, y);
        if (rescan) {
            bool found = false;
            plotMain->xAxis->setRange(holder->curve->getKeyRange(found));
            plotMain->yAxis->setRange(holder->curve->getValueRange(found));
        } else {
            window.autoscale();
        }
    }
    state.SetLabel(rescan ? "rescan" : "running extremes");
}
BENCHMARK(BM_AppendBatch)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMicrosecond);

// Opening a big trace file -------------------------------------------------------------------

// A native profile file of n samples, 0.01 µm apart: a form, a waviness and a roughness of a few
// micrometres with a little noise, written as the program writes its rows.
QString bigProfileFile(int n)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("profile_%1.txt").arg(n));
    if (QFileInfo::exists(path))
        return path;
    std::FILE *out = std::fopen(QFile::encodeName(path).constData(), "w");
    if (!out)
        return QString();
    std::fprintf(out,
                 "trace_type:PROFILE\nspeed:0.5\nfilter:800\ncontroler_name:\n"
                 "creation_date:01-02-2023 10:11:12\naddittional_trace_count:0\n"
                 "point_count:%d\n",
                 n);
    const double twoPi = 2 * M_PI;
    for (int i = 0; i < n; ++i) {
        const double x = i * 0.01;
        const double y = 20 * std::sin(i * 3.0 / n) + 3 * std::sin(twoPi * x / 2500.0)
            + 1.5 * std::sin(twoPi * x / 90.0) + 0.6 * std::sin(twoPi * x / 17.0)
            + 0.05 * std::sin(i * 2.9);
        std::fprintf(out, "%.2f\t%.5f\t\n", x, y);
    }
    std::fclose(out);
    return path;
}

// The resident memory of the program and its peak since the last reset (kB), from /proc.
qint64 statusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray name = QByteArray(key) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The settings of a new user, optionally with all 56 parameters shown.
void newUserSettings(bool allParameters)
{
    Settings::modify([allParameters](Settings &s) {
        s = Settings::readFile(QStringLiteral("no-settings.ini"));
        if (allParameters) {
            s.preferences.enabled_params.clear();
            const QVector<QString> &order = parameterCatalogueOrder();
            for (int i = 0; i < order.size(); ++i)
                s.preferences.enabled_params.insert(i, order.at(i));
            s.preferences.enabled_params_count = order.size();
        }
    });
}

// Runs the event loop until `done` holds, asleep while no event comes, as the program's own loop
// is. (QApplication::processEvents with a time limit never waits for events: a loop around it
// would keep one of the cores busy, which on a two-core machine halves what the opening has.)
template<class Done>
void runEventsUntil(const Done &done)
{
    while (!done())
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The reader alone: the file's rows into a profile trace, nothing drawn, processed or evaluated.
bool bareRead(const QString &path)
{
    const Settings settings = Settings::snapshot();
    ProfileTrace trace;
    // As the file provider reads into a profile trace: the samples held once.
    trace.beginRawOnlyAppends();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !readNativeTrace(file, path, trace, settings, {}).ok())
        return false;
    benchmark::DoNotOptimize(trace.rawData->at(1).data());
    return true;
}

// The yardstick of an opening: the file read on one core as plainly as it can be, its rows parsed
// with std::from_chars into two vectors reserved for the samples its header counts. Nothing is
// checked beyond what the parse needs; the number of samples read, or -1.
qint64 plainRead(const QString &path)
{
    std::FILE *in = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!in)
        return -1;
    std::vector<double> xs;
    std::vector<double> ys;
    std::vector<char> buffer(1 << 20);
    size_t held = 0;
    bool inRows = false;
    for (;;) {
        const size_t got = std::fread(buffer.data() + held, 1, buffer.size() - held, in);
        const size_t size = held + got;
        const char *p = buffer.data();
        const char *end = p + size;
        for (;;) {
            const char *eol = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            if (!eol)
                break;
            if (!inRows) {
                static const char kCount[] = "point_count:";
                if (size_t(eol - p) > sizeof kCount - 1
                    && std::memcmp(p, kCount, sizeof kCount - 1) == 0) {
                    long long count = 0;
                    std::from_chars(p + sizeof kCount - 1, eol, count);
                    xs.reserve(size_t(count));
                    ys.reserve(size_t(count));
                    inRows = true;
                }
            } else if (eol > p) {
                double x = 0.0;
                double y = 0.0;
                const auto first = std::from_chars(p, eol, x);
                const char *q = first.ptr;
                while (q < eol && (*q == '\t' || *q == ' '))
                    ++q;
                std::from_chars(q, eol, y);
                xs.push_back(x);
                ys.push_back(y);
            }
            p = eol + 1;
        }
        held = size_t(end - p);
        std::memmove(buffer.data(), p, held);
        if (got == 0)
            break;
    }
    std::fclose(in);
    benchmark::DoNotOptimize(xs.data());
    benchmark::DoNotOptimize(ys.data());
    return qint64(xs.size());
}

void BM_PlainRead(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QString path = bigProfileFile(n);
    for (auto _ : state) {
        if (plainRead(path) != n) {
            state.SkipWithError("plain read failed");
            return;
        }
    }
    state.SetLabel(n >= 10000000 ? "10^7 samples" : "10^6 samples");
}
BENCHMARK(BM_PlainRead)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_BareRead(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QString path = bigProfileFile(n);
    newUserSettings(false);
    for (auto _ : state) {
        if (!bareRead(path)) {
            state.SkipWithError("read failed");
            return;
        }
    }
    state.SetLabel(n >= 10000000 ? "10^7 samples" : "10^6 samples");
}
BENCHMARK(BM_BareRead)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The time of a read of the file (plainRead or bareRead), the yardstick of an opening made just
// after it; the memory the read took goes back before the opening.
template<class Read>
double timedRead(const Read &read, const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    read(path);
    const double ns = double(timer.nsecsElapsed());
    malloc_trim(0);
    return ns;
}

// What an opening is measured with (arguments: samples, all 56 parameters), as its label says.
std::string openingLabel(const benchmark::State &state)
{
    return std::string(state.range(0) >= 10000000 ? "10^7 samples" : "10^6 samples")
        + (state.range(1) != 0 ? ", 56 parameters" : ", new user's settings");
}

// The openings measured: 10^6 and 10^7 samples, each with a new user's settings and with all 56
// parameters, twice each.
void openings(benchmark::internal::Benchmark *bench)
{
    for (int n : {1000000, 10000000}) {
        for (int all : {0, 1})
            bench->Args({n, all});
    }
    bench->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
}

// From the file handed to the window (as "Открыть трассу" does) to the parameter table filled and
// the last picture drawn, with a new user's settings (arguments: samples, all 56 parameters).
// A precise 1 ms timer ticks on the GUI thread throughout: longest_stall_ms is its longest gap
// less the interval, longest_gui_work_ms the most processor time the GUI thread spent between two
// of its ticks (the stall without the time the thread waited for a busy machine's cores).
// bytes_per_sample_peak and _held are the resident memory above the idle program with its window
// shown, at the peak of the opening and after it. times_plain_read is
// the opening's time over that of a plain read of the file (plainRead) made just before each
// opening, times_bare_read the same over the program's reader alone (bareRead).
void BM_OpenBigTrace(benchmark::State &state)
{
    const int n = int(state.range(0));
    const bool all = state.range(1) != 0;
    const QString path = bigProfileFile(n);
    newUserSettings(all);
    qint64 longest = 0;
    qint64 longestWork = 0;
    double peak = 0.0;
    double held = 0.0;
    // The machine's load changes from one run to the next: each opening is set against a bare
    // read of the same file made just before it.
    double openNs = 0.0;
    double plainNs = 0.0;
    double bareNs = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        plainNs += timedRead(plainRead, path);
        bareNs += timedRead(bareRead, path);
        auto window = std::make_unique<ProfileAnalisisWidget>();
        window->resize(1600, 900);
        window->show();
        QApplication::processEvents();
        malloc_trim(0);
        const qint64 idleKb = statusKb("VmRSS");
        resetPeakResident();
        StallWatch heartbeat;
        state.ResumeTiming();
        QElapsedTimer open;
        open.start();

        window->setDataProvider(new FileDataProvider(path));
        window->startReading(PROFILE);
        TraceList *list = window->traceList();
        const int shown = Settings::instance()->preferences.enabled_params_count;
        const ProfileAnalisisWidget *shownWindow = window.get();
        const auto tableFilled = [list, shown, shownWindow] {
            if (list->traces.isEmpty() || list->readingTrace())
                return false;
            const auto *trace = static_cast<ProfileTrace *>(list->traces.first());
            const TraceGraphsHolder *holder = shownWindow->graphHolders().value(trace->id);
            // The processed data on the curve and every parameter's value in the table.
            if (trace->parameterResults.size() < shown)
                return false;
            for (const QString &text : qAsConst(trace->parameterResults)) {
                if (text.isEmpty())
                    return false;
            }
            return holder && !holder->rebuildPending()
                && holder->curve->pointCount() == trace->processedData->at(0).size();
        };
        runEventsUntil(tableFilled);
        // The picture that the end of the read queued.
        QApplication::processEvents();

        openNs += double(open.nsecsElapsed());
        state.PauseTiming();
        longest = std::max(longest, heartbeat.stop());
        longestWork = std::max(longestWork, heartbeat.longestWork());
        const double peakKb = double(statusKb("VmHWM") - idleKb);
        const double heldKb = double(statusKb("VmRSS") - idleKb);
        peak = std::max(peak, peakKb * 1024.0 / n);
        held = std::max(held, heldKb * 1024.0 / n);
        window.reset();
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = double(longest) / 1e6;
    state.counters["longest_gui_work_ms"] = double(longestWork) / 1e6;
    state.counters["bytes_per_sample_peak"] = peak;
    state.counters["bytes_per_sample_held"] = held;
    state.counters["times_plain_read"] = plainNs > 0 ? openNs / plainNs : 0.0;
    state.counters["times_bare_read"] = bareNs > 0 ? openNs / bareNs : 0.0;
    state.SetLabel(openingLabel(state));
}
BENCHMARK(BM_OpenBigTrace)->Apply(openings);

// The window's trace read, drawn and evaluated.
bool hasSettled(const ProfileAnalisisWidget &window)
{
    const TraceList *list = window.traceList();
    if (list->traces.isEmpty() || list->readingTrace())
        return false;
    const AbstractTrace *trace = list->traces.first();
    const TraceGraphsHolder *holder = window.graphHolders().value(trace->id);
    return holder && !holder->rebuildPending() && !window.traceRoad()->evaluationPending(nullptr);
}

// A shown window that has opened the file (as "Открыть трассу" does) and settled.
std::unique_ptr<ProfileAnalisisWidget> openedWindow(const QString &path)
{
    auto window = std::make_unique<ProfileAnalisisWidget>();
    window->resize(1600, 900);
    window->show();
    QApplication::processEvents();
    window->setDataProvider(new FileDataProvider(path));
    window->startReading(PROFILE);
    runEventsUntil([&window] { return hasSettled(*window); });
    QApplication::processEvents();
    return window;
}

// A change of the display unit (argument 0) or of the histogram density (1) with a 10^7 sample
// trace open and all 56 parameters shown: from the change to the picture, the side plots and the
// parameters renewed. longest_stall_ms is the longest gap of a 1 ms timer on the GUI thread less
// the interval, over both directions of the change, longest_gui_work_ms the GUI thread's own
// processor time in its longest stretch between two ticks.
void BM_ChangeViewOfBigTrace(benchmark::State &state)
{
    const bool unit = state.range(0) == 0;
    const int n = 10000000;
    const QString path = bigProfileFile(n);
    newUserSettings(true);
    const std::unique_ptr<ProfileAnalisisWidget> window = openedWindow(path);
    const auto settled = [&window] {
        return hasSettled(*window);
    };
    auto *density = window->findChild<QSpinBox *>(QStringLiteral("histogramSpinBox"));
    qint64 longest = 0;
    qint64 longestWork = 0;
    int step = 0;
    for (auto _ : state) {
        StallWatch heartbeat;
        ++step;
        if (unit) {
            Settings::modify([step](Settings &s) { s.view.axis_unit = step % 2 ? 0 : 1; });
            window->settingsChanged();
        } else if (density) {
            density->setValue(step % 2 ? 20 : 10);
        }
        QApplication::processEvents();
        runEventsUntil(settled);
        QApplication::processEvents();
        longest = std::max(longest, heartbeat.stop());
        longestWork = std::max(longestWork, heartbeat.longestWork());
    }
    state.counters["longest_stall_ms"] = double(longest) / 1e6;
    state.counters["longest_gui_work_ms"] = double(longestWork) / 1e6;
    state.SetLabel(unit ? "display unit, 10^7 samples" : "histogram density, 10^7 samples");
}
BENCHMARK(BM_ChangeViewOfBigTrace)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4);

// The real program's window ---------------------------------------------------------------------

// The open-file dialog answered with one path.
class OpenAnswer : public Prompts
{
public:
    QString path;
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override
    {
        return path;
    }
};

// Every displayed parameter of the window's first trace has its text.
bool parametersFinal(const ProfileAnalisisWidget &window)
{
    if (!hasSettled(window))
        return false;
    const auto *trace = static_cast<const ProfileTrace *>(window.traceList()->traces.first());
    const PreferencesSettings &shown = Settings::instance()->preferences;
    for (int i = 0; i < shown.enabled_params_count; ++i) {
        if (trace->parameterResults.value(shown.enabled_params.value(i)).isEmpty())
            return false;
    }
    return true;
}

// The main window as the program shows it (maximized on a 1920 x 1080 screen), its profile tab
// current.
std::unique_ptr<MainWindow> programWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->setGeometry(0, 0, 1920, 1080);
    window->showMaximized();
    QApplication::processEvents();
    return window;
}

// From "Открыть трассу" in the main window to the parameter table final (every value in, the
// processed data drawn), as BM_OpenBigTrace measures the profile window alone (arguments:
// samples, all 56 parameters).
void BM_OpenInMainWindow(benchmark::State &state)
{
    const int n = int(state.range(0));
    const bool all = state.range(1) != 0;
    OpenAnswer answer;
    answer.path = bigProfileFile(n);
    Prompts::setInstance(&answer);
    newUserSettings(all);
    qint64 longest = 0;
    qint64 longestWork = 0;
    double openNs = 0.0;
    double readNs = 0.0;
    double plainNs = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        plainNs += timedRead(plainRead, answer.path);
        std::unique_ptr<MainWindow> window = programWindow();
        ProfileAnalisisWidget *profile = window->profileWindow();
        StallWatch heartbeat;
        state.ResumeTiming();
        QElapsedTimer open;
        open.start();
        qint64 readEndNs = 0;
        QObject::connect(profile->traceRoad(), &TraceRoad::readEnded, profile,
                         [&] { readEndNs = open.nsecsElapsed(); });
        window->findChild<QAction *>(QStringLiteral("actionOpenTrace"))->trigger();
        runEventsUntil([profile] { return parametersFinal(*profile); });
        QApplication::processEvents();
        openNs += double(open.nsecsElapsed());
        readNs += double(readEndNs);
        state.PauseTiming();
        longest = std::max(longest, heartbeat.stop());
        longestWork = std::max(longestWork, heartbeat.longestWork());
        window.reset();
        malloc_trim(0);
        state.ResumeTiming();
    }
    Prompts::setInstance(nullptr);
    state.counters["longest_stall_ms"] = double(longest) / 1e6;
    state.counters["longest_gui_work_ms"] = double(longestWork) / 1e6;
    state.counters["times_plain_read"] = plainNs > 0 ? openNs / plainNs : 0.0;
    // The read's end (samples in, processed) over the plain read.
    state.counters["read_end_times_plain_read"] = plainNs > 0 ? readNs / plainNs : 0.0;
    state.SetLabel(openingLabel(state));
}
BENCHMARK(BM_OpenInMainWindow)->Apply(openings);

// "Настройки" → "Параметры" closed with OK in the main window holding a 10^7 sample trace with
// all 56 parameters: nothing changed (argument 0) or another display unit (1), from the click to
// the table final and the trace drawn.
void BM_SettingsOkInMainWindow(benchmark::State &state)
{
    const bool unit = state.range(0) != 0;
    OpenAnswer answer;
    answer.path = bigProfileFile(10000000);
    Prompts::setInstance(&answer);
    newUserSettings(true);
    std::unique_ptr<MainWindow> window = programWindow();
    ProfileAnalisisWidget *profile = window->profileWindow();
    window->openNewTrace();
    runEventsUntil([profile] { return parametersFinal(*profile); });
    QApplication::processEvents();
    auto *settingsAction = window->findChild<QAction *>(QStringLiteral("actionSettings"));
    qint64 longest = 0;
    qint64 longestWork = 0;
    int step = 0;
    for (auto _ : state) {
        ++step;
        StallWatch heartbeat;
        DialogInterceptor interceptor([unit, step](QDialog *dialog) {
            if (unit) {
                if (auto *units = dialog->findChild<QComboBox *>(QStringLiteral("axisUnit")))
                    units->setCurrentIndex(step % 2 ? 1 : 0);
            }
            dialog->accept();
        });
        settingsAction->trigger();
        QApplication::processEvents();
        runEventsUntil([profile] { return parametersFinal(*profile); });
        QApplication::processEvents();
        longest = std::max(longest, heartbeat.stop());
        longestWork = std::max(longestWork, heartbeat.longestWork());
    }
    Prompts::setInstance(nullptr);
    state.counters["longest_stall_ms"] = double(longest) / 1e6;
    state.counters["longest_gui_work_ms"] = double(longestWork) / 1e6;
    state.SetLabel(unit ? "another display unit, 10^7 samples, 56 parameters"
                        : "nothing changed, 10^7 samples, 56 parameters");
}
BENCHMARK(BM_SettingsOkInMainWindow)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4);

// The values an opening gives, for comparing two builds of the program: with
// BENCH_OPEN_HASHES set the program opens the 10^6 and 10^7 sample files with a new user's
// settings, with all 56 parameters, and with all 56 and the roughness profile shown after a
// median, as BM_OpenBigTrace does, and prints a hash of the raw,
// processed, roughness and waviness data (every channel's doubles bit for bit) and of every
// parameter's name and text, instead of measuring.
QByteArray dataHash(const TData &data)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QVector<double> &channel : data) {
        const qint64 size = channel.size();
        hash.addData(reinterpret_cast<const char *>(&size), sizeof size);
        hash.addData(reinterpret_cast<const char *>(channel.constData()),
                     int(channel.size() * qsizetype(sizeof(double))));
    }
    return hash.result().toHex().left(16);
}

void printOpenedValues()
{
    for (const int n : {1000000, 10000000}) {
        // A new user's settings, all 56 parameters, and all 56 with the roughness profile shown
        // after a median of 5 points (the processing filters the trace in its own data).
        for (const int variant : {0, 1, 2}) {
            const bool all = variant > 0;
            const QString path = bigProfileFile(n);
            newUserSettings(all);
            if (variant == 2) {
                Settings::modify([](Settings &s) {
                    s.preferences.profile_filter_mode = ROUGHNESS_PROFILE_MODE;
                    s.preferences.meadian_filter = true;
                    s.preferences.meadian_filter_value = 5;
                });
            }
            const std::unique_ptr<ProfileAnalisisWidget> window = openedWindow(path);
            auto *trace = static_cast<ProfileTrace *>(window->traceList()->traces.first());
            QCryptographicHash texts(QCryptographicHash::Sha256);
            for (auto it = trace->parameterResults.cbegin(); it != trace->parameterResults.cend();
                 ++it)
                texts.addData(
                    (it.key() + QLatin1Char('=') + it.value() + QLatin1Char('\n')).toUtf8());
            static const char *const kVariants[]
                = {"new user's settings", "56 parameters", "56, roughness shown, median 5"};
            std::printf("%d samples, %s: raw %s processed %s", n, kVariants[variant],
                        dataHash(*trace->rawData).constData(),
                        dataHash(*trace->processedData).constData());
            // The profiles the parameters were computed on (kept by the trace or made again).
            std::printf(" roughness %s waviness %s",
                        dataHash(trace->profileForParameters(trace->cutOff(), ROUGHNESS_PROFILE))
                            .constData(),
                        dataHash(trace->profileForParameters(trace->cutOff(), WAVINESS_PROFILE))
                            .constData());
            std::printf(" parameters(%d) %s\n", int(trace->parameterResults.size()),
                        texts.result().toHex().left(16).constData());
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A scratch working directory: no settings.ini, as on a new user's first start.
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    QApplication app(argc, argv);
    // As the program does at start-up (BENCH_POOL_AS_TOOLKIT=1: with the toolkit's pool of one
    // worker a processor of the machine, whatever the process may use).
    const int toolkitPool = QThreadPool::globalInstance()->maxThreadCount();
    setupPlatform();
    if (!qEnvironmentVariableIsEmpty("BENCH_POOL_AS_TOOLKIT"))
        QThreadPool::globalInstance()->setMaxThreadCount(toolkitPool);
    if (!qEnvironmentVariableIsEmpty("BENCH_OPEN_HASHES")) {
        printOpenedValues();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
