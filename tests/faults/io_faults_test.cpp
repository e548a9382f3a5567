// io_faults_test.cpp -- every file the system writes, under every fault a user can meet, in real processes:
// the one-line messages, the exit status, and everything on disk exactly as promised (the old file or the
// complete new one, never a temporary file, never a byte in a file that should not change).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "exit_status.h"
#include "test_support.h"

namespace {

// Small enough that every file below outgrows it part way, large enough for the one-line messages.
constexpr rlim_t kFileSizeLimit = 2048;

enum class Writer {
    Editor,       // the real kurvel (SDL's dummy driver), ended by SIGTERM once it runs its loop: start-up and save
    SaveFile,     // the shut-down save alone
    DamagedCopy,  // a damaged kurvel.save loaded (its copy made), then the save
    ScanInfo,     // F5
    SorFile,      // F7
    PointList,    // kurvex
    ObjMesh,      // meshel, Wavefront OBJ
    StlMesh,      // meshel, binary STL
};

enum class Fault {
    None,               // the control: the writer succeeds and replaces the old file
    DiskFull,           // a 1 MB tmpfs, filled before the run
    DeviceFull,         // the target is /dev/full (through a link where the name is fixed)
    FolderInPlace,      // a folder holds the target's name
    MissingFolder,      // the folder the file belongs in does not exist (the working folder: removed)
    DanglingLink,       // the target is a link to a file not yet there, in another folder
    SizeLimit,          // RLIMIT_FSIZE with SIGXFSZ at its default action
    ClosedStdout,       // standard output is a pipe whose reader has gone
    ReadOnlyFolder,     // user A may write the file but not its folder
    SharedGroupFolder,  // a setgid group folder; user A, then user B, replace user B's file
    SecondHardLink,     // the target has another name elsewhere
    NotWritableFile,    // user A may make files in the folder, but may not write the target itself
};

enum class Ends { Old, New };

struct FaultCase {
    const char* behaviour;
    Writer writer;
    Fault fault;
    const char* output;   // its whole standard output (the real editor: how it ends)
    int status;           // its exit status
    Ends ends;            // what the target holds afterwards
    const char* created;  // a file that appears beside it (relative to the scratch root), or null
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.behaviour; }

const char kSaveLost[] =
    "Cannot write to `kurvel.save'\nCannot write to `kurvel.save.unsaved' either: the edits are lost\n";
const char kSaveStandIn[] = "Cannot write to `kurvel.save'\nSaved the edits to `kurvel.save.unsaved' instead\n";
// Where the save file's folder takes no stand-in, the user's state folder does; {aside} is its name there.
const char kSaveAside[] = "Cannot write to `kurvel.save'\nSaved the edits to `{aside}' instead\n";
const char kUnsaved[] = "/work/kurvel.save.unsaved";
const char kScanWrote[] = "\nWrote `scaninfo.txt'\n";
const char kScanFailed[] = "Cannot write to `scaninfo.txt'\n";
const char kSorWrote[] = "\nWrote `../develop/glint/data/test.sor'\n";
const char kSorFailed[] = "Cannot write to `../develop/glint/data/test.sor'\n";
const char kListFailed[] = "Cannot write to `profile.inc'\n";
const char kListNotOpened[] = "Cannot open `profile.inc' for writing!\n";
const char kDangling[] = "/elsewhere/written-through-the-link";
const char kObjFailed[] = "Cannot write to `sor.obj'\n";
const char kObjNotOpened[] = "Cannot open `sor.obj' for writing!\n";

const FaultCase kCases[] = {
    {"EditorSaves", Writer::Editor, Fault::None, "", 0, Ends::New, nullptr},
    {"EditorUnderSizeLimit", Writer::Editor, Fault::SizeLimit, kSaveLost, 0, Ends::Old, nullptr},
    {"EditorWithClosedConsole", Writer::Editor, Fault::ClosedStdout, "", 0, Ends::New, nullptr},

    {"SaveFileWritten", Writer::SaveFile, Fault::None, "", 0, Ends::New, nullptr},
    {"SaveFileOnFullDisk", Writer::SaveFile, Fault::DiskFull, kSaveAside, 0, Ends::Old, nullptr},
    {"SaveFileOnFullDevice", Writer::SaveFile, Fault::DeviceFull, kSaveStandIn, 0, Ends::Old, kUnsaved},
    {"SaveFileIsAFolder", Writer::SaveFile, Fault::FolderInPlace, kSaveStandIn, 0, Ends::Old, kUnsaved},
    {"SaveFileFolderGone", Writer::SaveFile, Fault::MissingFolder, kSaveAside, 0, Ends::Old, nullptr},
    {"SaveFileDanglingLink", Writer::SaveFile, Fault::DanglingLink, "", 0, Ends::New, nullptr},
    {"SaveFileUnderSizeLimit", Writer::SaveFile, Fault::SizeLimit, kSaveLost, 0, Ends::Old, nullptr},
    {"SaveFileWithClosedConsole", Writer::SaveFile, Fault::ClosedStdout, "", 0, Ends::New, nullptr},
    {"SaveFileInReadOnlyFolder", Writer::SaveFile, Fault::ReadOnlyFolder, "", 0, Ends::New, nullptr},
    {"SaveFileInSharedGroupFolder", Writer::SaveFile, Fault::SharedGroupFolder, "", 0, Ends::New, nullptr},
    {"SaveFileWithSecondHardLink", Writer::SaveFile, Fault::SecondHardLink, "", 0, Ends::New, nullptr},
    {"SaveFileNotWritable", Writer::SaveFile, Fault::NotWritableFile, kSaveStandIn, 0, Ends::Old, kUnsaved},

    {"DamagedCopyWritten", Writer::DamagedCopy, Fault::None,
     "Damaged save file `kurvel.save', kept as `kurvel.save.damaged'\n", 0, Ends::New, "/work/kurvel.save.damaged"},
    {"DamagedCopyOnFullDisk", Writer::DamagedCopy, Fault::DiskFull,
     "Cannot write to `kurvel.save.damaged'\nCannot write to `kurvel.save'\nSaved the edits to `{aside}' instead\n", 0,
     Ends::Old, nullptr},
    {"DamagedCopyNameTaken", Writer::DamagedCopy, Fault::FolderInPlace,
     "Damaged save file `kurvel.save', kept as `kurvel.save.damaged.1'\n", 0, Ends::New, "/work/kurvel.save.damaged.1"},
    {"DamagedCopyUnderSizeLimit", Writer::DamagedCopy, Fault::SizeLimit,
     "Cannot write to `kurvel.save.damaged'\nCannot write to `kurvel.save'\n"
     "Cannot write to `kurvel.save.unsaved' either: the edits are lost\n",
     0, Ends::Old, nullptr},

    {"ScanInfoWritten", Writer::ScanInfo, Fault::None, kScanWrote, 0, Ends::New, nullptr},
    {"ScanInfoOnFullDisk", Writer::ScanInfo, Fault::DiskFull, kScanFailed, 0, Ends::Old, nullptr},
    {"ScanInfoOnFullDevice", Writer::ScanInfo, Fault::DeviceFull, kScanFailed, 0, Ends::Old, nullptr},
    {"ScanInfoIsAFolder", Writer::ScanInfo, Fault::FolderInPlace, kScanFailed, 0, Ends::Old, nullptr},
    {"ScanInfoFolderGone", Writer::ScanInfo, Fault::MissingFolder, kScanFailed, 0, Ends::Old, nullptr},
    {"ScanInfoDanglingLink", Writer::ScanInfo, Fault::DanglingLink, kScanWrote, 0, Ends::New, nullptr},
    {"ScanInfoUnderSizeLimit", Writer::ScanInfo, Fault::SizeLimit, kScanFailed, 0, Ends::Old, nullptr},
    {"ScanInfoWithClosedConsole", Writer::ScanInfo, Fault::ClosedStdout, "", 0, Ends::New, nullptr},
    {"ScanInfoInReadOnlyFolder", Writer::ScanInfo, Fault::ReadOnlyFolder, kScanWrote, 0, Ends::New, nullptr},
    {"ScanInfoInSharedGroupFolder", Writer::ScanInfo, Fault::SharedGroupFolder, kScanWrote, 0, Ends::New, nullptr},
    {"ScanInfoWithSecondHardLink", Writer::ScanInfo, Fault::SecondHardLink, kScanWrote, 0, Ends::New, nullptr},
    {"ScanInfoNotWritable", Writer::ScanInfo, Fault::NotWritableFile, kScanFailed, 0, Ends::Old, nullptr},

    {"SorFileWritten", Writer::SorFile, Fault::None, kSorWrote, 0, Ends::New, nullptr},
    {"SorFileOnFullDisk", Writer::SorFile, Fault::DiskFull, kSorFailed, 0, Ends::Old, nullptr},
    {"SorFileOnFullDevice", Writer::SorFile, Fault::DeviceFull, kSorFailed, 0, Ends::Old, nullptr},
    {"SorFileIsAFolder", Writer::SorFile, Fault::FolderInPlace, kSorFailed, 0, Ends::Old, nullptr},
    {"SorFileFolderMissing", Writer::SorFile, Fault::MissingFolder, kSorFailed, 0, Ends::Old, nullptr},
    {"SorFileDanglingLink", Writer::SorFile, Fault::DanglingLink, kSorWrote, 0, Ends::New, nullptr},
    {"SorFileUnderSizeLimit", Writer::SorFile, Fault::SizeLimit, kSorFailed, 0, Ends::Old, nullptr},
    {"SorFileWithClosedConsole", Writer::SorFile, Fault::ClosedStdout, "", 0, Ends::New, nullptr},
    {"SorFileInReadOnlyFolder", Writer::SorFile, Fault::ReadOnlyFolder, kSorWrote, 0, Ends::New, nullptr},
    {"SorFileInSharedGroupFolder", Writer::SorFile, Fault::SharedGroupFolder, kSorWrote, 0, Ends::New, nullptr},
    {"SorFileWithSecondHardLink", Writer::SorFile, Fault::SecondHardLink, kSorWrote, 0, Ends::New, nullptr},
    {"SorFileNotWritable", Writer::SorFile, Fault::NotWritableFile, kSorFailed, 0, Ends::Old, nullptr},

    {"PointListWritten", Writer::PointList, Fault::None, "", 0, Ends::New, nullptr},
    {"PointListOnFullDisk", Writer::PointList, Fault::DiskFull, kListFailed, kExitOutputFailed, Ends::Old, nullptr},
    {"PointListOnFullDevice", Writer::PointList, Fault::DeviceFull, "Cannot write to `/dev/full'\n", kExitOutputFailed,
     Ends::Old, nullptr},
    {"PointListIsAFolder", Writer::PointList, Fault::FolderInPlace, kListNotOpened, kExitOutputFailed, Ends::Old,
     nullptr},
    {"PointListFolderMissing", Writer::PointList, Fault::MissingFolder,
     "Cannot open `missing/profile.inc' for writing!\n", kExitOutputFailed, Ends::Old, nullptr},
    {"PointListDanglingLink", Writer::PointList, Fault::DanglingLink, "", 0, Ends::New, nullptr},
    {"PointListUnderSizeLimit", Writer::PointList, Fault::SizeLimit, kListFailed, kExitOutputFailed, Ends::Old,
     nullptr},
    // Into /dev/stdout, so that the list itself meets the closed pipe: a failed write, not SIGPIPE.
    {"PointListToClosedConsole", Writer::PointList, Fault::ClosedStdout, "", kExitOutputFailed, Ends::Old, nullptr},
    {"PointListInReadOnlyFolder", Writer::PointList, Fault::ReadOnlyFolder, "", 0, Ends::New, nullptr},
    {"PointListInSharedGroupFolder", Writer::PointList, Fault::SharedGroupFolder, "", 0, Ends::New, nullptr},
    {"PointListWithSecondHardLink", Writer::PointList, Fault::SecondHardLink, "", 0, Ends::New, nullptr},

    {"ObjMeshWritten", Writer::ObjMesh, Fault::None, "", 0, Ends::New, nullptr},
    {"ObjMeshOnFullDisk", Writer::ObjMesh, Fault::DiskFull, kObjFailed, kExitOutputFailed, Ends::Old, nullptr},
    {"ObjMeshOnFullDevice", Writer::ObjMesh, Fault::DeviceFull, kObjFailed, kExitOutputFailed, Ends::Old, nullptr},
    {"ObjMeshIsAFolder", Writer::ObjMesh, Fault::FolderInPlace, kObjNotOpened, kExitOutputFailed, Ends::Old, nullptr},
    {"ObjMeshFolderMissing", Writer::ObjMesh, Fault::MissingFolder, "Cannot open `missing/sor.obj' for writing!\n",
     kExitOutputFailed, Ends::Old, nullptr},
    {"ObjMeshDanglingLink", Writer::ObjMesh, Fault::DanglingLink, "", 0, Ends::New, nullptr},
    {"ObjMeshUnderSizeLimit", Writer::ObjMesh, Fault::SizeLimit, kObjFailed, kExitOutputFailed, Ends::Old, nullptr},
    {"ObjMeshInReadOnlyFolder", Writer::ObjMesh, Fault::ReadOnlyFolder, "", 0, Ends::New, nullptr},
    {"ObjMeshInSharedGroupFolder", Writer::ObjMesh, Fault::SharedGroupFolder, "", 0, Ends::New, nullptr},
    {"ObjMeshWithSecondHardLink", Writer::ObjMesh, Fault::SecondHardLink, "", 0, Ends::New, nullptr},
    {"StlMeshWritten", Writer::StlMesh, Fault::None, "", 0, Ends::New, nullptr},
    {"StlMeshOnFullDisk", Writer::StlMesh, Fault::DiskFull, "Cannot write to `sor.stl'\n", kExitOutputFailed, Ends::Old,
     nullptr},
    {"StlMeshUnderSizeLimit", Writer::StlMesh, Fault::SizeLimit, "Cannot write to `sor.stl'\n", kExitOutputFailed,
     Ends::Old, nullptr},
    {"StlMeshWithSecondHardLink", Writer::StlMesh, Fault::SecondHardLink, "", 0, Ends::New, nullptr},
};

bool asAnotherUser(Fault fault) {
    return fault == Fault::ReadOnlyFolder || fault == Fault::SharedGroupFolder || fault == Fault::SecondHardLink ||
           fault == Fault::NotWritableFile;
}

// The target's path relative to the working folder.
std::string targetOf(const FaultCase& c) {
    switch (c.writer) {
        case Writer::Editor:
        case Writer::SaveFile:
        case Writer::DamagedCopy:
            return "kurvel.save";
        case Writer::ScanInfo:
            return "scaninfo.txt";
        case Writer::SorFile:
            return "../develop/glint/data/test.sor";
        case Writer::PointList:
            if (c.fault == Fault::DeviceFull) return "/dev/full";
            if (c.fault == Fault::MissingFolder) return "missing/profile.inc";
            if (c.fault == Fault::ClosedStdout) return "/dev/stdout";
            return "profile.inc";
        case Writer::ObjMesh:
            return c.fault == Fault::MissingFolder ? "missing/sor.obj" : "sor.obj";
        case Writer::StlMesh:
            return "sor.stl";
    }
    return "";
}

// A document whose every file is several times kFileSizeLimit: three splines of 60 points, 150 scanlines,
// written with fewer digits than a save writes, so that a save changes the bytes.
std::string largeDocument() {
    std::string text = "3\n";
    char line[64];
    for (int s = 0; s < 3; ++s) {
        text += "60\n";
        for (int i = 0; i < 60; ++i) {
            std::snprintf(line, sizeof line, "%g %g\n", 0.2 + 0.1 * s + 0.05 * (i % 3), 0.02 * i);
            text += line;
        }
    }
    text += "150\n";
    for (int i = 0; i < 150; ++i) {
        std::snprintf(line, sizeof line, "%g\n", 0.05 + 0.007 * i);
        text += line;
    }
    return text;
}

std::string largeScanInfo() {
    std::string text;
    char line[128];
    for (int i = 0; i < 150; ++i) {
        std::snprintf(line, sizeof line, "%lf 2 0 %lf 1 %lf\n", 0.01 * i, 0.3 + 0.001 * i, 0.25 + 0.001 * i);
        text += line;
    }
    return text;
}

// Everything under a folder: each entry's kind and mode and, for a file, its bytes; for a link, where it
// points.
void describe(const std::string& root, const std::string& relative, std::map<std::string, std::string>& tree) {
    DIR* dir = opendir((root + relative).c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = relative + "/" + name;
        struct stat info;
        if (lstat((root + path).c_str(), &info) != 0) continue;
        const std::string mode = std::to_string(info.st_mode & 07777);
        if (S_ISDIR(info.st_mode)) {
            tree[path] = "folder " + mode;
            describe(root, path, tree);
        } else if (S_ISLNK(info.st_mode)) {
            char target[4096];
            ssize_t n = readlink((root + path).c_str(), target, sizeof target);
            tree[path] = "link to " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        } else {
            std::string content;
            readWholeFile(root + path, content);
            tree[path] = "file " + mode + ": " + content;
        }
    }
    closedir(dir);
}

std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> tree;
    describe(root, "", tree);
    return tree;
}

// A scratch root that is a 1 MB tmpfs when the disk is to be full.
struct Root {
    ScratchDir dir;
    bool mounted = false;
    ~Root() {
        if (mounted) umount2(dir.path.c_str(), MNT_DETACH);
    }
};

void fillDisk(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {}
    while (write(fd, block.data(), 1) > 0) {}
    close(fd);
}

class IoFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(IoFaults, LeavesEverythingAsPromised) {
    const FaultCase& c = GetParam();
    const bool root = geteuid() == 0;
    if ((asAnotherUser(c.fault) || c.fault == Fault::DiskFull) && !root)
        GTEST_SKIP() << "needs root to mount a small disk or to run as two other users";
    Root r;
    const std::string R = r.dir.path;
    if (c.fault == Fault::DiskFull) {
        if (mount("tmpfs", R.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        r.mounted = true;
    }
    ASSERT_EQ(chmod(R.c_str(), 0755), 0);
    const std::string work = R + "/work";
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((R + "/elsewhere").c_str(), 0755), 0);
    if (!(c.writer == Writer::SorFile && c.fault == Fault::MissingFolder)) {
        for (const char* folder : {"/develop", "/develop/glint", "/develop/glint/data"})
            ASSERT_EQ(mkdir((R + folder).c_str(), 0755), 0);
    }
    writeWholeFile(R + "/document", largeDocument());
    if (c.writer == Writer::PointList || c.writer == Writer::ObjMesh || c.writer == Writer::StlMesh)
        writeWholeFile(work + "/input.scaninfo", largeScanInfo());

    const std::string relativeTarget = targetOf(c);
    const std::string target = relativeTarget[0] == '/'              ? relativeTarget
                               : relativeTarget.rfind("../", 0) == 0 ? R + "/" + relativeTarget.substr(3)
                                                                     : work + "/" + relativeTarget;
    const std::string targetFolder = target.substr(0, target.rfind('/'));
    const std::string treeKey = target.compare(0, R.size(), R) == 0 ? target.substr(R.size()) : "";
    std::string previous = "the previous " + relativeTarget + ", which must survive\n";
    if (c.writer == Writer::Editor) previous = largeDocument();
    if (c.writer == Writer::DamagedCopy) {
        // Sound numbers up to a word where a count is due: damaged, and larger than the limit.
        previous = "1\n400\n";
        for (int i = 0; i < 300; ++i) previous += "0.250000 0.500000\n";
        previous += "cut short here\n";
    }
    std::string changedKey = treeKey;
    switch (c.fault) {
        case Fault::None:
        case Fault::DiskFull:
        case Fault::SizeLimit:
        case Fault::ClosedStdout:
            if (!treeKey.empty()) writeWholeFile(target, previous);
            break;
        case Fault::DeviceFull:
            if (target != "/dev/full") {
                ASSERT_EQ(symlink("/dev/full", target.c_str()), 0);
            }
            break;
        case Fault::FolderInPlace:
            if (c.writer == Writer::DamagedCopy) {
                writeWholeFile(target, previous);
                ASSERT_EQ(mkdir((work + "/kurvel.save.damaged").c_str(), 0755), 0);
            } else {
                ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
                writeWholeFile(target + "/kept", previous);
            }
            break;
        case Fault::MissingFolder:
            break;
        case Fault::DanglingLink:
            ASSERT_EQ(symlink((R + kDangling).c_str(), target.c_str()), 0);
            changedKey = kDangling;
            break;
        case Fault::ReadOnlyFolder:
            writeWholeFile(target, previous);
            ASSERT_EQ(chown(target.c_str(), kUserA, kSharedGroup), 0);
            ASSERT_EQ(chmod(targetFolder.c_str(), 0555), 0);
            break;
        case Fault::SharedGroupFolder:
            ASSERT_EQ(chown(targetFolder.c_str(), 0, kSharedGroup), 0);
            ASSERT_EQ(chmod(targetFolder.c_str(), 02775), 0);
            writeWholeFile(target, previous);
            ASSERT_EQ(chown(target.c_str(), kUserB, kSharedGroup), 0);
            ASSERT_EQ(chmod(target.c_str(), 0664), 0);
            break;
        case Fault::NotWritableFile:
            writeWholeFile(target, previous);
            ASSERT_EQ(chmod(target.c_str(), 0644), 0);
            ASSERT_EQ(chmod(targetFolder.c_str(), 0777), 0);
            break;
        case Fault::SecondHardLink:
            writeWholeFile(target, previous);
            ASSERT_EQ(chown(target.c_str(), kUserA, kSharedGroup), 0);
            ASSERT_EQ(chmod(targetFolder.c_str(), 0777), 0);
            ASSERT_EQ(link(target.c_str(), (R + "/elsewhere/other-name").c_str()), 0);
            break;
    }
    if (c.fault == Fault::DiskFull) fillDisk(R + "/filler");
    struct stat targetBefore {};
    lstat(target.c_str(), &targetBefore);
    auto before = treeOf(R);

    ChildSetup run;
    std::string program;
    std::vector<std::string> arguments;
    run.workingDir = work;
    run.removeWorkingDir =
        c.fault == Fault::MissingFolder && (c.writer == Writer::SaveFile || c.writer == Writer::ScanInfo);
    run.fileSizeLimit = c.fault == Fault::SizeLimit ? kFileSizeLimit : 0;
    run.closedStdout = c.fault == Fault::ClosedStdout;
    if (asAnotherUser(c.fault)) run.uid = kUserA;
    const std::string document = R + "/document";
    switch (c.writer) {
        case Writer::Editor:
            program = KURVEL_BINARY;
            run.environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
            run.signalOnceHandled = SIGTERM;
            break;
        case Writer::SaveFile:
            program = EXPORT_DRIVER_BINARY;
            arguments = {"save", document};
            break;
        case Writer::DamagedCopy:
            program = EXPORT_DRIVER_BINARY;
            arguments = {"load-save"};
            break;
        case Writer::ScanInfo:
            program = EXPORT_DRIVER_BINARY;
            arguments = {"scaninfo", document};
            break;
        case Writer::SorFile:
            program = EXPORT_DRIVER_BINARY;
            arguments = {"sor", document};
            break;
        case Writer::PointList:
            program = KURVEX_BINARY;
            arguments = {"input.scaninfo", relativeTarget};
            break;
        case Writer::ObjMesh:
        case Writer::StlMesh:
            program = MESHEL_BINARY;
            arguments = {"input.scaninfo", relativeTarget};
            break;
    }

    ProcessResult result = runProcess(program, arguments, run);
    if (c.fault == Fault::SharedGroupFolder) {
        // User B saves after user A: the file is still B's, in the folder's group, and both could write it.
        EXPECT_EQ(result.output, c.output);
        run.uid = kUserB;
        result = runProcess(program, arguments, run);
    }

    // The stand-in in the state folder is named after the save file's whole path (as given, where the
    // working folder is gone).
    const char* state = std::getenv("XDG_STATE_HOME");
    ASSERT_NE(state, nullptr);
    const std::string aside = std::string(state) + "/kurvel/" +
                              (run.removeWorkingDir ? "kurvel.save" : replaceAll(work, "/", "%") + "%kurvel.save") +
                              ".unsaved";
    const std::string expected = replaceAll(c.output, "{aside}", aside);
    if (c.writer == Writer::Editor) {
        // The key help comes first; what matters is how the run ends.
        ASSERT_GE(result.output.size(), expected.size());
        EXPECT_EQ(result.output.substr(result.output.size() - expected.size()), expected);
    } else {
        EXPECT_EQ(result.output, expected);
    }
    std::string standIn;
    if (expected != c.output) {
        // The whole document: three splines of 60 points and 150 scanlines, or what the damaged file
        // held, a spline of 300 points.
        const bool damaged = c.writer == Writer::DamagedCopy;
        ASSERT_TRUE(readWholeFile(aside, standIn)) << aside;
        EXPECT_EQ(standIn.rfind(damaged ? "1\n300\n" : "3\n60\n", 0), 0u);
        EXPECT_GT(standIn.size(), kFileSizeLimit);
        EXPECT_EQ(std::count(standIn.begin(), standIn.end(), '\n'), damaged ? 1 + 301 + 1 : 1 + 3 * 61 + 1 + 150);
    } else {
        EXPECT_FALSE(readWholeFile(aside, standIn)) << aside;
    }
    EXPECT_EQ(result.errorOutput, "");
    EXPECT_EQ(result.exitStatus, c.status);

    auto after = treeOf(R);
    if (c.created) {
        EXPECT_EQ(before.count(c.created), 0u) << c.created;
        EXPECT_EQ(after.count(c.created), 1u) << c.created;
        after.erase(c.created);
    }
    if (c.ends == Ends::New) {
        ASSERT_EQ(after.count(changedKey), 1u) << changedKey;
        const std::string& now = after[changedKey];
        EXPECT_GT(now.size(), kFileSizeLimit);
        EXPECT_EQ(now.find(previous), std::string::npos);
        if (c.fault == Fault::SecondHardLink) {
            // Both names still name one file, which holds the new bytes.
            EXPECT_EQ(after["/elsewhere/other-name"], now);
            after.erase("/elsewhere/other-name");
            before.erase("/elsewhere/other-name");
        }
        after.erase(changedKey);
        before.erase(changedKey);
    }
    if (run.removeWorkingDir) before.erase("/work");
    EXPECT_EQ(after, before);
    if (c.ends == Ends::New && asAnotherUser(c.fault)) {
        struct stat targetAfter {};
        ASSERT_EQ(stat(target.c_str(), &targetAfter), 0);
        // Where no rename was possible for the user who wrote last, the file was written in place.
        if (c.fault != Fault::SharedGroupFolder) {
            EXPECT_EQ(targetAfter.st_ino, targetBefore.st_ino) << "replaced in place, so the same file";
        }
        EXPECT_EQ(targetAfter.st_uid, targetBefore.st_uid);
        EXPECT_EQ(targetAfter.st_gid, targetBefore.st_gid);
        EXPECT_EQ(targetAfter.st_mode, targetBefore.st_mode);
    }
}

INSTANTIATE_TEST_SUITE_P(, IoFaults, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FaultCase>& info) { return info.param.behaviour; });

}  // namespace
