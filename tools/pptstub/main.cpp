// POWERPNT.EXE: a stand-in for Microsoft PowerPoint that tests drive through
// the same windows, keys and automation members the plug-in uses.
//
//   POWERPNT.EXE /regserver [/frameclass PP9FRAMECLASS..PP12FRAMECLASS]
//   POWERPNT.EXE /unregserver
//   POWERPNT.EXE [/frameclass X] [/saveprompt] [-Embedding] [deck ...]
//
// Only one runs at a time: a second launch hands its decks to the running one
// and ends, as PowerPoint keeps one application with several presentations.
#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

#include "common/Handles.h"
#include "tools/pptstub/PptStubConstants.h"
#include "tools/pptstub/Registration.h"
#include "tools/pptstub/StubApp.h"

namespace {

using namespace telora;
using namespace telora::pptstub;

constexpr wchar_t kInstanceMutex[] = L"TeloraPptStubInstance";

std::wstring ProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Gives the decks to the running stand-in; 0 when it opened every one.
int HandOver(const std::vector<std::wstring>& files) {
    HWND host = nullptr;
    for (int i = 0; i < 200 && !host; ++i) {  // the first one may still be starting
        host = ::FindWindowW(kHostWindowClass, nullptr);
        if (!host) ::Sleep(50);
    }
    if (!host) return 1;
    int result = 0;
    for (const auto& file : files) {
        // A relative path means this process's folder, not the running one's.
        wchar_t full[MAX_PATH * 4] = {};
        const DWORD length = ::GetFullPathNameW(file.c_str(), MAX_PATH * 4, full, nullptr);
        if (length == 0 || length >= MAX_PATH * 4) {
            result = 1;
            continue;
        }
        COPYDATASTRUCT data{kCopyDataOpenDeck, static_cast<DWORD>((length + 1) * sizeof(wchar_t)), full};
        DWORD_PTR opened = FALSE;
        if (!::SendMessageTimeoutW(host, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 10000,
                                   &opened) ||
            !opened) {
            result = 1;
        }
    }
    return result;
}

int RunStub(HINSTANCE instance, const StubOptions& options) {
    UniqueHandle instanceMutex(::CreateMutexW(nullptr, FALSE, kInstanceMutex));
    if (!instanceMutex) return 1;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) return HandOver(options.files);

    std::wstring frameClass = options.frameClass;
    if (frameClass.empty()) frameClass = RegisteredFrameClass();
    if (frameClass.empty()) frameClass = kDefaultFrameClass;

    if (FAILED(::OleInitialize(nullptr))) return 1;
    int result = 1;
    {
        StubApp app(instance, frameClass, options.savePrompt);
        if (app.Create()) {
            for (const auto& file : options.files) app.OpenDeck(file);
            result = app.Run();
        }
    }
    ::OleUninitialize();
    return result;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    auto args = SplitCommandLine(::GetCommandLineW());
    if (!args.empty()) args.erase(args.begin());
    const StubOptions options = ParseStubOptions(args);
    if (!options.error.empty()) return 2;

    switch (options.action) {
        case StubOptions::Action::Register:
            return RegisterServer(ProgramPath(), options.frameClass) ? 0 : 1;
        case StubOptions::Action::Unregister:
            return UnregisterServer(ProgramPath()) ? 0 : 1;
        default:
            return RunStub(instance, options);
    }
}
