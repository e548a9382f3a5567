// block_memory.h -- fresh memory for the converter's point blocks, straight from the operating system.
#pragma once

#include <cstddef>

// size bytes of fresh memory, aligned to size where the system can back it with huge pages; throws
// std::bad_alloc when there is none.
unsigned char* mapBlock(std::size_t size);
void unmapBlock(unsigned char* block, std::size_t size);
