// file_layer_table_test.cpp -- the file layer under the faults real file systems make, one row per
// meaningful pair of target kind and fault, each with its one outcome: kurvex (a real process) replacing
// profile.inc on btrfs with a snapshot, XFS with a reflink, ext4 without free inodes or room, under a
// file-size limit, through a bind mount, with an ACL, in an append-only folder, under a 255-byte name.
// The file systems are loop images backed by memory (/dev/shm), made and mounted as root.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "test_support.h"

namespace {

enum class Kind { Plain, Symlink, HardLink, WriteOnly, BindMounted, WithAcl, AppendOnlyFolder, LongName };

enum class Fault {
    None,
    BtrfsSnapshotFull,  // btrfs, the target's subvolume snapshotted, the disk then filled
    ReflinkFull,        // XFS, the target reflinked to a second file, the disk then filled
    SizeLimit,          // RLIMIT_FSIZE below the old size and below the new content
    NoFreeInodes,       // ext4 with every inode taken, room for bytes left
    FullSameSize,       // ext4 filled, the new content the same size as the old
    XfsFullSameSize,    // XFS with reflinks, nothing shared, filled up to half the file's size; the new
                        // content the same size as the old
    XfsFullSmallTmp,    // the same, the state folder on that disk too, the temporary folder a small tmpfs
                        // with room for the staged content and nothing more
};

enum class Ends { New, Old };

struct LayerCase {
    const char* behaviour;
    Kind kind;
    Fault fault;
    Ends ends;
    const char* output;  // kurvex's whole standard output
    int status;          // its exit status
};

void PrintTo(const LayerCase& c, std::ostream* os) { *os << c.behaviour; }

const char kCannotWrite[] = "Cannot write to `profile.inc'\n";

const LayerCase kCases[] = {
    {"PlainWritten", Kind::Plain, Fault::None, Ends::New, "", 0},
    {"SymlinkWritten", Kind::Symlink, Fault::None, Ends::New, "", 0},
    {"HardLinkWritten", Kind::HardLink, Fault::None, Ends::New, "", 0},
    // Its old bytes cannot be read, so they cannot be backed up: the in-place path refuses.
    {"WriteOnlyHardLinkRefused", Kind::WriteOnly, Fault::None, Ends::Old, kCannotWrite, 253},
    {"BindMountedWritten", Kind::BindMounted, Fault::None, Ends::New, "", 0},
    {"AclAndAttributesKept", Kind::WithAcl, Fault::None, Ends::New, "", 0},
    {"AppendOnlyFolderWritten", Kind::AppendOnlyFolder, Fault::None, Ends::New, "", 0},
    {"LongNameWritten", Kind::LongName, Fault::None, Ends::New, "", 0},
    {"PlainOnFullBtrfsWithSnapshot", Kind::Plain, Fault::BtrfsSnapshotFull, Ends::Old, kCannotWrite, 253},
    // The link's file lies outside the snapshot: unshared, yet btrfs writes every overwritten block anew.
    {"SymlinkOnFullBtrfsWithSnapshot", Kind::Symlink, Fault::BtrfsSnapshotFull, Ends::Old, kCannotWrite, 253},
    {"ReflinkedOnFullXfs", Kind::Plain, Fault::ReflinkFull, Ends::Old, kCannotWrite, 253},
    {"SymlinkReflinkedOnFullXfs", Kind::Symlink, Fault::ReflinkFull, Ends::Old, kCannotWrite, 253},
    {"PlainUnderLimitBelowOldSize", Kind::Plain, Fault::SizeLimit, Ends::Old, kCannotWrite, 253},
    {"SymlinkUnderLimitBelowOldSize", Kind::Symlink, Fault::SizeLimit, Ends::Old, kCannotWrite, 253},
    {"HardLinkUnderLimitBelowOldSize", Kind::HardLink, Fault::SizeLimit, Ends::Old, kCannotWrite, 253},
    {"PlainWithoutFreeInodes", Kind::Plain, Fault::NoFreeInodes, Ends::New, "", 0},
    {"LongNameWithoutFreeInodes", Kind::LongName, Fault::NoFreeInodes, Ends::New, "", 0},
    {"PlainSameSizeOnFullDisk", Kind::Plain, Fault::FullSameSize, Ends::New, "", 0},
    {"HardLinkSameSizeOnFullDisk", Kind::HardLink, Fault::FullSameSize, Ends::New, "", 0},
    // A clone as backup would share every block and leave the overwrite no room: a plain copy elsewhere
    // does.
    {"SymlinkSameSizeOnFullXfs", Kind::Symlink, Fault::XfsFullSameSize, Ends::New, "", 0},
    {"HardLinkSameSizeOnFullXfs", Kind::HardLink, Fault::XfsFullSameSize, Ends::New, "", 0},
    // No backup anywhere leaves room for the overwrite: refused before the first byte changes.
    {"SymlinkSameSizeOnFullXfsWithoutRoomForABackup", Kind::Symlink, Fault::XfsFullSmallTmp, Ends::Old, kCannotWrite,
     253},
};

// A scan-info file whose point list is about 400 KB, every line of one width, so that two variants give
// lists of the same size with different bytes.
std::string scanInfo(int variant) {
    std::string text;
    char line[96];
    for (int i = 0; i < 20000; ++i) {
        std::snprintf(line, sizeof line, "%d.%05d 1 0 %d.5\n", 1000 + i, variant, 1 + variant);
        text += line;
    }
    return text;
}

bool kernelHas(const std::string& fileSystem) {
    std::ifstream list("/proc/filesystems");
    std::string line;
    while (std::getline(list, line))
        if (line.size() >= fileSystem.size() &&
            line.compare(line.size() - fileSystem.size(), std::string::npos, fileSystem) == 0)
            return true;
    return false;
}

ProcessResult shell(const std::string& command) { return runProcess("/bin/sh", {"-c", command}); }

// A file system in a loop image in memory, mounted at mountPoint; gone with the object.
struct LoopFileSystem {
    std::string image;
    std::string mountPoint;
    bool mounted = false;
    ~LoopFileSystem() {
        if (mounted) umount2(mountPoint.c_str(), MNT_DETACH);
        if (!image.empty()) unlink(image.c_str());
    }
};

// A tmpfs mounted at mountPoint (once set); unmounted with the object.
struct MountedTmpfs {
    std::string mountPoint;
    ~MountedTmpfs() {
        if (!mountPoint.empty()) umount2(mountPoint.c_str(), MNT_DETACH);
    }
};

// Makes and mounts the file system; "" or why it cannot be.
std::string makeLoop(LoopFileSystem& fs, const std::string& type, int mebibytes, const std::string& mkfs,
                     const std::string& mountPoint) {
    if (!kernelHas(type)) shell("modprobe " + type + " 2>/dev/null");
    if (!kernelHas(type)) return "the kernel has no " + type;
    fs.image = "/dev/shm/kurvel-layer-" + std::to_string(getpid()) + "-" + type + ".img";
    fs.mountPoint = mountPoint;
    ProcessResult made = shell("truncate -s " + std::to_string(mebibytes) + "M " + fs.image + " && " + mkfs + " " +
                               fs.image + " >/dev/null 2>&1");
    if (made.exitStatus != 0) return "FAIL: " + mkfs + ": " + made.output + made.errorOutput;
    ProcessResult mounted = shell("mount -o loop " + fs.image + " " + mountPoint);
    if (mounted.exitStatus != 0) return "FAIL: mount: " + mounted.errorOutput;
    fs.mounted = true;
    return "";
}

// Fills the file system holding folder until not one more byte fits, then frees about `leave` bytes.
void fillDisk(const std::string& folder, off_t leave = 0) {
    int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    std::string block(1 << 20, 'f');
    for (std::size_t size : {std::size_t(1) << 20, std::size_t(4096), std::size_t(1)})
        while (write(fd, block.data(), size) > 0) {}
    struct stat info;
    ASSERT_EQ(fstat(fd, &info), 0);
    ASSERT_EQ(ftruncate(fd, info.st_size > leave ? info.st_size - leave : 0), 0);
    fsync(fd);
    close(fd);
    sync();
}

void fillInodes(const std::string& folder) {
    ASSERT_EQ(mkdir((folder + "/inodes").c_str(), 0755), 0);
    for (int i = 0;; ++i) {
        int fd = open((folder + "/inodes/" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
            ASSERT_EQ(errno, ENOSPC);
            return;
        }
        close(fd);
    }
}

std::string contentOf(const std::string& path) {
    std::string content;
    EXPECT_TRUE(readWholeFile(path, content)) << path;
    return content;
}

// Every file under folder (names relative to it), for the check that nothing was left behind.
void filesUnder(const std::string& folder, const std::string& prefix, std::set<std::string>& files) {
    for (const std::string& name : folderEntries(folder)) {
        struct stat info;
        if (lstat((folder + "/" + name).c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode))
            filesUnder(folder + "/" + name, prefix + name + "/", files);
        else
            files.insert(prefix + name);
    }
}

class FileLayerTable : public testing::TestWithParam<LayerCase> {};

TEST_P(FileLayerTable, EndsWithItsOneOutcome) {
    const LayerCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make file systems, mounts and other users";
    ScratchDir dir;
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    const std::string disk = dir.file("disk");
    ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
    LoopFileSystem fs;
    std::string why;
    switch (c.fault) {
        case Fault::BtrfsSnapshotFull:
            why = makeLoop(fs, "btrfs", 128, "mkfs.btrfs -f", disk);
            break;
        case Fault::ReflinkFull:
        case Fault::XfsFullSameSize:
        case Fault::XfsFullSmallTmp:
            why = makeLoop(fs, "xfs", 300, "mkfs.xfs -f -m reflink=1", disk);
            break;
        case Fault::NoFreeInodes:
            why = makeLoop(fs, "ext4", 16, "mkfs.ext4 -F -N 64", disk);
            break;
        case Fault::FullSameSize:
            why = makeLoop(fs, "ext4", 16, "mkfs.ext4 -F", disk);
            break;
        default:
            if (c.kind == Kind::AppendOnlyFolder) why = makeLoop(fs, "ext4", 16, "mkfs.ext4 -F", disk);
            break;
    }
    if (why.rfind("FAIL", 0) == 0) FAIL() << why;
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(chmod(disk.c_str(), 0777), 0);

    // The work folder: on btrfs a subvolume, so that a snapshot can share its blocks.
    std::string work = disk + "/work";
    if (c.fault == Fault::BtrfsSnapshotFull) {
        ASSERT_EQ(shell("btrfs subvolume create " + work + " >/dev/null").exitStatus, 0);
    } else {
        ASSERT_EQ(mkdir(work.c_str(), 0777), 0);
    }
    ASSERT_EQ(chmod(work.c_str(), 0777), 0);
    const std::string state = c.fault == Fault::XfsFullSmallTmp ? disk + "/state" : dir.file("state");
    const std::string tmp = dir.file("tmp");
    ASSERT_EQ(mkdir(tmp.c_str(), 01777), 0);
    ASSERT_EQ(chmod(tmp.c_str(), 01777), 0);
    const std::string input = dir.file("input.scaninfo");
    writeWholeFile(input, scanInfo(0));

    // The old content: the other variant's list, the same size as the new one.
    writeWholeFile(dir.file("old.scaninfo"), scanInfo(1));
    ProcessResult oldRun = runProcess(KURVEX_BINARY, {dir.file("old.scaninfo"), dir.file("old.inc")}, dir.path);
    ASSERT_EQ(oldRun.exitStatus, 0) << oldRun.output;
    const std::string oldContent = contentOf(dir.file("old.inc"));
    ProcessResult newRun = runProcess(KURVEX_BINARY, {input, dir.file("new.inc")}, dir.path);
    ASSERT_EQ(newRun.exitStatus, 0);
    const std::string newContent = contentOf(dir.file("new.inc"));
    ASSERT_NE(oldContent, newContent);
    MountedTmpfs small;
    if (c.fault == Fault::XfsFullSmallTmp) {
        // Room for one copy of the content, not for two.
        const std::string size = std::to_string(newContent.size() * 3 / 2);
        ASSERT_EQ(shell("mount -t tmpfs -o size=" + size + ",mode=1777 kurvel-small-tmp " + tmp).exitStatus, 0);
        small.mountPoint = tmp;
    }

    const std::string name = c.kind == Kind::LongName ? std::string(255 - 4, 'p') + ".inc" : "profile.inc";
    std::string target = work + "/" + name;  // what kurvex is told
    std::string real = target;               // the file that holds the bytes
    std::string elsewhere = disk + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0777), 0);
    switch (c.kind) {
        case Kind::Symlink:
            real = elsewhere + "/real.inc";
            writeWholeFile(real, oldContent);
            ASSERT_EQ(symlink(real.c_str(), target.c_str()), 0);
            break;
        case Kind::HardLink:
        case Kind::WriteOnly:
            writeWholeFile(target, oldContent);
            ASSERT_EQ(link(target.c_str(), (elsewhere + "/second-name").c_str()), 0);
            if (c.kind == Kind::WriteOnly) {
                ASSERT_EQ(chown(target.c_str(), kUserA, kSharedGroup), 0);
                ASSERT_EQ(chmod(target.c_str(), 0200), 0);
            }
            break;
        case Kind::BindMounted:
            real = elsewhere + "/mounted.inc";
            writeWholeFile(real, oldContent);
            writeWholeFile(target, "the file under the mount\n");
            ASSERT_EQ(mount(real.c_str(), target.c_str(), nullptr, MS_BIND, nullptr), 0);
            break;
        case Kind::WithAcl:
            writeWholeFile(target, oldContent);
            ASSERT_EQ(chmod(target.c_str(), 0640), 0);
            ASSERT_EQ(shell("setfacl -m u:" + std::to_string(kUserB) + ":rw,m::r " + target).exitStatus, 0);
            ASSERT_EQ(setxattr(target.c_str(), "user.note", "kept", 4, 0), 0);
            break;
        default:
            writeWholeFile(target, oldContent);
            break;
    }
    if (c.fault == Fault::BtrfsSnapshotFull) {
        ASSERT_EQ(shell("btrfs subvolume snapshot " + work + " " + disk + "/snapshot >/dev/null").exitStatus, 0);
    }
    if (c.fault == Fault::ReflinkFull) {
        ASSERT_EQ(shell("cp --reflink=always " + real + " " + elsewhere + "/reflinked").exitStatus, 0);
    }
    const std::string acl = c.kind == Kind::WithAcl ? shell("getfacl --omit-header " + target).output : "";
    if (c.kind == Kind::AppendOnlyFolder) {
        int folder = open(work.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(folder, 0);
        int flags = 0;
        ASSERT_EQ(ioctl(folder, FS_IOC_GETFLAGS, &flags), 0);
        flags |= FS_APPEND_FL;
        ASSERT_EQ(ioctl(folder, FS_IOC_SETFLAGS, &flags), 0);
        close(folder);
    }
    if (c.fault == Fault::NoFreeInodes) fillInodes(disk);
    if (c.fault == Fault::BtrfsSnapshotFull || c.fault == Fault::ReflinkFull || c.fault == Fault::FullSameSize)
        fillDisk(disk);
    // Room for a clone's own few blocks, not for the new blocks an overwrite of a shared file takes.
    if (c.fault == Fault::XfsFullSameSize || c.fault == Fault::XfsFullSmallTmp)
        fillDisk(disk, static_cast<off_t>(oldContent.size() / 2));
    std::set<std::string> workBefore = folderEntries(work);

    ChildSetup setup;
    setup.workingDir = work;
    setup.environment = {"XDG_STATE_HOME=" + state, "TMPDIR=" + tmp};
    if (c.fault == Fault::SizeLimit) setup.fileSizeLimit = 4096;
    if (c.kind == Kind::WriteOnly) setup.uid = kUserA;
    ProcessResult result = runProcess(KURVEX_BINARY, {input, name}, setup);

    std::string output = replaceAll(result.output, name, "profile.inc");
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(result.errorOutput, "");
    EXPECT_EQ(result.exitStatus, c.status);
    if (c.kind == Kind::WriteOnly) {
        ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    }
    EXPECT_EQ(contentOf(real), c.ends == Ends::New ? newContent : oldContent);
    if (c.kind == Kind::HardLink) {
        EXPECT_EQ(contentOf(elsewhere + "/second-name"), contentOf(real));
    }
    if (c.kind == Kind::Symlink) {
        struct stat info;
        ASSERT_EQ(lstat(target.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
    }
    if (c.kind == Kind::WithAcl) {
        EXPECT_EQ(shell("getfacl --omit-header " + target).output, acl);
        char value[16] = {};
        EXPECT_EQ(getxattr(target.c_str(), "user.note", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
    if (c.kind == Kind::BindMounted) {
        umount2(target.c_str(), MNT_DETACH);
        EXPECT_EQ(contentOf(target), "the file under the mount\n");
    }
    // Nothing left behind: no temporary name, no backup, beside it or anywhere else.
    EXPECT_EQ(folderEntries(work), workBefore);
    std::set<std::string> stray;
    filesUnder(state, "state/", stray);
    filesUnder(tmp, "tmp/", stray);
    EXPECT_EQ(stray, std::set<std::string>{});
    if (c.kind == Kind::AppendOnlyFolder) {
        int folder = open(work.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (folder >= 0 && ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_APPEND_FL;
            ioctl(folder, FS_IOC_SETFLAGS, &flags);
        }
        if (folder >= 0) close(folder);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileLayerTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<LayerCase>& info) { return info.param.behaviour; });

}  // namespace
