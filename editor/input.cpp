// input.cpp -- the editor's mouse and key rules: editing points, placing scanlines, key commands.
#include "input.h"

#include <SDL.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <utility>

#include "event_queue.h"
#include "outside_paths.h"
#include "scan_info_export.h"
#include "sor_export.h"
#include "undo_history.h"

namespace {

// The document changes go into editorState.history as they happen. A drag is one change from the press
// to the release; any other change while a point is held cuts it there, so that every document the
// history leads back to is one the user saw.

// The change is made all the same; the history was emptied, as its changes no longer lead here.
void sayHistoryLost() { std::printf("Out of memory: this change and those before it cannot be undone\n"); }

void remember(Change&& change) {
    if (!recordChange(editorState.history, std::move(change))) sayHistoryLost();
}

bool dragTargetNamesPoint(const EditorState& g) {
    return g.dragSpline >= 0 && g.dragPoint >= 0 && static_cast<std::size_t>(g.dragSpline) < g.splines.size() &&
           static_cast<std::size_t>(g.dragPoint) < g.splines[g.dragSpline].size();
}

// Starts recording a drag of the point the drag target names, from where it is now.
void beginMove() {
    EditorState& g = editorState;
    Change& drag = g.history.drag;
    drag = Change{};
    drag.kind = ChangeKind::MovePoint;
    drag.spline = g.dragSpline;
    drag.point = g.dragPoint;
    drag.from = g.splines[g.dragSpline][g.dragPoint];
    g.history.dragging = true;
}

// True when the drag in progress has changed the document: it added its point, or moved it.
bool dragChangedDocument() {
    const EditorState& g = editorState;
    const UndoHistory& h = g.history;
    if (!h.dragging || !dragTargetNamesPoint(g)) return false;
    return h.drag.kind == ChangeKind::AddPoint || !sameBits(h.drag.from, g.splines[g.dragSpline][g.dragPoint]);
}

// Records the drag in progress as a change, if it made one; the drag target is left as it is.
void endDrag() {
    EditorState& g = editorState;
    UndoHistory& h = g.history;
    if (!h.dragging) return;
    const bool changed = dragChangedDocument();
    h.dragging = false;
    Change change = std::move(h.drag);
    h.drag = Change{};
    // Whatever removes the held point or moves it to another index ends the record first.
    assert(dragTargetNamesPoint(g) && change.spline == g.dragSpline && change.point == g.dragPoint &&
           "the drag record follows its point");
    if (!changed) return;
    change.to = g.splines[g.dragSpline][g.dragPoint];
    remember(std::move(change));
}

// Before another change while a point is held: the drag so far becomes a change of its own. Returns
// whether a drag was being recorded, for resumeDrag.
bool pauseDrag() {
    const bool dragging = editorState.history.dragging;
    endDrag();
    return dragging;
}

// After that change: the rest of the drag is recorded from here, if the point is still held.
void resumeDrag(bool wasDragging) {
    if (wasDragging && dragTargetNamesPoint(editorState)) beginMove();
}

bool documentIsCleared(const EditorState& g) {
    return g.splines.size() == 1 && g.splines[0].empty() && g.scanlines.empty();
}

void undoLastChange() {
    EditorState& g = editorState;
    // With nothing to take back, not even a held point is let go.
    if (g.history.done == 0 && !dragChangedDocument()) return;
    // The drag ends first, so that the undo takes it back.
    endDrag();
    g.dragSpline = -1;
    g.dragPoint = -1;
    try {
        undoChange(g.history, g.splines, g.scanlines, g.currentSpline);
    } catch (const std::bad_alloc&) {
        std::printf("Out of memory: the last change cannot be undone\n");
    }
}

void redoNextChange() {
    EditorState& g = editorState;
    if (g.history.done == g.history.changes.size() && !dragChangedDocument()) return;
    // A drag that moved its point is a new change, after which nothing is left to make again.
    endDrag();
    g.dragSpline = -1;
    g.dragPoint = -1;
    try {
        redoChange(g.history, g.splines, g.scanlines, g.currentSpline);
    } catch (const std::bad_alloc&) {
        std::printf("Out of memory: the undone change cannot be made again\n");
    }
}

void addSpline() {
    EditorState& g = editorState;
    const bool dragging = pauseDrag();
    Change change;
    change.kind = ChangeKind::NewSpline;
    change.currentSpline = g.currentSpline;
    newSpline();
    remember(std::move(change));
    resumeDrag(dragging);
}

void clearScanlines() {
    EditorState& g = editorState;
    if (g.scanlines.empty()) return;
    const bool dragging = pauseDrag();
    Change change;
    change.kind = ChangeKind::ClearScanlines;
    // Moved into the history: the swap leaves the document's list empty with its storage released.
    change.scanlines.swap(g.scanlines);
    remember(std::move(change));
    resumeDrag(dragging);
}

void clearEverything() {
    EditorState& g = editorState;
    if (documentIsCleared(g)) {
        clearAll();
        return;
    }
    endDrag();
    Change change;
    change.kind = ChangeKind::ClearAll;
    change.currentSpline = g.currentSpline;
    change.splines.swap(g.splines);
    change.scanlines.swap(g.scanlines);
    clearAll();
    remember(std::move(change));
}

bool isExportKey(SDLKey key) { return key == SDLK_F5 || key == SDLK_F6 || key == SDLK_F7; }

void applyKey(const SDL_keysym& keysym) {
    EditorState& g = editorState;
    const bool ctrl = (keysym.mod & KMOD_CTRL) != 0;
    const bool shift = (keysym.mod & KMOD_SHIFT) != 0;
    switch (keysym.sym) {
        case SDLK_ESCAPE:
            g.quitRequested = true;
            break;
        case SDLK_F1:
            addSpline();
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
            clearScanlines();
            break;
        case SDLK_F12:
            clearEverything();
            break;
        case SDLK_z:
            if (ctrl && shift) {
                redoNextChange();
            } else if (ctrl) {
                undoLastChange();
            }
            break;
        case SDLK_y:
            if (ctrl) redoNextChange();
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
    // A second press while a point is held (its release never came) ends that drag first.
    endDrag();
    if (hitTestPoint(g.splines, px, py, g.dragSpline, g.dragPoint)) {
        beginMove();
        return;
    }
    assert(g.currentSpline >= 0 && static_cast<std::size_t>(g.currentSpline) < g.splines.size() &&
           "the current spline always exists once the document is loaded");
    ControlPoint point;
    screenToWorld(px, py, point.x, point.y);
    Change& addition = g.history.drag;
    addition = Change{};
    addition.kind = ChangeKind::AddPoint;
    addition.spline = g.currentSpline;
    addition.from = point;
    const Addition added = addPointByHeight(g.splines[g.currentSpline], point, &addition);
    // The new point lies at distance zero and nothing else is in reach (the hit test missed), so the
    // hit test would grab it at the place the sort gave it: that place is the drag target.
    g.dragSpline = g.currentSpline;
    g.dragPoint = added.index;
    g.history.dragging = added.recorded;
    if (!added.recorded) {
        g.history.drag = Change{};
        forgetChanges(g.history);
        sayHistoryLost();
    }
}

void deleteNearest(int px, int py) {
    EditorState& g = editorState;
    int splineIndex = -1;
    int pointIndex = -1;
    if (!hitTestPoint(g.splines, px, py, splineIndex, pointIndex)) return;
    ControlSpline& spline = g.splines[splineIndex];
    Change deletion;
    deletion.kind = ChangeKind::DeletePoint;
    deletion.spline = splineIndex;
    deletion.point = pointIndex;
    deletion.from = spline[pointIndex];
    bool resume = false;
    UndoHistory& h = g.history;
    if (h.dragging && h.drag.kind == ChangeKind::MovePoint && splineIndex == g.dragSpline &&
        pointIndex == g.dragPoint) {
        // Deleting the point being dragged is one change with the drag: undo puts it back where the drag
        // took it from.
        deletion.from = h.drag.from;
        h.dragging = false;
        h.drag = Change{};
    } else {
        resume = pauseDrag();
    }
    spline.erase(spline.begin() + pointIndex);
    // Keep the drag on the point the user grabbed: it ends with that point, and moves down one
    // place when an earlier point of its spline goes.
    if (splineIndex == g.dragSpline) {
        if (pointIndex == g.dragPoint) {
            g.dragSpline = -1;
            g.dragPoint = -1;
        } else if (pointIndex < g.dragPoint) {
            --g.dragPoint;
        }
    }
    remember(std::move(deletion));
    resumeDrag(resume);
}

void applyButton(const SDL_MouseButtonEvent& button) {
    EditorState& g = editorState;
    if (button.button == SDL_BUTTON_LEFT) {
        if (button.state == SDL_PRESSED) {
            grabOrCreate(button.x, button.y);
        } else {
            endDrag();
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
    const bool dragging = pauseDrag();
    editorState.scanlines.push_back(y);
    Change placing;
    placing.kind = ChangeKind::PlaceScanline;
    placing.height = y;
    remember(std::move(placing));
    resumeDrag(dragging);
}

}  // namespace

void handleEvents() {
    SDL_Event event;
    while (nextEvent(event)) {
        // The library throws when memory runs out: the event's edit is not made (a list that cannot
        // grow is left as it was) and the editor goes on with the document it has.
        try {
            applyEvent(event);
        } catch (const std::bad_alloc&) {
            std::printf("\nOut of memory: the last edit was not made\n");
            std::fflush(stdout);
        }
    }
}

void applyEvent(const SDL_Event& event) {
    EditorState& g = editorState;
    // The exports only read the document and may take long: the keeper must be able to save meanwhile.
    // Everything else may change it, and holds the lock for the event's short while.
    if (event.type == SDL_KEYDOWN && isExportKey(event.key.keysym.sym)) {
        applyKey(event.key.keysym);
        return;
    }
    std::lock_guard<std::mutex> hold(documentLock);
    switch (event.type) {
        case SDL_KEYDOWN:
            applyKey(event.key.keysym);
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
