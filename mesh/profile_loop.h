// profile_loop.h -- the closed outline in the (radius, height) half-plane that meshel revolves, built
// from a scan-info file's curves, with the refusals and the self-crossing check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "point_buffer.h"
#include "scan_info_reader.h"

// What an edge of the loop is; the mesh splits its normals wherever a side meets anything else.
enum class EdgeKind : std::uint8_t {
    Side,  // between two points of one curve
    Cap,   // flat, from a curve's end to the axis
    Rim,   // from the top of curve 0 to the top of curve 1
    Join,  // from the bottom of curve 1 to the bottom of curve 0, both at one height
    Axis,  // along the axis: revolves to nothing
};

struct LoopVertex {
    double x = 0.0;                  // radius, world units, 0 or more; 0 is a pole of the mesh
    double y = 0.0;                  // height, world units
    EdgeKind next = EdgeKind::Side;  // the edge from this vertex to the next one around the loop
};

// Counter-clockwise with the radius to the right and the height up, so the solid lies left of every
// edge; no two neighbours equal as the file carries them, in floats (the last vertex's neighbour is the
// first), no vertex on the axis between two others on the axis.
// Held as the points and, apart, a byte for each edge's kind: 17 bytes a vertex, the same points the
// input's list held (the loop is built in that list's own block).
struct ProfileLoop {
    PointBuffer points;           // x: radius, world units, 0 or more; 0 is a pole of the mesh; y: height
    std::vector<EdgeKind> kinds;  // kinds[i]: the edge from vertex i to the next one around the loop

    ProfileLoop() = default;
    ProfileLoop(std::initializer_list<LoopVertex> vertices) {
        points.reserve(vertices.size());
        kinds.reserve(vertices.size());
        for (const LoopVertex& v : vertices) {
            points.push_back(ProfilePoint{v.x, v.y});
            kinds.push_back(v.next);
        }
    }
    std::size_t size() const { return points.size(); }
    bool empty() const { return points.empty(); }
    void clear() {
        points.clear();
        kinds = std::vector<EdgeKind>();
    }
    LoopVertex operator[](std::size_t i) const { return LoopVertex{points[i].x, points[i].y, kinds[i]}; }
};

inline bool onAxis(const LoopVertex& v) { return v.x == 0.0; }
inline bool onAxis(const ProfilePoint& p) { return p.x == 0.0; }

// Each curve's points in file order, as meshel reads them.
struct ProfileCurves {
    PointBuffer curve[kScanInfoCurveCount];
};

// Reads the scan-info file at path as readScanInfoCurvesQuietly does, into meshel's own lists.
ScanInfoRefusal readProfileCurves(const char* path, ProfileCurves& curves);

enum class ProfileCheck {
    Usable,
    NoCurve,        // neither curve has a point
    BadHeight,      // a height that is not a finite number a float can hold
    BadRadius,      // a radius that is negative, not a number, or beyond a float
    TooFewHeights,  // a curve with fewer than two distinct heights
    NoArea,         // the outline encloses nothing, so there is no solid
};

struct ProfileProblem {
    ProfileCheck check = ProfileCheck::Usable;
    int curve = -1;      // the curve at fault, where one is
    ProfilePoint point;  // the first bad point, for BadHeight and BadRadius
};

// The loop of the two curves of a scan-info file: curve 0 upwards, the rim, curve 1 downwards, then a
// join of the bottoms where they lie at one height and otherwise flat caps from each bottom to the
// axis. One curve alone gets flat caps at both ends. A curve's first point in file order is its bottom.
// Equal neighbouring points are merged first. Equality, distinct heights, poles and the enclosed area are
// decided on the floats the mesh file carries: points equal as floats are one point, a radius that is 0
// as a float is the axis. A figure 8 encloses its lobes even where they balance. On refusal the loop is
// empty.
ProfileProblem buildProfileLoop(const ScanInfoCurves& curves, ProfileLoop& loop);
// The same from lists the loop may take over: it is built in their blocks, which are left empty.
ProfileProblem buildProfileLoop(ProfileCurves&& curves, ProfileLoop& loop);

// Prints the one line that refuses the input and says that meshPath was not written.
void reportScanInfoRefusal(ScanInfoRefusal refusal, const char* inputPath, const char* meshPath);
void reportProfileProblem(const ProfileProblem& problem, const char* inputPath, const char* meshPath);

// True when two edges that revolve into surface cross or touch anywhere but at the vertex they share,
// or one folds back over its neighbour; height is where, the lowest such place. A pole that two edges
// share is no crossing. Decided on the floats the file carries, with exact arithmetic; the height is told
// in the loop's own numbers. n log n on any loop.
bool findSelfCrossing(const ProfileLoop& loop, double& height);

// Whether the edges from loop vertices e and o (each to the next vertex) meet as findSelfCrossing
// counts it, and the lowest place they meet: where they cross, the lowest end of one on the other, or
// for neighbours the lowest place where one folds back along the other.
bool edgesMeet(const ProfileLoop& loop, std::size_t e, std::size_t o, double& height);
