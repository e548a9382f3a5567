// undo_history.cpp -- recording document changes, taking them back and making them again.
#include "undo_history.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "input.h"

namespace {

std::size_t splineListBytes(const SplineList& splines) {
    std::size_t bytes = splines.capacity() * sizeof(ControlSpline);
    for (const ControlSpline& spline : splines) bytes += spline.capacity() * sizeof(ControlPoint);
    return bytes;
}

// A spline that a stable sort by height would leave as it is, so that an added point only needs its
// place. NaN heights compare false both ways, which no sort is bound to respect: such a spline takes
// the full sort.
bool inHeightOrder(const ControlSpline& spline) {
    if (spline.size() == 1) return !std::isnan(spline[0].y);
    // One comparison a pair: <= is false where either height is NaN, as where the two are out of order.
    for (std::size_t i = 1; i < spline.size(); ++i)
        if (!(spline[i - 1].y <= spline[i].y)) return false;
    return true;
}

// Keeps the history within its limit, oldest done changes first; the changes that could be made again
// go only once no done one is left, from the newest end.
void keepWithinLimit(UndoHistory& history) {
    while (history.bytes > history.limitBytes && !history.changes.empty()) {
        if (history.done > 0) {
            history.bytes -= changeBytes(history.changes.front());
            history.changes.pop_front();
            --history.done;
        } else {
            history.bytes -= changeBytes(history.changes.back());
            history.changes.pop_back();
        }
    }
}

ControlSpline& splineOf(SplineList& splines, const Change& change) {
    assert(change.spline >= 0 && static_cast<std::size_t>(change.spline) < splines.size() &&
           "a recorded change names a spline of the document it leads to");
    return splines[change.spline];
}

void undo(Change& change, SplineList& splines, ScanlineList& scanlines, int& currentSpline) {
    switch (change.kind) {
        case ChangeKind::AddPoint: {
            ControlSpline& spline = splineOf(splines, change);
            assert(static_cast<std::size_t>(change.point) < spline.size() && "the added point is still there");
            spline.erase(spline.begin() + change.point);
            std::copy(change.reordered.begin(), change.reordered.end(), spline.begin() + change.reorderFrom);
            currentSpline = change.spline;
            break;
        }
        case ChangeKind::DeletePoint: {
            ControlSpline& spline = splineOf(splines, change);
            spline.insert(spline.begin() + change.point, change.from);
            currentSpline = change.spline;
            break;
        }
        case ChangeKind::MovePoint:
            assert(static_cast<std::size_t>(change.point) < splineOf(splines, change).size() &&
                   "the moved point is there");
            splineOf(splines, change)[change.point] = change.from;
            currentSpline = change.spline;
            break;
        case ChangeKind::NewSpline:
            assert(!splines.empty() && splines.back().empty() && "the new spline is last and empty again");
            splines.pop_back();
            currentSpline = change.currentSpline;
            break;
        case ChangeKind::PlaceScanline:
            assert(!scanlines.empty() && "the placed scanline is the last one");
            scanlines.pop_back();
            break;
        case ChangeKind::ClearScanlines:
            assert(scanlines.empty() && "the scanlines are still cleared");
            scanlines.swap(change.scanlines);
            ScanlineList().swap(change.scanlines);
            break;
        case ChangeKind::ClearAll:
            assert(splines.size() == 1 && splines[0].empty() && scanlines.empty() && "the document is still cleared");
            splines.swap(change.splines);
            SplineList().swap(change.splines);
            scanlines.swap(change.scanlines);
            ScanlineList().swap(change.scanlines);
            currentSpline = change.currentSpline;
            break;
    }
}

void redo(Change& change, SplineList& splines, ScanlineList& scanlines, int& currentSpline) {
    switch (change.kind) {
        case ChangeKind::AddPoint: {
            ControlSpline& spline = splineOf(splines, change);
            // The spline is as it was when the point was first added, and the sort gives the same order.
            Addition added = addPointByHeight(spline, change.from, nullptr);
            assert(added.index == change.point && "the point goes back to the same place");
            spline[added.index] = change.to;
            currentSpline = change.spline;
            break;
        }
        case ChangeKind::DeletePoint: {
            ControlSpline& spline = splineOf(splines, change);
            spline.erase(spline.begin() + change.point);
            currentSpline = change.spline;
            break;
        }
        case ChangeKind::MovePoint:
            splineOf(splines, change)[change.point] = change.to;
            currentSpline = change.spline;
            break;
        case ChangeKind::NewSpline:
            splines.emplace_back();
            currentSpline = static_cast<int>(splines.size()) - 1;
            break;
        case ChangeKind::PlaceScanline:
            scanlines.push_back(change.height);
            break;
        case ChangeKind::ClearScanlines:
            change.scanlines.swap(scanlines);
            break;
        case ChangeKind::ClearAll: {
            SplineList cleared(1);  // first, so that running out of memory here changes nothing
            change.splines.swap(splines);
            splines.swap(cleared);
            change.scanlines.swap(scanlines);
            currentSpline = 0;
            break;
        }
    }
}

}  // namespace

std::size_t changeBytes(const Change& change) {
    return sizeof(Change) + change.reordered.capacity() * sizeof(ControlPoint) + splineListBytes(change.splines) +
           change.scanlines.capacity() * sizeof(double);
}

bool sameBits(const ControlPoint& a, const ControlPoint& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Addition addPointByHeight(ControlSpline& spline, const ControlPoint& point, Change* record) {
    Addition added;
    if (inHeightOrder(spline)) {
        // Equal heights keep their order and the appended point comes last among them: its place is
        // the upper bound, and nothing else moves.
        auto place = std::upper_bound(spline.begin(), spline.end(), point, lessByY);
        added.index = static_cast<int>(place - spline.begin());
        spline.insert(place, point);
        if (record) {
            record->point = added.index;
            record->reorderFrom = 0;
            record->reordered.clear();
            added.recorded = true;
        }
        return added;
    }
    // Out of order (a drag went past a neighbour, or the file came so): the whole spline is sorted. The
    // old order is needed only where the sort changed it.
    std::vector<ControlPoint> before;
    bool keepOrder = record != nullptr;
    if (keepOrder) {
        try {
            before = spline;
        } catch (const std::bad_alloc&) {
            keepOrder = false;
        }
    }
    spline.push_back(point);
    // A stable sort: under NaN heights lessByY is no strict weak order, and std::sort may then run past
    // the ends, while insertion and merge never do.
    std::stable_sort(spline.begin(), spline.end(), lessByY);
    // Among points of the same bits the appended one ends last.
    for (std::size_t i = spline.size(); i-- > 0;) {
        if (sameBits(spline[i], point)) {
            added.index = static_cast<int>(i);
            break;
        }
    }
    assert(added.index >= 0 && "the sorted spline holds the added point");
    if (!keepOrder) return added;
    // The sorted spline without the new point, against the old order: the first and last place they differ.
    auto sortedAt = [&](std::size_t i) -> const ControlPoint& {
        return spline[i < static_cast<std::size_t>(added.index) ? i : i + 1];
    };
    std::size_t first = 0;
    while (first < before.size() && sameBits(sortedAt(first), before[first])) ++first;
    std::size_t last = before.size();
    while (last > first && sameBits(sortedAt(last - 1), before[last - 1])) --last;
    try {
        record->reordered.assign(before.begin() + static_cast<std::ptrdiff_t>(first),
                                 before.begin() + static_cast<std::ptrdiff_t>(last));
    } catch (const std::bad_alloc&) {
        return added;
    }
    record->point = added.index;
    record->reorderFrom = static_cast<int>(first);
    added.recorded = true;
    return added;
}

bool recordChange(UndoHistory& history, Change&& change) {
    try {
        while (history.changes.size() > history.done) {
            history.bytes -= changeBytes(history.changes.back());
            history.changes.pop_back();
        }
        const std::size_t bytes = changeBytes(change);
        history.changes.push_back(std::move(change));
        ++history.done;
        history.bytes += bytes;
        keepWithinLimit(history);
        return true;
    } catch (const std::bad_alloc&) {
        forgetChanges(history);
        return false;
    }
}

void forgetChanges(UndoHistory& history) {
    // clear, not a swap with a new deque: a new deque allocates, and this runs when memory has run out.
    history.changes.clear();
    history.done = 0;
    history.bytes = 0;
}

bool undoChange(UndoHistory& history, SplineList& splines, ScanlineList& scanlines, int& currentSpline) {
    if (history.done == 0) return false;
    Change& change = history.changes[history.done - 1];
    const std::size_t bytesBefore = changeBytes(change);
    undo(change, splines, scanlines, currentSpline);
    --history.done;
    history.bytes = history.bytes - bytesBefore + changeBytes(change);
    return true;
}

bool redoChange(UndoHistory& history, SplineList& splines, ScanlineList& scanlines, int& currentSpline) {
    if (history.done == history.changes.size()) return false;
    Change& change = history.changes[history.done];
    const std::size_t bytesBefore = changeBytes(change);
    redo(change, splines, scanlines, currentSpline);
    ++history.done;
    history.bytes = history.bytes - bytesBefore + changeBytes(change);
    keepWithinLimit(history);
    return true;
}
