#include "traceprocessing/TraceRoad.h"

#include "core/CalibrationProcessors.h"
#include "core/Constants.h"
#include "core/ContourTrace.h"
#include "core/Logger.h"
#include "core/ProfileTrace.h"
#include "core/TraceAutoSave.h"
#include "core/TraceFileReader.h"
#include "core/TraceFileWriter.h"
#include "core/TraceReadChains.h"
#include "dataproviders/DataProvider.h"
#include "dataproviders/FileDataProvider.h"
#include "processing/ProfileFilters.h"
#include "processing/ProfileStatistics.h"
#include "traceprocessing/ParameterEvaluation.h"
#include "traceprocessing/ProcessingChain.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <cmath>

namespace {

// The folder recordings are saved in: a recordings folder, or the working folder when none can be
// written (the user is told where the recording went).
QString recordingFolder()
{
    const QString folder = autoSaveFolder();
    return folder.isEmpty() ? QDir::currentPath() : folder;
}

bool isProfileTrace(const AbstractTrace *trace)
{
    return trace && isProfileKind(trace->type) && dynamic_cast<const ProfileTrace *>(trace);
}

// A displayed parameter reads the histogram in view (Dp).
bool histogramParameterShown()
{
    const PreferencesSettings &shown = Settings::instance()->preferences;
    for (int i = 0; i < shown.enabled_params_count; ++i) {
        if (readsViewHistogram(shown.enabled_params.value(i)))
            return true;
    }
    return false;
}

} // namespace

// One evaluation of a family: a copy of the main trace with copies of its additional traces
// (their samples shared with the originals), evaluated on the thread pool.
struct TraceRoad::Job
{
    int rootId = -1;
    quint64 generation = 0;
    Scope scope = Scope::All;
    std::unique_ptr<ProfileTrace> copy;
    // The ids of the original additional traces, in the order of the copy's.
    QVector<int> childIds;
    std::atomic<bool> cancelled {false};
    QFuture<void> future;

    void run()
    {
        const auto stop = [this] {
            return cancelled.load();
        };
        ExtraArgs args;
        const auto evaluateOne = [&](ProfileTrace *trace) {
            switch (scope) {
            // The entries that still hold a text are current (a change that affects a value
            // empties its entry when it asks for the evaluation): they are kept.
            case Scope::All:
                evaluateEnabledParameters(args, trace, stop, {}, true);
                break;
            case Scope::AllButHistogram:
                evaluateEnabledParameters(args, trace, stop, readsViewHistogram, true);
                break;
            case Scope::Section:
                reevaluateSectionParameters(args, trace);
                break;
            case Scope::Histogram:
                reevaluateHistogramParameters(args, trace);
                break;
            }
        };
        for (ProfileTrace *child : qAsConst(copy->additionalTraces)) {
            if (stop())
                return;
            evaluateOne(child);
        }
        if (!stop())
            evaluateOne(copy.get());
        // A long family keeps no profile, nor the filters' room (as much memory again as the
        // trace's samples): its next evaluation filters anew.
        if (copy->rawData->at(0).size() >= kLongTraceSamples) {
            for (ProfileTrace *child : qAsConst(copy->additionalTraces))
                child->clearProfileCaches();
            copy->clearProfileCaches();
            Algos::releaseFilterWorkspace();
        }
    }
};

TraceRoad::TraceRoad(QObject *parent)
    : QObject(parent)
{ }

TraceRoad::~TraceRoad()
{
    // The evaluations work on copies; they only have to end before the program does.
    for (const std::shared_ptr<Job> &job : qAsConst(m_jobs)) {
        job->cancelled = true;
        job->future.waitForFinished();
    }
    m_jobs.clear();
    // The additional traces of a file whose read never ended were not taken over yet.
    for (auto &entry : m_records) {
        auto *profile = dynamic_cast<ProfileTrace *>(entry.second.trace.get());
        if (!profile)
            continue;
        for (ProfileTrace *child : qAsConst(profile->additionalTraces)) {
            if (!record(child->id))
                delete child;
        }
    }
}

// Creation ----------------------------------------------------------------------------------

AbstractTrace *TraceRoad::makeTrace(int kind, const Settings &settings)
{
    AbstractTrace *trace = nullptr;
    if (isProfileKind(kind)) {
        auto *profile = new ProfileTrace;
        profile->speed = recordingSpeed ? recordingSpeed() : 0.0;
        profile->filterLength = filterLengthSetting(settings);
        profile->medianWindow = settings.preferences.meadian_filter_value;
        profile->medianEnabled = settings.preferences.meadian_filter;
        trace = profile;
    } else if (kind == CONTOUR || kind == CONTOURPROF) {
        auto *contour = new ContourTrace;
        contour->takeCalibration(settings.calibration, settings.device.measurement_mode);
        trace = contour;
    } else {
        return nullptr;
    }
    trace->setType(kind);
    trace->creationDate = QDateTime::currentDateTime();
    // A file being read replaces the path with its own; a recording keeps it.
    trace->setFilePath(autoSavePath(recordingFolder(), settings.service.default_trace_file_name,
                                    trace->creationDate));
    trace->controllerName = settings.current_controller_name;
    buildProcessingChain(*trace, settings);
    return trace;
}

AbstractTrace *TraceRoad::adopt(AbstractTrace *trace)
{
    Record entry;
    entry.trace.reset(trace);
    m_records[trace->id] = std::move(entry);
    return trace;
}

TraceRoad::Record *TraceRoad::record(int id)
{
    const auto it = m_records.find(id);
    return it == m_records.end() ? nullptr : &it->second;
}

const TraceRoad::Record *TraceRoad::record(int id) const
{
    const auto it = m_records.find(id);
    return it == m_records.end() ? nullptr : &it->second;
}

AbstractTrace *TraceRoad::createTrace(int kind, DataProvider *provider)
{
    const Settings settings = Settings::snapshot();
    const bool live = provider && provider->isLive();
    if (kind == ADDITIONAL_TRACE && (!live || !lastMainProfileTrace())) {
        // An additional trace needs a main profile trace to hang on: a file that names itself
        // so, or a recording with no profile trace listed last, is a main trace of its own.
        kind = PROFILE;
    }
    if (kind == ADDITIONAL_TRACE
        && lastMainProfileTrace()->additionalTraces.size() >= kMaxAdditionalTraces) {
        // A family file with more additional traces than a file may hold could not be read
        // back: the recording starts a family of its own.
        logger.log(INFO,
                   "The last main trace holds the most additional traces a file takes; "
                   "the recording becomes a main trace");
        kind = PROFILE;
    }
    AbstractTrace *trace = makeTrace(kind, settings);
    if (!trace)
        return nullptr;
    // A family has one cut-off, its main trace's: its parameters are evaluated over all its
    // members and its file stores the main trace's alone. A recorded member is filtered with it,
    // whatever the instrument's; the family is the GUI thread's, so the worker that fills the
    // member is given the family's cut-off as the recording starts, and should the family take
    // another meanwhile, the member follows at the end of its read (readFinished).
    const double familyCutOff = kind == ADDITIONAL_TRACE ? lastMainProfileTrace()->cutOff() : 0.0;
    if (familyCutOff > 0.0)
        buildProcessingChain(*trace, settings, familyCutOff);
    m_readChainCutOff = familyCutOff;
    adopt(trace);
    m_startKind = kind;
    m_startName
        = QFileInfo(provider && !live ? provider->source() : trace->filePath()).completeBaseName();
    if (provider) {
        // The chain the read ends with: built on the worker once the samples are in, with the
        // cut-off a file's header gave the trace and its additional traces, or, for a recorded
        // member, its family's.
        provider->setBeforePostProcessing([settings, familyCutOff](AbstractTrace &read) {
            if (familyCutOff > 0.0)
                buildProcessingChain(read, settings, familyCutOff);
            else
                buildProcessingChain(read, settings);
            if (auto *profile = dynamic_cast<ProfileTrace *>(&read)) {
                for (ProfileTrace *child : qAsConst(profile->additionalTraces)) {
                    buildProcessingChain(*child, settings);
                    child->applyPostProcessors();
                }
            }
        });
    }
    return trace;
}

AbstractTrace *TraceRoad::addJoinedTrace(const TData &points)
{
    if (points.size() < 2 || points.at(0).size() != points.at(1).size() || points.at(0).isEmpty())
        return nullptr;
    const Settings settings = Settings::snapshot();
    auto *trace = static_cast<ContourTrace *>(makeTrace(CONTOUR, settings));
    // The joined points are the contour itself: neutral probe values and no smoothing, so that
    // the finishing leaves them as they are whenever the trace is processed or read again.
    trace->toolHeadRadiusDown = 0.0;
    trace->toolHeadRadiusUp = 0.0;
    trace->doubleSidedProbeHigh = 0.0;
    trace->needleBias = 0.0;
    trace->measurementMode = 1;
    trace->needlePressing = MovementSettings::E_PRESSING_DOWN;
    // Stored samples are raw: they are the points taken back through the calibration's
    // conversion, which a reader (and a reprocessing) applies again.
    trace->addPointProcessor(new ContourConversionPointProcessor);
    const CalibrationSettings &c = settings.calibration;
    const double angle = c.rack_prpendicular * M_PI / 180.0;
    const bool invertible = std::cos(angle) != 0.0 && c.x_axis_compression_ratio != 0.0
        && c.y_axis_compression_ratio != 0.0;
    const int n = points.at(0).size();
    QVector<double> rawX(n);
    QVector<double> rawY(n);
    for (int i = 0; i < n; ++i) {
        const double x = points.at(0).at(i);
        const double y = points.at(1).at(i);
        if (invertible) {
            const double scaledY = y / std::cos(angle);
            rawY[i] = scaledY / c.y_axis_compression_ratio;
            rawX[i] = (x + std::sin(angle) * scaledY) / c.x_axis_compression_ratio;
        } else {
            rawX[i] = x;
            rawY[i] = y;
        }
    }
    *trace->rawData = {rawX, rawY, QVector<double>(n, 0.0)};
    *trace->convertedData = {points.at(0), points.at(1), QVector<double>(n, 0.0)};
    *trace->processedData = *trace->convertedData;
    trace->setName(QFileInfo(trace->filePath()).fileName());
    adopt(trace);
    record(trace->id)->stage = Stage::Whole;
    emit traceAdded(trace, MainEntry, QString(), true);
    return trace;
}

// Reading ------------------------------------------------------------------------------------

void TraceRoad::attach(DataProvider *provider)
{
    if (provider == m_provider)
        return;
    if (m_provider)
        disconnect(m_provider, nullptr, this, nullptr);
    m_provider = provider;
    if (!provider)
        return;
    // Each notification names its own provider: one queued by a provider replaced since still
    // belongs to the read it ended.
    const QPointer<DataProvider> source(provider);
    connect(provider, &DataProvider::dataReadStarted, this, [this, source] {
        if (source)
            readStarted(source);
    });
    connect(provider, &DataProvider::dataBatchReady, this, [this, source](int from, int count) {
        if (source)
            batchReady(source, from, count);
    });
    connect(provider, &DataProvider::dataReset, this, [this, source] {
        if (source)
            readReset(source);
    });
    connect(provider, &DataProvider::dataReadError, this, [this, source](const QString &message) {
        if (source)
            readError(source, message);
    });
    connect(provider, &DataProvider::dataReadFinished, this, [this, source] {
        if (source)
            readFinished(source);
        else
            emit readEnded(nullptr);
    });
}

void TraceRoad::readStarted(DataProvider *provider)
{
    AbstractTrace *trace = provider ? provider->trace() : nullptr;
    Record *read = trace ? record(trace->id) : nullptr;
    if (!read || read->trace.get() != trace)
        return;
    m_reading = trace;
    m_readFailed = false;
    m_readError.clear();
    m_rebuildAfterRead = false;
    // The window may let earlier traces go here (sensor-test mode).
    emit readBegan(trace);
    // The main trace a recorded additional trace hangs on: the last one listed before it.
    ProfileTrace *parent = m_startKind == ADDITIONAL_TRACE ? lastMainProfileTrace() : nullptr;
    read->stage = Stage::Reading;
    auto *profile = dynamic_cast<ProfileTrace *>(trace);
    if (parent && profile && parent != profile) {
        // A recorded additional trace hangs on the last main trace and shares its file and its
        // cut-off.
        parent->addAdditionalTrace(profile);
        emit traceAdded(trace, AdditionalEntry, QString(), true);
        return;
    }
    if (m_startKind == ADDITIONAL_TRACE) {
        // The main trace it was to hang on left meanwhile: a main trace of its own (the
        // provider's worker has prepared the trace and no longer reads its kind).
        m_startKind = PROFILE;
        trace->setType(PROFILE);
    }
    emit traceAdded(trace, MainEntry, m_startName, true);
}

void TraceRoad::batchReady(DataProvider *provider, int from, int count)
{
    AbstractTrace *trace = provider ? provider->trace() : nullptr;
    if (trace && trace == m_reading && count > 0)
        emit samplesArrived(trace, from, count);
}

void TraceRoad::readReset(DataProvider *provider)
{
    AbstractTrace *trace = provider ? provider->trace() : nullptr;
    if (!trace || trace != m_reading)
        return;
    trace->clearData();
    emit samplesDiscarded(trace);
}

void TraceRoad::readError(DataProvider *provider, const QString &message)
{
    AbstractTrace *trace = provider ? provider->trace() : nullptr;
    if (Record *unstarted = neverBegun(trace)) {
        if (unstarted->startError.isEmpty())
            unstarted->startError = message;
        return;
    }
    if (!trace || trace != m_reading)
        return;
    m_readFailed = true;
    if (m_readError.isEmpty())
        m_readError = message;
}

QString TraceRoad::readFailureText(const DataProvider *provider, const QString &message)
{
    QString reason;
    if (const auto *file = dynamic_cast<const FileDataProvider *>(provider))
        reason = file->failureReason();
    return readFailureText(provider ? provider->source() : QString(),
                           reason.isEmpty() ? message : reason);
}

QString TraceRoad::readFailureText(const QString &source, const QString &reason)
{
    return QStringLiteral("Не удалось прочитать трассу из файла «%1»: %2. Трасса не открыта.")
        .arg(QFileInfo(source).fileName(),
             reason.isEmpty() ? QStringLiteral("чтение прервано") : reason);
}

TraceRoad::Record *TraceRoad::neverBegun(AbstractTrace *trace)
{
    Record *entry = trace ? record(trace->id) : nullptr;
    if (!entry || entry->trace.get() != trace || trace == m_reading || entry->stage != Stage::Made)
        return nullptr;
    return entry;
}

void TraceRoad::dropRead(AbstractTrace *trace, DataProvider *provider)
{
    const bool live = provider && provider->isLive();
    // The additional traces a reader made before the failure were never shown.
    releaseFamilyOfRead(trace);
    const int id = trace->id;
    m_records.erase(id);
    emit traceRemoved(id);
    if (live) {
        logger.log(INFO, "Trace interrupted before the measurement began");
        emit recordingInterrupted();
    } else {
        logger.log(INFO,
                   "Trace not opened: "
                       + (provider ? provider->source().toStdString() : std::string()));
        emit readRefused(readFailureText(provider, m_readError));
    }
}

void TraceRoad::releaseFamilyOfRead(AbstractTrace *trace)
{
    auto *profile = dynamic_cast<ProfileTrace *>(trace);
    if (!profile)
        return;
    for (ProfileTrace *child : qAsConst(profile->additionalTraces)) {
        if (!record(child->id))
            delete child;
    }
    profile->additionalTraces.clear();
    if (ProfileTrace *parent = profile->parentTrace) {
        if (record(parent->id))
            parent->removeAdditionalTrace(profile->id);
        profile->parentTrace = nullptr;
    }
}

void TraceRoad::readFinished(DataProvider *provider)
{
    AbstractTrace *trace = provider ? provider->trace() : nullptr;
    if (Record *unstarted = neverBegun(trace)) {
        // The provider could not begin the read (its worker did not start): the trace made for
        // it goes, and the user is told why.
        const QString error = unstarted->startError;
        releaseFamilyOfRead(trace);
        m_records.erase(trace->id);
        logger.log(INFO, "Read never began: " + provider->source().toStdString());
        if (provider->isLive())
            emit recordingInterrupted();
        else
            emit readRefused(readFailureText(provider->source(), error));
        emit readEnded(nullptr);
        return;
    }
    if (!trace || trace != m_reading) {
        // A read that never started on the road: nothing to show, but nothing stays locked.
        emit readEnded(nullptr);
        return;
    }
    m_reading = nullptr;
    const int id = trace->id;
    const bool live = provider->isLive();
    auto *profile = dynamic_cast<ProfileTrace *>(trace);

    if (record(id)->stage == Stage::Removed) {
        // Removed from the window while it was being read.
        releaseFamilyOfRead(trace);
        m_records.erase(id);
        emit readEnded(nullptr);
        return;
    }
    if (!provider->lastResult() || m_readFailed) {
        dropRead(trace, provider);
        emit readEnded(nullptr);
        return;
    }

    if (trace->type == ADDITIONAL_TRACE && m_startKind != ADDITIONAL_TRACE) {
        // A file that names itself an additional trace is listed, saved and reported as a main
        // trace.
        trace->setType(PROFILE);
    }
    // A recording cut short says so from now on; a file saved for one says so by its name.
    trace->cut = live ? provider->cut() : cutOfTracePath(provider->source());
    ProfileTrace *leftFamily = nullptr;
    if (live && trace->cut && profile && familyRoot(profile) != profile)
        leftFamily = keepApart(profile);
    QList<ProfileTrace *> fileChildren;
    if (profile && profile->type == PROFILE) {
        for (ProfileTrace *child : qAsConst(profile->additionalTraces)) {
            if (record(child->id))
                continue;
            adopt(child);
            fileChildren.append(child);
        }
    }
    // A recorded member was filtered with its family's cut-off as the recording started: the
    // family may have another one now (or the member another family).
    if (profile && m_readChainCutOff > 0.0 && profile->cutOff() != m_readChainCutOff)
        m_rebuildAfterRead = true;
    m_readChainCutOff = 0.0;
    if (m_rebuildAfterRead) {
        // A fast setting, the view or the family's cut-off changed while the worker held the
        // trace: its chain and its parameter settings follow now.
        m_rebuildAfterRead = false;
        const Settings &settings = *Settings::instance();
        QList<AbstractTrace *> rebuilt {trace};
        for (ProfileTrace *child : qAsConst(fileChildren))
            rebuilt.append(child);
        for (AbstractTrace *member : qAsConst(rebuilt)) {
            if (auto *p = dynamic_cast<ProfileTrace *>(member)) {
                p->medianEnabled = settings.preferences.meadian_filter;
                p->medianWindow = settings.preferences.meadian_filter_value;
            }
            rebuildAndReprocess(member);
        }
    }
    record(id)->stage = leftFamily ? Stage::Apart : Stage::Whole;
    for (ProfileTrace *child : qAsConst(fileChildren)) {
        record(child->id)->stage = Stage::Whole;
        emit traceAdded(child, AdditionalEntry, QString(), false);
    }
    // What the file holds, for the rewrites to keep (a recording has no file yet).
    QString unread;
    if (!live) {
        markOnDisk(trace);
        if (const auto *file = dynamic_cast<const FileDataProvider *>(provider))
            unread = file->unreadPart();
        for (AbstractTrace *member : family(trace))
            record(member->id)->unreadInFile = unread;
    }
    emit traceReprocessed(trace);
    const bool saved = live && saveRecording(trace);
    startEvaluation(trace, false);
    if (leftFamily) {
        // The family's values and file are those of its whole members again.
        writeFamilyFile(leftFamily);
        startEvaluation(leftFamily, false);
    }
    // The Ra of a cut trace is no ground for a cut-off.
    if (live && !trace->cut && proposeCutOff(trace))
        setCutOff(trace, static_cast<ProfileTrace *>(trace)->cutOff());
    // Every evaluation the read asks for is asked for: they start now, beside the window's
    // first picture of the trace, not after the pictures and batches queued before them.
    if (m_startQueued)
        startQueuedEvaluations();
    emit readEnded(trace);
    if (live && trace->cut)
        emit recordingCut(trace, leftFamily);
    else if (saved && (!profile || familyRoot(profile) == profile)
             && QFileInfo(trace->filePath()).absoluteDir().dirName() != kAutoSaveFolderName)
        // An additional trace goes to its family's file, whose place its main trace told.
        emit recordingSavedElsewhere(trace->filePath());
    if (!unread.isEmpty())
        emit fileReadInPart(provider->source(), unread);
}

ProfileTrace *TraceRoad::keepApart(ProfileTrace *trace)
{
    ProfileTrace *parent = trace->parentTrace;
    supersede(parent->id);
    parent->removeAdditionalTrace(trace->id);
    trace->parentTrace = nullptr;
    trace->setType(PROFILE);
    // A file of its own, named by its own recording time.
    trace->setFilePath(autoSavePath(recordingFolder(),
                                    Settings::instance()->service.default_trace_file_name,
                                    trace->creationDate));
    logger.log(INFO,
               "Additional trace " + std::to_string(trace->id + 1)
                   + " cut short: kept apart from the family of trace "
                   + std::to_string(parent->id + 1));
    return parent;
}

// Changes ------------------------------------------------------------------------------------

void TraceRoad::rebuildAndReprocess(AbstractTrace *trace)
{
    buildProcessingChain(*trace, *Settings::instance());
    trace->reprocess();
}

void TraceRoad::reprocessAll()
{
    const QList<AbstractTrace *> all = traces();
    for (AbstractTrace *trace : all) {
        if (trace == m_reading || !isWhole(trace))
            continue;
        rebuildAndReprocess(trace);
        emit traceReprocessed(trace);
    }
    if (m_reading)
        m_rebuildAfterRead = true;
    evaluateAll();
}

void TraceRoad::setMedianFilter(bool on, int window)
{
    for (AbstractTrace *trace : traces()) {
        if (!isProfileTrace(trace))
            continue;
        if (trace == m_reading || !isWhole(trace)) {
            m_rebuildAfterRead = true;
            continue;
        }
        auto *profile = static_cast<ProfileTrace *>(trace);
        profile->medianEnabled = on;
        profile->medianWindow = window;
    }
}

void TraceRoad::setCutOff(AbstractTrace *trace, double cutOff)
{
    if (!isProfileTrace(trace))
        return;
    ProfileTrace *root = familyRoot(trace);
    // The main trace owns the family's cut-off; its additional traces follow it. A main trace
    // still being read is its worker's until the read ends.
    if (root != m_reading && isWhole(root))
        root->filterLength = cutOff;
    const QList<AbstractTrace *> members = family(root);
    for (AbstractTrace *member : members) {
        // A recording still going on follows the family at the end of its read.
        if (member == m_reading || !isWhole(member))
            continue;
        rebuildAndReprocess(member);
        emit traceReprocessed(member);
    }
    logger.log(INFO,
               "Cut-off " + std::to_string(int(cutOff)) + " um for trace "
                   + std::to_string(root->id + 1) + " and its additional traces");
    writeFamilyFile(root);
    startEvaluation(root, false);
}

void TraceRoad::setConsole(AbstractTrace *trace, const ConsoleParams &console, bool writeFile)
{
    auto *contour = dynamic_cast<ContourTrace *>(trace);
    if (!contour || trace == m_reading || !record(trace->id))
        return;
    contour->takeProbeValues(console);
    if (writeFile)
        writeFamilyFile(trace);
    rebuildAndReprocess(trace);
    emit traceReprocessed(trace);
}

void TraceRoad::cropTrace(AbstractTrace *trace, int from, int to)
{
    if (!trace || trace == m_reading || !isWhole(trace))
        return;
    trace->crop(from, to);
    emit traceReprocessed(trace);
    startEvaluation(trace, false);
}

void TraceRoad::setSectionLevel(double micrometres)
{
    for (AbstractTrace *trace : traces()) {
        if (isProfileTrace(trace) && trace != m_reading)
            static_cast<ProfileTrace *>(trace)->sectionLevel = micrometres;
    }
    renewSectionParameters();
}

void TraceRoad::renewSectionParameters()
{
    for (AbstractTrace *trace : traces()) {
        if (isProfileTrace(trace) && familyRoot(trace) == trace)
            startEvaluation(trace, true);
    }
}

void TraceRoad::renewHistogramParameters()
{
    if (!histogramParameterShown())
        return;
    for (AbstractTrace *trace : traces()) {
        if (isProfileTrace(trace) && familyRoot(trace) == trace)
            startEvaluation(trace, Scope::Histogram);
    }
}

void TraceRoad::evaluateAll()
{
    for (AbstractTrace *trace : traces()) {
        if (isProfileTrace(trace) && familyRoot(trace) == trace)
            startEvaluation(trace, false);
    }
}

void TraceRoad::followDisplayedParameters()
{
    const PreferencesSettings &shown = Settings::instance()->preferences;
    QSet<QString> names;
    for (int i = 0; i < shown.enabled_params_count; ++i)
        names.insert(shown.enabled_params.value(i));
    for (AbstractTrace *trace : traces()) {
        if (!isProfileTrace(trace) || familyRoot(trace) != trace || trace == m_reading)
            continue;
        // A parameter no longer displayed leaves the results; one displayed without a value
        // (newly chosen, or still being evaluated) is evaluated with the family's others kept.
        bool missing = false;
        const QList<AbstractTrace *> members = family(trace);
        for (AbstractTrace *member : members) {
            QMap<QString, QString> &results = static_cast<ProfileTrace *>(member)->parameterResults;
            for (auto it = results.begin(); it != results.end();)
                it = names.contains(it.key()) ? std::next(it) : results.erase(it);
            for (const QString &name : qAsConst(names))
                missing |= results.value(name).isEmpty();
        }
        if (missing) {
            startEvaluation(trace, Scope::All, false);
        } else {
            // The table follows the displayed parameters' order.
            for (AbstractTrace *member : members)
                emit parametersChanged(member);
        }
    }
}

void TraceRoad::evaluate(AbstractTrace *trace)
{
    startEvaluation(trace, false);
}

// Removal ------------------------------------------------------------------------------------

void TraceRoad::detachAdditionalTrace(int id)
{
    auto *child = dynamic_cast<ProfileTrace *>(trace(id));
    ProfileTrace *parent = child ? child->parentTrace : nullptr;
    if (!parent || !record(parent->id))
        return;
    parent->removeAdditionalTrace(id);
    child->leaveFamily();
    supersede(parent->id);
    writeFamilyFile(parent);
    startEvaluation(parent, false);
}

void TraceRoad::removeTrace(int id)
{
    Record *removedRecord = record(id);
    if (!removedRecord || removedRecord->stage == Stage::Removed)
        return;
    AbstractTrace *removed = removedRecord->trace.get();
    supersede(id);
    if (auto *profile = dynamic_cast<ProfileTrace *>(removed)) {
        if (ProfileTrace *parent = profile->parentTrace) {
            if (record(parent->id)) {
                supersede(parent->id);
                parent->removeAdditionalTrace(id);
            }
            profile->parentTrace = nullptr;
        }
        // Additional traces that stay keep the cut-off they were filtered with.
        for (ProfileTrace *child : qAsConst(profile->additionalTraces)) {
            if (record(child->id))
                child->leaveFamily();
        }
        if (removed != m_reading)
            profile->additionalTraces.clear();
    }
    if (removed == m_reading) {
        removedRecord->stage = Stage::Removed;
        return;
    }
    m_records.erase(id);
}

// Saving -------------------------------------------------------------------------------------

TraceRoad::FileWrite TraceRoad::writeFamilyFile(AbstractTrace *trace)
{
    AbstractTrace *root = trace;
    if (ProfileTrace *parent = familyRoot(trace))
        root = parent;
    if (root->filePath().isEmpty())
        return FileWrite::Failed;
    const QList<AbstractTrace *> members = family(root);
    for (AbstractTrace *member : members) {
        if (!isWhole(member)) {
            logger.log(INFO,
                       "Trace file not rewritten, a trace of it is not complete: "
                           + root->filePath().toStdString());
            return FileWrite::Failed;
        }
    }
    // The file is rewritten by itself (a cut-off, a console), never to hold less than it holds
    // now: what its read left unread, or the samples left out of a trace (a cut range), would be
    // lost.
    for (AbstractTrace *member : members) {
        const QString &unread = record(member->id)->unreadInFile;
        if (!unread.isEmpty()) {
            logger.log(WARNING,
                       "Trace file not rewritten, it holds what its read left unread: "
                           + root->filePath().toStdString());
            emit fileKeptWithUnread(root->filePath(), unread);
            return FileWrite::Refused;
        }
    }
    for (AbstractTrace *member : members) {
        const int inFile = record(member->id)->samplesInFile;
        const int held = blockSampleCount(member);
        if (held < inFile) {
            logger.log(WARNING,
                       "Trace file not rewritten, it would lose " + std::to_string(inFile - held)
                           + " samples of its " + std::to_string(inFile) + ": "
                           + root->filePath().toStdString());
            emit fileNotRewritten(root->filePath(), held, inFile);
            return FileWrite::Refused;
        }
    }
    if (!writeTraceFile(root->filePath(), root))
        return FileWrite::Failed;
    markOnDisk(root);
    return FileWrite::Written;
}

void TraceRoad::markOnDisk(AbstractTrace *root)
{
    for (AbstractTrace *member : family(root)) {
        if (Record *entry = record(member->id)) {
            entry->samplesInFile = blockSampleCount(member);
            entry->unreadInFile.clear();
        }
    }
}

bool TraceRoad::saveRecording(AbstractTrace *trace)
{
    AbstractTrace *target = familyRoot(trace) ? familyRoot(trace) : trace;
    if (target == trace) {
        // A recording cut short says so by its name. Two recordings within one second must not
        // share a file.
        const QString path = trace->filePath();
        trace->setFilePath(freeFilePath(trace->cut ? cutTracePath(path, *trace->cut) : path));
    }
    const FileWrite written = writeFamilyFile(target);
    if (written == FileWrite::Written) {
        if (trace->cut) {
            logger.log(INFO,
                       "Trace cut short saved to " + target->filePath().toStdString() + ": "
                           + std::to_string(trace->cut->arrived) + " samples of "
                           + std::to_string(trace->cut->expected));
        } else {
            logger.log(INFO, "Trace saved to " + target->filePath().toStdString());
        }
        return true;
    }
    logger.log(ERROR, "Recorded trace not saved to " + target->filePath().toStdString());
    // A refused rewrite has told the user already; a trace cut short is told with its cut.
    if (written == FileWrite::Failed && !trace->cut)
        emit recordingNotSaved(target->filePath());
    return false;
}

bool TraceRoad::saveTrace(AbstractTrace *trace, const QString &path, DataSaveFormat format)
{
    if (!trace || !isWhole(trace)) {
        logger.log(INFO, "Trace not saved, it is not complete: " + path.toStdString());
        return false;
    }
    if (format == POINT_FORMAT)
        return writeColumnsExport(path, trace);
    for (AbstractTrace *member : family(trace)) {
        if (!isWhole(member)) {
            logger.log(INFO,
                       "Trace not saved, a trace of it is not complete: " + path.toStdString());
            return false;
        }
    }
    if (!writeTraceFile(path, trace))
        return false;
    trace->setFilePath(path);
    if (auto *profile = dynamic_cast<ProfileTrace *>(trace)) {
        for (ProfileTrace *child : qAsConst(profile->additionalTraces))
            child->setFilePath(path);
    }
    markOnDisk(trace);
    return true;
}

// Cut-off proposal ---------------------------------------------------------------------------

bool TraceRoad::proposeCutOff(AbstractTrace *trace)
{
    if (!isProfileTrace(trace))
        return false;
    auto *profile = static_cast<ProfileTrace *>(trace);
    const int index = Settings::instance()->device.spinbox_filter_length_index;
    if (index < 0 || index >= kFilterLengths.size())
        return false;
    const int start = int(kFilterLengths.at(index));
    // Ra is measured on a copy: the trace's own results and caches are the evaluation's.
    ProfileTrace measured(*profile);

    ProfileStatistics::CutOffProposal steps;
    steps.measureRa = [&measured] {
        ExtraArgs args;
        bool ok = false;
        const double ra = evaluateParameter(args, &measured, QStringLiteral("Ra")).toDouble(&ok);
        return ok ? ra : 0.0;
    };
    steps.prescribe = [](double ra) {
        return Algos::standardCutOff(ra);
    };
    steps.accept = [this](int cutOff) {
        const PreferencesSettings p = Settings::instance()->preferences;
        if (!p.is_ask_before_change_filter)
            return p.is_accept_filter;
        bool remember = false;
        const bool yes = cutOffQuestion && cutOffQuestion(cutOff, &remember);
        if (remember) {
            Settings::modify([yes](Settings &s) {
                s.preferences.is_ask_before_change_filter = false;
                s.preferences.is_accept_filter = yes;
            });
        }
        return yes;
    };
    // The new cut-off is the family's: its main trace's, which the measured copy of an
    // additional trace follows.
    ProfileTrace *owner = familyRoot(profile);
    steps.apply = [this, owner, &measured](int filterIndex) {
        if (instrumentFilter)
            instrumentFilter(filterIndex);
        owner->filterLength = kFilterLengths.at(filterIndex);
        measured.filterLength = owner->filterLength;
    };
    return ProfileStatistics::proposeCutOff(kFilterLengths, trace->length(), start, steps) != start;
}

// Evaluation ---------------------------------------------------------------------------------

void TraceRoad::supersede(int rootId)
{
    ++m_generation[rootId];
    m_queued.remove(rootId);
    if (std::shared_ptr<Job> job = m_jobs.take(rootId))
        job->cancelled = true;
}

void TraceRoad::startEvaluation(AbstractTrace *trace, bool sectionOnly)
{
    startEvaluation(trace, sectionOnly ? Scope::Section : Scope::All);
}

void TraceRoad::startEvaluation(AbstractTrace *trace, Scope scope, bool emptyEntries)
{
    ProfileTrace *root = isProfileTrace(trace) ? familyRoot(trace) : nullptr;
    if (!root || root == m_reading || !record(root->id))
        return;
    const int id = root->id;
    // A wider evaluation running or asked for stays as wide: a whole one holds the section
    // parameters, which hold the histogram parameters. The histogram parameters held back from
    // a whole one are among the section parameters, whose entries stay listed (empty).
    const auto width = [](Scope s) {
        return s == Scope::All || s == Scope::AllButHistogram ? 2 : s == Scope::Section ? 1 : 0;
    };
    int wanted = width(scope);
    if (const std::shared_ptr<Job> running = m_jobs.value(id))
        wanted = std::max(wanted, width(running->scope));
    if (m_queued.contains(id))
        wanted = std::max(wanted, width(m_queued.value(id)));
    scope = wanted == 2 ? Scope::All : wanted == 1 ? Scope::Section : Scope::Histogram;
    supersede(id);

    // Nothing shown may be left over from the earlier state while the new values are computed.
    const QList<AbstractTrace *> members = family(root);
    for (AbstractTrace *member : members) {
        auto *profile = static_cast<ProfileTrace *>(member);
        if (!emptyEntries)
            break;
        if (scope == Scope::All) {
            profile->parameterResults.clear();
            continue;
        }
        for (auto it = profile->parameterResults.begin(); it != profile->parameterResults.end();
             ++it) {
            if (scope == Scope::Section ? kParameterCatalogue.value(it.key()).usesSectionLevel
                                        : readsViewHistogram(it.key()))
                it.value().clear();
        }
    }
    for (AbstractTrace *member : members)
        emit parametersChanged(member);

    // The evaluation starts at the next pass of the event loop: the requests of one change
    // (every trace of a reprocessing, say) become one evaluation per family, and the window
    // draws the change first.
    m_queued.insert(id, scope);
    if (!m_startQueued) {
        m_startQueued = true;
        QMetaObject::invokeMethod(
            this, [this] { startQueuedEvaluations(); }, Qt::QueuedConnection);
    }
}

void TraceRoad::startQueuedEvaluations(bool heldToo)
{
    m_startQueued = false;
    const QMap<int, Scope> queued = m_queued;
    m_queued.clear();
    for (auto it = queued.cbegin(); it != queued.cend(); ++it) {
        auto *root = dynamic_cast<ProfileTrace *>(trace(it.key()));
        if (!root || root == m_reading || familyRoot(root) != root)
            continue;
        const Scope scope = it.value();
        if (scope == Scope::Histogram && m_jobs.contains(it.key())) {
            // The evaluation that left these entries empty is not applied yet: they follow it,
            // with the profiles it made.
            m_queued.insert(it.key(), scope);
            continue;
        }
        if (!heldToo && evaluationHeld && evaluationHeld(root)) {
            if (scope == Scope::All) {
                // The parameters that need only the trace do not wait for the drawing.
                runEvaluation(root, Scope::AllButHistogram);
                m_queued.insert(it.key(), Scope::Histogram);
            } else {
                m_queued.insert(it.key(), scope);
            }
            continue;
        }
        runEvaluation(root, scope);
    }
}

void TraceRoad::releaseEvaluations()
{
    if (m_queued.isEmpty() || m_startQueued)
        return;
    m_startQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { startQueuedEvaluations(); }, Qt::QueuedConnection);
}

void TraceRoad::runEvaluation(ProfileTrace *root, Scope scope)
{
    // The histogram in view is brought up to date for the parameters that read it; without one
    // shown, the window's statistics are left to its next picture.
    if (scope != Scope::AllButHistogram && histogramParameterShown())
        emit aboutToEvaluate(root);
    auto job = std::make_shared<Job>();
    job->rootId = root->id;
    job->generation = m_generation.value(root->id);
    job->scope = scope;
    job->copy = std::make_unique<ProfileTrace>(*root);
    // The copy stands alone: nothing of the evaluation reaches back into the window's traces.
    job->copy->filterLength = root->cutOff();
    job->copy->parentTrace = nullptr;
    for (const ProfileTrace *child : qAsConst(root->additionalTraces))
        job->childIds.append(child->id);
    job->future = QtConcurrent::run(QThreadPool::globalInstance(), [job] { job->run(); });
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, job] {
        watcher->deleteLater();
        applyEvaluation(job);
    });
    watcher->setFuture(job->future);
    m_jobs.insert(root->id, job);
}

void TraceRoad::applyEvaluation(const std::shared_ptr<Job> &job)
{
    if (m_jobs.value(job->rootId) != job || m_generation.value(job->rootId) != job->generation)
        return;
    m_jobs.remove(job->rootId);
    auto *root = dynamic_cast<ProfileTrace *>(trace(job->rootId));
    if (!root)
        return;
    QList<ProfileTrace *> changed;
    const QVector<ProfileTrace *> &copies = job->copy->additionalTraces;
    for (int i = 0; i < root->additionalTraces.size() && i < copies.size(); ++i) {
        ProfileTrace *child = root->additionalTraces.at(i);
        if (child->id != job->childIds.value(i, -1))
            continue;
        child->parameterResults = copies.at(i)->parameterResults;
        child->adoptProfileCaches(*copies.at(i));
        changed.append(child);
    }
    root->parameterResults = job->copy->parameterResults;
    root->adoptProfileCaches(*job->copy);
    changed.append(root);
    for (ProfileTrace *trace : qAsConst(changed))
        emit parametersChanged(trace);
    // The histogram parameters held back from this evaluation may start now.
    if (m_queued.contains(job->rootId))
        releaseEvaluations();
}

void TraceRoad::waitForEvaluations()
{
    // The histogram parameters held back from an evaluation start once it is applied.
    while (!m_jobs.isEmpty() || !m_queued.isEmpty()) {
        startQueuedEvaluations(true);
        const QList<std::shared_ptr<Job>> jobs = m_jobs.values();
        if (jobs.isEmpty())
            break;
        for (const std::shared_ptr<Job> &job : jobs) {
            job->future.waitForFinished();
            applyEvaluation(job);
            // A job superseded meanwhile is not applied: it leaves the running ones.
            if (m_jobs.value(job->rootId) == job)
                m_jobs.remove(job->rootId);
        }
    }
}

bool TraceRoad::evaluationPending(const AbstractTrace *trace) const
{
    if (!trace)
        return !m_jobs.isEmpty() || !m_queued.isEmpty();
    const ProfileTrace *root = familyRoot(const_cast<AbstractTrace *>(trace));
    return root && (m_jobs.contains(root->id) || m_queued.contains(root->id));
}

// Registry -----------------------------------------------------------------------------------

QList<AbstractTrace *> TraceRoad::traces() const
{
    QList<AbstractTrace *> result;
    for (const auto &entry : m_records) {
        if (entry.second.listed())
            result.append(entry.second.trace.get());
    }
    return result;
}

AbstractTrace *TraceRoad::trace(int id) const
{
    const Record *entry = record(id);
    return !entry || entry->stage == Stage::Removed ? nullptr : entry->trace.get();
}

QList<AbstractTrace *> TraceRoad::unsavedTraces() const
{
    QList<AbstractTrace *> result;
    for (AbstractTrace *trace : traces()) {
        const Record *entry = record(trace->id);
        const ProfileTrace *root = familyRoot(trace);
        if (entry->whole() && entry->samplesInFile < 0 && (!root || root == trace))
            result.append(trace);
    }
    return result;
}

bool TraceRoad::isWhole(const AbstractTrace *trace) const
{
    if (!trace)
        return false;
    const Record *entry = record(trace->id);
    return entry && entry->trace.get() == trace && entry->whole();
}

bool TraceRoad::inFile(const AbstractTrace *trace) const
{
    const Record *entry = trace ? record(trace->id) : nullptr;
    return entry && entry->trace.get() == trace && entry->samplesInFile >= 0;
}

bool TraceRoad::readGoing() const
{
    return m_reading || (m_provider && m_provider->isReading());
}

QString TraceRoad::takeRefusal() const
{
    return readGoing() ? Recording::stillReadingText() : QString();
}

QString TraceRoad::additionalTraceRefusal() const
{
    // The trace an additional trace joins is the one the recording's trace will be made for.
    if (lastMainProfileTrace())
        return QString();
    const AbstractTrace *main = lastMainTrace();
    if (!main || main->type != PROFILE) {
        return QStringLiteral("Доп. трасса записывается к основной трассе профиля, последней в "
                              "списке, а такой трассы нет. Запишите сначала трассу кнопкой "
                              "«ТРАССА».");
    }
    // A profile trace that cannot take one was cut short.
    return QStringLiteral("Трасса «%1» записана не целиком, и доп. трассы к ней не "
                          "записываются: значения семейства не относились бы к целой трассе. "
                          "Запишите новую трассу кнопкой «ТРАССА».")
        .arg(QFileInfo(main->filePath()).completeBaseName());
}

AbstractTrace *TraceRoad::lastMainTrace() const
{
    for (auto it = m_records.crbegin(); it != m_records.crend(); ++it) {
        const Record &entry = it->second;
        if (!(entry.stage == Stage::Reading || entry.stage == Stage::Whole))
            continue;
        auto *profile = dynamic_cast<ProfileTrace *>(entry.trace.get());
        if (profile && profile->type == ADDITIONAL_TRACE && profile->parentTrace)
            continue;
        return entry.trace.get();
    }
    return nullptr;
}

ProfileTrace *TraceRoad::lastMainProfileTrace() const
{
    auto *profile = dynamic_cast<ProfileTrace *>(lastMainTrace());
    // A trace cut short takes no additional traces: its family would not be whole.
    return profile && profile->type == PROFILE && !profile->cut ? profile : nullptr;
}

ProfileTrace *TraceRoad::familyRoot(AbstractTrace *trace) const
{
    auto *profile = dynamic_cast<ProfileTrace *>(trace);
    if (!profile)
        return nullptr;
    ProfileTrace *parent = profile->parentTrace;
    const Record *parentRecord = parent ? record(parent->id) : nullptr;
    if (parentRecord && parentRecord->trace.get() == parent
        && parent->additionalTraces.contains(profile))
        return parent;
    return profile;
}

QList<AbstractTrace *> TraceRoad::family(AbstractTrace *trace) const
{
    ProfileTrace *root = familyRoot(trace);
    if (!root)
        return {trace};
    QList<AbstractTrace *> members {root};
    for (ProfileTrace *child : qAsConst(root->additionalTraces))
        members.append(child);
    return members;
}
