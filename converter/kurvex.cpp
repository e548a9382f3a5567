// kurvex.cpp -- scan-info in, POV-Ray point list out.
#include "kurvex.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "file_layer.h"

namespace {

// "%.4lf" of the largest double has 309 digits before the point; a point line holds two such numbers.
constexpr std::size_t kLongestNumber = 330;
constexpr std::size_t kLongestPointLine = 2 * kLongestNumber + 8;
constexpr std::size_t kOutputBlockSize = std::size_t{1} << 16;

// The exact value times 10^4, rounded half to even as printf rounds under the default rounding mode;
// false when the value lies outside what the integer arithmetic below covers (|value| >= 2^46).
__extension__ using Wide = unsigned __int128;
bool scaledByTenThousand(double value, std::uint64_t& scaled) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biasedExponent = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    if (biasedExponent != 0) mantissa |= std::uint64_t{1} << 52;
    // value = mantissa * 2^-shift
    const int shift = 1075 - (biasedExponent != 0 ? biasedExponent : 1);
    if (shift < 7) return false;  // 2^46 and up, nan and inf: left to to_chars
    if (shift > 120) {            // below 2^-67: mantissa * 10^4 < 2^67 lies under half of 2^shift
        scaled = 0;
        return true;
    }
    const Wide product = Wide{mantissa} * 10000u;
    const std::uint64_t quotient = static_cast<std::uint64_t>(product >> shift);
    const Wide remainder = product & ((Wide{1} << shift) - 1);
    const Wide half = Wide{1} << (shift - 1);
    // Without branches: the digits of radii are as good as random, so a branch would miss half the time.
    scaled = quotient + ((remainder > half) | ((remainder == half) & (quotient & 1)));
    return true;
}

// Exactly what "%.4lf" writes, as the differential test against snprintf shows: for values below 2^46
// from the exact integer product above, for the rest (huge values, nan, -nan, inf, -inf) from to_chars.
char* appendFixed4(char* next, double value) {
    std::uint64_t scaled = 0;
    if (!scaledByTenThousand(value, scaled))
        return std::to_chars(next, next + kLongestNumber, value, std::chars_format::fixed, 4).ptr;
    *next = '-';
    next += std::signbit(value) ? 1 : 0;
    std::uint64_t whole = scaled / 10000;
    unsigned fraction = static_cast<unsigned>(scaled % 10000);
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    while (count > 0) *next++ = digits[--count];
    next[0] = '.';
    next[1] = static_cast<char>('0' + fraction / 1000);
    next[2] = static_cast<char>('0' + fraction / 100 % 10);
    next[3] = static_cast<char>('0' + fraction / 10 % 10);
    next[4] = static_cast<char>('0' + fraction % 10);
    return next + 5;
}

bool writeBlock(std::FILE* output, const char* first, const char* last) {
    std::size_t size = static_cast<std::size_t>(last - first);
    return std::fwrite(first, 1, size, output) == size;
}

void keepPoint(void* outline, int curve, const ProfilePoint& point) {
    if (curve == 0)
        static_cast<ProfileOutline*>(outline)->pushUp(point);
    else
        static_cast<ProfileOutline*>(outline)->pushDown(point);
}

bool keptOrDropped(bool accepted, ProfileOutline& outline) {
    if (!accepted) outline = ProfileOutline{};
    return accepted;
}

}  // namespace

bool readScanInfo(const char* path, ProfileOutline& outline) {
    outline = ProfileOutline{};
    return keptOrDropped(readScanInfoPoints(path, keepPoint, &outline), outline);
}

bool readScanInfoStream(std::FILE* input, const char* path, ProfileOutline& outline) {
    outline = ProfileOutline{};
    return keptOrDropped(readScanInfoPoints(input, path, keepPoint, &outline), outline);
}

bool writePointListStream(std::FILE* output, const ProfileOutline& outline) {
    bool written = std::fprintf(output, "%d,\n", static_cast<int>(outline.size())) > 0;
    // The list is assembled in large blocks and written with one fwrite each: printf's own "%.4lf" took
    // nine tenths of the converter's time.
    // Not zeroed: every byte is written before it is read.
    std::unique_ptr<char[]> block(new char[kOutputBlockSize + kLongestPointLine]);
    char* const first = block.get();
    char* next = first;
    std::size_t left = outline.size();
    auto put = [&](const ProfilePoint& point) {
        if (!written) return;  // after a failed write the rest is not worth formatting
        *next++ = '<';
        next = appendFixed4(next, point.x);
        *next++ = ',';
        *next++ = ' ';
        next = appendFixed4(next, point.y);
        *next++ = '>';
        if (--left != 0) *next++ = ',';
        *next++ = '\n';
        if (next - first >= static_cast<std::ptrdiff_t>(kOutputBlockSize)) {
            written = writeBlock(output, first, next);
            next = first;
        }
    };
    const PointChunks& up = outline.up();
    for (std::size_t c = 0; c < up.chunkCount(); ++c)
        for (const ProfilePoint *point = up.chunk(c), *last = point + up.chunkSize(c); point != last; ++point)
            put(*point);
    const PointChunks& down = outline.down();
    for (std::size_t c = down.chunkCount(); c-- > 0;)
        for (const ProfilePoint *first = down.chunk(c), *point = first + down.chunkSize(c); point != first;)
            put(*--point);
    return written && writeBlock(output, first, next);
}

bool writePointList(const char* path, const ProfileOutline& outline) {
    FileWrite result =
        replaceFile(path, [&outline](std::FILE* output) { return writePointListStream(output, outline); });
    return reportOutputWrite(result, path);
}
