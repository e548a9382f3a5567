// loop_bench.cpp -- the editor's main loop as the user runs it, in a real X window: one pass of it (the
// events, then the frame drawn, copied to the window and flipped) against a bare SDL loop that only
// clears the window surface and flips, in turn in every repetition, under an X server of its own (Xvfb),
// with the process pinned to one processor. The figure is frames per second, the editor's and the bare
// loop's, and their ratio.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "bench_documents.h"
#include "input.h"
#include "renderer.h"
#include "window_loop.h"

namespace {

using namespace bench_documents;

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Arguments: mirror. The heavy document: 32 splines of 64 points, 200 scanlines.
void BM_EditorLoop(benchmark::State& state) {
    SDL_Surface* screen = editorState.screen;
    FrameBuffer frame = std::move(editorState.frameBuffer);
    editorState = document(32, 64, 200, state.range(0) != 0);
    editorState.screen = screen;
    editorState.frameBuffer = std::move(frame);
    if (!everyCurveInsideTheWindow(editorState)) state.SkipWithError("a curve leaves the window");
    double bareSeconds = 0.0;
    double loopSeconds = 0.0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        SDL_Event event;
        while (SDL_PollEvent(&event)) {}
        SDL_FillRect(screen, nullptr, 0);
        SDL_Flip(screen);
        double bare = secondsSince(start);
        start = std::chrono::steady_clock::now();
        handleEvents();
        renderFrame();
        double pass = secondsSince(start);
        state.SetIterationTime(pass);
        bareSeconds += bare;
        loopSeconds += pass;
    }
    state.counters["bare_fps"] = benchmark::Counter(bareSeconds > 0 ? state.iterations() / bareSeconds : 0.0);
    state.counters["fps"] = benchmark::Counter(loopSeconds > 0 ? state.iterations() / loopSeconds : 0.0);
    state.counters["x_bare"] = loopSeconds > 0 ? bareSeconds / loopSeconds : 0.0;
    frame = std::move(editorState.frameBuffer);
    editorState = EditorState{};
    editorState.screen = screen;
    editorState.frameBuffer = std::move(frame);
}
BENCHMARK(BM_EditorLoop)
    ->ArgNames({"mirror"})
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->Apply(withSpread);

// Starts Xvfb on a display it picks itself and returns its process id (0 when it cannot start), with
// the display's name in `display` once the server accepts connections.
pid_t startXvfb(std::string& display) {
    int ready[2];
    if (pipe(ready) != 0) return 0;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    if (pid < 0) {
        close(ready[0]);
        return 0;
    }
    // Xvfb writes the display number once it listens; end of file means it did not start.
    std::string number;
    char c;
    while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    if (number.empty()) {
        waitpid(pid, nullptr, 0);
        return 0;
    }
    display = ":" + number;
    return pid;
}

// The processor to pin to: LOOP_BENCH_CPU, or the last one the process may run on.
int chosenProcessor() {
    if (const char* chosen = std::getenv("LOOP_BENCH_CPU")) return std::atoi(chosen);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    int last = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) last = cpu;
    return last;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::string display;
    pid_t xvfb = startXvfb(display);
    if (xvfb == 0) {
        std::printf("loop_bench: Xvfb did not start; skipped\n");
        return 0;
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    int cpu = chosenProcessor();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    int status = 1;
    if (sched_setaffinity(0, sizeof one, &one) != 0) {
        std::printf("loop_bench: cannot pin to processor %d\n", cpu);
    } else if (openWindow()) {
        benchmark::AddCustomContext("pinned_to_cpu", std::to_string(cpu));
        allocateFrameBuffer();
        benchmark::RunSpecifiedBenchmarks();
        releaseFrameBuffer();
        closeWindow();
        status = 0;
    }
    benchmark::Shutdown();
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return status;
}
