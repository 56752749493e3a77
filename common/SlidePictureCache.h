// Where the plug-in keeps every deck's slide pictures, and what the host
// accepts as one of its sets: the plug-in writes the folder's name into a
// shared manifest that any program of the user could write too.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <cwctype>
#include <string>
#include <string_view>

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

}  // namespace telora
