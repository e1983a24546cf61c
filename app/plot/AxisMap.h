#pragma once

#include <qcustomplot.h>

// Linear coordinate-to-pixel conversion of an axis, with the library's own arithmetic so that
// the pixels are the ones the library computes (QCPAxis::coordToPixel), without a call per
// point: for walks over every point of a long trace. Valid while the axis keeps its range and
// its rect; for a linear axis only.
struct AxisMap
{
    double lower, upper, size, length, origin;
    bool reversed, vertical;

    explicit AxisMap(const QCPAxis *axis)
        : lower(axis->range().lower)
        , upper(axis->range().upper)
        , size(axis->range().size())
        , length(axis->orientation() == Qt::Horizontal ? axis->axisRect()->width()
                                                       : axis->axisRect()->height())
        , origin(axis->orientation() == Qt::Horizontal ? axis->axisRect()->left()
                                                       : axis->axisRect()->bottom())
        , reversed(axis->rangeReversed())
        , vertical(axis->orientation() == Qt::Vertical)
    { }

    double operator()(double v) const
    {
        const double t = reversed ? upper - v : v - lower;
        return vertical ? origin - t / size * length : t / size * length + origin;
    }
};
