// A handset's key command until the whole report of the slide it brings has
// reached the handset: Telora.exe on one end of a cable with the plug-in
// bound, following a show of the PowerPoint stand-in, and this program as
// the handset pressing "next slide" over and over. The floor is the pause of
// 100 ms between a slide text's header and its payload. Judges nothing.
//
//   BenchKeyReport [--rounds N]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/BenchTelora.h"
#include "tools/pptstub/StandInSession.h"

using namespace telora;
using namespace telora::bench;
using handset::HandsetPort;
using handset::HostMessage;
using handset::HostMessageKind;

namespace {

constexpr DWORD kWaitMs = 15000;

int Fail(const wchar_t* what) { return bench::Fail(L"BenchKeyReport", what); }

bool IsReportOf(const HostMessage& message, int slide) {
    return message.kind == HostMessageKind::SlideText && message.text.rfind(std::to_wstring(slide) + L":", 0) == 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int rounds = PositiveOption(argc, argv, L"--rounds", 50);

    std::string deck;
    for (int slide = 1; slide <= rounds + 2; ++slide) {
        deck += "slide\ntitle: Slide " + std::to_string(slide) + "\nnotes: What to say on slide " +
                std::to_string(slide) + ", in a sentence or two of speaker notes.\n";
    }
    pptstub::StandInSession powerPoint(L"telora-bench-key");
    if (!powerPoint.Register()) return Fail(L"cannot register POWERPNT.EXE");
    const std::wstring deckPath = powerPoint.WriteDeck(L"Keys.ppt", deck);
    if (deckPath.empty() || !powerPoint.LaunchWith(deckPath)) return Fail(L"POWERPNT.EXE did not start with the deck");

    TeloraOnCable link;
    const std::wstring error = link.Start();
    if (!error.empty()) return Fail(error.c_str());
    HandsetPort& handset = link.handset;
    const auto send = [&](const std::wstring& command) { link.Send(command); };
    send(L"LIB:TeloraDll.dll,ZEDU_DIVERIZERAZEVAZ");
    send(L"CURRENTWINDOW:PP11FRAMECLASS");
    send(L"<PPT>");
    if (!handset.WaitFor([](const HostMessage& m) { return IsReportOf(m, 1); }, kWaitMs)) {
        return Fail(L"no report of the first slide");
    }
    send(L"PP11FRAMECLASS:0X74");
    if (!handset.WaitFor([](const HostMessage& m) { return IsReportOf(m, 1); }, kWaitMs)) {
        return Fail(L"no report when the show started");
    }
    handset.CollectUntilQuiet(1500, kWaitMs);

    std::vector<double> wholeMs;
    int missing = 0;
    for (int round = 0; round < rounds; ++round) {
        const int expected = round + 2;
        const LONGLONG start = Now();
        handset.SendCommand(L"PP11FRAMECLASS:0X27");
        const auto report = handset.WaitFor([&](const HostMessage& m) { return IsReportOf(m, expected); }, kWaitMs);
        const LONGLONG end = Now();
        if (!report) {
            ++missing;
            continue;
        }
        wholeMs.push_back(Milliseconds(end - start));
        // Spaced out like a presenter's presses, so each report stands alone.
        ::Sleep(300 + static_cast<DWORD>(std::rand() % 200));
        handset.CollectUntilQuiet(200, 2000);
    }
    send(L"<NOPPT>");
    const bool closed = link.Close();
    powerPoint.Shutdown();

    const Spread whole = SpreadOf(wholeMs);
    std::wprintf(L"BenchKeyReport: next slide from the handset until its whole report arrived (%d rounds)\n", rounds);
    std::wprintf(L"  reported %zu  p50 %.1f ms  p99 %.1f ms  max %.1f ms  (floor: 100 ms header-to-payload pause)\n",
                 whole.count, whole.p50, whole.p99, whole.max);
    if (missing) std::wprintf(L"  MISSING %d reports\n", missing);
    if (!closed) std::wprintf(L"  Telora.exe did not exit after WM_CLOSE\n");
    return missing == 0 && closed ? 0 : 1;
}
