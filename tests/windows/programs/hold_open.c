/* hold_open FILE none|read-write STOP -- another program holding FILE open, as a viewer or a log tailer
 * does: with no sharing at all, or sharing reading and writing but not deletion. Prints "held" once the
 * handle is open, and keeps it until the file STOP exists (at most two minutes). */
#include <stdio.h>
#include <string.h>
#include <windows.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: hold_open FILE none|read-write STOP\n");
        return 2;
    }
    DWORD sharing = strcmp(argv[2], "none") == 0 ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE file = CreateFileA(argv[1], GENERIC_READ, sharing, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "hold_open: cannot open %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    printf("held\n");
    fflush(stdout);
    for (int waited = 0; waited < 120000 && GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES; waited += 10)
        Sleep(10);
    CloseHandle(file);
    return 0;
}
