/*
 * Reads a file into the profile window through a file data provider and waits until the window
 * unlocks its buttons, the list stops reading and the trace road has no evaluation pending.
 */
#include "support/gui/ProfileWindowReads.h"

#include "dataproviders/FileDataProvider.h"
#include "profile/ProfileAnalisisWidget.h"
#include "profile/TraceList.h"
#include "traceprocessing/TraceRoad.h"

#include <QSignalSpy>
#include <QtTest>

namespace testsupport {

bool parametersShown(ProfileAnalisisWidget &window, int waitMs)
{
    return QTest::qWaitFor([&window] { return !window.traceRoad()->evaluationPending(nullptr); },
                           waitMs);
}

bool readIntoWindow(ProfileAnalisisWidget &window, const QString &path, int kind, int waitMs)
{
    // The spy exists before reading starts, so an unlock that comes early is not missed.
    QSignalSpy unlocked(&window, &ProfileAnalisisWidget::unlockButtons);
    if (!window.setDataProvider(new FileDataProvider(path)) || !window.startReading(kind))
        return false;
    return unlocked.wait(waitMs) && !window.traceList()->readingTrace()
        && parametersShown(window, waitMs);
}

} // namespace testsupport
