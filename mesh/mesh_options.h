// mesh_options.h -- meshel's command line: [-n N] [SCANINFO [MESH]], and the format the mesh name picks.
#pragma once

enum class MeshFormat {
    Obj,  // Wavefront OBJ with per-vertex normals
    Stl,  // binary STL
};

constexpr int kDefaultSegments = 96;
constexpr int kFewestSegments = 3;
constexpr int kMostSegments = 100000;

struct MeshOptions {
    const char* input = "scaninfo.txt";  // where F6 leaves it
    const char* output = "sor.obj";      // what F6 copies
    int segments = kDefaultSegments;     // around the axis
    MeshFormat format = MeshFormat::Obj;
};

extern const char kMeshUsage[];

// Fills options from argv; false when the line does not parse (an unknown option, a segment count that
// is not a whole number in 3...100000, a third name, or a mesh name ending in neither .obj nor .stl).
bool parseMeshArguments(int argc, char** argv, MeshOptions& options);
