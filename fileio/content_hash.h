// content_hash.h -- a streamed 64-bit hash of a file's bytes, to tell whether someone changed them.
// Not for security: it guards against a stale document overwriting newer bytes, not against an attacker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct ContentHash {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::uint64_t length = 0;    // bytes added so far
    unsigned char pending[8]{};  // the start of a word a later chunk completes
    unsigned pendingCount = 0;
};

inline std::uint64_t mixWord(std::uint64_t state, std::uint64_t word) {
    word *= 0x87C37B91114253D5ull;
    word = (word << 31) | (word >> 33);
    word *= 0x4CF5AD432745937Full;
    state ^= word;
    state = (state << 27) | (state >> 37);
    return state * 5 + 0x52DCE729;
}

inline void addToHash(ContentHash& hash, const void* data, std::size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    hash.length += size;
    while (size > 0 && hash.pendingCount > 0) {
        hash.pending[hash.pendingCount++] = *bytes++;
        --size;
        if (hash.pendingCount == 8) {
            std::uint64_t word;
            std::memcpy(&word, hash.pending, 8);
            hash.state = mixWord(hash.state, word);
            hash.pendingCount = 0;
        }
    }
    for (; size >= 8; size -= 8, bytes += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        hash.state = mixWord(hash.state, word);
    }
    for (; size > 0; --size) hash.pending[hash.pendingCount++] = *bytes++;
}

inline std::uint64_t hashValue(const ContentHash& hash) {
    std::uint64_t word = 0;
    std::memcpy(&word, hash.pending, hash.pendingCount);
    std::uint64_t state = mixWord(mixWord(hash.state, word), hash.length);
    state ^= state >> 33;
    state *= 0xFF51AFD7ED558CCDull;
    state ^= state >> 33;
    return state;
}
