// meshel_memory_bench.cpp -- the real meshel on a 165 MB scan-info file as the editor writes it (six
// decimals a number, two hits a line: ten million points): its time and its peak memory above a run that
// only prints its usage line, as a share of the input's size and per point.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr long long kInputBytes = 165000000;

// A vase's two walls, one scanline a line at heights a micro-unit apart: the editor's lines exactly.
long long generate(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return -1;
    long long written = 0, points = 0;
    for (long i = 0; written < kInputBytes; ++i) {
        const double height = 0.000001 * i;
        const double outside = 0.3 + 0.1 * std::sin(6.0 * height);
        const int n = std::fprintf(file, "%lf 2 0 %lf 1 %lf\n", height, outside, outside - 0.02);
        if (n < 0) break;
        written += n;
        points += 2;
    }
    return std::fclose(file) == 0 && written >= kInputBytes ? points : -1;
}

// One run of meshel with these arguments, its output to /dev/null: its exit status (-1 when it could not
// be started or did not exit) and its peak resident size in kilobytes.
int runMeshel(const std::vector<std::string>& arguments, long& maxKilobytes) {
    std::vector<char*> argv{const_cast<char*>(MESHEL_BINARY)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, MESHEL_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
    maxKilobytes = usage.ru_maxrss;
    return WEXITSTATUS(status);
}

struct Run {
    std::string input;
    std::string mesh;  // a link to /dev/null named .stl: the whole mesh is made and written, nothing stored
    long long points = 0;
    long emptyRunKilobytes = 0;
};

// Three segments keep the written bytes small beside the work on the profile; the memory is the
// profile's, whatever the segments.
void BM_MeshelPeakMemory(benchmark::State& state, const Run* run) {
    long peakKilobytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        long kilobytes = 0;
        if (runMeshel({"-n", "3", run->input, run->mesh}, kilobytes) != 0) state.SkipWithError("meshel failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        peakKilobytes = std::max(peakKilobytes, kilobytes - run->emptyRunKilobytes);
    }
    const double peakBytes = peakKilobytes * 1024.0;
    state.counters["peak_mb"] = peakBytes / 1e6;
    state.counters["x_input"] = peakBytes / static_cast<double>(kInputBytes);
    state.counters["bytes_a_point"] = peakBytes / static_cast<double>(run->points);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/meshel-bench-XXXXXX";
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (!mkdtemp(folder.data())) {
        std::perror("meshel_memory_bench: scratch folder");
        return 1;
    }
    Run run{std::string(folder.data()) + "/scaninfo.txt", std::string(folder.data()) + "/mesh.stl"};
    run.points = generate(run.input);
    const bool ready = run.points > 0 && symlink("/dev/null", run.mesh.c_str()) == 0 &&
                       runMeshel({"-n"}, run.emptyRunKilobytes) == 255;
    if (ready) {
        benchmark::RegisterBenchmark("BM_MeshelPeakMemory", BM_MeshelPeakMemory, &run)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(3);
        benchmark::RunSpecifiedBenchmarks();
    } else {
        std::perror("meshel_memory_bench: generating the scan-info file or running meshel");
    }
    benchmark::Shutdown();
    unlink(run.input.c_str());
    unlink(run.mesh.c_str());
    rmdir(folder.data());
    return ready ? 0 : 1;
}
