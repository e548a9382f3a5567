// kurvex.cpp -- scan-info in, POV-Ray point list out.
#include "kurvex.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "block_writer.h"
#include "file_layer.h"
#include "program_support.h"

namespace {

// "%.4lf" of the largest double has 309 digits before the point; a point line holds two such numbers.
constexpr std::size_t kLongestNumber = 330;
constexpr std::size_t kLongestPointLine = 2 * kLongestNumber + 8;

// mantissa * 10^4 as two 64-bit halves; mantissa < 2^53, so the product lies below 2^67.
struct Product {
    std::uint64_t high;
    std::uint64_t low;
};
Product timesTenThousand(std::uint64_t mantissa) {
#ifdef __SIZEOF_INT128__
    __extension__ const unsigned __int128 product = static_cast<unsigned __int128>(mantissa) * 10000u;
    return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#else
    // 32-bit targets have no 128-bit integer: the product of each 32-bit half, carried by hand.
    const std::uint64_t lowPart = (mantissa & 0xffffffffu) * 10000u;
    const std::uint64_t highPart = (mantissa >> 32) * 10000u;
    const std::uint64_t low = lowPart + (highPart << 32);
    return {(highPart >> 32) + (low < lowPart ? 1u : 0u), low};
#endif
}

// The exact value times 10^4, rounded half to even as printf rounds under the default rounding mode;
// false when the value lies outside what the integer arithmetic below covers (|value| >= 2^46).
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
    const Product product = timesTenThousand(mantissa);
    // Without branches on the digits: those of radii are as good as random, so a branch would miss half
    // the time. Most values of a profile (2^-11 and up) need only 64-bit halves of the product.
    if (shift < 64) {
        const std::uint64_t quotient = (product.low >> shift) | (product.high << (64 - shift));
        const std::uint64_t remainder = product.low & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        scaled = quotient + ((remainder > half) | ((remainder == half) & (quotient & 1)));
        return true;
    }
    // The remainder is the high half's bits below shift - 64 beside the whole low half; half of 2^shift
    // is one bit, in the high half unless shift is 64.
    const int highShift = shift - 64;
    const std::uint64_t quotient = product.high >> highShift;
    const std::uint64_t remainderHigh = product.high & ((std::uint64_t{1} << highShift) - 1);
    const std::uint64_t halfHigh = highShift > 0 ? std::uint64_t{1} << (highShift - 1) : 0;
    const std::uint64_t halfLow = highShift > 0 ? 0 : std::uint64_t{1} << 63;
    const bool above = remainderHigh > halfHigh || (remainderHigh == halfHigh && product.low > halfLow);
    const bool tie = remainderHigh == halfHigh && product.low == halfLow;
    scaled = quotient + (above | (tie & ((quotient & 1) != 0)));
    return true;
}

// "00" to "99", two digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* appendPair(char* next, unsigned pair) {
    std::memcpy(next, kDigitPairs + 2 * pair, 2);
    return next + 2;
}

// Exactly what "%.4lf" writes, as the differential test against snprintf shows: for values below 2^46
// from the exact integer product above, for the rest (huge values, nan, -nan, inf, -inf) from to_chars.
#if defined(__GNUC__)
#define NOT_INLINED __attribute__((noinline))
#else
#define NOT_INLINED
#endif

// Apart from the common case, which then saves no registers for it.
NOT_INLINED char* appendFixed4ByToChars(char* next, double value) {
    return std::to_chars(next, next + kLongestNumber, value, std::chars_format::fixed, 4).ptr;
}

inline char* appendFixed4(char* next, double value) {
    std::uint64_t scaled = 0;
    if (!scaledByTenThousand(value, scaled)) return appendFixed4ByToChars(next, value);
    *next = '-';
    next += std::signbit(value) ? 1 : 0;
    std::uint64_t whole = scaled / 10000;
    const unsigned fraction = static_cast<unsigned>(scaled - whole * 10000);
    if (whole < 10) {
        *next++ = static_cast<char>('0' + whole);
    } else if (whole < 100) {
        next = appendPair(next, static_cast<unsigned>(whole));
    } else {
        char digits[20];
        char* first = digits + sizeof digits;
        for (; whole >= 100; whole /= 100) appendPair(first -= 2, static_cast<unsigned>(whole % 100));
        if (whole >= 10)
            appendPair(first -= 2, static_cast<unsigned>(whole));
        else
            *--first = static_cast<char>('0' + whole);
        const std::size_t count = static_cast<std::size_t>(digits + sizeof digits - first);
        std::memcpy(next, first, count);
        next += count;
    }
    next[0] = '.';
    appendPair(appendPair(next + 1, fraction / 100), fraction % 100);
    return next + 5;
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
    BlockWriter block(output, kLongestPointLine);
    block.written = std::fprintf(output, "%d,\n", static_cast<int>(outline.size())) > 0;
    // The position is kept in a local: a char store may alias any member, so the compiler would reload
    // block.next after each byte.
    char* next = block.next;
    std::size_t left = outline.size();
    auto put = [&](const ProfilePoint& point) {
        if (!block.written) return;  // after a failed write the rest is not worth formatting
        *next++ = '<';
        next = appendFixed4(next, point.x);
        *next++ = ',';
        *next++ = ' ';
        next = appendFixed4(next, point.y);
        *next++ = '>';
        if (--left != 0) *next++ = ',';
        *next++ = '\n';
        block.next = next;
        block.pieceDone();
        next = block.next;
    };
    const PointChunks& up = outline.up();
    for (std::size_t c = 0; c < up.chunkCount(); ++c)
        for (const ProfilePoint *point = up.chunk(c), *last = point + up.chunkSize(c); point != last; ++point)
            put(*point);
    const PointChunks& down = outline.down();
    for (std::size_t c = down.chunkCount(); c-- > 0;)
        for (const ProfilePoint *first = down.chunk(c), *point = first + down.chunkSize(c); point != first;)
            put(*--point);
    return block.flush();
}

bool writePointList(const char* path, const ProfileOutline& outline) {
    LeftBehind left;
    FileWrite result = replaceFile(
        path, [&outline](std::FILE* output) { return writePointListStream(output, outline); }, Targets::AnyFile,
        nullptr, &left);
    return reportOutputWrite(result, path, left);
}
