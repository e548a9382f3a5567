// sdl_events.h -- SDL events as the window system delivers them, for tests that inject input.
#pragma once

#include <SDL.h>

// Builds zero-initialised SDL 1.2 events by value, so a field that is not set reads as 0. Key and
// button events derive their state from the type, which keeps the two consistent: the down type
// gives SDL_PRESSED, another type SDL_RELEASED.
inline SDL_Event keyEvent(Uint8 type, SDLKey key, SDLMod modifiers = KMOD_NONE) {
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    event.key.keysym.mod = modifiers;
    return event;
}

// Positions are unsigned and movements signed in SDL 1.2, so xrel may be -3, whereas an x of -1
// would arrive as 65535.
inline SDL_Event motionEvent(int x, int y, int xrel, int yrel) {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.type = SDL_MOUSEMOTION;
    event.motion.x = static_cast<Uint16>(x);
    event.motion.y = static_cast<Uint16>(y);
    event.motion.xrel = static_cast<Sint16>(xrel);
    event.motion.yrel = static_cast<Sint16>(yrel);
    return event;
}

inline SDL_Event buttonEvent(Uint8 type, Uint8 button, int x, int y) {
    SDL_Event event{};
    event.type = type;
    event.button.type = type;
    event.button.button = button;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = static_cast<Uint16>(x);
    event.button.y = static_cast<Uint16>(y);
    return event;
}

// The window's close request.
inline SDL_Event quitEvent() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    return event;
}
