#include "platform/Platform.h"

#include "platform/DotToCommaFilter.h"

#include <QFont>
#include <QFontDatabase>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

void applyRussianLocale()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

QString substituteWindowsFonts()
{
    static const QStringList candidates
        = {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
           QStringLiteral("Noto Sans"), QStringLiteral("FreeSans")};
    const QStringList installed = QFontDatabase().families();
    for (const QString &family : candidates) {
        if (!installed.contains(family))
            continue;
        if (!QFontDatabase().writingSystems(family).contains(QFontDatabase::Cyrillic))
            continue;
        QFont::insertSubstitution(QStringLiteral("MS Shell Dlg 2"), family);
        QFont::insertSubstitution(QStringLiteral("MS Shell Dlg"), family);
        return family;
    }
    return QString();
}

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

void setupPlatform()
{
    initIconResources();
    fitThreadPoolToProcessors();
    applyRussianLocale();
    substituteWindowsFonts();
    DecimalCommaGuard::install();
}
