// shared_folder_test.cpp -- a hostile neighbour in a shared sticky folder plants files, pipes and links for
// the editor's or kurvex's user: none of the user's files may end up holding bytes it should not, nor be
// copied where the neighbour can read it, and the kernel's protections for such folders refuse what they
// refuse a plain `cat > file`. The settings are machine-wide: these tests run alone and restore them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace {

const char kProtectedSymlinks[] = "/proc/sys/fs/protected_symlinks";
const char kProtectedRegular[] = "/proc/sys/fs/protected_regular";
const char kProtectedFifos[] = "/proc/sys/fs/protected_fifos";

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

// A machine-wide setting changed for the life of the object, and put back after.
struct ScopedSetting {
    const char* path;
    std::string before;
    bool changed = false;
    ScopedSetting(const char* setting, const std::string& value) : path(setting), before(readSetting(setting)) {
        changed = !before.empty() && writeSetting(setting, value);
    }
    ~ScopedSetting() {
        if (changed) writeSetting(path, before);
    }
};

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
    ProcessResult runEditorAsA() {
        ChildSetup run;
        run.environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
        run.workingDir = shared;
        run.uid = kUserA;
        run.signalOnceHandled = SIGTERM;
        return runProcess(KURVEL_BINARY, {}, run);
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

    ProcessResult result = runEditorAsA();

    EXPECT_EQ(contentOf(victim), "user A's own notes\n");
    struct stat link {};
    ASSERT_EQ(lstat((shared + "/kurvel.save.damaged").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    // The copy went to a new file of A's own, and B's file, which A may not write, stays B's.
    EXPECT_NE(result.output.find("kept as `kurvel.save.damaged.1'\n"), std::string::npos) << result.output;
    EXPECT_EQ(contentOf(shared + "/kurvel.save.damaged.1"), "1\n2\n0.1 0.2\nnot a number\n");
    EXPECT_EQ(contentOf(shared + "/kurvel.save"), "1\n2\n0.1 0.2\nnot a number\n");
    EXPECT_NE(result.output.find("Saved the edits to `kurvel.save.unsaved' instead\n"), std::string::npos);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST_F(SharedFolder, PlantedLinkToAPrivateFileIsRefusedAsTheKernelRefusesIt) {
    const std::string before = readSetting(kProtectedSymlinks);
    if (before.empty() || !writeSetting(kProtectedSymlinks, "1"))
        GTEST_SKIP() << "cannot set fs.protected_symlinks here";
    const std::string victim = filesOfA("private.save", "1\n1\n0.1 0.2\n0\nand then damage\n", 0600);
    plantLink("kurvel.save", victim);

    ProcessResult result = runEditorAsA();
    writeSetting(kProtectedSymlinks, before);

    EXPECT_EQ(contentOf(victim), "1\n1\n0.1 0.2\n0\nand then damage\n");
    struct stat info {};
    ASSERT_EQ(stat(victim.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Nothing of the private file was copied where B can read it.
    EXPECT_NE(access((shared + "/kurvel.save.damaged").c_str(), F_OK), 0);
    EXPECT_NE(result.output.find("Cannot write to `kurvel.save'\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.exitStatus, 0);
}

// What the neighbour plants under kurvex's output name, and whether the kernel refuses user A's open.
struct ProtectedCase {
    const char* behaviour;
    const char* setting;
    const char* value;
    bool fifo;          // a pipe (with a reader of the neighbour's), else a 0666 file
    mode_t folderMode;  // 01777 world-writable, 01770 group-writable (user A in the group)
    bool refused;
};

void PrintTo(const ProtectedCase& c, std::ostream* os) { *os << c.behaviour; }

const ProtectedCase kProtectedCases[] = {
    {"FileInWorldWritableFolderAt1", kProtectedRegular, "1", false, 01777, true},
    {"FileInWorldWritableFolderAt2", kProtectedRegular, "2", false, 01777, true},
    {"FileInGroupWritableFolderAt2", kProtectedRegular, "2", false, 01770, true},
    // The controls: where the kernel allows a plain open, the neighbour's file is written as asked.
    {"FileInGroupWritableFolderAt1", kProtectedRegular, "1", false, 01770, false},
    {"FileInWorldWritableFolderAt0", kProtectedRegular, "0", false, 01777, false},
    {"FifoInWorldWritableFolderAt1", kProtectedFifos, "1", true, 01777, true},
    {"FifoInWorldWritableFolderAt2", kProtectedFifos, "2", true, 01777, true},
    {"FifoInGroupWritableFolderAt2", kProtectedFifos, "2", true, 01770, true},
};

class ProtectedFolder : public testing::TestWithParam<ProtectedCase> {};

TEST_P(ProtectedFolder, KurvexOpensAsTheKernelAllows) {
    const ProtectedCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users and to change the setting";
    ScopedSetting setting(c.setting, c.value);
    if (!setting.changed) GTEST_SKIP() << "cannot change " << c.setting << " here";
    ScratchDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    const std::string shared = dir.file("shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chown(shared.c_str(), 0, kSharedGroup), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
    writeWholeFile(dir.file("in.scaninfo"), "0.1 1 0 0.5\n0.2 1 1 0.25\n");
    const std::string planted = shared + "/profile.inc";
    int reader = -1;
    if (c.fifo) {
        ASSERT_EQ(mkfifo(planted.c_str(), 0666), 0);
        reader = open(planted.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
    } else {
        writeWholeFile(planted, "the neighbour's file\n");
    }
    ASSERT_EQ(lchown(planted.c_str(), kUserB, kUserB), 0);
    ASSERT_EQ(chmod(planted.c_str(), 0666), 0);

    ChildSetup run;
    run.workingDir = shared;
    run.uid = kUserA;
    ProcessResult result = runProcess(KURVEX_BINARY, {dir.file("in.scaninfo"), "profile.inc"}, run);

    const std::string list = "2,\n<0.5000, 0.1000>,\n<0.2500, 0.2000>\n";
    EXPECT_EQ(result.output, c.refused ? "Cannot open `profile.inc' for writing!\n" : "");
    EXPECT_EQ(result.exitStatus, c.refused ? 253 : 0);
    if (c.fifo) {
        char received[64];
        EXPECT_EQ(read(reader, received, sizeof received), c.refused ? 0 : static_cast<ssize_t>(list.size()));
        close(reader);
    } else {
        std::string content;
        EXPECT_TRUE(readWholeFile(planted, content));
        EXPECT_EQ(content, c.refused ? "the neighbour's file\n" : list);
    }
    struct stat info {};
    ASSERT_EQ(lstat(planted.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kUserB);
    EXPECT_EQ(folderEntries(shared), std::set<std::string>{"profile.inc"});
}

INSTANTIATE_TEST_SUITE_P(Cases, ProtectedFolder, testing::ValuesIn(kProtectedCases),
                         [](const testing::TestParamInfo<ProtectedCase>& info) { return info.param.behaviour; });

}  // namespace
