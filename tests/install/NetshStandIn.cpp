// Takes netsh's place in the installer tests' prefix, whose own netsh keeps
// no firewall rules: it appends its arguments (the command line without the
// program) as a UTF-8 line to the file TELORA_NETSH_LOG names and ends with
// the exit code TELORA_NETSH_EXIT gives (0 without one), so a test sees the
// exact rules asked for and can make netsh fail.
#include <windows.h>

#include <cwchar>
#include <string>

#include "common/Handles.h"

namespace {

std::wstring Environment(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

// The command line past the program's name, which may be quoted.
std::wstring Arguments(const wchar_t* commandLine) {
    const wchar_t* at = commandLine;
    if (*at == L'"') {
        at = std::wcschr(at + 1, L'"');
        at = at ? at + 1 : commandLine + std::wcslen(commandLine);
    } else {
        while (*at != L'\0' && *at != L' ' && *at != L'\t') ++at;
    }
    while (*at == L' ' || *at == L'\t') ++at;
    return at;
}

}  // namespace

int wmain() {
    const std::wstring log = Environment(L"TELORA_NETSH_LOG");
    if (!log.empty()) {
        const std::wstring arguments = Arguments(::GetCommandLineW()) + L"\n";
        const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, arguments.c_str(), static_cast<int>(arguments.size()),
                                                nullptr, 0, nullptr, nullptr);
        std::string line(static_cast<size_t>(bytes), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, arguments.c_str(), static_cast<int>(arguments.size()), line.data(), bytes,
                              nullptr, nullptr);
        telora::UniqueHandle file(::CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (file) ::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    const std::wstring exitCode = Environment(L"TELORA_NETSH_EXIT");
    return exitCode.empty() ? 0 : _wtoi(exitCode.c_str());
}
