// editor_state.cpp -- the one global state and the operations that extend or reset the document.
#include "editor_state.h"

EditorState editorState;
std::mutex documentLock;

void newSpline() {
    EditorState& g = editorState;
    g.splines.emplace_back();
    g.currentSpline = static_cast<int>(g.splines.size()) - 1;
}

void clearAll() {
    EditorState& g = editorState;
    SplineList().swap(g.splines);
    newSpline();
    ScanlineList().swap(g.scanlines);
    g.lineMode = false;
    g.mirror = false;
    g.dragSpline = -1;
    g.dragPoint = -1;
}

void screenToWorld(int px, int py, double& x, double& y) {
    x = (px - kOriginColumn) * kWorldPerPixel;
    y = (py - kOriginRow) * (-kWorldPerPixel);
}
