// kurvex_bench.cpp -- the kurvex program on scan-info files of 25 to 200 MB, as ratios to its floors:
// reading the same bytes, copying them to a new file, and copying them with fsync; and its peak memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr long long kMegabyte = 1000000;

// Where the generated scan-info files lie; set once in main, before any benchmark runs.
struct BenchFiles {
    std::string folder;
    std::string input(long long megabytes) const { return folder + "/scan" + std::to_string(megabytes) + ".txt"; }
    std::string output() const { return folder + "/profile.inc"; }
};

// A scan-info file as the editor writes it for a two-sided profile: heights rising by one pixel row's
// worth, mostly two hits per line, some lines with one.
bool generate(const std::string& path, long long size) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    unsigned state = 12345;
    auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 8; };
    long long written = 0;
    for (long i = 0; written < size; ++i) {
        double h = -0.5 + 0.0001 * i;
        double a = (next() % 1000000) / 1000000.0, b = (next() % 1000000) / 1000000.0;
        int n = next() % 4 == 0 ? std::fprintf(file, "%lf 1 0 %lf\n", h, a)
                                : std::fprintf(file, "%lf 2 0 %lf 1 %lf\n", h, a, b);
        if (n < 0) break;
        written += n;
    }
    return std::fclose(file) == 0 && written >= size;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The floors: what no converter can avoid, done the cheapest way, with read() and write() in large
// blocks. The output is larger than the input, so even a copy of the input's bytes asks less than the
// converter's job; a copy made durable with fsync, as the converter makes its output, is the honest floor.
enum class Floor { Read, Copy, CopyAndSync };

// Seconds that one floor took on `input`; a copy goes to the new file `copy`, removed afterwards
// outside the time (the removal of unsynced pages costs no writing). Negative when it failed.
double timeFloor(Floor floor, const std::string& input, const std::string& copy, std::vector<char>& block) {
    auto start = std::chrono::steady_clock::now();
    int in = open(input.c_str(), O_RDONLY);
    int out = floor == Floor::Read ? -1 : open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    bool ok = in >= 0 && (floor == Floor::Read || out >= 0);
    ssize_t n = 0;
    while (ok && (n = read(in, block.data(), block.size())) > 0)
        ok = floor == Floor::Read || write(out, block.data(), static_cast<std::size_t>(n)) == n;
    ok = ok && n == 0;
    if (out >= 0) ok = (floor != Floor::CopyAndSync || fsync(out) == 0) && close(out) == 0 && ok;
    if (in >= 0) close(in);
    double seconds = secondsSince(start);
    if (out >= 0) unlink(copy.c_str());
    return ok ? seconds : -1.0;
}

// A kurvex program to measure: the one built beside this benchmark, or another build to compare it with.
struct Converter {
    std::string binary;
    long emptyRunKilobytes = 0;  // its peak resident size when it only prints its usage line
};

// One run of the real kurvex with these arguments, standard output to /dev/null: its exit status (or -1
// when it could not be started or did not exit) and its peak resident size in kilobytes.
int runKurvex(const std::string& binary, const std::vector<std::string>& arguments, long& maxKilobytes) {
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int started = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
    maxKilobytes = usage.ru_maxrss;
    return WEXITSTATUS(status);
}

// The whole kurvex run, as a user starts it: read the whole file, write the whole list (the list
// replaced only by a complete, synced file), exit. Each repetition also measures the three floors, in
// turn with the converter, so that all four see the same load of a shared machine. The time is the
// converter's; read_ms, copy_ms and copy_sync_ms are the floors', x_copy_sync the converter's ratio to
// the last. peak_mb is the converter's peak resident size above that of a run that only prints its usage
// line, in the input's unit (10^6 bytes), and x_input the same as a share of the input's size.
void BM_Kurvex(benchmark::State& state, const BenchFiles* files, const Converter* converter) {
    const std::string input = files->input(state.range(0));
    const std::string copy = files->folder + "/copy.txt";
    std::vector<char> block(std::size_t{1} << 20);
    double floorSeconds[3] = {0.0, 0.0, 0.0};
    double convertSeconds = 0.0;
    long peakKilobytes = 0;
    for (auto _ : state) {
        // The first large write after a large synced file was removed or replaced runs several times
        // slower here (100 MB: 200 - 500 ms instead of about 85), whoever writes: an untimed copy
        // before the floors and another before the converter take that cost, so that neither the
        // floors nor the converter carry what the step before them left.
        timeFloor(Floor::Copy, input, copy, block);
        for (Floor floor : {Floor::Read, Floor::Copy, Floor::CopyAndSync}) {
            double seconds = timeFloor(floor, input, copy, block);
            if (seconds < 0) state.SkipWithError("a floor failed");
            floorSeconds[static_cast<int>(floor)] += seconds;
        }
        timeFloor(Floor::Copy, input, copy, block);
        auto start = std::chrono::steady_clock::now();
        long kilobytes = 0;
        if (runKurvex(converter->binary, {input, files->output()}, kilobytes) != 0)
            state.SkipWithError("kurvex failed");
        double seconds = secondsSince(start);
        peakKilobytes = std::max(peakKilobytes, kilobytes - converter->emptyRunKilobytes);
        state.SetIterationTime(seconds);
        convertSeconds += seconds;
    }
    auto perIteration = [](double seconds) {
        return benchmark::Counter(seconds * 1e3, benchmark::Counter::kAvgIterations);
    };
    state.counters["read_ms"] = perIteration(floorSeconds[0]);
    state.counters["copy_ms"] = perIteration(floorSeconds[1]);
    state.counters["copy_sync_ms"] = perIteration(floorSeconds[2]);
    state.counters["x_copy_sync"] = floorSeconds[2] > 0 ? convertSeconds / floorSeconds[2] : 0.0;
    const double peakMegabytes = peakKilobytes * 1024.0 / kMegabyte;
    state.counters["peak_mb"] = peakMegabytes;
    state.counters["x_input"] = peakMegabytes / static_cast<double>(state.range(0));
    state.SetBytesProcessed(state.iterations() * state.range(0) * kMegabyte);
}

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double slowest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kurvex-bench-XXXXXX";
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    if (!mkdtemp(folder.data())) {
        std::perror("kurvex_bench: scratch folder");
        return 1;
    }
    BenchFiles files{folder.data()};
    // KURVEX_BASELINE=/path/to/an/older/kurvex adds BM_KurvexBaseline, interleaved with BM_Kurvex.
    std::vector<std::pair<std::string, Converter>> converters{{"BM_Kurvex", Converter{KURVEX_BINARY}}};
    if (const char* baseline = std::getenv("KURVEX_BASELINE"))
        converters.push_back({"BM_KurvexBaseline", Converter{baseline}});
    bool ready = true;
    for (auto& named : converters)
        ready = ready && runKurvex(named.second.binary, {}, named.second.emptyRunKilobytes) == 255;
    for (long long megabytes : {25, 50, 100, 200})
        ready = ready && generate(files.input(megabytes), megabytes * kMegabyte);
    if (ready) {
        // The machine is often shared: several repetitions, reported by their median and spread.
        for (const auto& named : converters)
            benchmark::RegisterBenchmark(named.first.c_str(), BM_Kurvex, &files, &named.second)
                ->Arg(25)
                ->Arg(50)
                ->Arg(100)
                ->Arg(200)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(1)
                ->Repetitions(9)
                ->ComputeStatistics("min", fastest)
                ->ComputeStatistics("max", slowest);
        benchmark::RunSpecifiedBenchmarks();
    } else {
        std::perror("kurvex_bench: running kurvex or generating the scan-info files");
    }
    benchmark::Shutdown();
    nftw(folder.data(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    return ready ? 0 : 1;
}
