// meshel_fuzzer.cpp -- any bytes through the mesh tool: the first byte picks the segments, the rest is a
// scan-info file. The outline is refused with an empty loop or turned into a mesh in which every directed
// edge lies once each way, no triangle repeats a position, and no number in either file is NaN. The sweep
// that finds crossings agrees with a check of every pair of edges.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "mesh_options.h"
#include "mesh_writers.h"
#include "profile_loop.h"
#include "revolved_mesh.h"
#include "scan_info_reader.h"

namespace {

// Enough for every shape a profile can take, small enough for thousands of runs a second.
constexpr std::size_t kMostPoints = 96;
constexpr int kMostFuzzedSegments = 16;

struct Kept {
    ScanInfoCurves curves;
    std::size_t points = 0;
};

void keepPoint(void* context, int curve, const ProfilePoint& point) {
    Kept& kept = *static_cast<Kept*>(context);
    if (kept.points == kMostPoints) return;
    kept.curves.curve[curve].push_back(point);
    ++kept.points;
}

// The bytes a writer gives to a stream in memory.
template <class Write>
std::string written(Write&& write) {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* output = open_memstream(&bytes, &size);
    FUZZ_CHECK(output != nullptr);
    FUZZ_CHECK(write(output));
    FUZZ_CHECK(std::fclose(output) == 0);
    std::string text(bytes, size);
    std::free(bytes);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int segments = kFewestSegments + data[0] % (kMostFuzzedSegments - kFewestSegments + 1);
    std::FILE* input = streamOver(data + 1, size - 1);
    FUZZ_CHECK(input != nullptr);
    Kept kept;
    const bool read = readScanInfoPoints(input, "fuzz input", keepPoint, &kept);
    std::fclose(input);
    if (!read) return 0;

    ProfileLoop loop;
    if (buildProfileLoop(kept.curves, loop).check != ProfileCheck::Usable) {
        FUZZ_CHECK(loop.empty());
        return 0;
    }
    FUZZ_CHECK(loop.size() >= 3);

    // The sweep finds a crossing exactly when some pair of edges meets, and the lowest height within
    // a float's rounding of the lowest any pair gives.
    double height = 0.0;
    const bool crossed = findSelfCrossing(loop, height);
    bool anyPair = false;
    double lowest = 0.0;
    for (std::size_t e = 0; e < loop.size(); ++e) {
        if (loop[e].next == EdgeKind::Axis) continue;
        for (std::size_t o = e + 1; o < loop.size(); ++o) {
            double where = 0.0;
            if (loop[o].next == EdgeKind::Axis || !edgesMeet(loop, e, o, where)) continue;
            lowest = anyPair ? std::min(lowest, where) : where;
            anyPair = true;
        }
    }
    FUZZ_CHECK(crossed == anyPair);
    if (crossed) {
        FUZZ_CHECK(std::isfinite(height));
        FUZZ_CHECK(std::fabs(height - lowest) <= 1e-6 * std::max(1.0, std::fabs(lowest)));
    }

    // Watertight: every directed edge of every triangle once, and once the other way.
    const RevolvedMesh mesh = revolveProfile(loop, segments);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> edges;
    std::uint64_t triangles = 0;
    forEachTriangle(mesh, [&](std::size_t, int, const MeshCorner& a, const MeshCorner& b, const MeshCorner& c) {
        FUZZ_CHECK(a.position != b.position && b.position != c.position && c.position != a.position);
        FUZZ_CHECK(a.position < mesh.positionCount && b.position < mesh.positionCount &&
                   c.position < mesh.positionCount);
        FUZZ_CHECK(a.normal < mesh.normalCount && b.normal < mesh.normalCount && c.normal < mesh.normalCount);
        edges.push_back({a.position, b.position});
        edges.push_back({b.position, c.position});
        edges.push_back({c.position, a.position});
        ++triangles;
    });
    FUZZ_CHECK(triangles == mesh.triangleCount);
    std::sort(edges.begin(), edges.end());
    FUZZ_CHECK(std::adjacent_find(edges.begin(), edges.end()) == edges.end());
    for (const auto& edge : edges)
        FUZZ_CHECK(std::binary_search(edges.begin(), edges.end(), std::make_pair(edge.second, edge.first)));

    // No NaN in either file; the STL holds 12 floats and an attribute word a triangle.
    const std::string obj = written([&](std::FILE* output) { return writeObj(output, mesh); });
    FUZZ_CHECK(obj.find("nan") == std::string::npos && obj.find("inf") == std::string::npos);
    const std::string stl = written([&](std::FILE* output) { return writeStl(output, mesh); });
    FUZZ_CHECK(stl.size() == 84 + 50 * triangles);
    for (std::uint64_t t = 0; t < triangles; ++t) {
        float values[12];
        std::memcpy(values, stl.data() + 84 + 50 * t, sizeof values);
        for (float value : values) FUZZ_CHECK(std::isfinite(value));
    }
    return 0;
}
