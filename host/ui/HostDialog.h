// The owner of everything the host runs: the link, the worker threads, the
// plug-in, the slide-text channel and the shared folder. One instance per
// process, reachable through TheHostDialog(). Its operations live beside the
// part of the program they belong to (host/protocol, host/link).
#pragma once

#include <windows.h>

#include <mutex>
#include <string>

#include "common/Handles.h"

namespace telora {

class SerialLink;

// The plug-in entry point: C calling convention, the upper-cased message and
// the byte count of the read that carried it; non-zero means "yes" for a
// window query and is ignored otherwise.
using PluginDispatchFn = int(__cdecl*)(const wchar_t* text, int byteCount);

// A worker thread that the dialog started; empty while none is recorded.
struct ThreadRecord {
    UniqueHandle handle;
    DWORD id = 0;

    bool recorded() const { return handle.valid(); }
    // Waits without time limit for the thread to end, then forgets it.
    void WaitAndClear();
    // Forgets the thread without waiting.
    void Clear() { handle.reset(); id = 0; }
};

// Starts a thread with one pointer argument; the record stays empty on failure.
bool StartThread(ThreadRecord& record, LPTHREAD_START_ROUTINE procedure, void* argument,
                 int priority = THREAD_PRIORITY_NORMAL);

struct ListingJob {
    std::wstring searchPattern;  // ShareRoot + "\*.*"
    std::wstring typeList;       // the text after "TYPE:"
};

class HostDialog {
public:
    HostDialog();
    ~HostDialog();
    HostDialog(const HostDialog&) = delete;
    HostDialog& operator=(const HostDialog&) = delete;

    // The window that owns message boxes and timer 1; null when none exists.
    HWND window = nullptr;

    SerialLink* serialLink = nullptr;

    // --- command reader
    ThreadRecord readerThread;
    ThreadRecord autoSearchWorker;
    ThreadRecord connectWorker;
    // Starting protocol: purge, create the exit event, start and record the reader.
    bool StartReader();
    // Stopping protocol: ReaderStop, abortIo, wait for the reader's exit event.
    void StopReader();

    // --- plug-in binding
    HMODULE pluginModule = nullptr;
    PluginDispatchFn pluginEntry = nullptr;
    int BindPlugin(const wchar_t* text);
    // Every call through the entry point goes here: the plug-in is not
    // re-entrant, and the closing "<NOPPT>" may come from another thread.
    int CallPlugin(const wchar_t* text, int byteCount);
    // The closing call made before the slide-text channel is torn down.
    void SendClosingNoPpt();
    // Program exit: release the module.
    void ReleasePlugin();

    // --- slide-text channel
    UniqueHandle textMapping;
    UniqueView textView;
    ThreadRecord relayThread;
    int OpenSlideTextChannel();
    int CloseSlideTextChannel();

    // --- folder listing
    std::wstring ShareRoot;
    ListingJob listingJob;
    ThreadRecord listingThread;
    UINT_PTR listingTimer = 0;
    int StartListing(const wchar_t* typeList);
    int AppendListingEntry(const wchar_t* path);
    // One tick of the listing timer: the keep-alive greeting.
    void OnListingTimer();
    // Timer 1 belongs to the window's thread (SetTimer and KillTimer act only
    // on windows of the calling thread), so workers ask the window to start
    // or kill it. No-op without a window.
    void RequestListingTimer(bool run);

    // The window procedure of whichever window plays the dialog passes its
    // messages here first; true when the message was the host's own.
    bool HandleHostMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    std::mutex pluginCallLock_;
    bool pluginModuleOwned_ = false;
};

inline constexpr UINT_PTR kListingTimerId = 1;
inline constexpr UINT kListingTimerPeriodMs = 1000;
// Posted to the dialog's window: wParam 1 starts timer 1, 0 kills it.
inline constexpr UINT kMsgListingTimer = WM_APP + 1;

// The process-wide pointer that the dialog's initialisation sets.
HostDialog* TheHostDialog();
void SetTheHostDialog(HostDialog* dialog);

}  // namespace telora
