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

void EndCaptureThreadAtOnce(PluginState& state) {
    if (!state.captureThread) return;
    state.captureStop = 1;
    if (StillRunning(state.captureThread.get(), 0)) Terminate(state.captureThread.get());
    state.captureThread.reset();
    state.writeEvent.reset();
    state.readEvent.reset();
}

int StartCapture(PluginState& state) {
    if (state.captureThread) {
        EndCaptureThreadAtOnce(state);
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

    state.captureThread.reset(::CreateThread(nullptr, 0, CaptureThread, nullptr, 0, nullptr));
    return state.captureThread ? 1 : 0;
}

int StopCapture(PluginState& state) {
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
    RemoveCaptureHooks(state);

    // Wake the thread wherever it waits, so it can see the stop flag. The
    // read event is left alone: the writer never waits on it, and setting it
    // would only make the host's relay send the last text to the handset again.
    SignalIfOpen(state.captureEvent);
    SignalIfOpen(state.writeEvent);
    if (state.captureThread) {
        const HANDLE thread = state.captureThread.get();
        if (StillRunning(thread, kFirstGraceMs) && StillRunning(thread, kSecondGraceMs)) Terminate(thread);
        state.captureThread.reset();
    }

    state.readEvent.reset();
    state.writeEvent.reset();
    state.channelView.reset();
    state.channelMapping.reset();

    // Ends the show first, then asks PowerPoint to close. Both windows are
    // looked up before either message is sent.
    const HWND show = ::FindWindowW(kShowClass, nullptr);
    const HWND frame = ::FindWindowW(state.frameClass, nullptr);
    if (show) ::SendMessageW(show, WM_CLOSE, 0, 0);
    if (frame) ::SendMessageW(frame, WM_CLOSE, 0, 0);
    return 1;
}

}  // namespace telora
