#pragma once

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

namespace Algos {

// Runs work(begin, end) over [0, count) in pieces side by side: the calling thread takes pieces
// one after the other, and so does each thread of the pool that is free when the run starts (a
// busy pool, or a call from one of its own threads, only means fewer at once; nothing waits for
// a thread). A range of fewer than two pieces of `leastPiece` elements runs here at once. The
// work done for an element must not depend on the pieces, so the results are those of one pass;
// it must not throw.
template<class Work>
void inPieces(int count, const Work &work, int leastPiece = 1 << 16)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int pieces = std::min(pool->maxThreadCount(), count / std::max(leastPiece, 1));
    if (pieces <= 1) {
        work(0, count);
        return;
    }
    // What the helpers share; a helper that finds no piece left touches nothing else, so the
    // work (on the caller's stack) is only used while the caller waits.
    struct Run
    {
        std::atomic<int> next {0};
        std::atomic<int> done {0};
        int pieces = 0;
        int count = 0;
        std::function<void(int, int)> work;
        std::mutex mutex;
        std::condition_variable finished;

        void takePieces()
        {
            for (int p = next++; p < pieces; p = next++) {
                work(int(qint64(count) * p / pieces), int(qint64(count) * (p + 1) / pieces));
                if (++done == pieces) {
                    std::lock_guard<std::mutex> lock(mutex);
                    finished.notify_all();
                }
            }
        }
    };
    const auto run = std::make_shared<Run>();
    run->pieces = pieces;
    run->count = count;
    run->work = [&work](int begin, int end) {
        work(begin, end);
    };
    // A thread the pool cannot make (no memory for its stack) is never run, and the pool counts
    // it as busy for good: helpers are asked for only while memory for their stacks is there.
    constexpr size_t kHelperStackBytes = 16 << 20;
    if (void *stacks = std::malloc(kHelperStackBytes * size_t(pieces - 1))) {
        std::free(stacks);
        for (int helper = 1; helper < pieces; ++helper) {
            if (!pool->tryStart([run] { run->takePieces(); }))
                break;
        }
    }
    run->takePieces();
    std::unique_lock<std::mutex> lock(run->mutex);
    run->finished.wait(lock, [&run] { return run->done == run->pieces; });
}

} // namespace Algos
