#include "traceprocessing/ParameterEvaluation.h"

#include "core/Logger.h"
#include "core/ProfileTrace.h"
#include "core/Settings.h"
#include "processing/CutOffs.h"
#include "processing/InPieces.h"
#include "processing/MaterialRatio.h"
#include "processing/ProfileFilters.h"
#include "processing/ProfileParameters.h"

#include <QStringList>

#include <cmath>
#include <new>

const QString kTooShortTraceText = QStringLiteral("Недостаточная длина измерения");

namespace {

// Drops the trace's waviness profiles. Their values lie in the room of their transform, which the
// roughness profile made next (of the same length: both are trimmed by the cut-off) takes for its
// own transform, writing into memory already faulted in. Their X go at once: kept, they would
// hold their memory beside that transform, and the roughness profile copies its X after it.
void dropWavinessProfiles(ProfileTrace *trace)
{
    QMap<double, TData> dropped;
    dropped.swap(trace->wavinessProfileCache);
    for (TData &profile : dropped) {
        if (profile.size() > 1)
            Algos::recycleFilterRoom(std::move(profile[1]));
    }
}

} // namespace

namespace {

// Two cut-offs long at the least, as a trace must be for its parameters; a length or cut-off
// that is not a number lets the trace through.
bool longEnough(const ProfileTrace *trace, double cutOff)
{
    return !(2.0 * cutOff > trace->length());
}

// The trace's own profile for the parameters that read the material-ratio curve: the trace's,
// or, when it is too short, that of its first additional trace long enough.
ProfileTrace *curveSource(ProfileTrace *trace, double cutOff)
{
    if (longEnough(trace, cutOff))
        return trace;
    for (ProfileTrace *child : qAsConst(trace->additionalTraces)) {
        if (longEnough(child, cutOff))
            return child;
    }
    return trace;
}

// What one evaluation gives: the text shown, and the value (for a family its mean) with the
// decimals the text shows; no value when the text stands for none.
struct Evaluated
{
    QString text;
    bool hasValue = false;
    double value = 0.0;
};

// evaluateParameter without its guard: an allocation that fails throws std::bad_alloc. Without
// `store` the text is not stored in the trace's results.
Evaluated evaluateParameterResult(ExtraArgs &args, ProfileTrace *trace, const QString &name,
                                  bool store = true)
{
    if (!trace || name.isEmpty())
        return {};

    args.amplitudeDensity = trace->amplitudeDensity;
    args.filterLength = trace->cutOff();
    args.sectionLevel = trace->sectionLevel;

    // The traces whose values make the text: the additional traces and the trace itself that
    // are at least two cut-offs long (strictly greater is too short; a NaN lets a trace through),
    // the trace's own value last. A member too short for its own values gives none to the
    // family's; a family with no member long enough is too short.
    QVector<ProfileTrace *> members;
    members.reserve(trace->additionalTraces.size() + 1);
    for (ProfileTrace *child : qAsConst(trace->additionalTraces)) {
        if (longEnough(child, args.filterLength))
            members.append(child);
    }
    if (longEnough(trace, args.filterLength))
        members.append(trace);
    if (members.isEmpty())
        return {kTooShortTraceText};

    const Algos::SamplingLengthReuse reuse;
    const ParamDef def = kParameterCatalogue.value(name);
    // A name from a hand-edited settings file that no row knows.
    if (!def.calculator)
        return {};

    QVector<double> values;
    values.reserve(members.size());
    for (ProfileTrace *member : qAsConst(members)) {
        // A row that reads only the record needs no profile (a long trace keeps none).
        const TData profile = def.readsProfile
            ? member->profileForParameters(args.filterLength, def.profileKind)
            : TData();
        values.append(def.calculator(profile, args));
    }

    double sum = 0.0;
    for (double v : qAsConst(values))
        sum += v;
    const double mean = sum / values.size();

    const QString meanText = QString::number(mean, 'f', 3);
    QString text;
    // One value has no spread: it is shown alone.
    if (values.size() == 1) {
        text = meanText;
    } else {
        double squares = 0.0;
        for (double v : qAsConst(values))
            squares += (v - mean) * (v - mean);
        const double sigma = std::sqrt(squares / values.size());
        const double percent = sigma / mean * 100.0;
        text = meanText + QStringLiteral("±") + QString::number(sigma, 'f', 3) + QStringLiteral("(")
            + QString::number(percent, 'f', 2) + QStringLiteral("%)");
    }
    if (store)
        trace->parameterResults.insert(name, text);
    Evaluated result;
    result.text = text;
    result.value = meanText.toDouble(&result.hasValue);
    return result;
}

QString evaluateParameterText(ExtraArgs &args, ProfileTrace *trace, const QString &name)
{
    return evaluateParameterResult(args, trace, name).text;
}

// evaluateParameterResult with its guard.
Evaluated evaluateGuarded(ExtraArgs &args, ProfileTrace *trace, const QString &name)
{
    // The profiles of a long trace take memory that may not be there: the value is then not
    // given (and nothing is stored), rather than the program ending.
    try {
        return evaluateParameterResult(args, trace, name);
    } catch (const std::bad_alloc &) {
        logger.log(ERROR, "Parameter " + name.toStdString() + " not evaluated: out of memory");
        return {};
    }
}

} // namespace

QString evaluateParameter(ExtraArgs &args, ProfileTrace *trace, const QString &name)
{
    return evaluateGuarded(args, trace, name).text;
}

bool evaluateParameterValue(ExtraArgs &args, ProfileTrace *trace, const QString &name,
                            double *value, QString *text)
{
    const Evaluated result = evaluateGuarded(args, trace, name);
    if (text)
        *text = result.text;
    if (!result.hasValue || !std::isfinite(result.value))
        return false;
    if (value)
        *value = result.value;
    return true;
}

namespace {

void logOutOfMemory(const ProfileTrace *trace)
{
    logger.log(ERROR,
               "Parameters of " + trace->name().toStdString() + " not evaluated: out of memory");
}

} // namespace

void evaluateEnabledParameters(ExtraArgs &args, ProfileTrace *trace,
                               const std::function<bool()> &stop,
                               const std::function<bool(const QString &)> &later, bool keepShown)
{
    if (!trace)
        return;
    QMap<QString, QString> before;
    if (keepShown)
        before.swap(trace->parameterResults);
    trace->parameterResults.clear();
    const Settings settings = Settings::snapshot();
    const int count = settings.preferences.enabled_params_count;
    QStringList waviness;
    QStringList others;
    for (int i = 0; i < count; ++i) {
        const QString name = settings.preferences.enabled_params.value(i);
        if (const QString kept = before.value(name); !kept.isEmpty()) {
            trace->parameterResults.insert(name, kept);
            continue;
        }
        const bool wavy = kParameterCatalogue.value(name).profileKind == WAVINESS_PROFILE;
        (wavy ? waviness : others).append(name);
    }
    const bool longSamples = trace->rawData && !trace->rawData->isEmpty()
        && trace->rawData->at(0).size() >= kLongTraceSamples;
    // A long trace does not hold its waviness and roughness profiles at once: the waviness
    // parameters come first, and their profiles go before the roughness profile is made.
    const bool longTrace = longSamples && !waviness.isEmpty();
    // The primary profile of a trace is its samples as they are: the parameters a long trace
    // reads off it are evaluated beside the filtered ones.
    QStringList primary;
    if (longSamples) {
        for (int i = others.size() - 1; i >= 0; --i) {
            if (kParameterCatalogue.value(others.at(i)).profileKind == PRIMARY_PROFILE)
                primary.prepend(others.takeAt(i));
        }
    }
    QVector<QPair<QString, QString>> primaryTexts;
    // The parameters of the primary profile, on their own copy of the arguments made before the
    // filtered ones change them.
    auto evaluatePrimary = [own = args, trace, &primary, &primaryTexts, &stop, &later]() mutable {
        const Algos::SamplingLengthReuse reuse;
        try {
            for (const QString &name : qAsConst(primary)) {
                if (stop && stop())
                    return;
                const bool held = later && later(name);
                primaryTexts.append(
                    {name,
                     held ? QString() : evaluateParameterResult(own, trace, name, false).text});
            }
        } catch (const std::bad_alloc &) {
            logOutOfMemory(trace);
        }
    };
    // Evaluates the names; false when stopped.
    const auto evaluateNames = [&](const QStringList &list) {
        // The profiles of the trace are split and fitted once for all these parameters.
        const Algos::SamplingLengthReuse reuse;
        for (const QString &name : list) {
            if (stop && stop())
                return false;
            if (later && later(name)) {
                trace->parameterResults.insert(name, QString());
                continue;
            }
            trace->parameterResults.insert(name, evaluateParameterText(args, trace, name));
        }
        return true;
    };
    // The parameters of the filtered profiles. Without the memory for a profile the evaluation
    // ends there: the parameters it did not reach have no entry.
    const auto evaluateFiltered = [&] {
        try {
            args.filterLength = trace->cutOff();
            if (longTrace) {
                if (!evaluateNames(waviness))
                    return;
                // The additional traces of a family keep theirs for the main trace's values.
                if (!trace->parentTrace) {
                    dropWavinessProfiles(trace);
                    for (ProfileTrace *child : qAsConst(trace->additionalTraces))
                        dropWavinessProfiles(child);
                }
                if (!others.isEmpty()) {
                    fillMaterialRatioCurve(args, curveSource(trace, args.filterLength));
                    evaluateNames(others);
                }
                return;
            }
            // Nothing left to evaluate (every displayed parameter kept its text): no profile is
            // made for it.
            if (waviness.isEmpty() && others.isEmpty())
                return;
            fillMaterialRatioCurve(args, curveSource(trace, args.filterLength));
            evaluateNames(waviness + others);
        } catch (const std::bad_alloc &) {
            logOutOfMemory(trace);
        }
    };
    // The two side by side when a thread of the pool is free to take one, one after the other
    // here otherwise: nothing waits for a thread of the pool that has not started.
    Algos::inPieces(
        primary.isEmpty() ? 1 : 2,
        [&](int begin, int end) {
            for (int piece = begin; piece < end; ++piece)
                piece == 0 ? evaluateFiltered() : evaluatePrimary();
        },
        1);
    // The primary parameters' texts are taken in at the end (also when the evaluation ended
    // early).
    for (const auto &entry : qAsConst(primaryTexts))
        trace->parameterResults.insert(entry.first, entry.second);
}

QString parameterUnitText(const QString &name, const QString &valueText)
{
    if (valueText == kTooShortTraceText)
        return QString();
    return kParameterCatalogue.value(name).unit;
}

void reevaluateDp(ExtraArgs &args, ProfileTrace *trace)
{
    static const QString kDp = QStringLiteral("Dp");
    if (!trace || !trace->parameterResults.contains(kDp))
        return;
    trace->parameterResults.insert(kDp, evaluateParameter(args, trace, kDp));
}

bool readsViewHistogram(const QString &name)
{
    // The one row whose calculator reads ExtraArgs::amplitudeDensity.
    return name == QLatin1String("Dp");
}

void reevaluateHistogramParameters(ExtraArgs &args, ProfileTrace *trace)
{
    if (!trace)
        return;
    const QStringList names = trace->parameterResults.keys();
    for (const QString &name : names) {
        if (readsViewHistogram(name))
            trace->parameterResults.insert(name, evaluateParameter(args, trace, name));
    }
}

void reevaluateSectionParameters(ExtraArgs &args, ProfileTrace *trace)
{
    if (!trace)
        return;
    const QStringList names = trace->parameterResults.keys();
    for (const QString &name : names) {
        if (kParameterCatalogue.value(name).usesSectionLevel)
            trace->parameterResults.insert(name, evaluateParameter(args, trace, name));
    }
}

void fillMaterialRatioCurve(ExtraArgs &args, ProfileTrace *trace)
{
    if (!trace)
        return;
    args.materialRatioCurve = Algos::materialRatioCurve(
        trace->profileForParameters(args.filterLength, ROUGHNESS_PROFILE));
}

int Algos::standardCutOff(double ra)
{
    return standardCutOff(ra, Settings::snapshot().preferences.standartisation_value);
}
