#pragma once

#include <QString>

#include <optional>

// A recording cut short: it ended before the instrument finished it (the link was lost, the
// program closed, the instrument did not answer a stop). Its samples are kept, but its values
// are not those of a whole measurement, so whatever shows the trace says that it was cut.
//
// The trace file has no field for it: a cut recording is saved under a name that says so,
// "<name>_прервана_<arrived>_из_<expected>.txt" ("<name>_прервана_<arrived>.txt" when the
// instrument announced no count), and a file so named is read as a cut recording again.
struct TraceCut
{
    // The samples (points of a contour) that arrived.
    int arrived = 0;
    // The samples the instrument announced (a profilometer's sample block); 0 when it announced
    // none (a contour trace).
    int expected = 0;

    bool operator==(const TraceCut &other) const
    {
        return arrived == other.arrived && expected == other.expected;
    }
};

// path with the cut's mark before its suffix: "a/b.txt" -> "a/b_прервана_499_из_1000.txt".
QString cutTracePath(const QString &path, const TraceCut &cut);
// The cut that a file's name tells (a name cutTracePath made, in any folder); none for another
// name.
std::optional<TraceCut> cutOfTracePath(const QString &path);
// For the user: "прервана: 499 из 1000" (or "прервана: 499").
QString cutShortText(const TraceCut &cut);
// For the user: "отсчётов получено: 499 из 1000", or "точек получено: 37" for a contour trace.
QString cutCountText(const TraceCut &cut, bool contour);
