/*
 * Performs the one-time process setup: icon resources, thread-pool size, default locale, a font
 * substitution for forms that ask for a Windows logical font, and the decimal-comma guard.
 */
#include "platform/Platform.h"

#include "core/Processors.h"
#include "platform/DotToCommaFilter.h"

#include <QFont>
#include <QFontDatabase>
#include <QLocale>
#include <QString>
#include <QStringList>

void applyRussianLocale()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

QString substituteWindowsFonts()
{
    // The candidates are tried in this order, and the first one that is installed and covers
    // Cyrillic wins.
    static const QStringList candidates
        = {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
           QStringLiteral("Noto Sans"), QStringLiteral("FreeSans")};
    const QStringList installed = QFontDatabase().families();
    for (const QString &family : candidates) {
        if (!installed.contains(family))
            continue;
        if (!QFontDatabase().writingSystems(family).contains(QFontDatabase::Cyrillic))
            continue;
        // Both logical names are mapped to the same family, so forms using either one get the same
        // font.
        QFont::insertSubstitution(QStringLiteral("MS Shell Dlg 2"), family);
        QFont::insertSubstitution(QStringLiteral("MS Shell Dlg"), family);
        return family;
    }
    return QString();
}

void setupPlatform()
{
    initIconResources();
    fitThreadPoolToProcessors();
    applyRussianLocale();
    // The chosen family is ignored here; when no candidate qualifies, the toolkit's default font
    // stays in use.
    substituteWindowsFonts();
    DecimalCommaGuard::install();
}
