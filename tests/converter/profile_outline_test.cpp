// profile_outline_test.cpp -- a large scan-info file read into the outline: up curve 0 in file order, down
// curve 1 in reverse, across the boundaries of the storage's chunks and blocks, and written as printf would.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kurvex.h"

namespace {

// Lines of one hit on curve 0, one on curve 1, or both, in an uneven pattern, so that the two curves fill
// their chunks at different rates; with 300000 lines the points span several 2 MiB blocks.
struct LargeScanInfo {
    std::string text;
    std::vector<ProfilePoint> expected;  // curve 0 in file order, then curve 1 reversed
};

LargeScanInfo largeScanInfo(int lines) {
    LargeScanInfo file;
    std::vector<ProfilePoint> up, down;
    char line[128];
    for (int i = 0; i < lines; ++i) {
        const double height = -1.0 + 0.0001 * i, a = (i % 9973) / 9973.0, b = (i % 7919) / 7919.0;
        const int kind = i % 7 == 0 ? 1 : i % 5 == 0 ? 0 : 2;  // 1: curve 1 alone, 0: curve 0 alone
        if (kind == 0) std::snprintf(line, sizeof line, "%lf 1 0 %lf\n", height, a);
        if (kind == 1) std::snprintf(line, sizeof line, "%lf 1 1 %lf\n", height, b);
        if (kind == 2) std::snprintf(line, sizeof line, "%lf 2 1 %lf 0 %lf\n", height, b, a);
        file.text += line;
        // Back through the text, so that the expectation holds the values the text holds.
        double h = 0, x0 = 0, x1 = 0;
        if (kind == 0 && std::sscanf(line, "%lf 1 0 %lf", &h, &x0) == 2) up.push_back({x0, h});
        if (kind == 1 && std::sscanf(line, "%lf 1 1 %lf", &h, &x1) == 2) down.push_back({x1, h});
        if (kind == 2 && std::sscanf(line, "%lf 2 1 %lf 0 %lf", &h, &x1, &x0) == 3) {
            down.push_back({x1, h});
            up.push_back({x0, h});
        }
    }
    file.expected = up;
    file.expected.insert(file.expected.end(), down.rbegin(), down.rend());
    return file;
}

TEST(ProfileOutline, LargeFileListsCurveZeroUpAndCurveOneDownAcrossChunks) {
    const LargeScanInfo file = largeScanInfo(300000);
    std::FILE* input = fmemopen(const_cast<char*>(file.text.data()), file.text.size(), "r");
    ASSERT_NE(input, nullptr);
    ProfileOutline outline;
    ASSERT_TRUE(readScanInfoStream(input, "large", outline));
    std::fclose(input);

    ASSERT_EQ(outline.size(), file.expected.size());
    std::size_t i = 0;
    for (const ProfilePoint& point : outline) {
        ASSERT_EQ(point.x, file.expected[i].x) << "point " << i;
        ASSERT_EQ(point.y, file.expected[i].y) << "point " << i;
        ASSERT_EQ(&outline[i], &point) << "point " << i;
        ++i;
    }
    ASSERT_EQ(i, file.expected.size());

    std::string printed = std::to_string(file.expected.size()) + ",\n";
    char line[128];
    for (std::size_t k = 0; k < file.expected.size(); ++k) {
        std::snprintf(line, sizeof line, "<%.4lf, %.4lf>%s\n", file.expected[k].x, file.expected[k].y,
                      k + 1 < file.expected.size() ? "," : "");
        printed += line;
    }
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* output = open_memstream(&data, &size);
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(writePointListStream(output, outline));
    std::fclose(output);
    const std::string written(data, size);
    std::free(data);
    EXPECT_TRUE(written == printed) << "the written list differs from printf's";
}

}  // namespace
