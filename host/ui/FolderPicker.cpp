/*
 * Shows the shell's folder browser and returns one of three things: nothing on cancel, an empty
 * string when the picked item has no file-system path, or that path, at most MAX_PATH units long.
 */
#include "host/ui/FolderPicker.h"

#include <shlobj.h>

#include "common/Handles.h"

namespace telora {

std::optional<std::wstring> PickFolderWithShell(HWND owner, const std::wstring& title) {
    BROWSEINFOW browse{};
    browse.hwndOwner = owner;
    browse.lpszTitle = title.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
    LPITEMIDLIST picked = ::SHBrowseForFolderW(&browse);
    if (!picked) return std::nullopt;
    UniqueCoTaskMem owned(picked);
    wchar_t path[MAX_PATH] = {};
    if (!::SHGetPathFromIDListW(picked, path)) return std::wstring();
    return std::wstring(path);
}

}  // namespace telora
