// save_file_guard_test.cpp -- the real editor never replaces its save file with something that knows less
// than it: a file it could not read, a file someone else changed while it ran, a file another editor saved
// at the same moment; a huge file loads and is kept aside under a memory limit; and at start-up the editor
// names what an earlier run left.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "test_support.h"

namespace {

// The document on disk at start, and the same document as the editor writes it.
const char* const kDocument = "1\n1\n0.1 0.2\n0\n";
const char* const kSaved = "1\n1\n0.100000 0.200000\n0\n";
const std::string kKeyHelpAndEnd = std::string(kKeyHelp) + "\n\n";

bool available(const char* program) {
    return runProcess("/bin/sh", {"-c", std::string("command -v ") + program + " >/dev/null"}).exitStatus == 0;
}

// AddressSanitizer reserves far more address space than any limit on it would allow.
constexpr bool kSanitized = KURVEL_SANITIZED;

// How the editor is run: under strace when the test must know that it has read its save file (strace
// logs the open), or with its reads of the save file failing; optionally as another user, or under a
// limit on its address space.
struct EditorRun {
    std::string folder;
    uid_t uid = 0;
    bool watchLoad = false;               // wait until the editor has read (or found no) kurvel.save
    bool failSaveFileReads = false;       // every read of kurvel.save fails with EIO
    unsigned long long addressLimit = 0;  // RLIMIT_AS in bytes; 0: none
    std::function<void()> whileRunning;   // after the load, before the editor is asked to end
};

bool readsSigterm(pid_t pid) {
    std::string status;
    if (!readWholeFile("/proc/" + std::to_string(pid) + "/status", status)) return false;
    std::size_t at = status.find("SigCgt:");
    return at != std::string::npos && (std::strtoull(status.c_str() + at + 7, nullptr, 16) >> (SIGTERM - 1) & 1);
}

bool isEditor(pid_t pid) {
    char target[4096];
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    char* expected = realpath(KURVEL_BINARY, nullptr);
    bool same = expected && std::strcmp(expected, target) == 0;
    std::free(expected);
    return same;
}

// The editor itself: pid, or the child strace started.
pid_t editorOf(pid_t pid) {
    if (isEditor(pid)) return pid;
    std::string children;
    if (!readWholeFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children", children))
        return -1;
    pid_t child = static_cast<pid_t>(std::atol(children.c_str()));
    return child > 0 && isEditor(child) ? child : -1;
}

void pause10ms() {
    struct timespec step = {0, 10 * 1000 * 1000};
    nanosleep(&step, nullptr);
}

// An editor started by startEditor, up and done with its save file's load.
struct RunningEditor {
    pid_t pid = -1;     // the process started: the editor, or strace or prlimit around it
    pid_t editor = -1;  // the editor itself
    int out = -1;
    int err = -1;
    std::unique_ptr<ScratchDir> logs;
};

// Whether strace's log shows the load over: the open of kurvel.save failed, or the file was closed again
// (only then has the editor read it; a change before that is what it reads, not a change behind it).
bool loadFinished(const std::string& log) {
    const std::size_t open = log.find("kurvel.save\"");
    if (open == std::string::npos) return false;
    const std::size_t lineEnd = log.find('\n', open);
    if (lineEnd == std::string::npos) return false;
    if (log.substr(open, lineEnd - open).find("= -1") != std::string::npos) return true;
    return log.find("close(", lineEnd) != std::string::npos;
}

RunningEditor startEditor(const EditorRun& run) {
    RunningEditor running;
    running.logs = std::make_unique<ScratchDir>();
    const std::string trace = running.logs->file("trace");
    std::vector<std::string> argv;
    if (run.watchLoad || run.failSaveFileReads) {
        argv = {"/usr/bin/strace", "-f", "-qq", "-e", "signal=none", "-o", trace, "-P", "kurvel.save"};
        if (run.failSaveFileReads)
            argv.insert(argv.end(), {"-e", "inject=read,pread64,readv,preadv,preadv2:error=EIO"});
        else
            argv.insert(argv.end(), {"-e", "trace=open,openat,close"});
    }
    if (run.addressLimit)
        argv.insert(argv.end(), {"/usr/bin/prlimit", "--as=" + std::to_string(run.addressLimit), "--"});
    argv.push_back(KURVEL_BINARY);

    ChildSetup setup;
    setup.workingDir = run.folder;
    setup.environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    // LeakSanitizer's check needs ptrace, which strace holds; AddressSanitizer's other checks stay.
    if (argv.front() == "/usr/bin/strace") setup.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
    setup.uid = run.uid;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) std::abort();
    std::fflush(nullptr);
    running.pid = fork();
    if (running.pid < 0) std::abort();
    if (running.pid == 0)
        execChild(argv.front(), std::vector<std::string>(argv.begin() + 1, argv.end()), setup, out[1], err[1]);
    close(out[1]);
    close(err[1]);
    running.out = out[0];
    running.err = err[0];
    // Bounded: the editor is up within a few seconds, sanitized, traced or not.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline &&
           ((running.editor = editorOf(running.pid)) < 0 || !readsSigterm(running.editor)))
        pause10ms();
    if (run.watchLoad) {
        std::string log;
        while (std::chrono::steady_clock::now() < deadline && (!readWholeFile(trace, log) || !loadFinished(log)))
            pause10ms();
    }
    EXPECT_GT(running.editor, 0) << "the editor did not come up";
    return running;
}

// Asks the editor to end, as a session manager does (unless the caller has asked already: a second
// SIGTERM during the save is another matter), and collects what it printed.
ProcessResult endEditor(RunningEditor& running, bool asked = false) {
    if (!asked) kill(running.editor > 0 ? running.editor : running.pid, SIGTERM);
    ProcessResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(running.out, buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<std::size_t>(n));
    while ((n = read(running.err, buffer, sizeof buffer)) > 0)
        result.errorOutput.append(buffer, static_cast<std::size_t>(n));
    close(running.out);
    close(running.err);
    int status = 0;
    while (waitpid(running.pid, &status, 0) < 0) {}
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Runs the editor from start to a SIGTERM.
ProcessResult runEditor(const EditorRun& run) {
    RunningEditor running = startEditor(run);
    if (run.whileRunning) run.whileRunning();
    return endEditor(running);
}

std::string contentOf(const std::string& path) {
    std::string content;
    EXPECT_TRUE(readWholeFile(path, content)) << path;
    return content;
}

// A save file that cannot be read is never replaced: the editor says so at start-up, and the edits go to
// the stand-in.
TEST(SaveFileGuard, UnreadableSaveFileIsKeptAndTheEditsGoToTheStandIn) {
    struct Case {
        const char* name;
        bool asOtherUser;  // mode 000 stops only a user without root's powers
        bool injectedError;
    };
    const Case cases[] = {{"no read permission", true, false}, {"an I/O error on every read", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asOtherUser && geteuid() != 0) {
            std::printf("skipped \"%s\": needs root to run as another user\n", c.name);
            continue;
        }
        if (c.injectedError && !available("strace")) {
            std::printf("skipped \"%s\": strace is not installed\n", c.name);
            continue;
        }
        ScratchDir dir;
        const std::string saveFile = dir.file("kurvel.save");
        writeWholeFile(saveFile, kDocument);
        EditorRun run;
        run.folder = dir.path;
        if (c.asOtherUser) {
            ASSERT_EQ(chown(dir.path.c_str(), kUserA, kSharedGroup), 0);
            ASSERT_EQ(chown(saveFile.c_str(), kUserA, kSharedGroup), 0);
            ASSERT_EQ(chmod(saveFile.c_str(), 0), 0);
            run.uid = kUserA;
        }
        run.failSaveFileReads = c.injectedError;
        ProcessResult result = runEditor(run);
        EXPECT_EQ(result.output, std::string(kKeyHelp) +
                                     "Cannot read `kurvel.save', starting with an empty document\n\n\n"
                                     "Cannot write to `kurvel.save'\n"
                                     "Saved the edits to `kurvel.save.unsaved' instead\n");
        EXPECT_EQ(result.exitStatus, 0);
        ASSERT_EQ(chmod(saveFile.c_str(), 0644), 0);
        EXPECT_EQ(contentOf(saveFile), kDocument);
        EXPECT_EQ(contentOf(dir.file("kurvel.save.unsaved")), "1\n0\n0\n");
    }
}

// Someone else changes kurvel.save while the editor runs: the editor never writes over it.
struct ChangeCase {
    const char* name;
    bool existsAtStart;
    std::function<void(const std::string& saveFile)> change;
    const char* expectedFile;  // kurvel.save after the editor ended
};

void setModified(const std::string& path, const struct timespec& when) {
    struct timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

const ChangeCase kChangeCases[] = {
    {"rewritten in place with the same size and its modification time put back", true,
     [](const std::string& saveFile) {
         struct stat before {};
         ASSERT_EQ(stat(saveFile.c_str(), &before), 0);
         std::FILE* file = std::fopen(saveFile.c_str(), "r+");
         ASSERT_NE(file, nullptr);
         std::fputs("1\n1\n0.7 0.2\n0\n", file);
         std::fclose(file);
         setModified(saveFile, before.st_mtim);
     },
     "1\n1\n0.7 0.2\n0\n"},
    {"replaced by another file with the same bytes", true,
     [](const std::string& saveFile) {
         writeWholeFile(saveFile + ".new", kDocument);
         ASSERT_EQ(rename((saveFile + ".new").c_str(), saveFile.c_str()), 0);
     },
     kDocument},
    {"created while the editor ran", false,
     [](const std::string& saveFile) { writeWholeFile(saveFile, "1\n0\n1\n0.5\n"); }, "1\n0\n1\n0.5\n"},
};

TEST(SaveFileGuard, ChangedSaveFileIsNeverWrittenOver) {
    if (!available("strace")) GTEST_SKIP() << "strace is not installed (it tells when the editor has read)";
    for (const ChangeCase& c : kChangeCases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string saveFile = dir.file("kurvel.save");
        if (c.existsAtStart) writeWholeFile(saveFile, kDocument);
        EditorRun run;
        run.folder = dir.path;
        run.watchLoad = true;
        run.whileRunning = [&] { c.change(saveFile); };
        ProcessResult result = runEditor(run);
        EXPECT_EQ(result.output, kKeyHelpAndEnd +
                                     "`kurvel.save' changed since it was read: saved the edits to "
                                     "`kurvel.save.unsaved' instead\n");
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(contentOf(saveFile), c.expectedFile);
        EXPECT_EQ(contentOf(dir.file("kurvel.save.unsaved")), c.existsAtStart ? kSaved : "1\n0\n0\n");
    }
    // And the check refuses nothing else: untouched, the file is replaced without a word.
    ScratchDir dir;
    writeWholeFile(dir.file("kurvel.save"), kDocument);
    EditorRun run;
    run.folder = dir.path;
    run.watchLoad = true;
    ProcessResult result = runEditor(run);
    EXPECT_EQ(result.output, kKeyHelpAndEnd);
    EXPECT_EQ(contentOf(dir.file("kurvel.save")), kSaved);
    EXPECT_EQ(folderEntries(dir.path), std::set<std::string>{"kurvel.save"});
}

// Two editors in one folder, both past their load, ended at the same moment: one replaces the file, the
// other finds it changed and keeps its edits beside it. Without the lock both would pass the check.
TEST(SaveFileGuard, TwoEditorsEndingTogetherNeverBothReplaceTheFile) {
    if (!available("strace")) GTEST_SKIP() << "strace is not installed (it tells when the editor has read)";
    const std::string changedLine =
        "`kurvel.save' changed since it was read: saved the edits to `kurvel.save.unsaved' instead\n";
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ScratchDir dir;
        writeWholeFile(dir.file("kurvel.save"), kDocument);
        EditorRun run;
        run.folder = dir.path;
        run.watchLoad = true;
        RunningEditor first = startEditor(run);
        RunningEditor second = startEditor(run);
        kill(first.editor, SIGTERM);
        kill(second.editor, SIGTERM);
        ProcessResult firstResult = endEditor(first, true);
        ProcessResult secondResult = endEditor(second, true);
        EXPECT_EQ(firstResult.exitStatus, 0);
        EXPECT_EQ(secondResult.exitStatus, 0);
        // Exactly one of them said that the file changed.
        EXPECT_EQ(std::set<std::string>({firstResult.output, secondResult.output}),
                  std::set<std::string>({kKeyHelpAndEnd, kKeyHelpAndEnd + changedLine}));
        EXPECT_EQ(contentOf(dir.file("kurvel.save")), kSaved);
        EXPECT_EQ(contentOf(dir.file("kurvel.save.unsaved")), kSaved);
        EXPECT_EQ(folderEntries(dir.path), (std::set<std::string>{"kurvel.save", "kurvel.save.unsaved"}));
    }
}

// A file with only its start written: the rest is a hole that reads as zero bytes and takes no room.
void makeSparseFile(const std::string& path, const std::string& start, off_t size) {
    writeWholeFile(path, start);
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

// Whether two files hold the same bytes, compared a block at a time.
bool sameBytes(const std::string& a, const std::string& b) {
    return runProcess("/usr/bin/cmp", {"-s", a, b}).exitStatus == 0;
}

constexpr unsigned long long kMiB = 1024ull * 1024;
constexpr unsigned long long kMemoryLimit = 128 * kMiB;  // the editor runs in about 30 MiB

// Save files far larger than a memory limit load under it: only the document is held.
TEST(SaveFileGuard, HugeSaveFilesAreReadAndKeptAsideAsStreams) {
    if (kSanitized) GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
    if (!available("prlimit")) GTEST_SKIP() << "prlimit is not installed";
    {
        SCOPED_TRACE("a whole document followed by 256 MiB of white space: it loads, and saves");
        ScratchDir dir;
        writeWholeFile(dir.file("kurvel.save"), kDocument);
        std::FILE* file = std::fopen(dir.file("kurvel.save").c_str(), "ab");
        ASSERT_NE(file, nullptr);
        const std::string blanks(kMiB - 1, ' ');
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(std::fwrite(blanks.data(), 1, blanks.size(), file), blanks.size());
            ASSERT_EQ(std::fputc('\n', file), '\n');
        }
        ASSERT_EQ(std::fclose(file), 0);
        EditorRun run;
        run.folder = dir.path;
        run.addressLimit = kMemoryLimit;
        ProcessResult result = runEditor(run);
        EXPECT_EQ(result.output, kKeyHelpAndEnd);
        EXPECT_EQ(result.errorOutput, "");
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(contentOf(dir.file("kurvel.save")), kSaved);
    }
    {
        SCOPED_TRACE("a damaged file of 160 MiB: its copy is made a block at a time");
        ScratchDir dir;
        const std::string saveFile = dir.file("kurvel.save");
        makeSparseFile(saveFile, "1\n2\n0.1 0.2\n", static_cast<off_t>(160 * kMiB));
        EditorRun run;
        run.folder = dir.path;
        run.addressLimit = kMemoryLimit;
        ProcessResult result = runEditor(run);
        EXPECT_EQ(result.output,
                  std::string(kKeyHelp) + "Damaged save file `kurvel.save', kept as `kurvel.save.damaged'\n\n\n");
        EXPECT_EQ(result.exitStatus, 0);
        std::string saved = contentOf(saveFile);
        EXPECT_EQ(saved, kSaved);
        struct stat copy {};
        ASSERT_EQ(stat(dir.file("kurvel.save.damaged").c_str(), &copy), 0);
        EXPECT_EQ(static_cast<unsigned long long>(copy.st_size), 160 * kMiB);
        // Its holes stay holes: the copy takes no more room than the damaged file.
        EXPECT_LE(static_cast<unsigned long long>(copy.st_blocks) * 512, kMiB);
        makeSparseFile(dir.file("original"), "1\n2\n0.1 0.2\n", static_cast<off_t>(160 * kMiB));
        EXPECT_TRUE(sameBytes(dir.file("kurvel.save.damaged"), dir.file("original")));
    }
}

// A damaged file on a small disk. One of 10 MiB of text on a disk of 16 MiB: its copy cannot be made, so
// the file stays as it is, nothing half-copied is left, and the edits go to the stand-in, for which the
// disk still has room. A sparse one of 4 GiB that takes a few blocks: its copy takes no more room than it
// does, so it is made.
TEST(SaveFileGuard, HugeDamagedFileOnANearlyFullDiskStaysAsItIs) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small disk";
    ScratchDir dir;
    const std::string disk = dir.file("disk");
    ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16m,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const std::string saveFile = disk + "/kurvel.save";
    EditorRun run;
    run.folder = disk;
    if (!kSanitized && available("prlimit")) run.addressLimit = kMemoryLimit;
    {
        SCOPED_TRACE("10 MiB of text after the start of a document: no room for its copy");
        const std::string damaged = "1\n2\n0.1 0.2\n" + std::string(10 * kMiB, 'x');
        writeWholeFile(saveFile, damaged);
        ProcessResult result = runEditor(run);
        EXPECT_EQ(result.output, std::string(kKeyHelp) +
                                     "Cannot write to `kurvel.save.damaged'\n\n\n"
                                     "Cannot write to `kurvel.save'\n"
                                     "Saved the edits to `kurvel.save.unsaved' instead\n");
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_TRUE(contentOf(saveFile) == damaged);
        EXPECT_EQ(contentOf(disk + "/kurvel.save.unsaved"), "1\n1\n0.100000 0.200000\n0\n");
        EXPECT_EQ(folderEntries(disk), (std::set<std::string>{"kurvel.save", "kurvel.save.unsaved"}));
        ASSERT_EQ(unlink(saveFile.c_str()), 0);
        ASSERT_EQ(unlink((disk + "/kurvel.save.unsaved").c_str()), 0);
    }
    {
        SCOPED_TRACE("a sparse file of 4 GiB: its copy keeps the holes");
        makeSparseFile(saveFile, "1\n2\n0.1 0.2\n", static_cast<off_t>(4096 * kMiB));
        ProcessResult result = runEditor(run);
        EXPECT_EQ(result.output,
                  std::string(kKeyHelp) + "Damaged save file `kurvel.save', kept as `kurvel.save.damaged'\n\n\n");
        EXPECT_EQ(result.exitStatus, 0);
        struct stat saved {};
        ASSERT_EQ(stat(saveFile.c_str(), &saved), 0);
        ASSERT_LT(static_cast<unsigned long long>(saved.st_size), kMiB);
        EXPECT_EQ(contentOf(saveFile), kSaved);
        struct stat copy {};
        ASSERT_EQ(stat((disk + "/kurvel.save.damaged").c_str(), &copy), 0);
        EXPECT_EQ(static_cast<unsigned long long>(copy.st_size), 4096 * kMiB);
        EXPECT_LE(static_cast<unsigned long long>(copy.st_blocks) * 512, kMiB);
        std::string start(64, '\0');
        std::FILE* file = std::fopen((disk + "/kurvel.save.damaged").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::fread(&start[0], 1, start.size(), file), start.size());
        ASSERT_EQ(std::fseek(file, -1, SEEK_END), 0);
        EXPECT_EQ(std::fgetc(file), 0);
        std::fclose(file);
        EXPECT_EQ(start, std::string("1\n2\n0.1 0.2\n") + std::string(64 - 12, '\0'));
        EXPECT_EQ(folderEntries(disk), (std::set<std::string>{"kurvel.save", "kurvel.save.damaged"}));
    }
    umount2(disk.c_str(), MNT_DETACH);
}

// At start-up the editor names the stand-ins an earlier run left, whose own line may have gone to a
// terminal that was closed.
TEST(SaveFileGuard, StartUpNamesTheStandInsAnEarlierRunLeft) {
    ScratchDir dir;
    writeWholeFile(dir.file("kurvel.save"), kDocument);
    writeWholeFile(dir.file("kurvel.save.unsaved"), kSaved);
    writeWholeFile(dir.file("kurvel.save.unsaved.2"), kSaved);
    EditorRun run;
    run.folder = dir.path;
    ProcessResult result = runEditor(run);
    EXPECT_EQ(result.output,
              std::string(kKeyHelp) + "Left by an earlier run: `kurvel.save.unsaved', `kurvel.save.unsaved.2'\n\n\n");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(contentOf(dir.file("kurvel.save")), kSaved);
}

}  // namespace
