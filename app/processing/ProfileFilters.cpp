#include "processing/ProfileFilters.h"

#include "processing/Cancellation.h"
#include "processing/InPieces.h"
#include "processing/LargePages.h"

#include <QThreadPool>
#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace Algos {
namespace {

using TData = QVector<QVector<double>>;

bool isProfile(const TData &data)
{
    return data.size() == 2 && !data.at(0).isEmpty() && data.at(0).size() == data.at(1).size();
}

bool isPowerOfTwo(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

int nextPowerOfTwoAbove(int n)
{
    int m = 1;
    while (m <= n)
        m <<= 1;
    return m;
}

// The way X runs from the first sample to the last: 1, or −1 where it ends below where it starts.
// X times the direction is what the uniform grid of a filter rises along.
double directionOf(const QVector<double> &x)
{
    return x.last() < x.first() ? -1.0 : 1.0;
}

// Linear interpolation of the samples (xAt(i), yAt(i)), i < n, at the targets targetAt(j),
// begin ≤ j < end, visited in order with a cursor that starts at i and only moves forward: the
// first index i ≥ cursor with X[i] ≥ target gives the segment (i − 1, i); a target beyond the last
// X takes the last Y.
template<class XAt, class YAt, class TargetAt, class Out>
void interpolateFrom(int i, int n, XAt xAt, YAt yAt, int begin, int end, TargetAt targetAt, Out out)
{
    for (int j = begin; j < end; ++j) {
        const double x = targetAt(j);
        while (i < n && xAt(i) < x)
            ++i;
        if (i >= n) {
            out(j, yAt(n - 1));
        } else {
            const double x0 = xAt(i - 1);
            const double y0 = yAt(i - 1);
            out(j, y0 + (x - x0) / (xAt(i) - x0) * (yAt(i) - y0));
        }
    }
}

// The interpolation of all targets j < m, the cursor starting at 1.
template<class XAt, class YAt, class TargetAt, class Out>
void interpolateForward(int n, XAt xAt, YAt yAt, int m, TargetAt targetAt, Out out)
{
    interpolateFrom(1, n, xAt, yAt, 0, m, targetAt, out);
}

// The first index in [begin, end) whose X is not below x (X never falls there), end if none.
template<class XAt>
int firstNotBelow(XAt xAt, int begin, int end, double x)
{
    while (begin < end) {
        const int middle = begin + (end - begin) / 2;
        if (xAt(middle) < x)
            begin = middle + 1;
        else
            end = middle;
    }
    return begin;
}

// The first index from i on whose X is not below x, where X[i] is below it (X never falls): the
// forward walk's index, reached by steps that double.
template<class XAt>
int firstNotBelowAfter(XAt xAt, int i, int n, double x)
{
    int begin = i + 1;
    qint64 step = 1;
    while (step <= n - begin && xAt(begin + int(step) - 1) < x) {
        begin += int(step);
        step *= 2;
    }
    return firstNotBelow(xAt, begin, int(std::min<qint64>(n, begin + step)), x);
}

// The first index whose X is not below x, where X[last] is not (X never falls), found back from
// `last` by steps that double.
template<class XAt>
int firstNotBelowBefore(XAt xAt, int last, double x)
{
    int begin = 0;
    for (qint64 step = 1; step <= last; step *= 2) {
        const int probe = last - int(step);
        if (xAt(probe) < x) {
            begin = probe + 1;
            break;
        }
        last = probe;
    }
    return firstNotBelow(xAt, begin, last + 1, x);
}

// Linear interpolation of samples whose X never falls (a grid) at targets in any order. Each
// target lies between the two samples about its own X: from the segment of the target before it,
// the walk goes forward as interpolateForward's does (by steps that double after a few samples)
// or, for a target that fell back behind the segment, back by steps that double, so a target
// near the one before costs little and one far away no long walk. A target below the first X
// takes the first Y and one beyond the last X the last Y: no value is extrapolated, so every value
// lies between the Y of two neighbouring samples. A target that interpolateForward finds within
// the X of its segment gets the same value; one it would extrapolate back along the segment is
// taken between the samples about its own X.
template<class XAt, class YAt, class TargetAt, class Out>
void interpolateAnyOrder(int n, XAt xAt, YAt yAt, int m, TargetAt targetAt, Out out)
{
    constexpr int kWalked = 8;
    int i = 1;
    for (int j = 0; j < m; ++j) {
        const double x = targetAt(j);
        for (int walked = 0; i < n && xAt(i) < x; ++i) {
            if (++walked > kWalked) {
                i = firstNotBelowAfter(xAt, i, n, x);
                break;
            }
        }
        double x0 = xAt(i - 1);
        if (x < x0) {
            i = firstNotBelowBefore(xAt, i - 1, x);
            if (i == 0) {
                i = 1;
                out(j, yAt(0));
                continue;
            }
            x0 = xAt(i - 1);
        }
        if (i >= n) {
            out(j, yAt(n - 1));
        } else {
            const double y0 = yAt(i - 1);
            out(j, y0 + (x - x0) / (xAt(i) - x0) * (yAt(i) - y0));
        }
    }
}

// interpolateForward for samples whose X never falls and targets that never fall, in pieces:
// the cursor a piece starts with is the one the forward walk reaches at its first target (the
// first index from 1 on whose X is not below it), so every value is the one of a single walk.
template<class XAt, class YAt, class TargetAt, class Out>
void interpolateAscending(int n, XAt xAt, YAt yAt, int m, TargetAt targetAt, Out out)
{
    inPieces(m, [&](int begin, int end) {
        int i = 1;
        if (begin > 0) {
            const double first = targetAt(begin);
            for (int count = n - 1; count > 0;) {
                const int half = count / 2;
                if (xAt(i + half) < first) {
                    i += half + 1;
                    count -= half + 1;
                } else {
                    count = half;
                }
            }
        }
        interpolateFrom(i, n, xAt, yAt, begin, end, targetAt, out);
    });
}

// The FFTW planner is not reentrant; plans are made and destroyed under this lock, while
// executing a plan is safe from any thread.
std::mutex &plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The threads a transform of n complex points runs on: up to four for a long one, a power of two
// (FFTW splits a transform among a power of two of threads into the same parts, so its values do
// not depend on how many run it), one for a short one, where starting threads costs more than
// it gains. The parts run on the threads of the pool (runTransformParts).
int transformThreads(int n)
{
#ifdef APP_FFTW_THREADS
    constexpr int kLeastThreadedPoints = 1 << 18;
    if (n < kLeastThreadedPoints)
        return 1;
    const int available = QThreadPool::globalInstance()->maxThreadCount();
    return available >= 4 ? 4 : available >= 2 ? 2 : 1;
#else
    Q_UNUSED(n);
    return 1;
#endif
}

#ifdef APP_FFTW_THREADS
// FFTW's parts of a threaded transform, run as the pool's pieces: FFTW starts no thread of its
// own, and a part no thread of the pool takes runs on the calling thread.
void runTransformParts(void *(*work)(char *), char *jobs, size_t jobBytes, int count, void *)
{
    inPieces(
        count,
        [work, jobs, jobBytes](int begin, int end) {
            for (int job = begin; job < end; ++job)
                work(jobs + size_t(job) * jobBytes);
        },
        1);
}
#endif

// Makes the planner plan for `threads` threads (under plannerMutex).
void planFor(int threads)
{
#ifdef APP_FFTW_THREADS
    static const bool threadsReady = [] {
        if (!fftw_init_threads())
            return false;
        fftw_threads_set_callback(runTransformParts, nullptr);
        return true;
    }();
    fftw_plan_with_nthreads(threadsReady ? threads : 1);
#else
    Q_UNUSED(threads);
#endif
}

// FFTW ends the program when one of its own allocations fails, so memory is looked for before
// FFTW is asked to plan or to run: a block of the size it will take is allocated and given back
// at once, untouched. Where memory is short, a transform that could not be made or run is a
// std::bad_alloc instead.
void requireMemory(size_t bytes)
{
    void *probe = std::malloc(bytes);
    if (!probe)
        throw std::bad_alloc();
    std::free(probe);
}

// The planner's peak for the forward and backward complex transforms of n points, with a margin:
// up to 10 bytes a point between 2^16 and 2^18 points, less than a megabyte below, and from 2^19
// points on about a seventh of a byte a point (9 MB for 2^26).
size_t planBytes(int n)
{
    const size_t points = static_cast<size_t>(n);
    return (points <= (1 << 18) ? 12 * points : points / 4) + (2 << 20);
}

// What a transform of n points allocates for itself as it runs, with a margin: about half a
// megabyte between 2^12 and 2^15 points, a sixty-fourth of a byte a point above (a megabyte for
// 2^26).
size_t executionBytes(int n)
{
    return static_cast<size_t>(n) / 16 + (1 << 20);
}

// The doubles of the in-place buffer of a real transform of n points: n real values in, n/2 + 1
// complex bins out.
size_t bufferDoubles(int n)
{
    return 2 * (static_cast<size_t>(n) / 2 + 1);
}

// The alignment of FFTW's own buffers. A transform planned on a buffer runs on any buffer aligned
// alike, with the same values.
constexpr size_t kRoomAlignment = 64;

// An empty vector with room for `count` values whose first value lies on a boundary of
// kRoomAlignment bytes, so that a transform can run in it; std::bad_alloc when it cannot be had.
// Otherwise it is a vector as any other (its storage is freed as any vector's is).
QVector<double> alignedRoom(int count)
{
    QArrayData *data = QArrayData::allocate(sizeof(double), kRoomAlignment, size_t(count));
    if (!data)
        throw std::bad_alloc();
    return QVector<double>(
        QArrayDataPointerRef<double> {static_cast<QTypedArrayData<double> *>(data)});
}

// Room of filtered profiles and transforms that were dropped, for the next filter (see
// recycleFilterRoom). Only aligned room is kept, so that any room kept can take a transform.
struct RecycledRoom
{
    static RecycledRoom &instance()
    {
        static RecycledRoom room;
        return room;
    }
    // An empty vector of room for at least `count` values and not much more, the smallest kept;
    // empty when none is kept. All its pages are there: those given back (giveBackRoomBeyond)
    // are faulted in again side by side.
    QVector<double> take(int count)
    {
        QVector<double> vector;
        {
            std::lock_guard<std::mutex> lock(mutex);
            int best = -1;
            for (int i = 0; i < vectors.size(); ++i) {
                const qint64 capacity = vectors.at(i).capacity();
                if (capacity >= count && capacity <= 2 * qint64(count) + kLeast
                    && (best < 0 || capacity < vectors.at(best).capacity()))
                    best = i;
            }
            if (best < 0)
                return {};
            vector = std::move(vectors[best]);
            vectors.removeAt(best);
        }
        vector.resize(0);
        touchRoomSideBySide(vector.data(), qint64(vector.capacity()) * qint64(sizeof(double)));
        return vector;
    }
    void keep(QVector<double> &&vector)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (vectors.size() == kMostKept)
            vectors.removeFirst();
        vectors.append(std::move(vector));
    }
    void release()
    {
        QVector<QVector<double>> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex);
            dropped.swap(vectors);
        }
        // Room of a few megabytes comes from the allocator's heaps, which keep what is freed:
        // its pages go back to the system first.
        for (QVector<double> &room : dropped) {
            if (room.isDetached())
                giveBackPages(room.data(), qint64(room.capacity()) * qint64(sizeof(double)));
        }
    }

    // Smaller room is not worth keeping: it is quickly had anew.
    static constexpr int kLeast = 1 << 16;
    // Two profiles (X, Y) of each of the two kinds of three traces and more.
    static constexpr int kMostKept = 16;
    std::mutex mutex;
    QVector<QVector<double>> vectors;
};

// An empty vector with room for `count` values, aligned (alignedRoom): room given back with
// recycleFilterRoom, or fresh room offered large pages before it is first touched, and touched
// side by side.
QVector<double> freshVector(int count)
{
    QVector<double> kept = RecycledRoom::instance().take(count);
    if (kept.capacity() >= count)
        return kept;
    QVector<double> values = alignedRoom(count);
    adviseLargePages(values.data(), qint64(count) * qint64(sizeof(double)));
    touchRoomSideBySide(values.data(), qint64(count) * qint64(sizeof(double)));
    return values;
}

// The pages of a vector's room beyond its values go back to the system (see giveBackPages): a
// filtered profile that lies in the room of its transform holds no more than its values.
void giveBackRoomBeyond(QVector<double> &values)
{
    const qint64 spare = qint64(values.capacity()) - values.size();
    if (spare > 0 && values.isDetached())
        giveBackPages(values.data() + values.size(), spare * qint64(sizeof(double)));
}

using Complex = std::complex<double>;

// The real transform of n points (a power of two), in place on a buffer of 2·(n/2 + 1) doubles:
// forward, n real values to the n/2 + 1 bins of the half spectrum; backward, the half spectrum
// to n times the real values (unnormalised, as a complex transform is). The transform keeps its
// plans and tables, not a buffer: it runs on any buffer of kRoomAlignment, which the caller holds
// (a filter's room, which may then hold the filtered profile).
//
// Both run a complex transform of h = n/2 points over the buffer read as complex values (the
// even samples as real parts, the odd ones as imaginary parts) and one pass that splits its
// result into the spectrum or merges the spectrum into its input, with the factors
// W^k = exp(−2πik/n). The complex transforms keep almost no tables (FFTW's real transforms of
// 2^24 points keep 12 bytes per point), and from 2^22 points on they are faster. W^k is the
// product of two entries of tables of about √(n/4) entries each, exact to a few units in the
// last place.
class RealTransform
{
public:
    // Plans on `buffer`, of bufferDoubles(n) doubles and kRoomAlignment; planning with
    // FFTW_ESTIMATE reads and writes none of it.
    RealTransform(int n, double *buffer)
        : size(n)
        , m_half(n / 2)
    {
        if (m_half < 1)
            return;
        int bits = 0;
        while ((qint64(1) << bits) <= m_half / 2)
            ++bits;
        m_fineBits = (bits + 1) / 2;
        m_fine.resize(size_t(1) << m_fineBits);
        m_coarse.resize(size_t(m_half / 2 >> m_fineBits) + 1);
        for (size_t j = 0; j < m_fine.size(); ++j)
            m_fine[j] = factor(double(j));
        for (size_t j = 0; j < m_coarse.size(); ++j)
            m_coarse[j] = factor(double(j << m_fineBits));

        auto *complex = reinterpret_cast<fftw_complex *>(buffer);
        std::lock_guard<std::mutex> lock(plannerMutex());
        requireMemory(planBytes(m_half));
        planFor(transformThreads(m_half));
        m_forward = fftw_plan_dft_1d(m_half, complex, complex, FFTW_FORWARD, FFTW_ESTIMATE);
        m_backward = fftw_plan_dft_1d(m_half, complex, complex, FFTW_BACKWARD, FFTW_ESTIMATE);
    }
    ~RealTransform()
    {
        if (m_forward || m_backward) {
            std::lock_guard<std::mutex> lock(plannerMutex());
            fftw_destroy_plan(m_forward);
            fftw_destroy_plan(m_backward);
        }
    }
    RealTransform(const RealTransform &) = delete;
    RealTransform &operator=(const RealTransform &) = delete;

    void forward(double *buffer) const
    {
        if (m_half < 1) {
            // One point: the spectrum is the point.
            buffer[1] = 0.0;
            return;
        }
        Complex *z = reinterpret_cast<Complex *>(buffer);
        requireMemory(executionBytes(m_half));
        fftw_execute_dft(m_forward, reinterpret_cast<fftw_complex *>(z),
                         reinterpret_cast<fftw_complex *>(z));
        const int h = m_half;
        const Complex z0 = z[0];
        z[0] = Complex(z0.real() + z0.imag(), 0.0);
        z[h] = Complex(z0.real() - z0.imag(), 0.0);
        // Bins k and h − k come from the same two values of the complex transform.
        inPieces(h / 2, [this, z, h](int begin, int end) {
            for (int k = begin + 1; k <= end; ++k) {
                const Complex a = z[k];
                const Complex b = z[h - k];
                const Complex w = twiddle(k);
                z[k] = split(a, b, w);
                if (h - k != k)
                    z[h - k] = split(b, a, -std::conj(w));
            }
        });
    }

    void backward(double *buffer) const
    {
        if (m_half < 1)
            return;
        Complex *z = reinterpret_cast<Complex *>(buffer);
        const int h = m_half;
        // Bin 0 pairs with bin h; the input of the complex transform is twice its true value, so
        // that the result is n (not h) times the samples.
        z[0] = merge(z[0], z[h], Complex(1.0, 0.0));
        inPieces(h / 2, [this, z, h](int begin, int end) {
            for (int k = begin + 1; k <= end; ++k) {
                const Complex a = z[k];
                const Complex b = z[h - k];
                const Complex w = twiddle(k);
                z[k] = merge(a, b, w);
                if (h - k != k)
                    z[h - k] = merge(b, a, -std::conj(w));
            }
        });
        requireMemory(executionBytes(m_half));
        fftw_execute_dft(m_backward, reinterpret_cast<fftw_complex *>(z),
                         reinterpret_cast<fftw_complex *>(z));
    }

    const int size;

private:
    Complex factor(double k) const
    {
        const double angle = -6.283185307179586 * k / size;
        return Complex(std::cos(angle), std::sin(angle));
    }
    Complex twiddle(int k) const
    {
        return m_coarse[size_t(k) >> m_fineBits] * m_fine[size_t(k) & (m_fine.size() - 1)];
    }
    // Bin k of the spectrum from values a = Z[k] and b = Z[h − k] of the complex transform of the
    // even (real parts) and odd (imaginary parts) samples, with w = W^k: the even samples' bin
    // (a + b̄)/2 plus w times the odd samples' bin (a − b̄)/2i.
    static Complex split(Complex a, Complex b, Complex w)
    {
        const Complex even = a + std::conj(b);
        const Complex odd = a - std::conj(b);
        return 0.5 * (even + w * Complex(odd.imag(), -odd.real()));
    }
    // Twice value k of the complex transform's input from bins a = X[k] and b = X[h − k]: twice
    // the even samples' bin (a + b̄) plus i times twice the odd samples' bin, (a − b̄) w̄.
    static Complex merge(Complex a, Complex b, Complex w)
    {
        const Complex even = a + std::conj(b);
        const Complex odd = (a - std::conj(b)) * std::conj(w);
        return even + Complex(-odd.imag(), odd.real());
    }

    const int m_half;
    int m_fineBits = 0;
    std::vector<Complex> m_fine;
    std::vector<Complex> m_coarse;
    fftw_plan m_forward = nullptr;
    fftw_plan m_backward = nullptr;
};

// The transform of the last length, kept between filters. Re-processing, the parameter profiles
// and the evaluations filter traces of the same length again and again, and planning a long
// transform (its twiddle tables) costs as much as a fifth of the filter. A filter takes the kept
// transform for its own while it runs (another one running at the same time makes its own) and
// gives it back. The buffer it runs on is the filter's (its room, see GridFilter).
class TransformCache
{
public:
    static TransformCache &instance()
    {
        static TransformCache cache;
        return cache;
    }

    // A transform of n points; a new one is planned on `buffer`.
    std::unique_ptr<RealTransform> take(int n, double *buffer)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_kept && m_kept->size == n)
                return std::move(m_kept);
        }
        // A kept transform of another length goes before the new one is made, so that the two
        // never take memory at once.
        release();
        return std::make_unique<RealTransform>(n, buffer);
    }

    void giveBack(std::unique_ptr<RealTransform> transform)
    {
        std::unique_ptr<RealTransform> dropped;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_kept)
            dropped = std::move(transform);
        else
            m_kept = std::move(transform);
    }

    void release()
    {
        std::unique_ptr<RealTransform> dropped;
        std::lock_guard<std::mutex> lock(m_mutex);
        dropped = std::move(m_kept);
    }

    // The memory of a transform of n points and of the buffer it runs on.
    static qint64 transformBytes(int n)
    {
        return qint64(bufferDoubles(n) * sizeof(double) + planBytes(n / 2));
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<RealTransform> m_kept;
};

// Takes the transform of a length for one filter and gives it back when the filter ends.
class TransformLease
{
public:
    TransformLease(int n, double *buffer)
        : m_transform(TransformCache::instance().take(n, buffer))
    { }
    ~TransformLease() { TransformCache::instance().giveBack(std::move(m_transform)); }
    TransformLease(const TransformLease &) = delete;
    TransformLease &operator=(const TransformLease &) = delete;

    const RealTransform &operator*() const { return *m_transform; }
    const RealTransform *operator->() const { return m_transform.get(); }

private:
    std::unique_ptr<RealTransform> m_transform;
};

// The transmission of the band at a spatial frequency (1/wavelength): the difference of the two
// Gaussian low-passes exp(−π·(0.4697·cut-off·frequency)²).
double bandTransmission(double frequency, double longCut, double shortCut)
{
    constexpr double kPi = 3.141592653589793;
    // exp(−x) is 0 in double precision for every x above this.
    constexpr double kExpUnderflow = 746.0;
    const auto lowPass = [frequency](double cutOff) {
        const double s = 0.4697 * cutOff * frequency;
        const double exponent = kPi * s * s;
        return exponent > kExpUnderflow ? 0.0 : std::exp(-exponent);
    };
    return std::fabs(lowPass(shortCut) - lowPass(longCut));
}

// The X of point i of a uniform grid.
struct GridX
{
    double x0;
    double step;
    double operator()(int i) const { return x0 + i * step; }
};

// Value i of an array.
struct ValueAt
{
    const double *values;
    double operator()(int i) const { return values[i]; }
};

// One run of the Gaussian filter over a profile: the profile is re-sampled onto its uniform grid
// straight into the filter's room (the grid's X are never stored), transformed, weighted and
// transformed back there; the filtered values at any X are then interpolated from the room. The
// room is the transform's buffer: room a dropped profile or filter gave back (recycleFilterRoom)
// or fresh room. The filtered values of an ascending profile may take the room over
// (takeValuesInPlace); otherwise it goes back for the next filter when the run ends.
class GridFilter
{
public:
    enum Status { Ready, Refused, Stopped };

    // x and y: two channels of equal, non-zero length.
    GridFilter(const QVector<double> &x, const QVector<double> &y, double longCut, double shortCut)
        : m_x(x)
        , m_n(x.size())
        , m_trim(longCut == DBL_MAX ? shortCut : longCut)
    {
        if (std::isnan(longCut) || std::isnan(shortCut))
            return;
        std::atomic<bool> finite {true};
        std::atomic<bool> ascending {true};
        inPieces(m_n, [&x, &y, &finite, &ascending](int begin, int end) {
            bool allFinite = true;
            bool rising = true;
            for (int i = begin; i < end; ++i) {
                allFinite &= std::isfinite(x.at(i)) && std::isfinite(y.at(i));
                rising &= i == 0 || !(x.at(i) < x.at(i - 1));
            }
            if (!allFinite)
                finite = false;
            if (!rising)
                ascending = false;
        });
        if (!finite)
            return;
        m_ascending = ascending;
        m_sign = directionOf(x);
        m_bins = isPowerOfTwo(m_n) ? m_n : nextPowerOfTwoAbove(m_n);
        m_x0 = x.first();
        m_step = m_bins > 1 ? (x.last() - m_x0) / (m_bins - 1) : 0.0;

        // A stopped read does not wait for the transforms: the stop is looked at between the
        // steps (each transform is one library call).
        m_status = Stopped;
        if (cancellationRequested())
            return;
        m_room = freshVector(int(bufferDoubles(m_bins)));
        m_room.resize(int(bufferDoubles(m_bins)));
        double *signal = m_room.data();
        const TransformLease transform(m_bins, signal);
        auto *spectrum = reinterpret_cast<Complex *>(signal);
        if (m_bins == m_n) {
            std::copy(y.cbegin(), y.cend(), signal);
        } else {
            const double x0 = m_x0;
            const double step = m_step;
            const auto xAt = [&x](int i) {
                return x.at(i);
            };
            const auto yAt = [&y](int i) {
                return y.at(i);
            };
            const auto gridAt = [x0, step](int j) {
                return x0 + j * step;
            };
            const auto put = [signal](int j, double v) {
                signal[j] = v;
            };
            if (m_ascending) {
                interpolateAscending(m_n, xAt, yAt, m_bins, gridAt, put);
            } else {
                // X that runs back: the grid and the samples are compared along the way X runs
                // from the first sample to the last (a walk up X along a grid that runs down, for
                // X that ends below its start, would extrapolate), so that every grid value lies
                // between two neighbouring samples.
                const double sign = m_sign;
                interpolateForward(
                    m_n, [&x, sign](int i) { return sign * x.at(i); }, yAt, m_bins,
                    GridX {sign * x0, sign * step}, put);
            }
        }
        if (cancellationRequested())
            return;
        transform->forward(signal);
        // A real signal has a conjugate-symmetric spectrum, so bins i and N − i share one
        // wavelength, N·h/i, and one weight, and the half spectrum carries the whole transform.
        // Bin 0 stands for the frequency 1e−9; a single bin has no wavelength and passes nothing.
        const int half = m_bins / 2 + 1;
        const double scale = 1.0 / m_bins;
        const double binFrequency = 1.0 / (m_step * m_bins);
        const int bins = m_bins;
        inPieces(half, [=](int begin, int end) {
            for (int i = begin; i < end; ++i) {
                const double frequency = i == 0 ? 1e-9 : i * binFrequency;
                const double w
                    = bins < 2 ? 0.0 : bandTransmission(frequency, longCut, shortCut) * scale;
                spectrum[i] *= w;
            }
        });
        if (cancellationRequested())
            return;
        transform->backward(signal);
        if (cancellationRequested())
            return;
        m_status = Ready;
    }
    ~GridFilter() { recycleFilterRoom(std::move(m_room)); }
    GridFilter(const GridFilter &) = delete;
    GridFilter &operator=(const GridFilter &) = delete;

    Status status() const { return m_status; }
    bool ascending() const { return m_ascending; }
    // The length the result is trimmed by: the long cut-off, the short one for a low-pass.
    double trim() const { return m_trim; }

    // Along ascending X the samples the trimming keeps form one stretch [first, first + count);
    // otherwise (and when nothing is trimmed) every sample is kept here and the trimming is the
    // caller's.
    void keptStretch(int &first, int &count) const
    {
        first = 0;
        count = m_n;
        if (!m_ascending)
            return;
        const double low = m_x0 + m_trim / 2;
        const double high = m_x.last() - m_trim / 2;
        if (!(m_trim > m_x.last() - m_x0) && low < high) {
            first = int(std::lower_bound(m_x.cbegin(), m_x.cend(), low) - m_x.cbegin());
            count = int(std::upper_bound(m_x.cbegin(), m_x.cend(), high) - m_x.cbegin()) - first;
        }
    }

    // The filtered values at the targets targetAt(j), j < count: the filtered grid interpolated
    // at each target's own X. Targets of an ascending profile (ascendingTargets) are visited in
    // pieces side by side; others in order, each found about its own X wherever X ran back, never
    // extrapolated: every value lies between two neighbouring values of the filtered grid.
    template<class TargetAt, class Out>
    void valuesAt(int count, TargetAt targetAt, Out out, bool ascendingTargets = false) const
    {
        const double *signal = m_room.constData();
        if (ascendingTargets) {
            interpolateAscending(m_bins, gridAt(), signalAt(signal), count, targetAt, out);
        } else {
            const double sign = m_sign;
            interpolateAnyOrder(
                m_bins, GridX {sign * m_x0, sign * m_step}, signalAt(signal), count,
                [&targetAt, sign](int j) { return sign * targetAt(j); }, out);
        }
    }

    // The filtered values at the samples [first, first + count) of an ascending profile (a
    // stretch keptStretch gives), written over the filtered grid from the start of the room,
    // which then holds them alone (the pages beyond them go back to the system) and is handed
    // over: no room is taken for them. Value j is interpolated between grid points at or beyond
    // point j whenever grid point j lies below the sample's X, so no value is written over a grid
    // value still to be read; where that does not hold for every value, or the run is not ready,
    // nothing is done and the result is empty. The values are those of valuesAt, interpolated
    // one after the other.
    QVector<double> takeValuesInPlace(int first, int count)
    {
        if (m_status != Ready || !m_ascending || count <= 0 || first < 0 || first + count > m_n)
            return {};
        const double *x = m_x.constData() + first;
        const auto grid = gridAt();
        std::atomic<bool> behind {true};
        inPieces(count, [x, grid, &behind](int begin, int end) {
            bool below = true;
            for (int j = std::max(begin, 1); j < end; ++j)
                below &= grid(j) < x[j];
            if (!below)
                behind = false;
        });
        if (!behind)
            return {};
        double *signal = m_room.data();
        interpolateForward(
            m_bins, grid, signalAt(signal), count, [x](int j) { return x[j]; },
            [signal](int j, double v) { signal[j] = v; });
        m_room.resize(count);
        giveBackRoomBeyond(m_room);
        return std::move(m_room);
    }

private:
    GridX gridAt() const { return {m_x0, m_step}; }
    static ValueAt signalAt(const double *signal) { return {signal}; }

    const QVector<double> &m_x;
    const int m_n;
    const double m_trim;
    Status m_status = Refused;
    bool m_ascending = true;
    // directionOf the profile's X.
    double m_sign = 1.0;
    int m_bins = 0;
    double m_x0 = 0.0;
    double m_step = 0.0;
    // The grid's values, their spectrum, the filtered grid.
    QVector<double> m_room;
};

} // namespace

QVector<QVector<double>> resampleToPowerOfTwo(const QVector<QVector<double>> &profile)
{
    if (!isProfile(profile))
        return {};
    const int n = profile.at(0).size();
    if (isPowerOfTwo(n))
        return profile;
    const QVector<double> &x = profile.at(0);
    const QVector<double> &y = profile.at(1);
    const int m = nextPowerOfTwoAbove(n);
    const double x0 = x.first();
    const double step = (x.last() - x0) / (m - 1);
    const double sign = directionOf(x);
    QVector<double> gridX(m);
    QVector<double> gridY(m);
    for (int j = 0; j < m; ++j)
        gridX[j] = x0 + j * step;
    interpolateForward(
        n, [&x, sign](int i) { return sign * x.at(i); }, [&y](int i) { return y.at(i); }, m,
        [&gridX, sign](int j) { return sign * gridX.at(j); },
        [&gridY](int j, double v) { gridY[j] = v; });
    return {gridX, gridY};
}

void fft(Spectrum &spectrum)
{
    const int n = spectrum.size();
    if (n < 2)
        return;
    fftw_complex *buffer = fftw_alloc_complex(static_cast<size_t>(n));
    if (!buffer)
        throw std::bad_alloc();
    fftw_plan plan = nullptr;
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        try {
            requireMemory(planBytes(n));
        } catch (...) {
            fftw_free(buffer);
            throw;
        }
        planFor(1);
        plan = fftw_plan_dft_1d(n, buffer, buffer, FFTW_FORWARD, FFTW_ESTIMATE);
    }
    std::copy(spectrum.cbegin(), spectrum.cend(), reinterpret_cast<std::complex<double> *>(buffer));
    try {
        requireMemory(executionBytes(n));
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(plannerMutex());
            fftw_destroy_plan(plan);
        }
        fftw_free(buffer);
        throw;
    }
    fftw_execute(plan);
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        fftw_destroy_plan(plan);
    }
    try {
        std::copy_n(reinterpret_cast<const std::complex<double> *>(buffer), n, spectrum.begin());
    } catch (...) {
        // Writing may have to copy a shared spectrum first.
        fftw_free(buffer);
        throw;
    }
    fftw_free(buffer);
}

void inverseFft(Spectrum &spectrum)
{
    // The inverse transform is the forward one of the conjugate, conjugated and scaled.
    for (std::complex<double> &bin : spectrum)
        bin = std::conj(bin);
    fft(spectrum);
    const double n = spectrum.size();
    for (std::complex<double> &bin : spectrum)
        bin = std::conj(bin) / n;
}

double gaussianTransmission(double wavelength, double longCut, double shortCut)
{
    if (wavelength == 0.0 || wavelength > DBL_MAX)
        return 0.0;
    return bandTransmission(1.0 / wavelength, longCut, shortCut);
}

void applyGaussianTransmission(Spectrum &spectrum, const QVector<double> &wavelengths,
                               double longCut, double shortCut)
{
    const int n = std::min(spectrum.size(), wavelengths.size());
    for (int i = 0; i < n; ++i)
        spectrum[i] *= gaussianTransmission(wavelengths.at(i), longCut, shortCut);
}

QVector<QVector<double>> interpolateOnto(const QVector<QVector<double>> &profile,
                                         const QVector<double> &targetX)
{
    if (!isProfile(profile))
        return {};
    const QVector<double> &x = profile.at(0);
    const QVector<double> &y = profile.at(1);
    const double sign = directionOf(x);
    QVector<double> values(targetX.size());
    interpolateAnyOrder(
        x.size(), [&x, sign](int i) { return sign * x.at(i); }, [&y](int i) { return y.at(i); },
        targetX.size(), [&targetX, sign](int j) { return sign * targetX.at(j); },
        [&values](int j, double v) { values[j] = v; });
    return {targetX, values};
}

QVector<QVector<double>> trimRunInOut(QVector<QVector<double>> profile, double length)
{
    if (profile.isEmpty() || profile.at(0).isEmpty() || std::isnan(length))
        return profile;
    const QVector<double> &x = profile.at(0);
    const int n = x.size();
    for (const QVector<double> &channel : profile) {
        if (channel.size() != n)
            return profile;
    }
    const double span = x.last() - x.first();
    const double low = x.first() + length / 2;
    const double high = x.last() - length / 2;
    if (length > span || low >= high)
        return profile;
    QVector<int> kept;
    kept.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (low <= x.at(i) && x.at(i) <= high)
            kept.append(i);
    }
    QVector<QVector<double>> result(profile.size());
    for (int c = 0; c < profile.size(); ++c) {
        const QVector<double> &channel = profile.at(c);
        QVector<double> &out = result[c];
        out.reserve(kept.size());
        for (int i : kept)
            out.append(channel.at(i));
    }
    return result;
}

QVector<QVector<double>> gaussianFilter(const QVector<QVector<double>> &profile, double longCut,
                                        double shortCut)
{
    if (!isProfile(profile))
        return {};
    const QVector<double> &x = profile.at(0);
    GridFilter run(x, profile.at(1), longCut, shortCut);
    if (run.status() != GridFilter::Ready)
        return {};
    const int n = x.size();
    int first = 0;
    int count = n;
    run.keptStretch(first, count);
    QVector<QVector<double>> filtered(2);
    // The values first, in the room of the transform where they can be: what it holds beyond them
    // is given back before room is taken for the X kept.
    QVector<double> &values = filtered[1];
    values = run.takeValuesInPlace(first, count);
    if (values.size() != count) {
        values = freshVector(count);
        values.resize(count);
        double *out = values.data();
        run.valuesAt(
            count, [&x, first](int j) { return x.at(first + j); },
            [out](int j, double v) { out[j] = v; }, run.ascending());
    }
    if (count == n) {
        filtered[0] = x;
    } else {
        filtered[0] = freshVector(count);
        filtered[0].resize(count);
        double *kept = filtered[0].data();
        inPieces(count, [&x, kept, first](int begin, int end) {
            std::copy(x.cbegin() + first + begin, x.cbegin() + first + end, kept + begin);
        });
    }
    if (run.ascending())
        return filtered;
    return trimRunInOut(std::move(filtered), run.trim());
}

FilterInPlace gaussianFilterInPlace(QVector<QVector<double>> &data, double longCut, double shortCut,
                                    bool finiteOnly)
{
    if (data.size() < 2 || data.at(0).isEmpty())
        return FilterInPlace::Refused;
    const int n = data.at(0).size();
    for (const QVector<double> &channel : qAsConst(data)) {
        if (channel.size() != n)
            return FilterInPlace::Refused;
    }
    // The channels are written below: the set of channels is made this data set's own first,
    // so that the references taken now stay valid.
    data.data();
    const QVector<double> &x = data.at(0);
    GridFilter run(x, data.at(1), longCut, shortCut);
    if (run.status() == GridFilter::Stopped)
        return FilterInPlace::Stopped;
    if (run.status() != GridFilter::Ready)
        return FilterInPlace::Refused;
    int first = 0;
    int count = n;
    run.keptStretch(first, count);
    const auto target = [&x, first](int j) {
        return x.at(first + j);
    };
    if (finiteOnly) {
        std::atomic<bool> finite {true};
        run.valuesAt(
            count, target,
            [&finite](int, double v) {
                if (!std::isfinite(v))
                    finite = false;
            },
            run.ascending());
        if (!finite)
            return FilterInPlace::Refused;
    }
    // Y is no longer read: the filtered values take its place, in the room of the transform where
    // they can be, otherwise over Y from its start (in room of its own when Y is shared, as with
    // the raw samples after a read, rather than in a copy that would be written over).
    QVector<double> inRoom = run.takeValuesInPlace(first, count);
    if (count > 0 && inRoom.size() == count) {
        data[1] = std::move(inRoom);
    } else {
        if (!data.at(1).isDetached())
            data[1] = freshVector(n);
        data[1].resize(n);
        double *y = data[1].data();
        run.valuesAt(
            count, target, [y](int j, double v) { y[j] = v; }, run.ascending());
    }

    // Every other channel keeps the same samples.
    if (run.ascending()) {
        for (int c = 0; c < data.size(); ++c) {
            QVector<double> &channel = data[c];
            if (c != 1 && count < n) {
                if (channel.isDetached()) {
                    if (first > 0)
                        std::copy(channel.cbegin() + first, channel.cbegin() + first + count,
                                  channel.begin());
                } else {
                    // Shared (with the raw samples): the samples kept are copied into room of
                    // their own, not the whole channel first.
                    QVector<double> kept = freshVector(count);
                    kept.resize(count);
                    const double *from = channel.constData() + first;
                    double *to = kept.data();
                    inPieces(count, [from, to](int begin, int end) {
                        std::copy(from + begin, from + end, to + begin);
                    });
                    channel = std::move(kept);
                }
            }
            channel.resize(count);
        }
    } else {
        const double trim = run.trim();
        const double low = x.first() + trim / 2;
        const double high = x.last() - trim / 2;
        if (!std::isnan(trim) && !(trim > x.last() - x.first()) && low < high) {
            int kept = 0;
            for (int i = 0; i < n; ++i) {
                const double xi = x.at(i);
                if (!(low <= xi && xi <= high))
                    continue;
                for (int c = 0; c < data.size(); ++c)
                    data[c][kept] = data.at(c).at(i);
                ++kept;
            }
            for (int c = 0; c < data.size(); ++c)
                data[c].resize(kept);
        }
    }
    // A trimmed channel keeps the room of its ends (and the filtered values that of the
    // transform): much room goes back to the system, without a copy of the channel.
    for (int c = 0; c < data.size(); ++c) {
        QVector<double> &channel = data[c];
        if (channel.capacity() - channel.size() > channel.capacity() / 32)
            giveBackRoomBeyond(channel);
    }
    return FilterInPlace::Filtered;
}

qint64 gaussianFilterWorkBytes(qint64 samples)
{
    if (samples <= 0)
        return 0;
    const int n = int(std::min<qint64>(samples, 1 << 29));
    // The transform, and a channel given back room (copied) once the ends are trimmed.
    return TransformCache::transformBytes(nextPowerOfTwoAbove(n - 1))
        + samples * qint64(sizeof(double));
}

QVector<double> filterRoom(int count)
{
    return freshVector(std::max(count, 0));
}

void recycleFilterRoom(QVector<double> &&vector)
{
    QVector<double> room = std::move(vector);
    // Room another holder still reads is not free; room that could not take a transform is not
    // kept (it was not a filter's).
    if (room.capacity() < RecycledRoom::kLeast || !room.isDetached()
        || quintptr(room.constData()) % kRoomAlignment != 0)
        return;
    RecycledRoom::instance().keep(std::move(room));
}

void releaseFilterWorkspace()
{
    RecycledRoom::instance().release();
    TransformCache::instance().release();
}

void medianFilter(int window, QVector<QVector<double>> &data)
{
    const int w = std::max(window, 1);
    if (data.size() < 2 || w == 1)
        return;
    const QVector<double> y = data.at(1);
    const int n = y.size();
    if (n < w)
        return;
    const int k = w / 2;
    // Position p of the sequence padded by the mirror images of the k samples after the first
    // one (front) and of the last k samples (back).
    const auto padded = [&y, n, k](int p) {
        const int i = p - k;
        if (i < 0)
            return y.at(-i);
        if (i >= n)
            return y.at(2 * n - 1 - i);
        return y.at(i);
    };
    // A strict weak order that puts values that are not numbers last, so that they neither break
    // the sorted window nor get lost in it.
    const auto less = [](double a, double b) {
        return a < b || (!std::isnan(a) && std::isnan(b));
    };

    // The window is kept sorted: each step removes the value that leaves and inserts the one that
    // enters, and the (w/2 + 1)-th smallest is read at index w/2.
    std::vector<double> sorted(static_cast<size_t>(w));
    for (int p = 0; p < w; ++p)
        sorted[p] = padded(p);
    std::sort(sorted.begin(), sorted.end(), less);
    QVector<double> &out = data[1];
    // Each step moves up to a window of values: the stop flag is polled by that work.
    const int pollEvery = std::max(1, kCancellationPollInterval / w);
    for (int i = 0;; ++i) {
        if (i % pollEvery == 0 && cancellationRequested()) {
            // A stopped read leaves Y as it was.
            data[1] = y;
            return;
        }
        out[i] = sorted[static_cast<size_t>(w / 2)];
        if (i + 1 >= n)
            break;
        const double leaving = padded(i);
        const double entering = padded(i + w);
        auto pos = std::lower_bound(sorted.begin(), sorted.end(), leaving, less);
        sorted.erase(pos);
        sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), entering, less), entering);
    }
}

void spreadEqualRunsInPlace(QVector<double> &values)
{
    const int n = values.size();
    int start = 0;
    while (start < n) {
        int end = start + 1;
        while (end < n && values.at(end) == values.at(start))
            ++end;
        if (end >= n)
            break;
        // Only the values inside the run change; its first value and the next run's stay.
        const double a = values.at(start);
        const double c = values.at(end);
        const int k = end - start;
        for (int j = 1; j < k; ++j)
            values[start + j] = a + j * (c - a) / k;
        start = end;
    }
}

QVector<double> spreadEqualRuns(const QVector<double> &values)
{
    QVector<double> result = values;
    spreadEqualRunsInPlace(result);
    return result;
}

void addConstant(QVector<double> &values, double c)
{
    for (double &v : values)
        v += c;
}

} // namespace Algos
