// scan_info_bench.cpp -- F5's scan-info export: 8 splines by 1000 scanlines, and twice the scanlines; then
// a 4 MB document of 200 000 points and 50 000 scanlines, whose cost must follow the file's size, not the
// product of points and scanlines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "editor_state.h"
#include "scan_info_export.h"

namespace {

// Eight profiles of 24 points over the window's height, each with a radius of its own, and scanlines
// spread evenly over the same heights, so that every spline crosses nearly every scanline.
EditorState document(int scanlineCount) {
    EditorState g;
    for (int s = 0; s < 8; ++s) {
        ControlSpline spline;
        for (int i = 0; i < 24; ++i)
            spline.push_back(ControlPoint{0.3 + 0.05 * s + 0.2 * std::fabs(std::sin(0.4 * i + s)), -0.03 + 0.07 * i});
        g.splines.push_back(spline);
    }
    for (int i = 0; i < scanlineCount; ++i) g.scanlines.push_back(1.5 * i / scanlineCount);
    return g;
}

// Two profiles of 100 000 points each over the window's height, and 50 000 scanlines placed in no order
// over the same heights.
EditorState largeDocument() {
    EditorState g;
    for (int s = 0; s < 2; ++s) {
        ControlSpline spline;
        for (int i = 0; i < 100000; ++i)
            spline.push_back(ControlPoint{0.3 + 0.1 * s + 0.05 * std::sin(0.001 * i), -0.1 + 1.5 * i / 100000.0});
        g.splines.push_back(spline);
    }
    for (int i = 0; i < 50000; ++i) g.scanlines.push_back(-0.1 + 1.5 * ((i * 7919) % 50000) / 50000.0);
    return g;
}

// Sends standard output to /dev/null while it lives: the export's completion messages would bury the table.
struct QuietConsole {
    int saved;
    QuietConsole() {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietConsole() {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
};

void BM_WriteScanInfo(benchmark::State& state) {
    editorState = document(static_cast<int>(state.range(0)));
    {
        QuietConsole quiet;
        for (auto _ : state) writeScanInfo();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 8);
    editorState = EditorState{};
}

void BM_WriteScanInfoLargeDocument(benchmark::State& state) {
    editorState = largeDocument();
    {
        QuietConsole quiet;
        for (auto _ : state) writeScanInfo();
    }
    state.SetItemsProcessed(state.iterations() * (200000 + 50000 * 2));
    editorState = EditorState{};
}

// The machine is often shared: of several repetitions, the fastest is the one least disturbed.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(BM_WriteScanInfo)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);

BENCHMARK(BM_WriteScanInfoLargeDocument)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", fastest);

// The export writes "scaninfo.txt" into the working folder, so the runs happen in a folder of their own.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kurvel-bench-XXXXXX";
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (!mkdtemp(folder.data()) || chdir(folder.data()) != 0) {
        std::perror("scan_info_bench: scratch folder");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove("scaninfo.txt");
    rmdir(folder.data());
    return 0;
}
