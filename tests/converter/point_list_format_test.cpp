// point_list_format_test.cpp -- the point list's numbers are exactly what printf's "%.4lf" writes, for every double.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kurvex.h"

namespace {

double fromBits(std::uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::uint64_t bitsOf(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

std::string printfLine(const ProfilePoint& p, bool last) {
    char line[800];
    std::snprintf(line, sizeof line, "<%.4lf, %.4lf>%s\n", p.x, p.y, last ? "" : ",");
    return line;
}

std::string writtenToMemory(const ProfileOutline& outline) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&data, &size);
    if (!stream) std::abort();
    bool written = writePointListStream(stream, outline);
    std::fclose(stream);
    std::string text(data, size);
    std::free(data);
    EXPECT_TRUE(written);
    return text;
}

// Writes values as the points (values[0], values[1]), (values[2], values[3]), ... and compares every line
// with snprintf's; on a difference names the first point that differs, with the bits of its numbers.
// Lists of at most kBatch points keep the texts small, since a huge double prints 309 digits.
constexpr std::size_t kBatch = 50000;

void expectPrintfDigits(const std::vector<double>& values) {
    for (std::size_t first = 0; first + 1 < values.size(); first += 2 * kBatch) {
        ProfileOutline outline;
        for (std::size_t i = first; i + 1 < values.size() && outline.size() < kBatch; i += 2)
            outline.pushUp(ProfilePoint{values[i], values[i + 1]});
        std::string expected = std::to_string(outline.size()) + ",\n";
        for (std::size_t i = 0; i < outline.size(); ++i) expected += printfLine(outline[i], i + 1 == outline.size());
        std::string written = writtenToMemory(outline);
        if (written == expected) continue;
        std::size_t at = written.find('\n') + 1;
        for (std::size_t i = 0; i < outline.size(); ++i) {
            std::string line = printfLine(outline[i], i + 1 == outline.size());
            if (written.compare(at, line.size(), line) != 0) {
                ADD_FAILURE() << "point " << i << " (x bits 0x" << std::hex << bitsOf(outline[i].x) << ", y bits 0x"
                              << bitsOf(outline[i].y) << std::dec << "): printf writes " << line << "but the list has "
                              << written.substr(at, line.size());
                return;
            }
            at += line.size();
        }
        ADD_FAILURE() << "the count line or the end of the list differs";
        return;
    }
}

TEST(PointListFormat, SpecialValuesAsPrintfWritesThem) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {
        0.0,
        -0.0,
        nan,
        -nan,
        inf,
        -inf,
        fromBits(0x7ff0000000000001),
        fromBits(0xfff8000000000123),
        fromBits(0x7ff4000000000000),  // NaN payloads
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        fromBits(0x000fffffffffffff),
        DBL_MIN,
        -DBL_MIN,
        DBL_MAX,
        -DBL_MAX,
        1e300,
        -1e300,
        1e22,
        1e23,
        0.00005,
        -0.00005,
        0.00015,
        0.99995,
        9.99995,
        0.00004999,
        -0.00004999,
        1.03125,
        -1.03125,
        99999.99995,
        123456789.12345,
        1e14,
        1e15,
        1e16,
        9007199254740992.0,
        9007199254740993.0,
    };
    // Both sides of the largest and the smallest magnitude the exact integer path takes.
    for (double edge : {std::ldexp(1.0, 46), std::ldexp(1.0, -67), std::ldexp(1.0, -53), 0.5e-4, 1.5e-4}) {
        double below = edge, above = edge;
        for (int step = 0; step < 4; ++step) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, inf);
            for (double v : {below, above, -below, -above}) values.push_back(v);
        }
        values.push_back(edge);
        values.push_back(-edge);
    }
    if (values.size() % 2) values.push_back(0.25);
    expectPrintfDigits(values);
}

TEST(PointListFormat, ExactTiesRoundHalfToEvenAsPrintfDoes) {
    // Every multiple of 2^-14 up to 16 (among them every x.xxxx5 that a double holds exactly there) and the
    // two doubles either side of each.
    std::vector<double> values;
    for (int k = 0; k <= 16 * 16384; ++k) {
        double v = std::ldexp(static_cast<double>(k), -14);
        for (double d : {v, std::nextafter(v, 0.0), std::nextafter(v, 100.0)}) {
            values.push_back(d);
            values.push_back(-d);
        }
    }
    expectPrintfDigits(values);
}

TEST(PointListFormat, DecimalHalfwayPointsAndTheirNeighbours) {
    // (n + 0.5) / 10^4 is never a double exactly, so the digits depend on which side the nearest double lies.
    std::mt19937_64 random(20240617);
    std::uniform_int_distribution<std::int64_t> tenThousandths(-100000000000LL, 100000000000LL);
    std::vector<double> values;
    for (int i = 0; i < 300000; ++i) {
        double v = (static_cast<double>(tenThousandths(random)) + 0.5) / 10000.0;
        values.push_back(v);
        values.push_back(std::nextafter(v, -INFINITY));
        values.push_back(std::nextafter(v, INFINITY));
        values.push_back(static_cast<double>(tenThousandths(random) % 100000) / 10000.0 + 0.00005);
    }
    expectPrintfDigits(values);
}

TEST(PointListFormat, RandomBitPatternsOfEveryExponent) {
    std::mt19937_64 random(7);
    std::vector<double> values;
    for (int i = 0; i < 1000000; ++i) values.push_back(fromBits(random()));
    expectPrintfDigits(values);
}

TEST(PointListFormat, RandomMantissasAroundTheFourthDecimal) {
    // Exponents from far below 10^-4 to beyond 2^46, where the digits are made in different ways.
    std::mt19937_64 random(5);
    std::uniform_int_distribution<int> exponent(-80, 60);
    std::vector<double> values;
    for (int i = 0; i < 1000000; ++i) {
        std::uint64_t mantissa = random() & ((std::uint64_t{1} << 52) - 1);
        std::uint64_t sign = random() & (std::uint64_t{1} << 63);
        values.push_back(fromBits(sign | (static_cast<std::uint64_t>(1023 + exponent(random)) << 52) | mantissa));
    }
    expectPrintfDigits(values);
}

TEST(PointListFormat, RandomValuesOfProfileSize) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> radius(-2.0, 2.0);
    std::uniform_int_distribution<int> exponent(-30, 50);
    std::vector<double> values;
    for (int i = 0; i < 1000000; ++i) values.push_back(radius(random));
    for (int i = 0; i < 1000000; ++i) values.push_back(std::ldexp(radius(random), exponent(random)));
    expectPrintfDigits(values);
}

TEST(PointListFormat, EmptyListIsTheCountLineAlone) { EXPECT_EQ(writtenToMemory(ProfileOutline{}), "0,\n"); }

}  // namespace
