// sor_curve_bits_test.cpp -- the fit, two segments a register, against the plain one-segment-at-a-time fit
// it replaced, bit for bit: the SOR and scan-info files print these coefficients and their values.
#include <gtest/gtest.h>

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

// The previous fit, kept as it was: one segment after the other, both slopes and all matrix entries
// worked out anew for every segment.
constexpr int kRemaining[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};

inline double referenceCofactor(const double* m, int i, int j) {
    const int* r = kRemaining[i];
    const int* c = kRemaining[j];
    double a00 = m[r[0] * 4 + c[0]], a01 = m[r[0] * 4 + c[1]], a02 = m[r[0] * 4 + c[2]];
    double a10 = m[r[1] * 4 + c[0]], a11 = m[r[1] * 4 + c[1]], a12 = m[r[1] * 4 + c[2]];
    double a20 = m[r[2] * 4 + c[0]], a21 = m[r[2] * 4 + c[1]], a22 = m[r[2] * 4 + c[2]];
    double d =
        a11 * a00 * a22 - a00 * a21 * a12 - a10 * a22 * a01 + a10 * a02 * a21 + a20 * a01 * a12 - a11 * a20 * a02;
    return (i + j) % 2 != 0 ? -d : d;
}

inline void referenceInvert(double* m) {
    double cofactors[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) cofactors[i * 4 + j] = referenceCofactor(m, i, j);
    double det = cofactors[0] * m[0] + cofactors[1] * m[1] + cofactors[2] * m[2] + cofactors[3] * m[3];
    double r = 1.0 / det;
    for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 4; ++l) m[k * 4 + l] = r * cofactors[l * 4 + k];
}

SorCurve referenceFit(const double* heights, const double* values, int segmentCount) {
    SorCurve curve;
    curve.segmentCount = segmentCount;
    curve.knots.assign(heights, heights + segmentCount + 1);
    curve.coefficients.assign(4 * static_cast<std::size_t>(segmentCount), 0.0);
    if (segmentCount - 1 <= 1) return curve;
    const double* Y = heights;
    const double* V = values;
    for (int s = 1; s <= segmentCount - 2; ++s) {
        double w[4] = {
            V[s] * V[s],
            V[s + 1] * V[s + 1],
            2.0 * V[s] * (V[s + 1] - V[s - 1]) / (Y[s + 1] - Y[s - 1]),
            2.0 * V[s + 1] * (V[s + 2] - V[s]) / (Y[s + 2] - Y[s]),
        };
        double a = Y[s];
        double b = Y[s + 1];
        double M[16] = {
            a * a * a,     a * a, a,   1.0,  //
            b * b * b,     b * b, b,   1.0,  //
            (a * a) * 3.0, a + a, 1.0, 0.0,  //
            (b * b) * 3.0, b + b, 1.0, 0.0,
        };
        referenceInvert(M);
        for (int r = 0; r < 4; ++r) {
            double sum = 0.0;
            for (int c = 0; c < 4; ++c) sum = sum + M[r * 4 + c] * w[c];
            curve.coefficients[4 * s + r] = sum;
        }
    }
    return curve;
}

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
// which operand comes first is the compiler's choice (the plain fit above and the same source built into
// the library disagree there), so no build promises a NaN's sign or payload.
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

TEST(SorCurveBits, FitEqualsTheOneSegmentAtATimeFitOnRandomSplines) {
    std::mt19937_64 random(20270103);
    int lengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 33, 64, 65, 255, 256, 257, 258, 600, 601};
    for (int round = 0; round < 20000; ++round) {
        int points =
            round < 4000 ? lengths[round % (sizeof lengths / sizeof lengths[0])] : 1 + static_cast<int>(random() % 80);
        ControlSpline spline = randomSpline(random, points);
        std::vector<double> heights(points), plain(points), rooted(points);
        for (int k = 0; k < points; ++k) {
            heights[k] = spline[k].y;
            plain[k] = spline[k].x;
            rooted[k] = std::sqrt(spline[k].x);
        }
        SorCurve expectedPlain = referenceFit(heights.data(), plain.data(), points - 1);
        SorCurve expectedRooted = referenceFit(heights.data(), rooted.data(), points - 1);
        ASSERT_TRUE(sameCurve(expectedPlain, fitSorCurve(heights.data(), plain.data(), points - 1)))
            << "round " << round;
        ASSERT_TRUE(sameCurve(expectedPlain, buildSorCurve(spline, false))) << "round " << round;
        ASSERT_TRUE(sameCurve(expectedRooted, buildSorCurve(spline, true))) << "round " << round;
    }
}

}  // namespace
