// outside_command_windows.cpp -- F6's outside commands on Windows: `cmd.exe /c COMMAND` as system() runs
// it, but started with CreateProcessW and waited for here, so that a logoff, shutdown or console close
// during the command still saves the document at once and ends the command.
//
// The command and everything it starts go into a job, so that ending the job ends them all (cmd.exe does
// not pass its own end on), and a process that ends the editor takes them with it. The main thread waits
// with MsgWaitForMultipleObjects: WM_QUERYENDSESSION and WM_ENDSESSION are sent to its window, and reach
// the hook that saves only while the thread takes sent messages.
#include "outside_command.h"

#include <windows.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <string>

#include "editor_state.h"

namespace {

// Guards the fields below: the console handler's thread reads them while the main thread waits.
std::mutex commandLock;
bool commandRuns = false;
HANDLE commandJob = nullptr;
HANDLE commandProcess = nullptr;
int interruptDuringCommand = 0;

// What a process that a Ctrl+C or Ctrl+Break ended exits with.
constexpr DWORD kControlCExit = 0xC000013AUL;
// What an ended command exits with, as a process that TerminateProcess ends.
constexpr UINT kEndedExit = 1;

std::wstring wide(const char* text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring result(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &result[0], length);
    result.resize(static_cast<size_t>(length - 1));
    return result;
}

// The command processor system() uses: %COMSPEC%, else cmd.exe found on the search path.
std::wstring commandProcessor() {
    const DWORD length = GetEnvironmentVariableW(L"COMSPEC", nullptr, 0);
    if (length > 1) {
        std::wstring path(length, L'\0');
        const DWORD written = GetEnvironmentVariableW(L"COMSPEC", &path[0], length);
        if (written > 0 && written < length) {
            path.resize(written);
            return path;
        }
    }
    return L"cmd.exe";
}

int errnoFor(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_COMMITMENT_LIMIT:
            return ENOMEM;
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH:
            return ENOEXEC;
        default:
            return EINVAL;
    }
}

// A job whose last handle's closing ends every process in it; null where none can be had (an editor in a
// job that allows no job of its own on an old Windows), when the command goes without one.
HANDLE newCommandJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

bool endingNoted() {
    const int signal = editorState.endSignal;
    return signal != 0 && signal != SIGINT && signal != SIGBREAK;
}

}  // namespace

OutsideCommandResult runOutsideCommand(const char* command) {
    OutsideCommandResult result;
    if (editorState.endSignal != 0) return result;
    const std::wstring processor = commandProcessor();
    std::wstring line = processor + L" /c " + wide(command);
    HANDLE job = newCommandJob();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Searched for as system() searches when COMSPEC names no path.
    const wchar_t* application = processor.find_first_of(L"\\/") == std::wstring::npos ? nullptr : processor.c_str();
    if (!CreateProcessW(application, &line[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &process)) {
        result.startError = errnoFor(GetLastError());
        if (job) CloseHandle(job);
        return result;
    }
    if (job && !AssignProcessToJobObject(job, process.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    {
        std::lock_guard<std::mutex> hold(commandLock);
        commandRuns = true;
        commandJob = job;
        commandProcess = process.hProcess;
        interruptDuringCommand = 0;
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    result.started = true;
    // An ending that came while the command was being started.
    if (endingNoted()) endRunningCommand();
    for (;;) {
        const DWORD woken = MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_SENDMESSAGE);
        if (woken == WAIT_OBJECT_0) break;
        if (woken == WAIT_OBJECT_0 + 1) {
            // Lets the messages sent to the window through (the hook sees them); the posted ones stay queued.
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            if (endingNoted()) endRunningCommand();
            continue;
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        break;
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    int interrupt = 0;
    {
        std::lock_guard<std::mutex> hold(commandLock);
        commandRuns = false;
        commandJob = nullptr;
        commandProcess = nullptr;
        interrupt = interruptDuringCommand;
        interruptDuringCommand = 0;
    }
    // Whatever the command left running goes with it.
    if (job) {
        TerminateJobObject(job, kEndedExit);
        CloseHandle(job);
    }
    CloseHandle(process.hProcess);
    result.exited = true;
    result.exitStatus = static_cast<int>(exitCode);
    // As after Ctrl+C in a console: the command died of it, so the user meant it for the editor too.
    if (interrupt != 0 && exitCode == kControlCExit) editorState.endSignal = interrupt;
    return result;
}

bool takeInterruptForCommand(int signal) {
    std::lock_guard<std::mutex> hold(commandLock);
    if (!commandRuns) return false;
    interruptDuringCommand = signal;
    return true;
}

bool outsideCommandRuns() {
    std::lock_guard<std::mutex> hold(commandLock);
    return commandRuns;
}

bool endRunningCommand() {
    std::lock_guard<std::mutex> hold(commandLock);
    if (!commandRuns) return false;
    if (commandJob)
        TerminateJobObject(commandJob, kEndedExit);
    else
        TerminateProcess(commandProcess, kEndedExit);
    return true;
}

// The console events wait for the main thread's save on Windows, which comes after the check anyway.
void beginCommandWithCheck() {}
void endCommandWithCheck() {}
