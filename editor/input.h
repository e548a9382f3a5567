// input.h -- turns the user's mouse and key events into changes of editorState.
#pragma once

#include "editor_state.h"

union SDL_Event;

// Drains the SDL event queue with SDL_PollEvent, applying every event; never blocks.
void handleEvents();
// Applies one event; handleEvents calls it for each event it polls.
void applyEvent(const SDL_Event& event);
// Finds the first point (lowest spline, then lowest point index) strictly closer than 1/120
// to pixel (px, py). On a hit writes both outputs and returns true; on a miss leaves them alone.
bool hitTestPoint(int px, int py, int& splineIndex, int& pointIndex);
// True exactly when a.y < b.y: the order of every sort of a spline's points.
bool lessByY(const ControlPoint& a, const ControlPoint& b);
