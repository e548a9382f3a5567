// self_crossing_test.cpp -- the sweep that finds where a profile crosses itself, against the plain check of
// every pair of edges on many random profiles: whether it crosses, and the lowest height, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "profile_loop.h"

namespace {

struct Point {
    double x;
    double y;
};

double cross(Point o, Point a, Point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

int sign(double v) { return (v > 0.0) - (v < 0.0); }

bool within(Point a, Point b, Point p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// Where two segments meet, if they do: where they cross (on a flat one, at its height), else the lowest
// end of one lying on the other.
// The coordinates the profiles below use are floats of a narrow range, so these differences and products
// are exact and so are the signs.
bool segmentsMeet(Point a, Point b, Point c, Point d, double& height) {
    const int o1 = sign(cross(a, b, c)), o2 = sign(cross(a, b, d));
    const int o3 = sign(cross(c, d, a)), o4 = sign(cross(c, d, b));
    if (o1 * o2 < 0 && o3 * o4 < 0) {
        // In extended precision, so that three edges crossing at one point give one height.
        const auto wide = [](Point o, Point a, Point b) {
            return (static_cast<long double>(a.x) - o.x) * (static_cast<long double>(b.y) - o.y) -
                   (static_cast<long double>(a.y) - o.y) * (static_cast<long double>(b.x) - o.x);
        };
        // From the end nearer the crossing, so that a far end's size does not swamp the height.
        // Each side measured from the end of c-d nearer the point, so that long arms do not cancel.
        const auto side = [&](Point p) {
            const auto distance = [&p](Point q) { return std::fabs(q.x - p.x) + std::fabs(q.y - p.y); };
            return distance(d) < distance(c) ? wide(d, p, c) : wide(c, d, p);
        };
        const long double ta = side(a), tb = side(b);
        const bool fromA = std::fabs(ta) <= std::fabs(tb);
        const Point near = fromA ? a : b, far = fromA ? b : a;
        const long double t = fromA ? ta / (ta - tb) : tb / (tb - ta);
        height = a.y == b.y   ? a.y
                 : c.y == d.y ? c.y
                              : static_cast<double>(near.y + t * (static_cast<long double>(far.y) - near.y));
        return true;
    }
    const struct {
        int o;
        Point s0, s1, p;
    } touches[] = {{o1, a, b, c}, {o2, a, b, d}, {o3, c, d, a}, {o4, c, d, b}};
    bool met = false;
    for (const auto& t : touches) {
        if (t.o == 0 && within(t.s0, t.s1, t.p)) {
            height = met ? std::min(height, t.p.y) : t.p.y;
            met = true;
        }
    }
    return met;
}

// Every pair of edges that revolve into surface; neighbours count only where one folds back along the
// other, from their shared vertex to the nearer of their other ends.
bool everyPairCrossing(const ProfileLoop& loop, double& height) {
    const std::size_t n = loop.size();
    auto at = [&](std::size_t i) { return Point{loop[i % n].x, loop[i % n].y}; };
    bool crossed = false;
    for (std::size_t e = 0; e < n; ++e) {
        if (loop[e].next == EdgeKind::Axis) continue;
        for (std::size_t o = 0; o < e; ++o) {
            if (loop[o].next == EdgeKind::Axis) continue;
            const Point a = at(o), b = at(o + 1), c = at(e), d = at(e + 1);
            const bool eThenO = (o + 1) % n == e, oThenE = (e + 1) % n == o;
            double where = 0.0;
            bool met = false;
            if (eThenO || oThenE) {
                const Point shared = eThenO ? b : a, one = eThenO ? a : b, other = eThenO ? d : c;
                const double along =
                    (one.x - shared.x) * (other.x - shared.x) + (one.y - shared.y) * (other.y - shared.y);
                if (cross(shared, one, other) == 0.0 && along > 0.0) {
                    met = true;
                    where = shared.y;
                    if (within(shared, other, one)) where = std::min(where, one.y);
                    if (within(shared, one, other)) where = std::min(where, other.y);
                }
            } else {
                met = segmentsMeet(a, b, c, d, where);
            }
            if (met && (!crossed || where < height)) height = where;
            crossed = crossed || met;
        }
    }
    return crossed;
}

// Random profiles of one or two curves. On a coarse grid, ends land on other edges, edges run along
// each other, share ends and meet the axis; with free floats, edges cross anywhere.
CurvePoints randomCurve(std::mt19937& random, bool grid) {
    std::uniform_int_distribution<int> count(0, 9), step(0, 4);
    std::uniform_real_distribution<float> free(0.0f, 2.0f);
    CurvePoints points(static_cast<std::size_t>(count(random)));
    for (ProfilePoint& p : points) {
        p.x = grid ? step(random) * 0.25 : free(random);
        p.y = grid ? step(random) * 0.25 : free(random);
    }
    return points;
}

TEST(SelfCrossing, SweepFindsWhatEveryPairFindsOnRandomProfiles) {
    std::mt19937 random(20261217);
    int usable = 0, crossing = 0;
    for (int round = 0; round < 60000; ++round) {
        const bool grid = round % 2 == 0;
        ScanInfoCurves curves;
        curves.curve[0] = randomCurve(random, grid);
        if (round % 3 != 0) curves.curve[1] = randomCurve(random, grid);
        ProfileLoop loop;
        if (buildProfileLoop(curves, loop).check != ProfileCheck::Usable) continue;
        ++usable;
        double expected = -1.0, found = -2.0;
        const bool expectCrossing = everyPairCrossing(loop, expected);
        ASSERT_EQ(findSelfCrossing(loop, found), expectCrossing) << "round " << round;
        if (!expectCrossing) continue;
        ++crossing;
        ASSERT_EQ(found, expected) << "round " << round;
    }
    // Both kinds of profile came up often enough to mean something.
    EXPECT_GT(crossing, 5000);
    EXPECT_GT(usable - crossing, 5000);
}

// An edge from 1e32 down to 0 crossed at 0.5: the height is measured from the crossing's near end, so
// it is 0.5 and not whatever is left of 1e32 after subtracting nearly all of it.
TEST(SelfCrossing, AnEdgeReachingFarUpIsCrossedAtTheRightHeight) {
    const ProfileLoop loop = {{1.0, 1e32, EdgeKind::Side},
                              {1.0, 0.0, EdgeKind::Side},
                              {0.0, 0.25, EdgeKind::Side},
                              {2.0, 0.75, EdgeKind::Side}};
    double height = -1.0;
    ASSERT_TRUE(edgesMeet(loop, 0, 2, height));
    EXPECT_NEAR(height, 0.5, 1e-12);
    ASSERT_TRUE(findSelfCrossing(loop, height));
    EXPECT_NEAR(height, 0.5, 1e-12);
}

// An edge from 1e32 down near the ground crossed by a short edge there (as a fuzzer found): the side
// of the long edge's far end is measured from the short edge, not the other way round, where the two
// long arms from 1e32 would cancel to nothing but rounding and put the crossing at 1e32. The sweep,
// which stops above the lowest crossing it has found, then missed the lower ones.
TEST(SelfCrossing, AShortEdgeCrossingOneFromFarAwayIsCrossedAtTheRightHeight) {
    const ProfileLoop loop = {{1.23e32, 1.23e32, EdgeKind::Side},
                              {0.2, 0.1, EdgeKind::Side},
                              {0.274388, 0.083333, EdgeKind::Side},
                              {0.370613, 0.683333, EdgeKind::Side}};
    // The exact crossing of the file's numbers, rounded.
    const double exact = 0.19178022346285545;
    double height = -1.0;
    ASSERT_TRUE(edgesMeet(loop, 0, 2, height));
    EXPECT_NEAR(height, exact, 1e-15);
    ASSERT_TRUE(findSelfCrossing(loop, height));
    EXPECT_NEAR(height, exact, 1e-15);
}

// An edge from -1e32 to 1e32 crossed near the ground by a short one: along the long edge, the crossing
// is a fraction of 2e32 that no double can place to within 1e13, so its height comes from the exact
// rational of the four ends.
TEST(SelfCrossing, AnEdgeReachingFarBothWaysIsCrossedAtTheRightHeight) {
    const ProfileLoop loop = {{3.0, 1e32, EdgeKind::Side},
                              {1.0, -1e32, EdgeKind::Side},
                              {1.5, 0.25, EdgeKind::Side},
                              {2.5, 0.75, EdgeKind::Side}};
    double height = -1.0;
    ASSERT_TRUE(edgesMeet(loop, 0, 2, height));
    EXPECT_EQ(height, 0.5);
    ASSERT_TRUE(findSelfCrossing(loop, height));
    EXPECT_EQ(height, 0.5);
}

// Two edges from 1.23e32 down to the ground that cross as floats, while the file's own numbers (0.200000001
// at one foot, a float apart from 0.2) put their lines' meeting at -4e25, below both: the floats' own
// crossing is told, 1.236 by the exact rational of the floats.
TEST(SelfCrossing, EdgesCrossingAsFloatsOnlyAreCrossedWhereTheFloatsCross) {
    const ProfileLoop loop = {{0.1355, 1.23e32, EdgeKind::Side},
                              {0.200000001, 0.1, EdgeKind::Side},
                              {0.2, 0.15, EdgeKind::Side},
                              {0.132531, 1.23e32, EdgeKind::Side}};
    const double floatsCross = 1.2362256734770078;
    double height = -1.0;
    ASSERT_TRUE(edgesMeet(loop, 0, 2, height));
    EXPECT_NEAR(height, floatsCross, 1e-12);
    ASSERT_TRUE(findSelfCrossing(loop, height));
    EXPECT_NEAR(height, floatsCross, 1e-12);
}

}  // namespace
