// profile_outline.cpp -- the blocks behind the converter's point chunks.
#include "profile_outline.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace {

// kBlockBytes of fresh memory aligned to kBlockBytes, the alignment a huge page needs: twice the size is
// mapped and the ends outside the aligned block are given back at once.
unsigned char* mapAlignedBlock() {
    constexpr std::size_t size = ChunkArena::kBlockBytes;
    void* mapped = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto* first = static_cast<unsigned char*>(mapped);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(first);
    unsigned char* block = first + ((size - address % size) % size);
    if (block != first) munmap(first, static_cast<std::size_t>(block - first));
    munmap(block + size, static_cast<std::size_t>(first + 2 * size - (block + size)));
    // Only advice: where huge pages are off or none is free, the block fills with ordinary pages.
    madvise(block, size, MADV_HUGEPAGE);
    return block;
}

}  // namespace

void ChunkArena::Unmap::operator()(unsigned char* block) const { munmap(block, kBlockBytes); }

void* ChunkArena::takeChunk() {
    if (usedInLastBlock_ == kBlockBytes) {
        blocks_.emplace_back(mapAlignedBlock());
        usedInLastBlock_ = 0;
    }
    void* chunk = blocks_.back().get() + usedInLastBlock_;
    usedInLastBlock_ += kChunkBytes;
    return chunk;
}
