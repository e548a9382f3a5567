// profile_loop.cpp -- scan-info curves to the closed outline that is revolved.
#include "profile_loop.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "program_support.h"

namespace {

// Coordinates are written as floats; anything a float cannot hold would come out as inf.
bool fitsFloat(double value) { return std::isfinite(value) && std::fabs(value) <= FLT_MAX; }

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

// The exact sign of a sum of `count` doubles, which forEachTerm(f) hands to f one by one, the same ones
// in the same order each time (so that no list of them is held). Where the rounded sum lies clearly away
// from zero it has the sign; otherwise the sum is carried as an expansion, and its largest part has it.
template <class ForEachTerm>
int exactSignOfSum(std::size_t count, ForEachTerm forEachTerm) {
    double sum = 0.0, size = 0.0;
    forEachTerm([&](double term) {
        sum += term;
        size += std::fabs(term);
    });
    if (std::fabs(sum) > 4.0 * DBL_EPSILON * static_cast<double>(count + 1) * size) return (sum > 0.0) - (sum < 0.0);
    std::vector<double> parts;
    forEachTerm([&](double term) { growExpansion(parts, term); });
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
    return exactSignOfSum(6, [&terms](auto&& add) {
        for (double term : terms) add(term);
    });
}

ProfileProblem problem(ProfileCheck check, int curve, ProfilePoint point = {}) {
    return ProfileProblem{check, curve, point};
}

// The file carries every coordinate as a float, so whether two values are equal, and whether a radius is
// 0, is decided on the floats: two doubles that round to one float would make facets of no size.
bool sameInFile(double a, double b) { return static_cast<float>(a) == static_cast<float>(b); }

// A loop vertex as the file carries it: both coordinates rounded to floats. Products of two such values
// are exact in double precision, which is what makes the orientation test below exact.
struct Point {
    float x;
    float y;
};

Point carried(const ProfilePoint& p) { return Point{static_cast<float>(p.x), static_cast<float>(p.y)}; }
Point carried(const LoopVertex& v) { return Point{static_cast<float>(v.x), static_cast<float>(v.y)}; }

// A radius that the file carries as 0 is the axis, a pole.
ProfilePoint onAxisWhereCarriedSo(ProfilePoint p) {
    if (static_cast<float>(p.x) == 0.0f) p.x = 0.0;
    return p;
}

// Equal neighbours merged in place, the list keeping its block.
void mergeEqualNeighbours(PointBuffer& points) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ProfilePoint p = onAxisWhereCarriedSo(points[i]);
        if (kept == 0 || !sameInFile(points[kept - 1].x, p.x) || !sameInFile(points[kept - 1].y, p.y))
            points[kept++] = p;
    }
    points.truncate(kept);
}

bool hasTwoHeights(const PointBuffer& points) {
    for (std::size_t i = 0; i < points.size(); ++i)
        if (!sameInFile(points[i].y, points.front().y)) return true;
    return false;
}

bool samePlace(const ProfilePoint& a, const ProfilePoint& b) { return sameInFile(a.x, b.x) && sameInFile(a.y, b.y); }

// Writes the loop into the block of the points it is made from: the vertex written never lies ahead of
// the point being read, so each point is read before its place is taken.
struct LoopBuilder {
    ProfileLoop& loop;
    std::size_t written = 0;

    // A point equal to the last one takes its place, handing on the kind of the edge that leaves it.
    void append(double x, double y, EdgeKind next) {
        const ProfilePoint p{x, y};
        if (written > 0 && samePlace(loop.points[written - 1], p)) {
            loop.kinds[written - 1] = next;
            return;
        }
        if (written < loop.points.size())
            loop.points[written] = p;
        else
            loop.points.push_back(p);
        loop.kinds.push_back(next);
        ++written;
    }
    void finish() { loop.points.truncate(written); }
};

// The block of `points`, taken over as the loop's, with one free place in front where `room` says so.
// Returns where the points start.
std::size_t takeOver(ProfileLoop& loop, PointBuffer& points, bool room) {
    loop.points.swap(points);
    if (!room) return 0;
    const std::size_t n = loop.points.size();
    loop.points.push_back(ProfilePoint{});
    std::memmove(static_cast<void*>(loop.points.data() + 1), loop.points.data(), n * sizeof(ProfilePoint));
    return 1;
}

// Until nothing changes: merges equal neighbours across the loop's seam, and drops a vertex on the axis
// between two others on the axis (it would be a pole with no surface around it). In place: a vertex is
// kept no further on than where it was, so the neighbours each step looks at are still as they were
// (only an edge's kind may have moved onto an earlier vertex, and the axis test reads no kinds).
void tidy(ProfileLoop& loop) {
    PointBuffer& points = loop.points;
    std::vector<EdgeKind>& kinds = loop.kinds;
    bool changed = true;
    while (changed && !loop.empty()) {
        changed = false;
        std::size_t n = points.size();
        while (n > 1 && samePlace(points[n - 1], points[0])) {
            --n;
            changed = true;
        }
        const ProfilePoint first = points[0], last = points[n - 1];
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const ProfilePoint before = i == 0 ? last : points[i - 1];
            const ProfilePoint after = i + 1 == n ? first : points[i + 1];
            const ProfilePoint v = points[i];
            const EdgeKind next = kinds[i];
            if (n > 2 && onAxis(v) && onAxis(before) && onAxis(after)) {
                changed = true;
                continue;
            }
            if (kept > 0 && samePlace(points[kept - 1], v)) {
                kinds[kept - 1] = next;
                changed = true;
                continue;
            }
            points[kept] = v;
            kinds[kept] = next;
            ++kept;
        }
        points.truncate(kept);
        kinds.resize(kept);
    }
    const std::size_t n = loop.size();
    for (std::size_t i = 0; i < n; ++i)
        if (onAxis(points[i]) && onAxis(points[i + 1 == n ? 0 : i + 1])) kinds[i] = EdgeKind::Axis;
}

// The sign of the area the loop encloses as the file carries it (shoelace): 1 counter-clockwise, -1
// clockwise, 0 none. Exact, since a lobe balanced against another must not tip it by a rounding.
int areaSign(const ProfileLoop& loop) {
    const std::size_t n = loop.size();
    return exactSignOfSum(2 * n, [&](auto&& add) {
        for (std::size_t i = 0; i < n; ++i) {
            const Point a = carried(loop.points[i]), b = carried(loop.points[i + 1 == n ? 0 : i + 1]);
            add(static_cast<double>(a.x) * b.y);
            add(-(static_cast<double>(b.x) * a.y));
        }
    });
}

// An edge with its ends in a fixed order, and the way it runs.
struct Directed {
    float ax, ay, bx, by;  // the ends in a fixed order
    int way;               // +1 run from a to b, -1 from b to a
};

Directed directed(const ProfileLoop& loop, std::size_t i) {
    const Point p = carried(loop.points[i]), q = carried(loop.points[i + 1 == loop.size() ? 0 : i + 1]);
    const bool forward = p.x < q.x || (p.x == q.x && p.y < q.y);
    return forward ? Directed{p.x, p.y, q.x, q.y, 1} : Directed{q.x, q.y, p.x, p.y, -1};
}

std::tuple<float, float, float, float> key(const Directed& e) { return std::make_tuple(e.ax, e.ay, e.bx, e.by); }

// True when the loop lies flat: what is left of its edges, once each is cancelled against the same edge
// run the other way, lies on one line (or nothing is left). Such a loop encloses nothing, however its
// lobes would balance; a figure 8 whose lobes balance is not flat. The edges are sorted as numbers, not
// as copies: Index is the narrowest type that numbers them all.
template <class Index>
bool liesFlat(const ProfileLoop& loop) {
    const std::size_t n = loop.size();
    std::vector<Index> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<Index>(i);
    std::sort(order.begin(), order.end(),
              [&](Index p, Index q) { return key(directed(loop, p)) < key(directed(loop, q)); });
    bool anyLeft = false;
    Directed f{};
    for (std::size_t i = 0; i < n;) {
        const Directed e = directed(loop, order[i]);
        std::size_t j = i;
        int net = 0;
        for (; j < n; ++j) {
            const Directed other = directed(loop, order[j]);
            if (key(other) != key(e)) break;
            net += other.way;
        }
        i = j;
        if (net == 0) continue;
        if (!anyLeft) {
            f = e;
            anyLeft = true;
        }
        if (orientationOf(f.ax, f.ay, f.bx, f.by, e.ax, e.ay) != 0 ||
            orientationOf(f.ax, f.ay, f.bx, f.by, e.bx, e.by) != 0)
            return false;
    }
    return true;
}

bool liesFlat(const ProfileLoop& loop) {
    return loop.size() <= UINT32_MAX ? liesFlat<std::uint32_t>(loop) : liesFlat<std::size_t>(loop);
}

// The same loop run the other way: the edge k -> k+1 of the reversed loop is the edge m-2-k -> m-1-k of
// the old one, so the kinds but the last turn round and the last stays.
void reverse(ProfileLoop& loop) {
    const std::size_t n = loop.size();
    std::reverse(loop.points.data(), loop.points.data() + n);
    std::reverse(loop.kinds.begin(), loop.kinds.begin() + static_cast<std::ptrdiff_t>(n - 1));
}

void keepPoint(void* curves, int curve, const ProfilePoint& point) {
    static_cast<ProfileCurves*>(curves)->curve[curve].push_back(point);
}

// How many points the reading of a list gives back at once as it goes.
constexpr std::size_t kReleaseStep = std::size_t{1} << 16;

}  // namespace

ScanInfoRefusal readProfileCurves(const char* path, ProfileCurves& curves) {
    curves = ProfileCurves{};
    const ScanInfoRefusal refusal = readScanInfoPointsQuietly(path, keepPoint, &curves);
    if (refusal != ScanInfoRefusal::None) curves = ProfileCurves{};
    for (PointBuffer& points : curves.curve) points.shrinkToFit();
    return refusal;
}

ProfileProblem buildProfileLoop(const ScanInfoCurves& curves, ProfileLoop& loop) {
    ProfileCurves copy;
    for (int c = 0; c < kScanInfoCurveCount; ++c) {
        copy.curve[c].reserve(curves.curve[c].size());
        for (const ProfilePoint& p : curves.curve[c]) copy.curve[c].push_back(p);
    }
    return buildProfileLoop(std::move(copy), loop);
}

ProfileProblem buildProfileLoop(ProfileCurves&& curves, ProfileLoop& loop) {
    loop.clear();
    PointBuffer outside(std::move(curves.curve[0])), inside(std::move(curves.curve[1]));
    for (int c = 0; c < kScanInfoCurveCount; ++c) {
        const PointBuffer& points = c == 0 ? outside : inside;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const ProfilePoint& p = points[i];
            if (!fitsFloat(p.y)) return problem(ProfileCheck::BadHeight, c, p);
            if (!fitsFloat(p.x) || p.x < 0.0) return problem(ProfileCheck::BadRadius, c, p);
        }
    }
    mergeEqualNeighbours(outside);
    mergeEqualNeighbours(inside);
    if (outside.empty() && inside.empty()) return problem(ProfileCheck::NoCurve, -1);
    if (!outside.empty() && !hasTwoHeights(outside)) return problem(ProfileCheck::TooFewHeights, 0);
    if (!inside.empty() && !hasTwoHeights(inside)) return problem(ProfileCheck::TooFewHeights, 1);

    LoopBuilder loopBuilder{loop};
    if (outside.empty() || inside.empty()) {
        // One curve: kurvex's order (curve 1 runs downwards), closed by a cap at each end.
        PointBuffer& points = outside.empty() ? inside : outside;
        if (outside.empty()) std::reverse(points.data(), points.data() + points.size());
        const std::size_t m = points.size();
        loop.kinds.reserve(m + 2);
        const std::size_t start = takeOver(loop, points, true);
        loop.points.reserve(m + 2);
        const ProfilePoint bottom = loop.points[start], top = loop.points[start + m - 1];
        loopBuilder.append(0.0, bottom.y, EdgeKind::Cap);
        for (std::size_t i = start; i + 1 < start + m; ++i) {
            const ProfilePoint p = loop.points[i];
            loopBuilder.append(p.x, p.y, EdgeKind::Side);
        }
        loopBuilder.append(top.x, top.y, EdgeKind::Cap);
        loopBuilder.append(0.0, top.y, EdgeKind::Axis);
    } else {
        // A foot wider than the inside's floor, joined straight, would cut through the air beside a
        // stem: bottoms at different heights each close to the axis instead.
        const bool bottomsLevel = sameInFile(outside.front().y, inside.front().y);
        const std::size_t m = outside.size(), insideCount = inside.size();
        loop.kinds.reserve(m + insideCount + 2);
        const std::size_t start = takeOver(loop, outside, !bottomsLevel);
        const ProfilePoint bottom = loop.points[start], top = loop.points[start + m - 1];
        if (!bottomsLevel) loopBuilder.append(0.0, bottom.y, EdgeKind::Cap);
        for (std::size_t i = start; i + 1 < start + m; ++i) {
            const ProfilePoint p = loop.points[i];
            loopBuilder.append(p.x, p.y, EdgeKind::Side);
        }
        loopBuilder.append(top.x, top.y, EdgeKind::Rim);
        // Curve 1 downwards, its list handed back as it is read and the loop's block growing by as much.
        const ProfilePoint insideBottom = inside.front();
        for (std::size_t i = insideCount - 1; i > 0; --i) {
            if (i % kReleaseStep == 0 || i + 1 == insideCount) {
                inside.truncate(i + 1);
                loop.points.reserve(loopBuilder.written + std::min(i, kReleaseStep) + 2);
            }
            loopBuilder.append(inside[i].x, inside[i].y, EdgeKind::Side);
        }
        inside.clear();
        if (bottomsLevel) {
            loopBuilder.append(insideBottom.x, insideBottom.y, EdgeKind::Join);
        } else {
            loopBuilder.append(insideBottom.x, insideBottom.y, EdgeKind::Cap);
            loopBuilder.append(0.0, insideBottom.y, EdgeKind::Axis);
        }
    }
    loopBuilder.finish();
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
        case ScanInfoRefusal::OutOfMemory:
            std::printf("Out of memory: `%s' not written\n", meshPath);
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
    Point at{};  // the event the sweep stands on

    // The edge from vertex i to the next.
    SweptEdge edge(std::size_t i) const {
        Point a = carried(loop.points[i]), b = carried(loop.points[i + 1 == loop.size() ? 0 : i + 1]);
        if (before(b, a)) std::swap(a, b);
        return SweptEdge{i, a, b};
    }

    // Where edge e lies against the event: -1 left of it, 1 right of it, 0 through it.
    int side(const SweptEdge& e) const { return -orientation(e.lower, e.upper, at); }

    struct Order {
        using is_transparent = void;
        const Sweep* sweep;
        // Two edges compared only ever include one through the event, the edge being inserted; those
        // through it are ordered by their direction above it.
        bool operator()(const SweptEdge& a, const SweptEdge& b) const {
            const int sa = sweep->side(a), sb = sweep->side(b);
            if (sa != sb) return sa < sb;
            if (sa == 0) {
                const int turn = orientation(sweep->at, a.upper, b.upper);
                if (turn != 0) return turn > 0;
            }
            return a.from < b.from;
        }
        bool operator()(const SweptEdge& a, const Point&) const { return sweep->side(a) < 0; }
        bool operator()(const Point&, const SweptEdge& b) const { return sweep->side(b) > 0; }
    };
};

// The sweep itself. Its events are the loop's vertices, sorted as numbers (Index is the narrowest type
// that numbers them all) rather than as copies of their ends: an event is the run of vertices at one
// point, and each edge starts where its lower end is.
template <class Index>
bool sweepForCrossing(const ProfileLoop& loop, double& height) {
    const std::size_t n = loop.size();
    const auto previous = [n](std::size_t v) { return v == 0 ? n - 1 : v - 1; };
    Sweep sweep{loop, {}};
    std::vector<Index> events;
    events.reserve(n);
    for (std::size_t v = 0; v < n; ++v)
        if (loop.kinds[v] != EdgeKind::Axis || loop.kinds[previous(v)] != EdgeKind::Axis)
            events.push_back(static_cast<Index>(v));
    std::sort(events.begin(), events.end(), [&loop](Index p, Index q) {
        const Point a = carried(loop.points[p]), b = carried(loop.points[q]);
        return before(a, b) || (samePoint(a, b) && p < q);
    });

    bool crossed = false;
    auto meet = [&](const SweptEdge& p, const SweptEdge& q) {
        double where = 0.0;
        if (!edgesMeet(loop, p.from, q.from, where)) return;
        if (!crossed || where < height) height = where;
        crossed = true;
    };
    std::set<SweptEdge, Sweep::Order> line(Sweep::Order{&sweep});
    std::vector<std::set<SweptEdge, Sweep::Order>::iterator> ending;
    std::vector<SweptEdge> through;
    for (std::size_t first = 0; first < events.size();) {
        const Point at = carried(loop.points[events[first]]);
        // Nothing above the lowest meeting found can meet lower. Events at its very height, as the file
        // carries it, still count: a crossing there may have come out a rounding lower.
        if (crossed && at.y > static_cast<float>(height)) break;
        sweep.at = at;
        std::size_t last = first;
        while (last < events.size() && samePoint(carried(loop.points[events[last]]), at)) ++last;
        // The edges through the event: those on the line that pass or end here (a run along the line),
        // and those that start here.
        ending.clear();
        through.clear();
        auto it = line.lower_bound(at);
        for (; it != line.end() && sweep.side(*it) == 0; ++it) {
            ending.push_back(it);
            through.push_back(*it);
        }
        for (std::size_t k = first; k < last; ++k) {
            const std::size_t v = events[k];
            for (std::size_t e : {previous(v), v}) {
                if (loop.kinds[e] == EdgeKind::Axis) continue;
                const SweptEdge edge = sweep.edge(e);
                if (samePoint(edge.lower, at)) through.push_back(edge);
            }
        }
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
        for (const SweptEdge& e : through)
            if (!samePoint(e.upper, at)) line.insert(e);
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

}  // namespace

bool findSelfCrossing(const ProfileLoop& loop, double& height) {
    return loop.size() <= UINT32_MAX ? sweepForCrossing<std::uint32_t>(loop, height)
                                     : sweepForCrossing<std::size_t>(loop, height);
}
