// revolved_mesh.h -- the mesh of a profile loop turned about the vertical axis in N segments: its
// numbering of positions, normals and triangles, generated on demand so that memory stays with the
// loop, whatever N is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "profile_loop.h"

struct Vec3 {
    double x = 0.0;
    double y = 0.0;  // up
    double z = 0.0;
};

// A unit normal in the (radius, height) plane; turned about the axis it becomes the 3D normal.
struct Normal2 {
    double r = 0.0;
    double y = 0.0;
};

// Per loop vertex: a pole (a vertex on the axis) is one position; any other is a ring of N positions,
// ring position j at the angle 2*pi*j/N, measured from +x towards +z.
// Normals: a ring is smooth (N normals shared by both edges) unless a cap, the rim or a join meets it or
// its edges bend by more than 45 degrees; then each edge has its own N. A pole has one normal, straight
// up or down, for each edge that reaches it with surface.
struct RevolvedMesh {
    ProfileLoop loop;
    int segments = 0;
    std::vector<double> cosines;     // cos(2*pi*j/N)
    std::vector<double> sines;       // sin(2*pi*j/N)
    std::vector<double> midCosines;  // cos(2*pi*(j+1/2)/N), for the facets' normals
    std::vector<double> midSines;
    std::vector<std::uint64_t> firstPosition;  // per loop vertex, 0-based
    std::vector<std::uint64_t> firstNormal;    // per loop vertex: its arriving edge's normals come first
    std::vector<Normal2> normalIn;             // the arriving edge's normal at this vertex
    std::vector<Normal2> normalOut;            // the leaving edge's, equal to normalIn where smooth
    std::vector<bool> split;                   // normalIn and normalOut are written separately
    std::vector<Normal2> facetPlane;           // per edge (vertex -> next): its facets' normal before turning
    std::uint64_t positionCount = 0;
    std::uint64_t normalCount = 0;
    std::uint64_t triangleCount = 0;
};

// Takes the loop over (a caller done with it moves it in, so that the largest list is held once).
RevolvedMesh revolveProfile(ProfileLoop profile, int segments);

// The normals a pole (a loop vertex on the axis) has: one for each edge that reaches it with surface, the
// arriving edge's first. An edge along the axis revolves to nothing and has none.
struct PoleNormals {
    bool arriving = false;
    bool leaving = false;
};

inline PoleNormals poleNormals(const ProfileLoop& loop, std::size_t pole) {
    const std::size_t n = loop.size();
    return PoleNormals{!onAxis(loop[(pole + n - 1) % n]), !onAxis(loop[(pole + 1) % n])};
}

// One triangle corner: its position and normal indexes, and the loop vertex and ring point they belong to.
struct MeshCorner {
    std::uint64_t position = 0;
    std::uint64_t normal = 0;
    std::size_t vertex = 0;
    int segment = 0;  // 0 at a pole
};

// A ring's point j, or the pole itself.
Vec3 meshPosition(const RevolvedMesh& mesh, std::size_t vertex, int j);

// The plane's outward unit normal of the triangles that edge `from` (loop vertex from -> from+1) makes
// in segment j: the triangles of one segment are one flat trapezoid, so both share it exactly.
Vec3 facetNormal(const RevolvedMesh& mesh, std::size_t from, int j);

// Calls visit(edge, j, a, b, c) for every triangle, edge by edge around the loop, segment by segment;
// a, b, c run counter-clockwise seen from outside.
template <class Visit>
void forEachTriangle(const RevolvedMesh& mesh, Visit&& visit) {
    const std::size_t n = mesh.loop.size();
    const int segments = mesh.segments;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = (i + 1) % n;
        const bool iPole = onAxis(mesh.loop[i]);
        const bool kPole = onAxis(mesh.loop[k]);
        if (iPole && kPole) continue;
        // The leaving edge of i uses i's "out" normals, the arriving edge of k uses k's "in" normals.
        const std::uint64_t iNormal = mesh.firstNormal[i] + (iPole ? (poleNormals(mesh.loop, i).arriving ? 1 : 0)
                                                                   : (mesh.split[i] ? segments : 0));
        const std::uint64_t kNormal = mesh.firstNormal[k];
        for (int j = 0; j < segments; ++j) {
            const int j1 = j + 1 == segments ? 0 : j + 1;
            const MeshCorner iJ = iPole ? MeshCorner{mesh.firstPosition[i], iNormal, i, 0}
                                        : MeshCorner{mesh.firstPosition[i] + j, iNormal + j, i, j};
            const MeshCorner iJ1 = iPole ? iJ : MeshCorner{mesh.firstPosition[i] + j1, iNormal + j1, i, j1};
            const MeshCorner kJ = kPole ? MeshCorner{mesh.firstPosition[k], kNormal, k, 0}
                                        : MeshCorner{mesh.firstPosition[k] + j, kNormal + j, k, j};
            const MeshCorner kJ1 = kPole ? kJ : MeshCorner{mesh.firstPosition[k] + j1, kNormal + j1, k, j1};
            if (!kPole) visit(i, j, iJ, kJ, kJ1);
            if (!iPole) visit(i, j, iJ, kJ1, iJ1);
        }
    }
}
