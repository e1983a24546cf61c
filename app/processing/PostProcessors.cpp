/*
 * Post-processors that each change a data set in place, with X in channel 0 and Y in channel 1.
 * They provide a median filter of Y, a cosine scaling of X for the thread angle, roughness and
 * waviness Gaussian band filters, and shifts that make the lowest Y or the first X zero. Each is
 * named after its setting, clones itself with the same setting, and, where it overrides workBytes,
 * reports the extra bytes its run needs.
 */
#include "processing/PostProcessors.h"

#include "processing/InPieces.h"

#include "processing/Cancellation.h"
#include "processing/CutOffs.h"
#include "processing/ProfileFilters.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

QString numberText(double value)
{
    // Six significant digits keep names short: a cut-off of 0.8 gives "Filter 0.8".
    return QString::number(value, 'g', 6);
}

// The band filter of a profile in place, as Algos::gaussianFilter gives it: a data set that is no
// profile (or holds a value that is not finite) becomes empty; a stopped filter keeps the data as
// they were.
void filterProfile(QVector<QVector<double>> &data, const Algos::CutOffBand &band)
{
    // Anything but an X,Y pair is refused before filtering. A Stopped result does not count as
    // refused and leaves the data alone.
    const bool refused = data.size() != 2
        || Algos::gaussianFilterInPlace(data, band.longCut, band.shortCut)
            == Algos::FilterInPlace::Refused;
    // A refusal while a stop is pending also keeps the data, so a cancelled read never ends with
    // an emptied profile.
    if (refused && !Algos::cancellationRequested())
        data.clear();
}

} // namespace

DataMedianFilterProcessor::DataMedianFilterProcessor(int medianWindow)
    : IDataPostProcessor(QStringLiteral("Median") + QString::number(medianWindow))
    , window(medianWindow)
{ }

void DataMedianFilterProcessor::process(QVector<QVector<double>> &data)
{
    Algos::medianFilter(window, data);
}

IDataPostProcessor *DataMedianFilterProcessor::clone() const
{
    return new DataMedianFilterProcessor(window);
}

qint64 DataMedianFilterProcessor::workBytes(qint64 samples) const
{
    // The unfiltered Y, which the window reads while Y is written.
    return samples * qint64(sizeof(double));
}

ThreadAngleCompensationProcessor::ThreadAngleCompensationProcessor(double angleDegrees)
    : IDataPostProcessor(QStringLiteral("Angle ") + numberText(angleDegrees))
    , angle(angleDegrees)
{ }

void ThreadAngleCompensationProcessor::process(QVector<QVector<double>> &data)
{
    if (data.isEmpty())
        return;
    // Only X is scaled, by the cosine of the angle: at 30 degrees a point at X = 100 moves to
    // about 86.6, and Y is unchanged.
    const double factor = std::cos(angle * kDegreesToRadians);
    for (double &x : data[0])
        x *= factor;
}

IDataPostProcessor *ThreadAngleCompensationProcessor::clone() const
{
    return new ThreadAngleCompensationProcessor(angle);
}

FilterRoughnessProfileProcessor::FilterRoughnessProfileProcessor(double cutOff)
    : IDataPostProcessor(QStringLiteral("Filter ") + numberText(cutOff))
    , filterLength(cutOff)
{ }

void FilterRoughnessProfileProcessor::process(QVector<QVector<double>> &data)
{
    const Algos::CutOffBand band = Algos::roughnessFilterBand(filterLength);
    filterProfile(data, band);
}

IDataPostProcessor *FilterRoughnessProfileProcessor::clone() const
{
    return new FilterRoughnessProfileProcessor(filterLength);
}

qint64 FilterRoughnessProfileProcessor::workBytes(qint64 samples) const
{
    // This counts the transform for the next power of two at or above the sample count, plus one
    // channel of doubles, as gaussianFilterWorkBytes computes.
    return Algos::gaussianFilterWorkBytes(samples);
}

FilterWaveProfileProcessor::FilterWaveProfileProcessor(double cutOff)
    : IDataPostProcessor(QStringLiteral("Filter ") + numberText(cutOff))
    , filterLength(cutOff)
{ }

void FilterWaveProfileProcessor::process(QVector<QVector<double>> &data)
{
    const Algos::CutOffBand band = Algos::wavinessFilterBand(filterLength);
    filterProfile(data, band);
}

IDataPostProcessor *FilterWaveProfileProcessor::clone() const
{
    return new FilterWaveProfileProcessor(filterLength);
}

qint64 FilterWaveProfileProcessor::workBytes(qint64 samples) const
{
    return Algos::gaussianFilterWorkBytes(samples);
}

YZeronator::YZeronator()
    : IDataPostProcessor(QStringLiteral("YZeronator"))
{ }

void YZeronator::process(QVector<QVector<double>> &data)
{
    if (data.size() < 2 || data.at(1).isEmpty())
        return;
    const QVector<double> &heights = data.at(1);
    const int n = heights.size();
    // For Y of {3, 1, 4} the lowest value is 1 and the result is {2, 0, 3}; the subtraction runs
    // in pieces side by side.
    const double lowest = *std::min_element(heights.cbegin(), heights.cend());
    const auto subtract = [lowest](const double *in, double *out, int count) {
        Algos::inPieces(count, [lowest, in, out](int begin, int end) {
            for (int i = begin; i < end; ++i)
                out[i] = in[i] - lowest;
        });
    };
    if (heights.isDetached()) {
        double *y = data[1].data();
        subtract(y, y, n);
        return;
    }
    // Y is shared (with the raw samples after a read): the result goes into room of its own
    // instead of a copy that is then written over.
    QVector<double> y = Algos::filterRoom(n);
    // filterRoom gives an empty vector that has room only, so it must be resized before its data
    // are written.
    y.resize(n);
    subtract(heights.constData(), y.data(), n);
    data[1] = std::move(y);
}

IDataPostProcessor *YZeronator::clone() const
{
    return new YZeronator;
}

XZeronator::XZeronator()
    : IDataPostProcessor(QStringLiteral("XZeronator"))
{ }

void XZeronator::process(QVector<QVector<double>> &data)
{
    if (data.isEmpty() || data.at(0).isEmpty())
        return;
    QVector<double> &x = data[0];
    // The first X is copied before the loop, because the loop sets it to zero on its first step; X
    // of {5, 6, 7} becomes {0, 1, 2}.
    const double first = x.first();
    for (double &v : x)
        v -= first;
}

IDataPostProcessor *XZeronator::clone() const
{
    return new XZeronator;
}
