// document.h -- the records a document is made of: control points, splines and scanline heights.
#pragma once

#include <vector>

// A control point of a profile, in world units: x is the radius, y the height.
struct ControlPoint {
    double x = 0.0;
    double y = 0.0;
};

using ControlSpline = std::vector<ControlPoint>;  // kept ascending by y when a point is added
using SplineList = std::vector<ControlSpline>;    // position = spline index, in the editor and in every file
using ScanlineList = std::vector<double>;         // scanline heights, in the order they were placed
