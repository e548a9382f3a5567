// mesh_options.cpp -- meshel's command line.
#include "mesh_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "program_support.h"

// Turns meshel's argv into a MeshOptions in one left-to-right pass, stopping at the first problem
// or at a request for help or version. The parser prints nothing: it returns a problem with the
// argument at fault, which the report function turns into a message and the usage line. Names are
// stored as pointers into argv, so argv must outlive both the options and the error. The output
// name's extension is checked last, once all arguments are read.
const char kMeshUsage[] = "Usage: meshel [-n N] [<scaninfo> [<mesh.obj|mesh.stl>]]\n";

namespace {

// The limits and the default are spelled out here as text, so a change to the segment constants
// must be repeated in it.
const char kMeshHelp[] =
    "Turns the profile of a scan-info file (kurvel's F5 and F6 write one) about the vertical axis into a\n"
    "closed triangle mesh. Without names it reads scaninfo.txt and writes sor.obj, as F6 runs it.\n"
    "\n"
    "  -n N       N segments around the axis, 3 to 100000 (96 unless given)\n"
    "  --help     this text\n"
    "  --version  the version\n"
    "\n"
    "The mesh name's extension picks the format: .obj (Wavefront OBJ) or .stl (binary STL).\n"
    "Exit status: 0 done, 255 a bad command line, 254 the input refused, 253 the mesh not written.\n";

// Digits only: strtol alone would also take blanks, a sign and a trailing remainder.
bool parseSegments(const char* text, int& segments) {
    // Refuses an empty argument too, which the loop below would let through.
    if (*text < '0' || *text > '9') return false;
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    // strtol sets errno on overflow but never clears it, so a stale value would refuse a good
    // number.
    errno = 0;
    long value = std::strtol(text, nullptr, 10);
    // The range is checked while the value is still a long, so narrowing to int cannot change it.
    if (errno != 0 || value < kFewestSegments || value > kMostSegments) return false;
    segments = static_cast<int>(value);
    return true;
}

bool formatOf(const char* path, MeshFormat& format) {
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    // A dot before the last slash belongs to a directory: `out.d/mesh` has no extension.
    if (!dot || (slash && slash > dot) || dot[1] == '\0') return false;
    if (strcasecmp(dot, ".obj") == 0) {
        format = MeshFormat::Obj;
        return true;
    }
    if (strcasecmp(dot, ".stl") == 0) {
        format = MeshFormat::Stl;
        return true;
    }
    return false;
}

MeshArgumentError fault(MeshArgumentProblem problem, const char* argument) { return {problem, argument}; }

}  // namespace

MeshArgumentError parseMeshArguments(int argc, char** argv, MeshOptions& options) {
    // Starts from the defaults, so nothing survives from an earlier parse.
    options = MeshOptions{};
    int names = 0;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        // Only the first `--` is swallowed; after it, `-n` or another `--` counts as a name.
        if (!optionsEnded && std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
        } else if (!optionsEnded && std::strcmp(argument, "--help") == 0) {
            options.request = MeshRequest::Help;
            return {};
        } else if (!optionsEnded && std::strcmp(argument, "--version") == 0) {
            options.request = MeshRequest::Version;
            return {};
        } else if (!optionsEnded && std::strcmp(argument, "-n") == 0) {
            if (i + 1 >= argc) return fault(MeshArgumentProblem::MissingSegments, argument);
            // Takes the next argument whatever it looks like: `-n --help` is a bad count, not a
            // help request. A repeated -n overrides the earlier one.
            if (!parseSegments(argv[++i], options.segments)) return fault(MeshArgumentProblem::BadSegments, argv[i]);
        } else if (!optionsEnded && argument[0] == '-' && argument[1] != '\0') {
            return fault(MeshArgumentProblem::UnknownOption, argument);
        } else if (names == 0) {
            options.input = argument;
            ++names;
        } else if (names == 1) {
            options.output = argument;
            ++names;
        } else {
            return fault(MeshArgumentProblem::ExtraName, argument);
        }
    }
    // Help and version have returned by now, so they work beside a bad mesh name.
    if (!formatOf(options.output, options.format)) return fault(MeshArgumentProblem::BadExtension, options.output);
    return {};
}

void reportMeshArgumentError(const MeshArgumentError& error) {
    switch (error.problem) {
        case MeshArgumentProblem::None:
            return;
        case MeshArgumentProblem::UnknownOption:
            printMessage("Unknown option `%s': the options are -n N, --help and --version\n", error.argument);
            break;
        case MeshArgumentProblem::MissingSegments:
            std::printf("No segment count after -n: it takes a whole number from %d to %d\n", kFewestSegments,
                        kMostSegments);
            break;
        case MeshArgumentProblem::BadSegments:
            printMessage("Bad segment count `%s': -n takes a whole number from %d to %d\n", error.argument,
                         kFewestSegments, kMostSegments);
            break;
        case MeshArgumentProblem::ExtraName:
            printMessage("One name too many, `%s': meshel takes a scan-info file and a mesh file\n", error.argument);
            break;
        case MeshArgumentProblem::BadExtension:
            printMessage("Bad mesh name `%s': it must end in .obj or .stl\n", error.argument);
            break;
    }
    std::printf("%s", kMeshUsage);
}

bool printMeshInformation(MeshRequest request) {
    if (request == MeshRequest::Help)
        std::printf("%s%s", kMeshUsage, kMeshHelp);
    else
        std::printf("meshel (kurvel) %s\n", KURVEL_VERSION);
    // Output may still sit in the buffer, so a full disk can show only at the flush; ferror
    // catches a write that failed earlier.
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}
