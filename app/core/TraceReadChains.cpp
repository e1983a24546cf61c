/*
 * Builds the post-processing chain for a trace read from a file, using the settings to choose the
 * steps and the filter cut-off. Contour traces get only the median filter and thread angle
 * compensation. Any other trace also gets the roughness or waviness filter and then YZeronator,
 * which is always added last.
 */
#include "core/TraceReadChains.h"

#include "core/Constants.h"
#include "core/ProfileTrace.h"
#include "core/Settings.h"
#include "processing/PostProcessors.h"

double filterLengthSetting(const Settings &settings)
{
    const int index = settings.device.spinbox_filter_length_index;
    // The stored index is clamped into the table, so a stale or out-of-range setting picks the
    // first or last length.
    return kFilterLengths.at(qBound(0, index, kFilterLengths.size() - 1));
}

double chainCutOff(const AbstractTrace &trace, const Settings &settings)
{
    const auto *profile = dynamic_cast<const ProfileTrace *>(&trace);
    // A profile's own positive cut-off wins over the setting; zero or below falls back to the
    // setting.
    if (profile && profile->cutOff() > 0.0)
        return profile->cutOff();
    return filterLengthSetting(settings);
}

void appendTraceChain(AbstractTrace &trace, const Settings &settings)
{
    appendTraceChain(trace, settings, chainCutOff(trace, settings));
}

void appendTraceChain(AbstractTrace &trace, const Settings &settings, double cutOff)
{
    const PreferencesSettings &preferences = settings.preferences;
    const bool contour = trace.type == CONTOUR || trace.type == CONTOURPROF;
    if (preferences.meadian_filter)
        trace.addPostProcessor(new DataMedianFilterProcessor(preferences.meadian_filter_value));
    if (contour && preferences.thread_angle_compensation) {
        trace.addPostProcessor(
            new ThreadAngleCompensationProcessor(preferences.thread_angle_compensation_value));
    }
    // Contour traces stop here: they get no profile filter and no YZeronator.
    if (contour)
        return;
    if (preferences.profile_filter_mode == ROUGHNESS_PROFILE_MODE)
        trace.addPostProcessor(new FilterRoughnessProfileProcessor(cutOff));
    else if (preferences.profile_filter_mode == WAVINESS_PROFILE_MODE)
        trace.addPostProcessor(new FilterWaveProfileProcessor(cutOff));
    // Added after any filter, so it runs on the filtered profile.
    trace.addPostProcessor(new YZeronator);
}

void addAdditionalTraceChain(ProfileTrace &trace, const Settings &settings)
{
    // An additional trace gets the same chain as a main trace, with the cut-off taken from the
    // additional trace itself.
    appendTraceChain(trace, settings);
}
