// kurvex_large_file_test.cpp -- files large enough that the real converter reads them in stretches at once
// and formats its list on several threads: the list is still printf's, byte for byte, point by point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "exit_status.h"
#include "test_support.h"

namespace {

struct LargeFile {
    std::string text;
    std::string list;  // what printf makes of its points
};

// 60 MB of lines of one or two hits; with breakInsideLines every space is a line feed, so that most
// stretches begin inside a line and the stretch before must read on.
LargeFile largeFile(bool breakInsideLines) {
    LargeFile file;
    std::string up;
    std::vector<std::string> down;
    char line[96], point[64];
    for (int i = 0; file.text.size() < 60000000; ++i) {
        const double height = -0.5 + 0.0001 * i, a = (i % 9973) / 9973.0, b = (i % 7919) / 7919.0;
        const bool both = i % 4 != 0;
        const int n = both ? std::snprintf(line, sizeof line, "%lf 2 0 %lf 1 %lf\n", height, a, b)
                           : std::snprintf(line, sizeof line, "%lf 1 0 %lf\n", height, a);
        // Back through the text, so that the list holds the values the text holds.
        double h = 0, x0 = 0, x1 = 0;
        std::sscanf(line, "%lf %*d %*d %lf %*d %lf", &h, &x0, &x1);
        if (breakInsideLines) std::replace(line, line + n, ' ', '\n');
        file.text.append(line, static_cast<std::size_t>(n));
        up.append(point, static_cast<std::size_t>(std::snprintf(point, sizeof point, "<%.4lf, %.4lf>,\n", x0, h)));
        if (both)
            down.emplace_back(point,
                              static_cast<std::size_t>(std::snprintf(point, sizeof point, "<%.4lf, %.4lf>,\n", x1, h)));
    }
    const std::size_t count = static_cast<std::size_t>(std::count(up.begin(), up.end(), '\n')) + down.size();
    file.list = std::to_string(count) + ",\n" + up;
    for (auto line = down.rbegin(); line != down.rend(); ++line) file.list += *line;
    file.list.erase(file.list.size() - 2, 1);  // the last line has no comma
    return file;
}

class KurvexLargeFile : public testing::TestWithParam<bool> {};

TEST_P(KurvexLargeFile, ListIsPrintfsPointByPoint) {
    ScratchDir dir;
    const LargeFile file = largeFile(GetParam());
    writeWholeFile(dir.file("scan.txt"), file.text);

    ChildSetup setup;
    setup.workingDir = dir.path;

    ProcessResult result = runProcess(KURVEX_BINARY, {"scan.txt", "profile.inc"}, setup);

    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.exitStatus, kExitDone);
    std::string written;
    ASSERT_TRUE(readWholeFile(dir.file("profile.inc"), written));
    EXPECT_EQ(written.size(), file.list.size());
    EXPECT_TRUE(written == file.list) << "the list differs from printf's";
}

INSTANTIATE_TEST_SUITE_P(, KurvexLargeFile, testing::Values(false, true), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "LinesBrokenInsideThemselves" : "EditorLines";
});

// A limit on the address space well above what the list needs never runs the converter out of memory,
// however the threads that read the stretches take their share of it: each such limit gives the list.
TEST(KurvexLargeFileMemory, ListIsWrittenUnderEveryLimitWellAboveItsNeed) {
    if (KURVEL_SANITIZED) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
    ScratchDir dir;
    const LargeFile file = largeFile(false);
    writeWholeFile(dir.file("scan.txt"), file.text);
    // The points take 54 MB as doubles; the program, its buffers and its threads' stacks some 20 MB more.
    for (unsigned long long limit = 128ull << 20; limit <= 320ull << 20; limit += 16ull << 20) {
        SCOPED_TRACE(limit >> 20);
        ChildSetup setup;
        setup.workingDir = dir.path;
        setup.addressLimit = limit;

        ProcessResult result = runProcess(KURVEX_BINARY, {"scan.txt", "profile.inc"}, setup);

        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.exitStatus, kExitDone);
        std::string written;
        ASSERT_TRUE(readWholeFile(dir.file("profile.inc"), written));
        EXPECT_TRUE(written == file.list) << "the list differs from printf's";
    }
}

}  // namespace
