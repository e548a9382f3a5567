// profile_outline.cpp -- the blocks behind the converter's point chunks.
#include "profile_outline.h"

#include "block_memory.h"

// Hands out chunks from the newest block and unmaps whole blocks when their owner goes.
void ChunkArena::Unmap::operator()(unsigned char* block) const { unmapBlock(block, kBlockBytes); }

void* ChunkArena::takeChunk() {
    // True before any block exists, then after every 32 chunks (2 MiB / 64 KiB).
    if (usedInLastBlock_ == kBlockBytes) {
        blocks_.emplace_back(mapBlock(kBlockBytes));
        usedInLastBlock_ = 0;
    }
    void* chunk = blocks_.back().get() + usedInLastBlock_;
    usedInLastBlock_ += kChunkBytes;
    return chunk;
}
