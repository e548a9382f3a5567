// profile_outline.h -- the converter's list of points, up one side of the profile and down the other,
// kept in chunks of fixed capacity so that no point is ever copied or moved while the list grows.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "scan_info_reader.h"

// Memory for points, handed out in 64 KiB chunks taken in turn from 2 MiB blocks that the kernel may back
// with huge pages. Here a fresh 4 KiB page costs about 20 us to fault in, so 88 MB of points cost more
// than reading, converting and writing them; a 2 MiB page costs one fault. The chunks of both curves come
// from the same blocks in the order they are needed, so only the last block is ever partly used; the
// threads that read a file in parts share the blocks too, taking their chunks in turn.
class ChunkArena {
public:
    static constexpr std::size_t kChunkBytes = std::size_t{1} << 16;
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 21;

    // A new chunk (or one given back); its memory is touched only when points are written into it. Any
    // thread may call it. Throws std::bad_alloc.
    void* takeChunk();
    // Chunks whose points are no longer wanted, for the next takeChunk calls.
    void giveBack(const std::vector<void*>& chunks);

private:
    struct Unmap {
        void operator()(unsigned char* block) const;
    };
    std::mutex mutex_;  // guards what follows
    std::vector<std::unique_ptr<unsigned char, Unmap>> blocks_;
    std::size_t usedInLastBlock_ = kBlockBytes;
    std::vector<void*> givenBack_;
};

// Points in arrival order, in chunks from an arena; a chunk, once taken, is never moved or copied.
class PointChunks {
public:
    static constexpr std::size_t kChunkPoints = ChunkArena::kChunkBytes / sizeof(ProfilePoint);

    void push_back(const ProfilePoint& point, ChunkArena& arena) {
        if (size_ % kChunkPoints == 0) chunks_.push_back(static_cast<ProfilePoint*>(arena.takeChunk()));
        new (chunks_.back() + size_ % kChunkPoints) ProfilePoint(point);
        ++size_;
    }
    std::size_t size() const { return size_; }
    const ProfilePoint& operator[](std::size_t i) const { return chunks_[i / kChunkPoints][i % kChunkPoints]; }

    // The points as runs of neighbours in memory: chunk i holds chunkSize(i) points from chunk(i).
    std::size_t chunkCount() const { return chunks_.size(); }
    const ProfilePoint* chunk(std::size_t i) const { return chunks_[i]; }
    std::size_t chunkSize(std::size_t i) const {
        return i + 1 < chunks_.size() ? kChunkPoints : size_ - i * kChunkPoints;
    }

    // Forgets every point and gives the chunks back to the arena they came from.
    void releaseTo(ChunkArena& arena) {
        arena.giveBack(std::vector<void*>(chunks_.begin(), chunks_.end()));
        chunks_.clear();
        size_ = 0;
    }

private:
    std::vector<ProfilePoint*> chunks_;
    std::size_t size_ = 0;
};

// The points one stretch of the file gave, each side in file order (stretches are read at the same
// time, on threads of their own, from one arena).
struct OutlinePart {
    ChunkArena* arena = nullptr;
    PointChunks up;    // curve 0
    PointChunks down;  // curve 1

    // Forgets every point.
    void clear() {
        up.releaseTo(*arena);
        down.releaseTo(*arena);
    }
};

// The points of curve 0 in file order, then those of curve 1 in reverse file order. Both curves arrive
// interleaved, line by line, so each side is kept as it arrives and the way down is read backwards. The
// file may be read in parts, stretch after stretch: the way up is part 0's up, then part 1's, ...; the
// way down part 0's down, then part 1's, ..., read backwards.
class ProfileOutline {
public:
    // Appends point to the way up, which comes before the whole way down.
    void pushUp(const ProfilePoint& point) { lastPart().up.push_back(point, *lastPart().arena); }
    // Puts point at the start of the way down, before the points of the way down so far.
    void pushDown(const ProfilePoint& point) { lastPart().down.push_back(point, *lastPart().arena); }

    // Makes the outline count parts, all empty, for reading a file in as many stretches.
    void startParts(int count);
    // Forgets every part from count on.
    void keepParts(int count);
    std::size_t partCount() const { return parts_.size(); }
    OutlinePart& part(std::size_t i) { return *parts_[i]; }
    const OutlinePart& part(std::size_t i) const { return *parts_[i]; }

    std::size_t size() const { return upSize() + downSize(); }
    bool empty() const { return size() == 0; }
    const ProfilePoint& operator[](std::size_t i) const;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ProfilePoint;
        using difference_type = std::ptrdiff_t;
        using pointer = const ProfilePoint*;
        using reference = const ProfilePoint&;
        const_iterator(const ProfileOutline* outline, std::size_t i) : outline_(outline), i_(i) {}
        reference operator*() const { return (*outline_)[i_]; }
        pointer operator->() const { return &(*outline_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++i_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return i_ == other.i_; }
        bool operator!=(const const_iterator& other) const { return i_ != other.i_; }

    private:
        const ProfileOutline* outline_;
        std::size_t i_;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

private:
    OutlinePart& lastPart() {
        if (parts_.empty()) startParts(1);
        return *parts_.back();
    }
    std::size_t upSize() const;
    std::size_t downSize() const;

    std::unique_ptr<ChunkArena> arena_;  // behind a pointer: a moved outline keeps its parts' arena
    std::vector<std::unique_ptr<OutlinePart>> parts_;
};
