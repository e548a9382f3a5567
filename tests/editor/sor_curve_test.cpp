// sor_curve_test.cpp -- fitting and evaluating the profile curve: worked examples, clamping, odd knots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "frame_bands.h"
#include "sor_curve.h"

namespace {

// Distance in units in the last place between two finite doubles of the same sign.
std::int64_t ulpDistance(double a, double b) {
    std::int64_t ia;
    std::int64_t ib;
    // Copying the bytes avoids the aliasing rules that a pointer cast would break. Read as
    // integers, neighbouring doubles of one sign differ by exactly 1.
    std::memcpy(&ia, &a, sizeof ia);
    std::memcpy(&ib, &b, sizeof ib);
    // Negative doubles sort backwards as integers, since a larger magnitude gives a larger
    // pattern. The mirroring turns each into minus its magnitude bits, so -0.0 becomes 0 and is no
    // distance from +0.0.
    if (ia < 0) ia = INT64_MIN - ia;
    if (ib < 0) ib = INT64_MIN - ib;
    // With both arguments of one sign the difference fits in 64 bits; large values of opposite
    // sign could overflow it.
    return ia > ib ? ia - ib : ib - ia;
}

// Stricter than ==: +0.0 and -0.0 differ here, while two NaNs with the same payload are equal.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Coefficients lie in one flat array, four to a segment with the cubic term first, so segment 2
// starts at index 8.
double coefficient(const SorCurve& c, int segment, int r) { return c.coefficients[4 * segment + r]; }
// Evaluates the cubic of a segment the caller names, with no clamping and no search. Tests compare
// it bit for bit with evaluateSorCurve, so the order of the operations matters: a different
// grouping could round differently.
double horner(const SorCurve& curve, int segment, double h) {
    const double* c = curve.coefficients.data() + 4 * segment;
    return ((c[0] * h + c[1]) * h + c[2]) * h + c[3];
}

// Each point is a radius and its height. Without the square root option the fit works on squared
// radii, here 1, 4, 9, 4, 1 at heights 0 to 4.
const ControlSpline kWorkedExample = {{1, 0}, {2, 1}, {3, 2}, {2, 3}, {1, 4}};

TEST(SorCurve, WorkedExampleHasTheKnownCoefficients) {
    SorCurve c = buildSorCurve(kWorkedExample, false);
    ASSERT_EQ(c.segmentCount, 4);
    ASSERT_EQ(c.knots.size(), 5u);
    ASSERT_EQ(c.coefficients.size(), 16u);
    for (int k = 0; k <= 4; ++k) EXPECT_EQ(c.knots[k], k);
    // Check by hand: segment 1 at h = 2 is -48 + 100 - 56 + 13 = 9, and segment 2 is 48 - 188 +
    // 232 - 83 = 9. Both slopes there are 0, which is (4 - 4) / 2 from the squares at heights 1
    // and 3.
    const double expected[2][4] = {{-6, 25, -28, 13}, {6, -47, 116, -83}};
    // Only segments 1 and 2 have a point beyond each of their ends, which the fit needs; segments
    // 0 and 3 are left out.
    for (int s = 1; s <= 2; ++s)
        for (int r = 0; r < 4; ++r)
            EXPECT_LE(ulpDistance(coefficient(c, s, r), expected[s - 1][r]), 4)
                << "segment " << s << " coefficient " << r << " is " << coefficient(c, s, r);
}

TEST(SorCurve, WorkedExampleEvaluatesAndClampsToTheEnds) {
    SorCurve c = buildSorCurve(kWorkedExample, false);
    // The curve covers heights 1 to 3 only, the second to the next-to-last knot. So 0.5 is raised
    // to 1 and 3.5 lowered to 3, where the square is 4, and infinities clamp the same way.
    const struct {
        double h;
        double value;
    } cases[] = {{1, 4},   {1.5, 7},    {2, 9},     {2.5, 7},       {3, 4},       {0.5, 4},
                 {3.5, 4}, {-1e300, 4}, {1e300, 4}, {-INFINITY, 4}, {INFINITY, 4}};
    for (const auto& t : cases) EXPECT_LE(ulpDistance(evaluateSorCurve(c, t.h), t.value), 8) << "h = " << t.h;
}

TEST(SorCurve, KnotHeightsAreEvaluatedInTheSegmentBelow) {
    // The two inner segments give different cubics; at h = 2 the value must come from segment 1.
    SorCurve c = buildSorCurve(kWorkedExample, false);
    // Both cubics reach 9 at this knot, so a tolerance could not tell which one was used; the bits
    // are compared instead.
    EXPECT_TRUE(sameBits(evaluateSorCurve(c, 2), horner(c, 1, 2)));
    EXPECT_TRUE(sameBits(evaluateSorCurve(c, 1), horner(c, 1, 1)));
    EXPECT_TRUE(sameBits(evaluateSorCurve(c, 3), horner(c, 2, 3)));
    // A step above the knot is enough to move to the next segment.
    EXPECT_TRUE(sameBits(evaluateSorCurve(c, 2.0000001), horner(c, 2, 2.0000001)));
}

TEST(SorCurve, SquareRootOptionFitsTheRootsAndGivesTheRadius) {
    // The roots of 1, 4, 9, 4, 1 are 1, 2, 3, 2, 1, the worked example's own radii, so both curves
    // must have the same cubics.
    ControlSpline squares = {{1, 0}, {4, 1}, {9, 2}, {4, 3}, {1, 4}};
    SorCurve rooted = buildSorCurve(squares, true);
    SorCurve plain = buildSorCurve(kWorkedExample, false);
    // Indices 4 to 11 are the two inner segments.
    for (int i = 4; i < 12; ++i)
        EXPECT_TRUE(sameBits(rooted.coefficients[i], plain.coefficients[i])) << "coefficient " << i;
    EXPECT_LE(ulpDistance(evaluateSorCurve(rooted, 1), 4), 8);
    EXPECT_LE(ulpDistance(evaluateSorCurve(rooted, 2), 9), 8);
    EXPECT_LE(ulpDistance(evaluateSorCurve(rooted, 3), 4), 8);
}

TEST(SorCurve, FourPointsGiveOneSegmentBetweenTheMiddlePoints) {
    // With the square root option the first number is already a squared radius, so the curve
    // passes through 0.25 and 0.5 themselves at the middle points.
    ControlSpline spline = {{0.7, -0.2}, {0.25, 0.1}, {0.5, 0.35}, {0.3, 0.9}};
    SorCurve c = buildSorCurve(spline, true);
    ASSERT_EQ(c.segmentCount, 3);
    EXPECT_NEAR(evaluateSorCurve(c, 0.1), 0.25, 1e-15);
    EXPECT_NEAR(evaluateSorCurve(c, 0.35), 0.5, 1e-15);
    // Even 0.9, the height of the last point, clamps to 0.35, because that point only shapes the
    // curve.
    for (double h : {-5.0, 0.1, 0.2, 0.35, 0.9, 5.0}) {
        double clamped = std::fmin(std::fmax(h, 0.1), 0.35);
        EXPECT_TRUE(sameBits(evaluateSorCurve(c, h), horner(c, 1, clamped))) << "h = " << h;
    }
}

TEST(SorCurve, ConstantRadiusGivesAConstantSquare) {
    SorCurve c = buildSorCurve(ControlSpline{{0.5, 0}, {0.5, 1}, {0.5, 2}, {0.5, 3}}, false);
    // The sign of zero matters to text output: a negative zero printed in fixed point would read
    // -0.000000000000.
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(coefficient(c, 1, r), 0.0) << r;
        EXPECT_FALSE(std::signbit(coefficient(c, 1, r))) << "sums start from +0: " << r;
    }
    EXPECT_EQ(coefficient(c, 1, 3), 0.25);
}

// Inner segments run from 1 to segmentCount - 2, an empty range when segmentCount is 2. The knots
// are still stored and all eight coefficients stay zero.
TEST(SorCurve, ThreePointsHaveNoInnerSegment) {
    const double heights[] = {0.0, 0.5, 1.0};
    const double values[] = {1.0, 2.0, 3.0};
    SorCurve c = fitSorCurve(heights, values, 2);
    EXPECT_EQ(c.segmentCount, 2);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(c.knots[k], heights[k]);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c.coefficients[i], 0.0);
}

TEST(SorCurve, FitCopiesTheHeightsAndKeepsNoReference) {
    double heights[] = {0.0, 1.0, 2.0, 3.0};
    double values[] = {1.0, 2.0, 2.0, 1.0};
    SorCurve c = fitSorCurve(heights, values, 3);
    // Changing the caller's array after the fit must not move the curve's knot.
    heights[1] = 99.0;
    EXPECT_EQ(c.knots[1], 1.0);
    EXPECT_NE(c.knots.data(), heights);
}

TEST(SorCurve, UnsortedKnotsClampAndUseTheFirstSegmentNotBelow) {
    const double heights[] = {0.0, 0.4, 0.1, 0.3, 0.5, 0.6};
    const double values[] = {0.3, 0.5, 0.2, 0.6, 0.4, 0.7};
    SorCurve c = fitSorCurve(heights, values, 5);
    for (double h : {-1.0, 0.0, 0.1, 0.2, 0.3, 0.4, 0.45, 0.5, 0.55, 2.0}) {
        // The bounds are knots 1 and 4, whatever lies between. The search starts at knot 2 and
        // passes each knot below the height: for 0.4 it passes 0.1 and 0.3 and stops at 0.5, which
        // selects segment 3.
        double clamped = std::fmin(std::fmax(h, 0.4), 0.5);
        EXPECT_TRUE(sameBits(evaluateSorCurve(c, h), horner(c, 3, clamped))) << "h = " << h;
    }
}

TEST(SorCurve, UpperBoundWinsWhenTheRangeIsReversed) {
    // knots[1] = 0.8 lies above knots[segmentCount-1] = 0.2: every height ends up at 0.2.
    const double heights[] = {0.0, 0.8, 0.5, 0.2, 1.0};
    const double values[] = {0.3, 0.5, 0.2, 0.6, 0.4};
    SorCurve c = fitSorCurve(heights, values, 4);
    // The lower bound is applied before the upper one: -1 is raised to 0.8 and then cut to 0.2.
    // The other order would leave every height at 0.8.
    for (double h : {-1.0, 0.2, 0.5, 0.8, 3.0}) {
        // k = 2: 0.2 > 0.5 is false, so segment 1.
        EXPECT_TRUE(sameBits(evaluateSorCurve(c, h), horner(c, 1, 0.2))) << "h = " << h;
    }
}

TEST(SorCurve, EqualHeightsOfAnInnerSegmentGiveNaNOnlyUpToThatHeight) {
    const double heights[] = {0.0, 0.1, 0.1, 0.3, 0.5};
    const double values[] = {0.5, 0.6, 0.7, 0.8, 0.9};
    SorCurve c = fitSorCurve(heights, values, 4);
    // Segment 1 spans no height, from 0.1 to 0.1, so no cubic can be solved for it.
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(std::isnan(coefficient(c, 1, r))) << r;
    // Heights below the range clamp to 0.1, and 0.1 is not above knot 2, so they all land in the
    // NaN segment.
    for (double h : {-1.0, 0.05, 0.1}) EXPECT_TRUE(std::isnan(evaluateSorCurve(c, h))) << "h = " << h;
    // Anything above 0.1 moves on to segment 2, whose own ends differ, and 0.7 clamps to 0.3.
    for (double h : {0.1000001, 0.2, 0.3, 0.7}) {
        double value = evaluateSorCurve(c, h);
        EXPECT_TRUE(std::isfinite(value)) << "h = " << h;
        EXPECT_TRUE(sameBits(value, horner(c, 2, std::fmin(h, 0.3)))) << "h = " << h;
    }
}

TEST(SorCurve, NegativeRadiusWithSquareRootPoisonsTheSegmentsThatUseIt) {
    // Segment s is shaped by points s-1 .. s+2, so point 4 (x < 0) reaches segments 2, 3 and 4 but not 1.
    ControlSpline spline = {{0.1, 0}, {0.2, 1}, {0.3, 2}, {0.2, 3}, {-0.1, 4}, {0.2, 5}, {0.1, 6}};
    // The square root of -0.1 is NaN, and it spreads through every sum it enters.
    SorCurve c = buildSorCurve(spline, true);
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(std::isfinite(coefficient(c, 1, r))) << r;
    for (int s = 2; s <= 4; ++s)
        for (int r = 0; r < 4; ++r) EXPECT_TRUE(std::isnan(coefficient(c, s, r))) << s << "," << r;
    // The damage stays local: height 1.5 lies in segment 1 and 2.5 in segment 2.
    EXPECT_TRUE(std::isfinite(evaluateSorCurve(c, 1.5)));
    EXPECT_TRUE(std::isnan(evaluateSorCurve(c, 2.5)));
}

TEST(SorCurve, KnotsAscendOnlyWhenTheSearchedKnotsNeverDescend) {
    // The searched knots are 2 to segmentCount - 1. A NaN among them counts as out of order, since
    // no comparison with it holds.
    const struct {
        std::vector<double> knots;
        bool ascend;
    } cases[] = {
        {{0, 1, 2, 3}, true},
        {{0, 1, 2, 3, 4, 5}, true},
        {{0, 1, 2, 2, 2, 5}, true},  // ties keep the order
        {{9, 8, 2, 3, 4, 1}, true},  // knots 0, 1 and the last are never searched
        {{0, 1, 3, 2, 4, 5}, false},
        {{0, 1, 2, 3, 5, 4, 6}, false},  // a descent up to the next-to-last knot
        {{0, 1, 2, NAN, 4, 5}, false},
        {{0, 1, 2, 3, 4, NAN, 6}, false},
        {{0, 0.4, 0.1, 0.3, 0.5, 0.6}, true},
    };
    for (const auto& t : cases) {
        // All values are equal, so the cases differ in their knots alone.
        std::vector<double> values(t.knots.size(), 1.0);
        SorCurve c = fitSorCurve(t.knots.data(), values.data(), static_cast<int>(t.knots.size()) - 1);
        EXPECT_EQ(sorKnotsAscend(c), t.ascend)
            << "knots starting " << t.knots[0] << ", " << t.knots[1] << ", count " << t.knots.size();
    }
}

TEST(SorCurve, RisingEvaluationGivesTheSameBitsAsTheLinearSearch) {
    // Random curves whose searched knots ascend, some with ties and with knots 0 or the last out of
    // order, evaluated along rising runs of heights within the range: at knots, next to knots, repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 2000; ++round) {
        // Gives 3 to 42 segments; 3 is the fewest that leave an inner segment.
        int segmentCount = 3 + static_cast<int>(unit(random) * 40);
        std::vector<double> heights(segmentCount + 1);
        std::vector<double> values(segmentCount + 1);
        double y = unit(random) - 0.5;
        for (int k = 0; k <= segmentCount; ++k) {
            if (unit(random) > 0.2) y += unit(random) * 0.1;  // otherwise a tie with the knot below
            heights[k] = y;
            values[k] = unit(random);
        }
        // Knot 2 then takes the lowest height so far, so the searched knots still ascend, though
        // knot 1 may now lie above knot 2.
        if (unit(random) < 0.2) std::swap(heights[0], heights[2]);
        // The last knot drops below knot 0, which the search must not notice.
        if (unit(random) < 0.2) heights[segmentCount] = heights[0] - unit(random);
        SorCurve c = fitSorCurve(heights.data(), values.data(), segmentCount);
        ASSERT_TRUE(sorKnotsAscend(c));
        std::vector<double> probes;
        for (int k = 0; k <= segmentCount; ++k) {
            probes.push_back(heights[k]);
            // The closest doubles on either side of a knot catch a comparison that is off by
            // equality.
            probes.push_back(std::nextafter(heights[k], -1e9));
            probes.push_back(std::nextafter(heights[k], 1e9));
        }
        // Spreads from half a unit below knot 0 to half a unit above y, which still holds the last
        // height drawn even if the last knot was replaced.
        for (int i = 0; i < 40; ++i) probes.push_back(heights[0] - 0.5 + unit(random) * (y - heights[0] + 1.0));
        // The rising evaluation depends on this order, because one search state is carried through
        // all the probes.
        std::sort(probes.begin(), probes.end());
        SorSearch search = startSorSearch(c);
        for (double h : probes) {
            if (!(h >= heights[1] && h <= heights[segmentCount - 1])) continue;  // the renderer's range check
            double linear = evaluateSorCurve(c, h);
            double rising = evaluateSorCurveRising(c, h, search);
            // Tied knots can make a segment NaN, and NaN payloads need not agree, so two NaNs
            // count as a match.
            ASSERT_TRUE(sameBits(linear, rising) || (std::isnan(linear) && std::isnan(rising)))
                << "round " << round << ", h = " << h << ": " << linear << " vs " << rising;
        }
    }
}

TEST(SorCurve, NaNHeightEvaluatesInTheFirstInnerSegment) {
    SorCurve c = buildSorCurve(kWorkedExample, false);
    // The inner cubics are finite, so a NaN result shows that the height passes the clamp
    // unchanged; fmin and fmax would have replaced it with a bound.
    EXPECT_TRUE(std::isnan(evaluateSorCurve(c, NAN)));
}

TEST(SorCurve, NeighbouringSegmentsMeetWithEqualValueAndSlope) {
    ControlSpline spline = {{0.2, -0.3}, {0.35, 0.05}, {0.3, 0.4}, {0.6, 0.55}, {0.45, 1.2}, {0.1, 1.3}};
    SorCurve c = buildSorCurve(spline, false);
    // Six points give inner segments 1 to 3, which meet at knots 2 and 3.
    for (int s = 1; s <= 2; ++s) {
        double knot = c.knots[s + 1];
        const double* lower = c.coefficients.data() + 4 * s;
        const double* upper = c.coefficients.data() + 4 * (s + 1);
        EXPECT_NEAR(horner(c, s, knot), horner(c, s + 1, knot), 1e-12);
        // The derivative 3ah² + 2bh + c of each cubic, in nested form.
        double slopeLower = (3 * lower[0] * knot + 2 * lower[1]) * knot + lower[2];
        double slopeUpper = (3 * upper[0] * knot + 2 * upper[1]) * knot + upper[2];
        EXPECT_NEAR(slopeLower, slopeUpper, 1e-10);
    }
}

// An asymmetric unimodular matrix: its cofactors and inverse are whole numbers, exact in doubles.
const double kMatrix[16] = {2, 1, 0, 3,  //
                            1, 1, 0, 2,  //
                            0, 2, 1, 4,  //
                            1, 0, 0, 2};

TEST(SorCurve, CofactorsOfAKnownMatrix) {
    // The values carry their signs: the minor for 1,0 is 2 and its cofactor -2. Along row 0 the
    // determinant is 2·2 + 1·0 + 0·4 + 3·(-1) = 1.
    const struct {
        int i, j;
        double value;
    } cases[] = {{0, 0, 2}, {0, 1, 0}, {0, 2, 4}, {0, 3, -1}, {1, 0, -2}, {1, 1, 1},  {1, 2, -6}, {1, 3, 1},
                 {2, 0, 0}, {2, 1, 0}, {2, 2, 1}, {2, 3, 0},  {3, 0, -1}, {3, 1, -1}, {3, 2, -2}, {3, 3, 1}};
    for (const auto& t : cases) EXPECT_EQ(cofactor4(kMatrix, t.i, t.j), t.value) << t.i << "," << t.j;
}

TEST(SorCurve, InverseOfAKnownMatrix) {
    // The inversion overwrites its argument, so it works on a copy and kMatrix stays available for
    // the product below.
    double m[16];
    std::memcpy(m, kMatrix, sizeof m);
    invertMatrix4(m);
    // With determinant 1 this is the cofactor matrix transposed: -2 at row 0, column 1 is the
    // cofactor for 1,0. The asymmetry exposes a missing transpose.
    const double expected[16] = {2,  -2, 0, -1,  //
                                 0,  1,  0, -1,  //
                                 4,  -6, 1, -2,  //
                                 -1, 1,  0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], expected[i]) << "entry " << i;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += kMatrix[i * 4 + k] * m[k * 4 + j];
            EXPECT_EQ(sum, i == j ? 1.0 : 0.0) << i << "," << j;
        }
}

TEST(SorCurve, SingularMatrixInvertsToNonFiniteValues) {
    // Equal rows make the determinant 0. The inversion reports nothing, so callers must recognise
    // the failure by the non-finite entries.
    double m[16] = {1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 1, 0, 1, 0, 1};
    invertMatrix4(m);
    for (double v : m) EXPECT_FALSE(std::isfinite(v));
}

}  // namespace
