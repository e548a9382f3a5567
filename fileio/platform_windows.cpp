// platform_windows.cpp -- the platform's edge on Windows.
#include "platform.h"

#include <conio.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

namespace {

std::string narrowed(const wchar_t* text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &utf8[0], length, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(length - 1));
    return utf8;
}

std::wstring widened(const char* text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

// The console as every program here finds and leaves it:
// - messages name files in UTF-8, as on Linux, so the console shows UTF-8 while the program runs, and
//   gets its own code page back at the end (the prompt it was started from shares it);
// - a console made for this program alone (a double-click in Explorer) would close at the exit and take
//   the last lines with it, so the program then waits for a key first.
struct ConsoleAtStart {
    UINT codePage = 0;
    bool ownConsole = false;

    ConsoleAtStart() {
        codePage = GetConsoleOutputCP();
        if (codePage != 0 && codePage != CP_UTF8) SetConsoleOutputCP(CP_UTF8);
        DWORD processes[2];
        HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        DWORD inputMode = 0;
        ownConsole = GetConsoleProcessList(processes, 2) == 1 && GetConsoleMode(input, &inputMode);
        std::atexit(atEnd);
    }

    static void atEnd();
};

ConsoleAtStart consoleAtStart;

void ConsoleAtStart::atEnd() {
    if (consoleAtStart.ownConsole) {
        std::printf("\nPress a key to close\n");
        std::fflush(stdout);
        _getch();
    }
    if (consoleAtStart.codePage != 0 && consoleAtStart.codePage != CP_UTF8) SetConsoleOutputCP(consoleAtStart.codePage);
}

}  // namespace

void usePlatformArguments(int& argc, char**& argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return;
    // Kept to the program's end, as argv is.
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    arguments.clear();
    for (int i = 0; i < count; ++i) arguments.push_back(narrowed(wide[i]));
    LocalFree(wide);
    pointers.clear();
    for (std::string& argument : arguments) pointers.push_back(&argument[0]);
    pointers.push_back(nullptr);
    argc = count;
    argv = pointers.data();
}

void setEnvironment(const char* name, const char* value) { _putenv_s(name, value); }

void unsetEnvironment(const char* name) { _putenv_s(name, ""); }

bool memoryLimited() { return false; }

std::FILE* openForReading(const char* path) {
    const std::wstring wide = widened(path);
    return wide.empty() ? nullptr : _wfopen(wide.c_str(), L"rb");
}

void useBinaryMode(std::FILE* stream) {
    std::fflush(stream);
    _setmode(_fileno(stream), _O_BINARY);
}

// The converter reads its input as one stream here.
bool byteFileOf(std::FILE*, ByteFile&) { return false; }

void startWritingBack(std::FILE* stream) { std::fflush(stream); }
