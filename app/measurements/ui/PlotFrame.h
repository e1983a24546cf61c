#pragma once

#include "measurements/Geometry.h"

#include <QObject>
#include <QString>

class QCustomPlot;

// The frame of one contour plot: the display unit in which its lengths are drawn and measured,
// and the levelling that has turned the part on it. A contour tab keeps either here and nowhere
// else: the window draws its traces through fromTrace(), the measurements read the unit and the
// levelling when they compute and write, and whoever changes the frame gets back the change of
// the plot plane (a PlotTransform) that moves everything drawn before it.
//
// Trace data are in micrometres; the levelling is kept in millimetres, so that it holds in every
// display unit.
class PlotFrame : public QObject
{
    Q_OBJECT

public:
    // The frame of the plot, made with it on first use (a child of the plot, so it lives as long
    // as the plot) in the display unit of the settings at that time, unlevelled. Null for no
    // plot.
    static PlotFrame *of(QCustomPlot *plot);
    // The frame of what is drawn on no plot: millimetres, unlevelled, never changed.
    static const PlotFrame &unframed();

    // The display unit, as the setting view/axis_unit numbers it.
    int unit() const { return m_unit; }
    // Its name: "мм", "мкм", "нм".
    QString unitText() const;
    double unitsPerMillimetre() const;
    double unitsPerMicrometre() const;
    double micrometresPerUnit() const;
    // Draws and measures in another display unit: the change of the plot plane that takes what
    // is drawn in the old unit into the new one. The unit in use and a unit the program does not
    // know change nothing (the identity).
    PlotTransform setUnit(int unit);

    // The turn of the part by all the levellings since the tab opened or since their reset, in
    // radians (a positive angle turns +x towards +y).
    double levellingAngle() const { return m_levelling.angle; }
    // The motion of those levellings in the display unit: an unlevelled plot point to where it
    // is drawn now.
    RigidTransform levelling() const;
    bool isLevelled() const { return !m_levelling.isIdentity(); }
    // A levelling turns the part by angle about (cx, cy) (display unit), as rotatePoint turns a
    // point: that change of the plot plane.
    PlotTransform level(float cx, float cy, float angle);
    // The levellings undone: the change of the plot plane that takes everything back.
    PlotTransform resetLevelling();

    // Where trace data (micrometres) are drawn: in the display unit, levelled.
    PlotTransform fromTrace() const;
    // Changes with every change of the unit or the levelling: points drawn through fromTrace()
    // at one revision lie where the frame draws them while it stays.
    quint64 revision() const { return m_revision; }

private:
    explicit PlotFrame(QObject *parent, int unit);

    int m_unit = 0;
    quint64 m_revision = 0;
    RigidTransform m_levelling; // in millimetres
};
