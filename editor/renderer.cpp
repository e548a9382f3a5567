// renderer.cpp -- draws each frame from scratch into the FrameBuffer, then copies it to the window.
//
// The steps run band by band (frame_bands.h says why); everything the steps need from the document is
// worked out at the start of the frame into a plan that goes with the frame, so nothing outlives it.
#include "renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "frame_bands.h"

// What the steps draw, in screen terms, worked out once per frame.
struct FramePlan {
    bool scanlineOnRow[kScreenHeight] = {};  // all scanlines look alike: a row has one or not
    int cursorRow = -1;                      // the row of the cursor's height, -1 when off screen
    std::vector<CurvePass> curves;           // in spline order, only splines that draw samples
    CurveSampleLists curveLists;             // their samples' pixels, worked out a window of bands ahead
    std::vector<RingCentre> ringCentres;     // the current spline's points, in its order
    RingBands ringBands;                     // the same, by the bands their rings reach
    const RingLookup* rings = nullptr;       // the blends of the ring colour
    std::vector<SorCurve> spareCurves;       // arrays for the fits, from the frame before
};

namespace {

// A kept plan whose curves, sample lists and ring centres hold more numbers than this (1 MB) is let go
// after its frame: the memory of a frame of a huge document goes back for the next operation, as it did
// before plans were kept.
constexpr std::size_t kKeptPlanNumbers = std::size_t{1} << 17;

std::size_t numbersHeld(const SorCurve& curve) { return curve.knots.capacity() + curve.coefficients.capacity(); }

std::size_t numbersHeld(const FramePlan& plan) {
    // The passes and spare curves themselves, at their size in numbers: a document of thousands of
    // splines without a curve to draw holds megabytes in them and none in their arrays.
    std::size_t numbers =
        (plan.curves.capacity() * sizeof(CurvePass) + plan.spareCurves.capacity() * sizeof(SorCurve)) / sizeof(double);
    for (const CurvePass& pass : plan.curves) numbers += numbersHeld(pass.curve);
    for (const SorCurve& curve : plan.spareCurves) numbers += numbersHeld(curve);
    // The sample lists' offsets are half a number's size each.
    numbers += plan.curveLists.capacity / 2;
    // A ring centre is two numbers.
    numbers += 2 * (plan.ringCentres.capacity() + plan.ringBands.centres.capacity());
    return numbers;
}

// The rings' colour and shape never change, so their blends are looked up in tables made at the first
// frame rather than worked out for every ring pixel of every frame.
const RingLookup& ringColourLookup() {
    static const RingLookup lookup = [] {
        RingLookup made;
        makeRingLookup(makeRingWeights(), kRingColour, made);
        return made;
    }();
    return lookup;
}

// Row of world height y as worldToScreenY gives it, or -1 when that is not a row of the frame.
int rowOfHeight(double y) {
    double row = worldToScreenY(y);
    return pixelInRange(row, kScreenHeight) ? static_cast<int>(row) : -1;
}

// Plans the frame into `plan`, which may hold the plan of the frame before: every field is rewritten.
void planFrame(const EditorState& g, FramePlan& plan) {
    std::fill(std::begin(plan.scanlineOnRow), std::end(plan.scanlineOnRow), false);
    for (double h : g.scanlines) {
        int row = rowOfHeight(h);
        if (row >= 0) plan.scanlineOnRow[row] = true;
    }
    plan.cursorRow = rowOfHeight(g.cursorY);
    plan.rings = &ringColourLookup();
    // The curves of the frame before lend their arrays to this frame's fits; each pass itself is new.
    // Last first, so that each curve takes back the arrays it had, which fit it unless it grew.
    for (auto pass = plan.curves.rbegin(); pass != plan.curves.rend(); ++pass)
        plan.spareCurves.push_back(std::move(pass->curve));
    plan.curves.clear();
    plan.curves.reserve(g.splines.size());
    for (std::size_t j = 0; j < g.splines.size(); ++j) {
        // Fewer than four points: no inner segment, no curve.
        if (g.splines[j].size() < 4) continue;
        std::uint32_t colour =
            !g.lineMode && static_cast<int>(j) == g.currentSpline ? kCurrentCurveColour : kCurveColour;
        CurvePass pass;
        if (!plan.spareCurves.empty()) {
            pass.curve = std::move(plan.spareCurves.back());
            plan.spareCurves.pop_back();
        }
        if (startCurvePass(g.splines[j], colour, pass))
            plan.curves.push_back(std::move(pass));
        else
            plan.spareCurves.push_back(std::move(pass.curve));
    }
    plan.ringCentres.clear();
    prepareCurveSampleLists(plan.curveLists, plan.curves.size());
    // Only around the points of a spline that exists.
    if (g.currentSpline >= 0 && static_cast<std::size_t>(g.currentSpline) < g.splines.size()) {
        plan.ringCentres.reserve(g.splines[g.currentSpline].size());
        for (const ControlPoint& p : g.splines[g.currentSpline])
            plan.ringCentres.push_back({worldToScreenX(p.x), worldToScreenY(p.y)});
    }
    sortRingsIntoBands(plan.ringCentres, plan.ringBands);
}

// The drawing steps of the frame, for the rows of one band. A later step overwrites what an earlier one
// drew, except that rings blend over it.
void drawFrameSteps(const EditorState& g, FramePlan& plan, std::uint32_t* pixels, RowBand rows) {
    // Background: black.
    clearRows(pixels, rows);
    // Vertical axis: at the column of world x = 0.
    drawDashedLineRows(pixels, 1, kOriginColumn, kAxisColour, 4, rows);
    // Horizontal axis: at the row of world y = 0; it sets the pixel where the axes cross.
    drawDashedLineRows(pixels, 0, kOriginRow, kAxisColour, 4, rows);
    // Scanlines: each at the row of its height.
    for (int row = rows.begin; row < rows.end; ++row)
        if (plan.scanlineOnRow[row]) drawDashedLineRows(pixels, 0, row, kScanlineColour, 2, rows);
    // Cursor line: in line mode, the height at which a click adds a scanline.
    if (g.lineMode) drawDashedLineRows(pixels, 0, plan.cursorRow, kCursorLineColour, 0, rows);
    // Curves: every spline's, in list order, mirrored too when asked.
    drawCurveRows(pixels, plan.curves, g.mirror, rows, plan.curveLists);
    // Rings: outside line mode, blended around the current spline's points.
    if (!g.lineMode) drawRingBand(pixels, plan.ringBands, *plan.rings, rows);
}

// The plan to plan this frame into: the one kept from the frame before, or a new one.
FramePlan& keptPlan(EditorState& g) {
    if (!g.framePlan) g.framePlan = std::make_shared<FramePlan>();
    return *g.framePlan;
}

// Keeps the plan for the next frame unless it holds more than is worth keeping.
void keepPlanIfSmall(EditorState& g) {
    if (numbersHeld(*g.framePlan) > kKeptPlanNumbers) g.framePlan.reset();
}

}  // namespace

void renderFrame() {
    EditorState& g = editorState;
    assert(g.frameBuffer.pixels.size() == kPixelCount && "the frame buffer is allocated before the first frame");
    assert(g.screen && g.screen->w == kScreenWidth && g.screen->h == kScreenHeight &&
           g.screen->pitch == kScreenWidth * 4 && "the window surface is the 640 x 480 x 32 software surface");
    // The plan holds every curve the frame draws; where memory for them runs out, the window keeps the
    // last frame, and says so once until a frame can be drawn again. What the plan did get goes back.
    FramePlan* planned = nullptr;
    try {
        planned = &keptPlan(g);
        planFrame(g, *planned);
    } catch (const std::bad_alloc&) {
        g.framePlan.reset();
        if (!g.frameOutOfMemory) std::printf("\nOut of memory: the window is not redrawn\n");
        std::fflush(stdout);
        g.frameOutOfMemory = true;
        return;
    }
    FramePlan& plan = *planned;
    g.frameOutOfMemory = false;
    for (RowBand rows : kBandsBottomUp) {
        // Draw: every drawing step, on this band's rows.
        drawFrameSteps(g, plan, g.frameBuffer.pixels.data(), rows);
        // Copy: to the window surface, while the band's rows are still in the cache.
        copyRows(static_cast<std::uint32_t*>(g.screen->pixels), g.frameBuffer.pixels.data(), rows);
    }
    // Keep: the plan's memory for the next frame, unless there is much of it.
    keepPlanIfSmall(g);
    // Flip: show it; a failed flip only loses this frame.
    SDL_Flip(g.screen);
}

void drawFrame() {
    EditorState& g = editorState;
    assert(g.frameBuffer.pixels.size() == kPixelCount && "the frame buffer is allocated before the first frame");
    FramePlan& plan = keptPlan(g);
    planFrame(g, plan);
    for (RowBand rows : kBandsBottomUp) drawFrameSteps(g, plan, g.frameBuffer.pixels.data(), rows);
    keepPlanIfSmall(g);
}

void drawDashedLine(std::uint32_t* pixels, int axis, int position, std::uint32_t colour, int dash) {
    drawDashedLineRows(pixels, axis, position, colour, dash, kWholeFrame);
}

void drawPointRing(std::uint32_t* pixels, double x, double y, std::uint32_t colour) {
    RingLookup lookup;
    makeRingLookup(makeRingWeights(), colour, lookup);
    drawRingRows(pixels, {{worldToScreenX(x), worldToScreenY(y)}}, lookup, kWholeFrame);
}
