// sor_export.cpp -- the SOR coefficient file: the squared-radius cubics of every spline, for the outside renderer.
#include "sor_export.h"

#include <cstdio>
#include <new>

#include "editor_state.h"
#include "file_layer.h"
#include "sor_curve.h"

namespace {

// A curve is built while the file is written, one spline at a time, so that only one is ever held.
bool writeSorCurves(std::FILE* file, const EditorState& g) {
    double lowest = 1e99;
    double highest = -1e99;
    for (double y : g.scanlines) {
        if (y > highest) highest = y;
        if (y < lowest) lowest = y;
    }
    std::fprintf(file, "%.5lf %.5lf\n", lowest, highest);
    for (const ControlSpline& spline : g.splines) {
        if (spline.size() < 4) continue;  // no inner segment to write
        SorCurve curve = buildSorCurve(spline, false);
        std::fprintf(file, "%d", curve.segmentCount);
        for (int k = 1; k <= curve.segmentCount - 1; ++k) std::fprintf(file, " %.5lf", curve.knots[k]);
        for (int s = 1; s <= curve.segmentCount - 2; ++s)
            for (int r = 0; r < 4; ++r) std::fprintf(file, " %.12lf", curve.coefficients[4 * s + r]);
        std::fprintf(file, "\n");
    }
    return !std::ferror(file);
}

}  // namespace

void writeSorFile(const char* path) {
    const EditorState& g = editorState;
    // The library throws when memory runs out. Caught here, it is a failed write to the file layer,
    // which then keeps the old file, and the export ends with its own line, the document as it was.
    bool outOfMemory = false;
    bool written = replaceFile(path, [&](std::FILE* file) {
                       try {
                           return writeSorCurves(file, g);
                       } catch (const std::bad_alloc&) {
                           outOfMemory = true;
                           return false;
                       }
                   }) == FileWrite::Written;
    if (written)
        std::printf("\nWrote `%s'\n", path);
    else if (outOfMemory)
        std::printf("\nOut of memory: `%s' not written\n", path);
    else
        std::printf("Cannot write to `%s'\n", path);
    std::fflush(stdout);
}
