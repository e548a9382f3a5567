// main.cpp -- meshel [-n N] [<scaninfo> [<mesh.obj|mesh.stl>]]: a scan-info file's profile revolved into
// a closed mesh, as the editor's F6 runs it (no arguments: scaninfo.txt to sor.obj).
#include <cstdio>

#include "exit_status.h"
#include "file_layer.h"
#include "program_support.h"
#include "mesh_options.h"
#include "mesh_writers.h"
#include "platform.h"
#include "profile_loop.h"
#include "revolved_mesh.h"
#include "scan_info_reader.h"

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
    // The curves, by kurvex's rules, refused in meshel's own words: the mesh is named as not written.
    ScanInfoCurves curves;
    const ScanInfoRefusal refusal = readScanInfoCurvesQuietly(options.input, curves);
    if (refusal != ScanInfoRefusal::None) {
        reportScanInfoRefusal(refusal, options.input, options.output);
        return kExitInputRefused;
    }
    // The outline to revolve; a profile that cannot make a solid leaves the old mesh file alone, and
    // says so, since F6 would otherwise copy that old file on without a word.
    ProfileLoop loop;
    const ProfileProblem problem = buildProfileLoop(curves, loop);
    if (problem.check != ProfileCheck::Usable) {
        reportProfileProblem(problem, options.input, options.output);
        return kExitInputRefused;
    }
    // A crossing outline is worth a word, but its mesh is still what the user drew.
    double crossing = 0.0;
    if (findSelfCrossing(loop, crossing))
        std::printf("The profile in `%s' crosses itself at height %lf\n", options.input, crossing);
    // The mesh, written whole or not at all.
    const RevolvedMesh mesh = revolveProfile(loop, options.segments);
    if (options.format == MeshFormat::Stl && mesh.triangleCount > kMostStlTriangles) {
        std::printf("Too many triangles for STL (%llu): `%s' not written\n",
                    static_cast<unsigned long long>(mesh.triangleCount), options.output);
        return kExitOutputFailed;
    }
    LeftBehind left;
    const FileWrite result = replaceFile(
        options.output,
        [&](std::FILE* output) {
            return options.format == MeshFormat::Stl ? writeStl(output, mesh) : writeObj(output, mesh);
        },
        Targets::AnyFile, nullptr, &left);
    return reportOutputWrite(result, options.output, left) ? kExitDone : kExitOutputFailed;
}
