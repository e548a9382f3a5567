// input.h -- turns the user's mouse and key events into changes of editorState.
#pragma once

#include "editor_state.h"

union SDL_Event;

// How near the mouse must come to a control point to grab or delete it: strictly closer than the
// double nearest 1/120 world units, 2.5 pixels. No pixel offset lands on the boundary exactly
// (a² + b² = 6.25 has no whole solution), so a click reaches a point exactly when a² + b² ≤ 6.
constexpr double kHitReach = 1.0 / 120.0;

// Applies every event waiting (event_queue.h: nextEvent), in the order they came; never blocks.
void handleEvents();
// Applies one event; handleEvents calls it for each event it polls.
void applyEvent(const SDL_Event& event);
// Finds the first point (lowest spline, then lowest point index) strictly closer than kHitReach
// to pixel (px, py). On a hit writes both outputs and returns true; on a miss leaves them alone.
bool hitTestPoint(const SplineList& splines, int px, int py, int& splineIndex, int& pointIndex);
// True exactly when a.y < b.y: the order of every sort of a spline's points.
bool lessByY(const ControlPoint& a, const ControlPoint& b);
