// io_faults_test.cpp -- every file the system writes, under a full disk, a folder in its place and a missing
// folder: the one-line message, no success message, the status, and everything on disk exactly as before.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "editor_state.h"
#include "save_file.h"
#include "scan_info_export.h"
#include "sor_export.h"
#include "test_support.h"

namespace {

// Small enough that every file below outgrows it part way, large enough for a one-line message.
constexpr rlim_t kFileSizeLimit = 2048;

enum class Writer { SaveFile, DamagedCopy, ScanInfo, SorFile, Converter };

enum class Fault {
    None,           // the control: the writer succeeds and replaces the old file
    DiskFull,       // RLIMIT_FSIZE with SIGXFSZ ignored: EFBIG part way through a real file
    DeviceFull,     // the target is /dev/full (through a link where the name is fixed): ENOSPC on any write
    FolderInPlace,  // a folder of that name holds the target's place
    MissingFolder,  // the folder the file belongs in does not exist
};

struct FaultCase {
    const char* behaviour;
    Writer writer;
    Fault fault;
    const char* target;    // the file written, relative to the writer's working folder
    const char* output;    // its whole standard output
    int status;            // its exit status
};

const char kSor[] = "../develop/glint/data/test.sor";  // the path F7 writes

const FaultCase kCases[] = {
    {"SaveFileWritten", Writer::SaveFile, Fault::None, "kurvel.save", "", 0},
    {"SaveFileOnFullDisk", Writer::SaveFile, Fault::DiskFull, "kurvel.save", "Cannot write to `kurvel.save'\n", 0},
    {"SaveFileOnFullDevice", Writer::SaveFile, Fault::DeviceFull, "kurvel.save", "Cannot write to `kurvel.save'\n", 0},
    {"SaveFileIsAFolder", Writer::SaveFile, Fault::FolderInPlace, "kurvel.save", "Cannot write to `kurvel.save'\n", 0},
    {"SaveFileFolderGone", Writer::SaveFile, Fault::MissingFolder, "kurvel.save", "Cannot write to `kurvel.save'\n", 0},

    {"DamagedCopyWritten", Writer::DamagedCopy, Fault::None, "kurvel.save.damaged",
     "Damaged save file `kurvel.save', kept as `kurvel.save.damaged'\n", 0},
    {"DamagedCopyOnFullDisk", Writer::DamagedCopy, Fault::DiskFull, "kurvel.save.damaged",
     "Cannot write to `kurvel.save.damaged'\n", 0},
    {"DamagedCopyOnFullDevice", Writer::DamagedCopy, Fault::DeviceFull, "kurvel.save.damaged",
     "Cannot write to `kurvel.save.damaged'\n", 0},
    {"DamagedCopyIsAFolder", Writer::DamagedCopy, Fault::FolderInPlace, "kurvel.save.damaged",
     "Cannot write to `kurvel.save.damaged'\n", 0},

    {"ScanInfoWritten", Writer::ScanInfo, Fault::None, "scaninfo.txt", "\nWrote `scaninfo.txt'\n", 0},
    {"ScanInfoOnFullDisk", Writer::ScanInfo, Fault::DiskFull, "scaninfo.txt", "Cannot write to `scaninfo.txt'\n", 0},
    {"ScanInfoOnFullDevice", Writer::ScanInfo, Fault::DeviceFull, "scaninfo.txt", "Cannot write to `scaninfo.txt'\n",
     0},
    {"ScanInfoIsAFolder", Writer::ScanInfo, Fault::FolderInPlace, "scaninfo.txt", "Cannot write to `scaninfo.txt'\n",
     0},
    {"ScanInfoFolderGone", Writer::ScanInfo, Fault::MissingFolder, "scaninfo.txt", "Cannot write to `scaninfo.txt'\n",
     0},

    {"SorFileWritten", Writer::SorFile, Fault::None, kSor, "\nWrote `../develop/glint/data/test.sor'\n", 0},
    {"SorFileOnFullDisk", Writer::SorFile, Fault::DiskFull, kSor, "Cannot write to `../develop/glint/data/test.sor'\n",
     0},
    {"SorFileOnFullDevice", Writer::SorFile, Fault::DeviceFull, kSor,
     "Cannot write to `../develop/glint/data/test.sor'\n", 0},
    {"SorFileIsAFolder", Writer::SorFile, Fault::FolderInPlace, kSor,
     "Cannot write to `../develop/glint/data/test.sor'\n", 0},
    {"SorFileFolderMissing", Writer::SorFile, Fault::MissingFolder, kSor,
     "Cannot write to `../develop/glint/data/test.sor'\n", 0},

    {"PointListWritten", Writer::Converter, Fault::None, "profile.inc", "", 0},
    {"PointListOnFullDisk", Writer::Converter, Fault::DiskFull, "profile.inc", "Cannot write to `profile.inc'\n", 253},
    {"PointListOnFullDevice", Writer::Converter, Fault::DeviceFull, "/dev/full", "Cannot write to `/dev/full'\n", 253},
    {"PointListIsAFolder", Writer::Converter, Fault::FolderInPlace, "profile.inc",
     "Cannot open `profile.inc' for writing!\n", 253},
    {"PointListFolderMissing", Writer::Converter, Fault::MissingFolder, "missing/profile.inc",
     "Cannot open `missing/profile.inc' for writing!\n", 253},
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.behaviour; }

// A document whose every file is several times kFileSizeLimit: three splines of 60 points, 150 scanlines.
EditorState largeDocument() {
    EditorState state;
    for (int s = 0; s < 3; ++s) {
        ControlSpline spline;
        for (int i = 0; i < 60; ++i) spline.push_back(ControlPoint{0.2 + 0.1 * s + 0.05 * (i % 3), 0.02 * i});
        state.splines.push_back(spline);
    }
    for (int i = 0; i < 150; ++i) state.scanlines.push_back(0.05 + 0.007 * i);
    return state;
}

std::string scanInfoForConverter() {
    std::string text;
    char line[128];
    for (int i = 0; i < 150; ++i) {
        std::snprintf(line, sizeof line, "%lf 2 0 %lf 1 %lf\n", 0.01 * i, 0.3 + 0.001 * i, 0.25 + 0.001 * i);
        text += line;
    }
    return text;
}

// Everything under a folder: each entry's kind and, for a file, its bytes; for a link, where it points.
void describe(const std::string& root, const std::string& relative, std::map<std::string, std::string>& tree) {
    DIR* dir = opendir((root + relative).c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = relative + "/" + name;
        struct stat info;
        if (lstat((root + path).c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            tree[path] = "folder";
            describe(root, path, tree);
        } else if (S_ISLNK(info.st_mode)) {
            char target[4096];
            ssize_t n = readlink((root + path).c_str(), target, sizeof target);
            tree[path] = "link to " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        } else {
            std::string content;
            readWholeFile(root + path, content);
            tree[path] = "file " + std::to_string(info.st_mode & 07777) + ": " + content;
        }
    }
    closedir(dir);
}

std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> tree;
    describe(root, "", tree);
    return tree;
}

struct ChildResult {
    std::string output;
    int status = -1;  // exit status, or -1 when a signal ended it
};

// Runs body in a forked child with its standard output captured, in workFolder (removed once the child
// stands in it, when the folder is to be missing), under the file size limit when one is asked for.
ChildResult runChild(const std::string& workFolder, bool folderGone, bool limitFileSize,
                     const std::function<void()>& body) {
    int out[2];
    if (pipe(out) != 0) std::abort();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        if (chdir(workFolder.c_str()) != 0) _exit(120);
        if (folderGone && rmdir(workFolder.c_str()) != 0) _exit(121);
        if (limitFileSize) {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {kFileSizeLimit, kFileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(122);
        }
        body();
        std::fflush(stdout);
        _exit(0);
    }
    close(out[1]);
    ChildResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class IoFaults : public testing::TestWithParam<FaultCase> {
protected:
    void TearDown() override { editorState = EditorState{}; }
};

TEST_P(IoFaults, LeavesNothingChangedButTheMessage) {
    const FaultCase& c = GetParam();
    ScratchDir dir;
    const std::string work = dir.file("work");
    ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
    if (c.writer == Writer::SorFile && c.fault != Fault::MissingFolder) {
        for (const char* folder : {"develop", "develop/glint", "develop/glint/data"})
            ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0);
    }
    if (c.writer == Writer::Converter) writeWholeFile(work + "/input.scaninfo", scanInfoForConverter());
    if (c.writer == Writer::DamagedCopy) {
        // Sound numbers up to a word where a count is due: damaged, and larger than the limit.
        std::string damaged = "1\n400\n";
        for (int i = 0; i < 300; ++i) damaged += "0.250000 0.500000\n";
        writeWholeFile(work + "/kurvel.save", damaged + "cut short here\n");
    }
    const std::string target = c.target[0] == '/' ? c.target : work + "/" + c.target;
    const std::string previous = std::string("the previous ") + c.target + ", which must survive\n";
    switch (c.fault) {
        case Fault::None:
        case Fault::DiskFull:
            writeWholeFile(target, previous);
            break;
        case Fault::DeviceFull:
            if (target != "/dev/full") {
                ASSERT_EQ(symlink("/dev/full", target.c_str()), 0);
            }
            break;
        case Fault::FolderInPlace:
            ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
            writeWholeFile(target + "/kept", previous);
            break;
        case Fault::MissingFolder:
            break;
    }
    const bool folderGone = c.fault == Fault::MissingFolder && c.writer != Writer::SorFile &&
                            c.writer != Writer::Converter;
    auto before = treeOf(dir.path);
    editorState = largeDocument();

    ChildResult result = runChild(work, folderGone, c.fault == Fault::DiskFull, [&c] {
        switch (c.writer) {
            case Writer::SaveFile: saveDocument(); break;
            case Writer::DamagedCopy: loadDocument(); break;
            case Writer::ScanInfo: writeScanInfo(); break;
            case Writer::SorFile: writeSorFile(kSor); break;
            case Writer::Converter: {
                const char* arguments[] = {KURVEX_BINARY, "input.scaninfo", c.target, nullptr};
                execv(KURVEX_BINARY, const_cast<char* const*>(arguments));
                _exit(127);
            }
        }
    });

    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(result.status, c.status);
    auto after = treeOf(dir.path);
    if (c.fault == Fault::None) {
        // The control: without the fault the same writer replaces the file with one beyond the limit, so
        // each fault below strikes part way through; nothing else changes and no temporary file remains.
        std::string written;
        ASSERT_TRUE(readWholeFile(target, written));
        EXPECT_GT(written.size(), kFileSizeLimit);
        EXPECT_NE(written, previous);
        const std::string key = std::string(c.target).rfind("../", 0) == 0 ? std::string(c.target).substr(2)
                                                                           : "/work/" + std::string(c.target);
        ASSERT_EQ(before.count(key), 1u) << key;
        before.erase(key);
        after.erase(key);
    } else if (folderGone) {
        before.erase("/work");
    }
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Cases, IoFaults, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FaultCase>& info) { return info.param.behaviour; });

}  // namespace
