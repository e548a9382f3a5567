// renderer.h -- draws the editor's frame into the FrameBuffer and presents it.
#pragma once

#include <cstdint>

#include "editor_state.h"

// Draws the whole frame from editorState into editorState.frameBuffer, copies it to
// editorState.screen and flips. Without a screen (tests) only the drawing happens.
// The frame is drawn and copied in bands of rows; the picture is the one the steps give in full sweeps.
void renderFrame();
// Steps 1-7 of the frame into editorState.frameBuffer: all but the copy to the screen and the flip.
void drawFrame();
// axis 0: horizontal line at row `position`; axis 1: vertical line at column `position`.
// dash 0 is solid; otherwise pixel n is set when floor(n / dash) is even.
void drawDashedLine(std::uint32_t* pixels, int axis, int position, std::uint32_t colour, int dash);
// The colour `weight` of the way from base to colour, per channel, truncated and clamped to 0..255.
std::uint32_t blendColor(std::uint32_t base, double weight, std::uint32_t colour);
// Blends an anti-aliased ring of radius 2.5 pixels around the pixel of world point (x, y).
void drawPointRing(std::uint32_t* pixels, double x, double y, std::uint32_t colour);
// The height of sub-row k (0 .. 1919, four per pixel row): the height screenToWorld gives row k / 4,
// so the sample k = 4r has exactly the height of a point placed on row r.
constexpr double sampleHeight(int k) { return -((k * 0.25 - kOriginRow) * kWorldPerPixel); }

constexpr int kSampleCount = 4 * kScreenHeight;

// sampleHeight(k) for every k, worked out by the compiler: looking a height up is shorter than the chain
// of operations that makes it, and every curve sample starts with one.
struct SampleHeightTable {
    double height[kSampleCount];
};
constexpr SampleHeightTable makeSampleHeightTable()
{
    SampleHeightTable table{};
    for (int k = 0; k < kSampleCount; ++k) table.height[k] = sampleHeight(k);
    return table;
}
inline constexpr SampleHeightTable kSampleHeights = makeSampleHeightTable();
