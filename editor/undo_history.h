// undo_history.h -- the document changes that Ctrl+Z takes back and Ctrl+Y makes again, each kept as
// what it takes to reverse it, never as a copy of the document.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "document.h"

// Memory the history may hold before its oldest changes are dropped, in bytes (256 MiB). A point change
// takes about 150 bytes, so this is over a million edits; an F12 keeps what it cleared, and a document of
// ten million points (160 MB) still fits.
constexpr std::size_t kDefaultHistoryLimitBytes = std::size_t{256} << 20;

enum class ChangeKind : unsigned char {
    AddPoint,        // a left press on empty space, with the drag that follows it
    DeletePoint,     // a right press or release on a point
    MovePoint,       // a drag of an existing point, from the press to the release
    NewSpline,       // F1
    PlaceScanline,   // a left release in line mode
    ClearScanlines,  // F11
    ClearAll,        // F12
};

// One change of the document, recorded by what reverses it and what makes it again.
struct Change {
    ChangeKind kind = ChangeKind::AddPoint;
    int spline = -1;        // point changes: the spline of the point
    int point = -1;         // and the point's index there: where it was added, removed or moved
    ControlPoint from;      // addition: the point as created; deletion: the point removed; move: its start
    ControlPoint to;        // addition, move: where the point ended up
    int currentSpline = 0;  // F1, F12: the current spline before the change
    double height = 0.0;    // a placed scanline
    // An addition to a spline that is out of height order re-sorts it; reordered holds the points of the
    // old order, from index reorderFrom on, that the sort moved. Empty when it only made room for the point.
    int reorderFrom = 0;
    std::vector<ControlPoint> reordered;
    SplineList splines;      // F12: the splines it removed (moved here, not copied)
    ScanlineList scanlines;  // F11 and F12: the scanlines they removed
};

struct UndoHistory {
    std::deque<Change> changes;  // oldest first
    std::size_t done = 0;        // changes[0, done) can be undone, changes[done, end) made again
    std::size_t bytes = 0;       // memory the changes hold, as changeBytes counts it
    std::size_t limitBytes = kDefaultHistoryLimitBytes;
    // The drag in progress: an addition or a move, recorded as one change when the drag ends.
    bool dragging = false;
    Change drag;
};

// Where addPointByHeight put the point, and whether its record was filled in.
struct Addition {
    int index = -1;
    bool recorded = false;
};

// Memory a change holds: the record itself and the storage of what it keeps.
std::size_t changeBytes(const Change& change);
// True when the two points are the same bits (so -0.0 is not 0.0, and a NaN equals its own copy).
bool sameBits(const ControlPoint& a, const ControlPoint& b);

// Adds point to spline where a stable sort of the spline by lessByY, with the point appended, puts it,
// and returns that place. With a record, also notes there what undoing the addition needs (point,
// reorderFrom, reordered); when there is no memory for that, the point is added all the same and the
// result says it was not recorded. Throws std::bad_alloc only when the spline cannot grow, and then
// leaves it as it was.
Addition addPointByHeight(ControlSpline& spline, const ControlPoint& point, Change* record);

// Records change as the newest done one: drops what could have been made again, then the oldest changes
// while the history holds more than its limit (the new one too, if it alone is larger). Returns false
// when there is no memory to record it: the history is then emptied, since its changes no longer lead
// to the document, and change is left as it was.
bool recordChange(UndoHistory& history, Change&& change);
// Empties the history and releases its memory; a drag in progress stays.
void forgetChanges(UndoHistory& history);

// Takes back the newest done change, and makes the current spline the one it was in. False when there is
// none. Throws std::bad_alloc when the document cannot grow back; document and history stay as they were.
bool undoChange(UndoHistory& history, SplineList& splines, ScanlineList& scanlines, int& currentSpline);
// Makes the oldest undone change again, likewise.
bool redoChange(UndoHistory& history, SplineList& splines, ScanlineList& scanlines, int& currentSpline);
