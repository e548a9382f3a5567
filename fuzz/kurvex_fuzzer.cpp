// kurvex_fuzzer.cpp -- any bytes through the whole converter, reader and writer: the point list's count
// line counts its point lines, and every line is what printf's own formats make of the point.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    if (!accepted) return 0;

    char* written = nullptr;
    std::size_t writtenSize = 0;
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
    FUZZ_CHECK(count == outline.size() && lines == count + 1);

    std::string expected = std::to_string(outline.size()) + ",\n";
    char line[1024];
    for (std::size_t i = 0; i < outline.size(); ++i) {
        int length = std::snprintf(line, sizeof line, "<%.4lf, %.4lf>%s\n", outline[i].x, outline[i].y,
                                   i + 1 < outline.size() ? "," : "");
        expected.append(line, static_cast<std::size_t>(length));
    }
    FUZZ_CHECK(list == expected);
    return 0;
}
