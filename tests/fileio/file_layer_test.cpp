// file_layer_test.cpp -- file replacement: modes, links, special files, and every editor file's
// failures as a user meets them (message, old file byte for byte, no temporary file left).
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "editor_state.h"
#include "file_layer.h"
#include "save_file.h"
#include "scan_info_export.h"
#include "sor_export.h"
#include "test_support.h"

namespace {

bool replaceWithText(const std::string& path, const std::string& text) {
    return replaceFile(path.c_str(), [&text](std::FILE* file) { return std::fputs(text.c_str(), file) >= 0; }) ==
           FileWrite::Written;
}

mode_t permissionsOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::string contentOf(const std::string& path) {
    std::string content;
    EXPECT_TRUE(readWholeFile(path, content)) << path;
    return content;
}

TEST(FileLayer, NewFileGetsTheModeOfAPlainOpen) {
    for (mode_t mask : {0022, 0077, 0002, 0}) {
        ScratchDir dir;
        mode_t previous = umask(mask);
        bool replaced = replaceWithText(dir.file("new.txt"), "fresh\n");
        umask(previous);
        ASSERT_TRUE(replaced) << std::oct << mask;
        EXPECT_EQ(contentOf(dir.file("new.txt")), "fresh\n");
        EXPECT_EQ(permissionsOf(dir.file("new.txt")), 0666 & ~mask) << std::oct << mask;
        EXPECT_EQ(folderEntries(dir.path), std::set<std::string>{"new.txt"});
    }
}

TEST(FileLayer, ReplacedFileKeepsItsModeAndGetsTheNewBytes) {
    for (mode_t mode : {0640, 0755, 0600, 0604}) {
        ScratchDir dir;
        writeWholeFile(dir.file("old.txt"), "a longer old content\n");
        ASSERT_EQ(chmod(dir.file("old.txt").c_str(), mode), 0);
        ASSERT_TRUE(replaceWithText(dir.file("old.txt"), "new\n"));
        EXPECT_EQ(contentOf(dir.file("old.txt")), "new\n");
        EXPECT_EQ(permissionsOf(dir.file("old.txt")), mode) << std::oct << mode;
        EXPECT_EQ(folderEntries(dir.path), std::set<std::string>{"old.txt"});
    }
}

TEST(FileLayer, LinkStaysALinkAndTheFileItNamesIsReplaced) {
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    writeWholeFile(dir.file("real/data.txt"), "old\n");
    ASSERT_EQ(chmod(dir.file("real/data.txt").c_str(), 0640), 0);
    ASSERT_EQ(symlink("real/data.txt", dir.file("link.txt").c_str()), 0);
    ASSERT_TRUE(replaceWithText(dir.file("link.txt"), "through the link\n"));
    struct stat info {};
    ASSERT_EQ(lstat(dir.file("link.txt").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(contentOf(dir.file("real/data.txt")), "through the link\n");
    EXPECT_EQ(permissionsOf(dir.file("real/data.txt")), 0640u);
    EXPECT_EQ(folderEntries(dir.file("real")), std::set<std::string>{"data.txt"});
}

TEST(FileLayer, DeviceIsWrittenInPlaceNeverReplaced) {
    // Device nodes of our own in the scratch folder, so that a fault here cannot touch /dev.
    ScratchDir dir;
    if (mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        mknod(dir.file("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make device nodes here";
    int probe = open(dir.file("null").c_str(), O_WRONLY);
    if (probe < 0) GTEST_SKIP() << "device nodes cannot be opened in this folder";
    close(probe);

    EXPECT_TRUE(replaceWithText(dir.file("null"), "into nothing\n"));
    std::string large(100000, 'x');
    EXPECT_FALSE(replaceWithText(dir.file("full"), large));
    for (const char* name : {"null", "full"}) {
        struct stat info {};
        ASSERT_EQ(lstat(dir.file(name).c_str(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode)) << name;
    }
    EXPECT_EQ(folderEntries(dir.path), (std::set<std::string>{"full", "null"}));
}

TEST(FileLayer, WriteThatFailsBeforeTheLastFlushIsCaught) {
    // Many buffers' worth of text under a small file size limit: the first flushes fail, and the
    // later ones may seem to succeed on a file that was cut short.
    for (rlim_t limit : {64, 5000, 70000}) {
        ScratchDir dir;
        writeWholeFile(dir.file("old.txt"), "old\n");
        std::fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit fileSize{limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0) _exit(101);
            bool replaced = replaceFile(dir.file("old.txt").c_str(), [](std::FILE* file) {
                                for (int i = 0; i < 20000; ++i) std::fprintf(file, "%d\n", i);
                                return true;
                            }) == FileWrite::Written;
            _exit(replaced ? 0 : 1);
        }
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {}
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "limit " << limit;
        EXPECT_EQ(contentOf(dir.file("old.txt")), "old\n");
        EXPECT_EQ(folderEntries(dir.path), std::set<std::string>{"old.txt"});
    }
}

// The editor's three files, each written from one document that is larger than the file size
// limit used below, so that a limited write fails part way.
struct Writer {
    const char* name;
    const char* path;  // relative to the editor's working folder
    std::function<void()> write;
};

const Writer kWriters[] = {
    {"save file", "kurvel.save", [] { saveDocument(); }},
    {"scan-info", "scaninfo.txt", [] { writeScanInfo(); }},
    {"SOR file", "../develop/glint/data/test.sor", [] { writeSorFile("../develop/glint/data/test.sor"); }},
};

enum class Fault {
    None,
    TargetIsADirectory,
    FolderMissing,
    WriteFailsPartWay,      // the file size limit stops the write after 64 bytes
    NotWritableForTheUser,  // the folder would allow a rename, the file itself does not allow writing
};

struct FailureCase {
    int writer;  // index into kWriters
    Fault fault;
};

const FailureCase kFailureCases[] = {
    {0, Fault::TargetIsADirectory},    {1, Fault::TargetIsADirectory},    {2, Fault::TargetIsADirectory},
    {2, Fault::FolderMissing},         {0, Fault::WriteFailsPartWay},     {1, Fault::WriteFailsPartWay},
    {2, Fault::WriteFailsPartWay},     {0, Fault::NotWritableForTheUser}, {1, Fault::NotWritableForTheUser},
    {2, Fault::NotWritableForTheUser},
};

void fillLargeDocument() {
    editorState = EditorState{};
    editorState.splines = {{{1, 0}, {2, 1}, {3, 2}, {2, 3}, {1, 4}}};
    for (int i = 0; i < 20; ++i) editorState.scanlines.push_back(1.0 + i * 0.1);
}

// Runs the writer in a child process (so that limits and a changed user stay there) with its
// standard output in a file; returns that output.
std::string writeInChild(const Writer& writer, Fault fault, const std::string& workFolder,
                         const std::string& outputPath) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output < 0 || dup2(output, 1) < 0 || chdir(workFolder.c_str()) != 0) _exit(100);
        if (fault == Fault::WriteFailsPartWay) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{64, 64};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(101);
        }
        if (fault == Fault::NotWritableForTheUser && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(102);
        }
        fillLargeDocument();
        writer.write();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {}
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    std::string output;
    readWholeFile(outputPath, output);
    return output;
}

TEST(FileLayer, EveryEditorFileReportsAFailureAndKeepsTheOldFile) {
    for (const FailureCase& c : kFailureCases) {
        const Writer& writer = kWriters[c.writer];
        SCOPED_TRACE(std::string(writer.name) + ", fault " + std::to_string(static_cast<int>(c.fault)));
        ScratchDir dir;
        std::string work = dir.file("run");
        std::string data = dir.file("develop/glint/data");
        for (const std::string& folder : {work, dir.file("develop"), dir.file("develop/glint"), data})
            ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        std::string target = work + "/" + writer.path;
        const std::string oldContent = "old content, kept byte for byte\n";
        switch (c.fault) {
            case Fault::None:
                break;
            case Fault::TargetIsADirectory:
                ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
                writeWholeFile(target + "/inside", oldContent);
                break;
            case Fault::FolderMissing:
                ASSERT_EQ(rmdir(data.c_str()), 0);
                break;
            case Fault::WriteFailsPartWay:
                writeWholeFile(target, oldContent);
                break;
            case Fault::NotWritableForTheUser:
                writeWholeFile(target, oldContent);
                // As root the child runs as an unprivileged user who may create files in the
                // folders but may not write the target.
                for (const std::string& folder : {dir.path, work, data}) ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
                ASSERT_EQ(chmod(target.c_str(), geteuid() == 0 ? 0644 : 0444), 0);
                break;
        }
        std::set<std::string> workBefore = folderEntries(work);
        std::set<std::string> dataBefore = folderEntries(data);

        std::string output = writeInChild(writer, c.fault, work, dir.file("stdout.txt"));

        std::string expected = std::string("Cannot write to `") + writer.path + "'\n";
        if (c.writer == 0) {
            // The edits go to a file of their own, unless the fault stops that too.
            if (c.fault == Fault::WriteFailsPartWay) {
                // The console file itself lies under the same 64-byte limit.
                expected += "Cannot write to `kurvel.save.unsaved' either: the edits are lost\n";
                expected.resize(64);
            } else {
                expected += "Saved the edits to `kurvel.save.unsaved' instead\n";
                workBefore.insert("kurvel.save.unsaved");
            }
        }
        EXPECT_EQ(output, expected);
        EXPECT_EQ(folderEntries(work), workBefore);
        EXPECT_EQ(folderEntries(data), dataBefore);
        std::string kept;
        switch (c.fault) {
            case Fault::TargetIsADirectory:
                EXPECT_EQ(folderEntries(target), std::set<std::string>{"inside"});
                EXPECT_TRUE(readWholeFile(target + "/inside", kept) && kept == oldContent);
                break;
            case Fault::FolderMissing:
                EXPECT_NE(access(data.c_str(), F_OK), 0);
                break;
            case Fault::WriteFailsPartWay:
            case Fault::NotWritableForTheUser:
                EXPECT_TRUE(readWholeFile(target, kept) && kept == oldContent) << kept;
                break;
            case Fault::None:
                break;
        }
    }
}

TEST(FileLayer, TheSameWritersSucceedOnceTheFaultIsGone) {
    // Guards the table above: its messages come from the faults, not from a writer that always fails.
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        ScratchDir dir;
        std::string work = dir.file("run");
        for (const std::string& folder :
             {work, dir.file("develop"), dir.file("develop/glint"), dir.file("develop/glint/data")})
            ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        writeWholeFile(work + "/" + writer.path, "old\n");
        std::string output = writeInChild(writer, Fault::None, work, dir.file("stdout.txt"));
        bool messageless = std::string(writer.path) == "kurvel.save";
        EXPECT_EQ(output, messageless ? "" : std::string("\nWrote `") + writer.path + "'\n");
        std::string written;
        ASSERT_TRUE(readWholeFile(work + "/" + writer.path, written));
        EXPECT_GT(written.size(), 64u);
    }
}

}  // namespace
