/*
 * Builds the key-to-text maps that the profile window's HTML reports are filled from, and names
 * the files they go to. reportSubject picks the trace a report is about: an additional trace is
 * reported through its main trace while that trace is still listed. profileReportData evaluates a
 * PROFILE trace's parameters if it has no results yet, then writes the header rows, one block of
 * rows per trace (index 0 for the trace itself, 1 onward for its additional traces) and one pair
 * of rows per displayed parameter. The two path helpers add an extension unless the path already
 * ends with it.
 */
#include "profile/ProfileReports.h"

#include "core/DisplayUnits.h"
#include "core/ProfileTrace.h"
#include "core/Settings.h"
#include "traceprocessing/ParameterEvaluation.h"

// Returns the trace as it is when it is null, not an additional trace, or has no parent.
ProfileTrace *reportSubject(ProfileTrace *trace, const QMap<int, AbstractTrace *> &listed)
{
    if (!trace || trace->type != ADDITIONAL_TRACE || !trace->parentTrace)
        return trace;
    ProfileTrace *parent = trace->parentTrace;
    // The pointer is only followed when the main trace is still listed under its id.
    for (AbstractTrace *candidate : listed) {
        if (candidate == parent)
            return parent;
    }
    return trace;
}

namespace {

// The report gives lengths in millimetres, whatever the display unit.
QString millimetres(double micrometres)
{
    // 'g' with six significant digits, so a value such as 2.5 mm is written without trailing
    // zeros.
    return QString::number(micrometres * unitsPerMicrometreOf(MillimetreUnit), 'g', 6)
        + QLatin1Char(' ') + unitSuffixOf(MillimetreUnit);
}

void addTraceRows(QMap<QString, QString> &data, int index, const ProfileTrace *trace)
{
    const QString prefix = QStringLiteral("trace[%1].").arg(index);
    data.insert(prefix + QStringLiteral("controller_name"), trace->controllerName);
    data.insert(prefix + QStringLiteral("filter"), millimetres(trace->cutOff()));
    const TData &raw = *trace->rawData;
    // The span is the last raw X minus the first, not the spread between the extremes. Missing raw
    // data or an empty X row gives 0.
    const double span
        = raw.isEmpty() || raw.at(0).isEmpty() ? 0.0 : raw.at(0).last() - raw.at(0).first();
    // Plain decimals, three of them, as the parameter rows and the trace list show lengths. The
    // length of a trace cut short is not the length measured: the row says so.
    QString length = QString::number(span * unitsPerMicrometreOf(MillimetreUnit), 'f', 3)
        + QLatin1Char(' ') + unitSuffixOf(MillimetreUnit);
    if (trace->cut) {
        length += QStringLiteral(", трасса записана не целиком (")
            + cutCountText(*trace->cut, false) + QLatin1Char(')');
    }
    data.insert(prefix + QStringLiteral("trace_length"), length);
    data.insert(prefix + QStringLiteral("speed"),
                QString::number(trace->speed, 'g', 6) + QStringLiteral(" мм/с"));
    data.insert(prefix + QStringLiteral("creation_date"), trace->creationDateText());
}

} // namespace

QMap<QString, QString> profileReportData(ProfileTrace *trace, ExtraArgs &args,
                                         const Settings &settings)
{
    QMap<QString, QString> data;
    // Traces that are not of kind PROFILE get an empty map, and nothing is evaluated for them.
    if (!trace || trace->type != PROFILE)
        return data;
    // Evaluation only runs when there are no results yet; existing results are reported as they
    // are.
    if (trace->parameterResults.isEmpty())
        evaluateEnabledParameters(args, trace);

    data.insert(QStringLiteral("factory_name"), settings.service.factory_name);
    data.insert(QStringLiteral("detail_name"), settings.service.default_trace_file_name);
    addTraceRows(data, 0, trace);
    // Additional traces take indices from 1 onward, after the main trace at 0, so trace_count is
    // their number plus one.
    for (int i = 0; i < trace->additionalTraces.size(); ++i)
        addTraceRows(data, i + 1, trace->additionalTraces.at(i));
    data.insert(QStringLiteral("trace_count"), QString::number(trace->additionalTraces.size() + 1));

    const PreferencesSettings &preferences = settings.preferences;
    data.insert(QStringLiteral("param_count"), QString::number(preferences.enabled_params_count));
    // The loop is bounded by enabled_params_count, not by the length of the name list.
    for (int i = 0; i < preferences.enabled_params_count; ++i) {
        const QString name = preferences.enabled_params.value(i);
        const QString prefix = QStringLiteral("param[%1].").arg(i);
        data.insert(prefix + QStringLiteral("name"), name);
        // A message in place of a value takes no unit.
        const QString value = trace->parameterResults.value(name);
        // A parameter without a result gets an empty value text, which is still followed by a
        // blank and its unit.
        data.insert(prefix + QStringLiteral("value"),
                    value == kTooShortTraceText
                        ? value
                        : value + QLatin1Char(' ') + parameterUnitText(name, value));
    }
    return data;
}

QString htmlReportPath(const QString &path)
{
    // The comparison ignores case, so "Report.HTML" stays as it is, while "report" and "a.htm"
    // become "report.html" and "a.htm.html".
    if (path.endsWith(QStringLiteral(".html"), Qt::CaseInsensitive))
        return path;
    return path + QStringLiteral(".html");
}

QString textFilePath(const QString &path)
{
    // Works like htmlReportPath: "Notes.TXT" stays as it is, "notes" becomes "notes.txt".
    if (path.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
        return path;
    return path + QStringLiteral(".txt");
}
