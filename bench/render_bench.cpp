// render_bench.cpp -- cost of a frame as a ratio to its floor (clearing and copying the frame in the
// renderer's own bands), and of the curve.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "bench_documents.h"
#include "frame_bands.h"
#include "renderer.h"
#include "sor_curve.h"
#include "window_loop.h"

namespace {

using namespace bench_documents;

// The floor: the work no frame can avoid, done the cheapest way, as the renderer does it: each band of
// rows cleared, then copied to the window surface while it is still in the cache.
void clearAndCopyInBands(std::uint32_t* frame, std::uint32_t* surface) {
    for (int begin = kScreenHeight - kBandRows; begin >= 0; begin -= kBandRows) {
        std::memset(frame + begin * kScreenWidth, 0, kBandRows * kScreenWidth * sizeof *frame);
        benchmark::ClobberMemory();
        std::memcpy(surface + begin * kScreenWidth, frame + begin * kScreenWidth,
                    kBandRows * kScreenWidth * sizeof *frame);
    }
    benchmark::DoNotOptimize(surface);
    benchmark::ClobberMemory();
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The whole renderFrame, into the dummy driver's window surface (its flip does nothing), with its floor
// measured in turn with every frame, so that both see the same load of a shared machine. The time is
// the frame's; floor_us is the floor's, x_floor the ratio of the two.
// Arguments: splines, points per spline, scanlines, mirror.
void BM_RenderFrame(benchmark::State& state) {
    // The frame buffer of the process, allocated once before the first benchmark as the editor allocates
    // its own at start-up: one allocated afresh for each benchmark lands wherever the heap has room after
    // the benchmarks before it, and its place relative to the window surface changes what every copy from
    // it costs, the floor's too (seen: 19.5 us or 27 us for the same floor).
    FrameBuffer frameBuffer = std::move(editorState.frameBuffer);
    editorState = document(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                           static_cast<int>(state.range(2)), state.range(3) != 0);
    editorState.frameBuffer = std::move(frameBuffer);
    if (!everyCurveInsideTheWindow(editorState)) state.SkipWithError("a curve leaves the window");
    std::uint32_t* frame = editorState.frameBuffer.pixels.data();
    editorState.screen = SDL_GetVideoSurface();
    auto* surface = static_cast<std::uint32_t*>(editorState.screen->pixels);
    double floorSeconds = 0.0;
    double frameSeconds = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        clearAndCopyInBands(frame, surface);
        double floor = secondsSince(start);
        start = std::chrono::steady_clock::now();
        renderFrame();
        benchmark::ClobberMemory();
        double drawn = secondsSince(start);
        state.SetIterationTime(drawn);
        floorSeconds += floor;
        frameSeconds += drawn;
    }
    state.counters["floor_us"] = benchmark::Counter(floorSeconds * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["x_floor"] = floorSeconds > 0 ? frameSeconds / floorSeconds : 0.0;
    frameBuffer = std::move(editorState.frameBuffer);
    editorState = EditorState{};
    editorState.frameBuffer = std::move(frameBuffer);
}
// Typical: 4 splines of 16 points, 20 scanlines, mirror off (its start value) and on.
// Heavy: 32 splines of 64 points, 200 scanlines, mirrored.
BENCHMARK(BM_RenderFrame)
    ->ArgNames({"splines", "points", "scanlines", "mirror"})
    ->Args({4, 16, 20, 0})
    ->Args({4, 16, 20, 1})
    ->Args({32, 64, 200, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(15)
    ->Apply(withSpread);

// The fit the files take, one segment at a time, and the frame's, several segments a register.
template <bool lanes>
void BM_BuildSorCurve(benchmark::State& state) {
    ControlSpline spline = profile(0, static_cast<int>(state.range(0)), 1);
    for (auto _ : state) {
        SorCurve curve = lanes ? buildSorCurveLanes(spline, true) : buildSorCurve(spline, true);
        benchmark::DoNotOptimize(curve.coefficients.data());
    }
}
BENCHMARK_TEMPLATE(BM_BuildSorCurve, false)->Arg(4)->Arg(16)->Arg(64);
BENCHMARK_TEMPLATE(BM_BuildSorCurve, true)->Arg(4)->Arg(16)->Arg(64);

// One evaluation per sample within the curve's range, bottom up as the renderer goes: by the linear
// search, and resumed along the rising heights.
template <bool rising>
void BM_EvaluateSorCurve(benchmark::State& state) {
    ControlSpline spline = profile(0, static_cast<int>(state.range(0)), 1);
    SorCurve curve = buildSorCurve(spline, true);
    std::vector<double> heights;
    for (int k = 4 * kScreenHeight - 1; k >= 0; --k)
        if (spline[1].y <= sampleHeight(k) && sampleHeight(k) <= spline[spline.size() - 2].y)
            heights.push_back(sampleHeight(k));
    for (auto _ : state) {
        SorSearch search = startSorSearch(curve);
        for (double h : heights)
            benchmark::DoNotOptimize(rising ? evaluateSorCurveRising(curve, h, search) : evaluateSorCurve(curve, h));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(heights.size()));
}
BENCHMARK_TEMPLATE(BM_EvaluateSorCurve, false)->Arg(16)->Arg(64);
BENCHMARK_TEMPLATE(BM_EvaluateSorCurve, true)->Arg(16)->Arg(64);

}  // namespace

// renderFrame needs a window surface: the dummy video driver gives a real one without a display.
int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || !SDL_SetVideoMode(kScreenWidth, kScreenHeight, 32, 0)) {
        std::printf("Cannot open the dummy video surface: %s\n", SDL_GetError());
        return 1;
    }
    allocateFrameBuffer();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SDL_Quit();
    return 0;
}
