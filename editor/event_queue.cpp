// event_queue.cpp -- the editor's own unbounded event queue behind SDL's event filter.
#include "event_queue.h"

#include <new>

PendingEvents pendingEvents;

namespace {

// Called by SDL for each event before it would enter SDL's own queue, on the thread that pumps events
// (the editor's only one). Returning 0 keeps it out of SDL's queue.
int SDLCALL keepEvent(const SDL_Event* event) {
    try {
        pendingEvents.events.push_back(*event);
        return 0;
    } catch (const std::bad_alloc&) {
        // No exception may cross SDL's C frames; SDL keeps this one itself, as it would without us.
        return 1;
    }
}

bool takeKept(SDL_Event& event) {
    if (pendingEvents.events.empty()) return false;
    event = pendingEvents.events.front();
    pendingEvents.events.pop_front();
    return true;
}

}  // namespace

void keepEveryEvent() { SDL_SetEventFilter(keepEvent); }

bool nextEvent(SDL_Event& event) {
    // What SDL holds itself came by another way (pushed, or kept by SDL when ours could not grow) and is
    // taken first, without pumping, so that nothing overtakes it.
    if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_ALLEVENTS) == 1) return true;
    if (takeKept(event)) return true;
    // Pumping runs the filter over everything the display sent meanwhile.
    SDL_PumpEvents();
    if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_ALLEVENTS) == 1) return true;
    return takeKept(event);
}
