#pragma once

#include <QVector>

namespace testsupport {

// The peak-to-valley of the perpendicular distances of the points (xs[i], ys[i]) from their
// total-least-squares line, taken from the points' moments: a deviation from a line computed
// apart from the program.
double lineDeviationOf(const QVector<double> &xs, const QVector<double> &ys);

} // namespace testsupport
