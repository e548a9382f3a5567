// output_file_test.cpp -- output files replaced whole or not at all, with the mode and links a plain write keeps.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_layer.h"
#include "test_support.h"

namespace {

// The content callback handed to replaceFile; returning false, as a failed fputs does here, makes
// the replacement fail.
bool writeNew(std::FILE* file) { return std::fputs("new\n", file) >= 0; }

mode_t modeOf(const std::string& path) {
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    return info.st_mode & 07777;
}

TEST(ConverterOutput, ReplacedFileKeepsItsMode) {
    ScratchDir dir;
    writeWholeFile(dir.file("out.inc"), "old\n");
    // chmod ignores the umask, so the old mode is exactly 0640, which a new file under the common
    // umask 022 would not get.
    ASSERT_EQ(chmod(dir.file("out.inc").c_str(), 0640), 0);
    EXPECT_EQ(replaceFile(dir.file("out.inc").c_str(), writeNew), FileWrite::Written);
    std::string content;
    ASSERT_TRUE(readWholeFile(dir.file("out.inc"), content));
    EXPECT_EQ(content, "new\n");
    EXPECT_EQ(modeOf(dir.file("out.inc")), 0640u);
    EXPECT_EQ(folderEntries(dir.path), std::set<std::string>{"out.inc"});
}

TEST(ConverterOutput, NewFileGetsTheModeTheUmaskAllows) {
    ScratchDir dir;
    // 0666 without the bits of 027 is 0640. The umask belongs to the whole process, so it is put
    // back right after the call.
    mode_t previous = umask(027);
    FileWrite result = replaceFile(dir.file("out.inc").c_str(), writeNew);
    umask(previous);
    EXPECT_EQ(result, FileWrite::Written);
    EXPECT_EQ(modeOf(dir.file("out.inc")), 0640u);
}

TEST(ConverterOutput, LinkStaysALinkAndItsFileIsReplaced) {
    ScratchDir dir;
    writeWholeFile(dir.file("real.inc"), "old\n");
    // The target is relative to the link's folder, not to the working directory.
    ASSERT_EQ(symlink("real.inc", dir.file("link.inc").c_str()), 0);
    EXPECT_EQ(replaceFile(dir.file("link.inc").c_str(), writeNew), FileWrite::Written);
    struct stat info;
    // lstat looks at the link itself, where stat would follow it.
    ASSERT_EQ(lstat(dir.file("link.inc").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    std::string content;
    ASSERT_TRUE(readWholeFile(dir.file("real.inc"), content));
    EXPECT_EQ(content, "new\n");
}

TEST(ConverterOutput, FailedContentLeavesTheOldFileAndNoTemporaryFile) {
    ScratchDir dir;
    writeWholeFile(dir.file("out.inc"), "old\n");
    // Some text is already written when the callback reports failure; it must not reach out.inc.
    FileWrite result = replaceFile(dir.file("out.inc").c_str(), [](std::FILE* file) {
        std::fputs("half", file);
        return false;
    });
    EXPECT_EQ(result, FileWrite::CannotWrite);
    std::string content;
    ASSERT_TRUE(readWholeFile(dir.file("out.inc"), content));
    EXPECT_EQ(content, "old\n");
    EXPECT_EQ(folderEntries(dir.path), std::set<std::string>{"out.inc"});
}

// Renaming a new file over /dev/null would leave a regular file there, hence the check of the type
// afterwards.
TEST(ConverterOutput, DeviceIsWrittenInPlace) {
    EXPECT_EQ(replaceFile("/dev/null", writeNew), FileWrite::Written);
    struct stat info;
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST(ConverterOutput, StandardOutputThroughAPipeGetsTheList) {
    ScratchDir dir;
    writeWholeFile(dir.file("in.scaninfo"), "0.1 1 0 0.5\n0.2 1 1 0.25\n");
    // The last number of each input line comes out first: "0.1 1 0 0.5" becomes <0.5000, 0.1000>.
    ProcessResult result = runProcess(KURVEX_BINARY, {"in.scaninfo", "/dev/stdout"}, dir.path);
    EXPECT_EQ(result.output, "2,\n<0.5000, 0.1000>,\n<0.2500, 0.2000>\n");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(ConverterOutput, LinkToAFileNotYetThereCreatesIt) {
    ScratchDir dir;
    // The link dangles at this point: lstat finds it, but stat fails.
    ASSERT_EQ(symlink("real.inc", dir.file("link.inc").c_str()), 0);
    EXPECT_EQ(replaceFile(dir.file("link.inc").c_str(), writeNew), FileWrite::Written);
    std::string content;
    ASSERT_TRUE(readWholeFile(dir.file("real.inc"), content));
    EXPECT_EQ(content, "new\n");
}

}  // namespace
