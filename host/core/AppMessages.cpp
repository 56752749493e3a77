#include "host/core/AppMessages.h"

#include <mutex>

#include "common/Worker.h"
#include "host/core/WindowLink.h"

namespace telora {
namespace {

std::mutex presenterLock;
MessagePresenter presenter;
const WindowLink* messageWindow = nullptr;  // under presenterLock
HMODULE languageModule = nullptr;

int ShowWithMessageBox(const AppMessage& message) {
    const std::wstring text = message.text ? message.text : LoadAppString(message.textId);
    const std::wstring caption = message.caption ? message.caption : LoadAppString(message.captionId);
    return ::MessageBoxW(message.owner, text.c_str(), caption.c_str(), message.flags);
}

}  // namespace

int ShowAppMessage(const AppMessage& message) {
    MessagePresenter current;
    {
        std::lock_guard<std::mutex> hold(presenterLock);
        current = presenter;
    }
    return current ? current(message) : ShowWithMessageBox(message);
}

namespace {

// The box lives on a thread of its own that nobody waits for, so that it
// holds up neither the window's thread nor the program's end, which takes it
// along.
void ShowOnThreadOfItsOwn(const AppMessage& message) {
    Worker notifier;
    if (notifier.Start([message](const StopFlag&) { return static_cast<DWORD>(ShowAppMessage(message)); })) {
        notifier.Forget();
    } else {
        ShowAppMessage(message);
    }
}

}  // namespace

void NotifyUser(const AppMessage& message) {
    {
        // Through the window's thread, like every other change a worker asks
        // of the window: once the window is going, nothing new is shown.
        std::lock_guard<std::mutex> hold(presenterLock);
        if (messageWindow && messageWindow->Post([message] { ShowOnThreadOfItsOwn(message); })) return;
    }
    ShowOnThreadOfItsOwn(message);
}

void SetMessageWindow(const WindowLink* window) {
    std::lock_guard<std::mutex> hold(presenterLock);
    messageWindow = window;
}

void SetMessagePresenter(MessagePresenter replacement) {
    std::lock_guard<std::mutex> hold(presenterLock);
    presenter = std::move(replacement);
}

void SetLanguageModule(HMODULE module) { languageModule = module; }

HMODULE LanguageModule() { return languageModule; }

std::wstring LoadAppString(UINT id) {
    const wchar_t* text = nullptr;
    // A length of 0 asks for a read-only pointer into the resource itself.
    const int length = ::LoadStringW(languageModule, id, reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

}  // namespace telora
