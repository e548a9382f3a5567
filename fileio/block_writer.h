// block_writer.h -- bytes gathered in large blocks and handed to a stream with one fwrite each, for the
// writers whose files are mostly numbers: printf's own conversions, or one fwrite per number, would take
// most of their time.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

struct BlockWriter {
    static constexpr std::size_t kBlockSize = std::size_t{1} << 16;

    std::FILE* output;
    // Not zeroed: every byte is written before it is read. Room for one more piece past a full block.
    std::unique_ptr<char[]> bytes;
    char* next;           // where the next byte goes
    bool written = true;  // false from the first failed write on; the rest is not worth making

    // longestPiece: the most bytes put between two calls of pieceDone.
    BlockWriter(std::FILE* stream, std::size_t longestPiece)
        : output(stream), bytes(new char[kBlockSize + longestPiece]), next(bytes.get()) {}

    // After each piece (a line, a triangle): hands the block on once it is full.
    void pieceDone() {
        if (next - bytes.get() >= static_cast<std::ptrdiff_t>(kBlockSize)) flush();
    }
    // Hands on what is gathered; false once any write has failed.
    bool flush() {
        const std::size_t size = static_cast<std::size_t>(next - bytes.get());
        if (written && std::fwrite(bytes.get(), 1, size, output) != size) written = false;
        next = bytes.get();
        return written;
    }
    void put(const void* data, std::size_t size) {
        std::memcpy(next, data, size);
        next += size;
    }
};
