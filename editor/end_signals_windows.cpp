// end_signals_windows.cpp -- the console events that end the editor on Windows: Ctrl+C, Ctrl+Break and
// the console window's close (and logoff or shutdown, where they reach a console handler), each noted
// for the main loop as a signal is on POSIX systems; and logoff and shutdown through the window.
//
// The handler runs on a thread of its own, and Windows ends the process as soon as it returns from a
// close, logoff or shutdown (at the latest some 5 s after the event). So it waits, a bounded time,
// until the main thread has saved the document and is past its shut-down; after a close, logoff or
// shutdown that the main thread has not answered within a moment (it waits on a command, on a long
// export), the handler saves the document itself, as the keeper does on POSIX systems.
#include <windows.h>

#include <csignal>

#include "editor_state.h"
#include "outside_command.h"
#include "window_loop.h"

namespace {

// Set by the main thread once the document is saved and the window closed.
HANDLE shutDownDone = nullptr;
// Within the time Windows gives a close event's handler, with room for the process's own exit.
constexpr DWORD kSaveWaitMilliseconds = 4500;
// How long the main loop has to come to the save by itself.
constexpr DWORD kMainLoopGraceMilliseconds = 500;

// Saves the document and ends the command, when one runs.
bool saveDuringCommand() {
    if (!outsideCommandRuns()) return false;
    saveOnEndSignal();
    endRunningCommand();
    return true;
}

BOOL WINAPI noteEndEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            if (!takeInterruptForCommand(SIGINT)) editorState.endSignal = SIGINT;
            return TRUE;
        case CTRL_BREAK_EVENT:
            if (!takeInterruptForCommand(SIGBREAK)) editorState.endSignal = SIGBREAK;
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            editorState.endSignal = SIGTERM;
            break;
        default:
            return FALSE;
    }
    if (!shutDownDone) return TRUE;
    // A running command holds the main thread as long as it likes: the save comes first, then the
    // command's end, which lets the main thread go on to its shut-down.
    if (saveDuringCommand()) {
        WaitForSingleObject(shutDownDone, kSaveWaitMilliseconds);
        return TRUE;
    }
    if (WaitForSingleObject(shutDownDone, kMainLoopGraceMilliseconds) != WAIT_OBJECT_0 && saveOnEndSignal())
        return TRUE;
    WaitForSingleObject(shutDownDone, kSaveWaitMilliseconds);
    return TRUE;
}

// Logoff and shutdown reach the window as WM_QUERYENDSESSION and WM_ENDSESSION, which SDL 1.2's driver
// does not pass on. Once WM_ENDSESSION returns, Windows may end the process at any moment, so the
// document is saved while the message is being handled, as Escape saves it; the main loop then ends too
// if the process lives on. A hook on this thread's window procedure calls sees the message before the
// driver's procedure does, and needs no window yet, so that it is in place before the window exists.
LRESULT CALLBACK noteEndSession(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const CWPSTRUCT* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (call->message == WM_ENDSESSION && call->wParam) {
            editorState.endSignal = SIGTERM;
            endConsoleAndSave();
            endRunningCommand();
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

void catchEndSignals() {
    shutDownDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(noteEndEvent, TRUE);
    SetWindowsHookExW(WH_CALLWNDPROC, noteEndSession, nullptr, GetCurrentThreadId());
}

// The shut-down is done: a handler waiting for it may return, and Windows may end the process.
void passOnQuitSignal() {
    if (shutDownDone) SetEvent(shutDownDone);
}

// The handler has saved and returns, upon which Windows ends the process.
void waitForTheKeepersEnd() {
    if (shutDownDone) SetEvent(shutDownDone);
    for (;;) Sleep(INFINITE);
}
