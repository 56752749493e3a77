#include "host/protocol/PluginHost.h"

#include <string>

#include "common/Handles.h"
#include "host/core/AppMessages.h"
#include "host/protocol/CommandText.h"
#include "res/StringIds.h"

namespace telora {
namespace {

// A reference of our own: for a module that is already in the process this
// bumps its count, so the FreeLibrary at exit always balances.
HMODULE TakeModuleReference(const std::wstring& name) {
    // An empty name would make the loader hand back the program itself.
    if (name.empty()) return nullptr;
    HMODULE module = nullptr;
    if (::GetModuleHandleExW(0, name.c_str(), &module) && module) return module;
    return ::LoadLibraryW(name.c_str());
}

}  // namespace

int PluginHost::BindPlugin(const wchar_t* text) {
    const BindCommand command = SplitBindCommand(text);

    UniqueLibrary module(TakeModuleReference(command.module));
    if (!module) {
        ShowAppMessage({window_.window(), IDS_PLUGIN_LOAD_FAILED, IDS_APP_TITLE, MB_ICONEXCLAMATION | MB_OK});
        return 0;
    }

    char ansiName[kExportNameBufferBytes];
    FARPROC entry = nullptr;
    if (ExportNameToAnsi(command.exportName, ansiName)) entry = ::GetProcAddress(module.get(), ansiName);
    if (!entry) {
        ShowAppMessage({window_.window(), IDS_PLUGIN_EXPORT_MISSING, IDS_APP_TITLE, MB_ICONEXCLAMATION | MB_OK});
        return 0;  // the module is released with `module`
    }

    std::lock_guard<std::mutex> hold(callLock_);
    if (module_) ::FreeLibrary(module_);
    module_ = module.release();
    entry_ = reinterpret_cast<PluginDispatchFn>(reinterpret_cast<void*>(entry));
    return 1;
}

bool PluginHost::bound() const { return module() != nullptr; }

HMODULE PluginHost::module() const {
    std::lock_guard<std::mutex> hold(callLock_);
    return module_;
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
    if (module_) ::FreeLibrary(module_);
    module_ = nullptr;
    entry_ = nullptr;
}

}  // namespace telora
