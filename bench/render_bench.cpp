// render_bench.cpp -- cost of a frame next to its floor (clearing and copying the frame), and of the curve.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "renderer.h"
#include "sor_curve.h"

namespace {

// The machine is often shared: with repetitions, the fastest run is the one least disturbed.
void withMinimum(benchmark::internal::Benchmark* b)
{
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// A point placed with the mouse on pixel (column, row).
ControlPoint pointAt(int column, int row)
{
    ControlPoint p;
    screenToWorld(column, row, p.x, p.y);
    return p;
}

// A profile of `count` points from the bottom of the window to the top, a wavy radius of its own.
ControlSpline profile(int index, int count)
{
    ControlSpline spline;
    for (int i = 0; i < count; ++i) {
        int row = 470 - (460 * i) / (count - 1);
        int column = 380 + 10 * index + static_cast<int>(120 * std::fabs(std::sin(0.35 * i + index)));
        spline.push_back(pointAt(column, row));
    }
    return spline;
}

// A document as the editor holds it, mirrored, with the current spline's rings shown.
EditorState document(int splineCount, int pointCount, int scanlineCount)
{
    EditorState g;
    for (int j = 0; j < splineCount; ++j) g.splines.push_back(profile(j, pointCount));
    for (int i = 0; i < scanlineCount; ++i) {
        double x;
        double y;
        screenToWorld(0, 10 + (460 * i) / scanlineCount, x, y);
        g.scanlines.push_back(y);
    }
    g.mirror = true;
    return g;
}

// The frame buffer plus a second buffer standing for the window surface, so every frame benchmark pays
// the same block copy that renderFrame makes before the flip.
struct Buffers {
    std::vector<std::uint32_t> frame = std::vector<std::uint32_t>(kPixelCount);
    std::vector<std::uint32_t> surface = std::vector<std::uint32_t>(kPixelCount);
};

void BM_FloorClearAndCopy(benchmark::State& state)
{
    Buffers b;
    for (auto _ : state) {
        std::memset(b.frame.data(), 0, kPixelCount * sizeof(std::uint32_t));
        benchmark::ClobberMemory();
        std::memcpy(b.surface.data(), b.frame.data(), kPixelCount * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(b.surface.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * kPixelCount * sizeof(std::uint32_t));
}
BENCHMARK(BM_FloorClearAndCopy)->Apply(withMinimum);

void frameBenchmark(benchmark::State& state, int splineCount, int pointCount, int scanlineCount)
{
    Buffers b;
    editorState = document(splineCount, pointCount, scanlineCount);
    editorState.frameBuffer.pixels = b.frame.data();
    for (auto _ : state) {
        drawFrame();
        benchmark::ClobberMemory();
        std::memcpy(b.surface.data(), b.frame.data(), kPixelCount * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(b.surface.data());
        benchmark::ClobberMemory();
    }
    editorState = EditorState{};
}

// 4 splines of 16 points, 20 scanlines.
void BM_FrameTypical(benchmark::State& state) { frameBenchmark(state, 4, 16, 20); }
BENCHMARK(BM_FrameTypical)->Apply(withMinimum);

// 32 splines of 64 points, 200 scanlines.
void BM_FrameHeavy(benchmark::State& state) { frameBenchmark(state, 32, 64, 200); }
BENCHMARK(BM_FrameHeavy)->Apply(withMinimum);

void BM_BuildSorCurve(benchmark::State& state)
{
    ControlSpline spline = profile(0, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        SorCurve curve = buildSorCurve(spline, true);
        benchmark::DoNotOptimize(curve.coefficients);
        releaseSorCurve(curve);
    }
}
BENCHMARK(BM_BuildSorCurve)->Arg(4)->Arg(16)->Arg(64);

// One evaluation per sample within the curve's range, bottom up as the renderer goes: by the linear
// search, and resumed along the rising heights.
template <bool rising>
void BM_EvaluateSorCurve(benchmark::State& state)
{
    ControlSpline spline = profile(0, static_cast<int>(state.range(0)));
    SorCurve curve = buildSorCurve(spline, true);
    std::vector<double> heights;
    for (int k = 4 * kScreenHeight - 1; k >= 0; --k)
        if (spline[1].y <= sampleHeight(k) && sampleHeight(k) <= spline[spline.size() - 2].y) heights.push_back(sampleHeight(k));
    for (auto _ : state) {
        int searchFrom = 2;
        for (double h : heights)
            benchmark::DoNotOptimize(rising ? evaluateSorCurveRising(curve, h, searchFrom) : evaluateSorCurve(curve, h));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(heights.size()));
    releaseSorCurve(curve);
}
BENCHMARK_TEMPLATE(BM_EvaluateSorCurve, false)->Arg(16)->Arg(64);
BENCHMARK_TEMPLATE(BM_EvaluateSorCurve, true)->Arg(16)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
