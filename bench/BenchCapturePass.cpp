// Cost of a capture pass that finds nothing new. The mouse hook wakes the
// capture thread on every mouse message, so almost every pass sees the same
// slide of the same presentation and must give the slide-text area back
// without writing. This program loads TeloraDll.dll, plays the host's end of
// the slide-text channel, lets the thread announce a small deck in the
// PowerPoint stand-in, and then wakes it over and over: first during a
// running show, then in the edit view. Prints the distribution; judges no
// time, only whether anything was written.
//
//   BenchCapturePass [--passes N]
//
// The thread resets "PPTCAPTURE" each time it comes back to its wait, which
// is after the previous pass ended. Signalling the event and watching for
// the reset therefore marks pass boundaries: the interval between two
// consecutive resets is one pass.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/Handles.h"
#include "tests/support/HostSideChannel.h"
#include "common/PluginContract.h"
#include "common/WideText.h"
#include "tools/pptstub/StandInSession.h"

using telora::UniqueHandle;
using telora::UniqueLibrary;
using telora::UniqueView;
using telora::pptstub::PptStubClient;
using telora::pptstub::StandInSession;
using telora::pptstub::StubStatus;

namespace {

// The first title list comes only after the stand-in answered automation and
// the thread read every title.
constexpr DWORD kFirstTextWaitMs = 15000;
// Longer than the thread's pause after a title list (1 s), so a quiet
// channel means the thread has nothing more to say.
constexpr DWORD kQuietMs = 1500;
// A pass that does not end within this time is stuck (for instance waiting
// for an area that this side never gives back after an unexpected write).
constexpr DWORD kPassTimeoutMs = 5000;

constexpr char kDeck[] =
    "slide\ntitle: Welcome\nnotes: Good morning\nnotes: and thanks for coming\n"
    "slide\ntitle: Numbers\nnotes: The quarter in three charts\n"
    "slide\ntitle: Questions\nno-notes-shape\n";

struct Options {
    int passes = 300;
};

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const wchar_t* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == L"--passes" && value && (options.passes = _wtoi(value)) > 0) {
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

std::wstring BesideThisProgram(const wchar_t* fileName) {
    wchar_t path[MAX_PATH * 4] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    std::wstring folder(path, length);
    folder.erase(folder.find_last_of(L"\\/") + 1);
    return folder + fileName;
}

using HostChannel = telora::tests::HostSideChannel;

// TeloraDll.dll in this process, as the host binds it. A started capture is
// stopped before the module goes.
class Plugin {
public:
    Plugin() : module_(::LoadLibraryW(BesideThisProgram(telora::kPluginFileName).c_str())) {
        // Through void*: GetProcAddress's type says nothing about the real signature.
        if (module_) {
            entry_ = reinterpret_cast<telora::PluginDispatchFn>(
                reinterpret_cast<void*>(::GetProcAddress(module_.get(), telora::kPluginExportName)));
        }
    }
    ~Plugin() {
        if (started_) Call(L"<NOPPT>");
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool loaded() const { return entry_ != nullptr; }

    int Call(const std::wstring& text) {
        if (telora::Contains(text.c_str(), L"<PPT>")) started_ = true;
        if (telora::Contains(text.c_str(), telora::kClosingNoPpt)) started_ = false;
        return entry_(text.c_str(), static_cast<int>((text.size() + 1) * sizeof(wchar_t)));
    }

private:
    UniqueLibrary module_;
    telora::PluginDispatchFn entry_ = nullptr;
    bool started_ = false;
};

double Milliseconds(LONGLONG ticks) {
    static const double perMs = [] {
        LARGE_INTEGER frequency;
        ::QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart) / 1000.0;
    }();
    return static_cast<double>(ticks) / perMs;
}

LONGLONG Now() {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// Nearest-rank percentile of sorted values.
double Percentile(const std::vector<double>& sorted, double fraction) {
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::max<std::size_t>(rank, 1) - 1];
}

// Wakes the thread and relays what it says until it has been quiet for a
// while; returns the texts.
std::vector<std::wstring> WakeAndRelayUntilQuiet(HANDLE capture, HostChannel& channel) {
    ::SetEvent(capture);
    std::vector<std::wstring> texts;
    while (auto text = channel.Take(kQuietMs)) texts.push_back(*text);
    return texts;
}

// Spins until the thread has reset the event, yielding the processor between
// looks so the thread and the stand-in are not starved. The time of the
// reset as seen here, or nothing when the thread did not come back in time.
std::optional<LONGLONG> WaitForReset(HANDLE capture) {
    const ULONGLONG deadline = ::GetTickCount64() + kPassTimeoutMs;
    for (;;) {
        if (::WaitForSingleObject(capture, 0) == WAIT_TIMEOUT) return Now();
        if (::GetTickCount64() >= deadline) return std::nullopt;
        ::SwitchToThread();
    }
}

// The text as one line: paragraph breaks shown as \r, long texts cut.
std::wstring Printable(const std::wstring& text) {
    std::wstring line;
    for (wchar_t unit : text.substr(0, 80)) line += unit == L'\r' ? std::wstring(L"\\r") : std::wstring(1, unit);
    return text.size() > 80 ? line + L"..." : line;
}

void PrintText(const wchar_t* what, const std::wstring& text) {
    std::wprintf(L"  %ls: \"%ls\"\n", what, Printable(text).c_str());
}

struct PassRun {
    std::vector<double> milliseconds;
    int firstWritingPass = 0;  // the pass during which a text was first seen; 0: none
    bool stuck = false;
    std::wstring written;
};

PassRun MeasurePasses(HANDLE capture, HostChannel& channel, int passes) {
    PassRun run;
    ::SetEvent(capture);
    auto previous = WaitForReset(capture);
    if (!previous) {
        run.stuck = true;
        return run;
    }
    for (int pass = 1; pass <= passes; ++pass) {
        ::SetEvent(capture);
        // Looked at while the next pass runs: set now means a pass that
        // already ended wrote a text.
        if (run.firstWritingPass == 0 && channel.WaitForText(0)) run.firstWritingPass = pass;
        const auto reset = WaitForReset(capture);
        if (!reset) {
            run.stuck = true;
            break;
        }
        run.milliseconds.push_back(Milliseconds(*reset - *previous));
        previous = reset;
    }
    // The pass that the last reset began runs on unmeasured; it may write too.
    if (run.firstWritingPass == 0 && !run.stuck && channel.WaitForText(kQuietMs)) run.firstWritingPass = passes + 1;
    run.written = channel.AreaText();
    return run;
}

bool Report(const wchar_t* view, int passes, const PassRun& run) {
    std::wprintf(L"  %ls: %d no-change passes\n", view, passes);
    if (!run.milliseconds.empty()) {
        std::vector<double> sorted = run.milliseconds;
        std::sort(sorted.begin(), sorted.end());
        double total = 0;
        for (double ms : sorted) total += ms;
        std::wprintf(L"    measured %zu  p50 %.2f ms  p99 %.2f ms  max %.2f ms  mean %.2f ms  %.0f passes/s\n",
                     sorted.size(), Percentile(sorted, 0.50), Percentile(sorted, 0.99), sorted.back(),
                     total / static_cast<double>(sorted.size()), 1000.0 * static_cast<double>(sorted.size()) / total);
    }
    if (run.stuck) std::wprintf(L"    a pass did not end within %lu ms\n", kPassTimeoutMs);
    const bool nothingWritten = run.firstWritingPass == 0 && run.written.empty();
    if (nothingWritten) {
        std::wprintf(L"    written: nothing (read event never set, area untouched)\n");
    } else {
        std::wprintf(L"    WRITTEN: read event seen set at pass %d, area \"%ls\"\n", run.firstWritingPass,
                     Printable(run.written).c_str());
    }
    return nothingWritten && !run.stuck && static_cast<int>(run.milliseconds.size()) == passes;
}

int Fail(const wchar_t* what) {
    std::fwprintf(stderr, L"BenchCapturePass: %ls\n", what);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fwprintf(stderr, L"usage: BenchCapturePass [--passes N]\n");
        return 2;
    }

    // Registered for this run only; it never outlives the run.
    StandInSession standIn(L"telora-bench-capture");
    if (!standIn.Register()) return Fail(L"cannot register POWERPNT.EXE");
    const std::wstring deck = standIn.WriteDeck(L"Quarterly.ppt", kDeck);
    if (deck.empty()) return Fail(L"cannot write the deck file");
    const PptStubClient& stub = standIn.client();
    if (!standIn.LaunchWith(deck)) return Fail(L"POWERPNT.EXE did not start with the deck");
    if (!stub.StartShow(1)) return Fail(L"the stand-in did not start the show");
    if (!stub.WaitForStatus([](const StubStatus& s) { return s.showRunning && s.showPosition == 1; }, 5000)) {
        return Fail(L"the show is not on its first slide");
    }

    HostChannel channel;
    if (!channel.ready()) return Fail(L"cannot create the slide-text channel");
    Plugin plugin;
    if (!plugin.loaded()) return Fail(L"cannot load TeloraDll.dll");
    if (plugin.Call(L"<PPT>") != 1) return Fail(L"<PPT> did not start the capture");
    if (plugin.Call(L"CURRENTWINDOW:PP11FRAMECLASS") != 1) return Fail(L"the plug-in does not see the stand-in");
    const UniqueHandle capture(::OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, L"PPTCAPTURE"));
    if (!capture) return Fail(L"cannot open PPTCAPTURE");

    const auto titles = channel.Take(kFirstTextWaitMs);
    if (!titles) return Fail(L"no title list");
    const auto report = channel.Take(kFirstTextWaitMs);
    if (!report) return Fail(L"no slide report");

    std::wprintf(L"BenchCapturePass: capture passes with nothing new (TeloraDll.dll in-process, POWERPNT.EXE stand-in)\n");
    PrintText(L"title list", *titles);
    PrintText(L"slide report", *report);
    for (const auto& text : WakeAndRelayUntilQuiet(capture.get(), channel)) PrintText(L"before the show passes", text);
    const PassRun show = MeasurePasses(capture.get(), channel, options.passes);
    bool sound = Report(L"slide show", options.passes, show);

    // A text that the show run left pending is relayed now, so the edit-view
    // run starts with a free area.
    while (channel.Take(0)) {
    }
    if (!stub.EndShow()) return Fail(L"the stand-in did not end the show");
    if (!stub.WaitForStatus([](const StubStatus& s) { return !s.showRunning; }, 5000)) {
        return Fail(L"the show did not end");
    }
    for (const auto& text : WakeAndRelayUntilQuiet(capture.get(), channel)) PrintText(L"after the show ended", text);
    const PassRun edit = MeasurePasses(capture.get(), channel, options.passes);
    sound = Report(L"edit view", options.passes, edit) && sound;

    const auto status = stub.Status();
    if (!status || status->active != L"Quarterly.ppt" || status->editSlide != 1) {
        std::wprintf(L"  the stand-in's state changed during the run\n");
        sound = false;
    }
    return sound ? 0 : 1;
}
