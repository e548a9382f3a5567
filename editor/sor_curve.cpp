// sor_curve.cpp -- fits and evaluates the piecewise cubic (Hermite on v^2) through a profile spline.
//
// The SOR file prints these coefficients with twelve decimals and the scan-info file prints curve values,
// so every expression below keeps one fixed order of operations (left to right, no fused multiply-add):
// a reordering that is algebraically equal changes the last bits and with them the files.
#include "sor_curve.h"

#include <cassert>
#include <cmath>
#include <vector>

namespace {

// The three row (or column) numbers left when one is struck out, ascending.
constexpr int kRemaining[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};

// Kept inline and fed constant indices by the unrolled loops of invertInPlace, so that the compiler
// resolves every index: the fit spends most of its time here.
inline double signedCofactor(const double* m, int i, int j) {
    const int* r = kRemaining[i];
    const int* c = kRemaining[j];
    double a00 = m[r[0] * 4 + c[0]], a01 = m[r[0] * 4 + c[1]], a02 = m[r[0] * 4 + c[2]];
    double a10 = m[r[1] * 4 + c[0]], a11 = m[r[1] * 4 + c[1]], a12 = m[r[1] * 4 + c[2]];
    double a20 = m[r[2] * 4 + c[0]], a21 = m[r[2] * 4 + c[1]], a22 = m[r[2] * 4 + c[2]];
    double d =
        a11 * a00 * a22 - a00 * a21 * a12 - a10 * a22 * a01 + a10 * a02 * a21 + a20 * a01 * a12 - a11 * a20 * a02;
    return (i + j) % 2 != 0 ? -d : d;
}

// invertMatrix4, inlined into the fit as well: there the compiler sees the matrix's constant entries and
// drops the products by 1.0, which are exact (x 1 is x for every double), so the bits stay the same.
inline __attribute__((always_inline)) void invertInPlace(double* m) {
    double cofactors[16];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) cofactors[i * 4 + j] = signedCofactor(m, i, j);
    double det = cofactors[0] * m[0] + cofactors[1] * m[1] + cofactors[2] * m[2] + cofactors[3] * m[3];
    // Products with the reciprocal, not quotients by det: the exported coefficients depend on which.
    double r = 1.0 / det;
    for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 4; ++l) m[k * 4 + l] = r * cofactors[l * 4 + k];
}

}  // namespace

double cofactor4(const double* m, int i, int j) {
    assert(i >= 0 && i < 4 && j >= 0 && j < 4 && "cofactor index outside the 4 x 4 matrix");
    return signedCofactor(m, i, j);
}

void invertMatrix4(double* m) { invertInPlace(m); }

SorCurve fitSorCurve(const double* heights, const double* values, int segmentCount) {
    assert(segmentCount >= 0 && "a curve needs at least one point");
    SorCurve curve;
    curve.segmentCount = segmentCount;
    curve.knots.assign(heights, heights + segmentCount + 1);
    // Zeroed although groups 0 and segmentCount-1 are never read, so no reader can meet garbage.
    curve.coefficients.assign(4 * static_cast<std::size_t>(segmentCount), 0.0);
    if (segmentCount - 1 <= 1) return curve;

    const double* Y = heights;
    const double* V = values;
    for (int s = 1; s <= segmentCount - 2; ++s) {
        // Slopes of v^2 from each knot's two neighbours; the upper slope of segment s is computed from the
        // same operands as the lower slope of segment s+1, so neighbouring segments join smoothly.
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
        invertInPlace(M);
        for (int r = 0; r < 4; ++r) {
            double sum = 0.0;
            for (int c = 0; c < 4; ++c) sum = sum + M[r * 4 + c] * w[c];
            curve.coefficients[4 * s + r] = sum;
        }
    }
    return curve;
}

SorCurve buildSorCurve(const ControlSpline& spline, bool useSquareRoot) {
    std::vector<double> heights(spline.size());
    std::vector<double> values(spline.size());
    for (std::size_t k = 0; k < spline.size(); ++k) {
        values[k] = useSquareRoot ? std::sqrt(spline[k].x) : spline[k].x;
        heights[k] = spline[k].y;
    }
    return fitSorCurve(heights.data(), values.data(), static_cast<int>(spline.size()) - 1);
}

double evaluateSorCurve(const SorCurve& curve, double h) {
    assert(curve.segmentCount >= 3 && "only a curve with an inner segment can be evaluated");
    // The lower bound first, the upper one second: the upper bound wins when the knots are out of order.
    if (h < curve.knots[1]) h = curve.knots[1];
    if (h > curve.knots[curve.segmentCount - 1]) h = curve.knots[curve.segmentCount - 1];
    // After the clamp h <= knots[segmentCount-1] (or a NaN compares false), so the search ends there at
    // the latest, whatever the order of the knots.
    int k = 2;
    while (h > curve.knots[k]) ++k;
    return evaluateSorGroup(curve.coefficients.data() + 4 * (k - 1), h);
}

double evaluateSorCurveFrom(const SorCurve& curve, double h, int& knot) {
    assert(curve.segmentCount >= 3 && "only a curve with an inner segment can be evaluated");
    assert(knot >= 2 && knot <= curve.segmentCount - 1 && "the walk starts at knot 2");
    if (h < curve.knots[1]) h = curve.knots[1];
    if (h > curve.knots[curve.segmentCount - 1]) h = curve.knots[curve.segmentCount - 1];
    // The search stops at the first knot from 2 on that h does not exceed, even where the knots are out
    // of order; for a higher h every knot passed before is passed again, so the walk may resume where
    // it stopped.
    int k = knot;
    while (h > curve.knots[k]) ++k;
    knot = k;
    return evaluateSorGroup(curve.coefficients.data() + 4 * (k - 1), h);
}
