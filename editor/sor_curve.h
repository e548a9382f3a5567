// sor_curve.h -- the piecewise cubic through a profile spline (squared radius, or radius, over height).
#pragma once

#include <cassert>

#include "editor_state.h"

// Group s of coefficients (4s .. 4s+3) holds A, B, C, D of segment s: value = A h^3 + B h^2 + C h + D.
// Only the inner segments 1 .. segmentCount-2 are filled; the curve covers knots[1] .. knots[segmentCount-1].
// Owns both arrays; whoever builds one releases it with releaseSorCurve.
struct SorCurve {
    double* coefficients = nullptr;  // 4 * segmentCount doubles
    double* knots = nullptr;         // segmentCount + 1 heights, in the spline's list order
    int segmentCount = 0;            // points - 1
};

// Cofactor of element (i, j) of a row-major 4 x 4 matrix.
double cofactor4(const double* m, int i, int j);
// Replaces a row-major 4 x 4 matrix by its inverse (no test of the determinant).
void invertMatrix4(double* m);
// Fits the curve through heights/values (segmentCount + 1 each); copies the heights into knots.
SorCurve fitSorCurve(const double* heights, const double* values, int segmentCount);
// The curve of a spline: values are sqrt(x) with useSquareRoot (the curve then gives x), else x (gives x^2).
SorCurve buildSorCurve(const ControlSpline& spline, bool useSquareRoot);
// Value at height h, clamped to the evaluable range. Requires segmentCount >= 3.
double evaluateSorCurve(const SorCurve& curve, double h);
// True when knots[2 .. segmentCount-1] never descend (and hold no NaN): the condition under which
// evaluateSorCurveRising may be used. Requires segmentCount >= 3.
bool sorKnotsAscend(const SorCurve& curve);
void releaseSorCurve(SorCurve& curve);

// The cubic of one coefficient group (A, B, C, D) at h, in the one Horner form every evaluation uses.
inline double evaluateSorGroup(const double* c, double h) { return ((c[0] * h + c[1]) * h + c[2]) * h + c[3]; }

// Where the segment search of evaluateSorCurveRising resumes: the first knot not below the previous
// height (from knots[2] on), and the coefficient group of the segment below it.
struct SorSearch {
    const double* knot;
    const double* group;
};

// A search that starts where evaluateSorCurve's does, at knots[2] and segment 1.
inline SorSearch startSorSearch(const SorCurve& curve) { return {curve.knots + 2, curve.coefficients + 4}; }

// For callers that sample a curve at many rising heights (the renderer): the same value as
// evaluateSorCurve, bit for bit, provided the knots ascend (sorKnotsAscend), h lies within the evaluable
// range knots[1] .. knots[segmentCount-1] (so the clamp has nothing to do) and h never falls from one
// call to the next. Each call resumes the linear search where the previous one stopped, which is sound
// because with ascending knots the first knot not below h can only move up as h rises.
inline double evaluateSorCurveRising(const SorCurve& curve, double h, SorSearch& search)
{
    assert(h >= curve.knots[1] && h <= curve.knots[curve.segmentCount - 1] && "height outside the range");
    (void)curve;  // only the check above reads it
    // Stops at knots[segmentCount-1] at the latest: h is at most that knot.
    while (h > *search.knot) {
        ++search.knot;
        search.group += 4;
    }
    return evaluateSorGroup(search.group, h);
}
