// undo_bench.cpp -- a point added to a large spline and taken back by undo, against the memory moves that
// any insertion into the middle of a list of points must make, and against re-sorting the spline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "input.h"
#include "undo_history.h"

namespace {

// A spline in height order, with room for one more point, and the point that goes into its middle.
ControlSpline sortedSpline(std::int64_t points) {
    ControlSpline spline;
    spline.reserve(static_cast<std::size_t>(points) + 1);
    for (std::int64_t i = 0; i < points; ++i)
        spline.push_back({0.5 + static_cast<double>(i % 7) * 1e-3, static_cast<double>(i) * 1e-4});
    return spline;
}
ControlPoint middlePoint(std::int64_t points) { return {0.25, static_cast<double>(points / 2) * 1e-4 + 5e-5}; }

// The floor: the same point inserted at its place, found by binary search, and erased again.
void BM_InsertAndEraseFloor(benchmark::State& state) {
    ControlSpline spline = sortedSpline(state.range(0));
    const ControlPoint point = middlePoint(state.range(0));
    for (auto _ : state) {
        auto place = std::upper_bound(spline.begin(), spline.end(), point, lessByY);
        place = spline.insert(place, point);
        spline.erase(place);
        benchmark::DoNotOptimize(spline.data());
    }
}

// The editor's left press on empty space, recorded, then Ctrl+Z.
void BM_AddRecordAndUndo(benchmark::State& state) {
    SplineList splines{sortedSpline(state.range(0))};
    ScanlineList scanlines;
    UndoHistory history;
    int current = 0;
    const ControlPoint point = middlePoint(state.range(0));
    for (auto _ : state) {
        Change change;
        change.kind = ChangeKind::AddPoint;
        change.spline = 0;
        change.from = point;
        change.to = point;
        addPointByHeight(splines[0], point, &change);
        recordChange(history, std::move(change));
        undoChange(history, splines, scanlines, current);
        benchmark::DoNotOptimize(splines[0].data());
    }
}

// What an addition cost before the undo history: the point appended and the whole spline stable-sorted.
void BM_AppendAndStableSort(benchmark::State& state) {
    ControlSpline spline = sortedSpline(state.range(0));
    const ControlPoint point = middlePoint(state.range(0));
    for (auto _ : state) {
        spline.push_back(point);
        std::stable_sort(spline.begin(), spline.end(), lessByY);
        state.PauseTiming();
        spline.erase(
            std::find_if(spline.begin(), spline.end(), [&](const ControlPoint& p) { return sameBits(p, point); }));
        state.ResumeTiming();
        benchmark::DoNotOptimize(spline.data());
    }
}

}  // namespace

BENCHMARK(BM_InsertAndEraseFloor)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddRecordAndUndo)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendAndStableSort)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
