// bench_documents.h -- the editor documents the frame benchmarks draw, and the spread statistics they
// report.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor_state.h"
#include "frame_bands.h"
#include "sor_curve.h"

namespace bench_documents {

// The spread of the repetitions, beside the median and the coefficient of variation the library gives.
inline void withSpread(benchmark::internal::Benchmark* b) {
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    b->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

// A point placed with the mouse on pixel (column, row).
inline ControlPoint pointAt(int column, int row) {
    ControlPoint p;
    screenToWorld(column, row, p.x, p.y);
    return p;
}

// Profile `index` of `splineCount`, `count` points from the bottom of the window to the top: a wavy radius
// of its own, the profiles spread over columns 340 .. 620, so that every curve, and its mirror image over
// columns 20 .. 300, lies wholly inside the window.
inline ControlSpline profile(int index, int count, int splineCount) {
    ControlSpline spline;
    for (int i = 0; i < count; ++i) {
        int row = 470 - (460 * i) / (count - 1);
        int column = 340 + (200 * index) / splineCount + static_cast<int>(80 * std::fabs(std::sin(0.35 * i + index)));
        spline.push_back(pointAt(column, row));
    }
    return spline;
}

// A document as the editor holds it, with the current spline's rings shown.
inline EditorState document(int splineCount, int pointCount, int scanlineCount, bool mirror) {
    EditorState g;
    for (int j = 0; j < splineCount; ++j) g.splines.push_back(profile(j, pointCount, splineCount));
    for (int i = 0; i < scanlineCount; ++i) {
        double x;
        double y;
        screenToWorld(0, 10 + (460 * i) / scanlineCount, x, y);
        g.scanlines.push_back(y);
    }
    g.mirror = mirror;
    return g;
}

// True when every sample of every curve of g lands on a column of the window, mirror image included: a
// curve that leaves the window would skip pixel writes and flatter the frame.
inline bool everyCurveInsideTheWindow(const EditorState& g) {
    for (const ControlSpline& spline : g.splines) {
        SorCurve curve = buildSorCurve(spline, true);
        int drawn = 0;
        bool inside = true;
        for (int k = 0; k < kSampleCount; ++k) {
            double y = sampleHeight(k);
            if (!(spline[1].y <= y && y <= spline[spline.size() - 2].y)) continue;
            double x = evaluateSorCurve(curve, y);
            ++drawn;
            inside = inside && pixelInRange(worldToScreenX(x), kScreenWidth) &&
                     (!g.mirror || pixelInRange(worldToScreenX(-x), kScreenWidth));
        }
        if (!inside || drawn == 0) return false;
    }
    return true;
}

}  // namespace bench_documents
