// profile_outline.cpp -- the blocks behind the converter's point chunks, and the outline across its parts.
#include "profile_outline.h"

#include <cassert>

#include "block_memory.h"

void ChunkArena::Unmap::operator()(unsigned char* block) const { unmapBlock(block, kBlockBytes); }

void* ChunkArena::takeChunk() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Given-back chunks go out first, the last one returned soonest, so a new block is mapped only
    // when none is left.
    if (!givenBack_.empty()) {
        void* chunk = givenBack_.back();
        givenBack_.pop_back();
        return chunk;
    }
    // The count starts at kBlockBytes, so the first call maps a block although blocks_ is empty. A
    // block holds exactly 32 chunks (2 MiB / 64 KiB), so equality is enough to see it full.
    if (usedInLastBlock_ == kBlockBytes) {
        // If this throws, the count still says full and the next call tries again.
        blocks_.emplace_back(mapBlock(kBlockBytes));
        usedInLastBlock_ = 0;
    }
    void* chunk = blocks_.back().get() + usedInLastBlock_;
    usedInLastBlock_ += kChunkBytes;
    return chunk;
}

void ChunkArena::giveBack(const std::vector<void*>& chunks) {
    std::lock_guard<std::mutex> lock(mutex_);
    givenBack_.insert(givenBack_.end(), chunks.begin(), chunks.end());
}

void ProfileOutline::startParts(int count) {
    // Parts point into the arena's blocks, which are unmapped with it, so they go first.
    parts_.clear();
    arena_.reset(new ChunkArena);
    for (int i = 0; i < count; ++i) {
        parts_.emplace_back(new OutlinePart);
        parts_.back()->arena = arena_.get();
    }
}

void ProfileOutline::keepParts(int count) {
    // Destroying a part does not return its chunks, so clear() does that before resize. count must
    // not exceed partCount(), or resize would add null parts.
    for (std::size_t i = static_cast<std::size_t>(count); i < parts_.size(); ++i) parts_[i]->clear();
    parts_.resize(static_cast<std::size_t>(count));
}

std::size_t ProfileOutline::upSize() const {
    std::size_t size = 0;
    for (const auto& part : parts_) size += part->up.size();
    return size;
}

std::size_t ProfileOutline::downSize() const {
    std::size_t size = 0;
    for (const auto& part : parts_) size += part->down.size();
    return size;
}

// With ups of 3 and 2 points and downs of 4 and 1, i = 6 leaves 1 after the ups; part 1's down
// takes that to 0, giving part 0's down[3].
const ProfilePoint& ProfileOutline::operator[](std::size_t i) const {
    for (const auto& part : parts_) {
        if (i < part->up.size()) return part->up[i];
        i -= part->up.size();
    }
    // i counts from the end of the way down in file order.
    std::size_t fromEnd = i;
    for (auto part = parts_.rbegin(); part != parts_.rend(); ++part) {
        const PointChunks& down = (*part)->down;
        if (fromEnd < down.size()) return down[down.size() - 1 - fromEnd];
        fromEnd -= down.size();
    }
    assert(false && "a point past the outline's end");
    return parts_.back()->up[0];
}
