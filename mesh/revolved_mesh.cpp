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
Normal2 edgeNormal(const LoopVertex& a, const LoopVertex& b) {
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
    const std::size_t n = loop.size();
    mesh.firstPosition.resize(n);
    mesh.firstNormal.resize(n);
    mesh.normalIn.resize(n);
    mesh.normalOut.resize(n);
    mesh.split.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const LoopVertex& before = loop[(i + n - 1) % n];
        const LoopVertex& v = loop[i];
        const LoopVertex& after = loop[(i + 1) % n];
        mesh.firstPosition[i] = mesh.positionCount;
        mesh.firstNormal[i] = mesh.normalCount;
        if (onAxis(v)) {
            // An edge arriving at the axis closes a surface from above, one leaving it from below.
            mesh.normalIn[i] = Normal2{0.0, 1.0};
            mesh.normalOut[i] = Normal2{0.0, -1.0};
            mesh.split[i] = true;
            mesh.positionCount += 1;
            const PoleNormals pole = poleNormals(loop, i);
            mesh.normalCount += (pole.arriving ? 1 : 0) + (pole.leaving ? 1 : 0);
            continue;
        }
        const Normal2 in = edgeNormal(before, v);
        const Normal2 out = edgeNormal(v, after);
        const bool seam = before.next != EdgeKind::Side || v.next != EdgeKind::Side;
        mesh.split[i] = seam || in.r * out.r + in.y * out.y < kSmoothCosine;
        mesh.normalIn[i] = mesh.split[i] ? in : normalized(in.r + out.r, in.y + out.y);
        mesh.normalOut[i] = mesh.split[i] ? out : mesh.normalIn[i];
        mesh.positionCount += static_cast<std::uint64_t>(segments);
        mesh.normalCount += static_cast<std::uint64_t>(segments) * (mesh.split[i] ? 2 : 1);
    }
    // The trapezoids' chords lie a factor cos(pi/N) closer to the axis than their corners, which tilts
    // their planes against the smooth surface's.
    const double shrink = std::cos(kTwoPi / 2.0 / segments);
    mesh.facetPlane.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const LoopVertex& a = loop[i];
        const LoopVertex& b = loop[(i + 1) % n];
        if (!(onAxis(a) && onAxis(b))) mesh.facetPlane[i] = normalized(b.y - a.y, -(b.x - a.x) * shrink);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const bool iPole = onAxis(loop[i]);
        const bool kPole = onAxis(loop[(i + 1) % n]);
        if (!(iPole && kPole)) mesh.triangleCount += static_cast<std::uint64_t>(segments) * (iPole || kPole ? 1 : 2);
    }
    return mesh;
}

Vec3 meshPosition(const RevolvedMesh& mesh, std::size_t vertex, int j) {
    const LoopVertex& v = mesh.loop[vertex];
    if (onAxis(v)) return Vec3{0.0, v.y, 0.0};
    return Vec3{v.x * mesh.cosines[j], v.y, v.x * mesh.sines[j]};
}

Vec3 facetNormal(const RevolvedMesh& mesh, std::size_t from, int j) {
    const Normal2& n = mesh.facetPlane[from];
    return Vec3{n.r * mesh.midCosines[j], n.y, n.r * mesh.midSines[j]};
}
