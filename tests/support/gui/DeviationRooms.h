#pragma once

#include "measurements/ui/ErrorGraph.h"
#include "measurements/ui/ErrorMeasurement.h"
#include "plot/AdaptiveCurve.h"

#include <QRectF>
#include <QString>
#include <QVector>

namespace testsupport {

// What a deviation measurement draws, in pixels of its plot: its band (the box of its graph's
// curve), its value label and the shown numbers of its scale.
inline QVector<QRectF> deviationDrawing(const ErrorMeasurement *m)
{
    QVector<QRectF> rects;
    auto rectOf = [](const QCPItemText *text) {
        return QRectF(text->topLeft->pixelPosition(), text->bottomRight->pixelPosition())
            .normalized();
    };
    const AdaptiveCurve *curve = m->deviationGraph()->curve();
    const QCPAxis *x = curve->keyAxis();
    const QCPAxis *y = curve->valueAxis();
    QRectF band;
    for (const QCPCurveData &d : *curve->data()) {
        const QRectF p(QPointF(x->coordToPixel(d.key), y->coordToPixel(d.value)), QSizeF(1, 1));
        band = band.isNull() ? p : band.united(p);
    }
    rects << band << rectOf(m->valueLabel());
    for (const QCPItemText *text : m->deviationGraph()->labels()) {
        if (text->visible())
            rects << rectOf(text);
    }
    return rects;
}

// Where the drawings of two of the measurements meet; empty when each keeps to itself.
inline QString deviationDrawingsMeet(const QVector<ErrorMeasurement *> &measurements)
{
    for (int i = 0; i < measurements.size(); ++i) {
        for (int j = i + 1; j < measurements.size(); ++j) {
            for (const QRectF &a : deviationDrawing(measurements.at(i))) {
                for (const QRectF &b : deviationDrawing(measurements.at(j))) {
                    if (a.intersects(b))
                        return QStringLiteral("graphs %1 and %2 meet at pixel (%3, %4)")
                            .arg(i)
                            .arg(j)
                            .arg(b.x())
                            .arg(b.y());
                }
            }
        }
    }
    return QString();
}

} // namespace testsupport
