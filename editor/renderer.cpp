// renderer.cpp -- draws each frame from scratch into the FrameBuffer, then copies it to the window.
//
// The frame is drawn in bands of a few rows, bottom to top. Each band goes through every step of the
// frame (clear, axes, scanlines, cursor line, curves, rings) and is then copied to the window while it is
// still in the first-level cache. Every pixel receives the same writes in the same order as when each
// step sweeps the whole frame, so the picture is the same; three sweeps over 1.2 MB (clear, draw, copy)
// would instead spend most of the frame waiting for memory.
#include "renderer.h"

#include <SDL.h>

#include <cassert>
#include <cmath>
#include <cstring>
#include <vector>

#include "sor_curve.h"

namespace {

constexpr std::uint32_t kAxisColour = 0x777777;
constexpr std::uint32_t kScanlineColour = 0x333333;
constexpr std::uint32_t kCursorLineColour = 0x661111;
constexpr std::uint32_t kCurrentCurveColour = 0xFFFF22;
constexpr std::uint32_t kCurveColour = 0xAAAAAA;
constexpr std::uint32_t kRingColour = 0xEEEEEE;

// 8 rows (20 KB) fit the first-level cache with room to spare; measured faster than 4 or 16.
constexpr int kBandRows = 8;
static_assert(kScreenHeight % kBandRows == 0, "whole bands");

// Rows begin .. end-1 of the frame.
struct RowBand {
    int begin;
    int end;
};
constexpr RowBand kWholeFrame = {0, kScreenHeight};

// The 28 pixels around a ring's centre, rows top to bottom, each left to right: those within 4 pixels
// whose distance d from the centre has |d - 2.5| < 1.
struct RingOffset {
    int dx;
    int dy;
};
constexpr RingOffset kRingOffsets[] = {
    {-1, -3}, {0, -3}, {1, -3},                    //
    {-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {2, -2}, //
    {-3, -1}, {-2, -1}, {2, -1}, {3, -1},          //
    {-3, 0}, {-2, 0}, {2, 0}, {3, 0},              //
    {-3, 1}, {-2, 1}, {2, 1}, {3, 1},              //
    {-2, 2}, {-1, 2}, {0, 2}, {1, 2}, {2, 2},      //
    {-1, 3}, {0, 3}, {1, 3},
};
constexpr int kRingReach = 3;  // rows (and columns) a ring extends from its centre

// A horizontal dashed line with a dash length fixed at compile time, so the runs unroll.
template <int dash>
void drawDashedRow(std::uint32_t* row, std::uint32_t colour)
{
    static_assert(kScreenWidth % (2 * dash) == 0, "the row holds whole periods");
    for (int first = 0; first < kScreenWidth; first += 2 * dash)
        for (int n = 0; n < dash; ++n) row[first + n] = colour;
}

// drawDashedLine restricted to the rows of a band.
void drawDashedLineRows(std::uint32_t* pixels, int axis, int position, std::uint32_t colour, int dash, RowBand band)
{
    assert((axis == 0 || axis == 1) && "axis is 0 (horizontal) or 1 (vertical)");
    assert(dash >= 0 && "a dash length is 0 (solid) or more");
    if (axis == 1) {
        if (position < 0 || position >= kScreenWidth) return;
        // floor(row / dash) kept as a count that steps every dash rows: one division per band, not per row.
        int dashIndex = dash == 0 ? 0 : band.begin / dash;
        int inDash = dash == 0 ? 0 : band.begin % dash;
        for (int row = band.begin; row < band.end; ++row) {
            if (dashIndex % 2 == 0) pixels[row * kScreenWidth + position] = colour;
            if (dash != 0 && ++inDash == dash) {
                inDash = 0;
                ++dashIndex;
            }
        }
        return;
    }
    if (position < band.begin || position >= band.end) return;
    std::uint32_t* row = pixels + position * kScreenWidth;
    if (dash == 2) return drawDashedRow<2>(row, colour);  // scanlines: there may be hundreds
    if (dash == 4) return drawDashedRow<4>(row, colour);
    // Whole dashes at a time: pixel n is drawn when floor(n / dash) is even, in the runs [0, dash),
    // [2 dash, 3 dash), ...; a division per pixel would cost more than the writes.
    int run = dash == 0 ? kScreenWidth : dash;
    int period = dash == 0 ? kScreenWidth : 2 * dash;
    for (int first = 0; first < kScreenWidth; first += period)
        for (int n = first; n < first + run && n < kScreenWidth; ++n) row[n] = colour;
}

// blendColor's last step: a channel value truncated toward zero and clamped to 0 .. 255. The clamp comes
// before the conversion, since converting a NaN or an out-of-range double to an integer is undefined;
// truncation maps (-1, 0] to 0, which the clamp gives too, and a NaN gives 0.
inline std::uint32_t toChannel(double v) { return !(v > 0.0) ? 0u : v >= 255.0 ? 255u : static_cast<std::uint32_t>(v); }

constexpr int kRingPixels = sizeof kRingOffsets / sizeof kRingOffsets[0];

// A ring of one colour, worked out once per frame: for each of its pixels the two parts of blendColor
// that do not depend on the pixel, (1 - weight) and weight times each channel of the colour. The weight
// is 1 - m with m = |d - 2.5| for the pixel's distance d from the centre pixel, in whole pixels so that
// every ring has one shape.
struct RingBlend {
    double keep[kRingPixels];
    double add[kRingPixels][3];  // red, green, blue
};

RingBlend makeRingBlend(std::uint32_t colour)
{
    RingBlend blend;
    for (int i = 0; i < kRingPixels; ++i) {
        const RingOffset& offset = kRingOffsets[i];
        double weight = 1.0 - std::fabs(std::sqrt(static_cast<double>(offset.dx * offset.dx + offset.dy * offset.dy)) - 2.5);
        blend.keep[i] = 1.0 - weight;
        for (int c = 0; c < 3; ++c) blend.add[i][c] = weight * static_cast<double>((colour >> (16 - 8 * c)) & 0xFF);
    }
    return blend;
}

// drawPointRing around the centre pixel (px, py) (whole numbers, or anything from worldToScreenX/Y),
// restricted to the rows of a band. Each pixel becomes blendColor(pixel, weight, colour), computed from
// the same products in the same order.
void drawRingRows(std::uint32_t* pixels, double px, double py, const RingBlend& blend, RowBand band)
{
    if (!(py + kRingReach >= band.begin && py - kRingReach < band.end)) return;
    for (int i = 0; i < kRingPixels; ++i) {
        // Offsets are added in double: the centre may be huge or not finite, and only a sum that lies
        // in the buffer is ever converted to an integer.
        double row = py + kRingOffsets[i].dy;
        double column = px + kRingOffsets[i].dx;
        if (!(row >= band.begin && row < band.end) || !pixelInRange(column, kScreenWidth)) continue;
        std::uint32_t& pixel = pixels[static_cast<int>(row) * kScreenWidth + static_cast<int>(column)];
        std::uint32_t result = 0;
        for (int c = 0; c < 3; ++c) {
            int shift = 16 - 8 * c;
            double from = static_cast<double>((pixel >> shift) & 0xFF);
            result |= toChannel(blend.keep[i] * from + blend.add[i][c]) << shift;
        }
        pixel = result;
    }
}

// Sample heights fall as k grows (a fixed product rounded monotonically, then negated), so the samples
// inside [low, high] form one run of k. First k whose height is at most `high`.
int firstSampleAtMost(double high)
{
    int low = 0;
    int end = kSampleCount;
    while (low < end) {
        int middle = low + (end - low) / 2;
        if (kSampleHeights.height[middle] <= high)
            end = middle;
        else
            low = middle + 1;
    }
    return low;
}

// One past the last k whose height is at least `low`.
int endOfSamplesAtLeast(double low)
{
    int first = 0;
    int end = kSampleCount;
    while (first < end) {
        int middle = first + (end - first) / 2;
        if (kSampleHeights.height[middle] >= low)
            first = middle + 1;
        else
            end = middle;
    }
    return first;
}

// One spline's curve during a frame: built before the first band, released after the last.
struct CurvePass {
    SorCurve curve;
    std::uint32_t colour;
    int kFirst;      // the samples kFirst .. kEnd-1 pass the range check: second point's height <= y <=
    int kEnd;        // next-to-last point's height
    bool rising;     // the knots ascend, so the segment search may resume from sample to sample
    SorSearch search;  // where it resumes: bands run bottom up, so the heights only rise
};

// Sets the pixel of `row` at the column worldToScreenX gives to x, if that column is on screen, and
// with `mirror` also the one it gives to -x.
template <bool mirror>
inline void setCurvePixels(std::uint32_t* row, double x, std::uint32_t colour)
{
    // The column without the floor: floor(v) lies in 0 .. 639 exactly when 0 <= v < 640, and then
    // truncation equals the floor. A non-finite x fails the test, as it should.
    double scaled = x * kPixelsPerWorld;
    double column = scaled + kOriginColumn + 0.5;
    if (column >= 0.0 && column < kScreenWidth) row[static_cast<int>(column)] = colour;
    if (mirror) {
        // The column of -x with the same rounding ((-x) 300 is -(x 300) exactly), not 640 minus the
        // column: the two differ where x 300 + 0.5 is a whole number.
        double mirrored = -scaled + kOriginColumn + 0.5;
        if (mirrored >= 0.0 && mirrored < kScreenWidth) row[static_cast<int>(mirrored)] = colour;
    }
}

// Draws samples kLow .. kHigh-1 of a curve, bottom row first. This loop runs up to 1920 times per
// spline and frame, so the choices between the two searches and about the mirror image are made outside.
template <bool rising, bool mirror>
void drawCurveSamples(std::uint32_t* pixels, CurvePass& pass, int kLow, int kHigh)
{
    // Locals, not the pass's fields: a pixel is a uint32_t like the colour, so the compiler would reload
    // the colour, and the search with it, around every pixel write.
    const std::uint32_t colour = pass.colour;
    SorSearch search = pass.search;
    for (int k = kHigh - 1; k >= kLow;) {
        // The samples of one pixel row share its address.
        std::uint32_t* row = pixels + (k >> 2) * kScreenWidth;
        int kRowStart = (k & ~3) > kLow ? (k & ~3) : kLow;
        for (; k >= kRowStart; --k) {
            double y = kSampleHeights.height[k];
            double x = rising ? evaluateSorCurveRising(pass.curve, y, search) : evaluateSorCurve(pass.curve, y);
            setCurvePixels<mirror>(row, x, colour);
        }
    }
    pass.search = search;
}

void drawCurveRows(std::uint32_t* pixels, CurvePass& pass, bool mirror, RowBand band)
{
    int kLow = pass.kFirst > 4 * band.begin ? pass.kFirst : 4 * band.begin;
    int kHigh = pass.kEnd < 4 * band.end ? pass.kEnd : 4 * band.end;
    if (kLow >= kHigh) return;
    if (pass.rising)
        mirror ? drawCurveSamples<true, true>(pixels, pass, kLow, kHigh)
               : drawCurveSamples<true, false>(pixels, pass, kLow, kHigh);
    else
        mirror ? drawCurveSamples<false, true>(pixels, pass, kLow, kHigh)
               : drawCurveSamples<false, false>(pixels, pass, kLow, kHigh);
}

// The centre pixel of a ring as worldToScreenX/Y give it: whole numbers, or far off, or not finite.
struct RingCentre {
    double column;
    double row;
};

// What the bands need from the document, worked out once per frame.
struct FramePlan {
    bool scanlineOnRow[kScreenHeight] = {};  // all scanlines look alike: a row has one or not
    int cursorRow = -1;                       // the line-mode cursor line's row, -1 for none
    std::vector<CurvePass> curves;            // in spline order, only splines that draw samples
    std::vector<RingCentre> ringCentres;     // in the current spline's point order
    RingBlend ringBlend = makeRingBlend(kRingColour);
    bool mirror = false;
};

// Row of world height y as worldToScreenY gives it, or -1 when that is not a row of the frame.
int rowOfHeight(double y)
{
    double row = worldToScreenY(y);
    return pixelInRange(row, kScreenHeight) ? static_cast<int>(row) : -1;
}

void planFrame(const EditorState& g, FramePlan& plan)
{
    for (double h : g.scanlines) {
        int row = rowOfHeight(h);
        if (row >= 0) plan.scanlineOnRow[row] = true;
    }
    if (g.lineMode) plan.cursorRow = rowOfHeight(g.cursorY);
    plan.mirror = g.mirror;
    plan.curves.reserve(g.splines.size());
    for (std::size_t j = 0; j < g.splines.size(); ++j) {
        const ControlSpline& spline = g.splines[j];
        // Fewer than four points: no inner segment, no curve.
        if (spline.size() < 4) continue;
        // The run of samples within [second point's height, next-to-last point's height], both included.
        int kFirst = firstSampleAtMost(spline[spline.size() - 2].y);
        int kEnd = endOfSamplesAtLeast(spline[1].y);
        if (kFirst >= kEnd) continue;
        CurvePass pass;
        pass.curve = buildSorCurve(spline, true);
        pass.colour = !g.lineMode && static_cast<int>(j) == g.currentSpline ? kCurrentCurveColour : kCurveColour;
        pass.kFirst = kFirst;
        pass.kEnd = kEnd;
        pass.rising = sorKnotsAscend(pass.curve);
        pass.search = startSorSearch(pass.curve);
        plan.curves.push_back(pass);
    }
    // Rings only outside line mode, and only around the points of a spline that exists.
    if (!g.lineMode && g.currentSpline >= 0 && static_cast<std::size_t>(g.currentSpline) < g.splines.size())
        for (const ControlPoint& p : g.splines[g.currentSpline])
            plan.ringCentres.push_back({worldToScreenX(p.x), worldToScreenY(p.y)});
}

void releasePlan(FramePlan& plan)
{
    for (CurvePass& pass : plan.curves) releaseSorCurve(pass.curve);
    plan.curves.clear();
}

// Steps 1-7 of the frame for the rows of one band.
void drawBand(std::uint32_t* pixels, FramePlan& plan, RowBand band)
{
    // 1. Black background.
    std::memset(pixels + band.begin * kScreenWidth, 0, (band.end - band.begin) * kScreenWidth * sizeof *pixels);
    // 2-3. The axes through the world origin; the horizontal one sets the crossing pixel.
    drawDashedLineRows(pixels, 1, kOriginColumn, kAxisColour, 4, band);
    drawDashedLineRows(pixels, 0, kOriginRow, kAxisColour, 4, band);
    // 4. Scanlines.
    for (int row = band.begin; row < band.end; ++row)
        if (plan.scanlineOnRow[row]) drawDashedLineRows(pixels, 0, row, kScanlineColour, 2, band);
    // 5. In line mode, the height at which a click adds a scanline.
    if (plan.cursorRow >= 0) drawDashedLineRows(pixels, 0, plan.cursorRow, kCursorLineColour, 0, band);
    // 6. Every spline's curve, in list order.
    for (CurvePass& pass : plan.curves) drawCurveRows(pixels, pass, plan.mirror, band);
    // 7. Rings blended around the current spline's points.
    for (const RingCentre& centre : plan.ringCentres) drawRingRows(pixels, centre.column, centre.row, plan.ringBlend, band);
}

// Draws the frame of document g into pixels and, when surface is not null, copies every finished band
// to the same rows of surface (640 x 480 pixels, rows 2560 bytes apart).
void drawFrameBands(const EditorState& g, std::uint32_t* pixels, std::uint32_t* surface)
{
    assert(pixels && "the frame buffer is allocated before the first frame");
    FramePlan plan;
    planFrame(g, plan);
    for (int begin = kScreenHeight - kBandRows; begin >= 0; begin -= kBandRows) {
        RowBand band = {begin, begin + kBandRows};
        drawBand(pixels, plan, band);
        // 8. (for this band) Copy to the window surface.
        if (surface)
            std::memcpy(surface + begin * kScreenWidth, pixels + begin * kScreenWidth,
                        kBandRows * kScreenWidth * sizeof *pixels);
    }
    releasePlan(plan);
}

}  // namespace

void drawDashedLine(std::uint32_t* pixels, int axis, int position, std::uint32_t colour, int dash)
{
    drawDashedLineRows(pixels, axis, position, colour, dash, kWholeFrame);
}

std::uint32_t blendColor(std::uint32_t base, double weight, std::uint32_t colour)
{
    std::uint32_t result = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        double from = static_cast<double>((base >> shift) & 0xFF);
        double to = static_cast<double>((colour >> shift) & 0xFF);
        result |= toChannel((1.0 - weight) * from + weight * to) << shift;
    }
    return result;
}

void drawPointRing(std::uint32_t* pixels, double x, double y, std::uint32_t colour)
{
    drawRingRows(pixels, worldToScreenX(x), worldToScreenY(y), makeRingBlend(colour), kWholeFrame);
}

void drawFrame()
{
    drawFrameBands(editorState, editorState.frameBuffer.pixels, nullptr);
}

void renderFrame()
{
    EditorState& g = editorState;
    if (!g.screen) return drawFrame();
    assert(g.screen->w == kScreenWidth && g.screen->h == kScreenHeight && g.screen->pitch == kScreenWidth * 4 &&
           "the window surface is the 640 x 480 x 32 software surface");
    // 1-8. The frame, drawn band by band into the frame buffer, each band copied to the surface when done.
    drawFrameBands(g, g.frameBuffer.pixels, static_cast<std::uint32_t*>(g.screen->pixels));
    // 9. Show it; a failed flip only loses this frame.
    SDL_Flip(g.screen);
}
