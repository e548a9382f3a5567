// meshel_bench.cpp -- the mesh tool on the example goblet at 96 segments and on a profile of 100 000
// points, next to its floor: handing the same number of bytes to the same stream with no mesh behind them
// (what storing the file costs at the least, with the mesh and its text for free). Then the self-crossing
// check alone, on a monotone profile and on a sawtooth whose edges all span the same heights.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/types.h>
#include <vector>

#include "mesh_options.h"
#include "mesh_writers.h"
#include "profile_loop.h"
#include "revolved_mesh.h"
#include "scan_info_reader.h"

namespace {

// A stream that copies what it is given into one reused buffer, as a write() copies into the page cache,
// and counts it: the benchmarks measure making the bytes, not the disk (the 100 000-point OBJ is about
// 1.5 GB).
struct Sink {
    unsigned long long count = 0;
    std::vector<char> pages = std::vector<char>(std::size_t{1} << 16);
};

ssize_t copyBytes(void* cookie, const char* bytes, std::size_t size) {
    Sink& sink = *static_cast<Sink*>(cookie);
    for (std::size_t done = 0; done < size;) {
        const std::size_t part = std::min(size - done, sink.pages.size());
        std::memcpy(sink.pages.data(), bytes + done, part);
        done += part;
    }
    benchmark::DoNotOptimize(sink.pages.data());
    sink.count += size;
    return static_cast<ssize_t>(size);
}

std::FILE* sinkStream(Sink& sink) {
    cookie_io_functions_t functions{};
    functions.write = copyBytes;
    return fopencookie(&sink, "w", functions);
}

// A vase cut by 50 000 scanlines, an outside and an inside wall on each: 100 000 profile points.
ScanInfoCurves hundredThousandPoints() {
    ScanInfoCurves curves;
    for (int line = 0; line < 50000; ++line) {
        const double height = 0.00002 * line;
        const double outside = 0.3 + 0.1 * std::sin(6.0 * height);
        curves.curve[0].push_back({outside, height});
        curves.curve[1].push_back({outside - 0.02, height});
    }
    return curves;
}

struct Workload {
    ScanInfoCurves curves;
    MeshFormat format;
    unsigned long long bytes = 0;  // what one run writes, for the floor
};

// Every step of meshel after reading its input: the outline, the crossing check, the mesh, the writing.
void BM_Meshel(benchmark::State& state, Workload* work) {
    for (auto _ : state) {
        Sink pages;
        std::FILE* sink = sinkStream(pages);
        ProfileLoop loop;
        if (buildProfileLoop(work->curves, loop).check != ProfileCheck::Usable) state.SkipWithError("refused");
        double height = 0.0;
        if (findSelfCrossing(loop, height)) state.SkipWithError("crossing");
        const RevolvedMesh mesh = revolveProfile(loop, kDefaultSegments);
        const bool written = work->format == MeshFormat::Stl ? writeStl(sink, mesh) : writeObj(sink, mesh);
        std::fclose(sink);
        if (!written) state.SkipWithError("write failed");
        work->bytes = pages.count;
        state.counters["triangles"] = static_cast<double>(mesh.triangleCount);
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * work->bytes));
}

// The floor: the same number of bytes through the same kind of stream, in the same 64 KiB blocks.
void BM_FloorSameBytes(benchmark::State& state, Workload* work) {
    std::vector<char> block(std::size_t{1} << 16, 'x');
    for (auto _ : state) {
        Sink pages;
        std::FILE* sink = sinkStream(pages);
        for (unsigned long long left = work->bytes; left > 0;) {
            const std::size_t size = static_cast<std::size_t>(std::min<unsigned long long>(left, block.size()));
            std::fwrite(block.data(), 1, size, sink);
            left -= size;
        }
        std::fclose(sink);
        benchmark::DoNotOptimize(pages.count);
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * work->bytes));
}

// A vase wall of `points` points climbing steadily: each edge spans its own thin band of heights.
ScanInfoCurves monotoneProfile(int points) {
    ScanInfoCurves curves;
    for (int i = 0; i < points; ++i) {
        const double height = static_cast<double>(i) / points;
        curves.curve[0].push_back({0.3 + 0.1 * std::sin(6.0 * height), height});
    }
    return curves;
}

// Heights alternating 0 and 1 while the radius creeps outwards, closed by a last point above them all:
// no crossing, but every edge spans the same heights.
ScanInfoCurves sawtoothProfile(int points) {
    ScanInfoCurves curves;
    for (int i = 0; i + 1 < points; ++i) curves.curve[0].push_back({0.5 + 1e-6 * i, static_cast<double>(i % 2)});
    curves.curve[0].push_back({0.5 + 1e-6 * points, 2.0});
    return curves;
}

void BM_SelfCrossing(benchmark::State& state, const ScanInfoCurves* curves) {
    ProfileLoop loop;
    if (buildProfileLoop(*curves, loop).check != ProfileCheck::Usable) state.SkipWithError("refused");
    for (auto _ : state) {
        double height = 0.0;
        if (findSelfCrossing(loop, height)) state.SkipWithError("crossing");
    }
    state.counters["points"] = static_cast<double>(loop.size());
}

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ScanInfoCurves goblet;
    if (!readScanInfoCurves(GOBLET_SCANINFO, goblet)) return 1;
    Workload workloads[] = {
        {goblet, MeshFormat::Obj},
        {goblet, MeshFormat::Stl},
        {hundredThousandPoints(), MeshFormat::Obj},
        {hundredThousandPoints(), MeshFormat::Stl},
    };
    const char* names[] = {"goblet_obj", "goblet_stl", "100000_points_obj", "100000_points_stl"};
    for (int i = 0; i < 4; ++i) {
        const bool large = i >= 2;
        // The floor runs after the mesh, which sets its byte count. The machine is often shared: of
        // several repetitions, the fastest is the one least disturbed.
        for (auto* b :
             {benchmark::RegisterBenchmark((std::string("BM_Meshel/") + names[i]).c_str(), BM_Meshel, &workloads[i]),
              benchmark::RegisterBenchmark((std::string("BM_FloorSameBytes/") + names[i]).c_str(), BM_FloorSameBytes,
                                           &workloads[i])}) {
            b->Unit(large ? benchmark::kMillisecond : benchmark::kMicrosecond)
                ->UseRealTime()
                ->Repetitions(3)
                ->ComputeStatistics("min", fastest);
            if (large) b->Iterations(1);
        }
    }
    const int sizes[] = {30000, 100000, 1000000};
    std::vector<ScanInfoCurves> profiles;
    for (int points : sizes) {
        profiles.push_back(monotoneProfile(points));
        profiles.push_back(sawtoothProfile(points));
    }
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const std::string name = std::string(i % 2 == 0 ? "monotone/" : "sawtooth/") + std::to_string(sizes[i / 2]);
        benchmark::RegisterBenchmark(("BM_SelfCrossing/" + name).c_str(), BM_SelfCrossing, &profiles[i])
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(3)
            ->ComputeStatistics("min", fastest);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
