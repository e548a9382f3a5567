// sor_curve_bits_test.cpp -- the frame's fit, several segments a register, against the one-segment-at-a-time
// fit that the files print, bit for bit but for the sign and payload of a NaN.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sor_curve.h"

namespace {

std::uint64_t bitsOf(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double fromBits(std::uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

std::string hexBits(double v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bitsOf(v)));
    return text;
}

// Every coefficient and knot with the same bits, the signs of zeros included. A NaN matches any NaN:
// where two NaNs of opposite signs meet in a sum or a product, x86 passes on the first operand's, and
// which operand comes first is the compiler's choice, which differs between the two fits.
bool sameValue(double a, double b) { return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b)); }

::testing::AssertionResult sameCurve(const SorCurve& expected, const SorCurve& actual) {
    if (expected.segmentCount != actual.segmentCount) return ::testing::AssertionFailure() << "segment count";
    if (expected.knots.size() != actual.knots.size() || expected.coefficients.size() != actual.coefficients.size())
        return ::testing::AssertionFailure() << "sizes";
    for (std::size_t k = 0; k < expected.knots.size(); ++k)
        if (bitsOf(expected.knots[k]) != bitsOf(actual.knots[k])) return ::testing::AssertionFailure() << "knot " << k;
    for (std::size_t k = 0; k < expected.coefficients.size(); ++k)
        if (!sameValue(expected.coefficients[k], actual.coefficients[k]))
            return ::testing::AssertionFailure()
                   << "coefficient " << k << ": " << expected.coefficients[k] << " (0x"
                   << hexBits(expected.coefficients[k]) << ") against " << actual.coefficients[k] << " (0x"
                   << hexBits(actual.coefficients[k]) << ")";
    return ::testing::AssertionSuccess();
}

// Splines as random as a user's and worse: ties, heights out of order, both zeros, NaNs of either sign and
// other payloads, infinities, negative radii (whose square roots are NaN), tiny and huge numbers; lengths
// from one point to past the fit's stack buffer, odd and even segment counts alike.
ControlSpline randomSpline(std::mt19937_64& random, int points) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double kOdd[] = {0.0,
                           -0.0,
                           std::numeric_limits<double>::quiet_NaN(),
                           fromBits(0xfff8000000000000u),
                           fromBits(0x7ff8000000000123u),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::denorm_min(),
                           1e-300,
                           1e300,
                           -1.0};
    auto odd = [&] { return kOdd[random() % (sizeof kOdd / sizeof kOdd[0])]; };
    double oddShare = unit(random) < 0.5 ? 0.0 : unit(random) * 0.2;
    bool sorted = unit(random) < 0.6;
    // Some splines lie on the axis, their radii zeros of either sign: each coefficient is then a sum of
    // zeros, whose sign every lane must keep as the plain fit does.
    bool onAxis = unit(random) < 0.1;
    ControlSpline spline(points);
    double y = unit(random) * 4.0 - 2.0;
    for (int k = 0; k < points; ++k) {
        if (sorted) {
            if (unit(random) > 0.15) y += unit(random) * 0.2;  // otherwise a tie with the point below
        } else {
            y = unit(random) < 0.15 ? y : unit(random) * 4.0 - 2.0;
        }
        spline[k].y = unit(random) < oddShare ? odd() : y;
        spline[k].x = unit(random) < oddShare ? odd() : (unit(random) < 0.1 ? -unit(random) : unit(random) * 3.0);
        if (onAxis) spline[k].x = random() % 2 != 0 ? -0.0 : 0.0;
    }
    return spline;
}

TEST(SorCurveBits, LaneFitEqualsTheOneSegmentAtATimeFitOnRandomSplines) {
    std::mt19937_64 random(20270103);
    // Past every register width (2, 4, 8 segments) and the values' stack buffer, odd and even counts alike.
    int lengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17, 33, 64, 65, 255, 256, 257, 258, 600, 601};
    for (int round = 0; round < 20000; ++round) {
        int points =
            round < 4800 ? lengths[round % (sizeof lengths / sizeof lengths[0])] : 1 + static_cast<int>(random() % 80);
        ControlSpline spline = randomSpline(random, points);
        for (bool useSquareRoot : {false, true})
            ASSERT_TRUE(sameCurve(buildSorCurve(spline, useSquareRoot), buildSorCurveLanes(spline, useSquareRoot)))
                << "round " << round << (useSquareRoot ? ", square roots" : "");
    }
}

// Two neighbouring heights where the lane fit's shorter sums are tested or give way to the full ones:
// at and just past the largest height they allow (2^64), heights whose cubes or squares are infinite (where
// a product left out would be a NaN, not a zero), equal heights and both zeros (determinant zero),
// heights a few units in the last place apart, and differences so small that the determinant
// underflows. Each pair goes into every place of splines long enough for each register width.
struct HeightPair {
    const char* name;
    double low;
    double high;
};

TEST(SorCurveBits, LaneFitEqualsTheOneSegmentAtATimeFitAroundItsShortcut) {
    const double guard = 0x1p64;
    const HeightPair pairs[] = {
        {"at the largest height", std::nextafter(guard, 0.0), guard},
        {"across the largest heights", -guard, guard},
        {"just past the largest height", guard, std::nextafter(guard, 1e300)},
        {"cubes past the largest number", 1e110, 2e110},
        {"squares past it", 1e160, 2e160},
        {"equal", 0.5, 0.5},
        {"both zeros", -0.0, 0.0},
        {"one unit in the last place apart", 1.0, std::nextafter(1.0, 2.0)},
        {"three units apart", 0.75, 0.75 + 3 * 0x1p-53},
        {"determinant below the smallest number", 1e-160, 2e-160},
        {"determinant among the subnormals", 1e-78, 1.5e-78},
        {"reciprocal of the determinant past the largest number", 1e-77, 3e-77},
    };
    for (const HeightPair& pair : pairs)
        for (int points : {4, 5, 6, 7, 9, 10, 12, 13, 17, 20}) {
            for (int at = 0; at + 1 < points; ++at) {
                ControlSpline spline(points);
                for (int k = 0; k < points; ++k) spline[k] = {0.2 + 0.1 * (k % 3), -1.0 + 0.25 * k};
                spline[at].y = pair.low;
                spline[at + 1].y = pair.high;
                for (bool useSquareRoot : {false, true})
                    ASSERT_TRUE(
                        sameCurve(buildSorCurve(spline, useSquareRoot), buildSorCurveLanes(spline, useSquareRoot)))
                        << pair.name << ", " << points << " points, at " << at;
            }
        }
}

// The frame's fit into the arrays of the curve before, longer or shorter, whose numbers (NaNs among them)
// must not show through anywhere: the unread first and last groups are zeros as in the files' fit.
TEST(SorCurveBits, LaneFitIntoTheArraysOfAnotherCurveEqualsTheOneSegmentAtATimeFit) {
    std::mt19937_64 random(20270104);
    SorCurve reused;
    for (int round = 0; round < 3000; ++round) {
        ControlSpline spline = randomSpline(random, 1 + static_cast<int>(random() % 80));
        for (bool useSquareRoot : {false, true}) {
            buildSorCurveLanesInto(spline, useSquareRoot, reused);
            ASSERT_TRUE(sameCurve(buildSorCurve(spline, useSquareRoot), reused))
                << "round " << round << (useSquareRoot ? ", square roots" : "");
            // Garbage for the next round's fit to overwrite.
            std::fill(reused.coefficients.begin(), reused.coefficients.end(), std::nan(""));
            std::fill(reused.knots.begin(), reused.knots.end(), -1.0);
        }
    }
}

}  // namespace
