/*
 * Measures how far points stray from their total-least-squares line through the centroid, as the
 * width between the extreme perpendicular distances.
 */
#include "support/ReferenceFits.h"

#include <algorithm>
#include <cmath>

namespace testsupport {

double lineDeviationOf(const QVector<double> &xs, const QVector<double> &ys)
{
    double mx = 0.0;
    double my = 0.0;
    for (int i = 0; i < xs.size(); ++i) {
        mx += xs.at(i);
        my += ys.at(i);
    }
    mx /= xs.size();
    my /= ys.size();
    double sxx = 0.0;
    double syy = 0.0;
    double sxy = 0.0;
    for (int i = 0; i < xs.size(); ++i) {
        sxx += (xs.at(i) - mx) * (xs.at(i) - mx);
        syy += (ys.at(i) - my) * (ys.at(i) - my);
        sxy += (xs.at(i) - mx) * (ys.at(i) - my);
    }
    // The principal-axis angle of the scatter is half of atan2(2·sxy, sxx−syy); for points on y =
    // x, sxx equals syy, which gives 45 degrees.
    const double angle = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
    double lo = 1e300;
    double hi = -1e300;
    for (int i = 0; i < xs.size(); ++i) {
        // Signed distance of each point from the fitted line; distances of −0.1 and 0.2 give a
        // deviation of 0.3.
        const double r = (ys.at(i) - my) * std::cos(angle) - (xs.at(i) - mx) * std::sin(angle);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    return hi - lo;
}

} // namespace testsupport
