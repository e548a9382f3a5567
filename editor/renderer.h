// renderer.h -- draws the editor's frame into the FrameBuffer and presents it.
#pragma once

#include <cstdint>

#include "editor_state.h"

// Draws the whole frame from editorState into editorState.frameBuffer, copies it to editorState.screen
// and flips.
void renderFrame();
// Steps 1-7 of the frame into editorState.frameBuffer: all but the copy to the screen and the flip.
void drawFrame();
// axis 0: horizontal line at row `position`; axis 1: vertical line at column `position`.
// dash 0 is solid; otherwise pixel n is set when floor(n / dash) is even.
void drawDashedLine(std::uint32_t* pixels, int axis, int position, std::uint32_t colour, int dash);
// The colour `weight` of the way from base to colour, per channel, truncated and clamped to 0..255.
// Inline: every ring pixel of every frame blends through it.
inline std::uint32_t blendColor(std::uint32_t base, double weight, std::uint32_t colour) {
    std::uint32_t result = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        double from = static_cast<double>((base >> shift) & 0xFF);
        double to = static_cast<double>((colour >> shift) & 0xFF);
        double v = (1.0 - weight) * from + weight * to;
        // Truncated toward zero and clamped to 0 .. 255, with the clamp first: converting a NaN or an
        // out-of-range double to an integer is undefined. Truncation maps (-1, 0] to 0, which the clamp
        // gives too, and a NaN gives 0.
        std::uint32_t channel = !(v > 0.0) ? 0u : v >= 255.0 ? 255u : static_cast<std::uint32_t>(v);
        result |= channel << shift;
    }
    return result;
}
// Blends an anti-aliased ring of radius 2.5 pixels around the pixel of world point (x, y).
void drawPointRing(std::uint32_t* pixels, double x, double y, std::uint32_t colour);
