// kurvel_arguments_test.cpp -- the real editor's only arguments, --help and --version, each alone: the
// text on standard output, status 0, no window and no file. Any other arguments are not used.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const char* const kNoDisplayLine = "Cannot open the 640x480 window: no graphical display found (is DISPLAY set?)\n";
const char kSaveFile[] = "not a document\n";  // loading it would set it aside, saving would replace it

const std::string kHelp = std::string(
                              "Usage: kurvel [--help | --version]\n"
                              "The profile editor for surfaces of revolution, in a 640 x 480 window. "
                              "It works in the folder\n"
                              "it is started in: the document is kurvel.save, F5 and F6 write "
                              "scaninfo.txt, F6 runs ./meshel\n"
                              "and copies sor.obj to ../develop/glint/data, F7 writes "
                              "../develop/glint/data/test.sor.\n\n") +
                          kKeyHelp;

struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string expectedOutput;
    int expectedStatus;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

// Without a display, an editor that goes on to start says so and ends with status 1.
const ArgumentCase kCases[] = {
    {"Help", {"--help"}, kHelp, 0},
    {"Version", {"--version"}, "kurvel " KURVEL_VERSION "\n", 0},
    {"HelpWithAnotherArgumentIsNotUsed", {"--help", "kurvel.save"}, kNoDisplayLine, 1},
    {"BothTogetherAreNotUsed", {"--version", "--help"}, kNoDisplayLine, 1},
    {"ShortFormIsNotUsed", {"-h"}, kNoDisplayLine, 1},
    {"AnyOtherArgumentIsNotUsed", {"--verbose"}, kNoDisplayLine, 1},
};

class KurvelArguments : public testing::TestWithParam<ArgumentCase> {
protected:
    void SetUp() override {
        // With a framebuffer console SDL would open a real display instead of failing.
        if (access("/dev/fb0", F_OK) == 0) GTEST_SKIP() << "this machine has a framebuffer console";
    }
};

TEST_P(KurvelArguments, AnswerOrStartAsAlways) {
    const ArgumentCase& c = GetParam();
    ScratchDir dir;
    writeWholeFile(dir.file("kurvel.save"), kSaveFile);
    ProcessResult result =
        runProcess(KURVEL_BINARY, c.arguments, dir.path, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    EXPECT_EQ(result.output, c.expectedOutput);
    EXPECT_EQ(result.errorOutput, "");
    EXPECT_EQ(result.exitStatus, c.expectedStatus);
    EXPECT_EQ(folderEntries(dir.path), std::set<std::string>{"kurvel.save"});
    std::string after;
    ASSERT_TRUE(readWholeFile(dir.file("kurvel.save"), after));
    EXPECT_EQ(after, kSaveFile);
}

INSTANTIATE_TEST_SUITE_P(, KurvelArguments, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ArgumentCase>& info) { return info.param.name; });

}  // namespace
