/*
 * Builds a trace's post-processing chain from the settings and a cut-off, and tells which filter
 * cut-off that chain would use without building it.
 */
#include "traceprocessing/ProcessingChain.h"

#include "core/AbstractTrace.h"
#include "core/CalibrationProcessors.h"
#include "core/Settings.h"
#include "core/TraceReadChains.h"

void buildProcessingChain(AbstractTrace &trace, const Settings &settings)
{
    buildProcessingChain(trace, settings, chainCutOff(trace, settings));
}

void buildProcessingChain(AbstractTrace &trace, const Settings &settings, double cutOff)
{
    // Earlier processors go first, so each rebuild starts the chain anew.
    trace.clearPostProcessors();
    if (settings.preferences.non_linearity && trace.type == CONTOUR)
        trace.addPostProcessor(new NonLinearityEliminationProcessor);
    appendTraceChain(trace, settings, cutOff);
}

double chainFilterCutOff(const AbstractTrace &trace, const Settings &settings)
{
    // Contour kinds get no roughness or waviness filter, so they report 0.
    if (trace.type == CONTOUR || trace.type == CONTOURPROF)
        return 0.0;
    const int mode = settings.preferences.profile_filter_mode;
    // Any other filter mode gives no filter either, and so 0.
    if (mode != ROUGHNESS_PROFILE_MODE && mode != WAVINESS_PROFILE_MODE)
        return 0.0;
    return chainCutOff(trace, settings);
}
