/*
 * Chooses the folder where finished recordings are saved and builds their file names. A
 * process-wide base folder, kept behind a mutex, takes the place of the application's folder once
 * set. autoSaveFolder tries that base, then the per-user data folder, and takes the first where
 * the folder can be made and a temporary file opened in it. autoSavePath stamps the name with the
 * time, and freeFilePath adds "_2", "_3", ... until the name is free.
 */
#include "core/TraceAutoSave.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTemporaryFile>

const QString kAutoSaveFolderName = QStringLiteral("Профили");

namespace {

struct ChosenBase
{
    QMutex mutex;
    QString folder;
};

ChosenBase &chosenBase()
{
    // A function-local static is built on first use, and C++ makes that first construction happen
    // once even when threads race.
    static ChosenBase base;
    return base;
}

// The folder exists (made if need be) and takes a new file.
bool usableFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    // The XXXXXX becomes a unique name, and QTemporaryFile removes the probe when it goes out of
    // scope, so the test leaves nothing behind.
    QTemporaryFile probe(folder + QStringLiteral("/.write_probe_XXXXXX"));
    return probe.open();
}

} // namespace

QString autoSaveFolder(const QString &applicationDir, const QString &dataDir)
{
    for (const QString &base : {applicationDir, dataDir}) {
        // An empty base is skipped so that it never turns into the root-level path "/Профили".
        if (base.isEmpty())
            continue;
        const QString folder = base + QLatin1Char('/') + kAutoSaveFolderName;
        if (usableFolder(folder))
            return folder;
    }
    return QString();
}

QString recordingsBase()
{
    ChosenBase &base = chosenBase();
    {
        // The lock covers only the read; the fallback is computed after it is released.
        const QMutexLocker locker(&base.mutex);
        if (!base.folder.isEmpty())
            return base.folder;
    }
    return QCoreApplication::applicationDirPath();
}

void setRecordingsBase(const QString &folder)
{
    ChosenBase &base = chosenBase();
    const QMutexLocker locker(&base.mutex);
    base.folder = folder;
}

QString autoSaveFolder()
{
    return autoSaveFolder(recordingsBase(), userDataFolder());
}

QString userDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool autoSaveFolderExists(const QString &base)
{
    return !base.isEmpty() && QFileInfo(base + QLatin1Char('/') + kAutoSaveFolderName).isDir();
}

QString autoSavePath(const QString &folder, const QString &name, const QDateTime &time)
{
    return QStringLiteral("%1/%2%3.txt")
        .arg(folder, name, time.toString(QStringLiteral("_yyyy_MM_dd_HH_mm_ss")));
}

QString freeFilePath(const QString &path)
{
    if (!QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    const QString base = info.path() + QLatin1Char('/') + info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // For example, if "a/b.txt" exists this tries "a/b_2.txt", then "a/b_3.txt". completeBaseName
    // keeps the earlier dots: "a/x.tar.gz" gives base "a/x.tar" and suffix ".gz".
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1_%2%3").arg(base, QString::number(n), suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}
