// file_layer_test.cpp -- the file layer itself: modes, links, special files, the standard streams under
// every spelling, the reader's identity of a file and what a changed file does to a replace, streamed
// reads, and the backups a later start finds. The editor's writers' faults live in tests/faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_layer.h"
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
    for (mode_t mask : {0022, 0077, 0002, 0027, 0}) {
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

TEST(FileLayer, LinkToAFileNotYetThereCreatesIt) {
    ScratchDir dir;
    ASSERT_EQ(symlink("real.inc", dir.file("link.inc").c_str()), 0);
    ASSERT_TRUE(replaceWithText(dir.file("link.inc"), "new\n"));
    EXPECT_EQ(contentOf(dir.file("real.inc")), "new\n");
    EXPECT_EQ(folderEntries(dir.path), (std::set<std::string>{"link.inc", "real.inc"}));
}

TEST(FileLayer, FailedContentLeavesTheOldFileAndNoTemporaryFile) {
    // The writer's own report counts, even where the stream saw no error.
    ScratchDir dir;
    writeWholeFile(dir.file("out.inc"), "old\n");
    FileWrite result = replaceFile(dir.file("out.inc").c_str(), [](std::FILE* file) {
        std::fputs("half", file);
        return false;
    });
    EXPECT_EQ(result, FileWrite::CannotWrite);
    EXPECT_EQ(contentOf(dir.file("out.inc")), "old\n");
    EXPECT_EQ(folderEntries(dir.path), std::set<std::string>{"out.inc"});
}

TEST(FileLayer, DeviceIsWrittenInPlaceNeverReplaced) {
    EXPECT_TRUE(replaceWithText("/dev/null", "new\n"));
    struct stat null {};
    ASSERT_EQ(stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));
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

bool writeNew(std::FILE* file) { return std::fputs("new\n", file) >= 0; }

// Drains the stream, keeping what it read.
ContentReader readInto(std::string& content) {
    return [&content](std::FILE* file) {
        char buffer[4096];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            content.append(buffer, count);
    };
}

// Runs body in a child process whose standard output is the file at path, opened for appending as a
// shell's ">>" opens it; returns the child's exit status.
int withStdoutAppendingTo(const std::string& path, const std::function<bool()>& body) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int fd = open(path.c_str(), O_WRONLY | O_APPEND);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(100);
        close(fd);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileLayer, StandardOutputInEverySpellingIsWrittenAtItsOffset) {
    ScratchDir dir;
    ASSERT_EQ(symlink("/dev/stdout", dir.file("to-stdout").c_str()), 0);
    ASSERT_EQ(symlink("/dev//./stdout", dir.file("to-odd-spelling").c_str()), 0);
    ASSERT_EQ(symlink("to-stdout", dir.file("to-link").c_str()), 0);
    const std::string log = dir.file("log");
    // PID stands for the writing process's own id.
    const std::string spellings[] = {"/dev/stdout",
                                     "/dev//stdout",
                                     "/dev/./stdout",
                                     "/dev/../dev/stdout",
                                     "/dev/fd/1",
                                     "/proc/self/fd/1",
                                     "/proc/thread-self/fd/1",
                                     "/proc/PID/fd/1",
                                     dir.file("to-stdout"),
                                     dir.file("to-odd-spelling"),
                                     dir.file("to-link")};
    for (const std::string& spelling : spellings) {
        writeWholeFile(log, "before\n");
        int status = withStdoutAppendingTo(log, [&spelling] {
            const std::string path = replaceAll(spelling, "PID", std::to_string(getpid()));
            return replaceWithText(path, "appended\n");
        });
        EXPECT_EQ(status, 0) << spelling;
        EXPECT_EQ(contentOf(log), "before\nappended\n") << spelling;
    }
    EXPECT_EQ(folderEntries(dir.path), (std::set<std::string>{"log", "to-link", "to-odd-spelling", "to-stdout"}));
}

TEST(FileLayer, RegularFileThatIsStandardOutputIsReplacedByItsName) {
    // Decided by the name, never by which file it is: the file's own name asks for a replacement.
    ScratchDir dir;
    const std::string log = dir.file("log");
    writeWholeFile(log, "before\n");
    EXPECT_EQ(withStdoutAppendingTo(log, [&log] { return replaceWithText(log, "replaced\n"); }), 0);
    EXPECT_EQ(contentOf(log), "replaced\n");
}

TEST(FileLayer, StandardOutputThroughAPipeGetsTheList) {
    ScratchDir dir;
    writeWholeFile(dir.file("in.scaninfo"), "0.1 1 0 0.5\n0.2 1 1 0.25\n");
    ProcessResult result = runProcess(KURVEX_BINARY, {"in.scaninfo", "/dev/stdout"}, dir.path);
    EXPECT_EQ(result.output, "2,\n<0.5000, 0.1000>,\n<0.2500, 0.2000>\n");
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(FileLayer, PipeWithoutAReaderIsNotOpened) {
    ScratchDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    // Nobody reads: nothing to wait for and nowhere for the content to go.
    EXPECT_EQ(replaceFile(fifo.c_str(), writeNew), FileWrite::CannotOpen);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(replaceFile(fifo.c_str(), writeNew), FileWrite::Written);
    char received[16] = {};
    EXPECT_EQ(read(reader, received, sizeof received), 4);
    EXPECT_STREQ(received, "new\n");
    EXPECT_EQ(replaceFile(fifo.c_str(), writeNew, Targets::RegularFilesOnly), FileWrite::CannotOpen);
    close(reader);
    struct stat info {};
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// The two ways a replacement goes: by rename (a plain file), and in place (a file with a second name).
enum class Road { Rename, InPlace };

std::string prepareTarget(const ScratchDir& dir, Road road, const std::string& content) {
    const std::string target = dir.file("kurvel.save");
    writeWholeFile(target, content);
    if (road == Road::InPlace) {
        EXPECT_EQ(link(target.c_str(), dir.file("second-name").c_str()), 0);
    }
    return target;
}

struct Change {
    const char* what;
    std::function<void(const std::string& path)> make;
};

const Change kChanges[] = {
    {"rewritten in place, same size",
     [](const std::string& path) {
         int fd = open(path.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(pwrite(fd, "OLD", 3, 0), 3);
         close(fd);
     }},
    {"rewritten with the same bytes, its times set back",
     [](const std::string& path) {
         struct stat before {};
         ASSERT_EQ(stat(path.c_str(), &before), 0);
         int fd = open(path.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(pwrite(fd, "old", 3, 0), 3);
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(futimens(fd, times), 0);
         close(fd);
     }},
    {"replaced by another file",
     [](const std::string& path) {
         writeWholeFile(path + ".other", "someone else's\n");
         ASSERT_EQ(rename((path + ".other").c_str(), path.c_str()), 0);
     }},
    {"removed", [](const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); }},
};

TEST(FileLayer, ReplaceRefusesAFileChangedSinceItWasRead) {
    for (Road road : {Road::Rename, Road::InPlace}) {
        for (const Change& change : kChanges) {
            SCOPED_TRACE(std::string(change.what) + (road == Road::Rename ? ", by rename" : ", in place"));
            ScratchDir dir;
            const std::string target = prepareTarget(dir, road, "old content\n");
            FileIdentity known;
            std::string read;
            ASSERT_EQ(readRegularFile(target.c_str(), readInto(read), nullptr, &known), FileRead::Read);
            ASSERT_EQ(read, "old content\n");
            change.make(target);
            std::set<std::string> entries = folderEntries(dir.path);
            std::string changed;
            readWholeFile(target, changed);
            EXPECT_EQ(replaceFile(target.c_str(), writeNew, Targets::RegularFilesOnly, &known), FileWrite::Changed);
            std::string now;
            readWholeFile(target, now);
            EXPECT_EQ(now, changed);
            EXPECT_EQ(folderEntries(dir.path), entries);
        }
    }
}

TEST(FileLayer, ReplaceOfAnUnchangedFileWritesAndKeepsTrackOfItsOwnWrite) {
    for (Road road : {Road::Rename, Road::InPlace}) {
        SCOPED_TRACE(road == Road::Rename ? "by rename" : "in place");
        ScratchDir dir;
        const std::string target = prepareTarget(dir, road, "old content\n");
        FileIdentity known;
        std::string read;
        ASSERT_EQ(readRegularFile(target.c_str(), readInto(read), nullptr, &known), FileRead::Read);
        ASSERT_EQ(replaceFile(target.c_str(), writeNew, Targets::RegularFilesOnly, &known), FileWrite::Written);
        EXPECT_EQ(contentOf(target), "new\n");
        // The second save of one run is not taken for someone else's change.
        ASSERT_EQ(replaceFile(
                      target.c_str(), [](std::FILE* file) { return std::fputs("newer\n", file) >= 0; },
                      Targets::RegularFilesOnly, &known),
                  FileWrite::Written);
        EXPECT_EQ(contentOf(target), "newer\n");
        if (road == Road::InPlace) {
            EXPECT_EQ(contentOf(dir.file("second-name")), "newer\n");
        }
        FileIdentity now;
        std::string ignored;
        ASSERT_EQ(readRegularFile(target.c_str(), readInto(ignored), nullptr, &now), FileRead::Read);
        EXPECT_EQ(now.inode, known.inode);
        EXPECT_EQ(now.size, known.size);
        EXPECT_EQ(now.contentHash, known.contentHash);
    }
}

// Who else holds a lock on the target while it is replaced.
enum class Holder {
    Reader,  // a renderer reading it under a shared flock (`flock -s FILE ...`)
    Writer,  // a write record lock over every byte, wherever our own writers' lock lies
};

struct LockCase {
    const char* what;
    Holder holder;
    Road road;
    FileWrite result;
};

const LockCase kLockCases[] = {
    // The reader keeps the file it has open, whole; the name gets the new one at once.
    {"a reader, by rename", Holder::Reader, Road::Rename, FileWrite::Written},
    // The bytes it reads would change under it: refused once the wait runs out, nothing touched.
    {"a reader, in place", Holder::Reader, Road::InPlace, FileWrite::CannotWrite},
    {"a writer, by rename", Holder::Writer, Road::Rename, FileWrite::CannotWrite},
    {"a writer, in place", Holder::Writer, Road::InPlace, FileWrite::CannotWrite},
};

TEST(FileLayer, ReplaceWaitsForOtherWritersAndInPlaceForReaders) {
    // Every case at once, each replace in a child of its own, while this process holds the locks: the
    // refusals each wait out the whole bound.
    struct Running {
        ScratchDir dir;
        std::string target;
        int holder = -1;
        std::set<std::string> entries;
        pid_t child = -1;
    };
    std::vector<std::unique_ptr<Running>> runs;
    for (const LockCase& c : kLockCases) {
        runs.push_back(std::make_unique<Running>());
        Running& run = *runs.back();
        run.target = prepareTarget(run.dir, c.road, "old content\n");
        run.entries = folderEntries(run.dir.path);
        if (c.holder == Holder::Reader) {
            run.holder = open(run.target.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(run.holder, 0);
            ASSERT_EQ(flock(run.holder, LOCK_SH), 0);
        } else {
            run.holder = open(run.target.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(run.holder, 0);
            struct flock everything {};
            everything.l_type = F_WRLCK;
            everything.l_whence = SEEK_SET;
            ASSERT_EQ(fcntl(run.holder, F_OFD_SETLK, &everything), 0);
        }
        std::fflush(nullptr);
        run.child = fork();
        ASSERT_GE(run.child, 0);
        if (run.child == 0) _exit(static_cast<int>(replaceFile(run.target.c_str(), writeNew)));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const LockCase& c = kLockCases[i];
        Running& run = *runs[i];
        SCOPED_TRACE(c.what);
        int status = 0;
        while (waitpid(run.child, &status, 0) < 0) {}
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(c.result));
        EXPECT_EQ(contentOf(run.target), c.result == FileWrite::Written ? "new\n" : "old content\n");
        // What the holder has open still reads the old bytes, whole.
        char held[64] = {};
        EXPECT_EQ(pread(run.holder, held, sizeof held - 1, 0), 12);
        EXPECT_STREQ(held, "old content\n");
        close(run.holder);
        EXPECT_EQ(folderEntries(run.dir.path), run.entries);
    }
}

TEST(FileLayer, NameThatAppearedSinceTheReadIsAChange) {
    ScratchDir dir;
    const std::string target = dir.file("kurvel.save");
    FileIdentity known;
    std::string read;
    ASSERT_EQ(readRegularFile(target.c_str(), readInto(read), nullptr, &known), FileRead::Missing);
    EXPECT_FALSE(known.exists);
    writeWholeFile(target, "a second editor's document\n");
    EXPECT_EQ(replaceFile(target.c_str(), writeNew, Targets::RegularFilesOnly, &known), FileWrite::Changed);
    EXPECT_EQ(contentOf(target), "a second editor's document\n");
    // Still missing: created, and known from then on.
    ASSERT_EQ(unlink(target.c_str()), 0);
    ASSERT_EQ(replaceFile(target.c_str(), writeNew, Targets::RegularFilesOnly, &known), FileWrite::Written);
    EXPECT_TRUE(known.exists);
    EXPECT_EQ(replaceFile(target.c_str(), writeNew, Targets::RegularFilesOnly, &known), FileWrite::Written);
    EXPECT_EQ(folderEntries(dir.path), std::set<std::string>{"kurvel.save"});
}

TEST(FileLayer, ReadingStreamsAndTheHashCoversEveryByte) {
    ScratchDir dir;
    std::string content;
    for (int i = 0; i < 50000; ++i) content += std::to_string(i) + "\n";
    writeWholeFile(dir.file("a"), content);
    ASSERT_EQ(chmod(dir.file("a").c_str(), 0640), 0);
    content.back() = '!';
    writeWholeFile(dir.file("b"), content);

    // A reader that stops after ten bytes gets the first ten; the hash still covers the rest.
    FileIdentity early, whole, other;
    mode_t mode = 0;
    std::string start;
    ASSERT_EQ(readRegularFile(
                  dir.file("a").c_str(),
                  [&start](std::FILE* file) {
                      char buffer[10];
                      start.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
                  },
                  &mode, &early),
              FileRead::Read);
    EXPECT_EQ(start, "0\n1\n2\n3\n4\n");
    EXPECT_EQ(mode, 0640u);
    std::string all, allOther;
    ASSERT_EQ(readRegularFile(dir.file("a").c_str(), readInto(all), nullptr, &whole), FileRead::Read);
    ASSERT_EQ(readRegularFile(dir.file("b").c_str(), readInto(allOther), nullptr, &other), FileRead::Read);
    EXPECT_EQ(all.size(), content.size());
    EXPECT_TRUE(early.exists);
    EXPECT_EQ(early.size, static_cast<off_t>(content.size()));
    EXPECT_EQ(early.contentHash, whole.contentHash);
    EXPECT_NE(whole.contentHash, other.contentHash) << "the last byte differs";

    // A huge sparse file is read only as far as its reader reads: nothing holds it whole.
    const off_t huge = off_t(1) << 30;
    int fd = open(dir.file("huge").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, huge), 0);
    close(fd);
    FileIdentity hugeIdentity;
    std::string head;
    ASSERT_EQ(readRegularFile(
                  dir.file("huge").c_str(),
                  [&head](std::FILE* file) {
                      char buffer[16];
                      head.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
                  },
                  nullptr, &hugeIdentity),
              FileRead::Read);
    EXPECT_EQ(head, std::string(16, '\0'));
    EXPECT_EQ(hugeIdentity.size, huge);

    FileIdentity none;
    none.exists = true;
    EXPECT_EQ(readRegularFile(dir.file("missing").c_str(), readInto(all), nullptr, &none), FileRead::Missing);
    EXPECT_FALSE(none.exists);
    EXPECT_EQ(readRegularFile(dir.path.c_str(), readInto(all)), FileRead::NotRegular);
}

// Sets an environment variable for the life of the object.
struct ScopedEnvironment {
    std::string name;
    std::string previous;
    bool had = false;
    ScopedEnvironment(const std::string& variable, const std::string& value) : name(variable) {
        const char* old = std::getenv(variable.c_str());
        had = old != nullptr;
        if (had) previous = old;
        setenv(variable.c_str(), value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (had)
            setenv(name.c_str(), previous.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

TEST(FileLayer, BackupsLeftBehindAreFoundBesideInTheStateFolderAndInTheTemporaryFolder) {
    ScratchDir dir;
    ScopedEnvironment state("XDG_STATE_HOME", dir.file("state"));
    ScopedEnvironment tmp("TMPDIR", dir.file("tmp"));
    const std::string own = dir.file("tmp/kurvel-" + std::to_string(geteuid()));
    for (const std::string& folder : {dir.file("work"), dir.file("state"), dir.file("state/kurvel"), dir.file("tmp")})
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    const std::string target = dir.file("work/kurvel.save");
    std::string escaped = target;
    std::replace(escaped.begin(), escaped.end(), '/', '%');
    const std::vector<std::string> backups = {target + ".kurvel-backup", target + ".kurvel-backup.2",
                                              dir.file("state/kurvel/") + escaped + ".kurvel-backup",
                                              own + "/" + escaped + ".kurvel-backup"};
    for (const std::string& backup : backups) writeWholeFile(backup, "old content\n");
    // Names that only look like a backup of it.
    writeWholeFile(target + ".kurvel-backup.x", "not one\n");
    writeWholeFile(dir.file("work/other.save.kurvel-backup"), "another file's\n");
    EXPECT_EQ(findBackups(target.c_str()), backups);
    if (geteuid() == 0) {
        // In a shared folder anyone could plant the name: only the user's own files count.
        ASSERT_EQ(chown(backups[1].c_str(), kUserB, kUserB), 0);
        EXPECT_EQ(findBackups(target.c_str()), (std::vector<std::string>{backups[0], backups[2], backups[3]}));
    }
}

// The folders for files that cannot go beside their target: made private and usable under any umask,
// and where another user has made the temporary folder's name first, the next name.
TEST(FileLayer, AsideFoldersAreUsableUnderAnyUmaskAndAroundAnotherUsersFolder) {
    ScratchDir dir;
    ScopedEnvironment state("XDG_STATE_HOME", dir.file("state"));
    ScopedEnvironment tmp("TMPDIR", dir.file("tmp"));
    ASSERT_EQ(mkdir(dir.file("tmp").c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.file("tmp").c_str(), 01777), 0);
    const std::string own = dir.file("tmp/kurvel-" + std::to_string(geteuid()));
    const mode_t umaskBefore = umask(0277);
    const std::vector<std::string> made = asideFolders(true);
    umask(umaskBefore);
    EXPECT_EQ(made, (std::vector<std::string>{dir.file("state/kurvel"), own}));
    for (const std::string& folder : made) {
        struct stat info {};
        ASSERT_EQ(stat(folder.c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    }
    EXPECT_EQ(asideFolders(false), made);
    if (geteuid() != 0) return;
    // Another user made the name first: neither used nor listed; the next name is this user's.
    ASSERT_EQ(rmdir(own.c_str()), 0);
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(chown(own.c_str(), kUserB, kUserB), 0);
    ScopedEnvironment noState("XDG_STATE_HOME", dir.file("a-file/state"));
    writeWholeFile(dir.file("a-file"), "");
    EXPECT_EQ(asideFolders(true), std::vector<std::string>{own + "-1"});
    EXPECT_EQ(asideFolders(false), std::vector<std::string>{own + "-1"});
}

}  // namespace
