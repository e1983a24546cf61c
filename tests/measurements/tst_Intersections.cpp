/*
 * Tests the intersection routines for circles, lines y = k·x + b, vertical lines and steep lines x
 * = k·y + b, using Qt Test's data-driven slots. Each *_data slot adds rows of shapes with their
 * expected points. The matching slot fetches one row, calls the routines and passes the result to
 * comparePoints, which needs the same count, the same order, and each coordinate within 1e-12.
 * Touching, missing, coincident, NaN and infinite inputs are tested alongside proper crossings.
 */
#include "measurements/Intersections.h"
#include "support/TestSupport.h"

#include <cmath>

// These let QTest columns and QFETCH carry the shape types through QVariant.
Q_DECLARE_METATYPE(CircleShape)
Q_DECLARE_METATYPE(LineShape)

namespace {

using Points = QList<QPointF>;

// Points are matched index by index, so the order a routine returns is part of what is tested, not
// only the set of points.
void comparePoints(const Points &actual, const Points &expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        COMPARE_TOL(actual[i].x(), expected[i].x(), 1e-12, 1e-12);
        COMPARE_TOL(actual[i].y(), expected[i].y(), 1e-12, 1e-12);
    }
}

const double kNaN = std::nan("");
const double kInf = HUGE_VAL;

} // namespace

class tst_Intersections : public QObject
{
    Q_OBJECT

private slots:
    void circles_data();
    void circles();
    void lineAndCircle_data();
    void lineAndCircle();
    void verticalAndCircle_data();
    void verticalAndCircle();
    void lines_data();
    void lines();
    void steepLines_data();
    void steepLines();
};

// Crossing circles (0,0,5) and (8,0,5) meet at x = (25 − 25 + 64)/16 = 4, where y = ±√(25 − 16) =
// ±3. Swapping the circles reverses the order of the two points.
void tst_Intersections::circles_data()
{
    QTest::addColumn<CircleShape>("a");
    QTest::addColumn<CircleShape>("b");
    QTest::addColumn<Points>("expected");
    QTest::newRow("crossing") << CircleShape {0, 0, 5} << CircleShape {8, 0, 5}
                              << Points {{4, -3}, {4, 3}};
    QTest::newRow("crossing, swapped")
        << CircleShape {8, 0, 5} << CircleShape {0, 0, 5} << Points {{4, 3}, {4, -3}};
    // A touch gives one point, not two equal ones. Outside, the distance 10 equals 5 + 5; inside,
    // the distance 2 equals 5 − 3.
    QTest::newRow("touching outside")
        << CircleShape {0, 0, 5} << CircleShape {10, 0, 5} << Points {{5, 0}};
    QTest::newRow("touching inside")
        << CircleShape {0, 0, 5} << CircleShape {0, 2, 3} << Points {{0, 5}};
    // 0.1 + 0.2 is not 0.3 in binary: the circles touch up to rounding.
    QTest::newRow("touching up to rounding")
        << CircleShape {0, 0, 0.1} << CircleShape {0.3, 0, 0.2} << Points {{0.1, 0}};
    // No points when the distance 11 exceeds 5 + 5, or when the distance 1 is below the radius
    // difference 5 − 2 = 3.
    QTest::newRow("far apart") << CircleShape {0, 0, 5} << CircleShape {11, 0, 5} << Points {};
    QTest::newRow("one inside the other")
        << CircleShape {0, 0, 5} << CircleShape {1, 0, 2} << Points {};
    // Equal concentric circles share every point, yet the expected result is empty.
    QTest::newRow("concentric, equal")
        << CircleShape {1, 1, 2} << CircleShape {1, 1, 2} << Points {};
    QTest::newRow("concentric, unequal")
        << CircleShape {1, 1, 2} << CircleShape {1, 1, 3} << Points {};
    QTest::newRow("radius not a number")
        << CircleShape {0, 0, kNaN} << CircleShape {8, 0, 5} << Points {};
    QTest::newRow("centre infinite")
        << CircleShape {0, 0, 5} << CircleShape {kInf, 0, 5} << Points {};
}

void tst_Intersections::circles()
{
    QFETCH(CircleShape, a);
    QFETCH(CircleShape, b);
    QFETCH(Points, expected);
    comparePoints(intersectCircles(a, b), expected);
}

void tst_Intersections::lineAndCircle_data()
{
    QTest::addColumn<LineShape>("line");
    QTest::addColumn<CircleShape>("circle");
    QTest::addColumn<Points>("expected");
    // h is the coordinate of the unit circle's points at 45°, where y = ±x meets it.
    const double h = std::sqrt(0.5);
    // Line y = 2 through the centre (1, 2) with radius 3 gives x = 1 ± 3. The smaller x comes
    // first.
    QTest::newRow("through the centre")
        << LineShape {0, 2} << CircleShape {1, 2, 3} << Points {{-2, 2}, {4, 2}};
    QTest::newRow("oblique") << LineShape {1, 0} << CircleShape {0, 0, 1}
                             << Points {{-h, -h}, {h, h}};
    QTest::newRow("tangent, exact") << LineShape {0, 5} << CircleShape {0, 0, 5} << Points {{0, 5}};
    // The tangent y = x + √2 to the unit circle: the rounded √2 leaves the discriminant a hair
    // below zero.
    QTest::newRow("tangent up to rounding")
        << LineShape {1, std::sqrt(2.0)} << CircleShape {0, 0, 1} << Points {{-h, h}};
    QTest::newRow("passing by") << LineShape {0, 5.1} << CircleShape {0, 0, 5} << Points {};
    // Far from the origin in nanometres: centring keeps the crossing exact.
    QTest::newRow("far away, nm") << LineShape {0, 2e9 + 3e5} << CircleShape {1e9, 2e9, 5e5}
                                  << Points {{1e9 - 4e5, 2e9 + 3e5}, {1e9 + 4e5, 2e9 + 3e5}};
    QTest::newRow("slope not a number")
        << LineShape {kNaN, 0} << CircleShape {0, 0, 1} << Points {};
    QTest::newRow("radius infinite") << LineShape {0, 0} << CircleShape {0, 0, kInf} << Points {};
}

void tst_Intersections::lineAndCircle()
{
    QFETCH(LineShape, line);
    QFETCH(CircleShape, circle);
    QFETCH(Points, expected);
    comparePoints(intersectLineAndCircle(line, circle), expected);
}

void tst_Intersections::verticalAndCircle_data()
{
    QTest::addColumn<double>("xv");
    QTest::addColumn<CircleShape>("circle");
    QTest::addColumn<Points>("expected");
    // For a vertical line the upper point comes first: x = 1 through (1, 2) with radius 3 gives y
    // = 5, then y = −1.
    QTest::newRow("through the centre") << 1.0 << CircleShape {1, 2, 3} << Points {{1, 5}, {1, -1}};
    QTest::newRow("off centre") << 4.0 << CircleShape {0, 0, 5} << Points {{4, 3}, {4, -3}};
    // −4 and 6 are the centre's x of 1 minus and plus the radius 5, so each touches in one point.
    // 6.5 misses.
    QTest::newRow("touching left") << -4.0 << CircleShape {1, 2, 5} << Points {{-4, 2}};
    QTest::newRow("touching right") << 6.0 << CircleShape {1, 2, 5} << Points {{6, 2}};
    QTest::newRow("passing by") << 6.5 << CircleShape {1, 2, 5} << Points {};
    QTest::newRow("x not a number") << kNaN << CircleShape {1, 2, 5} << Points {};
}

void tst_Intersections::verticalAndCircle()
{
    QFETCH(double, xv);
    QFETCH(CircleShape, circle);
    QFETCH(Points, expected);
    // The same row also runs through the steep routine with LineShape {0, xv}, which is x = 0·y +
    // xv.
    comparePoints(intersectVerticalAndCircle(xv, circle), expected);
    // A steep line that is not turned is the vertical line.
    comparePoints(intersectSteepAndCircle(LineShape {0, xv}, circle), expected);
}

void tst_Intersections::lines_data()
{
    QTest::addColumn<LineShape>("a");
    QTest::addColumn<LineShape>("b");
    QTest::addColumn<Points>("expected");
    QTest::addColumn<double>("xv");
    // This column is b's crossing with the vertical line x = xv. It lets parallel and identical
    // rows still yield one point.
    QTest::addColumn<Points>("withVertical"); // b crossing the vertical line x = xv
    // y = 2x + 1 meets y = 5 at x = 2. The vertical x = 3 meets y = 5 at (3, 5).
    QTest::newRow("crossing") << LineShape {2, 1} << LineShape {0, 5} << Points {{2, 5}} << 3.0
                              << Points {{3, 5}};
    // Parallel and identical lines both expect nothing. The vertical x = −1 still cuts y = 0.5x −
    // 2 at y = −2.5.
    QTest::newRow("parallel") << LineShape {0.5, 1} << LineShape {0.5, -2} << Points {} << -1.0
                              << Points {{-1, -2.5}};
    QTest::newRow("identical") << LineShape {-3, 1} << LineShape {-3, 1} << Points {} << 0.0
                               << Points {{0, 1}};
    QTest::newRow("offset not a number")
        << LineShape {1, 0} << LineShape {2, kNaN} << Points {} << 1.0 << Points {};
    // The lines meet at the origin, but the vertical line at infinite x yields nothing.
    QTest::newRow("vertical line not a number")
        << LineShape {1, 0} << LineShape {2, 0} << Points {{0, 0}} << kInf << Points {};
}

void tst_Intersections::lines()
{
    QFETCH(LineShape, a);
    QFETCH(LineShape, b);
    QFETCH(Points, expected);
    QFETCH(double, xv);
    QFETCH(Points, withVertical);
    // Both argument orders must give the same point.
    comparePoints(intersectLineAndLine(a, b), expected);
    comparePoints(intersectLineAndLine(b, a), expected);
    comparePoints(intersectVerticalAndLine(xv, b), withVertical);
    comparePoints(intersectSteepAndLine(LineShape {0, xv}, b), withVertical);
}

// A vertical line turned from the vertical, x = k·y + b, crossing a line and a circle.
void tst_Intersections::steepLines_data()
{
    QTest::addColumn<LineShape>("steep");
    QTest::addColumn<LineShape>("line");
    QTest::addColumn<Points>("withLine");
    QTest::addColumn<CircleShape>("circle");
    QTest::addColumn<Points>("withCircle"); // the upper point first
    // Through (2, 2) and (0, -2), a circle about their middle through both.
    QTest::newRow("leaning right")
        << LineShape {0.5, 1} << LineShape {0, 2} << Points {{2, 2}}
        << CircleShape {1, 0, std::sqrt(5.0)} << Points {{2, 2}, {0, -2}};
    // Through (2, 2), where the circle about (3, 2.5) touches it.
    QTest::newRow("leaning left, touching")
        << LineShape {-0.5, 3} << LineShape {2, -1} << Points {{1.75, 2.5}}
        << CircleShape {3, 2.5, std::sqrt(1.25)} << Points {{2, 2}};
    // y = 2x is x = 0.5y, the same steep slope, so the lines are parallel. The circle of radius
    // 0.1 lies 1/√1.25 ≈ 0.89 from the steep line.
    QTest::newRow("parallel to the line") << LineShape {0.5, 1} << LineShape {2, 0} << Points {}
                                          << CircleShape {0, 0, 0.1} << Points {};
    // x = y meets y = −x + 4 at (2, 2), and meets the circle of radius √2 at (±1, ±1).
    QTest::newRow("the diagonal") << LineShape {1, 0} << LineShape {-1, 4} << Points {{2, 2}}
                                  << CircleShape {0, 0, std::sqrt(2.0)}
                                  << Points {{1, 1}, {-1, -1}};
    QTest::newRow("slope not a number") << LineShape {kNaN, 0} << LineShape {0, 1} << Points {}
                                        << CircleShape {0, 0, 1} << Points {};
}

void tst_Intersections::steepLines()
{
    QFETCH(LineShape, steep);
    QFETCH(LineShape, line);
    QFETCH(Points, withLine);
    QFETCH(CircleShape, circle);
    QFETCH(Points, withCircle);
    comparePoints(intersectSteepAndLine(steep, line), withLine);
    comparePoints(intersectSteepAndCircle(steep, circle), withCircle);
}

// The tests need no QApplication, so the appless main runs them.
QTEST_APPLESS_MAIN(tst_Intersections)
#include "tst_Intersections.moc"
