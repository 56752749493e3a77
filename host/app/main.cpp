// Telora.exe --port N [--share DIR]
//
// Runs the host on one known COM port: waits there for the handset's
// greeting, answers it, then reads the handset's commands until the window
// titled "Telora" is closed. Exit codes: 0 after a close, 1 when the host
// could not start or the command reader ended by itself, 2 for bad arguments.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <cwchar>
#include <memory>
#include <string>

#include "common/Handles.h"
#include "host/app/CommandLine.h"
#include "host/link/LinkState.h"
#include "host/link/SerialLink.h"
#include "host/protocol/Handshake.h"
#include "host/protocol/ProtocolState.h"
#include "host/ui/AppMessages.h"
#include "host/ui/HostDialog.h"

namespace telora {
namespace {

enum ExitCode : int { kExitClosed = 0, kExitFailed = 1, kExitBadArguments = 2 };

const wchar_t kWindowClass[] = L"TeloraHostWindow";
const wchar_t kWindowTitle[] = L"Telora";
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

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    HostDialog* dialog = TheHostDialog();
    if (dialog && dialog->window == window && dialog->HandleHostMessage(message, wParam, lParam)) return 0;
    if (message == WM_CLOSE) {
        // The exit sequence runs after the message loop, while the window still exists.
        ::PostQuitMessage(kExitClosed);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

UniqueWindow CreateHostWindow(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(128));
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClass;
    if (!::RegisterClassExW(&windowClass)) return UniqueWindow();
    // Never shown: it stands in for the main dialog as the owner of message
    // boxes and of timer 1.
    return UniqueWindow(::CreateWindowExW(0, kWindowClass, kWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                          CW_USEDEFAULT, 320, 200, nullptr, nullptr, instance, nullptr));
}

// Listens on the port until the handset sends an acceptable greeting, then
// answers it as a winning probe does on a system without the Microsoft
// Bluetooth stack: five "NEXT" without terminator.
class GreetingListener {
public:
    GreetingListener() = default;
    GreetingListener(const GreetingListener&) = delete;
    GreetingListener& operator=(const GreetingListener&) = delete;

    bool Start(HANDLE port) {
        port_ = port;
        return StartThread(thread_, &GreetingListener::Run, this);
    }
    HANDLE thread() const { return thread_.handle.get(); }

    // true when the thread answered a greeting.
    bool Finish() {
        DWORD result = 0;
        ::WaitForSingleObject(thread_.handle.get(), INFINITE);
        ::GetExitCodeThread(thread_.handle.get(), &result);
        thread_.Clear();
        return result == 1;
    }

    void Stop() {
        if (!thread_.recorded()) return;
        stop_ = 1;
        Link().abortIo = 1;
        Finish();
        Link().abortIo = 0;
    }

private:
    static DWORD WINAPI Run(LPVOID self) { return static_cast<GreetingListener*>(self)->Listen(); }

    DWORD Listen() {
        const int capacityUnits = 100;
        wchar_t text[capacityUnits + 1];
        while (!stop_) {
            std::wmemset(text, L'\0', capacityUnits + 1);
            const int byteCount = SerialLink::ReadFromPort(port_, text, capacityUnits);
            if (byteCount <= 0) continue;
            text[byteCount / 2] = L'\0';
            if (!std::wcsstr(text, L"KEMUTEST") || !ParseHandshake(text)) continue;
            ::PurgeComm(port_, PURGE_RXCLEAR);
            for (int i = 0; i < 5; ++i) SerialLink::WriteToPort(port_, L"NEXT", 4);
            return 1;
        }
        return 0;
    }

    HANDLE port_ = INVALID_HANDLE_VALUE;
    std::atomic<LONG> stop_{0};
    ThreadRecord thread_;
};

// Runs messages until the window is closed (kExitClosed) or the awaited
// thread ends; the thread's handle may change between calls.
enum class LoopEnd { Closed, ThreadEnded };
LoopEnd RunMessagesUntil(HANDLE thread) {
    for (;;) {
        const DWORD woke = ::MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0) return LoopEnd::ThreadEnded;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return LoopEnd::Closed;
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
}

// The exit sequence: everything that writes to the port or calls the
// plug-in is stopped before the port closes.
void ShutDown(HostDialog& dialog, GreetingListener& listener, HANDLE& port) {
    listener.Stop();
    // The reader goes first: a "TYPE:", "<PPT>" or "<NOPPT>" it took while the
    // steps below run would start a listing or reopen the channel behind them,
    // on records this thread is clearing at the same time.
    dialog.StopReader();
    Link().abortIo = 1;
    if (Protocol().ListingActive == 1) Protocol().ListingStop = 1;
    // The dialog is gone when this function's caller returns, so a listing
    // thread must have ended rather than be forgotten; abortIo cuts its sends short.
    dialog.listingThread.WaitAndClear();
    dialog.SendClosingNoPpt();
    dialog.CloseSlideTextChannel();
    dialog.ReleasePlugin();
    Link().connectedHandle = INVALID_HANDLE_VALUE;
    if (dialog.serialLink) dialog.serialLink->connectedPort = 0;
    SerialLink::ClosePort(port);
    port = INVALID_HANDLE_VALUE;
    Link().writeInProgress = 0;
    Link().abortIo = 0;
    Link().EsfCapability = 0;
}

// Greeting, then commands, while the window stays open.
int RunLink(HostDialog& dialog, SerialLink& serialLink, GreetingListener& listener, HANDLE port, int portNumber) {
    if (!listener.Start(port)) {
        ReportError(L"cannot start listening");
        return kExitFailed;
    }
    if (RunMessagesUntil(listener.thread()) == LoopEnd::Closed) return kExitClosed;
    if (!listener.Finish()) return kExitFailed;

    Link().connectedHandle = port;
    serialLink.connectedPort = portNumber;
    if (!dialog.StartReader()) {
        ReportError(L"cannot start the command reader");
        return kExitFailed;
    }
    if (RunMessagesUntil(dialog.readerThread.handle.get()) == LoopEnd::Closed) return kExitClosed;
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
        HostDialog dialog;
        SetTheHostDialog(&dialog);
        SerialLink serialLink;
        dialog.serialLink = &serialLink;
        dialog.ShareRoot = options.shareGiven ? options.shareRoot : DocumentsFolder();

        UniqueWindow window = CreateHostWindow(instance);
        HANDLE port = INVALID_HANDLE_VALUE;
        GreetingListener listener;
        if (!window) {
            ReportError(L"cannot create the host window");
        } else if (SerialLink::OpenPort(PortPath(options.port).c_str(), &port) != kPortOpened) {
            ReportError(L"cannot open COM" + std::to_wstring(options.port));
        } else {
            dialog.window = window.get();
            exitCode = RunLink(dialog, serialLink, listener, port, options.port);
            ShutDown(dialog, listener, port);
        }
        dialog.window = nullptr;
        SetTheHostDialog(nullptr);
        dialog.serialLink = nullptr;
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
