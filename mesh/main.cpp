// main.cpp -- meshel [-n N] [<scaninfo> [<mesh.obj|mesh.stl>]]: a scan-info file's profile revolved into
// a closed mesh, as the editor's F6 runs it (no arguments: scaninfo.txt to sor.obj).
#include <cstdio>
#include <new>
#include <utility>

#include "exit_status.h"
#include "file_layer.h"
#include "program_support.h"
#include "mesh_options.h"
#include "mesh_writers.h"
#include "platform.h"
#include "profile_loop.h"
#include "revolved_mesh.h"
#include "scan_info_reader.h"

namespace {

void reportOutOfMemory(const char* output) { printMessage("Out of memory: `%s' not written\n", output); }

int makeMesh(const MeshOptions& options) {
    // The curves, by kurvex's rules, refused in meshel's own words (the mesh is named as not written),
    // and the outline to revolve; the outline is built in the curves' own storage. A profile that cannot make
    // a solid leaves the old mesh file alone, and says so, since F6 would otherwise copy that old file on
    // without a word.
    ProfileLoop loop;
    ProfileProblem problem;
    {
        ProfileCurves curves;
        const ScanInfoRefusal refusal = readProfileCurves(options.input, curves);
        if (refusal != ScanInfoRefusal::None) {
            reportScanInfoRefusal(refusal, options.input, options.output);
            return refusal == ScanInfoRefusal::OutOfMemory ? kExitOutOfMemory : kExitInputRefused;
        }
        problem = buildProfileLoop(std::move(curves), loop);
    }
    if (problem.check != ProfileCheck::Usable) {
        reportProfileProblem(problem, options.input, options.output);
        return kExitInputRefused;
    }
    // A crossing outline is worth a word, but its mesh is still what the user drew.
    double crossing = 0.0;
    // A zero height is named as 0 whichever sign of zero the file spelled it with: where both spellings
    // meet at one place, which of them the sweep reaches first is no part of the profile.
    if (findSelfCrossing(loop, crossing))
        printMessage("The profile in `%s' crosses itself at height %lf\n", options.input, crossing + 0.0);
    // The mesh, written whole or not at all.
    const RevolvedMesh mesh = revolveProfile(std::move(loop), options.segments);
    if (options.format == MeshFormat::Stl && mesh.triangleCount > kMostStlTriangles) {
        printMessage("Too many triangles for STL (%llu): `%s' not written\n",
                     static_cast<unsigned long long>(mesh.triangleCount), options.output);
        return kExitOutputFailed;
    }
    LeftBehind left;
    bool outOfMemory = false;
    const FileWrite result = replaceFile(
        options.output,
        [&](std::FILE* output) {
            try {
                return options.format == MeshFormat::Stl ? writeStl(output, mesh) : writeObj(output, mesh);
            } catch (const std::bad_alloc&) {
                outOfMemory = true;
                return false;
            }
        },
        Targets::AnyFile, nullptr, &left);
    if (outOfMemory) {
        reportOutOfMemory(options.output);
        return kExitOutOfMemory;
    }
    return reportOutputWrite(result, options.output, left) ? kExitDone : kExitOutputFailed;
}

}  // namespace

int main(int argc, char** argv) {
    // Standard streams and write signals: no file of ours may take a closed stream's number, and a full
    // disk or a closed pipe must show as a failed write, not end the program half way.
    keepStandardStreamsOpen();
    ignoreWriteSignals();
    usePlatformArguments(argc, argv);
    // The command line.
    MeshOptions options;
    const MeshArgumentError error = parseMeshArguments(argc, argv, options);
    if (error.problem != MeshArgumentProblem::None) {
        reportMeshArgumentError(error);
        return kExitUsage;
    }
    if (options.request != MeshRequest::Mesh)
        return printMeshInformation(options.request) ? kExitDone : kExitOutputFailed;
    endAsOutOfMemoryWhereAThrowFails(options.output);
    // The library throws when memory runs out, and an uncaught throw aborts with lines of its own: it is
    // caught here, around all the work, and inside the writer, where the file layer then keeps the old
    // mesh file as for any failed write.
    try {
        return makeMesh(options);
    } catch (const std::bad_alloc&) {
        reportOutOfMemory(options.output);
        return kExitOutOfMemory;
    }
}
