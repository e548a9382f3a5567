// input.cpp -- the editor's mouse and key rules: editing points, placing scanlines, key commands.
#include "input.h"

#include <SDL.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "outside_paths.h"
#include "scan_info_export.h"
#include "sor_export.h"

namespace {

bool isExportKey(SDLKey key) { return key == SDLK_F5 || key == SDLK_F6 || key == SDLK_F7; }

void applyKey(SDLKey key) {
    EditorState& g = editorState;
    switch (key) {
        case SDLK_ESCAPE:
            g.quitRequested = true;
            break;
        case SDLK_F1:
            newSpline();
            break;
        case SDLK_F2:
            if (!g.splines.empty()) g.currentSpline = (g.currentSpline + 1) % static_cast<int>(g.splines.size());
            break;
        case SDLK_F3:
            g.mirror = !g.mirror;
            break;
        case SDLK_F4:
            g.lineMode = !g.lineMode;
            break;
        case SDLK_F5:
            writeScanInfo();
            break;
        case SDLK_F6:
            exportMesh();
            break;
        case SDLK_F7:
            writeSorFile(kSorFilePath);
            break;
        case SDLK_F11:
            ScanlineList().swap(g.scanlines);
            break;
        case SDLK_F12:
            clearAll();
            break;
        default:
            break;
    }
}

void applyMotion(const SDL_MouseMotionEvent& motion) {
    EditorState& g = editorState;
    screenToWorld(motion.x, motion.y, g.cursorX, g.cursorY);
    std::printf("\rX: %.3lf, Y: %.3lf", g.cursorX, g.cursorY);
    std::fflush(stdout);
    if (g.lineMode) return;
    // A right click may have removed the dragged point, or the target may be stale in other ways;
    // only a target that names an existing point is moved.
    if (g.dragSpline < 0 || g.dragPoint < 0) return;
    if (static_cast<std::size_t>(g.dragSpline) >= g.splines.size()) return;
    ControlSpline& spline = g.splines[g.dragSpline];
    if (static_cast<std::size_t>(g.dragPoint) >= spline.size()) return;
    // The point follows the mouse's movement, not its position, so the offset from the grab stays.
    ControlPoint& point = spline[g.dragPoint];
    point.x += motion.xrel * kWorldPerPixel;
    point.y += -motion.yrel * kWorldPerPixel;
}

void grabOrCreate(int px, int py) {
    EditorState& g = editorState;
    if (hitTestPoint(g.splines, px, py, g.dragSpline, g.dragPoint)) return;
    assert(g.currentSpline >= 0 && static_cast<std::size_t>(g.currentSpline) < g.splines.size() &&
           "the current spline always exists once the document is loaded");
    ControlSpline& spline = g.splines[g.currentSpline];
    ControlPoint point;
    screenToWorld(px, py, point.x, point.y);
    spline.push_back(point);
    // A loaded document may hold NaN heights, under which lessByY is no strict weak order;
    // std::sort may then run past the ends, a stable sort (insertion and merge) never does.
    std::stable_sort(spline.begin(), spline.end(), lessByY);
    // The new point lies at distance zero and nothing else is in reach, so this grabs it at its
    // sorted position.
    hitTestPoint(g.splines, px, py, g.dragSpline, g.dragPoint);
}

void deleteNearest(int px, int py) {
    EditorState& g = editorState;
    int splineIndex = -1;
    int pointIndex = -1;
    if (!hitTestPoint(g.splines, px, py, splineIndex, pointIndex)) return;
    ControlSpline& spline = g.splines[splineIndex];
    spline.erase(spline.begin() + pointIndex);
    // Keep the drag on the point the user grabbed: it ends with that point, and moves down one
    // place when an earlier point of its spline goes.
    if (splineIndex != g.dragSpline) return;
    if (pointIndex == g.dragPoint) {
        g.dragSpline = -1;
        g.dragPoint = -1;
    } else if (pointIndex < g.dragPoint) {
        --g.dragPoint;
    }
}

void applyButton(const SDL_MouseButtonEvent& button) {
    EditorState& g = editorState;
    if (button.button == SDL_BUTTON_LEFT) {
        if (button.state == SDL_PRESSED) {
            grabOrCreate(button.x, button.y);
        } else {
            g.dragSpline = -1;
            g.dragPoint = -1;
        }
    } else if (button.button == SDL_BUTTON_RIGHT) {
        // Press and release both delete, so one right click can remove two points.
        deleteNearest(button.x, button.y);
    }
}

void placeScanline(const SDL_MouseButtonEvent& button) {
    if (button.button != SDL_BUTTON_LEFT) return;
    double x = 0.0;
    double y = 0.0;
    screenToWorld(button.x, button.y, x, y);
    editorState.scanlines.push_back(y);
}

}  // namespace

void handleEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) applyEvent(event);
}

void applyEvent(const SDL_Event& event) {
    EditorState& g = editorState;
    // The exports only read the document and may take long: the keeper must be able to save meanwhile.
    // Everything else may change it, and holds the lock for the event's short while.
    if (event.type == SDL_KEYDOWN && isExportKey(event.key.keysym.sym)) {
        applyKey(event.key.keysym.sym);
        return;
    }
    std::lock_guard<std::mutex> hold(documentLock);
    switch (event.type) {
        case SDL_KEYDOWN:
            applyKey(event.key.keysym.sym);
            break;
        case SDL_MOUSEMOTION:
            applyMotion(event.motion);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (!g.lineMode) applyButton(event.button);
            break;
        case SDL_MOUSEBUTTONUP:
            if (g.lineMode) {
                placeScanline(event.button);
            } else {
                applyButton(event.button);
            }
            break;
        case SDL_QUIT:
            g.quitRequested = true;
            break;
        default:
            break;
    }
}

bool hitTestPoint(const SplineList& splines, int px, int py, int& splineIndex, int& pointIndex) {
    double wx = 0.0;
    double wy = 0.0;
    screenToWorld(px, py, wx, wy);
    for (std::size_t i = 0; i < splines.size(); ++i) {
        const ControlSpline& spline = splines[i];
        for (std::size_t j = 0; j < spline.size(); ++j) {
            double dx = wx - spline[j].x;
            double dy = wy - spline[j].y;
            if (std::sqrt(dx * dx + dy * dy) < kHitReach) {
                splineIndex = static_cast<int>(i);
                pointIndex = static_cast<int>(j);
                return true;
            }
        }
    }
    return false;
}

bool lessByY(const ControlPoint& a, const ControlPoint& b) { return a.y < b.y; }
