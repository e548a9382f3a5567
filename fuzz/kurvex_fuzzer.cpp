// kurvex_fuzzer.cpp -- any bytes through the whole converter, reader and writer: the point list's count
// line counts its point lines, and every line is what printf's own formats make of the point; the same
// bytes read in stretches give the same points, part after part.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kurvex.h"

namespace {

// A borrowed view of the input: ByteFile keeps only an untyped pointer to it, so it must stay
// alive until the read ends.
struct Bytes {
    const std::uint8_t* data;
    std::size_t size;
};

// Copies what is left from offset, at most size bytes, and returns that count: 4 bytes asked at
// offset 8 of 10 give 2, and an offset at or past the end gives 0.
long long readAt(const void* file, long long offset, unsigned char* into, std::size_t size) {
    const Bytes& bytes = *static_cast<const Bytes*>(file);
    if (offset >= static_cast<long long>(bytes.size)) return 0;
    // The test above keeps this subtraction from wrapping below zero.
    const std::size_t n = std::min(size, bytes.size - static_cast<std::size_t>(offset));
    std::memcpy(into, bytes.data + offset, n);
    return static_cast<long long>(n);
}

// Curve 0 goes to up and any other index to down; the points take their storage from the part's
// own arena.
void keepInPart(void* part, int curve, const ProfilePoint& point) {
    OutlinePart& into = *static_cast<OutlinePart*>(part);
    (curve == 0 ? into.up : into.down).push_back(point, *into.arena);
}

void dropPart(void* part) { static_cast<OutlinePart*>(part)->clear(); }

// The bytes in 1 to 6 stretches, on the calling thread, as the converter reads a large file.
bool readInParts(const std::uint8_t* data, std::size_t size, ProfileOutline& outline) {
    const Bytes bytes{data, size};
    ByteFile file;
    file.readAt = readAt;
    file.file = &bytes;
    file.size = static_cast<long long>(size);
    // Taken from the size alone, so an input splits the same way on each run: 13 bytes give 1 + 13
    // % 6 = 2 parts.
    const int count = 1 + static_cast<int>(size % 6);
    outline.startParts(count);
    std::vector<void*> contexts;
    // The reader gets the parts' addresses, so startParts has to come first and the parts must
    // stay where they are until the read is over.
    for (int k = 0; k < count; ++k) contexts.push_back(&outline.part(static_cast<std::size_t>(k)));
    ScanInfoParts parts;
    parts.keep = keepInPart;
    parts.drop = dropPart;
    parts.contexts = contexts.data();
    parts.count = count;
    parts.shortestStretch = 1;
    int kept = 0;
    const bool accepted = readScanInfoPointsInParts(file, "fuzz input", parts, false, kept);
    FUZZ_CHECK(kept >= 1 && kept <= count);
    for (int k = kept; k < count; ++k) FUZZ_CHECK(outline.part(static_cast<std::size_t>(k)).up.size() == 0);
    outline.keepParts(kept);
    return accepted;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* input = streamOver(data, size);
    FUZZ_CHECK(input != nullptr);
    ProfileOutline outline;
    const bool accepted = readScanInfoStream(input, "fuzz input", outline);
    std::fclose(input);
    ProfileOutline inParts;
    // Compared before the early return, so that a refusal has to be the same on both roads too.
    FUZZ_CHECK(readInParts(data, size, inParts) == accepted);
    if (!accepted) return 0;
    FUZZ_CHECK(inParts.size() == outline.size());
    // Bits rather than values: 0.0 and -0.0 count as different, and a NaN can equal itself.
    for (std::size_t i = 0; i < outline.size(); ++i)
        FUZZ_CHECK(bitsOf(inParts[i].x) == bitsOf(outline[i].x) && bitsOf(inParts[i].y) == bitsOf(outline[i].y));

    char* written = nullptr;
    std::size_t writtenSize = 0;
    // The buffer and its size are final only once the stream is closed; the buffer is then ours to
    // free.
    std::FILE* output = open_memstream(&written, &writtenSize);
    FUZZ_CHECK(output != nullptr);
    FUZZ_CHECK(writePointListStream(output, outline));
    FUZZ_CHECK(std::fclose(output) == 0);
    const std::string list(written, writtenSize);
    std::free(written);

    // The count line, then one line per point.
    const std::size_t countEnd = list.find(",\n");
    FUZZ_CHECK(countEnd != std::string::npos);
    const std::size_t count = std::strtoul(list.substr(0, countEnd).c_str(), nullptr, 10);
    std::size_t lines = 0;
    for (char c : list) lines += c == '\n';
    // Three points make four newlines, one of them the count line's.
    FUZZ_CHECK(count == outline.size() && lines == count + 1);

    std::string expected = std::to_string(outline.size()) + ",\n";
    // The longest double takes 315 characters in this format (sign, 309 digits, point, 4
    // decimals), so a line needs at most 636 and length is never a truncated one's.
    char line[1024];
    for (std::size_t i = 0; i < outline.size(); ++i) {
        int length = std::snprintf(line, sizeof line, "<%.4lf, %.4lf>%s\n", outline[i].x, outline[i].y,
                                   i + 1 < outline.size() ? "," : "");
        expected.append(line, static_cast<std::size_t>(length));
    }
    FUZZ_CHECK(list == expected);
    return 0;
}
