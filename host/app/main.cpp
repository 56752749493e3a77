// Telora.exe --port N [--share DIR]
//
// Runs the host on one known COM port: waits there for the handset's
// greeting, answers it, then reads the handset's commands until the window
// titled "Telora" is closed. Exit codes: 0 after a close, 1 when the host
// could not start or the command reader ended by itself, 2 for bad arguments.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <memory>
#include <utility>
#include <string>

#include "common/Handles.h"
#include "host/app/CommandLine.h"
#include "host/core/AppMessages.h"
#include "host/link/GreetingProbe.h"
#include "host/protocol/HostCore.h"
#include "host/ui/HostWindow.h"

namespace telora {
namespace {

enum ExitCode : int { kExitClosed = 0, kExitFailed = 1, kExitBadArguments = 2 };

const wchar_t kLanguageModule[] = L"Telora_0409.dll";

// The program has no console of its own; errors go to whatever standard
// error it inherited (the shell or the test that started it).
void ReportError(const std::wstring& text) {
    const std::wstring line = L"Telora: " + text + L"\n";
    ::OutputDebugStringW(line.c_str());
    HANDLE errorOut = ::GetStdHandle(STD_ERROR_HANDLE);
    if (!errorOut || errorOut == INVALID_HANDLE_VALUE) return;
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return;
    std::string utf8(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, utf8.data(), bytes, nullptr, nullptr);
    DWORD written = 0;
    ::WriteFile(errorOut, utf8.data(), static_cast<DWORD>(bytes - 1), &written, nullptr);
}

std::wstring ProgramDirectory() {
    wchar_t path[MAX_PATH + 1] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path);
    const size_t slash = directory.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : directory.substr(0, slash);
}

// The user's documents folder; empty when the shell does not know one.
std::wstring DocumentsFolder() {
    LPITEMIDLIST list = nullptr;
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, CSIDL_PERSONAL, &list)) || !list) return {};
    UniqueCoTaskMem owner(list);
    wchar_t path[MAX_PATH] = {};
    if (!::SHGetPathFromIDListW(list, path)) return {};
    return path;
}

// Runs messages until the window is closed (Closed) or the awaited object
// is signalled (Signalled).
enum class LoopEnd { Closed, Signalled };
LoopEnd RunMessagesUntil(HANDLE object) {
    for (;;) {
        const DWORD woke = ::MsgWaitForMultipleObjects(1, &object, FALSE, INFINITE, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0) return LoopEnd::Signalled;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return LoopEnd::Closed;
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
}

// Greeting, then commands, while the window stays open. The port is the
// core's once the greeting was answered.
int RunLink(HostCore& core, HANDLE& port, int portNumber) {
    GreetingProbe probe(core.link);
    if (!probe.Start(port)) {
        ReportError(L"cannot start listening");
        return kExitFailed;
    }
    if (RunMessagesUntil(probe.endedEvent()) == LoopEnd::Closed) {
        probe.Stop();
        return kExitClosed;
    }
    if (!probe.Finish()) return kExitFailed;

    core.link.state.connectedHandle = std::exchange(port, INVALID_HANDLE_VALUE);
    core.link.connectedPort = portNumber;
    if (!core.reader.StartReader()) {
        ReportError(L"cannot start the command reader");
        return kExitFailed;
    }
    if (RunMessagesUntil(core.reader.exitEvent()) == LoopEnd::Closed) return kExitClosed;
    ReportError(L"the command reader ended; the link is lost");
    return kExitFailed;
}

int RunHost(HINSTANCE instance, const HostOptions& options) {
    UniqueLibrary language(::LoadLibraryW((ProgramDirectory() + L"\\" + kLanguageModule).c_str()));
    if (!language) {
        ReportError(std::wstring(L"cannot load the language module ") + kLanguageModule);
        return kExitFailed;
    }
    SetLanguageModule(language.get());

    int exitCode = kExitFailed;
    {
        HostCore core;
        core.listing.SetShareRoot(options.shareGiven ? options.shareRoot : DocumentsFolder());
        HostWindow window(core);
        HANDLE port = INVALID_HANDLE_VALUE;
        if (!window.Create(instance)) {
            ReportError(L"cannot create the host window");
        } else if (SerialLink::OpenPort(PortPath(options.port).c_str(), &port) != kPortOpened) {
            ReportError(L"cannot open COM" + std::to_wstring(options.port));
        } else {
            exitCode = RunLink(core, port, options.port);
            core.ShutDown();
            // Still ours when the greeting never came.
            SerialLink::ClosePort(port);
        }
    }
    SetLanguageModule(nullptr);
    return exitCode;
}

}  // namespace
}  // namespace telora

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    std::unique_ptr<LPWSTR, decltype(&::LocalFree)> argv(::CommandLineToArgvW(::GetCommandLineW(), &argc),
                                                         &::LocalFree);
    telora::HostOptions options;
    std::wstring error = L"cannot read the command line";
    const bool parsed = argv && telora::ParseHostArguments(argc - 1, argv.get() + 1, options, error);
    if (!parsed) {
        telora::ReportError(error + L"\nusage: Telora.exe --port N [--share DIR]");
        return telora::kExitBadArguments;
    }
    return telora::RunHost(instance, options);
}
