/*
 * Writes one error line, prefixed "Telora: " and ended by a newline, to the debugger and, as
 * UTF-8, to the inherited standard error when there is one.
 */
#include "host/core/ErrorReport.h"

#include <windows.h>

namespace telora {

void ReportError(const std::wstring& text) {
    const std::wstring line = L"Telora: " + text + L"\n";
    ::OutputDebugStringW(line.c_str());
    HANDLE errorOut = ::GetStdHandle(STD_ERROR_HANDLE);
    if (!errorOut || errorOut == INVALID_HANDLE_VALUE) return;
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // The size counts the terminating NUL, so 1 means nothing to write, and bytes - 1 leaves the
    // NUL out.
    if (bytes <= 1) return;
    std::string utf8(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, utf8.data(), bytes, nullptr, nullptr);
    DWORD written = 0;
    ::WriteFile(errorOut, utf8.data(), static_cast<DWORD>(bytes - 1), &written, nullptr);
}

}  // namespace telora
