// Binding the presentation plug-in that the handset names, and every call
// through its entry point.
#include <windows.h>

#include "host/protocol/CommandText.h"
#include "host/ui/AppMessages.h"
#include "host/ui/HostDialog.h"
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

int HostDialog::BindPlugin(const wchar_t* text) {
    const BindCommand command = SplitBindCommand(text);

    UniqueLibrary module(TakeModuleReference(command.module));
    if (!module) {
        ShowAppMessage({window, IDS_PLUGIN_LOAD_FAILED, IDS_APP_TITLE, MB_ICONEXCLAMATION | MB_OK});
        return 0;
    }

    char ansiName[kExportNameBufferBytes];
    FARPROC entry = nullptr;
    if (ExportNameToAnsi(command.exportName, ansiName)) entry = ::GetProcAddress(module.get(), ansiName);
    if (!entry) {
        ShowAppMessage({window, IDS_PLUGIN_EXPORT_MISSING, IDS_APP_TITLE, MB_ICONEXCLAMATION | MB_OK});
        return 0;  // the module is released with `module`
    }

    std::lock_guard<std::mutex> hold(pluginCallLock_);
    pluginModule = module.release();
    pluginModuleOwned_ = true;
    pluginEntry = reinterpret_cast<PluginDispatchFn>(reinterpret_cast<void*>(entry));
    return 1;
}

int HostDialog::CallPlugin(const wchar_t* text, int byteCount) {
    // The plug-in is not re-entrant: the reader's calls and the closing
    // "<NOPPT>" of teardown or exit must never overlap.
    std::lock_guard<std::mutex> hold(pluginCallLock_);
    if (!pluginEntry) return 0;
    return pluginEntry(text, byteCount);
}

void HostDialog::SendClosingNoPpt() {
    // Stops the plug-in writing into the slide-text channel before it is torn down.
    static const wchar_t kNoPpt[] = L"<NOPPT>";
    if (relayThread.recorded() && pluginEntry) CallPlugin(kNoPpt, static_cast<int>(sizeof kNoPpt));
}

void HostDialog::ReleasePlugin() {
    std::lock_guard<std::mutex> hold(pluginCallLock_);
    if (pluginModule && pluginModuleOwned_) ::FreeLibrary(pluginModule);
    pluginModule = nullptr;
    pluginEntry = nullptr;
    pluginModuleOwned_ = false;
}

}  // namespace telora
