#include "processing/LargePages.h"

#include "processing/InPieces.h"

#include <algorithm>
#include <limits>

#if defined(Q_OS_UNIX)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

void adviseLargePages(const void *data, qint64 bytes)
{
#if defined(Q_OS_UNIX) && defined(MADV_HUGEPAGE)
    constexpr quintptr kLargePage = 2 << 20;
    const quintptr begin = quintptr(data);
    const quintptr end = begin + quintptr(std::max<qint64>(bytes, 0));
    const quintptr first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const quintptr last = end & ~(kLargePage - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
#else
    Q_UNUSED(data)
    Q_UNUSED(bytes)
#endif
}

bool takeLargePagesNow(void *data, qint64 bytes)
{
    adviseLargePages(data, bytes);
#if defined(Q_OS_LINUX) && defined(MADV_POPULATE_WRITE)
    if (!data || bytes <= 0)
        return true;
    constexpr quintptr kPage = 4096;
    // A few megabytes a call: the system holds its map of the process's memory while it hands
    // out the pages of one call, and a thread that asks for memory meanwhile (the GUI thread,
    // while a worker takes the room of a long contour) waits only for one such piece.
    constexpr quintptr kPiece = quintptr(4) << 20;
    const quintptr begin = quintptr(data) & ~(kPage - 1);
    const quintptr end = (quintptr(data) + quintptr(bytes) + kPage - 1) & ~(kPage - 1);
    for (quintptr from = begin; from < end; from += kPiece) {
        const quintptr to = std::min(end, from + kPiece);
        if (::madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE) != 0)
            return false;
    }
    return true;
#else
    return false;
#endif
}

void touchRoomSideBySide(void *room, qint64 bytes)
{
    constexpr qint64 kPage = 4096;
    constexpr qint64 kLeastBytes = 4 << 20;
    if (!room || bytes < kLeastBytes)
        return;
    auto *const first = static_cast<volatile char *>(room);
    const qint64 pages = (bytes + kPage - 1) / kPage;
    // A megabyte of pages at the least for each thread.
    Algos::inPieces(
        int(std::min<qint64>(pages, std::numeric_limits<int>::max())),
        [first](int begin, int end) {
            for (qint64 page = begin; page < end; ++page)
                first[page * kPage] = 0;
        },
        256);
}

void giveBackPages(void *data, qint64 bytes)
{
#if defined(Q_OS_UNIX) && defined(MADV_DONTNEED)
    constexpr quintptr kPage = 4096;
    const quintptr begin = (quintptr(data) + kPage - 1) & ~(kPage - 1);
    const quintptr end = (quintptr(data) + quintptr(std::max<qint64>(bytes, 0))) & ~(kPage - 1);
    if (data && end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
#else
    Q_UNUSED(data)
    Q_UNUSED(bytes)
#endif
}

void giveBackFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
