/* short_of_memory MEGABYTES PROGRAM [ARGUMENT...] -- runs PROGRAM with all but MEGABYTES of its free
 * address space taken: started suspended, all of its address space that is not in use reserved but
 * for a room of MEGABYTES among Wine's own libraries, then resumed. Ends with PROGRAM's exit code, so that a
 * batch file's %ERRORLEVEL% is the program's own. A way to run out of memory under Wine, which has no
 * address-space limit of its own and cannot be run under one. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

/* The rest of this program's own command line after its first two words, as it was typed. */
static wchar_t* restOfCommandLine(void) {
    wchar_t* at = GetCommandLineW();
    for (int word = 0; word < 2; ++word) {
        int quoted = 0;
        while (*at == L' ' || *at == L'\t') ++at;
        for (; *at && (quoted || (*at != L' ' && *at != L'\t')); ++at)
            if (*at == L'"') quoted = !quoted;
    }
    while (*at == L' ' || *at == L'\t') ++at;
    return at;
}

/* Loads the DLLs PROGRAM imports (and theirs, by loading them) into this process. */
static int loadImportsOf(const char* program) {
    HMODULE image = LoadLibraryExA(program, NULL, DONT_RESOLVE_DLL_REFERENCES);
    if (!image) return 0;
    const unsigned char* base = (const unsigned char*)image;
    const IMAGE_NT_HEADERS* headers = (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY* imports = &headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports->VirtualAddress == 0) return 1;
    for (const IMAGE_IMPORT_DESCRIPTOR* import = (const IMAGE_IMPORT_DESCRIPTOR*)(base + imports->VirtualAddress);
         import->Name; ++import)
        if (!LoadLibraryA((const char*)(base + import->Name))) return 0;
    return 1;
}

/* Whether [from, end) meets a DLL loaded in this process. */
static int meetsDll(const char* from, const char* end) {
    MEMORY_BASIC_INFORMATION region;
    for (const char* at = from; at < end && VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = (const char*)region.BaseAddress + region.RegionSize)
        if (region.Type == MEM_IMAGE) return 1;
    return 0;
}

/* Reserves what it can of [from, end) in the process, in pieces where the whole does not go, and none of
 * where this process has a DLL: the child's DLLs are the same ones (system DLLs share their addresses
 * across processes), loaded after it resumes. The bytes reserved. */
static SIZE_T reserveAll(HANDLE process, char* from, char* end, ULONG_PTR granularity) {
    char* base = (char*)(((ULONG_PTR)from + granularity - 1) & ~(granularity - 1));
    if (end <= base || (SIZE_T)(end - base) < granularity) return 0;
    const SIZE_T size = (SIZE_T)(end - base) & ~(SIZE_T)(granularity - 1);
    if (!meetsDll(base, base + size) && VirtualAllocEx(process, base, size, MEM_RESERVE, PAGE_NOACCESS)) return size;
    if (size == granularity) return 0;
    char* middle = base + ((size / granularity) / 2) * granularity;
    return reserveAll(process, base, middle, granularity) + reserveAll(process, middle, base + size, granularity);
}

/* The region at *at, and *at moved past it; false after the last (under qemu-user, the last page's
 * region ends one byte short of the top, and a query there gives that region again). */
static int nextRegion(HANDLE process, char** at, MEMORY_BASIC_INFORMATION* region) {
    if (VirtualQueryEx(process, *at, region, sizeof *region) != sizeof *region) return 0;
    char* next = (char*)region->BaseAddress + region->RegionSize;
    if (next <= *at) return 0;
    *at = next;
    return 1;
}

/* Where the room left free lies: among the gaps that Wine shows as one reservation below 2 GiB, where it
 * maps its own libraries and places allocations too. A room in what Wine shows as free does not do under
 * qemu-user: the libraries Wine loads later (win32u's for user32.dll) cannot be mapped there, and
 * user32.dll's start faults. Found top-down, by reserving a trial piece and letting it go again. */
static char* findRoom(HANDLE process, SIZE_T left, ULONG_PTR granularity) {
    MEMORY_BASIC_INFORMATION region;
    for (char* at = (char*)(((ULONG_PTR)0x7fff0000 - left) & ~(granularity - 1)); at > (char*)0x10000000;
         at -= granularity * 16) {
        if (VirtualQueryEx(process, at, &region, sizeof region) != sizeof region) continue;
        if (region.State != MEM_RESERVE || (char*)region.BaseAddress + region.RegionSize < at + left) continue;
        if (meetsDll(at, at + left) || !VirtualAllocEx(process, at, left, MEM_RESERVE, PAGE_NOACCESS)) continue;
        VirtualFreeEx(process, at, 0, MEM_RELEASE);
        return at;
    }
    return NULL;
}

int main(int argc, char** argv) {
    if (argc < 3 || atoi(argv[1]) <= 0) {
        fprintf(stderr, "usage: short_of_memory MEGABYTES PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const SIZE_T left = (SIZE_T)atoi(argv[1]) << 20;
    if (!loadImportsOf(argv[2])) {
        fprintf(stderr, "short_of_memory: cannot load the DLLs of %s (error %lu)\n", argv[2], GetLastError());
        return 2;
    }
    STARTUPINFOW start;
    PROCESS_INFORMATION child;
    memset(&start, 0, sizeof start);
    start.cb = sizeof start;
    if (!CreateProcessW(NULL, restOfCommandLine(), NULL, NULL, TRUE, CREATE_SUSPENDED, NULL, NULL, &start, &child)) {
        fprintf(stderr, "short_of_memory: cannot start %s (error %lu)\n", argv[2], GetLastError());
        return 2;
    }
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    char* const roomStart = findRoom(child.hProcess, left, system.dwAllocationGranularity);
    if (!roomStart) {
        fprintf(stderr, "short_of_memory: no room of %s MB among Wine's libraries in the child\n", argv[1]);
        TerminateProcess(child.hProcess, 2);
        return 2;
    }
    char* const roomEnd = roomStart + left;
    MEMORY_BASIC_INFORMATION region;
    SIZE_T reserved = 0;
    for (char* at = (char*)system.lpMinimumApplicationAddress; nextRegion(child.hProcess, &at, &region);) {
        /* Wine shows the room it keeps for DLLs and its own libraries as one reservation, and places the
         * program's allocations in its gaps too: every region that is not in use is tried. */
        if (region.State == MEM_COMMIT) continue;
        char* base = (char*)region.BaseAddress;
        char* end = base + region.RegionSize;
        reserved += reserveAll(child.hProcess, base, end < roomStart ? end : roomStart, system.dwAllocationGranularity);
        reserved += reserveAll(child.hProcess, base > roomEnd ? base : roomEnd, end, system.dwAllocationGranularity);
    }
    if (reserved == 0) {
        fprintf(stderr, "short_of_memory: VirtualAllocEx reserved nothing in the child (error %lu)\n", GetLastError());
        TerminateProcess(child.hProcess, 2);
        return 2;
    }
    if (getenv("SHORT_OF_MEMORY_SAY"))
        fprintf(stderr, "short_of_memory: reserved %lu MB\n", (unsigned long)(reserved >> 20));
    ResumeThread(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 2;
    GetExitCodeProcess(child.hProcess, &status);
    return (int)status;
}
