// Links on disk as a program of the user could plant them: a junction (a
// folder that leads elsewhere) and a file link. Windows makes a junction by
// its reparse point; Wine has no reparse points and shows a Unix symbolic
// link as one (FILE_ATTRIBUTE_REPARSE_POINT, followed on open), so under Wine
// the link is a Unix one, made by /bin/ln, which Wine starts as it starts any
// program.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/Handles.h"

namespace telora::tests {

namespace link_detail {

// Wine's own export: the Unix path of a Windows one; null outside Wine.
inline std::string UnixPathOf(const std::wstring& path) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return {};
    char* name = unixName(path.c_str());
    if (!name) return {};
    std::string text(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return text;
}

// Starts a Unix program with the Unix paths of the given Windows paths as
// its arguments after the option. Wine gives no handle of such a process:
// the caller waits for what it does.
inline bool StartUnix(const wchar_t* program, const std::wstring& option, const std::vector<std::wstring>& paths) {
    std::wstring command = std::wstring(program) + L" " + option;
    for (const std::wstring& path : paths) {
        const std::string unixPath = UnixPathOf(path);
        if (unixPath.empty()) return false;
        command += L" \"" + std::wstring(unixPath.begin(), unixPath.end()) + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    if (process.hThread) ::CloseHandle(process.hThread);
    if (process.hProcess) ::CloseHandle(process.hProcess);
    return true;
}

// Whether the path exists (as a link, or as what it leads to) within the wait.
inline bool ExistsWithin(const std::wstring& path, bool exists, DWORD waitMs) {
    const ULONGLONG deadline = ::GetTickCount64() + waitMs;
    for (;;) {
        const bool there = ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (there == exists) return true;
        if (::GetTickCount64() >= deadline) return false;
        ::Sleep(20);
    }
}

inline bool UnixLink(const std::wstring& link, const std::wstring& target) {
    return StartUnix(L"/bin/ln", L"-s", {target, link}) && ExistsWithin(link, true, 30000);
}

// The mount point's reparse data: substitute name "\??\target", no print name.
inline bool WindowsJunction(const std::wstring& link, const std::wstring& target) {
    if (!::CreateDirectoryW(link.c_str(), nullptr)) return false;
    UniqueHandle folder(::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    const std::wstring substitute = L"\\??\\" + target;
    const size_t nameBytes = substitute.size() * sizeof(wchar_t);
    // Tag, length, reserved; four name offsets and lengths; both names with their NULs.
    const size_t dataBytes = 8 + nameBytes + 2 * sizeof(wchar_t);
    std::vector<BYTE> buffer(8 + dataBytes, 0);
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    const WORD dataLength = static_cast<WORD>(dataBytes);
    const WORD offsets[4] = {0, static_cast<WORD>(nameBytes), static_cast<WORD>(nameBytes + sizeof(wchar_t)), 0};
    std::memcpy(buffer.data(), &tag, 4);
    std::memcpy(buffer.data() + 4, &dataLength, 2);
    std::memcpy(buffer.data() + 8, offsets, sizeof offsets);
    std::memcpy(buffer.data() + 16, substitute.c_str(), nameBytes);
    DWORD returned = 0;
    const bool made = folder && ::DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                                                  static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    folder.reset();
    if (!made) ::RemoveDirectoryW(link.c_str());
    return made;
}

}  // namespace link_detail

// Makes link a folder that leads to target (an existing folder).
inline bool MakeFolderLink(const std::wstring& link, const std::wstring& target) {
    return link_detail::WindowsJunction(link, target) || link_detail::UnixLink(link, target);
}

// Makes link a file that leads to target (an existing file).
inline bool MakeFileLink(const std::wstring& link, const std::wstring& target) {
    if (::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    return link_detail::UnixLink(link, target);
}

// Removes a link made above, never what it leads to.
inline void RemoveLink(const std::wstring& link) {
    if (!link_detail::UnixPathOf(link).empty()) {
        if (link_detail::StartUnix(L"/bin/rm", L"-f", {link})) link_detail::ExistsWithin(link, false, 30000);
    } else if (!::RemoveDirectoryW(link.c_str())) {
        ::DeleteFileW(link.c_str());
    }
}

}  // namespace telora::tests
