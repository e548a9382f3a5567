// console_output.h -- the editor's console (standard output) as a display that never holds it up.
#pragma once

// From now on, what the editor prints is written at once or dropped, never waited for: a pipe that
// nobody reads, a terminal stopped with Ctrl+S or a stuck logger must not stop the window or the save.
// A text of which only a part went out is finished before anything newer is written. The inherited
// standard output is left as it is (the shell and F6's commands share it). (console_output_posix.cpp;
// on Windows the console stays as it is: console_output_windows.cpp)
void keepConsoleFromWaiting();
// At the end of a run: what is printed so far goes out, if the console takes it within milliseconds.
// The document is saved by then, so only the end of the process waits, and a bounded time.
void settleConsole(int milliseconds);
