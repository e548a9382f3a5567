// scan_info_parts_test.cpp -- a scan-info file read in stretches at once gives the points, the result and
// the message of one reading from the start, wherever the stretches begin: at a line's start, inside a
// line, after a refusal or after the text that ends the reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "scan_info_reader.h"

namespace {

// A point with its curve and the bits of both values, as the reader handed it over.
struct Received {
    int curve;
    std::uint64_t x;
    std::uint64_t y;
    bool operator==(const Received& o) const { return curve == o.curve && x == o.x && y == o.y; }
};

std::uint64_t bitsOf(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

using Part = std::vector<Received>;

void keep(void* part, int curve, const ProfilePoint& point) {
    static_cast<Part*>(part)->push_back({curve, bitsOf(point.x), bitsOf(point.y)});
}

void drop(void* part) { static_cast<Part*>(part)->clear(); }

long long readAt(const void* file, long long offset, unsigned char* into, std::size_t size) {
    const std::string& text = *static_cast<const std::string*>(file);
    if (offset >= static_cast<long long>(text.size())) return 0;
    const std::size_t n = std::min(size, text.size() - static_cast<std::size_t>(offset));
    std::memcpy(into, text.data() + offset, n);
    return static_cast<long long>(n);
}

struct Reading {
    bool accepted = false;
    std::string message;
    std::vector<Received> points;  // the kept parts one after another
};

Reading readOnce(const std::string& text) {
    Reading reading;
    std::FILE* input = std::tmpfile();
    if (!input || std::fwrite(text.data(), 1, text.size(), input) != text.size()) std::abort();
    std::rewind(input);
    Part part;
    testing::internal::CaptureStdout();
    reading.accepted = readScanInfoPoints(input, "in", keep, &part);
    reading.message = testing::internal::GetCapturedStdout();
    std::fclose(input);
    reading.points = part;
    return reading;
}

// Bytes that cannot be read from failingFrom on, as a disk that fails part way.
struct FailingText {
    const std::string* text;
    long long failingFrom;
};

long long readAtOrFail(const void* file, long long offset, unsigned char* into, std::size_t size) {
    const FailingText& failing = *static_cast<const FailingText*>(file);
    if (offset + static_cast<long long>(size) > failing.failingFrom) return -1;
    return readAt(failing.text, offset, into, size);
}

Reading readInParts(const std::string& text, int count, bool useThreads, long long failingFrom = -1) {
    ByteFile file;
    const FailingText failing{&text, failingFrom};
    file.readAt = failingFrom < 0 ? readAt : readAtOrFail;
    file.file = failingFrom < 0 ? static_cast<const void*>(&text) : &failing;
    file.size = static_cast<long long>(text.size());
    std::vector<Part> parts(static_cast<std::size_t>(count));
    // Stale points a reader must drop along with a part it does not keep.
    std::vector<void*> contexts;
    for (Part& part : parts) contexts.push_back(&part);
    ScanInfoParts sinks;
    sinks.keep = keep;
    sinks.drop = drop;
    sinks.contexts = contexts.data();
    sinks.count = count;
    sinks.shortestStretch = 1;
    Reading reading;
    int kept = 0;
    testing::internal::CaptureStdout();
    reading.accepted = readScanInfoPointsInParts(file, "in", sinks, useThreads, kept);
    reading.message = testing::internal::GetCapturedStdout();
    EXPECT_GE(kept, 1);
    EXPECT_LE(kept, count);
    for (int k = 0; k < kept; ++k) reading.points.insert(reading.points.end(), parts[k].begin(), parts[k].end());
    for (int k = kept; k < count; ++k) EXPECT_TRUE(parts[static_cast<std::size_t>(k)].empty()) << "part " << k;
    return reading;
}

// Lines as the editor writes them, a uniform stretch of `lines` lines starting at height `from`.
std::string editorLines(int lines, int from = 0) {
    std::string text;
    char line[96];
    for (int i = from; i < from + lines; ++i) {
        std::snprintf(line, sizeof line, i % 3 ? "%lf 2 0 %lf 1 %lf\n" : "%lf 1 1 %lf\n", 0.001 * i, (i % 97) / 97.0,
                      (i % 89) / 89.0);
        text += line;
    }
    return text;
}

// Every line's numbers broken over several lines: most stretches begin inside a line.
std::string brokenLines(int lines) {
    std::string text = editorLines(lines);
    std::replace(text.begin(), text.end(), ' ', '\n');
    return text;
}

struct PartsCase {
    const char* behaviour;
    std::string text;
};

const PartsCase kCases[] = {
    {"EditorLines", editorLines(400)},
    {"EmptyFile", ""},
    {"LinesBrokenInsideThemselves", brokenLines(300)},
    {"SpacesAndBlankLinesAroundEveryLine", "\n\n  " + editorLines(50) + "\n \t\r\n" + editorLines(50, 50) + "  \n\n"},
    {"NoFinalLineFeed", editorLines(200) + "9.5 1 0 0.25"},
    {"LastLineCutShort", editorLines(200) + "9.5 2 0 0.25 1"},
    {"TextEndsTheReadingBeforeARefusal", editorLines(100) + "end\n" + editorLines(100) + "1 3 0 1 0 2 0 3\n"},
    {"RefusalLateInTheFile", editorLines(300) + "0.5 1 -1 0.5\n" + editorLines(10)},
    {"TooManyCurvesLate", editorLines(300) + "0.5 1 2 0.5\n" + editorLines(10)},
    {"RefusalInTheFirstLine", "0.5 3 0 1 0 2 0 3\n" + editorLines(300)},
    {"LongNumbersAndEverySpelling", editorLines(60) + "+.5 1 +0 0x1p-2\n1e-1 1 1 5E-1\n0.1 2 0 nan 1 -inf\n" +
                                        std::string(5000, '0') + "1.5 1 0 1.000000000000000000000001\n" +
                                        editorLines(60, 60)},
    {"ALineLongerThanTheLookForALineFeed",
     editorLines(50) + "0.5 2 0 0.5" + std::string(10000, ' ') + "1 0.25\n" + editorLines(50, 50)},
};

void PrintTo(const PartsCase& c, std::ostream* os) { *os << c.behaviour; }

class ReadingInParts : public testing::TestWithParam<PartsCase> {};

TEST_P(ReadingInParts, GivesWhatOneReadingGives) {
    const std::string& text = GetParam().text;
    const Reading once = readOnce(text);
    for (bool useThreads : {false, true})
        for (int count = 1; count <= 7; ++count) {
            SCOPED_TRACE(testing::Message() << count << " parts" << (useThreads ? " on threads" : ""));
            const Reading parts = readInParts(text, count, useThreads);
            EXPECT_EQ(parts.accepted, once.accepted);
            EXPECT_EQ(parts.message, once.message);
            EXPECT_TRUE(parts.points == once.points) << parts.points.size() << " points, not " << once.points.size();
        }
}

// A stretch whose bytes cannot be read makes the file unreadable, as a stream that fails part way does.
TEST(ReadingInPartsOfAFailingFile, IsUnreadable) {
    const std::string text = editorLines(20000);
    for (bool useThreads : {false, true})
        for (int count = 1; count <= 7; ++count) {
            SCOPED_TRACE(testing::Message() << count << " parts" << (useThreads ? " on threads" : ""));
            const Reading parts = readInParts(text, count, useThreads, static_cast<long long>(text.size()) / 2);
            EXPECT_FALSE(parts.accepted);
            EXPECT_EQ(parts.message, "No such file: `in'\n");
        }
}

INSTANTIATE_TEST_SUITE_P(, ReadingInParts, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PartsCase>& info) { return info.param.behaviour; });

}  // namespace
