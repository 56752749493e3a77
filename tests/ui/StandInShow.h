// Windows on threads of their own for the tests of the pointer drawn over
// the show: a window thread whose WindowLink runs posted tasks, as the
// dialog's does, and a stand-in for PowerPoint's slide show window.
#pragma once

#include <windows.h>

#include <functional>
#include <thread>

#include "common/Handles.h"
#include "host/core/WindowLink.h"
#include "host/ui/ShowPointer.h"

namespace telora::tests {

inline constexpr DWORD kThreadStartMs = 10000;
inline constexpr UINT kMsgDo = WM_APP + 1;
inline constexpr wchar_t kThreadWindowClass[] = L"TeloraPointerTestThread";

// A thread that owns windows and dispatches their messages, as a program's
// window thread does; its link runs posted tasks there.
class WindowThread {
public:
    WindowThread() {
        UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        thread_ = std::thread([this, &ready] { Loop(ready.get()); });
        ::WaitForSingleObject(ready.get(), kThreadStartMs);
    }
    ~WindowThread() {
        Do([this] {
            link_.Detach();
            ::DestroyWindow(window_);
            ::PostQuitMessage(0);
        });
        thread_.join();
    }
    // Runs the task on the thread and waits for it.
    void Do(std::function<void()> task) { ::SendMessageW(window_, kMsgDo, 0, reinterpret_cast<LPARAM>(&task)); }
    const WindowLink& link() const { return link_; }

private:
    void Loop(HANDLE ready) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = &WindowThread::Procedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kThreadWindowClass;
        ::RegisterClassW(&windowClass);
        window_ = ::CreateWindowExW(0, kThreadWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        link_.Attach(window_);
        ::SetEvent(ready);
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<WindowThread*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == kMsgDo) {
            (*reinterpret_cast<std::function<void()>*>(lParam))();
            return 0;
        }
        if (message == kMsgWindowTask && self) {
            self->link_.RunPosted(lParam);
            return 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }

    std::thread thread_;
    HWND window_ = nullptr;
    WindowLink link_;
};

// The show as PowerPoint runs it: a visible top-level window of its class,
// in the foreground, on a thread of its own, and PowerPoint's frame window
// in the same process.
class StandInShow {
public:
    StandInShow(int x, int y, int width, int height) {
        thread_.Do([&] {
            WNDCLASSW frameClass{};
            frameClass.lpfnWndProc = &::DefWindowProcW;
            frameClass.hInstance = ::GetModuleHandleW(nullptr);
            frameClass.lpszClassName = L"PP11FRAMECLASS";
            ::RegisterClassW(&frameClass);
            frame_ = ::CreateWindowExW(0, L"PP11FRAMECLASS", L"PowerPoint", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                       ::GetModuleHandleW(nullptr), nullptr);
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = &::DefWindowProcW;
            windowClass.hInstance = ::GetModuleHandleW(nullptr);
            windowClass.lpszClassName = kSlideShowClass;
            windowClass.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
            ::RegisterClassW(&windowClass);
            window_ = ::CreateWindowExW(0, kSlideShowClass, L"Slide Show", WS_POPUP | WS_VISIBLE, x, y, width, height,
                                        nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
            ::SetForegroundWindow(window_);
        });
    }
    ~StandInShow() { End(); }
    void End() {
        thread_.Do([this] {
            if (window_) ::DestroyWindow(window_);
            if (frame_) ::DestroyWindow(frame_);
            window_ = nullptr;
            frame_ = nullptr;
        });
    }
    HWND window() const { return window_; }

private:
    WindowThread thread_;
    HWND window_ = nullptr;
    HWND frame_ = nullptr;
};

}  // namespace telora::tests
