// sor_curve.cpp -- placeholder until the curve is built.
#include "sor_curve.h"
double cofactor4(const double*, int, int) { return 0.0; }
void invertMatrix4(double*) {}
SorCurve fitSorCurve(const double*, const double*, int) { return {}; }
SorCurve buildSorCurve(const ControlSpline&, bool) { return {}; }
double evaluateSorCurve(const SorCurve&, double) { return 0.0; }
void releaseSorCurve(SorCurve&) {}
