#include "plugin/CaptureControl.h"

#include "common/PluginContract.h"
#include "plugin/CaptureThread.h"
#include "plugin/CommandText.h"
#include "plugin/InputHooks.h"
#include "plugin/PluginState.h"
#include "plugin/SlidePictures.h"
#include "plugin/SlideTexts.h"

namespace telora {
namespace {

// Time for the stopped threads to end, together. A thread in order ends at
// once, as every wait of it takes the stop; this is the time a call into
// PowerPoint that is under way may take before the thread is taken for stuck.
constexpr DWORD kStopGraceMs = 1500;
// TerminateThread only starts the termination; the channel view must not be
// unmapped under a thread that might still write to it.
constexpr DWORD kTerminationWaitMs = 1000;

// One exit event serves every thread, so repeated starts and stops leak
// nothing; it is kept open from the first use on.
void KeepExitEventOpen(PluginState& state) {
    if (!state.exitEvent) state.exitEvent.reset(::CreateEventW(nullptr, TRUE, FALSE, kCaptureExitEventName));
}

// As every worker is stopped: the flag, then the events the thread waits on,
// so that no wait of it can miss the stop. The read event is left alone: the
// writer never waits on it, and setting it would only make the host's relay
// send the last text to the handset again.
void AskCaptureToStop(PluginState& state) {
    state.capture.StopWithin(0, {state.captureEvent.get(), state.writeEvent.get()});
}

// Waits for the asked thread until the deadline (GetTickCount64). Terminating
// a thread in the middle of an automation or heap call would leave its locks
// held for the rest of the host's life: only a thread that did not end in the
// grace time is ended by force. False then.
//
// These waits run on the host's thread inside its call, and dispatch none of
// its messages: the plug-in's copy of the thread library never marks a
// thread as serving windows (the host's marks are in its own copy), and a
// message handled here could call into the plug-in again.
bool FinishCaptureThread(PluginState& state, ULONGLONG deadline) {
    const ULONGLONG now = ::GetTickCount64();
    const bool inOrder = state.capture.StopWithin(deadline > now ? static_cast<DWORD>(deadline - now) : 0, {});
    if (!inOrder) state.capture.Terminate(kTerminationWaitMs);
    state.writeEvent.reset();
    state.readEvent.reset();
    return inOrder;
}

// Each stop starts with the event unsignalled, as a newly created one would
// be; the thread sets it as it ends in order.
void ResetExitEvent(PluginState& state) {
    KeepExitEventOpen(state);
    ::ResetEvent(state.exitEvent.get());
}

}  // namespace

bool EndCaptureThread(PluginState& state) {
    ResetExitEvent(state);
    if (!state.capture.recorded()) return true;
    AskCaptureToStop(state);
    return FinishCaptureThread(state, ::GetTickCount64() + kStopGraceMs);
}

namespace {

// The capture thread (again), without the pictures; false when it could
// not start.
bool BeginCapture(PluginState& state) {
    if (state.capture.recorded()) {
        // A capture ended by force may have left the lock it shares with
        // the pictures taken: they end with it then, and start afresh.
        if (!EndCaptureThread(state)) EndSlidePictures(state);
        // The next thread installs a fresh pair; the old pair would keep
        // firing into the same event until the library is unloaded.
        RemoveCaptureHooks(state);
    }
    state.channelView.reset();
    state.channelMapping.reset();

    state.channelMapping.reset(::OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, kSlideTextAreaName));
    if (!state.channelMapping) return false;
    // Without a view the writer writes nothing but still gives the area back.
    // The view asks for the whole area, not for whatever size the mapping
    // has: a smaller "PPTTEXT" made by someone else then yields no view
    // instead of one the writer would fill past its end.
    state.channelView.reset(::MapViewOfFile(state.channelMapping.get(), FILE_MAP_WRITE, 0, 0, kSlideTextAreaBytes));
    state.writeEvent.reset(::OpenEventW(EVENT_ALL_ACCESS, FALSE, kSlideTextWriteEventName));
    state.readEvent.reset(::OpenEventW(EVENT_ALL_ACCESS, FALSE, kSlideTextReadEventName));
    if (!state.writeEvent || !state.readEvent) return false;
    ::SetEvent(state.writeEvent.get());

    KeepExitEventOpen(state);
    const HANDLE endedInOrder = state.exitEvent.get();
    Worker::Options options;
    // A host that unloads the plug-in while the thread still runs must not
    // unmap the code it is running.
    options.holdsItsModule = true;
    return state.capture.Start(
        [&state, endedInOrder](const StopFlag& stop) { return RunCapture(state, stop, endedInOrder); }, options);
}

}  // namespace

int StartCapture(PluginState& state) {
    if (!BeginCapture(state)) {
        EndSlidePictures(state);
        return 0;
    }
    // Without pictures the handset's texts go on as ever. A handset that
    // follows the show anew (a phone's page that came back) finds the
    // pictures where they were: a running export thread is kept, and the
    // new capture's first report wakes it.
    if (!SlidePicturesRunning(state)) StartSlidePictures(state);
    return 1;
}

int StopCapture(PluginState& state) {
    RemoveCaptureHooks(state);
    ResetExitEvent(state);
    // Both threads are asked at once and share one grace time.
    AskCaptureToStop(state);
    AskSlidePicturesToStop(state);
    const ULONGLONG deadline = ::GetTickCount64() + kStopGraceMs;
    const bool captureInOrder = FinishCaptureThread(state, deadline);
    // The capture's reports wake the pictures: they are let go of only once
    // it has ended. A capture ended by force may have left the lock it shares
    // with them taken; they take no grace time of their own then.
    EndSlidePictures(state, captureInOrder ? deadline : 0);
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
