// state_folder_test.cpp -- a user whose home lies in a folder everyone may write (HOME=/tmp, as in many
// containers and CI jobs), with no XDG_STATE_HOME: another user can make ~/.local/state/kurvel, or a folder
// above it, first. The editor's stand-in never goes into a state folder that is not the user's alone; it
// goes to the user's private temporary folder instead.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The user whose edits are at stake, run through setpriv as a user would be: no root, no groups.
constexpr uid_t kNobody = 65534;
const char* const kDocument = "1\n1\n0.1 0.2\n0\n";
const char* const kSaved = "1\n1\n0.100000 0.200000\n0\n";

// What stands under ~/.local before the editor runs. Folders are another user's (kUserA) unless `own`.
struct StateCase {
    const char* name;
    bool otherUsersLocal;     // ~/.local is another user's, writable by all
    bool otherUsersState;     // ~/.local/state is too
    const char* kurvel;       // "folder", "link" (to another user's folder), or nullptr: none made
    bool kurvelOwn;           // the folder at ~/.local/state/kurvel is the user's own
    mode_t kurvelMode;        // its mode
    bool standInInStateHome;  // the stand-in goes there (else to the temporary folder)
};

const StateCase kCases[] = {
    {"the user's own folders: used", false, false, "folder", true, 0700, true},
    {"none made yet: made and used", false, false, nullptr, false, 0, true},
    {"another user's 0777 folder", true, true, "folder", false, 0777, false},
    {"another user's 0777 folder in the user's own ones", false, false, "folder", false, 0777, false},
    {"a link to another user's 0777 folder", true, true, "link", false, 0777, false},
    {"the user's own folder, but writable by all", false, false, "folder", true, 0777, false},
    {"another user's ~/.local above it", true, false, nullptr, false, 0, false},
};

void makeFolder(const std::string& path, uid_t owner, mode_t mode) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    ASSERT_EQ(chown(path.c_str(), owner, owner == kUserA ? kSharedGroup : owner), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* entry = readdir(dir))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

// One case, from the folders set up to the second start; a failed assertion ends only its case.
void runCase(const StateCase& c) {
    ScratchDir scratch;
    ASSERT_EQ(chmod(scratch.path.c_str(), 0755), 0);
    const std::string home = scratch.file("home");
    const std::string temporary = scratch.file("tmp");
    const std::string work = scratch.file("work");
    const std::string planted = scratch.file("planted");
    makeFolder(home, 0, 01777);
    makeFolder(temporary, 0, 01777);
    makeFolder(work, 0, 0755);
    makeFolder(planted, kUserA, 0777);
    // A document the user may read and not write, in a folder that takes no stand-in.
    writeWholeFile(work + "/kurvel.save", kDocument);
    ASSERT_EQ(chmod((work + "/kurvel.save").c_str(), 0644), 0);

    const std::string state = home + "/.local/state/kurvel";
    makeFolder(home + "/.local", c.otherUsersLocal ? kUserA : kNobody, c.otherUsersLocal ? 0777 : 0700);
    if (!c.otherUsersLocal || c.otherUsersState)
        makeFolder(home + "/.local/state", c.otherUsersState ? kUserA : kNobody, c.otherUsersState ? 0777 : 0700);
    if (c.kurvel && std::string(c.kurvel) == "folder") makeFolder(state, c.kurvelOwn ? kNobody : kUserA, c.kurvelMode);
    if (c.kurvel && std::string(c.kurvel) == "link") {
        ASSERT_EQ(symlink(planted.c_str(), state.c_str()), 0);
        ASSERT_EQ(lchown(state.c_str(), kUserA, kSharedGroup), 0);
    }

    ChildSetup setup;
    setup.workingDir = work;
    setup.environment = {"HOME=" + home, "XDG_STATE_HOME", "TMPDIR=" + temporary};
    ProcessResult result =
        runProcess("/usr/bin/setpriv",
                   {"--reuid=65534", "--regid=65534", "--clear-groups", EXPORT_DRIVER_BINARY, "load-save"}, setup);
    const std::string flattened = replaceAll(work, "/", "%") + "%kurvel.save.unsaved";
    const std::string standIn =
        (c.standInInStateHome ? state : temporary + "/kurvel-" + std::to_string(kNobody)) + "/" + flattened;
    EXPECT_EQ(result.output, "Cannot write to `kurvel.save'\nSaved the edits to `" + standIn + "' instead\n");
    EXPECT_EQ(result.exitStatus, 0) << result.errorOutput;
    std::string saved;
    EXPECT_TRUE(readWholeFile(standIn, saved));
    EXPECT_EQ(saved, kSaved);
    struct stat info {};
    ASSERT_EQ(lstat(standIn.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    // Nothing of the user's reached the other user's folders.
    EXPECT_TRUE(entriesOf(planted).empty());
    if (!c.standInInStateHome && c.kurvel && !c.kurvelOwn) {
        EXPECT_TRUE(entriesOf(state).empty());
    }

    // The next start names the stand-in where it went, and only there.
    result = runProcess("/usr/bin/setpriv",
                        {"--reuid=65534", "--regid=65534", "--clear-groups", EXPORT_DRIVER_BINARY, "load-save"}, setup);
    const std::string second = standIn.substr(0, standIn.size() - flattened.size()) + flattened + ".1";
    EXPECT_EQ(result.output, "Left by an earlier run: `" + standIn + "'\nCannot write to `kurvel.save'\n" +
                                 "Saved the edits to `" + second + "' instead\n");
}

TEST(StateFolder, StandInGoesOnlyToAStateFolderOfTheUsersOwn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    for (const StateCase& c : kCases) {
        SCOPED_TRACE(c.name);
        runCase(c);
    }
}

// A working folder whose name holds a newline: the stand-in is named after its path, newline and all,
// and every line that names it is still one line, the newline shown as '?'.
TEST(StateFolder, StandInOfAFolderWithANewlineInItsNameIsNamedOnOneLine) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    ScratchDir scratch;
    ASSERT_EQ(chmod(scratch.path.c_str(), 0755), 0);
    const std::string home = scratch.file("home");
    const std::string work = scratch.file("work\nfolder");
    makeFolder(home, kNobody, 0700);
    makeFolder(work, 0, 0755);
    writeWholeFile(work + "/kurvel.save", kDocument);
    ASSERT_EQ(chmod((work + "/kurvel.save").c_str(), 0644), 0);
    ChildSetup setup;
    setup.workingDir = work;
    setup.environment = {"HOME=" + home, "XDG_STATE_HOME", "TMPDIR=" + home};
    const std::vector<std::string> asNobody = {"--reuid=65534", "--regid=65534", "--clear-groups", EXPORT_DRIVER_BINARY,
                                               "load-save"};
    const std::string standIn = home + "/.local/state/kurvel/" + replaceAll(work, "/", "%") + "%kurvel.save.unsaved";
    const std::string shown = replaceAll(standIn, "\n", "?");

    ProcessResult result = runProcess("/usr/bin/setpriv", asNobody, setup);
    EXPECT_EQ(result.output, "Cannot write to `kurvel.save'\nSaved the edits to `" + shown + "' instead\n");
    EXPECT_EQ(result.exitStatus, 0) << result.errorOutput;
    std::string saved;
    EXPECT_TRUE(readWholeFile(standIn, saved));
    EXPECT_EQ(saved, kSaved);

    result = runProcess("/usr/bin/setpriv", asNobody, setup);
    EXPECT_EQ(result.output, "Left by an earlier run: `" + shown + "'\nCannot write to `kurvel.save'\n" +
                                 "Saved the edits to `" + shown + ".1' instead\n");
    EXPECT_TRUE(readWholeFile(standIn + ".1", saved));
}

}  // namespace
