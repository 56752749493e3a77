// The one way the host puts a message in front of the user. A message names
// its texts by string number in the language module; tests replace the
// presenter to see exactly what would have been shown, without a person
// clicking OK.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "host/core/WindowLink.h"

namespace telora {

struct AppMessage {
    HWND owner;       // null: no owner window
    UINT textId;      // string number of the text
    UINT captionId;   // string number of the caption
    UINT flags;       // MB_* style
    // Fixed texts for the few messages that must show before (or without)
    // a language module; when set they take the place of the numbered ones.
    const wchar_t* text = nullptr;
    const wchar_t* caption = nullptr;
};

// Shows the message and returns the button chosen (IDOK, ...).
int ShowAppMessage(const AppMessage& message);

// Shows the message without holding the calling thread: a worker that tells
// the user why it ends must still end at once, or every stop and the
// program's exit would wait until someone clicks OK. The box has a thread of
// its own; with a message window it is asked for through that window's
// thread, like every other change a worker asks of the window.
void NotifyUser(const AppMessage& message);

// The window whose thread shows NotifyUser's boxes; null for none.
void SetMessageWindow(const WindowLink* window);

// Replaces the presenter (a real MessageBoxW by default); pass nullptr to restore it.
using MessagePresenter = std::function<int(const AppMessage&)>;
void SetMessagePresenter(MessagePresenter presenter);

// The resource module that supplies every user-visible text.
void SetLanguageModule(HMODULE module);
HMODULE LanguageModule();

// The text of a string resource of the language module; empty when missing.
std::wstring LoadAppString(UINT id);

}  // namespace telora
