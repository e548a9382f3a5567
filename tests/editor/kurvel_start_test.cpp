// kurvel_start_test.cpp -- the real editor refuses to start without a window, and then touches no file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const char* const kNoDisplayLine = "Cannot open the 640x480 window: no graphical display found (is DISPLAY set?)\n";
const char* const kWindowFailurePrefix = "Cannot open the 640x480 window: ";


struct StartCase {
    const char* name;
    std::vector<std::string> environment;
    bool noDisplay;  // the no-display line; otherwise SDL's own reason
};

const StartCase kStartCases[] = {
    {"a video driver SDL does not know", {"SDL_VIDEODRIVER=nosuchdriver"}, false},
    {"no display and no driver chosen", {"DISPLAY", "SDL_VIDEODRIVER"}, true},
    {"an empty driver choice, which SDL takes as a driver name", {"DISPLAY", "SDL_VIDEODRIVER="}, false},
    {"no display and no terminal type", {"DISPLAY", "SDL_VIDEODRIVER", "TERM"}, true},
    {"no display and a text-mode output asked for", {"DISPLAY", "SDL_VIDEODRIVER", "CACA_DRIVER=ncurses"}, true},
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class KurvelStart : public testing::TestWithParam<StartCase> {
protected:
    void SetUp() override {
        // With a framebuffer console SDL would open a real display instead of failing.
        if (access("/dev/fb0", F_OK) == 0) GTEST_SKIP() << "this machine has a framebuffer console";
    }
};

TEST_P(KurvelStart, FailsWithOneLineAndStatus1WithoutCreatingASaveFile) {
    const StartCase& c = GetParam();
    ScratchDir dir;
    ProcessResult result = runProcess(KURVEL_BINARY, {}, dir.path, c.environment);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.errorOutput, "");
    if (c.noDisplay) {
        EXPECT_EQ(result.output, kNoDisplayLine);
    } else {
        EXPECT_EQ(result.output.rfind(kWindowFailurePrefix, 0), 0u) << result.output;
        EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << result.output;
        EXPECT_GT(result.output.size(), std::string(kWindowFailurePrefix).size() + 1) << result.output;
        EXPECT_NE(result.output, kNoDisplayLine);
    }
    EXPECT_TRUE(folderEntries(dir.path).empty());
}

TEST_P(KurvelStart, LeavesAnExistingSaveFileAsItWas) {
    const StartCase& c = GetParam();
    ScratchDir dir;
    // Not a valid document: loading it would set it aside, saving would replace it.
    const std::string content = "not a document\n";
    writeWholeFile(dir.file("kurvel.save"), content);
    ProcessResult result = runProcess(KURVEL_BINARY, {}, dir.path, c.environment);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(folderEntries(dir.path), std::set<std::string>{"kurvel.save"});
    std::string after;
    ASSERT_TRUE(readWholeFile(dir.file("kurvel.save"), after));
    EXPECT_EQ(after, content);
}

INSTANTIATE_TEST_SUITE_P(WithoutAWindow, KurvelStart, testing::ValuesIn(kStartCases),
                         [](const testing::TestParamInfo<StartCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

}  // namespace
