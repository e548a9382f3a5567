// mesh_options.cpp -- meshel's command line.
#include "mesh_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Reads the arguments in one left-to-right pass over the defaults. Names fill input, then output,
// by position, and the output name's ending picks the format after the pass. The first misfit
// returns false, leaving options partly filled.
const char kMeshUsage[] = "Usage: meshel [-n N] [<scaninfo> [<mesh.obj|mesh.stl>]]\n";

namespace {

// Digits only: strtol alone would also take blanks, a sign and a trailing remainder.
bool parseSegments(const char* text, int& segments) {
    if (*text < '0' || *text > '9') return false;
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    // strtol reports overflow only through errno and never clears it, so a stale value would
    // refuse a good number.
    errno = 0;
    long value = std::strtol(text, nullptr, 10);
    if (errno != 0 || value < kFewestSegments || value > kMostSegments) return false;
    segments = static_cast<int>(value);
    return true;
}

bool formatOf(const char* path, MeshFormat& format) {
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    // A dot before the last slash belongs to a directory: "out.stl/mesh" has no ending and is
    // refused.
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

}  // namespace

bool parseMeshArguments(int argc, char** argv, MeshOptions& options) {
    options = MeshOptions{};
    int names = 0;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!optionsEnded && std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
        } else if (!optionsEnded && std::strcmp(argument, "-n") == 0) {
            // Stepping i past the count keeps it from being read as a name; a later -n overrides
            // an earlier one.
            if (i + 1 >= argc || !parseSegments(argv[++i], options.segments)) return false;
        } else if (!optionsEnded && argument[0] == '-' && argument[1] != '\0') {
            // A lone "-" does not get here; it counts as a name.
            return false;
        } else if (names == 0) {
            options.input = argument;
            ++names;
        } else if (names == 1) {
            options.output = argument;
            ++names;
        } else {
            return false;
        }
    }
    return formatOf(options.output, options.format);
}
