// mesh_consumers_test.cpp -- what real mesh tools make of meshel's files: assimp loads the goblet's OBJ and
// STL with the vertex and face counts the profile implies, admesh finds closed, outward, undamaged solids
// with the volume of revolution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Point {
    double x;  // radius
    double y;  // height
};

// The goblet's two curves, read straight from its scan-info file.
void readGoblet(std::vector<Point>& outside, std::vector<Point>& inside) {
    std::string text;
    ASSERT_TRUE(readWholeFile(std::string(EXAMPLES_DIR) + "/goblet/scaninfo.txt", text));
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        double height = 0, first = 0, second = 0;
        int hits = 0, i0 = -1, i1 = -1;
        const int fields = std::sscanf(line.c_str(), "%lf %d %d %lf %d %lf", &height, &hits, &i0, &first, &i1, &second);
        ASSERT_GE(fields, 4) << line;
        outside.push_back({first, height});
        if (hits == 2) inside.push_back({second, height});
    }
}

// The goblet's closed outline: foot cap from the axis, up the outside, across the rim, down the inside,
// floor cap back to the axis.
std::vector<Point> gobletOutline() {
    std::vector<Point> outside, inside;
    readGoblet(outside, inside);
    std::vector<Point> outline = {{0.0, outside.front().y}};
    outline.insert(outline.end(), outside.begin(), outside.end());
    outline.insert(outline.end(), inside.rbegin(), inside.rend());
    outline.push_back({0.0, inside.front().y});
    return outline;
}

double volumeOfRevolution(const std::vector<Point>& outline) {
    double sum = 0.0;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const Point& a = outline[i];
        const Point& b = outline[(i + 1) % outline.size()];
        sum += (a.x * a.x + a.x * b.x + b.x * b.x) * (b.y - a.y);
    }
    return kPi / 3.0 * sum;
}

// The number after the first ':' behind label in a tool's report; NaN when the label is missing.
double reported(const std::string& report, const std::string& label) {
    const std::size_t at = report.find(label);
    if (at == std::string::npos) return std::nan("");
    const std::size_t colon = report.find(':', at);
    return std::strtod(report.c_str() + colon + 1, nullptr);
}

std::string meshOf(const ScratchDir& dir, const std::string& scanInfo, const std::string& mesh, int segments) {
    ProcessResult run = runProcess(MESHEL_BINARY, {"-n", std::to_string(segments), scanInfo, mesh}, dir.path);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output, "");
    return dir.file(mesh);
}

TEST(MeshConsumers, AssimpCountsWhatTheGobletsProfileImplies) {
    const int n = 96;
    const std::vector<Point> outline = gobletOutline();
    // Every profile point is off the axis: a ring of N; the two cap ends are poles.
    const long rings = static_cast<long>(outline.size()) - 2;
    const long poles = 2;
    // Edges: ring to ring (the curves and the rim) N quads each, the two caps N triangles each, the
    // stretch of axis between the caps nothing.
    const long ringEdges = rings - 1;
    const long faces = 2 * n * ringEdges + 2 * n;

    // OBJ: assimp keeps one vertex per position and normal. A ring has one set of N normals, or two where
    // the surface has a corner: the four curve ends (caps and rim) and every bend of more than 45 degrees.
    long corners = 0;
    for (std::size_t i = 1; i + 1 < outline.size(); ++i) {
        const Point& before = outline[i - 1];
        const Point& here = outline[i];
        const Point& after = outline[i + 1];
        const bool curveEnd = i == 1 || i + 2 == outline.size() || here.y == after.y || here.y == before.y;
        const double ux = here.x - before.x, uy = here.y - before.y, vx = after.x - here.x, vy = after.y - here.y;
        const double bend = std::acos((ux * vx + uy * vy) / std::hypot(ux, uy) / std::hypot(vx, vy));
        corners += curveEnd || bend > kPi / 4;
    }
    ScratchDir dir;
    writeWholeFile(dir.file("scaninfo.txt"), [] {
        std::string text;
        readWholeFile(std::string(EXAMPLES_DIR) + "/goblet/scaninfo.txt", text);
        return text;
    }());
    const std::string obj = meshOf(dir, "scaninfo.txt", "goblet.obj", n);
    ProcessResult info = runProcess(ASSIMP, {"info", obj}, dir.path);
    ASSERT_EQ(info.exitStatus, 0) << info.output << info.errorOutput;
    EXPECT_EQ(reported(info.output, "Meshes:"), 1);
    EXPECT_EQ(reported(info.output, "Faces:"), faces);
    EXPECT_EQ(reported(info.output, "Vertices:"), (rings + corners) * n + poles);

    // STL: each triangle carries its plane's normal, so assimp keeps the corners of each flat piece: a
    // quad (two triangles) of a sloped band has 4, a flat ring's quads share their corners (2 a segment),
    // and a flat cap is one fan of N + 1.
    long flatBands = 0;
    for (std::size_t i = 1; i + 2 < outline.size(); ++i) flatBands += outline[i].y == outline[i + 1].y;
    const std::string stl = meshOf(dir, "scaninfo.txt", "goblet.stl", n);
    info = runProcess(ASSIMP, {"info", stl}, dir.path);
    ASSERT_EQ(info.exitStatus, 0) << info.output << info.errorOutput;
    EXPECT_EQ(reported(info.output, "Faces:"), faces);
    EXPECT_EQ(reported(info.output, "Vertices:"), (ringEdges - flatBands) * 4 * n + flatBands * 2 * n + 2 * (n + 1));
}

struct AdmeshCase {
    const char* behaviour;
    const char* scanInfo;        // nullptr: the goblet
    std::vector<Point> outline;  // its closed outline, counter-clockwise; empty: the goblet's
    int parts;
};

// CTest lists a case by its behaviour, not by its bytes.
void PrintTo(const AdmeshCase& c, std::ostream* os) { *os << c.behaviour; }

const AdmeshCase kAdmeshCases[] = {
    {"Goblet", nullptr, {}, 1},
    {"SpindleWithPolesAtBothEnds",
     "0.000000 1 0 0.000000\n0.400000 1 0 0.300000\n0.900000 1 0 0.100000\n1.000000 1 0 0.000000\n",
     {{0, 0}, {0.3, 0.4}, {0.1, 0.9}, {0, 1}},
     1},
    {"TubeWithJoinedBottoms",
     "0.000000 2 0 0.500000 1 0.300000\n1.000000 2 0 0.550000 1 0.350000\n",
     {{0.5, 0}, {0.55, 1}, {0.35, 1}, {0.3, 0}},
     1},
    {"TouchingTheAxisInTheMiddle",
     "0.000000 1 0 0.300000\n0.400000 1 0 0.200000\n0.500000 1 0 0.000000\n0.700000 1 0 0.250000\n1.000000 1 0 "
     "0.300000\n",
     {{0, 0}, {0.3, 0}, {0.2, 0.4}, {0, 0.5}, {0.25, 0.7}, {0.3, 1}, {0, 1}},
     2},
};

class Admesh : public testing::TestWithParam<AdmeshCase> {};

TEST_P(Admesh, FindsClosedOutwardSolidsOfTheVolume) {
    const AdmeshCase& c = GetParam();
    const int n = 256;
    ScratchDir dir;
    std::string text;
    if (c.scanInfo)
        text = c.scanInfo;
    else
        ASSERT_TRUE(readWholeFile(std::string(EXAMPLES_DIR) + "/goblet/scaninfo.txt", text));
    writeWholeFile(dir.file("scaninfo.txt"), text);
    const std::vector<Point> outline = c.scanInfo ? c.outline : gobletOutline();
    const std::string stl = meshOf(dir, "scaninfo.txt", "solid.stl", n);

    ProcessResult check = runProcess(ADMESH, {stl}, dir.path);
    ASSERT_EQ(check.exitStatus, 0) << check.output << check.errorOutput;
    EXPECT_EQ(reported(check.output, "Number of parts"), c.parts) << check.output;
    // admesh quietly turns an inside-out mesh right and then reports a positive volume: only these counts
    // show that it had to repair anything.
    for (const char* label : {"Degenerate facets", "Edges fixed", "Facets removed", "Facets added", "Facets reversed",
                              "Backwards edges", "Normals fixed", "Total disconnected facets"})
        EXPECT_EQ(reported(check.output, label), 0) << label << "\n" << check.output;
    const double expected = volumeOfRevolution(outline) * n * std::sin(2 * kPi / n) / (2 * kPi);
    EXPECT_NEAR(reported(check.output, "Volume"), expected, 1e-4 * expected) << check.output;
}

INSTANTIATE_TEST_SUITE_P(, Admesh, testing::ValuesIn(kAdmeshCases),
                         [](const testing::TestParamInfo<AdmeshCase>& info) { return info.param.behaviour; });

}  // namespace
