// The host's side of the plug-in: binding the module and export that a
// "LIB:" command names, every call through the entry point, and the release
// at program exit.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>

#include "common/Handles.h"
#include "common/PluginContract.h"
#include "host/core/WindowLink.h"

namespace telora {

// The full path a "LIB:" module name stands for when it names a file in the
// given folder (a bare name, or a relative or full path that resolves into
// that very folder); empty for anything else. A handset, or anyone who pairs
// with the PC, must not make the host load a library from elsewhere.
std::wstring PluginPathInFolder(const std::wstring& moduleName, const std::wstring& folder);

// Export names are looked up in the ANSI code page, in a buffer of this size.
inline constexpr int kExportNameBufferBytes = 1024;

// Converts the export name with its terminator into the buffer; false when
// it does not fit, so that a cut name is never looked up.
bool ExportNameToAnsi(const std::wstring& exportName, char (&buffer)[kExportNameBufferBytes]);

class PluginHost {
public:
    explicit PluginHost(const WindowLink& window) : window_(window) {}
    ~PluginHost() { ReleasePlugin(); }
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Loads the module and binds the export of a "LIB:" text; 1 bound, 0
    // failed (after the failure's message box). Only a module of the
    // program's own folder is loaded. Runs on the reader's thread.
    int BindPlugin(const wchar_t* text);
    bool bound() const;
    HMODULE module() const;
    PluginDispatchFn entry() const;

    // Every call through the entry point comes here; 0 without one.
    int CallPlugin(const wchar_t* text, int byteCount);
    // The closing "<NOPPT>" made before the slide-text channel is torn down;
    // false when no entry point is bound.
    bool CallClosingNoPpt();
    // Program exit: frees the module.
    void ReleasePlugin();

private:
    const WindowLink& window_;
    // Held around every call: the plug-in is not re-entrant, and the closing
    // "<NOPPT>" may come from another thread than the reader's.
    mutable std::mutex callLock_;
    UniqueLibrary module_;            // written under callLock_ by the reader's thread and by exit
    PluginDispatchFn entry_ = nullptr;
};

}  // namespace telora
