// The shell's folder picker, behind a seam so tests can answer it.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace telora {

// The folder the user picked (possibly empty when the item has no file
// system path), or nothing when the user cancelled.
using FolderPicker = std::function<std::optional<std::wstring>(HWND owner, const std::wstring& title)>;

// SHBrowseForFolderW from the desktop, file-system folders only.
std::optional<std::wstring> PickFolderWithShell(HWND owner, const std::wstring& title);

}  // namespace telora
