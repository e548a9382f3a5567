// block_memory_windows.cpp -- point blocks from VirtualAlloc (large pages need a privilege no user has
// by default, so the blocks are plain pages).
#include "block_memory.h"

#include <new>

#include <windows.h>

unsigned char* mapBlock(std::size_t size) {
    void* block = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!block) throw std::bad_alloc();
    return static_cast<unsigned char*>(block);
}

void unmapBlock(unsigned char* block, std::size_t) { VirtualFree(block, 0, MEM_RELEASE); }
