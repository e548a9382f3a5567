// render_bench.cpp -- cost of a frame next to its floor (clearing and copying the frame), and of the curve.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// A document as the editor holds it, with the current spline's rings shown.
EditorState document(int splineCount, int pointCount, int scanlineCount, bool mirror)
{
    EditorState g;
    for (int j = 0; j < splineCount; ++j) g.splines.push_back(profile(j, pointCount));
    for (int i = 0; i < scanlineCount; ++i) {
        double x;
        double y;
        screenToWorld(0, 10 + (460 * i) / scanlineCount, x, y);
        g.scanlines.push_back(y);
    }
    g.mirror = mirror;
    return g;
}

void BM_FloorClearAndCopy(benchmark::State& state)
{
    std::vector<std::uint32_t> frame(kPixelCount);
    std::vector<std::uint32_t> surface(kPixelCount);
    for (auto _ : state) {
        std::memset(frame.data(), 0, kPixelCount * sizeof(std::uint32_t));
        benchmark::ClobberMemory();
        std::memcpy(surface.data(), frame.data(), kPixelCount * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(surface.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * kPixelCount * sizeof(std::uint32_t));
}
BENCHMARK(BM_FloorClearAndCopy)->Apply(withMinimum);

// The whole renderFrame, into the dummy driver's window surface (its flip does nothing).
// Arguments: splines, points per spline, scanlines, mirror.
void BM_RenderFrame(benchmark::State& state)
{
    std::vector<std::uint32_t> frame(kPixelCount);
    editorState = document(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                           static_cast<int>(state.range(2)), state.range(3) != 0);
    editorState.frameBuffer.pixels = frame.data();
    editorState.screen = SDL_GetVideoSurface();
    for (auto _ : state) {
        renderFrame();
        benchmark::ClobberMemory();
    }
    editorState = EditorState{};
}
// Typical: 4 splines of 16 points, 20 scanlines, mirror off (its start value) and on.
// Heavy: 32 splines of 64 points, 200 scanlines, mirrored.
BENCHMARK(BM_RenderFrame)
    ->ArgNames({"splines", "points", "scanlines", "mirror"})
    ->Args({4, 16, 20, 0})
    ->Args({4, 16, 20, 1})
    ->Args({32, 64, 200, 1})
    ->Apply(withMinimum);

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
        SorSearch search = startSorSearch(curve);
        for (double h : heights)
            benchmark::DoNotOptimize(rising ? evaluateSorCurveRising(curve, h, search) : evaluateSorCurve(curve, h));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(heights.size()));
    releaseSorCurve(curve);
}
BENCHMARK_TEMPLATE(BM_EvaluateSorCurve, false)->Arg(16)->Arg(64);
BENCHMARK_TEMPLATE(BM_EvaluateSorCurve, true)->Arg(16)->Arg(64);

}  // namespace

// renderFrame needs a window surface: the dummy video driver gives a real one without a display.
int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || !SDL_SetVideoMode(kScreenWidth, kScreenHeight, 32, 0)) {
        std::printf("Cannot open the dummy video surface: %s\n", SDL_GetError());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SDL_Quit();
    return 0;
}
