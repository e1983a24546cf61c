#include "core/Processors.h"

#include <QThreadPool>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

int fitThreadPoolToProcessors()
{
    QThreadPool *pool = QThreadPool::globalInstance();
#ifdef Q_OS_LINUX
    // The toolkit counts the machine's processors, not the ones the process is allowed.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        const int processors = CPU_COUNT(&allowed);
        if (processors > 0 && processors < pool->maxThreadCount())
            pool->setMaxThreadCount(processors);
    }
#endif
    return pool->maxThreadCount();
}
