// mesh_writers.cpp -- OBJ and binary STL, assembled in large blocks and written with one fwrite each.
#include "mesh_writers.h"

#include <cassert>
#include <charconv>
#include <cstring>
#include <initializer_list>

#include "block_writer.h"

#include "platform.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the STL writer copies floats and integers as they lie in memory, which STL wants little-endian"
#endif

namespace {

// The longest a line can be: a fixed-notation float takes at most 48 characters (FLT_MAX has 39 digits,
// the smallest subnormal 45 decimals), a 64-bit index 20.
constexpr std::size_t kLongestLine = 3 * 64 + 3 * 48;

// The block writer, with the numbers a mesh is made of.
struct Block : BlockWriter {
    explicit Block(std::FILE* stream) : BlockWriter(stream, kLongestLine) {}

    // Adding zero turns -0 into 0: the sign of a zero means nothing in a mesh and would only puzzle.
    void number(float value) { next = std::to_chars(next, next + 48, value + 0.0f, std::chars_format::fixed).ptr; }
    void index(std::uint64_t value) { next = std::to_chars(next, next + 20, value).ptr; }
};

void vectorLine(Block& block, const char* head, std::size_t headLength, const Vec3& v) {
    block.put(head, headLength);
    block.number(static_cast<float>(v.x));
    *block.next++ = ' ';
    block.number(static_cast<float>(v.y));
    *block.next++ = ' ';
    block.number(static_cast<float>(v.z));
    *block.next++ = '\n';
    block.pieceDone();
}

void corner(Block& block, const MeshCorner& c) {
    *block.next++ = ' ';
    block.index(c.position + 1);
    block.put("//", 2);
    block.index(c.normal + 1);
}

Vec3 turned(const Normal2& n, double cosine, double sine) { return Vec3{n.r * cosine, n.y, n.r * sine}; }

void putFloats(Block& block, const Vec3& v) {
    const float f[3] = {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
    block.put(f, sizeof f);
}

}  // namespace

bool writeObj(std::FILE* output, const RevolvedMesh& mesh) {
    Block block(output);
    const std::size_t n = mesh.loop.size();
    char head[64];
    const int headLength = std::snprintf(head, sizeof head, "# surface of revolution, %d segments\n", mesh.segments);
    block.put(head, static_cast<std::size_t>(headLength));
    for (std::size_t i = 0; i < n; ++i) {
        const int count = onAxis(mesh.loop.points[i]) ? 1 : mesh.segments;
        for (int j = 0; j < count && block.written; ++j) vectorLine(block, "v ", 2, meshPosition(mesh, i, j));
    }
    for (std::size_t i = 0; i < n; ++i) {
        const VertexNormals normals = vertexNormals(mesh.loop, i);
        if (onAxis(mesh.loop.points[i])) {
            const PoleNormals pole = poleNormals(mesh.loop, i);
            if (pole.arriving) vectorLine(block, "vn ", 3, turned(normals.in, 0.0, 0.0));
            if (pole.leaving) vectorLine(block, "vn ", 3, turned(normals.out, 0.0, 0.0));
            continue;
        }
        for (int side = 0; side < (normals.split ? 2 : 1); ++side) {
            const Normal2& normal = side == 0 ? normals.in : normals.out;
            for (int j = 0; j < mesh.segments && block.written; ++j)
                vectorLine(block, "vn ", 3, turned(normal, mesh.cosines[j], mesh.sines[j]));
        }
    }
    forEachTriangle(mesh, [&](std::size_t, int, const MeshCorner& a, const MeshCorner& b, const MeshCorner& c) {
        if (!block.written) return;
        *block.next++ = 'f';
        corner(block, a);
        corner(block, b);
        corner(block, c);
        *block.next++ = '\n';
        block.pieceDone();
    });
    return block.flush();
}

bool writeStl(std::FILE* output, const RevolvedMesh& mesh) {
    assert(mesh.triangleCount <= kMostStlTriangles && "the count must fit STL's 32 bits");
    useBinaryMode(output);
    Block block(output);
    char header[80] = {};
    std::snprintf(header, sizeof header, "binary STL by meshel, %d segments", mesh.segments);
    block.put(header, sizeof header);
    const std::uint32_t count = static_cast<std::uint32_t>(mesh.triangleCount);
    block.put(&count, sizeof count);
    // Positions are worked out from the loop on the fly, the same expression for the same corner every
    // time, so corners that triangles share are the same floats and the file is watertight bit for bit.
    // An edge's plane is worked out once for all its segments.
    std::size_t planeEdge = mesh.loop.size();
    Normal2 plane;
    forEachTriangle(mesh, [&](std::size_t edge, int j, const MeshCorner& a, const MeshCorner& b, const MeshCorner& c) {
        if (!block.written) return;
        if (edge != planeEdge) {
            plane = facetPlane(mesh, edge);
            planeEdge = edge;
        }
        putFloats(block, facetNormal(mesh, plane, j));
        for (const MeshCorner* corner : {&a, &b, &c})
            putFloats(block, meshPosition(mesh, corner->vertex, corner->segment));
        const std::uint16_t attribute = 0;
        block.put(&attribute, sizeof attribute);
        block.pieceDone();
    });
    return block.flush();
}
