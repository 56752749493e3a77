#include "host/protocol/PluginHost.h"

#include <string>

#include "common/Handles.h"
#include "common/ProgramFolder.h"
#include "host/core/AppMessages.h"
#include "host/protocol/CommandText.h"
#include "res/StringIds.h"

namespace telora {
namespace {

bool IsSeparator(wchar_t unit) { return unit == L'\\' || unit == L'/'; }

// A reference of our own: for a module that is already in the process this
// bumps its count, so the FreeLibrary at exit always balances.
HMODULE TakeModuleReference(const std::wstring& path) {
    // An empty name would make the loader hand back the program itself.
    if (path.empty()) return nullptr;
    HMODULE module = nullptr;
    if (::GetModuleHandleExW(0, path.c_str(), &module) && module) return module;
    // The plug-in's own dependencies are looked for beside it first.
    return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

std::wstring PluginPathInFolder(const std::wstring& moduleName, const std::wstring& folder) {
    if (moduleName.empty() || folder.empty()) return {};
    // Device and long-path prefixes and stray NULs never name a plain file here.
    if (moduleName.find(L'\0') != std::wstring::npos || moduleName.compare(0, 2, L"\\\\") == 0) return {};
    const bool hasDrive = moduleName.size() >= 2 && moduleName[1] == L':';
    const bool rooted = hasDrive || IsSeparator(moduleName[0]);
    // A relative name is taken relative to the program's folder, never to
    // whatever the current folder happens to be.
    const std::wstring joined = rooted ? moduleName : folder + L"\\" + moduleName;

    wchar_t full[MAX_PATH] = {};
    const DWORD length = ::GetFullPathNameW(joined.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) return {};
    const std::wstring path(full, length);
    const size_t slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash + 1 == path.size()) return {};
    const std::wstring parent = path.substr(0, slash);
    if (::CompareStringOrdinal(parent.c_str(), static_cast<int>(parent.size()), folder.c_str(),
                               static_cast<int>(folder.size()), TRUE) != CSTR_EQUAL) {
        return {};
    }
    return path;
}

bool ExportNameToAnsi(const std::wstring& exportName, char (&buffer)[kExportNameBufferBytes]) {
    // With a length of -1 the terminator is converted too; a buffer that is too
    // small gives 0 and may hold a cut, unterminated name.
    const int written = ::WideCharToMultiByte(CP_ACP, 0, exportName.c_str(), -1, buffer,
                                              kExportNameBufferBytes, nullptr, nullptr);
    if (written <= 0) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

int PluginHost::BindPlugin(const wchar_t* text) {
    const BindCommand command = SplitBindCommand(text);

    UniqueLibrary module(TakeModuleReference(PluginPathInFolder(command.module, ProgramFolder())));
    if (!module) {
        NotifyUser({window_.window(), IDS_PLUGIN_LOAD_FAILED, IDS_APP_TITLE, MB_ICONEXCLAMATION | MB_OK});
        return 0;
    }

    char ansiName[kExportNameBufferBytes];
    FARPROC entry = nullptr;
    if (ExportNameToAnsi(command.exportName, ansiName)) entry = ::GetProcAddress(module.get(), ansiName);
    if (!entry) {
        NotifyUser({window_.window(), IDS_PLUGIN_EXPORT_MISSING, IDS_APP_TITLE, MB_ICONEXCLAMATION | MB_OK});
        return 0;  // the module is released with `module`
    }

    std::lock_guard<std::mutex> hold(callLock_);
    module_ = std::move(module);
    entry_ = reinterpret_cast<PluginDispatchFn>(reinterpret_cast<void*>(entry));
    return 1;
}

bool PluginHost::bound() const { return module() != nullptr; }

HMODULE PluginHost::module() const {
    std::lock_guard<std::mutex> hold(callLock_);
    return module_.get();
}

PluginDispatchFn PluginHost::entry() const {
    std::lock_guard<std::mutex> hold(callLock_);
    return entry_;
}

int PluginHost::CallPlugin(const wchar_t* text, int byteCount) {
    std::lock_guard<std::mutex> hold(callLock_);
    if (!entry_) return 0;
    return entry_(text, byteCount);
}

bool PluginHost::CallClosingNoPpt() {
    std::lock_guard<std::mutex> hold(callLock_);
    if (!entry_) return false;
    entry_(kClosingNoPpt, kClosingNoPptBytes);
    return true;
}

void PluginHost::ReleasePlugin() {
    std::lock_guard<std::mutex> hold(callLock_);
    module_.reset();
    entry_ = nullptr;
}

}  // namespace telora
