// kurvex.cpp -- scan-info in, POV-Ray point list out.
#include "kurvex.h"

#include "number_reader.h"

namespace {

constexpr int kCurveCount = 2;

bool refuse(const char* message, const char* path, ProfileOutline& outline) {
    std::printf(message, path);
    outline = ProfileOutline{};
    return false;
}

}  // namespace

bool readScanInfo(const char* path, ProfileOutline& outline) {
    outline = ProfileOutline{};
    std::FILE* input = std::fopen(path, "r");
    if (!input) {
        std::printf("No such file: `%s'\n", path);
        return false;
    }
    bool accepted = readScanInfoStream(input, path, outline);
    std::fclose(input);
    return accepted;
}

bool readScanInfoStream(std::FILE* input, const char* path, ProfileOutline& outline) {
    // Curve 0 goes straight into the outline; curve 1 waits aside, to be appended backwards.
    outline = ProfileOutline{};
    ProfileOutline secondCurve;
    ByteSource source = makeByteSource(input);
    double height = 0.0;
    // A count or a pair that is not all there (a file cut short, text, a number too big for its type)
    // ends the reading; everything before it counts.
    bool lineComplete = true;
    while (lineComplete && scanDouble(source, height) == NumberScan::Converted) {
        int hitCount = 0;
        if (scanInt(source, hitCount) != NumberScan::Converted) break;
        if (hitCount > kCurveCount)
            return refuse("Too much curves (no more than 2 are supported)\n", path, outline);
        for (int hit = 0; hit < hitCount; ++hit) {
            int curve = 0;
            double x = 0.0;
            if (scanInt(source, curve) != NumberScan::Converted || scanDouble(source, x) != NumberScan::Converted) {
                lineComplete = false;
                break;
            }
            if (curve >= kCurveCount)
                return refuse("Too much curves (no more than 2 are supported)\n", path, outline);
            if (curve < 0) return refuse("Bad curve index in `%s'\n", path, outline);
            (curve == 0 ? outline : secondCurve).push_back(ProfilePoint{x, height});
        }
    }
    // A stream that fails part way (or a folder opened as a file) is unreadable, not short.
    if (source.readFailed) return refuse("No such file: `%s'\n", path, outline);
    outline.insert(outline.end(), secondCurve.rbegin(), secondCurve.rend());
    return true;
}

bool writePointList(const char* path, const ProfileOutline& outline) {
    std::FILE* output = std::fopen(path, "w");
    if (!output) {
        std::printf("Cannot open `%s' for writing!\n", path);
        return false;
    }
    std::vector<char> buffer(std::size_t{1} << 16);
    std::setvbuf(output, buffer.data(), _IOFBF, buffer.size());
    std::fprintf(output, "%d,\n", static_cast<int>(outline.size()));
    for (std::size_t i = 0; i < outline.size(); ++i) {
        std::fprintf(output, "<%.4lf, %.4lf>", outline[i].x, outline[i].y);
        if (i + 1 < outline.size()) std::fputc(',', output);
        std::fputc('\n', output);
    }
    // glibc can report a full disk only at the flush, and a failed write may leave later calls succeeding
    // on a truncated file: all three checks are needed.
    bool written = !std::ferror(output);
    written = std::fflush(output) == 0 && written;
    written = std::fclose(output) == 0 && written;
    if (!written) std::printf("Cannot write to `%s'\n", path);
    return written;
}
