// Where the running program lies: the host finds its language modules, its
// settings file and the plug-in there, and tools and tests find the build's
// other programs beside them.
#pragma once

#include <windows.h>

#include <string>

namespace telora {

// The folder of the running program's file, without a trailing backslash
// ("C:" for a program in a drive's root); empty when it cannot be told.
// Join a name to it with "\\".
inline std::wstring ProgramFolder() {
    // Grown until the whole path fits: a cut path would name another folder.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        // The longest path the system knows has 32767 units.
        if (path.size() > 32767) return {};
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace telora
