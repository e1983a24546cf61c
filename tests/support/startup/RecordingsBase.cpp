// Linked into every test program: the recordings a test makes go into "Профили" in the folder the
// test was started in (CTest gives each test a scratch folder of its own), not beside the test
// programs, where every test would see every other test's recordings.

#include "core/TraceAutoSave.h"

#include <QCoreApplication>
#include <QDir>

namespace {

void recordIntoTheWorkingFolder()
{
    setRecordingsBase(QDir::currentPath());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(recordIntoTheWorkingFolder)
