// profile_loop.cpp -- scan-info curves to the closed outline that is revolved.
#include "profile_loop.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdio>

namespace {

// Coordinates are written as floats; anything a float cannot hold would come out as inf.
bool fitsFloat(double value) { return std::isfinite(value) && std::fabs(value) <= FLT_MAX; }

ProfileProblem problem(ProfileCheck check, int curve, ProfilePoint point = {}) {
    return ProfileProblem{check, curve, point};
}

CurvePoints mergedEqualNeighbours(const CurvePoints& points) {
    CurvePoints merged;
    for (const ProfilePoint& p : points)
        if (merged.empty() || merged.back().x != p.x || merged.back().y != p.y) merged.push_back(p);
    return merged;
}

bool hasTwoHeights(const CurvePoints& points) {
    for (const ProfilePoint& p : points)
        if (p.y != points.front().y) return true;
    return false;
}

bool samePlace(const LoopVertex& a, const LoopVertex& b) { return a.x == b.x && a.y == b.y; }

// A point equal to the last one takes its place, handing on the kind of the edge that leaves it.
void append(ProfileLoop& loop, double x, double y, EdgeKind next) {
    LoopVertex v{x, y, next};
    if (!loop.empty() && samePlace(loop.back(), v))
        loop.back().next = next;
    else
        loop.push_back(v);
}

// Until nothing changes: merges equal neighbours across the loop's seam, and drops a vertex on the axis
// between two others on the axis (it would be a pole with no surface around it).
void tidy(ProfileLoop& loop) {
    bool changed = true;
    while (changed && !loop.empty()) {
        changed = false;
        while (loop.size() > 1 && samePlace(loop.back(), loop.front())) {
            loop.pop_back();
            changed = true;
        }
        const std::size_t n = loop.size();
        ProfileLoop kept;
        for (std::size_t i = 0; i < n; ++i) {
            const LoopVertex& before = loop[(i + n - 1) % n];
            const LoopVertex& after = loop[(i + 1) % n];
            if (n > 2 && onAxis(loop[i]) && onAxis(before) && onAxis(after)) {
                changed = true;
                continue;
            }
            if (!kept.empty() && samePlace(kept.back(), loop[i])) {
                kept.back().next = loop[i].next;
                changed = true;
                continue;
            }
            kept.push_back(loop[i]);
        }
        loop.swap(kept);
    }
    const std::size_t n = loop.size();
    for (std::size_t i = 0; i < n; ++i)
        if (onAxis(loop[i]) && onAxis(loop[(i + 1) % n])) loop[i].next = EdgeKind::Axis;
}

// Twice the signed area (shoelace); positive when counter-clockwise.
double doubleArea(const ProfileLoop& loop) {
    double sum = 0.0;
    const std::size_t n = loop.size();
    for (std::size_t i = 0; i < n; ++i) {
        const LoopVertex& a = loop[i];
        const LoopVertex& b = loop[(i + 1) % n];
        sum += a.x * b.y - b.x * a.y;
    }
    return sum;
}

void reverse(ProfileLoop& loop) {
    const std::size_t n = loop.size();
    ProfileLoop reversed(n);
    // The edge k -> k+1 of the reversed loop is the edge m-2-k -> m-1-k of the old one.
    for (std::size_t k = 0; k < n; ++k) {
        reversed[k] = loop[n - 1 - k];
        reversed[k].next = loop[(2 * n - 2 - k) % n].next;
    }
    loop.swap(reversed);
}

}  // namespace

ProfileProblem buildProfileLoop(const ScanInfoCurves& curves, ProfileLoop& loop) {
    loop.clear();
    for (int c = 0; c < kScanInfoCurveCount; ++c) {
        for (const ProfilePoint& p : curves.curve[c]) {
            if (!fitsFloat(p.y)) return problem(ProfileCheck::BadHeight, c, p);
            if (!fitsFloat(p.x) || p.x < 0.0) return problem(ProfileCheck::BadRadius, c, p);
        }
    }
    const CurvePoints outside = mergedEqualNeighbours(curves.curve[0]);
    const CurvePoints inside = mergedEqualNeighbours(curves.curve[1]);
    if (outside.empty() && inside.empty()) return problem(ProfileCheck::NoCurve, -1);
    if (!outside.empty() && !hasTwoHeights(outside)) return problem(ProfileCheck::TooFewHeights, 0);
    if (!inside.empty() && !hasTwoHeights(inside)) return problem(ProfileCheck::TooFewHeights, 1);

    if (outside.empty() || inside.empty()) {
        // One curve: kurvex's order (curve 1 runs downwards), closed by a cap at each end.
        CurvePoints points = outside.empty() ? CurvePoints(inside.rbegin(), inside.rend()) : outside;
        append(loop, 0.0, points.front().y, EdgeKind::Cap);
        for (std::size_t i = 0; i + 1 < points.size(); ++i) append(loop, points[i].x, points[i].y, EdgeKind::Side);
        append(loop, points.back().x, points.back().y, EdgeKind::Cap);
        append(loop, 0.0, points.back().y, EdgeKind::Axis);
    } else {
        // A foot wider than the inside's floor, joined straight, would cut through the air beside a
        // stem: bottoms at different heights each close to the axis instead.
        const bool bottomsLevel = outside.front().y == inside.front().y;
        if (!bottomsLevel) append(loop, 0.0, outside.front().y, EdgeKind::Cap);
        for (std::size_t i = 0; i + 1 < outside.size(); ++i) append(loop, outside[i].x, outside[i].y, EdgeKind::Side);
        append(loop, outside.back().x, outside.back().y, EdgeKind::Rim);
        for (std::size_t i = inside.size() - 1; i > 0; --i) append(loop, inside[i].x, inside[i].y, EdgeKind::Side);
        if (bottomsLevel) {
            append(loop, inside.front().x, inside.front().y, EdgeKind::Join);
        } else {
            append(loop, inside.front().x, inside.front().y, EdgeKind::Cap);
            append(loop, 0.0, inside.front().y, EdgeKind::Axis);
        }
    }
    tidy(loop);
    const double area = loop.size() < 3 ? 0.0 : doubleArea(loop);
    if (!(area != 0.0) || !std::isfinite(area)) {
        loop.clear();
        return problem(ProfileCheck::NoArea, -1);
    }
    if (area < 0.0) reverse(loop);
    return problem(ProfileCheck::Usable, -1);
}

void reportProfileProblem(const ProfileProblem& p, const char* inputPath, const char* meshPath) {
    switch (p.check) {
        case ProfileCheck::Usable:
            break;
        case ProfileCheck::NoCurve:
            std::printf("No curve in `%s': `%s' not written\n", inputPath, meshPath);
            break;
        case ProfileCheck::BadHeight:
            std::printf("Bad height %lf in `%s': `%s' not written\n", p.point.y, inputPath, meshPath);
            break;
        case ProfileCheck::BadRadius:
            std::printf("Bad radius %lf at height %lf in `%s': `%s' not written\n", p.point.x, p.point.y, inputPath,
                        meshPath);
            break;
        case ProfileCheck::TooFewHeights:
            std::printf("Curve %d in `%s' has fewer than two heights: `%s' not written\n", p.curve, inputPath,
                        meshPath);
            break;
        case ProfileCheck::NoArea:
            std::printf("The profile in `%s' encloses no area: `%s' not written\n", inputPath, meshPath);
            break;
    }
}

namespace {

struct Point {
    double x;
    double y;
};

double cross(Point o, Point a, Point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

int sign(double v) { return (v > 0.0) - (v < 0.0); }

// p lies on the segment a-b, given that the three are collinear.
bool within(Point a, Point b, Point p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// Where the segments a-b and c-d meet, if they do (touching counts).
bool segmentsMeet(Point a, Point b, Point c, Point d, double& height) {
    const int o1 = sign(cross(a, b, c)), o2 = sign(cross(a, b, d));
    const int o3 = sign(cross(c, d, a)), o4 = sign(cross(c, d, b));
    if (o1 * o2 < 0 && o3 * o4 < 0) {
        const double t = cross(a, c, d) / (cross(a, c, d) - cross(b, c, d));
        height = a.y + t * (b.y - a.y);
        return true;
    }
    const struct {
        int o;
        Point s0, s1, p;
    } touches[] = {{o1, a, b, c}, {o2, a, b, d}, {o3, c, d, a}, {o4, c, d, b}};
    for (const auto& t : touches) {
        if (t.o == 0 && within(t.s0, t.s1, t.p)) {
            height = t.p.y;
            return true;
        }
    }
    return false;
}

struct SweptEdge {
    std::size_t from;  // the edge runs from loop vertex `from` to the next one
    double low;
    double high;
};

}  // namespace

bool findSelfCrossing(const ProfileLoop& loop, double& height) {
    const std::size_t n = loop.size();
    auto at = [&](std::size_t i) { return Point{loop[i % n].x, loop[i % n].y}; };
    std::vector<SweptEdge> edges;
    for (std::size_t i = 0; i < n; ++i) {
        if (loop[i].next == EdgeKind::Axis) continue;
        const Point a = at(i), b = at(i + 1);
        edges.push_back(SweptEdge{i, std::min(a.y, b.y), std::max(a.y, b.y)});
    }
    // A sweep upwards that compares each edge only with those still spanning its lowest height: a profile
    // cut by scanlines has few of those at any height, so the check stays near n log n.
    std::sort(edges.begin(), edges.end(), [](const SweptEdge& p, const SweptEdge& q) { return p.low < q.low; });
    std::vector<SweptEdge> active;
    bool crossed = false;
    auto found = [&](double where) {
        if (!crossed || where < height) height = where;
        crossed = true;
    };
    for (const SweptEdge& e : edges) {
        // Above the lowest crossing found nothing can be lower.
        if (crossed && e.low > height) break;
        active.erase(std::remove_if(active.begin(), active.end(), [&](const SweptEdge& o) { return o.high < e.low; }),
                     active.end());
        const Point a = at(e.from), b = at(e.from + 1);
        for (const SweptEdge& o : active) {
            const Point c = at(o.from), d = at(o.from + 1);
            const bool eThenO = (e.from + 1) % n == o.from;
            const bool oThenE = (o.from + 1) % n == e.from;
            double where = 0.0;
            if (eThenO || oThenE) {
                // Neighbours share a vertex; they cross only by folding back along each other.
                const Point shared = eThenO ? b : a;
                const Point one = eThenO ? a : b;
                const Point other = eThenO ? d : c;
                const double along =
                    (one.x - shared.x) * (other.x - shared.x) + (one.y - shared.y) * (other.y - shared.y);
                if (cross(shared, one, other) == 0.0 && along > 0.0) found(shared.y);
            } else if (segmentsMeet(a, b, c, d, where)) {
                found(where);
            }
        }
        active.push_back(e);
    }
    return crossed;
}
