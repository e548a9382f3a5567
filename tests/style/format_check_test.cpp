// format_check_test.cpp -- scripts/format-tree on a small tree outside any git checkout: --check names
// each file that differs in one line and changes nothing; without it, the files are rewritten.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "test_support.h"

namespace {

const char kFormatted[] = "int main() { return 0; }\n";
const char kDrifted[] = "int  main ( ) {return 0;}\n";

// A copy of the script and the style in dir, with one formatted and one drifted source.
void makeTree(const ScratchDir& dir) {
    std::string script, style;
    ASSERT_TRUE(readWholeFile(SOURCE_DIR "/scripts/format-tree", script));
    ASSERT_TRUE(readWholeFile(SOURCE_DIR "/.clang-format", style));
    ASSERT_EQ(mkdir(dir.file("scripts").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("mesh").c_str(), 0755), 0);
    writeWholeFile(dir.file("scripts/format-tree"), script);
    ASSERT_EQ(chmod(dir.file("scripts/format-tree").c_str(), 0755), 0);
    writeWholeFile(dir.file(".clang-format"), style);
    writeWholeFile(dir.file("mesh/kept.cpp"), kFormatted);
    writeWholeFile(dir.file("mesh/drifted.h"), kDrifted);
}

TEST(FormatCheck, NamesEachDifferingFileInOneLineAndChangesNothing) {
    ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(makeTree(dir));
    ProcessResult result = runProcess(dir.file("scripts/format-tree"), {"--check"}, dir.path);
    EXPECT_EQ(result.output,
              "mesh/drifted.h differs from .clang-format (clang-format 14.0.6; make format rewrites it)\n");
    EXPECT_EQ(result.exitStatus, 1);
    std::string drifted;
    ASSERT_TRUE(readWholeFile(dir.file("mesh/drifted.h"), drifted));
    EXPECT_EQ(drifted, kDrifted);
}

TEST(FormatCheck, FormatRewritesTheTreeSoThatTheCheckPasses) {
    ScratchDir dir;
    ASSERT_NO_FATAL_FAILURE(makeTree(dir));
    ProcessResult format = runProcess(dir.file("scripts/format-tree"), {}, dir.path);
    EXPECT_EQ(format.exitStatus, 0) << format.output;
    std::string drifted;
    ASSERT_TRUE(readWholeFile(dir.file("mesh/drifted.h"), drifted));
    EXPECT_EQ(drifted, kFormatted);
    ProcessResult check = runProcess(dir.file("scripts/format-tree"), {"--check"}, dir.path);
    EXPECT_EQ(check.output, "");
    EXPECT_EQ(check.exitStatus, 0);
}

}  // namespace
