// outside_command.h -- runs one of F6's outside commands through the system's shell and waits for it.
#pragma once

// How a command went: whether it started at all (and why not), and how it ended.
struct OutsideCommandResult {
    bool started = false;
    // Why it did not start: an errno value, or 0 when the editor is ending and starts nothing more.
    int startError = 0;
    bool exited = false;  // it ended by itself with exitStatus
    int exitStatus = 0;
    int signal = 0;  // else the signal that ended it
};

// Runs command as `/bin/sh -c command` in the working folder, on the editor's console, and waits for it.
// While it runs, SIGINT and SIGQUIT do not end the editor (a Ctrl+C in the terminal is the command's);
// one that ends the command as well is taken as the editor's own ending signal afterwards. Any other
// ending signal saves the document at once and ends the command. Nothing is started once an ending
// signal has arrived. (outside_command_posix.cpp; on Windows `cmd.exe /c command`, where
// Ctrl+C and Ctrl+Break are the command's and logoff, shutdown and the console's close end it:
// outside_command_windows.cpp)
OutsideCommandResult runOutsideCommand(const char* command);

// Brackets a command together with the check that follows it (F6's copy and the comparison after it):
// an ending signal meanwhile still saves the document at once, but the editor ends only once the check
// is done, so that an interrupted copy is put right before the process goes.
void beginCommandWithCheck();
void endCommandWithCheck();

#ifdef _WIN32
// For the console handler: while a command runs, a Ctrl+C or Ctrl+Break is the command's, and is noted so
// that one that ends the command ends the editor afterwards (true); else false. Any thread.
bool takeInterruptForCommand(int signal);
// Whether a command runs now. Any thread.
bool outsideCommandRuns();
// Ends the running command and everything it started; false when none runs. Any thread.
bool endRunningCommand();
#endif
