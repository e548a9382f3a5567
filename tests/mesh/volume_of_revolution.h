// volume_of_revolution.h -- the exact volume of a closed outline turned about the axis, for the mesh tests.
#pragma once

#include <cstddef>
#include <vector>

// Each edge sweeps a frustum (Pappus); Point is any record with a radius x and a height y.
template <class Point>
double volumeOfRevolution(const std::vector<Point>& outline) {
    constexpr double kPi = 3.14159265358979323846;
    double sum = 0.0;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const Point& a = outline[i];
        const Point& b = outline[(i + 1) % outline.size()];
        sum += (a.x * a.x + a.x * b.x + b.x * b.x) * (b.y - a.y);
    }
    return kPi / 3.0 * sum;
}
