// input.cpp -- placeholder until input handling is built.
#include "input.h"
void handleEvents() {}
void applyEvent(const SDL_Event&) {}
bool hitTestPoint(int, int, int&, int&) { return false; }
bool lessByY(const ControlPoint& a, const ControlPoint& b) { return a.y < b.y; }
