// sor_curve.h -- the piecewise cubic through a profile spline (squared radius, or radius, over height).
#pragma once

#include <vector>

#include "editor_state.h"

// Group s of coefficients (4s .. 4s+3) holds A, B, C, D of segment s: value = A h^3 + B h^2 + C h + D.
// Only the inner segments 1 .. segmentCount-2 are filled; the curve covers knots[1] .. knots[segmentCount-1].
struct SorCurve {
    std::vector<double> coefficients;  // 4 * segmentCount doubles
    std::vector<double> knots;         // segmentCount + 1 heights, in the spline's list order
    int segmentCount = 0;              // points - 1
};

// Cofactor of element (i, j) of a row-major 4 x 4 matrix.
double cofactor4(const double* m, int i, int j);
// Replaces a row-major 4 x 4 matrix by its inverse (no test of the determinant).
void invertMatrix4(double* m);
// Fits the curve through heights/values (segmentCount + 1 each); copies the heights into knots.
SorCurve fitSorCurve(const double* heights, const double* values, int segmentCount);
// The curve of a spline: values are sqrt(x) with useSquareRoot (the curve then gives x), else x (gives x^2).
SorCurve buildSorCurve(const ControlSpline& spline, bool useSquareRoot);
// buildSorCurve fitted several segments to a register, for drawing only: the same bits, except that where
// two NaNs meet the NaN that results may have the other sign or payload. A NaN of either sign places no
// pixel; the files print NaNs, so they take buildSorCurve.
SorCurve buildSorCurveLanes(const ControlSpline& spline, bool useSquareRoot);
// buildSorCurveLanes into `curve`, whose arrays are reused: only arrays shorter than the spline's ask for
// memory, so the frame can hand the last frame's arrays to this frame's fits.
void buildSorCurveLanesInto(const ControlSpline& spline, bool useSquareRoot, SorCurve& curve);
// Value at height h, clamped to the evaluable range. Requires segmentCount >= 3.
double evaluateSorCurve(const SorCurve& curve, double h);
// evaluateSorCurve, bit for bit, for a walk up a list of heights: knot keeps the search's place from one
// call to the next (2 before the first), so the walk costs the knots once, not once per height. Each h
// must be a number no lower than the one before.
double evaluateSorCurveFrom(const SorCurve& curve, double h, int& knot);

// The cubic of one coefficient group (A, B, C, D) at h, in the one Horner form every evaluation uses
// (the renderer's resumed sampling too, so that its values keep the same bits).
inline double evaluateSorGroup(const double* c, double h) { return ((c[0] * h + c[1]) * h + c[2]) * h + c[3]; }
