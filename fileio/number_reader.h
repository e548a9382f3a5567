// number_reader.h -- whitespace-separated numbers from a stream, taken exactly as fscanf's "%lf" and "%d"
// take them, but read in large blocks so that a file of hundreds of megabytes costs little more than its bytes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <vector>

// A file of known size that any thread may read at any offset, for reading it in parts at once.
struct ByteFile {
    // Up to size bytes at offset into `into`: how many (0 at the end), or -1 when the read failed.
    long long (*readAt)(const void* file, long long offset, unsigned char* into, std::size_t size) = nullptr;
    const void* file = nullptr;
    long long size = 0;  // bytes when the reading began; the file may shrink or grow meanwhile
};

// A FILE* (or a ByteFile from a given offset) read a block at a time and handed out byte by byte.
struct ByteSource {
    std::FILE* file = nullptr;
    const ByteFile* byteFile = nullptr;  // read instead of file when set
    std::vector<unsigned char> block;    // one byte longer than a block: a 0 always follows the valid bytes
    std::size_t next = 0;                // index in block of the next byte not yet taken
    std::size_t end = 0;                 // number of valid bytes in block
    long long blockStart = 0;            // offset in the stream of block[0]
    bool exhausted = false;              // the stream has given its last byte, or failed
    bool readFailed = false;             // the stream reported an error (not merely its end)
};

constexpr std::size_t kDefaultBlockSize = std::size_t{1} << 17;

ByteSource makeByteSource(std::FILE* file, std::size_t blockSize = kDefaultBlockSize);

// The bytes of file from offset on.
ByteSource makeByteSource(const ByteFile& file, long long offset, std::size_t blockSize = kDefaultBlockSize);

// Loads the next block; false at the end of the stream or on a read error.
bool refillByteSource(ByteSource& source);

// The next byte without taking it, or EOF.
inline int peekByte(ByteSource& source) {
    if (source.next == source.end && !refillByteSource(source)) return EOF;
    return source.block[source.next];
}

// Takes the byte that peekByte has just shown.
inline void takeByte(ByteSource& source) { ++source.next; }

// How many bytes of the stream have been taken: where fscanf's stream would stand now.
inline long long bytesTaken(const ByteSource& source) {
    return source.blockStart + static_cast<long long>(source.next);
}

// Takes the spaces (as isspace knows them in the C locale) before the next byte that is not one, and
// returns that byte or EOF.
int skipSpaces(ByteSource& source);

enum class NumberScan {
    Converted,   // the number was read and stored
    NoNumber,    // end of input, or bytes that are not a number of this kind
    OutOfRange,  // a well-formed integer that does not fit an int: all its digits are taken and the
                 // value is INT_MAX or INT_MIN, whichever lies on its side
};

// Reads like fscanf "%lf": leaves the stream where fscanf leaves it and stores the same bits
// (nan, -nan, inf, infinity, hex floats, a leading '+', an exponent with nothing behind it).
NumberScan scanDouble(ByteSource& source, double& value);

// Reads like fscanf "%d", except that a number outside the range of int saturates (and says so)
// instead of wrapping.
NumberScan scanInt(ByteSource& source, int& value);
