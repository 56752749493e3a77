#include "plugin/CaptureControl.h"

#include "common/PluginContract.h"
#include "plugin/CaptureThread.h"
#include "plugin/CommandText.h"
#include "plugin/InputHooks.h"
#include "plugin/PluginState.h"
#include "plugin/SlideTexts.h"

namespace telora {
namespace {

constexpr DWORD kFirstGraceMs = 500;
constexpr DWORD kSecondGraceMs = 1000;
// TerminateThread only starts the termination; the channel view must not be
// unmapped under a thread that might still write to it.
constexpr DWORD kTerminationWaitMs = 1000;

bool StillRunning(HANDLE thread, DWORD waitMs) {
    return ::WaitForSingleObject(thread, waitMs) == WAIT_TIMEOUT;
}

void Terminate(HANDLE thread) {
    ::TerminateThread(thread, STILL_ACTIVE);
    ::WaitForSingleObject(thread, kTerminationWaitMs);
}

void SignalIfOpen(const UniqueHandle& event) {
    if (event) ::SetEvent(event.get());
}

}  // namespace

void EndCaptureThread(PluginState& state) {
    // One exit event serves every stop, so repeated stops leak nothing; it
    // starts each stop unsignalled, as a newly created one would. It is there
    // before the stop flag is set: a thread between two waits may see the
    // flag and end at once, and its end must still be signalled.
    if (state.exitEvent) {
        ::ResetEvent(state.exitEvent.get());
    } else {
        state.exitEvent.reset(::CreateEventW(nullptr, TRUE, FALSE, kCaptureExitEventName));
    }
    state.captureStop = 1;
    if (!state.captureThread) return;

    // Wake the thread wherever it waits, so it can see the stop flag. The
    // read event is left alone: the writer never waits on it, and setting it
    // would only make the host's relay send the last text to the handset again.
    SignalIfOpen(state.captureEvent);
    SignalIfOpen(state.writeEvent);
    const HANDLE thread = state.captureThread.get();
    // Terminating a thread in the middle of an automation or heap call would
    // leave its locks held for the rest of the host's life: only a thread
    // that did not end in the grace time is ended by force.
    if (StillRunning(thread, kFirstGraceMs) && StillRunning(thread, kSecondGraceMs)) Terminate(thread);
    state.captureThread.reset();
    state.writeEvent.reset();
    state.readEvent.reset();
}

int StartCapture(PluginState& state) {
    if (state.captureThread) {
        EndCaptureThread(state);
        // The next thread installs a fresh pair; the old pair would keep
        // firing into the same event until the library is unloaded.
        RemoveCaptureHooks(state);
    }
    state.channelView.reset();
    state.channelMapping.reset();
    state.captureStop = 0;

    state.channelMapping.reset(::OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kSlideTextAreaName));
    if (!state.channelMapping) return 0;
    // Without a view the writer writes nothing but still gives the area back.
    // The view asks for the whole area, not for whatever size the mapping
    // has: a smaller "PPTTEXT" made by someone else then yields no view
    // instead of one the writer would fill past its end.
    state.channelView.reset(::MapViewOfFile(state.channelMapping.get(), FILE_MAP_WRITE, 0, 0, kSlideTextAreaBytes));
    state.writeEvent.reset(::OpenEventW(EVENT_ALL_ACCESS, FALSE, kSlideTextWriteEventName));
    state.readEvent.reset(::OpenEventW(EVENT_ALL_ACCESS, FALSE, kSlideTextReadEventName));
    if (!state.writeEvent || !state.readEvent) return 0;
    ::SetEvent(state.writeEvent.get());

    // The thread holds the library for itself and lets go of it as its last
    // act: a host that unloads the plug-in while the thread still runs must
    // not unmap the code it is running.
    HMODULE held = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&CaptureThread)), &held)) {
        return 0;
    }
    state.captureThread.reset(::CreateThread(nullptr, 0, CaptureThread, held, 0, nullptr));
    if (!state.captureThread) ::FreeLibrary(held);
    return state.captureThread ? 1 : 0;
}

int StopCapture(PluginState& state) {
    RemoveCaptureHooks(state);
    EndCaptureThread(state);
    state.readEvent.reset();
    state.writeEvent.reset();
    state.channelView.reset();
    state.channelMapping.reset();

    // Ends the show first, then asks PowerPoint to close. Both windows are
    // looked up before either message goes out. The messages are posted, not
    // sent: an edited deck answers the close with a save prompt that waits
    // for someone at the PC, and a hung PowerPoint answers nothing; neither
    // may hold the host's reader or its exit.
    const HWND show = ::FindWindowW(kShowClass, nullptr);
    const HWND frame = ::FindWindowW(state.frameClass, nullptr);
    if (show) ::PostMessageW(show, WM_CLOSE, 0, 0);
    if (frame) ::PostMessageW(frame, WM_CLOSE, 0, 0);
    return 1;
}

}  // namespace telora
