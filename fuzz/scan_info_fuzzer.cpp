// scan_info_fuzzer.cpp -- any bytes as a scan-info file for kurvex's reader: it ends, refuses with an
// empty outline, and keeps only values the file holds.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "kurvex.h"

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
    if (!accepted) {
        FUZZ_CHECK(outline.empty());
        return 0;
    }
    // A point takes a curve index and a value of at least one byte each.
    FUZZ_CHECK(outline.size() <= size / 2);
    const NumbersInText numbers(std::string(reinterpret_cast<const char*>(data), size));
    for (const ProfilePoint& point : outline) FUZZ_CHECK(numbers.holds(point.x) && numbers.holds(point.y));
    return 0;
}
