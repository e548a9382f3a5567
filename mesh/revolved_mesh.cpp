// revolved_mesh.cpp -- numbering and normals of the revolved mesh.
#include "revolved_mesh.h"

#include <cassert>
#include <cmath>
#include <utility>

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
// Neighbouring edges whose normals part by more than this are a corner, not a curve.
const double kSmoothCosine = std::cos(kTwoPi / 8.0);

// The outward normal of the edge a -> b of a counter-clockwise loop, as a viewer should shade the
// smooth surface: perpendicular to the profile.
Normal2 edgeNormal(const ProfilePoint& a, const ProfilePoint& b) {
    const double dr = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = std::hypot(dr, dy);
    return Normal2{dy / length, -dr / length};
}

Normal2 normalized(double r, double y) {
    const double length = std::hypot(r, y);
    return Normal2{r / length, y / length};
}

// cos and sin of 2*pi*step/steps, exact at quarter turns and alike in every quadrant: the angle is
// reduced in integers first, so a mesh with N divisible by 4 has exact zeros where a viewer expects them.
void turn(long long step, long long steps, double& cosine, double& sine) {
    const long long quarters = 4 * step / steps;
    const double base = kTwoPi / 4.0 * static_cast<double>(4 * step - quarters * steps) / static_cast<double>(steps);
    const double c = std::cos(base), s = std::sin(base);
    switch (quarters % 4) {
        case 0:
            cosine = c;
            sine = s;
            break;
        case 1:
            cosine = -s;
            sine = c;
            break;
        case 2:
            cosine = -c;
            sine = -s;
            break;
        default:
            cosine = s;
            sine = -c;
            break;
    }
}

}  // namespace

RevolvedMesh revolveProfile(ProfileLoop profile, int segments) {
    assert(profile.size() >= 3 && segments >= 3 && "a usable loop and at least three segments");
    RevolvedMesh mesh;
    mesh.loop = std::move(profile);
    const ProfileLoop& loop = mesh.loop;
    mesh.segments = segments;
    mesh.cosines.resize(segments);
    mesh.sines.resize(segments);
    mesh.midCosines.resize(segments);
    mesh.midSines.resize(segments);
    for (int j = 0; j < segments; ++j) {
        turn(j, segments, mesh.cosines[j], mesh.sines[j]);
        turn(2 * j + 1, 2 * segments, mesh.midCosines[j], mesh.midSines[j]);
    }
    // The trapezoids' chords lie a factor cos(pi/N) closer to the axis than their corners, which tilts
    // their planes against the smooth surface's.
    mesh.shrink = std::cos(kTwoPi / 2.0 / segments);
    const std::size_t n = loop.size();
    for (std::size_t i = 0; i < n; ++i) {
        const bool iPole = onAxis(loop.points[i]);
        const bool kPole = onAxis(loop.points[i + 1 == n ? 0 : i + 1]);
        mesh.positionCount += iPole ? 1 : static_cast<std::uint64_t>(segments);
        mesh.normalCount += normalsOf(loop, i, segments);
        if (!(iPole && kPole)) mesh.triangleCount += static_cast<std::uint64_t>(segments) * (iPole || kPole ? 1 : 2);
    }
    return mesh;
}

VertexNormals vertexNormals(const ProfileLoop& loop, std::size_t i) {
    const std::size_t n = loop.size();
    const std::size_t b = i == 0 ? n - 1 : i - 1, a = i + 1 == n ? 0 : i + 1;
    const ProfilePoint& v = loop.points[i];
    // An edge arriving at the axis closes a surface from above, one leaving it from below.
    if (onAxis(v)) return VertexNormals{Normal2{0.0, 1.0}, Normal2{0.0, -1.0}, true};
    const Normal2 in = edgeNormal(loop.points[b], v);
    const Normal2 out = edgeNormal(v, loop.points[a]);
    const bool seam = loop.kinds[b] != EdgeKind::Side || loop.kinds[i] != EdgeKind::Side;
    VertexNormals normals;
    normals.split = seam || in.r * out.r + in.y * out.y < kSmoothCosine;
    normals.in = normals.split ? in : normalized(in.r + out.r, in.y + out.y);
    normals.out = normals.split ? out : normals.in;
    return normals;
}

Vec3 meshPosition(const RevolvedMesh& mesh, std::size_t vertex, int j) {
    const ProfilePoint& v = mesh.loop.points[vertex];
    if (onAxis(v)) return Vec3{0.0, v.y, 0.0};
    return Vec3{v.x * mesh.cosines[j], v.y, v.x * mesh.sines[j]};
}

Normal2 facetPlane(const RevolvedMesh& mesh, std::size_t from) {
    const ProfilePoint& a = mesh.loop.points[from];
    const ProfilePoint& b = mesh.loop.points[from + 1 == mesh.loop.size() ? 0 : from + 1];
    if (onAxis(a) && onAxis(b)) return Normal2{};
    return normalized(b.y - a.y, -(b.x - a.x) * mesh.shrink);
}
