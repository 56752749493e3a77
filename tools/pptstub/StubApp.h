// The stand-in's PowerPoint process: frame window, slide-show window, the
// hidden host window that takes files from a second launch, the request pipe
// and the registered automation class object, all on one UI thread.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "common/Handles.h"
#include "tools/pptstub/PipeServer.h"
#include "tools/pptstub/StubModel.h"

namespace telora::pptstub {

class StubApp {
public:
    // savePrompt: closing the frame first asks whether to save, modally, as
    // PowerPoint does for an edited deck.
    StubApp(HINSTANCE instance, std::wstring frameClass, bool savePrompt = false);
    ~StubApp();
    StubApp(const StubApp&) = delete;
    StubApp& operator=(const StubApp&) = delete;

    // Windows, pipe and class object; false when any of them is missing.
    bool Create();
    // Opens a deck (or activates it when already open); a failure is kept for the status.
    bool OpenDeck(const std::wstring& path);
    // The message loop; returns when the frame has been closed.
    int Run();

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool OnKeyMessage(HWND window, UINT message, WPARAM wParam);
    LRESULT OnCopyData(const COPYDATASTRUCT* data);
    void Paint(HWND window);
    // Makes the windows match the model: a show window exactly while a show runs.
    void Sync();
    void Quit();
    // Ends the process the way a crash does: no window closes, no deck is saved.
    void Vanish();
    static constexpr UINT kMsgVanish = WM_APP + 7;
    // The save prompt; false when the user cancelled the close.
    bool AskToSave();
    std::string HandleRequest(const std::string& request);
    // The pipe's custom-show: defines the custom show of the active deck,
    // sets it up to run and starts it; false when any of it failed.
    bool StartCustomShow(const std::wstring& request);
    StubStatus Status() const;

    HINSTANCE instance_;
    std::wstring frameClass_;
    bool savePrompt_;
    std::shared_ptr<StubModel> model_;
    UniqueWindow host_;
    UniqueWindow frame_;
    UniqueWindow show_;
    std::shared_ptr<SlideShow> shownShow_;
    PipeServer pipe_;
    ComPtr<IDispatch> application_;
    DWORD classCookie_ = 0;
    std::wstring lastError_;
};

}  // namespace telora::pptstub
