// drawn_frame.h -- the frame the editor's own drawing code gives for a document, and the comparison of a
// window's screenshot with it, for the window tests that check what the user sees pixel by pixel.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "clicked_document.h"
#include "editor_state.h"
#include "renderer.h"
#include "window_harness.h"

// What the frame shows besides the document.
struct View {
    int currentSpline = 0;
    bool mirror = false;
    bool lineMode = false;
    int cursorRow = 0;  // the row the mouse was last moved to
};

// The frame the editor's own drawing code gives for a document and view.
inline std::vector<std::uint32_t> expectedFrame(const SplineList& splines, const ScanlineList& scanlines,
                                                const View& view) {
    editorState = EditorState{};
    editorState.splines = splines;
    editorState.scanlines = scanlines;
    editorState.currentSpline = view.currentSpline;
    editorState.mirror = view.mirror;
    editorState.lineMode = view.lineMode;
    editorState.cursorY = heightAt(view.cursorRow);
    editorState.frameBuffer.pixels.assign(kPixelCount, 0xDEADBEEF);
    drawFrame();
    std::vector<std::uint32_t> pixels = std::move(editorState.frameBuffer.pixels);
    editorState = EditorState{};
    return pixels;
}

// Empty when the screenshot is the frame pixel for pixel; else how many pixels differ, and the first.
inline std::string sameFrame(const Image& shot, const std::vector<std::uint32_t>& expected) {
    if (shot.width != kScreenWidth || shot.height != kScreenHeight)
        return "the window is " + std::to_string(shot.width) + " x " + std::to_string(shot.height);
    int differing = 0;
    char first[96] = "";
    for (int row = 0; row < kScreenHeight; ++row) {
        for (int column = 0; column < kScreenWidth; ++column) {
            std::uint32_t want = expected[static_cast<std::size_t>(row) * kScreenWidth + column];
            if (shot.at(column, row) == want) continue;
            if (differing++ == 0)
                std::snprintf(first, sizeof first, "(%d, %d) is 0x%06X, expected 0x%06X", column, row,
                              shot.at(column, row), want);
        }
    }
    if (differing == 0) return "";
    return std::to_string(differing) + " pixels differ from the drawn frame, first " + first;
}
