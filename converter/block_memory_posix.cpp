// block_memory_posix.cpp -- point blocks from mmap, aligned for a huge page.
#include "block_memory.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>

// Twice the size is mapped and the ends outside the aligned block are given back at once.
unsigned char* mapBlock(std::size_t size) {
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

void unmapBlock(unsigned char* block, std::size_t size) { munmap(block, size); }
