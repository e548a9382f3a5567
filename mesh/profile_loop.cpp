// profile_loop.cpp -- scan-info curves to the closed outline that is revolved.
#include "profile_loop.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <set>
#include <tuple>
#include <vector>

#include "program_support.h"

namespace {

// Coordinates are written as floats; anything a float cannot hold would come out as inf.
bool fitsFloat(double value) { return std::isfinite(value) && std::fabs(value) <= FLT_MAX; }

// The exact sign of a sum of doubles. Where the rounded sum lies clearly away from zero it has the sign;
// otherwise the sum is carried as parts that do not overlap (Shewchuk's growing expansion, each step an
// error-free two-sum), and the largest part has it.
// Adds q to an expansion: parts that do not overlap, smallest first (Shewchuk's growing expansion, each
// step an error-free two-sum).
void growExpansion(std::vector<double>& parts, double q) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const double total = q + parts[i];
        const double virtualPart = total - q;
        const double error = (q - (total - virtualPart)) + (parts[i] - virtualPart);
        q = total;
        if (error != 0.0) parts[kept++] = error;
    }
    parts.resize(kept);
    if (q != 0.0) parts.push_back(q);
}

int exactSignOfSum(const double* terms, std::size_t count) {
    double sum = 0.0, size = 0.0;
    for (std::size_t t = 0; t < count; ++t) {
        sum += terms[t];
        size += std::fabs(terms[t]);
    }
    if (std::fabs(sum) > 4.0 * DBL_EPSILON * static_cast<double>(count + 1) * size) return (sum > 0.0) - (sum < 0.0);
    std::vector<double> parts;
    for (std::size_t t = 0; t < count; ++t) growExpansion(parts, terms[t]);
    return parts.empty() ? 0 : (parts.back() > 0.0) - (parts.back() < 0.0);
}

// a * b exactly, as hi + lo (Dekker's product over Veltkamp's split: no fused multiply-add, so the same
// bits on every build). Exact for the magnitudes a loop holds: floats' range, so nothing overflows.
void twoProduct(double a, double b, double& hi, double& lo) {
    const double splitter = 134217729.0;  // 2^27 + 1
    hi = a * b;
    const double sa = splitter * a, aHigh = sa - (sa - a), aLow = a - aHigh;
    const double sb = splitter * b, bHigh = sb - (sb - b), bLow = b - bHigh;
    lo = ((aHigh * bHigh - hi) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

// sign * p * q * r added to the expansion exactly: four parts.
void addProduct(std::vector<double>& parts, double sign, double p, double q, double r) {
    double high = 0.0, low = 0.0, hh = 0.0, hl = 0.0, lh = 0.0, ll = 0.0;
    twoProduct(p, q, high, low);
    twoProduct(high, r, hh, hl);
    twoProduct(low, r, lh, ll);
    for (double part : {hh, hl, lh, ll}) growExpansion(parts, sign * part);
}

// sign * p * q added exactly: two parts.
void addProduct(std::vector<double>& parts, double sign, double p, double q) {
    double high = 0.0, low = 0.0;
    twoProduct(p, q, high, low);
    growExpansion(parts, sign * high);
    growExpansion(parts, sign * low);
}

long double valueOf(const std::vector<double>& parts) {
    long double value = 0.0L;
    for (double part : parts) value += part;
    return value;
}

// The side of the line a-b on which c lies: 1 left, -1 right, 0 on it. The coordinates are floats, so
// the six products of the determinant are exact as doubles and only their sum needs care.
int orientationOf(double ax, double ay, double bx, double by, double cx, double cy) {
    // Shewchuk's quick answer first: where the rounded determinant lies beyond its error bound, its sign
    // is the sign.
    const double left = (ax - cx) * (by - cy), right = (ay - cy) * (bx - cx);
    const double determinant = left - right;
    if (std::fabs(determinant) > (3.0 + 16.0 * DBL_EPSILON) * DBL_EPSILON * (std::fabs(left) + std::fabs(right)))
        return (determinant > 0.0) - (determinant < 0.0);
    const double terms[6] = {ax * by, -(ay * bx), bx * cy, -(by * cx), cx * ay, -(cy * ax)};
    return exactSignOfSum(terms, 6);
}

ProfileProblem problem(ProfileCheck check, int curve, ProfilePoint point = {}) {
    return ProfileProblem{check, curve, point};
}

// The file carries every coordinate as a float, so whether two values are equal, and whether a radius is
// 0, is decided on the floats: two doubles that round to one float would make facets of no size.
bool sameInFile(double a, double b) { return static_cast<float>(a) == static_cast<float>(b); }

// A radius that the file carries as 0 is the axis, a pole.
ProfilePoint onAxisWhereCarriedSo(ProfilePoint p) {
    if (static_cast<float>(p.x) == 0.0f) p.x = 0.0;
    return p;
}

CurvePoints mergedEqualNeighbours(const CurvePoints& points) {
    CurvePoints merged;
    for (const ProfilePoint& point : points) {
        const ProfilePoint p = onAxisWhereCarriedSo(point);
        if (merged.empty() || !sameInFile(merged.back().x, p.x) || !sameInFile(merged.back().y, p.y))
            merged.push_back(p);
    }
    return merged;
}

bool hasTwoHeights(const CurvePoints& points) {
    for (const ProfilePoint& p : points)
        if (!sameInFile(p.y, points.front().y)) return true;
    return false;
}

bool samePlace(const LoopVertex& a, const LoopVertex& b) { return sameInFile(a.x, b.x) && sameInFile(a.y, b.y); }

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

// The sign of the area the loop encloses as the file carries it (shoelace): 1 counter-clockwise, -1
// clockwise, 0 none. Exact, since a lobe balanced against another must not tip it by a rounding.
int areaSign(const ProfileLoop& loop) {
    const std::size_t n = loop.size();
    std::vector<double> terms;
    terms.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const float ax = static_cast<float>(loop[i].x), ay = static_cast<float>(loop[i].y);
        const float bx = static_cast<float>(loop[(i + 1) % n].x), by = static_cast<float>(loop[(i + 1) % n].y);
        terms.push_back(static_cast<double>(ax) * by);
        terms.push_back(-(static_cast<double>(bx) * ay));
    }
    return exactSignOfSum(terms.data(), terms.size());
}

// True when the loop lies flat: what is left of its edges, once each is cancelled against the same edge
// run the other way, lies on one line (or nothing is left). Such a loop encloses nothing, however its
// lobes would balance; a figure 8 whose lobes balance is not flat.
bool liesFlat(const ProfileLoop& loop) {
    const std::size_t n = loop.size();
    struct Directed {
        float ax, ay, bx, by;  // the ends in a fixed order
        int way;               // +1 run from a to b, -1 from b to a
    };
    std::vector<Directed> edges;
    for (std::size_t i = 0; i < n; ++i) {
        const float px = static_cast<float>(loop[i].x), py = static_cast<float>(loop[i].y);
        const float qx = static_cast<float>(loop[(i + 1) % n].x), qy = static_cast<float>(loop[(i + 1) % n].y);
        const bool forward = px < qx || (px == qx && py < qy);
        edges.push_back(forward ? Directed{px, py, qx, qy, 1} : Directed{qx, qy, px, py, -1});
    }
    const auto key = [](const Directed& e) { return std::make_tuple(e.ax, e.ay, e.bx, e.by); };
    std::sort(edges.begin(), edges.end(), [&](const Directed& p, const Directed& q) { return key(p) < key(q); });
    std::vector<Directed> left;
    for (std::size_t i = 0; i < edges.size();) {
        std::size_t j = i;
        int net = 0;
        for (; j < edges.size() && key(edges[j]) == key(edges[i]); ++j) net += edges[j].way;
        if (net != 0) left.push_back(edges[i]);
        i = j;
    }
    for (const Directed& e : left) {
        const Directed& f = left.front();
        if (orientationOf(f.ax, f.ay, f.bx, f.by, e.ax, e.ay) != 0 ||
            orientationOf(f.ax, f.ay, f.bx, f.by, e.bx, e.by) != 0)
            return false;
    }
    return true;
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
        const bool bottomsLevel = sameInFile(outside.front().y, inside.front().y);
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
    // A figure 8 whose lobes balance exactly encloses two of them, and is meshed as drawn (the crossing
    // check names it); only a flat loop encloses nothing.
    const int area = loop.size() < 3 ? 0 : areaSign(loop);
    if (loop.size() < 3 || (area == 0 && liesFlat(loop))) {
        loop.clear();
        return problem(ProfileCheck::NoArea, -1);
    }
    if (area < 0) reverse(loop);
    return problem(ProfileCheck::Usable, -1);
}

void reportScanInfoRefusal(ScanInfoRefusal refusal, const char* inputPath, const char* meshPath) {
    switch (refusal) {
        case ScanInfoRefusal::None:
            break;
        case ScanInfoRefusal::Unreadable:
            printMessage("Cannot read `%s': `%s' not written\n", inputPath, meshPath);
            break;
        case ScanInfoRefusal::TooManyCurves:
            printMessage("More than two curves in `%s': `%s' not written\n", inputPath, meshPath);
            break;
        case ScanInfoRefusal::BadCurveIndex:
            printMessage("Bad curve index in `%s': `%s' not written\n", inputPath, meshPath);
            break;
    }
}

void reportProfileProblem(const ProfileProblem& p, const char* inputPath, const char* meshPath) {
    switch (p.check) {
        case ProfileCheck::Usable:
            break;
        case ProfileCheck::NoCurve:
            printMessage("No curve in `%s': `%s' not written\n", inputPath, meshPath);
            break;
        case ProfileCheck::BadHeight:
            printMessage("Bad height %lf in `%s': `%s' not written\n", p.point.y, inputPath, meshPath);
            break;
        case ProfileCheck::BadRadius:
            printMessage("Bad radius %lf at height %lf in `%s': `%s' not written\n", p.point.x, p.point.y, inputPath,
                         meshPath);
            break;
        case ProfileCheck::TooFewHeights:
            printMessage("Curve %d in `%s' has fewer than two heights: `%s' not written\n", p.curve, inputPath,
                         meshPath);
            break;
        case ProfileCheck::NoArea:
            printMessage("The profile in `%s' encloses no area: `%s' not written\n", inputPath, meshPath);
            break;
    }
}

namespace {

// A loop vertex as the file carries it: both coordinates rounded to floats. Products of two such values
// are exact in double precision, which is what makes the orientation test below exact.
struct Point {
    float x;
    float y;
};

Point carried(const LoopVertex& v) { return Point{static_cast<float>(v.x), static_cast<float>(v.y)}; }

// Lower in the sweep: by height, then by radius, as if the sweep line leaned a little.
bool before(Point a, Point b) { return a.y < b.y || (a.y == b.y && a.x < b.x); }
bool samePoint(Point a, Point b) { return a.x == b.x && a.y == b.y; }

int orientation(Point a, Point b, Point c) { return orientationOf(a.x, a.y, b.x, b.y, c.x, c.y); }

// p lies within the box of a-b (on the segment, given that the three are collinear).
bool within(Point a, Point b, Point p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

int sign(double v) { return (v > 0.0) - (v < 0.0); }

// The edge from loop vertex `from` to the next, as the sweep sees it.
struct SweptEdge {
    std::size_t from;
    Point lower;  // the end the sweep meets first
    Point upper;
};

// The side of p against the line q-r, in extended precision, with a bound on its rounding error.
struct Side {
    long double value;
    long double error;
};

Side sideOf(const LoopVertex& p, const LoopVertex& q, const LoopVertex& r) {
    const long double left = (static_cast<long double>(q.x) - p.x) * (static_cast<long double>(r.y) - p.y);
    const long double right = (static_cast<long double>(q.y) - p.y) * (static_cast<long double>(r.x) - p.x);
    // Four roundings of the 64-bit significand (two differences, the product, the difference) and room.
    return Side{left - right, (std::fabs(left) + std::fabs(right)) * 0x1p-60L};
}

// The height where the edges a-b and c-d cross, as the exact rational of their coordinates
//   (d.y a.y b.x - d.y a.x b.y + d.y c.x b.y - d.y c.x a.y - c.y a.y b.x + c.y a.x b.y - b.y c.y d.x
//    + a.y c.y d.x) / ((b.x - a.x)(d.y - c.y) - (b.y - a.y)(d.x - c.x)),
// numerator and denominator summed exactly and divided once.
double exactCrossingHeight(const LoopVertex& a, const LoopVertex& b, const LoopVertex& c, const LoopVertex& d) {
    std::vector<double> top, bottom;
    addProduct(top, 1.0, d.y, a.y, b.x);
    addProduct(top, -1.0, d.y, a.x, b.y);
    addProduct(top, 1.0, d.y, c.x, b.y);
    addProduct(top, -1.0, d.y, c.x, a.y);
    addProduct(top, -1.0, c.y, a.y, b.x);
    addProduct(top, 1.0, c.y, a.x, b.y);
    addProduct(top, -1.0, b.y, c.y, d.x);
    addProduct(top, 1.0, a.y, c.y, d.x);
    addProduct(bottom, 1.0, b.x, d.y);
    addProduct(bottom, -1.0, b.x, c.y);
    addProduct(bottom, -1.0, a.x, d.y);
    addProduct(bottom, 1.0, a.x, c.y);
    addProduct(bottom, -1.0, b.y, d.x);
    addProduct(bottom, 1.0, b.y, c.x);
    addProduct(bottom, 1.0, a.y, d.x);
    addProduct(bottom, -1.0, a.y, c.x);
    return static_cast<double>(valueOf(top) / valueOf(bottom));
}

// Where the edges a-b and c-d, known to cross, cross. In extended precision along a-b, from its end
// nearer the crossing, so that where three edges cross at one point every pair of them comes to the same
// double; where that cannot be told to within 2^-40 of the height (edges reaching 1e32 and more, whose
// long arms cancel to nothing but rounding), from the exact rational instead.
double crossingHeight(const LoopVertex& a, const LoopVertex& b, const LoopVertex& c, const LoopVertex& d) {
    // Each side measured from the end of c-d nearer the point: two long arms from a far end would be
    // nearly parallel.
    const auto side = [&](const LoopVertex& p) {
        const auto distance = [&p](const LoopVertex& q) { return std::fabs(q.x - p.x) + std::fabs(q.y - p.y); };
        return distance(d) < distance(c) ? sideOf(d, p, c) : sideOf(c, d, p);
    };
    const Side sa = side(a), sb = side(b);
    const long double ca = sa.value, cb = sb.value;
    const bool fromStart = std::fabs(ca) <= std::fabs(cb);
    const LoopVertex& near = fromStart ? a : b;
    const LoopVertex& far = fromStart ? b : a;
    const long double t = fromStart ? ca / (ca - cb) : cb / (cb - ca);
    const long double span = static_cast<long double>(far.y) - near.y;
    const double height = static_cast<double>(near.y + t * span);
    const long double sides = std::fabs(ca) + std::fabs(cb);
    const long double error = sides > 0.0L ? 2.0L * (sa.error + sb.error) / sides * std::fabs(span) : INFINITY;
    if (std::isfinite(height) && error <= 0x1p-40L * std::fabs(height)) return height;
    return exactCrossingHeight(a, b, c, d);
}

// exactCrossingHeight of the four ends as the file carries them. Apart from the caller, which rounds
// them to floats: GCC 12 at -O2 vectorizes a double rounded to float and widened again, next to
// another, into a copy of the double, as if the float had never been.
__attribute__((noinline)) double carriedCrossingHeight(Point a, Point b, Point c, Point d) {
    const auto widened = [](Point p) { return LoopVertex{p.x, p.y, EdgeKind::Side}; };
    return exactCrossingHeight(widened(a), widened(b), widened(c), widened(d));
}

}  // namespace

bool edgesMeet(const ProfileLoop& loop, std::size_t e, std::size_t o, double& height) {
    // In one order whichever way they are asked, so that a crossing's height is one number.
    if (o < e) std::swap(e, o);
    const std::size_t n = loop.size();
    const std::size_t e1 = (e + 1) % n, o1 = (o + 1) % n;
    const Point a = carried(loop[e]), b = carried(loop[e1]), c = carried(loop[o]), d = carried(loop[o1]);
    // Where they meet is decided on the carried values, but told in the file's own numbers.
    const double heights[4] = {loop[e].y, loop[e1].y, loop[o].y, loop[o1].y};
    if (e1 == o || o1 == e) {
        // Neighbours share a vertex; they meet elsewhere only by folding back along each other.
        const bool eThenO = e1 == o;
        const Point shared = eThenO ? b : a, one = eThenO ? a : b, other = eThenO ? d : c;
        const double oneHeight = eThenO ? heights[0] : heights[1], otherHeight = eThenO ? heights[3] : heights[2];
        if (orientation(shared, one, other) != 0) return false;
        const bool sameWay =
            sign(one.x - shared.x) == sign(other.x - shared.x) && sign(one.y - shared.y) == sign(other.y - shared.y);
        if (!sameWay) return false;
        // They overlap from the shared vertex to the nearer of the two other ends.
        height = eThenO ? heights[1] : heights[0];
        if (within(shared, other, one)) height = std::min(height, oneHeight);
        if (within(shared, one, other)) height = std::min(height, otherHeight);
        return true;
    }
    const int o1s = orientation(a, b, c), o2s = orientation(a, b, d);
    const int o3s = orientation(c, d, a), o4s = orientation(c, d, b);
    if (o1s * o2s < 0 && o3s * o4s < 0) {
        // In extended precision, so that where three edges cross at one point every pair of them comes to
        // the same double.
        // A crossing with a flat edge lies at that edge's height, exactly.
        if (a.y == b.y) {
            height = loop[e].y;
        } else if (c.y == d.y) {
            height = loop[o].y;
        } else {
            height = crossingHeight(loop[e], loop[e1], loop[o], loop[o1]);
            // The crossing is decided on the floats the file carries. Where the file's own numbers differ
            // from them in the last digits, their lines may meet beyond the edges' ends (edges of 1e32
            // magnify the difference); the floats' own crossing is told then, kept within both edges.
            const double low = std::max(std::min(heights[0], heights[1]), std::min(heights[2], heights[3]));
            const double high = std::min(std::max(heights[0], heights[1]), std::max(heights[2], heights[3]));
            if (!(height >= low && height <= high)) {
                height = carriedCrossingHeight(a, b, c, d);
                if (low <= high) height = std::min(std::max(height, low), high);
            }
        }
        return true;
    }
    // Touching: an end of one lies on the other; where they overlap, the lowest such end.
    const struct {
        int side;
        Point s0, s1, p;
        double height;
    } touches[] = {
        {o1s, a, b, c, heights[2]}, {o2s, a, b, d, heights[3]}, {o3s, c, d, a, heights[0]}, {o4s, c, d, b, heights[1]}};
    bool met = false;
    for (const auto& t : touches) {
        if (t.side == 0 && within(t.s0, t.s1, t.p)) {
            height = met ? std::min(height, t.height) : t.height;
            met = true;
        }
    }
    return met;
}

namespace {

// The sweep upwards of Shamos and Hoey: the edges that span the sweep line, kept in their order along
// it, where any two edges that meet first are neighbours in that order before the sweep passes the place.
// Only neighbours are compared, so the work is n log n whatever the shape.
struct Sweep {
    const ProfileLoop& loop;
    std::vector<SweptEdge> edges;
    Point at{};  // the event the sweep stands on

    // Where edge e lies against the event: -1 left of it, 1 right of it, 0 through it.
    int side(const SweptEdge& e) const { return -orientation(e.lower, e.upper, at); }

    struct Order {
        using is_transparent = void;
        const Sweep* sweep;
        // Two edges compared only ever include one through the event, the edge being inserted; those
        // through it are ordered by their direction above it.
        bool operator()(std::size_t p, std::size_t q) const {
            const SweptEdge &a = sweep->edges[p], &b = sweep->edges[q];
            const int sa = sweep->side(a), sb = sweep->side(b);
            if (sa != sb) return sa < sb;
            if (sa == 0) {
                const int turn = orientation(sweep->at, a.upper, b.upper);
                if (turn != 0) return turn > 0;
            }
            return p < q;
        }
        bool operator()(std::size_t p, const Point&) const { return sweep->side(sweep->edges[p]) < 0; }
        bool operator()(const Point&, std::size_t q) const { return sweep->side(sweep->edges[q]) > 0; }
    };
};

}  // namespace

bool findSelfCrossing(const ProfileLoop& loop, double& height) {
    const std::size_t n = loop.size();
    Sweep sweep{loop, {}, {}};
    sweep.edges.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (loop[i].next == EdgeKind::Axis) continue;
        Point a = carried(loop[i]), b = carried(loop[(i + 1) % n]);
        if (before(b, a)) std::swap(a, b);
        sweep.edges.push_back(SweptEdge{i, a, b});
    }
    // Every end of every edge, in sweep order; an event is the run of those at one point.
    struct End {
        Point at;
        std::size_t code;  // the edge times 2, plus 1 for its lower end
        std::size_t edge() const { return code / 2; }
        bool lower() const { return code % 2 != 0; }
    };
    std::vector<End> ends;
    ends.reserve(2 * sweep.edges.size());
    for (std::size_t e = 0; e < sweep.edges.size(); ++e) {
        ends.push_back(End{sweep.edges[e].lower, 2 * e + 1});
        ends.push_back(End{sweep.edges[e].upper, 2 * e});
    }
    std::sort(ends.begin(), ends.end(), [](const End& p, const End& q) { return before(p.at, q.at); });

    bool crossed = false;
    auto meet = [&](std::size_t p, std::size_t q) {
        double where = 0.0;
        if (!edgesMeet(loop, sweep.edges[p].from, sweep.edges[q].from, where)) return;
        if (!crossed || where < height) height = where;
        crossed = true;
    };
    std::set<std::size_t, Sweep::Order> line(Sweep::Order{&sweep});
    std::vector<std::set<std::size_t, Sweep::Order>::iterator> ending;
    std::vector<std::size_t> through;
    for (std::size_t first = 0; first < ends.size();) {
        const Point at = ends[first].at;
        // Nothing above the lowest meeting found can meet lower. Events at its very height, as the file
        // carries it, still count: a crossing there may have come out a rounding lower.
        if (crossed && at.y > static_cast<float>(height)) break;
        sweep.at = at;
        std::size_t last = first;
        while (last < ends.size() && samePoint(ends[last].at, at)) ++last;
        // The edges through the event: those on the line that pass or end here (a run along the line),
        // and those that start here.
        ending.clear();
        through.clear();
        auto it = line.lower_bound(at);
        for (; it != line.end() && sweep.side(sweep.edges[*it]) == 0; ++it) {
            ending.push_back(it);
            through.push_back(*it);
        }
        for (std::size_t k = first; k < last; ++k)
            if (ends[k].lower()) through.push_back(ends[k].edge());
        if (through.size() == 2) {
            meet(through[0], through[1]);
        } else if (through.size() > 2) {
            // Of three edges through one point at most two pairs are neighbours; the others meet here.
            for (std::size_t p = 0; p < through.size(); ++p)
                for (std::size_t q = p + 1; q < through.size() && q < p + 3; ++q) meet(through[p], through[q]);
        }
        // The edges that go on upwards take the places of those through the event, in their order above it.
        for (const auto& gone : ending) line.erase(gone);
        // it now stands right of the event; whatever lies between its left neighbour and it is new.
        const auto right = it;
        const bool hasLeft = right != line.begin();
        const auto left = hasLeft ? std::prev(right) : line.end();
        for (std::size_t e : through)
            if (!samePoint(sweep.edges[e].upper, at)) line.insert(e);
        const auto firstNew = hasLeft ? std::next(left) : line.begin();
        if (firstNew == right) {
            if (hasLeft && right != line.end()) meet(*left, *right);
        } else {
            if (hasLeft) meet(*left, *firstNew);
            if (right != line.end()) meet(*std::prev(right), *right);
        }
        first = last;
    }
    return crossed;
}
