// renderer.h -- draws the editor's frame into the FrameBuffer and presents it.
#pragma once

#include <cstdint>

#include "editor_state.h"

// The frame's colours, 0x00RRGGBB.
constexpr std::uint32_t kAxisColour = 0x777777;
constexpr std::uint32_t kScanlineColour = 0x333333;
constexpr std::uint32_t kCursorLineColour = 0x661111;
constexpr std::uint32_t kCurrentCurveColour = 0xFFFF22;  // the current spline's curve, outside line mode
constexpr std::uint32_t kCurveColour = 0xAAAAAA;         // every other curve
constexpr std::uint32_t kRingColour = 0xEEEEEE;

// Draws the whole frame from editorState into editorState.frameBuffer, copies it to editorState.screen
// and flips.
void renderFrame();
// The drawing steps of the frame into editorState.frameBuffer: all but the copy to the screen and the flip.
void drawFrame();
// axis 0: horizontal line at row `position`; axis 1: vertical line at column `position`.
// dash 0 is solid; otherwise pixel n is set when floor(n / dash) is even.
void drawDashedLine(std::uint32_t* pixels, int axis, int position, std::uint32_t colour, int dash);
// Blends an anti-aliased ring of radius 2.5 pixels around the pixel of world point (x, y).
void drawPointRing(std::uint32_t* pixels, double x, double y, std::uint32_t colour);
