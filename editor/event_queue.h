// event_queue.h -- every event SDL delivers, kept in the order it came in a queue of the editor's own, so
// that none is lost while the editor is busy.
#pragma once

#include <SDL.h>

#include <deque>

// SDL 1.2 keeps at most 128 events and drops the rest: after a long F5, F6 or F7, the display's backlog
// of motions would crowd out the button release or the key that followed them. SDL's event filter
// hands each event here as SDL takes it from the display, so SDL's own queue never fills.
// The filter is a plain function with no context of its own (SDL 1.2 gives it none), so the queue is
// a global of its own beside editorState; like it, it belongs to the editor's only thread, and a test
// restores its start with `pendingEvents = PendingEvents{};`.
struct PendingEvents {
    std::deque<SDL_Event> events;  // oldest first
};

extern PendingEvents pendingEvents;

// Installs the filter; from then on SDL passes every event it takes from the display to pendingEvents.
// Once SDL is initialised, before the window opens.
void keepEveryEvent();
// The next event: anything SDL holds itself first (events pushed with SDL_PushEvent skip the filter),
// then what the filter kept. Pumps the display when nothing is waiting. False when nothing is.
bool nextEvent(SDL_Event& event);
