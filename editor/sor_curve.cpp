// sor_curve.cpp -- fits and evaluates the piecewise cubic (Hermite on v^2) through a profile spline.
//
// The SOR file prints these coefficients with twelve decimals and the scan-info file prints curve values,
// so every expression below keeps one fixed order of operations (left to right, no fused multiply-add):
// a reordering that is algebraically equal changes the last bits and with them the files.
#include "sor_curve.h"

#include <cassert>
#include <cmath>
#include <vector>

double cofactor4(const double* m, int i, int j)
{
    assert(i >= 0 && i < 4 && j >= 0 && j < 4 && "cofactor index outside the 4 x 4 matrix");
    int rows[3];
    int columns[3];
    for (int k = 0, p = 0, q = 0; k < 4; ++k) {
        if (k != i) rows[p++] = k;
        if (k != j) columns[q++] = k;
    }
    auto a = [&](int p, int q) { return m[rows[p] * 4 + columns[q]]; };
    double d = a(1, 1) * a(0, 0) * a(2, 2) - a(0, 0) * a(2, 1) * a(1, 2) - a(1, 0) * a(2, 2) * a(0, 1) +
               a(1, 0) * a(0, 2) * a(2, 1) + a(2, 0) * a(0, 1) * a(1, 2) - a(1, 1) * a(2, 0) * a(0, 2);
    return (i + j) % 2 != 0 ? -d : d;
}

void invertMatrix4(double* m)
{
    double cofactors[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) cofactors[i * 4 + j] = cofactor4(m, i, j);
    double det = cofactors[0] * m[0] + cofactors[1] * m[1] + cofactors[2] * m[2] + cofactors[3] * m[3];
    // Products with the reciprocal, not quotients by det: the exported coefficients depend on which.
    double r = 1.0 / det;
    for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 4; ++l) m[k * 4 + l] = r * cofactors[l * 4 + k];
}

SorCurve fitSorCurve(const double* heights, const double* values, int segmentCount)
{
    assert(segmentCount >= 0 && "a curve needs at least one point");
    SorCurve curve;
    curve.segmentCount = segmentCount;
    curve.knots = new double[segmentCount + 1];
    // Zeroed although groups 0 and segmentCount-1 are never read, so no reader can meet garbage.
    curve.coefficients = new double[4 * static_cast<std::size_t>(segmentCount)]();
    for (int k = 0; k <= segmentCount; ++k) curve.knots[k] = heights[k];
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
            a * a * a,       a * a, a,   1.0,  //
            b * b * b,       b * b, b,   1.0,  //
            (a * a) * 3.0,   a + a, 1.0, 0.0,  //
            (b * b) * 3.0,   b + b, 1.0, 0.0,
        };
        invertMatrix4(M);
        for (int r = 0; r < 4; ++r) {
            double sum = 0.0;
            for (int c = 0; c < 4; ++c) sum = sum + M[r * 4 + c] * w[c];
            curve.coefficients[4 * s + r] = sum;
        }
    }
    return curve;
}

SorCurve buildSorCurve(const ControlSpline& spline, bool useSquareRoot)
{
    std::vector<double> heights(spline.size());
    std::vector<double> values(spline.size());
    for (std::size_t k = 0; k < spline.size(); ++k) {
        values[k] = useSquareRoot ? std::sqrt(spline[k].x) : spline[k].x;
        heights[k] = spline[k].y;
    }
    return fitSorCurve(heights.data(), values.data(), static_cast<int>(spline.size()) - 1);
}

namespace {

// Clamps h into the evaluable range: the lower bound first, the upper one second, so that the upper
// bound wins when the knots are out of order.
double clampToRange(const SorCurve& curve, double h)
{
    if (h < curve.knots[1]) h = curve.knots[1];
    if (h > curve.knots[curve.segmentCount - 1]) h = curve.knots[curve.segmentCount - 1];
    return h;
}

double evaluateSegment(const SorCurve& curve, int s, double h)
{
    const double* c = curve.coefficients + 4 * s;
    return ((c[0] * h + c[1]) * h + c[2]) * h + c[3];
}

}  // namespace

double evaluateSorCurve(const SorCurve& curve, double h)
{
    assert(curve.segmentCount >= 3 && "only a curve with an inner segment can be evaluated");
    h = clampToRange(curve, h);
    // After the clamp h <= knots[segmentCount-1] (or a NaN compares false), so the search ends there at
    // the latest, whatever the order of the knots.
    int k = 2;
    while (h > curve.knots[k]) ++k;
    return evaluateSegment(curve, k - 1, h);
}

bool sorKnotsAscend(const SorCurve& curve)
{
    assert(curve.segmentCount >= 3 && "only a curve with an inner segment can be evaluated");
    for (int k = 2; k < curve.segmentCount - 1; ++k)
        if (!(curve.knots[k] <= curve.knots[k + 1])) return false;
    return true;
}

double evaluateSorCurveAscending(const SorCurve& curve, double h)
{
    assert(curve.segmentCount >= 3 && "only a curve with an inner segment can be evaluated");
    h = clampToRange(curve, h);
    // The linear search stops at the first k >= 2 with !(h > knots[k]). With ascending knots that
    // predicate is false up to some k and true from there on (a NaN h makes it true everywhere), and it
    // holds at k = segmentCount-1 after the clamp, so bisection finds the same first k.
    int low = 2;
    int high = curve.segmentCount - 1;
    while (low < high) {
        int middle = low + (high - low) / 2;
        if (h > curve.knots[middle])
            low = middle + 1;
        else
            high = middle;
    }
    return evaluateSegment(curve, low - 1, h);
}

void releaseSorCurve(SorCurve& curve)
{
    delete[] curve.coefficients;
    delete[] curve.knots;
    curve = SorCurve{};
}
