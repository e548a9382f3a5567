// outside_paths.h -- the places and commands outside the product that the editor writes to or runs: the
// data folder of the renderer project beside it, the mesh tool, and the copy that hands the mesh over.
// They are fixed, relative to the working folder, and named nowhere else.
#pragma once

// F7 writes the SOR coefficient file here, into the renderer's data folder.
constexpr const char* kSorFilePath = "../develop/glint/data/test.sor";
// The renderer's data folder, where F6's copy puts the mesh,
constexpr const char* kDataFolder = "../develop/glint/data";
// the mesh the mesh tool leaves in the working folder, and its copy in the data folder.
constexpr const char* kMeshFileName = "sor.obj";
constexpr const char* kCopiedMeshPath = "../develop/glint/data/sor.obj";
#ifdef _WIN32
#include "outside_paths_windows.h"
#else
// F6 runs the mesh tool in the working folder, where it reads "scaninfo.txt" and leaves "sor.obj",
constexpr const char* kMeshCommand = "./meshel";
// then copies that mesh into the renderer's data folder.
constexpr const char* kCopyMeshCommand = "cp sor.obj ../develop/glint/data";
#endif
