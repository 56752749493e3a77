// The plug-in's process-wide state: one copy in every process that maps the
// library (the host, and every process its global hooks were injected into).
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "common/Handles.h"
#include "common/Worker.h"

namespace telora {

// The hook handles and the module handle live in a data section of their own,
// "mydata", in this order. The section is not shared, so each process has its
// own copy; in a process the hooks were injected into the hook handles stay
// null, which CallNextHookEx does not mind. The three values are
// pointer-sized: 12 bytes on 32-bit x86, 24 on x86_64.
struct HookSection {
    UniqueHook keyboardHook;
    UniqueHook mouseHook;
    HMODULE moduleHandle;
};
static_assert(sizeof(HookSection) == 3 * sizeof(void*), "mydata holds exactly three handles");

struct PluginState {
    explicit PluginState(HookSection& section)
        : keyboardHook(section.keyboardHook), mouseHook(section.mouseHook), moduleHandle(section.moduleHandle) {}
    PluginState(const PluginState&) = delete;
    PluginState& operator=(const PluginState&) = delete;

    UniqueHook& keyboardHook;
    UniqueHook& mouseHook;
    HMODULE& moduleHandle;
    // Set when this process installed the hooks; never cleared.
    std::atomic<LONG> hooksInstalled{0};

    UniqueHandle captureEvent;   // "PPTCAPTURE": look at PowerPoint again
    UniqueHandle openedEvent;    // "PPTOPENED": a presentation was opened or found
    // "EXITPPTCAPTURETHREAD": reset as each stop begins, set by a capture
    // thread that ends in order (one ended by force never sets it). Open from
    // the first capture thread or stop on, so a thread never sees it change.
    UniqueHandle exitEvent;

    // The plug-in's side of the slide-text channel that the host owns.
    UniqueHandle writeEvent;     // "PPTEVENTWRITE"
    UniqueHandle readEvent;      // "PPTEVENTREAD"
    UniqueHandle channelMapping; // "PPTTEXT"
    UniqueView channelView;

    // The capture thread; its stop flag is what "<NOPPT>" raises. Never
    // joined by its destructor: the library forgets it when it is unmapped,
    // where no thread may be waited for.
    Worker capture;
    std::atomic<LONG> lastSlide{0};  // 0: report the next slide even if it is the same
    // Set by a key command sent to PowerPoint: the capture thread follows it
    // up with a few more looks.
    std::atomic<LONG> keyCommandSent{0};

    // What the picture export yields to (SlidePictureRules.h): the capture
    // thread is in a pass, keys were sent (GetTickCount64), a slide report
    // was written.
    std::atomic<LONG> captureLooking{0};
    std::atomic<ULONGLONG> keyCommandAt{0};
    std::atomic<ULONGLONG> slideReportedAt{0};
    // Written by the capture thread: it reported a move to another slide of
    // the same presentation, whoever moved there (a key command, or the
    // presenter's keys at the PC or a clicker, which only the hooks see).
    std::atomic<ULONGLONG> slideMovedAt{0};

    // The picture export's thread, woken (auto-reset) whenever the capture
    // has told the handset something new, and its manifest for the host.
    Worker pictures;
    UniqueHandle picturesWake;
    // The slides reported since the export last looked, in order: each one
    // shown gets a fresh picture, however fast the presenter moved on.
    std::mutex shownLock;
    std::vector<int> shownSlides;
    // The manifest: written by the picture thread, created and released by
    // the command's thread, each under picturesLock (a picture thread left
    // to finish a slow export must not write into a released view).
    std::mutex picturesLock;
    UniqueHandle picturesChanged;  // kSlidePicturesChangedEventName
    UniqueHandle picturesMapping;  // kSlidePicturesName
    UniqueView picturesView;

    // The PowerPoint frame class last found; always one of kFrameProbeOrder.
    const wchar_t* frameClass = L"PP11FRAMECLASS";
};

PluginState& Plugin();

}  // namespace telora
