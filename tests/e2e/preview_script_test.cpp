// preview_script_test.cpp -- scripts/preview turns a scan-info file into a PNG picture, or says in one
// line why it cannot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string kPreview = std::string(SOURCE_DIR) + "/scripts/preview";
const std::string kGobletScanInfo = std::string(SOURCE_DIR) + "/examples/goblet/scaninfo.txt";

std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

TEST(PreviewScript, WritesAPictureOfTheScanInfoFile) {
    ScratchDir folder;
    const std::string out = folder.file("goblet.png");
    ProcessResult run = runProcess(kPreview, {kGobletScanInfo, out}, folder.path,
                                   {"KURVEX=" KURVEX_BINARY, "HOME=" + folder.path});
    ASSERT_EQ(run.exitStatus, 0) << run.errorOutput;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errorOutput, "");
    std::string png;
    ASSERT_TRUE(readWholeFile(out, png));
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(bigEndian32(png, 16), 640u);
    EXPECT_EQ(bigEndian32(png, 20), 480u);
}

struct FailureCase {
    const char* name;
    bool inputExists;
    std::string input;                     // the scan-info file's content
    std::vector<std::string> environment;  // on top of KURVEX naming the converter under test
    bool oneArgument;
    std::string message;                   // "@" stands for the input's path
    int status;
};

TEST(PreviewScript, ReportsAFailedStepInOneLine) {
    const std::string good = "0.500000 2 0 0.300000 1 0.200000\n1.000000 2 0 0.350000 1 0.250000\n";
    const FailureCase cases[] = {
        {"missing input", false, "", {}, false, "preview: no such file: `@'\n", 1},
        {"three curves",
         true,
         "0.500000 3 0 0.100000 1 0.200000 2 0.300000\n",
         {},
         false,
         "preview: kurvex cannot convert `@': Too much curves (no more than 2 are supported)\n",
         1},
        {"no points", true, "", {}, false, "preview: nothing to render: `@' holds fewer than two points\n", 1},
        {"povray missing",
         true,
         good,
         {"POVRAY=povray-not-installed"},
         false,
         "preview: povray not found: `povray-not-installed' (scripts/install-deps installs it)\n",
         1},
        {"kurvex missing",
         true,
         good,
         {"KURVEX=/nonexistent/kurvex"},
         false,
         "preview: kurvex not found: `/nonexistent/kurvex' (make build builds it)\n",
         1},
        {"one argument", true, good, {}, true, "usage: preview SCANINFO OUT.png\n", 2},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir folder;
        const std::string input = folder.file("profile.txt");
        if (c.inputExists) writeWholeFile(input, c.input);
        std::vector<std::string> environment = {"KURVEX=" KURVEX_BINARY, "HOME=" + folder.path};
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        std::vector<std::string> arguments = {input};
        if (!c.oneArgument) arguments.push_back(folder.file("out.png"));
        ProcessResult run = runProcess(kPreview, arguments, folder.path, environment);

        std::string message = c.message;
        std::size_t at = message.find('@');
        if (at != std::string::npos) message.replace(at, 1, input);
        EXPECT_EQ(run.exitStatus, c.status);
        EXPECT_EQ(run.errorOutput, message);
        EXPECT_EQ(run.output, "");
        EXPECT_NE(access(folder.file("out.png").c_str(), F_OK), 0) << "a picture was written";
    }
}

}  // namespace
