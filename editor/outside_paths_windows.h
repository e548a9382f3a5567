// outside_paths_windows.h -- F6's two commands for Windows' command processor, cmd.exe, which takes "/"
// for a switch and has no cp: the same steps and order in its own syntax. copy's "1 file(s) copied."
// goes to nul, since cp says nothing on success.
#pragma once

constexpr const char* kMeshCommand = ".\\meshel";
constexpr const char* kCopyMeshCommand = "copy /y sor.obj ..\\develop\\glint\\data >nul";
