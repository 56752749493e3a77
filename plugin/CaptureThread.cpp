#include "plugin/CaptureThread.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "plugin/CommandText.h"
#include "plugin/InputHooks.h"
#include "plugin/PluginState.h"
#include "plugin/PptAutomation.h"
#include "plugin/RejectedCalls.h"
#include "plugin/SlidePictures.h"
#include "plugin/SlideTexts.h"

namespace telora {
namespace {

// PowerPoint's "invalid request": in the edit view it means that no
// presentation is open any more.
constexpr HRESULT kNoPresentation = static_cast<HRESULT>(0x80048240);

// Time for the host's relay to get a text over the serial link before the
// next one is put into the area.
constexpr DWORD kAfterTitleListMs = 1000;
constexpr DWORD kAfterSlideReportMs = 200;
// Looks start at most this often. The mouse hook wakes the thread on every
// mouse message, a thousand a second when the mouse moves fast, and every
// look costs PowerPoint's window thread several automation calls; a change
// is still seen within this time. The first look after a key command is not
// held back: the handset waits for that one.
constexpr DWORD kLookIntervalMs = 100;
// While PowerPoint cannot be reached the thread asks again this often, and
// sooner when it is woken (a window query, keys, the mouse), though no more
// often than looks start. A PowerPoint that the handset's launch has just
// started may not offer its automation yet, on a busy PC long after the
// launch's settle time: a first refusal must not leave the handset without a
// word for the whole show.
constexpr DWORD kConnectRetryMs = 500;

// The index of the notes body among the shapes of a notes page.
constexpr int kNotesBodyShape = 2;

// The looks that follow a key command sent to PowerPoint, as pauses after
// the first look: the keys may still wait in PowerPoint's input queue when
// the first look's automation calls arrive, and PowerPoint answers those
// first. Together they cover about one and a half seconds.
constexpr DWORD kFollowUpPausesMs[] = {50, 100, 200, 400, 800};
constexpr int kFollowUpLooks = static_cast<int>(std::size(kFollowUpPausesMs));

enum class TextKind { TitleList, SlideReport };
enum class Next { Go, End };

bool ShowIsRunning() { return ::FindWindowW(kShowClass, nullptr) != nullptr; }

// Waits until one of the handles is signalled or the time is up (the result
// of WaitForMultipleObjects), dispatching the thread's messages meanwhile.
// The thread installed the global hooks: on Windows, hook calls from
// processes of the other bitness come to this thread as messages, and those
// processes' input stalls until it takes them.
DWORD WaitDispatching(DWORD count, const HANDLE* handles, DWORD timeoutMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        DWORD left = INFINITE;
        if (timeoutMs != INFINITE) {
            const ULONGLONG now = ::GetTickCount64();
            left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        }
        const DWORD woken = ::MsgWaitForMultipleObjectsEx(count, count ? handles : nullptr, left, QS_ALLINPUT,
                                                          MWMO_INPUTAVAILABLE);
        if (woken != WAIT_OBJECT_0 + count) return woken;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
}

DWORD WaitDispatching(HANDLE handle, DWORD timeoutMs) { return WaitDispatching(1, &handle, timeoutMs); }

// While a pass asks PowerPoint, the picture export starts none of its own
// calls: the pass's answers come first. Ended early by the write that ends
// the pass, before its pause for the relay.
class LookingAtPowerPoint {
public:
    explicit LookingAtPowerPoint(PluginState& state) : state_(state) { state_.captureLooking = 1; }
    ~LookingAtPowerPoint() { state_.captureLooking = 0; }
    LookingAtPowerPoint(const LookingAtPowerPoint&) = delete;
    LookingAtPowerPoint& operator=(const LookingAtPowerPoint&) = delete;

private:
    PluginState& state_;
};

// Where the thread is in the looks that follow a key command.
class FollowUp {
public:
    void Begin() { look_ = 0; }
    // How long to wait for a signal before the next look is due.
    DWORD Wait() const { return look_ < kFollowUpLooks ? kFollowUpPausesMs[look_] : INFINITE; }
    void LookDue() {
        if (look_ < kFollowUpLooks) ++look_;
    }

private:
    int look_ = kFollowUpLooks;  // none due
};

// One run of the thread: its own PowerPoint connection and what it last told
// the handset.
class CaptureSession {
public:
    CaptureSession(PluginState& state, const StopFlag& stop) : state_(state), stop_(stop) {}

    // Asks until PowerPoint answers; false when the thread is to end first.
    bool ConnectWhenReachable();
    // Returns when the thread is to end.
    void Run();
    void ReleasePowerPoint() { application_.Release(); }

private:
    bool Stopping() const { return stop_.raised(); }
    void GiveSlotBack() const { ::SetEvent(state_.writeEvent.get()); }
    void AskForAnotherPass() const { ::SetEvent(state_.captureEvent.get()); }

    Next WaitUntilOpened();
    // Waits until the area is free and takes it; false when the thread is to
    // end instead.
    bool TakeSlot();
    Next Pause(DWORD milliseconds) const;

    // The writer holds the slot on entry to each of these.
    Next Write(const std::wstring& text, TextKind kind, bool* written = nullptr);
    Next AnnounceTitles(const PptObject& slides);
    Next AnnounceIfNew(const PptObject& presentation, bool& announced);
    Next ReportSlide(const PptObject& slides, int slide);
    // A reference the text being built was read through, let go once the
    // text is written.
    PptObject ReadThrough(PptObject object);
    void AskAgainIfRenamed(const PptObject& presentation) const;
    Next ReportUnlessUnchanged(const PptObject& presentation, const PptObject& slides, int slide, bool nothingNew);
    Next ReportWithoutNotesOrGiveBack(bool positionKnown, int slide);

    // The slide the show shows, by its number in the deck; none on the
    // end-of-show screen. Not the show's position: a custom show counts its
    // positions among its own slides, while the handset's titles and the
    // slides' notes and pictures go by the deck's numbers.
    std::optional<int> ShownSlide(const PptObject& view);
    // A show started or ended: the pictures learn whether a custom show
    // now orders the slides, even when no other slide is reported.
    void NoteShowChange(bool showRunning);

    Next ShowPass();
    Next EditPass();

    PluginState& state_;
    // Every wait of the thread takes its event too, so a stop ends any wait
    // at once.
    const StopFlag& stop_;
    PptObject application_;
    std::wstring name_;          // presentation of the last title list
    std::wstring reportedName_;  // name_ at the last slide report
    int count_ = 0;
    std::wstring slideText_;
    DISPID showSlideId_ = DISPID_UNKNOWN;  // SlideShowView.Slide, found by name
    std::optional<bool> showRunning_;  // as the last look found it
    // Letting go of a reference is a call into PowerPoint's process too, one
    // for each object of the notes page: the handset hears of the slide first.
    std::vector<PptObject> readThrough_;
};

void CaptureSession::Run() {
    if (WaitUntilOpened() == Next::End) return;
    if (!TakeSlot()) return;
    {
        // The first title list reads every slide's title: the export waits.
        const LookingAtPowerPoint looking(state_);
        PptObject slides;
        try {
            const PptObject presentation = application_.ActivePresentation();
            name_ = presentation.Name();
            reportedName_ = name_;
            slides = presentation.Slides();
            count_ = std::max(slides.Count(), 0);
        } catch (const PptError&) {
            // Whatever was read stands; with nothing open the list is <TITLES><><0>.
        }
        if (AnnounceTitles(slides) == Next::End) return;
    }

    FollowUp followUp;
    ULONGLONG lastLook = 0;
    for (;;) {
        const HANDLE capture = state_.captureEvent.get();
        if (!state_.writeEvent || !state_.readEvent || Stopping()) return;
        const HANDLE waits[] = {stop_.event(), capture};
        const DWORD woken = WaitDispatching(2, waits, followUp.Wait());
        if (woken == WAIT_TIMEOUT) {
            followUp.LookDue();
        } else if (woken != WAIT_OBJECT_0 + 1) {
            return;
        }
        if (Stopping()) return;
        // Read before the pause, reset after it: the signals that come
        // meanwhile are all answered by the one look that follows.
        const bool keyCommand = state_.keyCommandSent.exchange(0) != 0;
        if (keyCommand) followUp.Begin();
        const ULONGLONG sinceLastLook = ::GetTickCount64() - lastLook;
        if (!keyCommand && sinceLastLook < kLookIntervalMs &&
            Pause(static_cast<DWORD>(kLookIntervalMs - sinceLastLook)) == Next::End) {
            return;
        }
        ::ResetEvent(capture);
        // A key command that came during the pause is answered by this look
        // too; its follow-ups start now.
        if (state_.keyCommandSent.exchange(0) != 0) followUp.Begin();
        lastLook = ::GetTickCount64();
        const bool showRunning = ShowIsRunning();
        NoteShowChange(showRunning);
        if ((showRunning ? ShowPass() : EditPass()) == Next::End) return;
    }
}

bool CaptureSession::ConnectWhenReachable() {
    const HANDLE capture = state_.captureEvent.get();
    const HANDLE waits[] = {stop_.event(), capture};
    for (;;) {
        if (Stopping()) return false;
        if (ConnectPowerPoint(application_)) return true;
        if (Pause(kLookIntervalMs) == Next::End) return false;
        const DWORD woken = WaitDispatching(2, waits, kConnectRetryMs - kLookIntervalMs);
        if (woken != WAIT_TIMEOUT && woken != WAIT_OBJECT_0 + 1) return false;
        // Taken here as the wait for a presentation takes it: the next try
        // answers every signal that came meanwhile.
        ::ResetEvent(capture);
    }
}

Next CaptureSession::WaitUntilOpened() {
    // "PPTCAPTURE" is taken here too, and dropped: the hooks' signals from
    // before a presentation was found ask for nothing, as a look follows the
    // title list anyway. The stop comes first: of several signalled handles
    // the wait reports the first, and a moving mouse keeps "PPTCAPTURE" set.
    const HANDLE opened = state_.openedEvent.get();
    const HANDLE capture = state_.captureEvent.get();
    const HANDLE waits[] = {stop_.event(), opened, capture};
    for (;;) {
        const DWORD woken = WaitDispatching(3, waits, INFINITE);
        if (woken == WAIT_OBJECT_0 + 1) {
            ::ResetEvent(opened);
            return Stopping() ? Next::End : Next::Go;
        }
        if (woken != WAIT_OBJECT_0 + 2) return Next::End;
        ::ResetEvent(capture);
    }
}

bool CaptureSession::TakeSlot() {
    const HANDLE write = state_.writeEvent.get();
    const HANDLE waits[] = {stop_.event(), write};
    if (WaitDispatching(2, waits, INFINITE) != WAIT_OBJECT_0 + 1) return false;
    if (Stopping()) return false;
    ::ResetEvent(write);
    return true;
}

Next CaptureSession::Pause(DWORD milliseconds) const {
    WaitDispatching(stop_.event(), milliseconds);
    return Stopping() ? Next::End : Next::Go;
}

PptObject CaptureSession::ReadThrough(PptObject object) {
    readThrough_.push_back(object);
    return object;
}

Next CaptureSession::Write(const std::wstring& text, TextKind kind, bool* written) {
    if (written) *written = false;
    void* view = state_.channelView.get();
    if (!view) {
        GiveSlotBack();
        readThrough_.clear();
        // The report that follows a title list is asked for all the same.
        if (kind == TextKind::TitleList) AskForAnotherPass();
        return Next::Go;
    }
    // Whatever is put into the area after "<NOPPT>" would reach the handset
    // after it stopped listening.
    if (Stopping()) {
        GiveSlotBack();
        readThrough_.clear();
        return Next::End;
    }
    PutTextInArea(view, text);
    ::SetEvent(state_.readEvent.get());
    readThrough_.clear();
    if (written) *written = true;
    state_.captureLooking = 0;
    if (kind == TextKind::SlideReport) {
        state_.slideReportedAt = ::GetTickCount64();
        // The pictures follow the slide the handset was told of; a title
        // list alone does not say which slide is current yet.
        WakeSlidePictures(state_);
    }

    if (kind == TextKind::SlideReport) return Pause(kAfterSlideReportMs);
    if (Pause(kAfterTitleListMs) == Next::End) return Next::End;
    // The current slide follows its title list at once.
    AskForAnotherPass();
    return Next::Go;
}

Next CaptureSession::AnnounceTitles(const PptObject& slides) {
    std::wstring list = BuildTitleList(name_, count_, {});
    for (int index = 1; index <= count_; ++index) {
        if (Stopping()) {
            GiveSlotBack();
            return Next::End;
        }
        std::optional<std::wstring> title;
        try {
            const VARIANT item = IntegerVariant(index);
            title = slides.Item(item).ShowViewOrShapes().SlideOrTitle().TextFrame().ViewOrTextRange().Text();
        } catch (const PptError&) {
            // No title placeholder, or PowerPoint failed on this slide: the
            // item goes without a title and the next slide is read.
        }
        // The later items cannot fit either; reading their titles is wasted.
        if (!AppendTitleListItem(list, index, title)) break;
    }
    return Write(list, TextKind::TitleList);
}

Next CaptureSession::AnnounceIfNew(const PptObject& presentation, bool& announced) {
    announced = false;
    const std::wstring current = presentation.Name();
    if (current == name_) return Next::Go;
    // The name is taken only once the slides are known: a failed read leaves
    // the presentation unannounced, so the next pass tries again.
    const PptObject slides = presentation.Slides();
    const int count = slides.Count();
    name_ = current;
    count_ = std::max(count, 0);
    announced = true;
    return AnnounceTitles(slides);
}

Next CaptureSession::ReportSlide(const PptObject& slides, int slide) {
    std::wstring notes;
    try {
        const VARIANT item = IntegerVariant(slide);
        const VARIANT body = IntegerVariant(kNotesBodyShape);
        PptObject object = ReadThrough(slides.Item(item));
        object = ReadThrough(object.NotesPage());
        object = ReadThrough(object.ShowViewOrShapes());
        object = ReadThrough(object.Item(body));
        object = ReadThrough(object.TextFrame());
        object = ReadThrough(object.ViewOrTextRange());
        notes = object.Text();
    } catch (const PptError&) {
        // No notes body, or PowerPoint failed: the report goes without notes.
    }
    slideText_ = BuildSlideReport(slide, notes);
    return Write(slideText_, TextKind::SlideReport);
}

Next CaptureSession::ReportUnlessUnchanged(const PptObject& presentation, const PptObject& slides, int slide,
                                           bool nothingNew) {
    // A new presentation is reported even when its slide number is the old one.
    if (nothingNew && reportedName_ == name_) {
        GiveSlotBack();
        return Next::Go;
    }
    // Another slide of the presentation the handset knows: the presenter is
    // moving through it, and the picture export keeps to the urgent ones.
    if (reportedName_ == name_) state_.slideMovedAt = ::GetTickCount64();
    state_.lastSlide = slide;
    reportedName_ = name_;
    if (ReportSlide(slides, slide) == Next::End) return Next::End;
    AskAgainIfRenamed(presentation);
    return Next::Go;
}

Next CaptureSession::ReportWithoutNotesOrGiveBack(bool positionKnown, int slide) {
    // Once the position is known the handset still learns the slide, without notes.
    if (positionKnown) return Write(BuildSlideReport(slide, L""), TextKind::SlideReport);
    GiveSlotBack();
    return Next::Go;
}

void CaptureSession::AskAgainIfRenamed(const PptObject& presentation) const {
    try {
        if (presentation.Name() != name_) AskForAnotherPass();
    } catch (const PptError&) {
        // The report is out; the next pass finds out what happened.
    }
}

std::optional<int> CaptureSession::ShownSlide(const PptObject& view) {
    if (showSlideId_ == DISPID_UNKNOWN) showSlideId_ = view.IdOfName(L"Slide");
    PptObject slide;
    try {
        slide = view.ObjectMember(showSlideId_);
    } catch (const AutomationException&) {
        // No slide in view.
        return std::nullopt;
    }
    return slide.SlideIndex();
}

void CaptureSession::NoteShowChange(bool showRunning) {
    const bool changed = showRunning_.has_value() && *showRunning_ != showRunning;
    showRunning_ = showRunning;
    // The first look's report wakes the pictures anyway, with its slide.
    if (changed) ::SetEvent(state_.picturesWake.get());
}

Next CaptureSession::ShowPass() {
    if (!TakeSlot()) return Next::End;
    const LookingAtPowerPoint looking(state_);
    if (!ShowIsRunning()) {
        GiveSlotBack();
        return Next::Go;
    }
    bool positionKnown = false;
    int slide = 0;
    try {
        const PptObject presentation = application_.ActivePresentation();
        const PptObject showWindow = presentation.SlideShowWindow();
        bool announced = false;
        const Next next = AnnounceIfNew(presentation, announced);
        if (announced) return next;
        if (!ShowIsRunning()) {
            GiveSlotBack();
            return Next::Go;
        }
        const PptObject view = showWindow.ShowViewOrShapes();
        const PptObject slides = presentation.Slides();
        if (!ShowIsRunning()) {
            GiveSlotBack();
            return Next::Go;
        }
        const std::optional<int> shown = ShownSlide(view);
        if (!shown) {
            // Past the last slide: the end-of-show screen. Coming back
            // reports the last slide again.
            state_.lastSlide = 0;
            GiveSlotBack();
            return Next::Go;
        }
        slide = *shown;
        positionKnown = true;
        return ReportUnlessUnchanged(presentation, slides, slide, slide == state_.lastSlide.load());
    } catch (const PptError&) {
        return ReportWithoutNotesOrGiveBack(positionKnown, slide);
    }
}

Next CaptureSession::EditPass() {
    if (!TakeSlot()) return Next::End;
    const LookingAtPowerPoint looking(state_);
    bool positionKnown = false;
    bool presentationOpen = false;
    int slide = 0;
    try {
        const PptObject presentation = application_.ActivePresentation();
        presentationOpen = true;
        bool announced = false;
        const Next next = AnnounceIfNew(presentation, announced);
        if (announced) return next;
        const PptObject slides = presentation.Slides();
        slide = application_.Windows().Item(1).ViewOrTextRange().SlideOrTitle().SlideIndex();
        positionKnown = true;
        return ReportUnlessUnchanged(presentation, slides, slide, slide == state_.lastSlide.load());
    } catch (const AutomationException& error) {
        if (positionKnown) return ReportWithoutNotesOrGiveBack(true, slide);
        // A presentation is open but shows no slide (a deck without slides):
        // its title list told the handset all there is.
        if (presentationOpen) {
            GiveSlotBack();
            return Next::Go;
        }
        // The last presentation was closed. "0:" tells the handset once; while
        // nothing is open, every later pass (each mouse move wakes one) finds
        // the handset told already and writes nothing.
        const bool handsetKnowsAPresentation = !name_.empty() || !reportedName_.empty();
        if (error.code() == kNoPresentation && handsetKnowsAPresentation) {
            bool written = false;
            const Next next = Write(L"0:", TextKind::SlideReport, &written);
            if (written) {
                // The next presentation, whatever its name, gets a fresh title list.
                name_.clear();
                reportedName_.clear();
            }
            return next;
        }
        GiveSlotBack();
        return Next::Go;
    } catch (const PptError&) {
        // The connection itself failed (PowerPoint quit, for instance).
        return ReportWithoutNotesOrGiveBack(positionKnown, slide);
    }
}

}  // namespace

void WakeCaptureAfterKeyCommand(PluginState& state) {
    state.keyCommandAt = ::GetTickCount64();
    state.keyCommandSent = 1;
    ::SetEvent(state.captureEvent.get());
}

DWORD RunCapture(PluginState& state, const StopFlag& stop, HANDLE endedInOrder) {
    state.lastSlide = 0;
    InstallCaptureHooks(state);
    bool reached = false;
    {
        // Declared before the session, so the references go before OLE does.
        OleUse ole;
        const RetriesEndWith retries(stop.event());
        CaptureSession session(state, stop);
        // The hooks stay until "<NOPPT>" or the library goes.
        reached = session.ConnectWhenReachable();
        try {
            if (reached) session.Run();
        } catch (...) {
            // Out of memory, most likely: end in order all the same.
        }
        session.ReleasePowerPoint();
    }
    if (endedInOrder) ::SetEvent(endedInOrder);
    return reached ? 1 : 0;
}

}  // namespace telora
