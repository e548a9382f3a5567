// renderer.cpp -- draws each frame from scratch into the FrameBuffer, then copies it to the window.
#include "renderer.h"

#include <SDL.h>

#include <cassert>
#include <cmath>
#include <cstring>

#include "sor_curve.h"

namespace {

constexpr std::uint32_t kAxisColour = 0x777777;
constexpr std::uint32_t kScanlineColour = 0x333333;
constexpr std::uint32_t kCursorLineColour = 0x661111;
constexpr std::uint32_t kCurrentCurveColour = 0xFFFF22;
constexpr std::uint32_t kCurveColour = 0xAAAAAA;
constexpr std::uint32_t kRingColour = 0xEEEEEE;

// The 28 pixels around a ring's centre, rows top to bottom, each left to right: those within 4 pixels
// whose distance d from the centre has |d - 2.5| < 1.
struct RingOffset {
    int dx;
    int dy;
};
constexpr RingOffset kRingOffsets[] = {
    {-1, -3}, {0, -3}, {1, -3},                                   //
    {-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {2, -2},                //
    {-3, -1}, {-2, -1}, {2, -1}, {3, -1},                         //
    {-3, 0}, {-2, 0}, {2, 0}, {3, 0},                             //
    {-3, 1}, {-2, 1}, {2, 1}, {3, 1},                             //
    {-2, 2}, {-1, 2}, {0, 2}, {1, 2}, {2, 2},                     //
    {-1, 3}, {0, 3}, {1, 3},
};

// A horizontal line at the row of world height y, if that row is on screen.
void drawLineAtHeight(std::uint32_t* pixels, double y, std::uint32_t colour, int dash)
{
    double row = worldToScreenY(y);
    if (pixelInRange(row, kScreenHeight)) drawDashedLine(pixels, 0, static_cast<int>(row), colour, dash);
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

// A horizontal dashed line with a dash length fixed at compile time.
template <int dash>
void drawDashedRow(std::uint32_t* row, std::uint32_t colour)
{
    static_assert(kScreenWidth % (2 * dash) == 0, "the row holds whole periods");
    for (int first = 0; first < kScreenWidth; first += 2 * dash)
        for (int n = 0; n < dash; ++n) row[first + n] = colour;
}

// Draws samples kFirst .. kEnd-1 of a curve, all within its range. This loop runs up to 1920 times per
// spline and frame, so the choices between the linear and the resumed search and about the mirror image
// are made once, outside it.
template <bool rising, bool mirror>
void drawCurveSamples(std::uint32_t* pixels, const SorCurve& curve, int kFirst, int kEnd, std::uint32_t colour)
{
    int searchFrom = 2;
    // Bottom row first, so that the sample heights rise and the segment search can resume.
    for (int k = kEnd - 1; k >= kFirst; --k) {
        double y = kSampleHeights.height[k];
        double x = rising ? evaluateSorCurveRising(curve, y, searchFrom) : evaluateSorCurve(curve, y);
        std::uint32_t* row = pixels + (k >> 2) * kScreenWidth;
        // The column worldToScreenX gives, without the floor: floor(v) lies in 0 .. 639 exactly when
        // 0 <= v < 640, and then truncation equals the floor. A non-finite x fails the test as it should.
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
}

}  // namespace

void drawDashedLine(std::uint32_t* pixels, int axis, int position, std::uint32_t colour, int dash)
{
    assert((axis == 0 || axis == 1) && "axis is 0 (horizontal) or 1 (vertical)");
    assert(dash >= 0 && "a dash length is 0 (solid) or more");
    int length = axis == 0 ? kScreenWidth : kScreenHeight;
    int across = axis == 0 ? kScreenHeight : kScreenWidth;
    if (position < 0 || position >= across) return;
    if (axis == 0 && dash == 2) {
        // Scanlines: with many of them this loop is a good part of the frame, so the run length is a
        // constant the compiler can unroll (640 is a whole number of periods).
        drawDashedRow<2>(pixels + position * kScreenWidth, colour);
        return;
    }
    std::uint32_t* start = axis == 0 ? pixels + position * kScreenWidth : pixels + position;
    int step = axis == 0 ? 1 : kScreenWidth;
    // Whole dashes at a time: pixel n is drawn when floor(n / dash) is even, that is in the runs
    // [0, dash), [2 dash, 3 dash), ... A per-pixel division would cost more than the writes.
    int run = dash == 0 ? length : dash;
    int period = dash == 0 ? length : 2 * dash;
    for (int first = 0; first < length; first += period) {
        int end = first + run < length ? first + run : length;
        for (int n = first; n < end; ++n) start[n * step] = colour;
    }
}

std::uint32_t blendColor(std::uint32_t base, double weight, std::uint32_t colour)
{
    std::uint32_t result = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        double from = static_cast<double>((base >> shift) & 0xFF);
        double to = static_cast<double>((colour >> shift) & 0xFF);
        double v = (1.0 - weight) * from + weight * to;
        // Clamped before the conversion: converting a NaN or an out-of-range double to int is undefined.
        // Truncation maps (-1, 0] to 0, which the clamp gives too; a NaN weight gives 0.
        std::uint32_t channel = !(v > 0.0) ? 0u : v >= 255.0 ? 255u : static_cast<std::uint32_t>(v);
        result |= channel << shift;
    }
    return result;
}

void drawPointRing(std::uint32_t* pixels, double x, double y, std::uint32_t colour)
{
    double px = worldToScreenX(x);
    double py = worldToScreenY(y);
    // Weight 1 - m with m = |d - 2.5| for the distance d of a pixel from the centre pixel, measured in
    // whole pixels (every ring has one shape). Only squared offsets 4, 5, 8, 9 and 10 give m < 1.
    double weightBySquare[11] = {};
    for (int squared : {4, 5, 8, 9, 10}) weightBySquare[squared] = 1.0 - std::fabs(std::sqrt(static_cast<double>(squared)) - 2.5);
    for (const RingOffset& offset : kRingOffsets) {
        // The offset is added in double: px may be huge or not finite, and only an in-range sum is
        // ever converted to an integer.
        double row = py + offset.dy;
        double column = px + offset.dx;
        if (!pixelInRange(row, kScreenHeight) || !pixelInRange(column, kScreenWidth)) continue;
        std::uint32_t& pixel = pixels[static_cast<int>(row) * kScreenWidth + static_cast<int>(column)];
        pixel = blendColor(pixel, weightBySquare[offset.dx * offset.dx + offset.dy * offset.dy], colour);
    }
}

void drawSplineCurve(std::uint32_t* pixels, const ControlSpline& spline, std::uint32_t colour, bool mirror)
{
    if (spline.size() < 4) return;
    // Samples outside [second point's height, next-to-last point's height] are skipped; computing the
    // run of k that passes gives the same samples as testing each one.
    double low = spline[1].y;
    double high = spline[spline.size() - 2].y;
    int kFirst = firstSampleAtMost(high);
    int kEnd = endOfSamplesAtLeast(low);
    if (kFirst >= kEnd) return;

    SorCurve curve = buildSorCurve(spline, true);
    if (sorKnotsAscend(curve))
        mirror ? drawCurveSamples<true, true>(pixels, curve, kFirst, kEnd, colour)
               : drawCurveSamples<true, false>(pixels, curve, kFirst, kEnd, colour);
    else
        mirror ? drawCurveSamples<false, true>(pixels, curve, kFirst, kEnd, colour)
               : drawCurveSamples<false, false>(pixels, curve, kFirst, kEnd, colour);
    releaseSorCurve(curve);
}

void drawFrame()
{
    EditorState& g = editorState;
    std::uint32_t* pixels = g.frameBuffer.pixels;
    assert(pixels && "the frame buffer is allocated before the first frame");
    // 1. Black background.
    std::memset(pixels, 0, kPixelCount * sizeof *pixels);
    // 2-3. The axes through the world origin; the horizontal one sets the crossing pixel.
    drawDashedLine(pixels, 1, kOriginColumn, kAxisColour, 4);
    drawDashedLine(pixels, 0, kOriginRow, kAxisColour, 4);
    // 4. Scanlines, in the order they were placed.
    for (double h : g.scanlines) drawLineAtHeight(pixels, h, kScanlineColour, 2);
    // 5. In line mode, the height at which a click adds a scanline.
    if (g.lineMode) drawLineAtHeight(pixels, g.cursorY, kCursorLineColour, 0);
    // 6. Every spline's curve, the current one highlighted outside line mode.
    for (std::size_t j = 0; j < g.splines.size(); ++j) {
        bool current = !g.lineMode && static_cast<int>(j) == g.currentSpline;
        drawSplineCurve(pixels, g.splines[j], current ? kCurrentCurveColour : kCurveColour, g.mirror);
    }
    // 7. Outside line mode, rings blended around the current spline's points.
    if (!g.lineMode && g.currentSpline >= 0 && static_cast<std::size_t>(g.currentSpline) < g.splines.size())
        for (const ControlPoint& p : g.splines[g.currentSpline]) drawPointRing(pixels, p.x, p.y, kRingColour);
}

void renderFrame()
{
    EditorState& g = editorState;
    // 1-7. The frame, off screen.
    drawFrame();
    if (!g.screen) return;
    // 8. One block copy: the 640 x 480 x 32 software surface has the buffer's layout and 2560-byte rows.
    assert(g.screen->w == kScreenWidth && g.screen->h == kScreenHeight && g.screen->pitch == kScreenWidth * 4 &&
           "the window surface is the 640 x 480 x 32 software surface");
    std::memcpy(g.screen->pixels, g.frameBuffer.pixels, kPixelCount * sizeof *g.frameBuffer.pixels);
    // 9. Show it; a failed flip only loses this frame.
    SDL_Flip(g.screen);
}
