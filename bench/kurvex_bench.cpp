// kurvex_bench.cpp -- the converter on 50 MB and 100 MB scan-info files, next to its floor: reading the same
// bytes with read() in large blocks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include "kurvex.h"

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

void BM_FloorReadInput(benchmark::State& state, const BenchFiles* files) {
    const std::string input = files->input(state.range(0));
    std::vector<char> block(std::size_t{1} << 20);
    for (auto _ : state) {
        int fd = open(input.c_str(), O_RDONLY);
        long long total = 0;
        ssize_t n;
        while ((n = read(fd, block.data(), block.size())) > 0) total += n;
        close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * kMegabyte);
}

// What kurvex does between its arguments and its exit status: read the whole file, write the whole list.
void BM_Kurvex(benchmark::State& state, const BenchFiles* files) {
    const std::string input = files->input(state.range(0));
    for (auto _ : state) {
        ProfileOutline outline;
        if (!readScanInfo(input.c_str(), outline) || !writePointList(files->output().c_str(), outline))
            state.SkipWithError("kurvex failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * kMegabyte);
}

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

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
    bool ready = true;
    for (long long megabytes : {50, 100}) ready = ready && generate(files.input(megabytes), megabytes * kMegabyte);
    if (ready) {
        // The machine is often shared: of several repetitions, the fastest is the one least disturbed.
        for (auto* b : {benchmark::RegisterBenchmark("BM_FloorReadInput", BM_FloorReadInput, &files),
                        benchmark::RegisterBenchmark("BM_Kurvex", BM_Kurvex, &files)})
            b->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)
                ->ComputeStatistics("min", fastest);
        benchmark::RunSpecifiedBenchmarks();
    } else {
        std::perror("kurvex_bench: generating the scan-info files");
    }
    benchmark::Shutdown();
    nftw(folder.data(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    return ready ? 0 : 1;
}
