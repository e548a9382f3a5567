// mesh_options.h -- meshel's command line: [-n N] [SCANINFO [MESH]], and the format the mesh name picks.
#pragma once

enum class MeshFormat {
    Obj,  // Wavefront OBJ with per-vertex normals
    Stl,  // binary STL
};

// What the command line asks for.
enum class MeshRequest {
    Mesh,     // turn the input into the mesh
    Help,     // --help: the usage, on standard output
    Version,  // --version
};

constexpr int kDefaultSegments = 96;
constexpr int kFewestSegments = 3;
constexpr int kMostSegments = 100000;

struct MeshOptions {
    const char* input = "scaninfo.txt";  // where F6 leaves it
    const char* output = "sor.obj";      // what F6 copies
    int segments = kDefaultSegments;     // around the axis
    MeshFormat format = MeshFormat::Obj;
    MeshRequest request = MeshRequest::Mesh;
};

// Why a command line does not parse.
enum class MeshArgumentProblem {
    None,
    UnknownOption,    // an option other than -n, --help, --version and --
    MissingSegments,  // -n last
    BadSegments,      // not a whole number in 3...100000
    ExtraName,        // a third name
    BadExtension,     // a mesh name ending in neither .obj nor .stl
};

struct MeshArgumentError {
    MeshArgumentProblem problem = MeshArgumentProblem::None;
    const char* argument = nullptr;  // the argument at fault
};

extern const char kMeshUsage[];

// Fills options from argv. --help or --version ends the parse at once, as its request; any other
// problem is returned with the argument at fault.
MeshArgumentError parseMeshArguments(int argc, char** argv, MeshOptions& options);

// Prints what is wrong and what is allowed in one line, then the usage line.
void reportMeshArgumentError(const MeshArgumentError& error);

// Prints the --help text or the --version line; false when standard output did not take it.
bool printMeshInformation(MeshRequest request);
