// Where the plug-in keeps every deck's slide pictures, and what the host
// accepts as one of its sets: the plug-in writes the folder's name into a
// shared manifest that any program of the user could write too, and such a
// program could make a set's folder a junction or a picture a link. So a set
// counts only as a plain folder that is, on disk, where its name says, and a
// picture only as a plain file of it.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <cwctype>
#include <string>
#include <string_view>

#include "common/Handles.h"

namespace telora {

// Hex digits of a set's folder name.
inline constexpr std::size_t kSlidePictureSetKeyDigits = 16;

// %LOCALAPPDATA%\Telora\Slides without a trailing backslash; empty when the
// user's local application data cannot be told. Nothing is created.
inline std::wstring SlidePictureCacheRoot() {
    std::wstring base;
    if (const DWORD length = ::GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0); length > 1) {
        base.resize(length);
        base.resize(::GetEnvironmentVariableW(L"LOCALAPPDATA", base.data(), length));
    } else {
        wchar_t folder[MAX_PATH] = {};
        if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
        base = folder;
    }
    while (!base.empty() && base.back() == L'\\') base.pop_back();
    if (base.empty()) return {};
    return base + L"\\Telora\\Slides";
}

// True when folder is root, a backslash and a set's key (16 hex digits),
// and nothing else: no other folder, no "..", no stream or device name.
// The root is compared as Windows compares paths, without regard to case.
inline bool IsSlidePictureSetFolder(std::wstring_view folder, std::wstring_view root) {
    if (root.empty() || folder.size() != root.size() + 1 + kSlidePictureSetKeyDigits) return false;
    if (::CompareStringOrdinal(folder.data(), static_cast<int>(root.size()), root.data(), static_cast<int>(root.size()),
                               TRUE) != CSTR_EQUAL) {
        return false;
    }
    if (folder[root.size()] != L'\\') return false;
    for (const wchar_t unit : folder.substr(root.size() + 1)) {
        if (!std::iswxdigit(unit) || unit > 0x7F) return false;
    }
    return true;
}

// The path the system resolved an open file or folder to, in its "\\?\"
// form; empty when it cannot tell.
inline std::wstring FinalPathOf(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length >= path.size()) {
        path.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    }
    if (length == 0 || length >= path.size()) return {};
    path.resize(length);
    return path;
}

// Opens the path itself, never what a reparse point there names; none when
// it is a reparse point (a junction, a link), has more than one name (a hard
// link), or is not of the kind asked for.
inline UniqueHandle OpenWithoutLinks(const std::wstring& path, bool folder) {
    UniqueHandle handle(::CreateFileW(path.c_str(), folder ? FILE_READ_ATTRIBUTES : GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0),
                                      nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle || !::GetFileInformationByHandle(handle.get(), &info)) return UniqueHandle();
    const bool isFolder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || isFolder != folder) return UniqueHandle();
    if (!folder && info.nNumberOfLinks != 1) return UniqueHandle();
    return handle;
}

// The same path as Windows compares them, without regard to case.
inline bool SamePath(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && !a.empty() &&
           ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
               CSTR_EQUAL;
}

// True when folder is one of root's sets by its name and on disk: the root
// and the folder plain folders, and the folder's resolved path the root's
// own with the set's key, so that no junction or link anywhere on the way
// leads out of the cache.
inline bool IsSlidePictureSetOnDisk(const std::wstring& folder, const std::wstring& root) {
    if (!IsSlidePictureSetFolder(folder, root)) return false;
    const UniqueHandle rootHandle = OpenWithoutLinks(root, true);
    const UniqueHandle folderHandle = OpenWithoutLinks(folder, true);
    if (!rootHandle || !folderHandle) return false;
    const std::wstring rootPath = FinalPathOf(rootHandle.get());
    const std::wstring folderPath = FinalPathOf(folderHandle.get());
    return !rootPath.empty() && SamePath(folderPath, rootPath + folder.substr(root.size()));
}

// A picture of a set, opened for reading: a plain file with one name whose
// resolved path lies in the set's own folder; none otherwise.
inline UniqueHandle OpenSlidePictureFile(const std::wstring& folder, const std::wstring& root,
                                         const std::wstring& name) {
    if (!IsSlidePictureSetOnDisk(folder, root)) return UniqueHandle();
    const UniqueHandle folderHandle = OpenWithoutLinks(folder, true);
    UniqueHandle file = OpenWithoutLinks(folder + L"\\" + name, false);
    if (!folderHandle || !file) return UniqueHandle();
    if (!SamePath(FinalPathOf(file.get()), FinalPathOf(folderHandle.get()) + L"\\" + name)) return UniqueHandle();
    return file;
}

}  // namespace telora
