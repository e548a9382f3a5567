// renderer.cpp -- placeholder until the renderer is built.
#include "renderer.h"
void renderFrame() {}
void drawFrame() {}
void drawDashedLine(std::uint32_t*, int, int, std::uint32_t, int) {}
std::uint32_t blendColor(std::uint32_t, double, std::uint32_t) { return 0; }
void drawPointRing(std::uint32_t*, double, double, std::uint32_t) {}
