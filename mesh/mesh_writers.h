// mesh_writers.h -- the revolved mesh as Wavefront OBJ text or binary STL, written to an open stream.
#pragma once

#include <cstdint>
#include <cstdio>

#include "revolved_mesh.h"

// An STL file counts its triangles in 32 bits.
constexpr std::uint64_t kMostStlTriangles = 0xffffffffu;

// "v" lines (every pole and ring position), "vn" lines (their normals), then "f a//na b//nb c//nc"
// triangles, 1-based. Numbers are the floats a viewer holds, in the shortest decimals that give them
// back exactly, the same values the STL carries. False when a write failed.
bool writeObj(std::FILE* output, const RevolvedMesh& mesh);

// An 80-byte header, the triangle count and 50 bytes a triangle: its plane's normal, three corners,
// a zero attribute word; all little-endian. False when a write failed; the mesh must have at most
// kMostStlTriangles triangles.
bool writeStl(std::FILE* output, const RevolvedMesh& mesh);
