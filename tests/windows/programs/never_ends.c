/* never_ends -- a stand-in for meshel.exe that does not end by itself, as a mesh run that hangs. Prints
 * "never_ends runs" once started, then waits until a file named "stop" appears in its working folder (at
 * most ten minutes, so that a lost one goes in the end), says "never_ends stopped" and exits 0. */
#include <stdio.h>
#include <windows.h>

int main(void) {
    printf("never_ends runs\n");
    fflush(stdout);
    for (int waited = 0; waited < 600000 && GetFileAttributesA("stop") == INVALID_FILE_ATTRIBUTES; waited += 10)
        Sleep(10);
    printf("never_ends stopped\n");
    fflush(stdout);
    return 0;
}
