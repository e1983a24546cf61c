#!/usr/bin/env python3
"""Makes the example files a new user opens first.

Every file is made here from a surface of known shape, so the values the program shows for it
are known before it is opened (README, "First steps"); the tests open each file through the
program's window and check those values. The output is the same on every run and every machine:
only arithmetic and fixed-width number formats go into it. scripts/run.sh makes the files in
examples/ beside this script; they are not kept in the repository (the long profile alone is
some 20 MB). To make them elsewhere:

    python3 examples/make_examples.py [FOLDER]

The files, all in the program's own formats (heights and X in micrometres in the trace files,
millimetres in the drawing):

profile-family.txt     a profilometer trace with two additional traces, 5.6 mm each (two cut-offs
                       of 2.5 mm and seven of 0.8 mm), a point every 0.5 um, recorded with the
                       0.8 mm cut-off. Each is a sine of 80 um wavelength on a slope of 0.2 um/mm:
                       the roughness filter keeps the sine and takes the slope, so Ra is the sine's
                       2A/pi: 1.0 um (the main trace), 0.8 and 1.2 um, less the few tenths of a
                       per cent that each sampling length's own mean line takes off a sine.
profile-long.txt       one trace of 10^6 points, 40 mm, a point every 0.04 um: the same sine
                       (Ra 0.5 um) on a slope, for the thinned plot.
shaft-contour.txt      a contourograph trace of the upper edge of a turned shaft (shaft.dxf),
                       traced with a 20 um tip: the file holds the path of the tip's centre, from
                       which the program takes off the tip again. The shaft lies 12 mm higher and
                       1.5 mm further along than in its drawing.
shaft.dxf              the drawing the shaft was turned from: a land 4 mm high from x = 0 to 6 mm, a
                       45 degree chamfer up to the collar 5 mm high (x = 7 to 14 mm), a groove of
                       1.5 mm radius, the collar again (x = 17 to 22 mm), a 60 degree taper down
                       to the land 4 mm high to x = 30 mm. The step between land and collar is
                       1.000 mm.
roughness-contour.txt  a contour measured with the roughness sensor (CONTOURPROF): 4 mm of a taper
                       of slope 0.02 with a sine of 100 um wavelength; the sensor's heights times
                       the roughness ratio (6.2) give Ra 1.08 um, where the program's correction
                       of the sensor is 1 (less what the mean lines take off, some 2 % over a
                       stretch of two cut-offs).
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATE = "15-01-2025 10:00:00"
OPERATOR = "Пример"

# --- profiles ------------------------------------------------------------------------------------

WAVELENGTH_UM = 80.0
SLOPE_UM_PER_UM = 0.0002


def sine_amplitude(ra_um):
    """The amplitude of a sine whose Ra (mean absolute deviation) is ra_um: Ra = 2A/pi."""
    return ra_um * math.pi / 2.0


def profile_rows(points, step_um, ra_um, phase):
    amplitude = sine_amplitude(ra_um)
    rows = []
    for i in range(points):
        x = i * step_um
        y = SLOPE_UM_PER_UM * x + amplitude * math.sin(2.0 * math.pi * x / WAVELENGTH_UM + phase)
        rows.append("%.2f\t%.5f\t\n" % (x, y))
    return rows


def profile_header(kind, cut_off_um):
    return ("trace_type:%s\nspeed:0.5\nfilter:%d\ncontroler_name:%s\ncreation_date:%s\n"
            % (kind, cut_off_um, OPERATOR, DATE))


def write_profile_family(path):
    points = 11201  # 5.6 mm at 0.5 um
    traces = [(1.0, 0.0), (0.8, 1.1), (1.2, 2.3)]  # (Ra, phase): main trace first
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        for index, (ra, phase) in enumerate(traces):
            if index == 0:
                out.write(profile_header("PROFILE", 800))
                out.write("addittional_trace_count:%d\n" % (len(traces) - 1))
            else:
                out.write(profile_header("ADDITIONAL_TRACE", 800))
            out.write("point_count:%d\n" % points)
            out.writelines(profile_rows(points, 0.5, ra, phase))


def write_long_profile(path):
    points = 1000000  # 40 mm at 0.04 um
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write(profile_header("PROFILE", 800))
        out.write("addittional_trace_count:0\npoint_count:%d\n" % points)
        amplitude = sine_amplitude(0.5)
        chunk = []
        for i in range(points):
            x = i * 0.04
            y = SLOPE_UM_PER_UM * x + amplitude * math.sin(2.0 * math.pi * x / WAVELENGTH_UM)
            chunk.append("%.2f\t%.5f\t\n" % (x, y))
            if len(chunk) == 65536:
                out.writelines(chunk)
                chunk = []
        out.writelines(chunk)


# --- the turned shaft ----------------------------------------------------------------------------

TIP_UM = 20.0
SHIFT_X_MM = 1.5
SHIFT_Y_MM = 12.0
TAPER_END_MM = 22.0 + 1.0 / math.tan(math.radians(60.0))

# The upper edge of the shaft in its drawing (millimetres), left to right: lines (x1, y1, x2, y2)
# and arcs (centre x, centre y, radius, start degrees, end degrees; counter-clockwise, as DXF
# writes them).
SHAFT_LINES = [
    (0.0, 4.0, 6.0, 4.0),
    (6.0, 4.0, 7.0, 5.0),
    (7.0, 5.0, 14.0, 5.0),
    (17.0, 5.0, 22.0, 5.0),
    (22.0, 5.0, TAPER_END_MM, 4.0),
    (TAPER_END_MM, 4.0, 30.0, 4.0),
]
SHAFT_ARCS = [(15.5, 5.0, 1.5, 180.0, 360.0)]  # the groove: the lower half of the circle


def line_reach(x, line, r):
    """The highest point at x of the disc of radius r rolled along the segment: the upper edge
    of the segment dilated by the disc, or None where it does not reach x."""
    x1, y1, x2, y2 = line
    best = None
    for px, py in ((x1, y1), (x2, y2)):
        if abs(x - px) <= r:
            v = py + math.sqrt(r * r - (x - px) ** 2)
            best = v if best is None else max(best, v)
    dx, dy = x2 - x1, y2 - y1
    length = math.hypot(dx, dy)
    nx, ny = -dy / length, dx / length  # the upward normal of a segment drawn left to right
    ax, bx = x1 + r * nx, x2 + r * nx
    if min(ax, bx) <= x <= max(ax, bx) and ax != bx:
        t = (x - ax) / (bx - ax)
        v = y1 + r * ny + t * dy
        best = v if best is None else max(best, v)
    return best


def groove_reach(x, arc, r):
    """The same for the groove: the lower half of a circle, concave upwards; the disc's centre
    runs on the circle of radius R - r inside it and on circles about the groove's edges."""
    cx, cy, radius = arc[0], arc[1], arc[2]
    best = None
    for px in (cx - radius, cx + radius):
        if abs(x - px) <= r:
            v = cy + math.sqrt(r * r - (x - px) ** 2)
            best = v if best is None else max(best, v)
    inner = radius - r
    if abs(x - cx) <= inner:
        v = cy - math.sqrt(inner * inner - (x - cx) ** 2)
        best = v if best is None else max(best, v)
    return best


def shaft_tip_centre(x_mm, r_mm):
    values = [line_reach(x_mm, line, r_mm) for line in SHAFT_LINES]
    values += [groove_reach(x_mm, arc, r_mm) for arc in SHAFT_ARCS]
    values = [v for v in values if v is not None]
    return max(values)


def contour_header(kind, tip_um, mode):
    return ("trace_type:%s\nneedle_pressing:d\ntool_head_radius_down:%g\ntool_head_radius_up:%g\n"
            "double_sided_probe_high:22\nneedle_bias:0\nrack_perpendicular:0\n"
            "x_axis_compression_ratio:1\ny_axis_compression_ratio:1\n"
            "displacement_coefficient:0\nroughness_ratio:6.2\nmeasurement_mode:%d\n"
            "controler_name:%s\ncreation_date:%s\n" % (kind, tip_um, tip_um, mode, OPERATOR, DATE))


def write_shaft_contour(path):
    step_um = 2.0
    points = 15001  # 0 to 30 mm of the drawing
    r_mm = TIP_UM / 1000.0
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write(contour_header("CONTOUR", TIP_UM, 0))
        out.write("point_count:%d\n" % points)
        for i in range(points):
            x_mm = i * step_um / 1000.0
            centre_mm = shaft_tip_centre(x_mm, r_mm)
            # X and the probe's height in micrometres; the console stands at 0.
            out.write("%.3f\t%.4f\t0\t\n"
                      % ((x_mm + SHIFT_X_MM) * 1000.0, (centre_mm + SHIFT_Y_MM) * 1000.0))


def dxf_group(code, value):
    return "%3d\n%s\n" % (code, value)


def write_shaft_drawing(path):
    text = dxf_group(0, "SECTION") + dxf_group(2, "HEADER")
    text += dxf_group(9, "$INSUNITS") + dxf_group(70, 4) + dxf_group(0, "ENDSEC")
    text += dxf_group(0, "SECTION") + dxf_group(2, "ENTITIES")
    for x1, y1, x2, y2 in SHAFT_LINES:
        text += dxf_group(0, "LINE") + dxf_group(100, "AcDbEntity") + dxf_group(8, "Contour")
        text += dxf_group(100, "AcDbLine")
        text += dxf_group(10, "%.6f" % x1) + dxf_group(20, "%.6f" % y1) + dxf_group(30, "0.0")
        text += dxf_group(11, "%.6f" % x2) + dxf_group(21, "%.6f" % y2) + dxf_group(31, "0.0")
    for cx, cy, radius, start, end in SHAFT_ARCS:
        text += dxf_group(0, "ARC") + dxf_group(100, "AcDbEntity") + dxf_group(8, "Contour")
        text += dxf_group(100, "AcDbCircle")
        text += dxf_group(10, "%.6f" % cx) + dxf_group(20, "%.6f" % cy) + dxf_group(30, "0.0")
        text += dxf_group(40, "%.6f" % radius) + dxf_group(100, "AcDbArc")
        text += dxf_group(50, "%.6f" % start) + dxf_group(51, "%.6f" % end)
    text += dxf_group(0, "ENDSEC") + dxf_group(0, "EOF")
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write(text)


# --- the contour of the roughness sensor ---------------------------------------------------------

ROUGHNESS_RATIO = 6.2
CONTOUR_RA_UM = 1.08  # where the program's Ra correction of the sensor is 1
SENSOR_TIP_UM = 2.0
TAPER = 0.02
ROUGH_WAVELENGTH_UM = 100.0


def write_roughness_contour(path):
    # The sensor's heights: Ra 1.08 / 6.2 um, so that times the roughness ratio it is 1.08 um.
    amplitude = sine_amplitude(CONTOUR_RA_UM / ROUGHNESS_RATIO)
    k = 2.0 * math.pi / ROUGH_WAVELENGTH_UM

    def surface(u):
        return TAPER * u + amplitude * math.sin(k * u)

    def slope(u):
        return TAPER + amplitude * k * math.cos(k * u)

    step_um = 0.5
    points = 8001  # 4 mm
    r = SENSOR_TIP_UM
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write(contour_header("CONTOURPROF", SENSOR_TIP_UM, 2))
        out.write("point_count:%d\n" % points)
        for i in range(points):
            x = i * step_um
            # The tip's centre over x touches the surface at u, where the surface's normal
            # passes through the centre: x = u - r s'(u) / sqrt(1 + s'(u)^2).
            u = x
            for _ in range(8):
                s1 = slope(u)
                root = math.sqrt(1.0 + s1 * s1)
                f = u - r * s1 / root - x
                s2 = -amplitude * k * k * math.sin(k * u)
                u -= f / (1.0 - r * s2 / (root * root * root))
            s1 = slope(u)
            centre = surface(u) + r / math.sqrt(1.0 + s1 * s1)
            # The roughness sensor's reading goes where the console's height goes, in
            # nanometres; the probe's column stays 0, as the instrument records it.
            out.write("%.2f\t0\t%.1f\t\n" % (x, centre * 1000.0))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else HERE
    os.makedirs(folder, exist_ok=True)
    write_profile_family(os.path.join(folder, "profile-family.txt"))
    write_long_profile(os.path.join(folder, "profile-long.txt"))
    write_shaft_contour(os.path.join(folder, "shaft-contour.txt"))
    write_shaft_drawing(os.path.join(folder, "shaft.dxf"))
    write_roughness_contour(os.path.join(folder, "roughness-contour.txt"))
    print("Example files written to " + os.path.abspath(folder))


if __name__ == "__main__":
    main()
