// scan_info_export.cpp -- the scan-info file (radius of every spline at every scanline) and the F6 hand-off.
#include "scan_info_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "editor_state.h"
#include "file_layer.h"
#include "mesh_handoff.h"
#include "outside_command.h"
#include "outside_paths.h"
#include "sor_curve.h"

namespace {

// Ascending, with NaN heights (possible from a hand-edited save file) after all others, so that the
// sort has a strict weak order to work with. A NaN height crosses no spline and gives no line.
bool heightBefore(double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; }

// A spline's curve, built once per export, and where its walk up the heights stands.
struct CrossedCurve {
    int splineIndex = -1;
    SorCurve curve;
    int knot = 2;
};

// A pipe or a terminal in a file's place would keep the program that opens it (the mesh tool, the copy)
// waiting, and the editor waiting for it.
bool readingMayWait(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode));
}

// A copy to a data folder that is missing would create a file of that name in the renderer project.
bool isFolder(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The outside commands report their own failures on the shared console; their statuses are not the
// editor's business, but a command that could not be started at all says nothing itself. Flushing first
// keeps the console in the order things happened.
void runOnConsole(const char* command) {
    std::fflush(stdout);
    const OutsideCommandResult result = runOutsideCommand(command);
    if (!result.started && result.startError != 0)
        std::printf("Cannot run `%s': %s\n", command, std::strerror(result.startError));
}

// Whether the disk the copy writes to can take the whole mesh as a new file: the copy writes it over the
// renderer's one in place, which may free nothing (a snapshot, a clone), and through a link where the
// renderer's mesh is one.
bool roomForCopy() {
    struct stat mesh {};
    struct stat copied {};
    if (stat(kMeshFileName, &mesh) != 0) return true;
    return diskHasRoomFor(stat(kCopiedMeshPath, &copied) == 0 ? kCopiedMeshPath : kDataFolder, mesh.st_size);
}

}  // namespace

void writeScanInfo() {
    const EditorState& g = editorState;
    // Everything the file needs is made before the file is touched: the library throws when memory runs
    // out, and that ends the export with its line, the document as it was.
    ScanlineList heights;
    std::vector<CrossedCurve> curves;
    std::vector<ScanHit> hits;
    try {
        heights = g.scanlines;
        // Stable, so that equal heights of different sign (0.0 and -0.0 print differently) keep the
        // order in which they were placed on every run.
        std::stable_sort(heights.begin(), heights.end(), heightBefore);
        // Each curve once, walked up the sorted heights: the work grows with the points plus the lines
        // written, never with their product.
        for (size_t k = 0; k < g.splines.size(); ++k) {
            if (g.splines[k].size() < 4) continue;  // no segment, so no crossing
            curves.push_back(CrossedCurve{static_cast<int>(k), buildSorCurve(g.splines[k], true), 2});
        }
        hits.reserve(curves.size());
    } catch (const std::bad_alloc&) {
        std::printf("\nOut of memory: `%s' not written\n", kScanInfoFileName);
        std::fflush(stdout);
        return;
    }
    bool written = replaceFile(
                       kScanInfoFileName,
                       [&](std::FILE* file) {
                           for (CrossedCurve& c : curves) c.knot = 2;
                           for (double h : heights) {
                               hits.clear();
                               for (CrossedCurve& c : curves) {
                                   const SorCurve& curve = c.curve;
                                   if (h >= curve.knots[1] && h <= curve.knots[curve.segmentCount - 1])
                                       hits.push_back(ScanHit{c.splineIndex, evaluateSorCurveFrom(curve, h, c.knot)});
                               }
                               if (hits.empty()) continue;
                               std::fprintf(file, "%lf %u", h, static_cast<unsigned>(hits.size()));
                               for (const ScanHit& hit : hits) std::fprintf(file, " %d %lf", hit.splineIndex, hit.x);
                               std::fprintf(file, "\n");
                           }
                           return !std::ferror(file);
                       },
                       Targets::RegularFilesOnly) == FileWrite::Written;
    if (written)
        std::printf("\nWrote `%s'\n", kScanInfoFileName);
    else
        std::printf("Cannot write to `%s'\n", kScanInfoFileName);
    std::fflush(stdout);
}

void exportMesh() {
    writeScanInfo();
    const FileIdentity meshBefore = meshIdentity();
    if (readingMayWait(kScanInfoFileName)) {
        std::printf("Cannot run `%s': `%s' is not a regular file\n", kMeshCommand, kScanInfoFileName);
    } else {
        runOnConsole(kMeshCommand);
    }
    // A pipe or terminal at either end of the copy would keep it, and the editor with it, waiting for
    // ever, where no signal can reach the save.
    if (!isFolder(kDataFolder)) {
        std::printf("Cannot copy `%s' to `%s': not a folder\n", kMeshFileName, kDataFolder);
    } else if (readingMayWait(kMeshFileName) || readingMayWait(kCopiedMeshPath)) {
        std::printf("Cannot copy `%s' to `%s': `%s' is not a regular file\n", kMeshFileName, kDataFolder,
                    readingMayWait(kMeshFileName) ? kMeshFileName : kCopiedMeshPath);
    } else if (!meshWrittenSince(meshBefore)) {
        // An old mesh would not match the document; the line says so and the renderer keeps its own.
    } else if (!roomForCopy()) {
        // The copy empties the renderer's mesh first; on a full disk it would leave a piece of the new one.
        std::printf("Cannot copy `%s' to `%s': no room for it there\n", kMeshFileName, kDataFolder);
    } else {
        MeshCopy copy;
        beginCommandWithCheck();
        if (prepareMeshCopy(copy)) {
            runOnConsole(kCopyMeshCommand);
            finishMeshCopy(copy);
        }
        endCommandWithCheck();
    }
    std::fflush(stdout);
}
