// shared_folder_test.cpp -- a hostile neighbour in a shared sticky folder plants files and links for the
// editor's user: none of the user's files may end up holding bytes it should not, nor be copied where the
// neighbour can read it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "fault_child.h"
#include "test_support.h"

namespace {

const char kProtectedSymlinks[] = "/proc/sys/fs/protected_symlinks";

std::string readSetting(const char* path) {
    std::ifstream in(path);
    std::string value;
    in >> value;
    return value;
}

bool writeSetting(const char* path, const std::string& value) {
    std::ofstream out(path);
    out << value << "\n";
    out.close();
    return out.good() && readSetting(path) == value;
}

// A sticky folder (mode 1777) shared by user A, the editor's user, and user B, the neighbour.
class SharedFolder : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
        shared = dir.file("shared");
        ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        home = dir.file("home-of-a");
        ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
        ASSERT_EQ(chown(home.c_str(), kUserA, kSharedGroup), 0);
    }

    // A file of user A's with the given mode.
    std::string filesOfA(const std::string& name, const std::string& content, mode_t mode) {
        std::string path = home + "/" + name;
        writeWholeFile(path, content);
        EXPECT_EQ(chown(path.c_str(), kUserA, kSharedGroup), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }

    // Something user B puts into the shared folder.
    void plantFile(const std::string& name, const std::string& content) {
        std::string path = shared + "/" + name;
        writeWholeFile(path, content);
        ASSERT_EQ(chown(path.c_str(), kUserB, kUserB), 0);
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    }
    void plantLink(const std::string& name, const std::string& target) {
        std::string path = shared + "/" + name;
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        ASSERT_EQ(lchown(path.c_str(), kUserB, kUserB), 0);
    }

    // User A runs the editor in the shared folder, from start to shut-down.
    ChildResult runEditorAsA() {
        ChildRun run;
        run.argv = {KURVEL_BINARY};
        run.environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
        run.workFolder = shared;
        run.uid = kUserA;
        run.untilInLoop = true;
        return runChild(run);
    }

    static std::string contentOf(const std::string& path) {
        std::string content;
        EXPECT_TRUE(readWholeFile(path, content)) << path;
        return content;
    }

    ScratchDir dir;
    std::string shared;
    std::string home;
};

TEST_F(SharedFolder, DamagedCopyIsNeverWrittenThroughAPlantedLink) {
    const std::string victim = filesOfA("notes.txt", "user A's own notes\n", 0644);
    plantFile("kurvel.save", "1\n2\n0.1 0.2\nnot a number\n");
    plantLink("kurvel.save.damaged", victim);

    ChildResult result = runEditorAsA();

    EXPECT_EQ(contentOf(victim), "user A's own notes\n");
    struct stat link {};
    ASSERT_EQ(lstat((shared + "/kurvel.save.damaged").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    // The copy went to a new file of A's own, and B's file, which A may not write, stays B's.
    EXPECT_NE(result.output.find("kept as `kurvel.save.damaged.1'\n"), std::string::npos) << result.output;
    EXPECT_EQ(contentOf(shared + "/kurvel.save.damaged.1"), "1\n2\n0.1 0.2\nnot a number\n");
    EXPECT_EQ(contentOf(shared + "/kurvel.save"), "1\n2\n0.1 0.2\nnot a number\n");
    EXPECT_NE(result.output.find("Saved the edits to `kurvel.save.unsaved' instead\n"), std::string::npos);
    EXPECT_EQ(result.status, 0);
}

TEST_F(SharedFolder, PlantedLinkToAPrivateFileIsRefusedAsTheKernelRefusesIt) {
    const std::string before = readSetting(kProtectedSymlinks);
    if (before.empty() || !writeSetting(kProtectedSymlinks, "1"))
        GTEST_SKIP() << "cannot set fs.protected_symlinks here";
    const std::string victim = filesOfA("private.save", "1\n1\n0.1 0.2\n0\nand then damage\n", 0600);
    plantLink("kurvel.save", victim);

    ChildResult result = runEditorAsA();
    writeSetting(kProtectedSymlinks, before);

    EXPECT_EQ(contentOf(victim), "1\n1\n0.1 0.2\n0\nand then damage\n");
    struct stat info {};
    ASSERT_EQ(stat(victim.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Nothing of the private file was copied where B can read it.
    EXPECT_NE(access((shared + "/kurvel.save.damaged").c_str(), F_OK), 0);
    EXPECT_NE(result.output.find("Cannot write to `kurvel.save'\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.status, 0);
}

}  // namespace
