/*
 * Isolates the program's Settings singleton for a test: TempSettings snapshots the live record,
 * resets it to what readFile makes of a missing settings.ini in the working directory, and on
 * destruction restores the snapshot and deletes the file. Each step that touches the file first
 * waits for pending saves, so a background save can neither recreate it nor be read half-written.
 */
#include "support/TempSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace testsupport {

namespace {
void replaceRecord(const Settings &with)
{
    Settings *record = Settings::instance();
    // Replaced under the write lock so no reader sees a half-copied record.
    const auto locker = Settings::writeLocker();
    *record = with;
}
} // namespace

void resetSettings()
{
    // A save still on its way would bring the file back.
    Settings::waitForSaves();
    QFile::remove(TempSettings::fileName());
    // Reads the file just removed, giving the record whatever readFile makes of a missing file.
    replaceRecord(Settings::readFile(TempSettings::fileName()));
}

QString TempSettings::fileName()
{
    return QDir::current().absoluteFilePath(QStringLiteral("settings.ini"));
}

TempSettings::TempSettings()
    : m_previous(Settings::snapshot())
{
    resetSettings();
}

TempSettings::TempSettings(const std::function<void(Settings &)> &preset)
    : TempSettings()
{
    change(preset);
}

TempSettings::~TempSettings()
{
    replaceRecord(m_previous);
    Settings::waitForSaves();
    QFile::remove(fileName());
}

void TempSettings::change(const std::function<void(Settings &)> &change)
{
    {
        const auto locker = Settings::writeLocker();
        change(*Settings::instance());
    }
    Settings::instance()->save();
}

QVariant TempSettings::stored(const QString &key) const
{
    if (!saved())
        return QVariant();
    QSettings file(fileName(), QSettings::IniFormat);
    return file.value(key);
}

bool TempSettings::saved() const
{
    // What the program saved, also where its writer has not written it yet.
    Settings::waitForSaves();
    return QFile::exists(fileName());
}

void TempSettings::forgetFile()
{
    Settings::waitForSaves();
    QFile::remove(fileName());
}

} // namespace testsupport
