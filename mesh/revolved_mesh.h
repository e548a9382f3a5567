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
// Nothing is held per vertex beyond the loop: the numbering runs as the mesh is walked in order, and a
// vertex's normals are worked out from its neighbours where they are needed, the same operations each
// time, so the same bits.
struct RevolvedMesh {
    ProfileLoop loop;
    int segments = 0;
    std::vector<double> cosines;     // cos(2*pi*j/N)
    std::vector<double> sines;       // sin(2*pi*j/N)
    std::vector<double> midCosines;  // cos(2*pi*(j+1/2)/N), for the facets' normals
    std::vector<double> midSines;
    double shrink = 1.0;  // cos(pi/N): how much nearer the axis a facet's chord lies than its corners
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
    return PoleNormals{!onAxis(loop.points[pole == 0 ? n - 1 : pole - 1]),
                       !onAxis(loop.points[pole + 1 == n ? 0 : pole + 1])};
}

// A loop vertex's normals: the arriving edge's and the leaving edge's, equal where the ring is smooth.
struct VertexNormals {
    Normal2 in;
    Normal2 out;
    bool split = false;  // in and out are written separately
};

VertexNormals vertexNormals(const ProfileLoop& loop, std::size_t vertex);

// How many normals loop vertex `vertex` has in a mesh of `segments` segments.
inline std::uint64_t normalsOf(const ProfileLoop& loop, std::size_t vertex, int segments) {
    if (onAxis(loop.points[vertex])) {
        const PoleNormals pole = poleNormals(loop, vertex);
        return (pole.arriving ? 1 : 0) + (pole.leaving ? 1 : 0);
    }
    return static_cast<std::uint64_t>(segments) * (vertexNormals(loop, vertex).split ? 2 : 1);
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

// The plane of the triangles that edge `from` (loop vertex from -> from+1) makes, before it is turned.
Normal2 facetPlane(const RevolvedMesh& mesh, std::size_t from);

// That plane turned into segment j: the outward unit normal of the triangles the edge makes there. The
// triangles of one segment are one flat trapezoid, so both share it exactly.
inline Vec3 facetNormal(const RevolvedMesh& mesh, const Normal2& plane, int j) {
    return Vec3{plane.r * mesh.midCosines[j], plane.y, plane.r * mesh.midSines[j]};
}
inline Vec3 facetNormal(const RevolvedMesh& mesh, std::size_t from, int j) {
    return facetNormal(mesh, facetPlane(mesh, from), j);
}

// Calls visit(edge, j, a, b, c) for every triangle, edge by edge around the loop, segment by segment;
// a, b, c run counter-clockwise seen from outside.
template <class Visit>
void forEachTriangle(const RevolvedMesh& mesh, Visit&& visit) {
    const ProfileLoop& loop = mesh.loop;
    const std::size_t n = loop.size();
    const int segments = mesh.segments;
    // Vertex i's first position and first normal, counted on as the walk goes round.
    std::uint64_t iPosition = 0, iFirstNormal = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = i + 1 == n ? 0 : i + 1;
        const bool iPole = onAxis(loop.points[i]);
        const bool kPole = onAxis(loop.points[k]);
        const std::uint64_t iPositions = iPole ? 1 : static_cast<std::uint64_t>(segments);
        const std::uint64_t iNormals = normalsOf(loop, i, segments);
        const std::uint64_t kPosition = k == 0 ? 0 : iPosition + iPositions;
        const std::uint64_t kNormal = k == 0 ? 0 : iFirstNormal + iNormals;
        if (!(iPole && kPole)) {
            // The leaving edge of i uses i's "out" normals, the arriving edge of k uses k's "in" normals.
            const std::uint64_t iNormal =
                iFirstNormal + (iPole ? (poleNormals(loop, i).arriving ? 1 : 0)
                                      : (iNormals == 2 * static_cast<std::uint64_t>(segments) ? segments : 0));
            for (int j = 0; j < segments; ++j) {
                const int j1 = j + 1 == segments ? 0 : j + 1;
                const MeshCorner iJ =
                    iPole ? MeshCorner{iPosition, iNormal, i, 0} : MeshCorner{iPosition + j, iNormal + j, i, j};
                const MeshCorner iJ1 = iPole ? iJ : MeshCorner{iPosition + j1, iNormal + j1, i, j1};
                const MeshCorner kJ =
                    kPole ? MeshCorner{kPosition, kNormal, k, 0} : MeshCorner{kPosition + j, kNormal + j, k, j};
                const MeshCorner kJ1 = kPole ? kJ : MeshCorner{kPosition + j1, kNormal + j1, k, j1};
                if (!kPole) visit(i, j, iJ, kJ, kJ1);
                if (!iPole) visit(i, j, iJ, kJ1, iJ1);
            }
        }
        iPosition = kPosition;
        iFirstNormal = kNormal;
    }
}
