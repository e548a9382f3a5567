// clicked_document.h -- the document that clicks in the real window make, and the save file it must give,
// for the window tests that compare the editor's save with what they did.
#pragma once

#include <cstdio>
#include <string>

#include "editor_state.h"

// A pixel of the editor's window.
struct Pixel {
    int px;
    int py;
};

// Where a click on pixel p puts a control point: the editor's mapping, a product with the double nearest
// 1/300, so that the expected value has the editor's bits.
inline ControlPoint pointAt(Pixel p) {
    const double r = 1.0 / 300.0;
    return ControlPoint{(p.px - 320) * r, (p.py - 420) * -r};
}

// The height of a scanline placed with a click on row py.
inline double heightAt(int py) { return (py - 420) * -(1.0 / 300.0); }

// The save file a document must give, written out from its format: counts with "%u", points with
// "%lf %lf", heights with "%lf".
inline std::string saveFileText(const SplineList& splines, const ScanlineList& scanlines) {
    std::string text;
    char line[128];
    std::snprintf(line, sizeof line, "%u\n", static_cast<unsigned>(splines.size()));
    text += line;
    for (const ControlSpline& spline : splines) {
        std::snprintf(line, sizeof line, "%u\n", static_cast<unsigned>(spline.size()));
        text += line;
        for (const ControlPoint& p : spline) {
            std::snprintf(line, sizeof line, "%lf %lf\n", p.x, p.y);
            text += line;
        }
    }
    std::snprintf(line, sizeof line, "%u\n", static_cast<unsigned>(scanlines.size()));
    text += line;
    for (double h : scanlines) {
        std::snprintf(line, sizeof line, "%lf\n", h);
        text += line;
    }
    return text;
}
