// mesh_handoff.cpp -- the checks around F6's commands: only a mesh the tool has just written is copied,
// and a copy that falls short (Ctrl+C, a closed terminal, a full disk) leaves the renderer its old mesh.
#include "mesh_handoff.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include <sys/stat.h>

#include "outside_paths.h"
#include "program_support.h"

namespace {

bool sameIdentity(const FileIdentity& a, const FileIdentity& b) {
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
           a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec &&
           a.contentHash == b.contentHash;
}

// Whether two regular files hold the same bytes, read side by side a block at a time.
bool sameContent(const char* a, const char* b) {
    bool same = false;
    FileRead first = readRegularFile(a, [&](std::FILE* in) {
        FileRead second = readRegularFile(b, [&](std::FILE* other) {
            char one[1 << 16], two[1 << 16];
            for (;;) {
                const std::size_t count = std::fread(one, 1, sizeof one, in);
                const std::size_t otherCount = std::fread(two, 1, sizeof two, other);
                if (count != otherCount || std::memcmp(one, two, count) != 0) return;
                if (count < sizeof one) break;
            }
            same = !std::ferror(in) && !std::ferror(other);
        });
        if (second != FileRead::Read) same = false;
    });
    return first == FileRead::Read && same;
}

// Whether the file at part holds the first bytes of the file at whole, or all of them: what a copy from
// whole that stopped part way leaves.
bool startsWith(const char* whole, const char* part) {
    bool starts = false;
    FileRead first = readRegularFile(part, [&](std::FILE* in) {
        FileRead second = readRegularFile(whole, [&](std::FILE* other) {
            char one[1 << 16], two[1 << 16];
            for (;;) {
                const std::size_t count = std::fread(one, 1, sizeof one, in);
                const std::size_t otherCount = std::fread(two, 1, sizeof two, other);
                if (count > otherCount || std::memcmp(one, two, count) != 0) return;
                if (count < sizeof one) break;
            }
            starts = !std::ferror(in) && !std::ferror(other);
        });
        if (second != FileRead::Read) starts = false;
    });
    return first == FileRead::Read && starts;
}

// Copies the rest of in to out; false when a read or a write failed.
bool copyStream(std::FILE* in, std::FILE* out) {
    char buffer[1 << 16];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        if (std::fwrite(buffer, 1, count, out) != count) return false;
    return !std::ferror(in) && !std::ferror(out);
}

// The old mesh back in the renderer's place, through the file layer: whole or not at all.
bool restoreMesh(const std::string& backup) {
    if (sameContent(backup.c_str(), kCopiedMeshPath)) return true;
    const FileWrite result = replaceFile(
        kCopiedMeshPath,
        [&backup](std::FILE* out) {
            bool copied = false;
            const FileRead read = readRegularFile(backup.c_str(), [&](std::FILE* in) { copied = copyStream(in, out); });
            return read == FileRead::Read && copied;
        },
        Targets::RegularFilesOnly);
    return result == FileWrite::Written;
}

// The names under which the file layer keeps a backup of the renderer's mesh, and the start-up looks for
// one: beside it, numbered, then in the user's own folders, named after its whole path.
const char kBackupEnding[] = ".kurvel-backup";
constexpr int kMaxBackupNumber = 99;

std::string numberedBackup(const std::string& base, int number) {
    return base + kBackupEnding + (number > 0 ? "." + std::to_string(number) : std::string());
}

// Where the renderer has no mesh, an empty file under a backup's name stands for "none" while the copy
// runs: a kill of the editor and the copy together (a machine that goes down) would otherwise leave part
// of the new mesh with nothing at the next start to say so. name receives where; false where no folder
// takes one.
bool markNoOldMesh(std::string& name) {
    std::vector<std::function<std::string(int)>> places = {
        [](int number) { return numberedBackup(kCopiedMeshPath, number); }};
    for (const std::string& folder : asideFolders(true))
        places.push_back(
            [folder](int number) { return asideName(kCopiedMeshPath, folder, numberedBackup("", number)); });
    for (const auto& nameOf : places) {
        for (int number = 0; number <= kMaxBackupNumber; ++number) {
            name = nameOf(number);
            const FileWrite result = createNewFile(name.c_str(), 0600, [](std::FILE*) { return true; });
            if (result == FileWrite::Written) return true;
            if (result != FileWrite::NameTaken) break;
        }
    }
    name.clear();
    return false;
}

bool exists(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0;
}

}  // namespace

FileIdentity meshIdentity() {
    FileIdentity identity;
    readRegularFile(
        kMeshFileName, [](std::FILE*) {}, nullptr, &identity);
    return identity;
}

bool meshWrittenSince(const FileIdentity& before) {
    const FileIdentity now = meshIdentity();
    if (now.exists && !sameIdentity(before, now)) return true;
    // The tool's own lines (a refused scan-info file, a missing tool) have said why, where it said anything.
    std::printf("`%s' wrote no new `%s': nothing is copied to `%s'\n", kMeshCommand, kMeshFileName, kDataFolder);
    return false;
}

bool prepareMeshCopy(MeshCopy& copy) {
    copy = MeshCopy{};
    struct stat mesh {};
    if (stat(kMeshFileName, &mesh) != 0) return true;
    struct stat old {};
    copy.hadOld = stat(kCopiedMeshPath, &old) == 0;
    // Without a marker the copy still runs, as into an empty place it always could: only a kill of both
    // would then go unnamed.
    if (!copy.hadOld) {
        markNoOldMesh(copy.backup);
        return true;
    }
    // cp writes into the file it finds there (through a link where it is one): the same file afterwards,
    // unless someone else put another in its place.
    copy.device = static_cast<unsigned long long>(old.st_dev);
    copy.inode = static_cast<unsigned long long>(old.st_ino);
    // The copy overwrites the renderer's mesh in place; a kill or a full disk part way would leave a piece
    // of it, so the old one is kept first where the copy then still has room.
    if (backUpBeforeOverwrite(kCopiedMeshPath, mesh.st_size, copy.backup)) return true;
    std::printf("Cannot copy `%s' to `%s': no backup of the old mesh can be made\n", kMeshFileName, kDataFolder);
    return false;
}

void finishMeshCopy(const MeshCopy& copy) {
    if (sameContent(kMeshFileName, kCopiedMeshPath)) {
        if (!copy.backup.empty()) std::remove(copy.backup.c_str());
        return;
    }
    // Another process (the renderer's own build, a second editor's F6) may have put its mesh there while
    // the copy ran: a file other than the one the copy wrote into, or, where there was none, one that is
    // not the start of ours. Taking the old mesh back, or removing it, would lose theirs.
    struct stat now {};
    if (stat(kCopiedMeshPath, &now) == 0 && (copy.hadOld ? static_cast<unsigned long long>(now.st_dev) != copy.device ||
                                                               static_cast<unsigned long long>(now.st_ino) != copy.inode
                                                         : !startsWith(kMeshFileName, kCopiedMeshPath))) {
        if (!copy.backup.empty()) std::remove(copy.backup.c_str());
        std::printf("`%s' was not copied to `%s': another file took its place meanwhile, and is left as it is\n",
                    kMeshFileName, kDataFolder);
        return;
    }
    if (!copy.hadOld) {
        if (!copy.backup.empty()) std::remove(copy.backup.c_str());
        // Nothing was there before: no part of the new mesh stays in its place.
        if (!exists(kCopiedMeshPath) || std::remove(kCopiedMeshPath) == 0)
            std::printf("`%s' was not copied whole to `%s': nothing of it is left there\n", kMeshFileName, kDataFolder);
        else
            std::printf("`%s' was not copied whole to `%s': `%s' holds a part of it\n", kMeshFileName, kDataFolder,
                        kCopiedMeshPath);
        return;
    }
    if (restoreMesh(copy.backup)) {
        std::remove(copy.backup.c_str());
        std::printf("`%s' was not copied whole to `%s': the old mesh is back\n", kMeshFileName, kDataFolder);
    } else {
        printMessage("`%s' was not copied whole to `%s': the old mesh is kept in `%s'\n", kMeshFileName, kDataFolder,
                     copy.backup.c_str());
    }
}
