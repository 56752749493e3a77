// The capture thread while the mouse never stops: TeloraDll.dll in this
// process with its capture following a show of the PowerPoint stand-in, and
// "PPTCAPTURE" signalled about a thousand times a second, as the mouse hook
// signals it on every mouse message. Counts the looks the thread takes and
// the automation calls PowerPoint's window thread serves meanwhile, and how
// long a slide change made in the middle of it takes to be reported.
// Judges nothing.
//
//   BenchMouseStorm [--seconds N] [--changes N]
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/BenchTelora.h"
#include "tests/support/HostSideChannel.h"
#include "tools/pptstub/StandInSession.h"

using namespace telora;
using namespace telora::bench;

namespace {

int Fail(const wchar_t* what) { return bench::Fail(L"BenchMouseStorm", what); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int seconds = PositiveOption(argc, argv, L"--seconds", 10);
    const int changes = PositiveOption(argc, argv, L"--changes", 20);

    pptstub::StandInSession powerPoint(L"telora-bench-storm");
    if (!powerPoint.Register()) return Fail(L"cannot register POWERPNT.EXE");
    std::string deck;
    for (int slide = 1; slide <= 8; ++slide) {
        deck += "slide\ntitle: Slide " + std::to_string(slide) + "\nnotes: notes " + std::to_string(slide) + "\n";
    }
    const std::wstring deckPath = powerPoint.WriteDeck(L"Storm.ppt", deck);
    if (deckPath.empty() || !powerPoint.LaunchWith(deckPath)) return Fail(L"POWERPNT.EXE did not start");
    const pptstub::PptStubClient& stub = powerPoint.client();
    if (!stub.StartShow(1)) return Fail(L"no show");

    tests::HostSideChannel channel;
    InProcessPlugin plugin;
    if (!channel.ready() || !plugin.loaded()) return Fail(L"no channel or no plug-in");
    if (plugin.Call(L"<PPT>") != 1 || plugin.Call(L"CURRENTWINDOW:PP11FRAMECLASS") != 1) {
        return Fail(L"the capture did not start");
    }
    // The host's relay: takes every text and notes when it came.
    std::atomic<bool> relaying{true};
    std::atomic<int> lastSlide{0};
    std::atomic<LONGLONG> lastReportAt{0};
    std::thread relay([&] {
        while (relaying) {
            const auto text = channel.Take(100);
            if (!text) continue;
            const int slide = _wtoi(text->c_str());
            if (slide > 0) {
                lastReportAt = Now();
                lastSlide = slide;
            }
        }
    });
    ::Sleep(3000);  // the title list, its report and their pauses

    std::atomic<bool> storming{true};
    std::atomic<long> signals{0};
    std::thread storm([&] {
        const UniqueHandle capture(::OpenEventW(EVENT_MODIFY_STATE, FALSE, L"PPTCAPTURE"));
        while (storming) {
            ::SetEvent(capture.get());
            ++signals;
            ::Sleep(1);
        }
    });

    // Nothing changes: how often does the thread look, and what does it cost?
    const auto before = stub.Status();
    const long signalsBefore = signals;
    ::Sleep(static_cast<DWORD>(seconds) * 1000);
    const auto after = stub.Status();
    const long signalled = signals - signalsBefore;

    // Slides changed in the middle of it.
    std::vector<double> reportMs;
    int lost = 0;
    for (int i = 0; i < changes; ++i) {
        const int slide = 2 + i % 6;
        const int previous = lastSlide;
        const int target = slide == previous ? slide + 1 : slide;
        const LONGLONG start = Now();
        if (!stub.StartShow(target)) continue;
        const ULONGLONG deadline = ::GetTickCount64() + 5000;
        while (lastSlide != target && ::GetTickCount64() < deadline) ::Sleep(1);
        if (lastSlide == target) {
            reportMs.push_back(Milliseconds(lastReportAt - start));
        } else {
            ++lost;
        }
        ::Sleep(300);
    }
    storming = false;
    storm.join();
    relaying = false;
    relay.join();
    plugin.Call(kClosingNoPpt);
    powerPoint.Shutdown();

    if (!before || !after) return Fail(L"the stand-in did not answer");
    const double span = seconds;
    const Spread reports = SpreadOf(reportMs);
    std::wprintf(L"BenchMouseStorm: %.0f mouse signals a second for %d s over a running show\n", signalled / span,
                 seconds);
    std::wprintf(L"  looks %.1f /s  automation calls %.1f /s\n",
                 (after->activePresentationReads - before->activePresentationReads) / span,
                 (after->automationCalls - before->automationCalls) / span);
    std::wprintf(L"  slide changed during the storm, until reported: %zu  p50 %.1f ms  p99 %.1f ms  max %.1f ms\n",
                 reports.count, reports.p50, reports.p99, reports.max);
    if (lost) std::wprintf(L"  LOST %d slide changes\n", lost);
    return lost == 0 ? 0 : 1;
}
