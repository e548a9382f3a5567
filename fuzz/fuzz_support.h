// fuzz_support.h -- what the fuzz targets share: a stream over the input bytes, an oracle of the numbers
// the bytes hold, and a check that stops the run with a message.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

// Ends the run (libFuzzer reports it as a crash, with the input) when a property does not hold.
#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

// For LLVMFuzzerInitialize of a target whose code prints its refusals: standard output goes nowhere,
// so that libFuzzer's own report, on standard error, stays readable.
inline void silenceStandardOutput() { FUZZ_CHECK(std::freopen("/dev/null", "w", stdout) != nullptr); }

// The bytes as a read-only stream. fmemopen refuses a size of 0, so empty input reads /dev/null.
inline std::FILE* streamOver(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return std::fopen("/dev/null", "r");
    return fmemopen(const_cast<std::uint8_t*>(data), size, "r");
}

inline std::uint64_t bitsOf(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// Every number strtod finds starting at any byte of the text, as bits; NaNs by sign alone, since
// strtod keeps a payload that a reader need not. A value a reader took from the text must be among them.
struct NumbersInText {
    std::set<std::uint64_t> values;
    bool positiveNan = false;
    bool negativeNan = false;

    explicit NumbersInText(const std::string& text) {
        const char* const begin = text.c_str();
        for (std::size_t i = 0; i < text.size(); ++i) {
            char* after = nullptr;
            double d = std::strtod(begin + i, &after);
            if (after == begin + i) continue;
            if (std::isnan(d))
                (std::signbit(d) ? negativeNan : positiveNan) = true;
            else
                values.insert(bitsOf(d));
        }
    }

    bool holds(double d) const {
        if (std::isnan(d)) return std::signbit(d) ? negativeNan : positiveNan;
        return values.count(bitsOf(d)) != 0;
    }
};
