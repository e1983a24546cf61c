/*
 * Copies a trace together with clones of its additional traces, which the copy owns and deletes,
 * and caches the roughness and waviness profiles it filters from its raw samples, keyed by
 * cut-off. Each cache is tagged with what it was made from: data revision, median settings and
 * family cut-off. Every profileForParameters call compares that tag with the trace as it now is
 * and empties stale caches before looking up or filtering. Emptied caches hand their buffers to
 * Algos::recycleFilterRoom.
 */
#include "core/ProfileTrace.h"

#include "core/TraceFileKeys.h"
#include "processing/CutOffs.h"
#include "processing/ParameterCatalogue.h"
#include "processing/ProfileFilters.h"

#include <cmath>
#include <memory>

ProfileTrace::ProfileTrace()
    : AbstractTrace(2)
{ }

ProfileTrace::ProfileTrace(const ProfileTrace &other)
    : AbstractTrace(other)
    , parameterResults(other.parameterResults)
    , parentTrace(other.parentTrace)
    , speed(other.speed)
    , filterLength(other.filterLength)
    , sectionLevel(other.sectionLevel)
    , medianWindow(other.medianWindow)
    , medianEnabled(other.medianEnabled)
    , roughnessProfileCache(other.roughnessProfileCache)
    , wavinessProfileCache(other.wavinessProfileCache)
    , amplitudeDensity(other.amplitudeDensity)
    , m_profileSource(other.m_profileSource)
{
    // All clones are made first and held in unique_ptrs, so a copy that throws part-way frees the
    // clones already made.
    std::vector<std::unique_ptr<ProfileTrace>> clones;
    for (const ProfileTrace *child : other.additionalTraces)
        clones.emplace_back(new ProfileTrace(*child));
    additionalTraces.reserve(int(clones.size()));
    m_ownedAdditionalTraces.reserve(int(clones.size()));
    for (auto &child : clones) {
        // Each clone copied its parentTrace from the source's child, so it pointed at the source
        // trace; it is re-pointed here so that its cutOff() reads this copy's filterLength.
        child->parentTrace = this;
        additionalTraces.append(child.get());
        // Ownership passes to m_ownedAdditionalTraces only after additionalTraces holds the
        // pointer.
        m_ownedAdditionalTraces.append(child.release());
    }
}

ProfileTrace::~ProfileTrace()
{
    // Only clones made by the copy constructor are in this list; traces added with
    // addAdditionalTrace are left alone.
    for (ProfileTrace *child : qAsConst(m_ownedAdditionalTraces)) {
        // A child still pointing here would dangle; it goes with this trace.
        delete child;
    }
}

void ProfileTrace::finalizeAfterRead() { }

AbstractTrace *ProfileTrace::clone() const
{
    return new ProfileTrace(*this);
}

QString ProfileTrace::headerText() const
{
    return TraceFileKeys::kSpeed + QLatin1Char(':') + traceNumberText(speed) + QLatin1Char('\n')
        + TraceFileKeys::kFilter + QLatin1Char(':') + traceNumberText(cutOff()) + QLatin1Char('\n');
}

void ProfileTrace::addAdditionalTrace(ProfileTrace *child)
{
    child->parentTrace = this;
    // The child takes the main trace's file path.
    child->setFilePath(filePath());
    additionalTraces.append(child);
}

void ProfileTrace::leaveFamily()
{
    if (!parentTrace)
        return;
    // The family's cut-off is copied before the link is cut, so cutOff() gives the same value
    // before and after.
    filterLength = parentTrace->filterLength;
    parentTrace = nullptr;
}

void ProfileTrace::removeAdditionalTrace(int traceId)
{
    for (int i = 0; i < additionalTraces.size(); ++i) {
        if (additionalTraces.at(i)->id == traceId) {
            // A removed clone is handed to the caller, who now owns it.
            m_ownedAdditionalTraces.removeAll(additionalTraces.at(i));
            additionalTraces.remove(i);
            return;
        }
    }
}

namespace {

// The profiles' room goes to the next filter (when nothing else holds it).
void recycleProfiles(QMap<double, TData> &cache)
{
    QMap<double, TData> dropped;
    // The swap leaves the cache empty before its buffers are given away.
    dropped.swap(cache);
    for (auto it = dropped.begin(); it != dropped.end(); ++it) {
        for (QVector<double> &channel : it.value())
            Algos::recycleFilterRoom(std::move(channel));
    }
}

} // namespace

void ProfileTrace::clearProfileCaches()
{
    recycleProfiles(roughnessProfileCache);
    recycleProfiles(wavinessProfileCache);
    // With no source, the next dropStaleProfiles tags whatever the caches then hold with the trace
    // as it is at that call.
    m_profileSource.reset();
}

ProfileTrace::ProfileSource ProfileTrace::currentProfileSource() const
{
    return ProfileSource {dataRevision(), medianEnabled, medianWindow, cutOff()};
}

void ProfileTrace::adoptProfileCaches(const ProfileTrace &copy)
{
    const ProfileSource current = currentProfileSource();
    // Nothing is taken when the copy never tagged its caches or when anything differs. For
    // example, if the copy filtered with cut-off 800 and this trace now has 2500, it keeps its own
    // caches.
    if (!copy.m_profileSource || !(*copy.m_profileSource == current))
        return;
    recycleProfiles(roughnessProfileCache);
    recycleProfiles(wavinessProfileCache);
    roughnessProfileCache = copy.roughnessProfileCache;
    wavinessProfileCache = copy.wavinessProfileCache;
    m_profileSource = current;
}

bool ProfileTrace::ProfileSource::operator==(const ProfileSource &other) const
{
    return dataRevision == other.dataRevision && medianEnabled == other.medianEnabled
        && medianWindow == other.medianWindow && filterLength == other.filterLength;
}

void ProfileTrace::dropStaleProfiles()
{
    const ProfileSource current = currentProfileSource();
    // On the first call there is no tag: the caches are kept and tagged with the current source.
    if (m_profileSource && !(*m_profileSource == current))
        clearProfileCaches();
    m_profileSource = current;
}

TData ProfileTrace::profileForParameters(double cutOff, int kind)
{
    if (kind == PRIMARY_PROFILE)
        return rawData ? *rawData : TData();
    if (kind != ROUGHNESS_PROFILE && kind != WAVINESS_PROFILE)
        return TData();

    dropStaleProfiles();
    QMap<double, TData> &cache
        = kind == ROUGHNESS_PROFILE ? roughnessProfileCache : wavinessProfileCache;
    // A cut-off that is not a number cannot be a map key: it is filtered every time.
    const bool cacheable = !std::isnan(cutOff);
    if (cacheable) {
        const auto cached = cache.constFind(cutOff);
        if (cached != cache.constEnd())
            return cached.value();
    }

    TData working = rawData ? *rawData : TData();
    if (medianEnabled)
        Algos::medianFilter(medianWindow, working);
    // this->cutOff() is the family cut-off; the bare name is the argument, which shadows the
    // member function.
    const Algos::CutOffBand band = kind == ROUGHNESS_PROFILE
        ? Algos::roughnessParameterBand(this->cutOff(), cutOff)
        : Algos::wavinessParameterBand(this->cutOff(), cutOff);
    TData filtered = Algos::gaussianFilter(working, band.longCut, band.shortCut);
    // A NaN cut-off's profile is returned but never stored.
    if (cacheable)
        cache.insert(cutOff, filtered);
    return filtered;
}
