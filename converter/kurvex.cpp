// kurvex.cpp -- scan-info in, POV-Ray point list out.
#include "kurvex.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "file_layer.h"
#include "platform.h"
#include "program_support.h"
#include "worker_threads.h"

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

char* appendPoint(char* next, const ProfilePoint& point) {
    *next++ = '<';
    next = appendFixed4(next, point.x);
    next[0] = ',';
    next[1] = ' ';
    next = appendFixed4(next + 2, point.y);
    next[0] = '>';
    next[1] = ',';
    next[2] = '\n';
    return next + 3;
}

// Points next to each other in memory (one chunk's), in list order forwards or (the way down) backwards.
struct PointRun {
    const ProfilePoint* begin;
    const ProfilePoint* end;
    bool backwards;
};

// "%.4lf" of a value below 2^46 has at most 14 digits before the point: a line of two such values.
constexpr std::size_t kUsualLongestLine = 2 * (1 + 14 + 5) + 6;

// The list's point lines, cut into pieces of a few chunks each that are formatted one at a time into
// buffers of their own and written in list order: helper threads format the pieces ahead of the one
// that writes them. A buffer holds a piece of usual lines; a piece of longer ones (values of 2^46 and up,
// never in a profile) stops where its buffer is full, and the writer formats the rest of it itself.
class PointListText {
public:
    static constexpr std::size_t kPieceRuns = 4;
    static constexpr std::size_t kPiecePoints = kPieceRuns * PointChunks::kChunkPoints;
    // Formatting on helper threads pays only on long lists.
    static constexpr std::size_t kFewestPointsForHelpers = 4 * kPiecePoints;
    static constexpr int kMostHelpers = 3;
    // Every this many bytes written, the system starts writing them to the disk.
    static constexpr std::size_t kWritebackBytes = std::size_t{8} << 20;

    // Takes every buffer it will need, or throws std::bad_alloc.
    explicit PointListText(const ProfileOutline& outline);
    PointListText(const PointListText&) = delete;
    PointListText& operator=(const PointListText&) = delete;

    // The count line and every point line to output; false when a write failed.
    bool write(std::FILE* output);

private:
    // A place in the list: the point-th point of run run.
    struct Cursor {
        std::size_t run = 0;
        std::size_t point = 0;
    };
    struct Slot {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        Cursor formatted;       // where the formatting of its piece stopped
        std::size_t piece = 0;  // the piece it is to hold next
        bool ready = false;     // it holds that piece, formatted up to `formatted`
    };
    std::size_t pieceCount() const { return (runs_.size() + kPieceRuns - 1) / kPieceRuns; }
    std::size_t pieceEnd(std::size_t piece) const { return std::min(runs_.size(), (piece + 1) * kPieceRuns); }
    std::size_t format(Cursor& at, std::size_t endRun, char* into) const;
    bool writeBytes(std::FILE* output, const char* bytes, std::size_t size);
    bool writePiece(std::FILE* output, std::size_t piece, Slot& slot);
    static void* formatPieces(void* text);

    std::size_t pointCount_ = 0;
    std::vector<PointRun> runs_;
    std::vector<Slot> slots_;
    std::size_t slotBytes_ = 0;
    int helpers_ = 0;  // helper threads the list is worth, were they all to start
    std::size_t sinceWriteback_ = 0;
    // Shared with the helpers while write runs.
    std::mutex mutex_;
    std::condition_variable slotReady_;  // the writer waits for the piece it is to write next
    std::condition_variable slotFree_;   // a helper waits for the slot of the piece it took
    std::size_t nextPiece_ = 0;          // the next piece no helper has taken
    bool stopped_ = false;               // a write failed: the helpers take no more pieces
};

PointListText::PointListText(const ProfileOutline& outline) : pointCount_(outline.size()) {
    for (std::size_t p = 0; p < outline.partCount(); ++p) {
        const PointChunks& up = outline.part(p).up;
        for (std::size_t c = 0; c < up.chunkCount(); ++c)
            runs_.push_back({up.chunk(c), up.chunk(c) + up.chunkSize(c), false});
    }
    for (std::size_t p = outline.partCount(); p-- > 0;) {
        const PointChunks& down = outline.part(p).down;
        for (std::size_t c = down.chunkCount(); c-- > 0;)
            runs_.push_back({down.chunk(c), down.chunk(c) + down.chunkSize(c), true});
    }
    if (pointCount_ >= kFewestPointsForHelpers) helpers_ = std::min(kMostHelpers, usableCores() - 1);
    // Two slots for each thread that formats, so that each can format a piece while the last is written.
    slots_.resize(helpers_ > 0 ? 2 * static_cast<std::size_t>(helpers_) : 1);
    slotBytes_ = std::min(kPiecePoints, pointCount_) * kUsualLongestLine + kLongestPointLine;
    for (Slot& slot : slots_) slot.bytes.reset(new char[slotBytes_]);
}

// Formats from at on, up to run endRun or as far as the buffer into has room for any line; the bytes.
std::size_t PointListText::format(Cursor& at, std::size_t endRun, char* into) const {
    char* next = into;
    const char* const full = into + slotBytes_ - kLongestPointLine;
    for (; at.run < endRun; ++at.run, at.point = 0) {
        const PointRun& run = runs_[at.run];
        const std::size_t count = static_cast<std::size_t>(run.end - run.begin);
        if (run.backwards)
            for (const ProfilePoint* point = run.end - at.point; point != run.begin && next <= full; ++at.point)
                next = appendPoint(next, *--point);
        else
            for (const ProfilePoint* point = run.begin + at.point; point != run.end && next <= full; ++at.point)
                next = appendPoint(next, *point++);
        if (at.point < count) break;
    }
    std::size_t size = static_cast<std::size_t>(next - into);
    if (at.run == runs_.size() && size > 0) into[--size - 1] = '\n';  // the last line has no comma
    return size;
}

bool PointListText::writeBytes(std::FILE* output, const char* bytes, std::size_t size) {
    if (std::fwrite(bytes, 1, size, output) != size) return false;
    sinceWriteback_ += size;
    if (sinceWriteback_ >= kWritebackBytes) {
        startWritingBack(output);
        sinceWriteback_ = 0;
    }
    return true;
}

// Writes what the slot holds of piece, then formats and writes the rest of it here.
bool PointListText::writePiece(std::FILE* output, std::size_t piece, Slot& slot) {
    const std::size_t end = pieceEnd(piece);
    if (!writeBytes(output, slot.bytes.get(), slot.size)) return false;
    while (slot.formatted.run < end) {
        slot.size = format(slot.formatted, end, slot.bytes.get());
        if (!writeBytes(output, slot.bytes.get(), slot.size)) return false;
    }
    return true;
}

void* PointListText::formatPieces(void* textPointer) {
    PointListText& text = *static_cast<PointListText*>(textPointer);
    std::unique_lock<std::mutex> lock(text.mutex_);
    for (;;) {
        if (text.stopped_ || text.nextPiece_ == text.pieceCount()) return nullptr;
        const std::size_t piece = text.nextPiece_++;
        Slot& slot = text.slots_[piece % text.slots_.size()];
        text.slotFree_.wait(lock, [&] { return text.stopped_ || (slot.piece == piece && !slot.ready); });
        if (text.stopped_) return nullptr;
        lock.unlock();
        slot.formatted = Cursor{piece * kPieceRuns, 0};
        slot.size = text.format(slot.formatted, text.pieceEnd(piece), slot.bytes.get());
        lock.lock();
        slot.ready = true;
        text.slotReady_.notify_one();
    }
}

bool PointListText::write(std::FILE* output) {
    if (std::fprintf(output, "%d,\n", static_cast<int>(pointCount_)) < 0) return false;
    sinceWriteback_ = 0;
    nextPiece_ = 0;
    stopped_ = false;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        slots_[i].ready = false;
        slots_[i].piece = i;
    }
    std::vector<WorkerThread> threads(static_cast<std::size_t>(helpers_));
    std::size_t started = 0;
    while (started < threads.size() && startWorkerThread(threads[started], formatPieces, this)) ++started;
    bool written = true;
    if (started == 0) {
        Slot& slot = slots_[0];
        for (std::size_t piece = 0; written && piece < pieceCount(); ++piece) {
            slot.formatted = Cursor{piece * kPieceRuns, 0};
            slot.size = 0;
            written = writePiece(output, piece, slot);
        }
        return written;
    }
    for (std::size_t piece = 0; written && piece < pieceCount(); ++piece) {
        Slot& slot = slots_[piece % slots_.size()];
        {
            std::unique_lock<std::mutex> lock(mutex_);
            slotReady_.wait(lock, [&] { return slot.ready && slot.piece == piece; });
        }
        written = writePiece(output, piece, slot);
        std::lock_guard<std::mutex> lock(mutex_);
        slot.ready = false;
        slot.piece = piece + slots_.size();
        if (!written) stopped_ = true;
        slotFree_.notify_all();
    }
    for (std::size_t i = 0; i < started; ++i) joinWorkerThread(threads[i]);
    return written;
}

void keepPoint(void* part, int curve, const ProfilePoint& point) {
    OutlinePart& into = *static_cast<OutlinePart*>(part);
    if (curve == 0)
        into.up.push_back(point, *into.arena);
    else
        into.down.push_back(point, *into.arena);
}

void dropPart(void* part) { static_cast<OutlinePart*>(part)->clear(); }

bool keptOrDropped(bool accepted, ProfileOutline& outline) {
    if (!accepted) outline = ProfileOutline{};
    return accepted;
}

// Stretches of a large file are read at once on as many cores, up to this many.
constexpr int kMostParts = 4;

}  // namespace

bool readScanInfo(const char* path, ProfileOutline& outline) {
    outline = ProfileOutline{};
    outline.startParts(std::max(1, std::min(kMostParts, usableCores())));
    std::vector<void*> contexts;
    for (std::size_t i = 0; i < outline.partCount(); ++i) contexts.push_back(&outline.part(i));
    ScanInfoParts parts;
    parts.keep = keepPoint;
    parts.drop = dropPart;
    parts.contexts = contexts.data();
    parts.count = static_cast<int>(contexts.size());
    int kept = 1;
    const bool accepted = readScanInfoPointsInParts(path, parts, kept);
    outline.keepParts(kept);
    return keptOrDropped(accepted, outline);
}

bool readScanInfoStream(std::FILE* input, const char* path, ProfileOutline& outline) {
    outline = ProfileOutline{};
    outline.startParts(1);
    return keptOrDropped(readScanInfoPoints(input, path, keepPoint, &outline.part(0)), outline);
}

bool writePointListStream(std::FILE* output, const ProfileOutline& outline) {
    PointListText text(outline);
    return text.write(output);
}

bool writePointList(const char* path, const ProfileOutline& outline) {
    // Every buffer is taken before the output is touched: running out of memory leaves it as it was.
    PointListText text(outline);
    LeftBehind left;
    FileWrite result = replaceFile(
        path, [&text](std::FILE* output) { return text.write(output); }, Targets::AnyFile, nullptr, &left);
    return reportOutputWrite(result, path, left);
}
