#include "plugin/CaptureThread.h"

#include <algorithm>
#include <optional>
#include <string>

#include "plugin/CommandText.h"
#include "plugin/InputHooks.h"
#include "plugin/PluginState.h"
#include "plugin/PptAutomation.h"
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
// The pauses look at captureStop this often, so a stop never waits for one.
constexpr DWORD kPauseSliceMs = 20;

// The index of the notes body among the shapes of a notes page.
constexpr int kNotesBodyShape = 2;

enum class TextKind { TitleList, SlideReport };
enum class Next { Go, End };

VARIANT IndexVariant(int index) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = index;
    return v;
}

bool ShowIsRunning() { return ::FindWindowW(kShowClass, nullptr) != nullptr; }

// One run of the thread: its own PowerPoint connection and what it last told
// the handset.
class CaptureSession {
public:
    explicit CaptureSession(PluginState& state) : state_(state) {}

    bool Connect() { return ConnectPowerPoint(application_) != 0; }
    // Returns when the thread is to end.
    void Run();
    void ReleasePowerPoint() { application_.Release(); }

private:
    bool Stopping() const { return state_.captureStop.load() != 0; }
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
    void AskAgainIfRenamed(const PptObject& presentation) const;
    Next ReportUnlessUnchanged(const PptObject& presentation, const PptObject& slides, int slide, bool nothingNew);
    Next ReportWithoutNotesOrGiveBack(bool positionKnown, int slide);

    Next ShowPass();
    Next EditPass();

    PluginState& state_;
    PptObject application_;
    std::wstring name_;          // presentation of the last title list
    std::wstring reportedName_;  // name_ at the last slide report
    int count_ = 0;
    std::wstring slideText_;
};

void CaptureSession::Run() {
    if (WaitUntilOpened() == Next::End) return;
    if (!TakeSlot()) return;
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
    slides.Release();

    for (;;) {
        const HANDLE capture = state_.captureEvent.get();
        if (!state_.writeEvent || !state_.readEvent || Stopping()) return;
        if (::WaitForSingleObject(capture, INFINITE) != WAIT_OBJECT_0) return;
        if (Stopping()) return;
        ::ResetEvent(capture);
        if ((ShowIsRunning() ? ShowPass() : EditPass()) == Next::End) return;
    }
}

Next CaptureSession::WaitUntilOpened() {
    // The stop command does not signal "PPTOPENED", but it does signal
    // "PPTCAPTURE": waiting on both lets a stop end the thread in order
    // instead of having it terminated.
    const HANDLE opened = state_.openedEvent.get();
    const HANDLE capture = state_.captureEvent.get();
    const HANDLE waits[] = {opened, capture};
    for (;;) {
        const DWORD woken = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0) {
            ::ResetEvent(opened);
            return Stopping() ? Next::End : Next::Go;
        }
        if (woken != WAIT_OBJECT_0 + 1) return Next::End;
        // Reset before looking at the flag: a stop that comes after the look
        // signals again and ends the next wait.
        ::ResetEvent(capture);
        if (Stopping()) return Next::End;
    }
}

bool CaptureSession::TakeSlot() {
    const HANDLE write = state_.writeEvent.get();
    if (::WaitForSingleObject(write, INFINITE) != WAIT_OBJECT_0) return false;
    if (Stopping()) return false;
    ::ResetEvent(write);
    return true;
}

Next CaptureSession::Pause(DWORD milliseconds) const {
    for (DWORD slept = 0; slept < milliseconds; slept += kPauseSliceMs) {
        if (Stopping()) return Next::End;
        ::Sleep(std::min(kPauseSliceMs, milliseconds - slept));
    }
    return Stopping() ? Next::End : Next::Go;
}

Next CaptureSession::Write(const std::wstring& text, TextKind kind, bool* written) {
    if (written) *written = false;
    void* view = state_.channelView.get();
    if (!view) {
        GiveSlotBack();
        // The report that follows a title list is asked for all the same.
        if (kind == TextKind::TitleList) AskForAnotherPass();
        return Next::Go;
    }
    // Whatever is put into the area after "<NOPPT>" would reach the handset
    // after it stopped listening.
    if (Stopping()) {
        GiveSlotBack();
        return Next::End;
    }
    PutTextInArea(view, text);
    ::SetEvent(state_.readEvent.get());
    if (written) *written = true;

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
            const VARIANT item = IndexVariant(index);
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
        const VARIANT item = IndexVariant(slide);
        const VARIANT body = IndexVariant(kNotesBodyShape);
        notes = slides.Item(item).NotesPage().ShowViewOrShapes().Item(body).TextFrame().ViewOrTextRange().Text();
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

Next CaptureSession::ShowPass() {
    if (!TakeSlot()) return Next::End;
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
        slide = view.CurrentShowPosition();
        positionKnown = true;
        const int slideCount = slides.Count();
        // Past the last slide: the end-of-show screen. Coming back reports
        // the last slide again.
        if (slide > slideCount) state_.lastSlide = 0;
        const bool nothingNew = slide == state_.lastSlide.load() || slide < 1 || slide > slideCount;
        return ReportUnlessUnchanged(presentation, slides, slide, nothingNew);
    } catch (const PptError&) {
        return ReportWithoutNotesOrGiveBack(positionKnown, slide);
    }
}

Next CaptureSession::EditPass() {
    if (!TakeSlot()) return Next::End;
    bool positionKnown = false;
    int slide = 0;
    try {
        const PptObject presentation = application_.ActivePresentation();
        bool announced = false;
        const Next next = AnnounceIfNew(presentation, announced);
        if (announced) return next;
        const PptObject slides = presentation.Slides();
        slide = application_.Windows().Item(1).ViewOrTextRange().SlideOrTitle().SlideIndex();
        positionKnown = true;
        return ReportUnlessUnchanged(presentation, slides, slide, slide == state_.lastSlide.load());
    } catch (const AutomationException& error) {
        if (positionKnown) return ReportWithoutNotesOrGiveBack(true, slide);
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

DWORD WINAPI CaptureThread(void*) {
    PluginState& state = Plugin();
    state.lastSlide = 0;
    InstallCaptureHooks(state);

    // Declared before the session, so the references go before OLE does.
    OleUse ole;
    CaptureSession session(state);
    // The hooks stay until "<NOPPT>" or the library goes.
    if (!session.Connect()) return 0;
    try {
        session.Run();
    } catch (...) {
        // Out of memory, most likely: end in order all the same.
    }
    if (const HANDLE exitEvent = state.exitEvent.get()) ::SetEvent(exitEvent);
    session.ReleasePowerPoint();
    return 1;
}

}  // namespace telora
