// revolved_mesh_test.cpp -- profile shapes turned into meshes: the outline each shape closes into, and a
// mesh that is watertight, wound outwards, 2-manifold per shell, free of degenerate triangles, with the
// volume of revolution the N-gon allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <numeric>
#include <utility>
#include <ostream>
#include <vector>

#include "profile_loop.h"
#include "volume_of_revolution.h"
#include "revolved_mesh.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// One profile, the outline it must close into and the topology of its mesh. The behaviour doubles
// as the test name, so it must be unique and a valid identifier part.
struct ShapeCase {
    const char* behaviour;
    // Points are written radius first, then height, the other way round from a line of the scan
    // text.
    CurvePoints curve0;  // file order
    CurvePoints curve1;
    std::vector<ProfilePoint> outline;  // the closed outline, counter-clockwise (radius right, height up)
    int shells;
    int pinches;  // vertices where two shells meet
};

// CTest lists a case by its behaviour, not by its bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.behaviour; }

const ShapeCase kShapes[] = {
    {"OneCurveClosesWithACapAtEachEnd",
     {{0.3, 0.1}, {0.4, 0.5}, {0.25, 0.9}},
     {},
     {{0, 0.1}, {0.3, 0.1}, {0.4, 0.5}, {0.25, 0.9}, {0, 0.9}},
     1,
     0},
    {"CurveOneAloneIsTheSameSolid",
     {},
     {{0.3, 0.1}, {0.4, 0.5}, {0.25, 0.9}},
     {{0, 0.1}, {0.3, 0.1}, {0.4, 0.5}, {0.25, 0.9}, {0, 0.9}},
     1,
     0},
    {"DownwardHeightsStillWindOutwards",
     {{0.25, 0.9}, {0.4, 0.5}, {0.3, 0.1}},
     {},
     {{0, 0.1}, {0.3, 0.1}, {0.4, 0.5}, {0.25, 0.9}, {0, 0.9}},
     1,
     0},
    {"RepeatedScanlinesAreMerged",
     {{0.3, 0.1}, {0.3, 0.1}, {0.4, 0.5}, {0.4, 0.5}, {0.4, 0.5}, {0.25, 0.9}},
     {},
     {{0, 0.1}, {0.3, 0.1}, {0.4, 0.5}, {0.25, 0.9}, {0, 0.9}},
     1,
     0},
    {"FootAndFloorApartEachGetACap",
     {{0.35, 0.0}, {0.05, 0.3}, {0.4, 0.8}, {0.45, 1.2}},
     {{0.02, 0.5}, {0.35, 0.8}, {0.42, 1.2}},
     {{0, 0}, {0.35, 0}, {0.05, 0.3}, {0.4, 0.8}, {0.45, 1.2}, {0.42, 1.2}, {0.35, 0.8}, {0.02, 0.5}, {0, 0.5}},
     1,
     0},
    {"BottomsAtOneHeightJoinLikeATube",
     {{0.5, 0}, {0.55, 1}},
     {{0.3, 0}, {0.35, 1}},
     {{0.5, 0}, {0.55, 1}, {0.35, 1}, {0.3, 0}},
     1,
     0},
    {"TopsInOnePointMakeAKnifeEdge", {{0.3, 0}, {0.5, 1}}, {{0.2, 0}, {0.5, 1}}, {{0.3, 0}, {0.5, 1}, {0.2, 0}}, 1, 0},
    {"AxisAtTheBottomIsOnePole", {{0, 0}, {0.3, 0.4}, {0.2, 1}}, {}, {{0, 0}, {0.3, 0.4}, {0.2, 1}, {0, 1}}, 1, 0},
    {"AxisAtTheTopIsOnePole", {{0.2, 0}, {0.3, 0.6}, {0, 1}}, {}, {{0, 0}, {0.2, 0}, {0.3, 0.6}, {0, 1}}, 1, 0},
    {"AxisAtBothEnds", {{0, 0}, {0.3, 0.4}, {0.1, 0.8}, {0, 1}}, {}, {{0, 0}, {0.3, 0.4}, {0.1, 0.8}, {0, 1}}, 1, 0},
    {"TwoShellsMeetAtOneVertexOnTheAxis",
     {{0.3, 0}, {0.2, 0.4}, {0, 0.5}, {0.25, 0.7}, {0.3, 1}},
     {},
     {{0, 0}, {0.3, 0}, {0.2, 0.4}, {0, 0.5}, {0.25, 0.7}, {0.3, 1}, {0, 1}},
     2,
     1},
    {"InsideReachingTheAxisInTheMiddle",
     {{0.4, 0}, {0.4, 1}},
     {{0.2, 0.2}, {0, 0.5}, {0.3, 1}},
     {{0, 0}, {0.4, 0}, {0.4, 1}, {0.3, 1}, {0, 0.5}, {0.2, 0.2}, {0, 0.2}},
     2,
     1},
    // The file carries floats: what is one float is one point, and a radius that is 0 as a float is a pole.
    {"RingRepeatedAFloatApartIsOneRing",
     {{0.3, 0}, {0.4, 1}, {0.4, 1 + 1e-12}, {0.3, 2}},
     {},
     {{0, 0}, {0.3, 0}, {0.4, 1}, {0.3, 2}, {0, 2}},
     1,
     0},
    {"RadiiAFloatApartAreOnePoint",
     {{0.4, 0}, {0.4 + 1e-12, 0}, {0.5, 1}},
     {},
     {{0, 0}, {0.4, 0}, {0.5, 1}, {0, 1}},
     1,
     0},
    {"RadiusZeroAsAFloatIsAPole", {{1e-50, 0}, {0.3, 0.5}, {1e-50, 1}}, {}, {{0, 0}, {0.3, 0.5}, {0, 1}}, 1, 0},
    {"RunAlongTheAxisSeparatesTwoSolids",
     {{0.3, 0}, {0, 0.4}, {0, 0.5}, {0, 0.6}, {0.3, 1}},
     {},
     {{0, 0}, {0.3, 0}, {0, 0.4}, {0, 0.6}, {0.3, 1}, {0, 1}},
     2,
     0},
};

// The corners are position numbers, not coordinates, so triangles that meet at a point can be
// matched by integer. The edge and segment are kept because facetNormal is asked by them.
struct Triangle {
    std::uint64_t corner[3];
    std::size_t edge;
    int segment;
};

Vec3 minus(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 crossProduct(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Finds the representative of a set in the union-find used to count shells. Each step also points
// the entry at its grandparent, which shortens later walks; the loop ends at an entry that is its
// own parent.
std::size_t findRoot(std::vector<std::size_t>& parent, std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
}

class Shapes : public testing::TestWithParam<ShapeCase> {};

// Compares the loop with the outline point by point and exactly, so the coordinates must come
// through unrounded. The direction must match too, since only the starting point is free.
TEST_P(Shapes, CloseIntoTheirOutline) {
    const ShapeCase& c = GetParam();
    ScanInfoCurves curves;
    curves.curve[0] = c.curve0;
    curves.curve[1] = c.curve1;
    ProfileLoop loop;
    ASSERT_EQ(buildProfileLoop(curves, loop).check, ProfileCheck::Usable);
    // Equal sizes are required before the comparison, because one index runs through both lists.
    ASSERT_EQ(loop.size(), c.outline.size());
    // The loop may start anywhere on the outline.
    std::size_t start = 0;
    while (start < loop.size() && !(loop[start].x == c.outline[0].x && loop[start].y == c.outline[0].y)) ++start;
    ASSERT_LT(start, loop.size()) << "the outline's first point is not in the loop";
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const LoopVertex& v = loop[(start + i) % loop.size()];
        EXPECT_EQ(v.x, c.outline[i].x) << "point " << i;
        EXPECT_EQ(v.y, c.outline[i].y) << "point " << i;
    }
    double height = 0.0;
    // Touching itself on the axis does not count as a crossing, so the shapes with two shells must
    // pass here as well.
    EXPECT_FALSE(findSelfCrossing(loop, height)) << "at " << height;
}

// Builds the mesh for several segment counts and checks it from its triangles: counts,
// orientation, volume, number of shells and the neighbourhood of each vertex.
TEST_P(Shapes, ClosedOutwardRevolvedVolume) {
    const ShapeCase& c = GetParam();
    ScanInfoCurves curves;
    curves.curve[0] = c.curve0;
    curves.curve[1] = c.curve1;
    ProfileLoop loop;
    ASSERT_EQ(buildProfileLoop(curves, loop).check, ProfileCheck::Usable);
    for (int segments : {3, 8, 13}) {
        SCOPED_TRACE(testing::Message() << segments << " segments");
        const RevolvedMesh mesh = revolveProfile(loop, segments);

        // Counts from the outline alone: a pole is one vertex, any other point a ring of N; an edge
        // between two rings is N quads, one with a pole N triangles, one along the axis nothing.
        std::uint64_t positions = 0, triangles = 0;
        const std::size_t n = c.outline.size();
        for (std::size_t i = 0; i < n; ++i) {
            const bool here = c.outline[i].x == 0, next = c.outline[(i + 1) % n].x == 0;
            positions += here ? 1 : segments;
            // For the first shape and 3 segments the outline has two poles and three rings, so 2 +
            // 3 * 3 = 11 positions. Its edges give 3 + 6 + 6 + 3 + 0 = 18 triangles, the last edge
            // lying on the axis.
            triangles += here && next ? 0 : here || next ? segments : 2 * segments;
        }
        EXPECT_EQ(mesh.positionCount, positions);
        EXPECT_EQ(mesh.triangleCount, triangles);

        std::vector<Triangle> all;
        std::vector<Vec3> where(mesh.positionCount);
        // Corners are gathered by position alone. A ring point that carries different normals on
        // its two sides still has one number, so neighbouring faces share their edges in the
        // checks below.
        forEachTriangle(mesh,
                        [&](std::size_t edge, int j, const MeshCorner& a, const MeshCorner& b, const MeshCorner& d) {
                            all.push_back(Triangle{{a.position, b.position, d.position}, edge, j});
                            for (const MeshCorner* corner : {&a, &b, &d})
                                where[corner->position] = meshPosition(mesh, corner->vertex, corner->segment);
                        });
        ASSERT_EQ(all.size(), triangles);

        // Watertight and consistently wound: every directed edge once, and its reverse once.
        std::map<std::pair<std::uint64_t, std::uint64_t>, int> directed;
        double volume = 0.0;
        for (const Triangle& t : all) {
            const Vec3 a = where[t.corner[0]], b = where[t.corner[1]], d = where[t.corner[2]];
            // The length of this cross product is twice the area, and its direction follows the
            // corner order. Dividing by 2 * area below therefore gives 1 only if facetNormal has
            // unit length and points the way the triangle is wound.
            const Vec3 normal = crossProduct(minus(b, a), minus(d, a));
            const double area = std::sqrt(dot(normal, normal)) / 2;
            ASSERT_GT(area, 1e-6) << "degenerate triangle on edge " << t.edge;
            // Its facet normal is the triangle's own plane, facing outwards.
            const Vec3 facet = facetNormal(mesh, t.edge, t.segment);
            EXPECT_NEAR(dot(normal, facet) / (2 * area), 1.0, 1e-12);
            // Adds the signed volume of the tetrahedron from the origin to the triangle. Over a
            // closed surface the parts outside the solid cancel, and the total is positive only
            // when the winding faces outwards.
            volume += dot(a, crossProduct(b, d)) / 6;
            for (int k = 0; k < 3; ++k) ++directed[{t.corner[k], t.corner[(k + 1) % 3]}];
        }
        for (const auto& [edge, count] : directed) {
            EXPECT_EQ(count, 1) << edge.first << "->" << edge.second;
            // Uses find because the subscript operator would insert a missing reverse edge into
            // the map while it is being walked.
            auto back = directed.find({edge.second, edge.first});
            EXPECT_TRUE(back != directed.end() && back->second == 1)
                << "no way back for " << edge.first << "->" << edge.second;
        }
        // The ratio of a regular N-gon's area to that of its circle: about 0.41 for 3 segments,
        // 0.90 for 8 and 0.96 for 13. It applies to the whole volume because each level slice is
        // bounded by such polygons instead of circles.
        const double factor = segments * std::sin(2 * kPi / segments) / (2 * kPi);
        // The tolerance scales with the measured volume, so a mesh turned inside out, with a
        // negative volume, cannot pass.
        EXPECT_NEAR(volume, volumeOfRevolution(c.outline) * factor, 1e-12 * volume);

        // Shells: triangles joined through shared edges.
        std::vector<std::size_t> parent(all.size());
        // Each triangle starts as a set of its own.
        std::iota(parent.begin(), parent.end(), 0);
        std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> owner;
        for (std::size_t t = 0; t < all.size(); ++t) {
            for (int k = 0; k < 3; ++k) {
                std::uint64_t p = all[t].corner[k], q = all[t].corner[(k + 1) % 3];
                // Ordering the two ends gives both directions of an edge one key. The first
                // triangle to bring an edge becomes its owner, and a later one is merged into the
                // owner's set.
                auto [it, fresh] = owner.emplace(std::make_pair(std::min(p, q), std::max(p, q)), t);
                if (!fresh) parent[findRoot(parent, t)] = findRoot(parent, it->second);
            }
        }
        int shells = 0;
        // Each set has exactly one triangle that is its own root, so counting roots counts shells.
        // Two shells that touch only at a vertex share no edge and stay apart.
        for (std::size_t t = 0; t < all.size(); ++t) shells += findRoot(parent, t) == t;
        EXPECT_EQ(shells, c.shells);

        // 2-manifold: around each vertex the opposite edges form one cycle per shell that meets there.
        std::map<std::uint64_t, std::map<std::uint64_t, std::uint64_t>> link;
        // For a triangle a, b, d this records at vertex a the step from b to d, and likewise at
        // the other two corners. Following the steps walks around the vertex from triangle to
        // triangle. A directed edge that occurs once fills its entry once.
        for (const Triangle& t : all)
            for (int k = 0; k < 3; ++k) link[t.corner[k]][t.corner[(k + 1) % 3]] = t.corner[(k + 2) % 3];
        int pinches = 0;
        for (const auto& [vertex, next] : link) {
            int cycles = 0;
            std::map<std::uint64_t, bool> seen;
            for (const auto& entry : next) {
                // The neighbour was already reached on an earlier cycle; an unseen one starts a
                // new cycle.
                if (seen[entry.first]) continue;
                ++cycles;
                for (std::uint64_t at = entry.first; !seen[at]; at = next.at(at)) {
                    seen[at] = true;
                    // Checked before the loop steps on, since next.at would throw where the fan of
                    // triangles ends without closing.
                    ASSERT_TRUE(next.count(next.at(at))) << "open fan at vertex " << vertex;
                }
            }
            EXPECT_LE(cycles, 2) << "vertex " << vertex;
            // Two cycles mean that two fans meet at this vertex, as where a profile touches the
            // axis at a single point between two solids.
            pinches += cycles == 2;
        }
        EXPECT_EQ(pinches, c.pinches);
    }
}

INSTANTIATE_TEST_SUITE_P(, Shapes, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<ShapeCase>& info) { return info.param.behaviour; });

// Curves far longer than the blocks in which the outline is built from them and handed back: every vertex
// in its place with its edge's kind, the repeated point merged, whichever block it falls in.
TEST(LongCurves, CloseIntoTheirOutline) {
    constexpr int kPoints = 150001;
    ScanInfoCurves curves;
    for (int i = 0; i < kPoints; ++i) {
        const double height = 0.00001 * i;
        curves.curve[0].push_back({0.5 + 0.1 * std::sin(7.0 * height), height});
        curves.curve[1].push_back({0.3 + 0.1 * std::sin(5.0 * height), height + 0.25});
    }
    // A point read twice, beside one of the places where curve 1's list is handed back.
    curves.curve[1].insert(curves.curve[1].begin() + 65536, curves.curve[1][65536]);
    ProfileLoop loop;
    ASSERT_EQ(buildProfileLoop(curves, loop).check, ProfileCheck::Usable);

    // The bottoms lie at different heights, so each closes to the axis by a cap.
    std::vector<LoopVertex> expected{{0.0, curves.curve[0].front().y, EdgeKind::Cap}};
    for (int i = 0; i < kPoints; ++i)
        expected.push_back(
            {curves.curve[0][i].x, curves.curve[0][i].y, i + 1 < kPoints ? EdgeKind::Side : EdgeKind::Rim});
    for (std::size_t i = curves.curve[1].size() - 1; i > 0; --i)
        if (i != 65536) expected.push_back({curves.curve[1][i].x, curves.curve[1][i].y, EdgeKind::Side});
    expected.push_back({curves.curve[1][0].x, curves.curve[1][0].y, EdgeKind::Cap});
    expected.push_back({0.0, curves.curve[1][0].y, EdgeKind::Axis});
    ASSERT_EQ(loop.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(loop[i].x, expected[i].x) << "vertex " << i;
        ASSERT_EQ(loop[i].y, expected[i].y) << "vertex " << i;
        ASSERT_EQ(loop[i].next, expected[i].next) << "vertex " << i;
    }
}

struct RefusalCase {
    const char* behaviour;
    CurvePoints curve0;
    CurvePoints curve1;
    ProfileCheck check;
    // -1 where the problem belongs to the profile as a whole, as with NoCurve and NoArea.
    int curve;
    ProfilePoint point;  // the first bad point, where there is one
};

// CTest lists a case by its behaviour, not by its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.behaviour; }

// Both constants must be defined before kRefusals, which copies them during initialisation.
const double kNan = std::nan("");
const double kInf = HUGE_VAL;

const RefusalCase kRefusals[] = {
    {"NoPoints", {}, {}, ProfileCheck::NoCurve, -1, {}},
    {"SingleScanline", {{0.3, 0.5}}, {{0.2, 0.5}}, ProfileCheck::TooFewHeights, 0, {}},
    {"OneHeightInCurveOne", {{0.3, 0.1}, {0.3, 0.9}}, {{0.2, 0.5}, {0.1, 0.5}}, ProfileCheck::TooFewHeights, 1, {}},
    {"NegativeRadius", {{0.3, 0.1}, {-0.1, 0.5}, {-0.2, 0.9}}, {}, ProfileCheck::BadRadius, 0, {-0.1, 0.5}},
    {"NotANumberRadius", {{0.3, 0.1}, {kNan, 0.5}}, {}, ProfileCheck::BadRadius, 0, {kNan, 0.5}},
    {"NotANumberRadiusInCurveOne",
     {{0.3, 0.1}, {0.3, 0.9}},
     {{0.2, 0.2}, {-kNan, 0.7}},
     ProfileCheck::BadRadius,
     1,
     {-kNan, 0.7}},
    {"InfiniteRadius", {{0.3, 0.1}, {kInf, 0.5}}, {}, ProfileCheck::BadRadius, 0, {kInf, 0.5}},
    {"RadiusBeyondAFloat", {{0.3, 0.1}, {1e39, 0.5}}, {}, ProfileCheck::BadRadius, 0, {1e39, 0.5}},
    {"NotANumberHeight", {{0.3, 0.1}, {0.3, kNan}}, {}, ProfileCheck::BadHeight, 0, {0.3, kNan}},
    {"EverythingOnTheAxis", {{0, 0.1}, {0, 0.5}}, {}, ProfileCheck::NoArea, -1, {}},
    {"TwoCurvesOnOnePath", {{0.3, 0}, {0.4, 1}}, {{0.3, 0}, {0.4, 1}}, ProfileCheck::NoArea, -1, {}},
    {"TwoCurvesOnOnePathWithABend",
     {{0.3, 0}, {0.5, 0.5}, {0.4, 1}},
     {{0.3, 0}, {0.5, 0.5}, {0.4, 1}},
     ProfileCheck::NoArea,
     -1,
     {}},
    {"WallsAFloatApart", {{0.4 + 1e-12, 0}, {0.4 + 1e-12, 1}}, {{0.4, 0}, {0.4, 1}}, ProfileCheck::NoArea, -1, {}},
    {"StraightOutAndBack", {{0.25, 0}, {0.5, 1}}, {{0.25, 0}, {0.375, 0.5}, {0.5, 1}}, ProfileCheck::NoArea, -1, {}},
    // Off the line by less than a float: the area and the flatness are decided on the floats, which the
    // compiler must not widen straight back from the doubles.
    {"StraightOutAndBackWithinAFloat",
     {{0.25, 0}, {0.5, 1}},
     {{0.25, 0}, {0.375 + 1e-12, 0.5}, {0.5, 1}},
     ProfileCheck::NoArea,
     -1,
     {}},
    {"HeightsAFloatApart", {{0.3, 1}, {0.4, 1 + 1e-12}}, {}, ProfileCheck::TooFewHeights, 0, {}},
};

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, NameTheProblem) {
    const RefusalCase& c = GetParam();
    ScanInfoCurves curves;
    curves.curve[0] = c.curve0;
    curves.curve[1] = c.curve1;
    // Starts with a vertex in the loop, so that the check for an empty loop at the end shows that
    // a refusal clears what was there.
    ProfileLoop loop{{1, 1, EdgeKind::Side}};
    const ProfileProblem problem = buildProfileLoop(curves, loop);
    EXPECT_EQ(problem.check, c.check);
    EXPECT_EQ(problem.curve, c.curve);
    // Bit for bit, so that a NaN's sign is the one in the file.
    EXPECT_EQ(std::memcmp(&problem.point, &c.point, sizeof c.point), 0);
    EXPECT_TRUE(loop.empty());
}

INSTANTIATE_TEST_SUITE_P(, Refusals, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.behaviour; });

struct CrossingCase {
    const char* behaviour;
    CurvePoints curve0;
    CurvePoints curve1;
    double height;  // where the crossing is reported
};

// CTest lists a case by its behaviour, not by its bytes.
void PrintTo(const CrossingCase& c, std::ostream* os) { *os << c.behaviour; }

const CrossingCase kCrossings[] = {
    {"InsidePokesThroughTheOutside", {{0.3, 0}, {0.3, 1}}, {{0.2, 0}, {0.4, 0.5}, {0.2, 1}}, 0.25},
    {"InsideTouchesTheOutside", {{0.3, 0}, {0.3, 1}}, {{0.2, 0}, {0.3, 0.5}, {0.2, 1}}, 0.5},
    {"CurveFoldsBackOnItself", {{0.3, 0}, {0.3, 1}, {0.3, 0.5}}, {}, 0.5},
    {"KnifeEdgeFoldsBack", {{0.3, 0}, {0.5, 1}}, {{0.2, 0}, {0.4, 0.8}, {0.5, 1}, {0.6, 1.2}}, 1.0},
    {"FloorCapCutsTheStem", {{0.4, 0}, {0.1, 0.3}, {0.4, 1}}, {{0.2, 0.3}, {0.3, 1}}, 0.3},
    // Two lobes that balance exactly still enclose both; so does a figure 8 whose lobes do not.
    {"FigureEightWithBalancedLobes", {{0.6, 0}, {0.4, 1}}, {{0.4, 0}, {0.6, 1}}, 0.5},
    {"FigureEightWithUnequalLobes", {{0.6, 0}, {0.4, 1}}, {{0.4, 0}, {0.62, 1}}, 10.0 / 21.0},
    {"OverlapToldAtItsLowestPlace", {{0.3, 0}, {0.3, 1}}, {{0.1, 0}, {0.3, 0.4}, {0.3, 0.8}, {0.1, 1}}, 0.4},
    {"FoldDownwardsToldAtItsLowestPlace", {{0.3, 0}, {0.3, 1}, {0.3, 0.25}, {0.2, 0.1}}, {}, 0.25},
};

class Crossings : public testing::TestWithParam<CrossingCase> {};

TEST_P(Crossings, AreFound) {
    const CrossingCase& c = GetParam();
    ScanInfoCurves curves;
    curves.curve[0] = c.curve0;
    curves.curve[1] = c.curve1;
    ProfileLoop loop;
    // A profile that crosses itself still counts as usable; finding the crossing is a separate
    // step on the finished loop.
    ASSERT_EQ(buildProfileLoop(curves, loop).check, ProfileCheck::Usable);
    double height = -1.0;
    EXPECT_TRUE(findSelfCrossing(loop, height));
    // Allows a few units in the last place, since a crossing inside an edge is computed and not
    // copied from a point.
    EXPECT_DOUBLE_EQ(height, c.height);
}

INSTANTIATE_TEST_SUITE_P(, Crossings, testing::ValuesIn(kCrossings),
                         [](const testing::TestParamInfo<CrossingCase>& info) { return info.param.behaviour; });

}  // namespace
