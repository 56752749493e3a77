// A dialog of our own, in place of a framework: a template of the language
// module, a table of the messages the dialog handles, reflection of control
// notifications to the skinned controls, and a modal loop of its own, so the
// dialog decides which keys reach the dialog manager and ends only when its
// code says so (never by the dialog manager's own IDOK or IDCANCEL).
#pragma once

#include <windows.h>

#include <optional>

namespace telora {

class DialogWindow {
public:
    DialogWindow() = default;
    virtual ~DialogWindow();
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    // Creates the dialog from the template, shows it and runs it until
    // EndDialog; the value given there, or -1 when the dialog could not be
    // created. While it runs the owner is disabled and every wait of this
    // thread keeps serving its windows.
    INT_PTR RunModal(HMODULE resources, UINT templateId, HWND owner = nullptr);
    HWND handle() const { return window_; }

protected:
    // A handler's answer: the message result, or nothing for the dialog
    // manager's default handling.
    using Reply = std::optional<LRESULT>;

    virtual Reply OnMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // A message of this thread before it is dispatched; true swallows it.
    virtual bool PreTranslate(MSG& message);

    void EndDialog(INT_PTR result);
    bool ending() const { return ending_; }

private:
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    bool ending_ = false;
    INT_PTR result_ = -1;
};

// The message table of a dialog class: each entry names a message and the
// member that handles it; WM_COMMAND goes by control id to the command table.
// A dialog's OnMessage hands its two tables to Dispatch.
template <class Derived>
struct MessageTable {
    using Reply = std::optional<LRESULT>;
    using MessageHandler = Reply (Derived::*)(WPARAM wParam, LPARAM lParam);
    using CommandHandler = void (Derived::*)(WORD notification, HWND control);
    struct Message {
        UINT message;
        MessageHandler handler;
    };
    struct Command {
        UINT id;
        CommandHandler handler;
    };

    template <size_t MessageCount, size_t CommandCount>
    static Reply Dispatch(Derived& dialog, const Message (&messages)[MessageCount],
                          const Command (&commands)[CommandCount], UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_COMMAND) {
            for (const Command& entry : commands) {
                if (entry.id != LOWORD(wParam)) continue;
                (dialog.*entry.handler)(HIWORD(wParam), reinterpret_cast<HWND>(lParam));
                return 0;
            }
        }
        for (const Message& entry : messages) {
            if (entry.message == message) return (dialog.*entry.handler)(wParam, lParam);
        }
        return std::nullopt;
    }
};

}  // namespace telora
