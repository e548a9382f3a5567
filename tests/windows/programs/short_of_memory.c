/* short_of_memory MEGABYTES PROGRAM [ARGUMENT...] -- runs PROGRAM with all but MEGABYTES of its free
 * address space taken: started suspended, every free region of its address space reserved (the largest
 * one but for its last MEGABYTES), then resumed. Ends with PROGRAM's exit code, so that a batch file's
 * %ERRORLEVEL% is the program's own. A way to run out of memory under Wine, which has no address-space
 * limit of its own and cannot be run under one. */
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

/* Reserves what it can of [from, end) in the process, in pieces where the whole does not go: the bytes
 * reserved. */
static SIZE_T reserveAll(HANDLE process, char* from, char* end, ULONG_PTR granularity) {
    char* base = (char*)(((ULONG_PTR)from + granularity - 1) & ~(granularity - 1));
    if (end <= base || (SIZE_T)(end - base) < granularity) return 0;
    const SIZE_T size = (SIZE_T)(end - base) & ~(SIZE_T)(granularity - 1);
    if (VirtualAllocEx(process, base, size, MEM_RESERVE, PAGE_NOACCESS)) return size;
    if (size == granularity) return 0;
    char* middle = base + ((size / granularity) / 2) * granularity;
    return reserveAll(process, base, middle, granularity) + reserveAll(process, middle, base + size, granularity);
}

int main(int argc, char** argv) {
    if (argc < 3 || atoi(argv[1]) <= 0) {
        fprintf(stderr, "usage: short_of_memory MEGABYTES PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const SIZE_T left = (SIZE_T)atoi(argv[1]) << 20;
    STARTUPINFOW start;
    PROCESS_INFORMATION child;
    memset(&start, 0, sizeof start);
    start.cb = sizeof start;
    /* Started as our debuggee, so that it stops at the loader's breakpoint: its DLLs are in place then,
     * and nothing of the program itself has run. */
    if (!CreateProcessW(NULL, restOfCommandLine(), NULL, NULL, TRUE, DEBUG_ONLY_THIS_PROCESS, NULL, NULL, &start,
                        &child)) {
        fprintf(stderr, "short_of_memory: cannot start %s (error %lu)\n", argv[2], GetLastError());
        return 2;
    }
    DEBUG_EVENT event;
    for (;;) {
        if (!WaitForDebugEvent(&event, 60000)) {
            fprintf(stderr, "short_of_memory: %s did not reach its start (error %lu)\n", argv[2], GetLastError());
            TerminateProcess(child.hProcess, 2);
            return 2;
        }
        if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT && event.u.CreateProcessInfo.hFile)
            CloseHandle(event.u.CreateProcessInfo.hFile);
        if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT && event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
            fprintf(stderr, "short_of_memory: %s ended before its start\n", argv[2]);
            return 2;
        }
        if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
            event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT)
            break;
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
    }
    /* The free regions, and which is the largest: that one keeps its last MEGABYTES free. */
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    MEMORY_BASIC_INFORMATION region;
    char* largest = NULL;
    SIZE_T largestSize = 0;
    for (char* at = (char*)system.lpMinimumApplicationAddress;
         VirtualQueryEx(child.hProcess, at, &region, sizeof region) == sizeof region;
         at = (char*)region.BaseAddress + region.RegionSize) {
        if (region.State == MEM_FREE && region.RegionSize > largestSize) {
            largest = (char*)region.BaseAddress;
            largestSize = region.RegionSize;
        }
    }
    if (largestSize <= left) {
        fprintf(stderr, "short_of_memory: no free region of more than %s MB in the child\n", argv[1]);
        TerminateProcess(child.hProcess, 2);
        return 2;
    }
    SIZE_T reserved = 0;
    for (char* at = (char*)system.lpMinimumApplicationAddress;
         VirtualQueryEx(child.hProcess, at, &region, sizeof region) == sizeof region;
         at = (char*)region.BaseAddress + region.RegionSize) {
        /* Wine shows the room it keeps for its own libraries as one reservation, and places the
         * program's allocations in its gaps: every region that is not in use is tried. */
        if (region.State == MEM_COMMIT) continue;
        char* end = (char*)region.BaseAddress + region.RegionSize;
        if ((char*)region.BaseAddress == largest) end -= left;
        reserved += reserveAll(child.hProcess, (char*)region.BaseAddress, end, system.dwAllocationGranularity);
    }
    if (reserved == 0) {
        fprintf(stderr, "short_of_memory: VirtualAllocEx reserved nothing in the child (error %lu)\n", GetLastError());
        TerminateProcess(child.hProcess, 2);
        return 2;
    }
    if (getenv("SHORT_OF_MEMORY_SAY"))
        fprintf(stderr, "short_of_memory: reserved %lu MB\n", (unsigned long)(reserved >> 20));
    /* Let go of it: it runs on by itself, and its exceptions are its own again. */
    DebugSetProcessKillOnExit(FALSE);
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
    DebugActiveProcessStop(child.dwProcessId);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 2;
    GetExitCodeProcess(child.hProcess, &status);
    return (int)status;
}
