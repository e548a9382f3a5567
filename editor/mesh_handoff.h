// mesh_handoff.h -- what F6 does around its two outside commands, so that the renderer's mesh ends up
// old or new, and new only where the mesh tool wrote one during this F6.
#pragma once

#include <string>

#include "file_layer.h"

// The mesh tool's "sor.obj" in the working folder as it is now, to tell afterwards whether the tool
// wrote one.
FileIdentity meshIdentity();
// Whether the working folder holds a "sor.obj" that is not the one before describes. Otherwise one line
// says that nothing is copied.
bool meshWrittenSince(const FileIdentity& before);

// The renderer's mesh as it was before the copy: whether there was one, which file it was, and its synced
// backup.
struct MeshCopy {
    bool hadOld = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    std::string backup;
};
// Readies the copy: where the renderer has a mesh, a backup of it, after which the copy still has room.
// False, with one line saying why, where the copy must not run.
bool prepareMeshCopy(MeshCopy& copy);
// After the copy command: where the renderer's mesh is not ours byte for byte, the old one is put back
// (or the part copied removed where there was none) and one line says so; the backup goes. A file that
// another process put in the renderer's place meanwhile is left as it is.
void finishMeshCopy(const MeshCopy& copy);
