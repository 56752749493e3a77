// What an idle Telora costs, and whether it stays the same size: Telora.exe
// with a handset on a cable, the plug-in bound and a show followed, left
// alone for a while (processor time of Telora and of its wineserver,
// resident memory); then many "<PPT>"/"<NOPPT>" pairs and many listings,
// with memory and handles looked at before and after. Judges nothing.
//
//   BenchIdleCost [--idle-seconds N] [--cycles N]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

int Fail(const wchar_t* what) { return bench::Fail(L"BenchIdleCost", what); }

struct Footprint {
    double residentMb = 0;
    ProcessCounts counts;
};

Footprint FootprintOf(const UnixProcess& unixSide, DWORD processId) { return {unixSide.ResidentMb(), CountsOf(processId)}; }

void Print(const wchar_t* when, const Footprint& f) {
    std::wprintf(L"  %-30ls resident %.1f MB  handles %lu  threads %lu\n", when, f.residentMb, f.counts.handles,
                 f.counts.threads);
}

bool IsText(const HostMessage& message, const wchar_t* text) {
    return message.kind == HostMessageKind::Text && message.text == text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int idleSeconds = PositiveOption(argc, argv, L"--idle-seconds", 60);
    const int cycles = PositiveOption(argc, argv, L"--cycles", 1000);

    pptstub::StandInSession powerPoint(L"telora-bench-idle");
    if (!powerPoint.Register()) return Fail(L"cannot register POWERPNT.EXE");
    const std::wstring deckPath =
        powerPoint.WriteDeck(L"Idle.ppt", "slide\ntitle: One\nnotes: n1\nslide\ntitle: Two\nnotes: n2\n");
    if (deckPath.empty() || !powerPoint.LaunchWith(deckPath)) return Fail(L"POWERPNT.EXE did not start");
    if (!powerPoint.client().StartShow(1)) return Fail(L"no show");

    // What the wineserver costs without Telora (the bed's own programs and
    // the stand-in showing), over the same time: its share for Telora is what
    // comes on top of it.
    const UnixProcess wineServer("wineserver");
    const double baselineStart = wineServer.CpuMs();
    ::Sleep(static_cast<DWORD>(idleSeconds) * 1000);
    const double serverBaseline = wineServer.found() ? wineServer.CpuMs() - baselineStart : 0;

    // A small share for the listings.
    const std::wstring share = powerPoint.folder();
    TeloraOnCable link;
    const std::wstring error = link.Start(L" --share \"" + share + L"\"", {L"ESF"});
    if (!error.empty()) return Fail(error.c_str());
    const UnixProcess teloraUnix("Telora.exe");
    if (!teloraUnix.found()) return Fail(L"cannot find Telora.exe among the Unix processes");
    const DWORD pid = link.telora.id();
    HandsetPort& handset = link.handset;
    const auto send = [&](const std::wstring& command) { link.Send(command); };
    send(L"LIB:TeloraDll.dll,ZEDU_DIVERIZERAZEVAZ");
    send(L"CURRENTWINDOW:PP11FRAMECLASS");
    send(L"<PPT>");
    handset.CollectUntilQuiet(2000, kWaitMs);

    const Footprint before = FootprintOf(teloraUnix, pid);
    const double teloraStart = teloraUnix.CpuMs();
    const double serverStart = wineServer.CpuMs();
    ::Sleep(static_cast<DWORD>(idleSeconds) * 1000);
    const double teloraIdle = teloraUnix.CpuMs() - teloraStart;
    const double serverIdle = wineServer.found() ? wineServer.CpuMs() - serverStart : 0;
    const Footprint idle = FootprintOf(teloraUnix, pid);
    const double span = idleSeconds * 1000.0;

    std::wprintf(L"BenchIdleCost: Telora.exe idle %d s with the link up, the plug-in bound and a show followed\n",
                 idleSeconds);
    const double serverForTelora = std::max(serverIdle - serverBaseline, 0.0);
    std::wprintf(L"  processor: Telora %.3f %%  wineserver %.3f %% (%.3f %% without Telora)  "
                 L"together %.3f %% of a core%ls\n",
                 100.0 * teloraIdle / span, 100.0 * serverIdle / span, 100.0 * serverBaseline / span,
                 100.0 * (teloraIdle + serverForTelora) / span, wineServer.found() ? L"" : L" (wineserver not found)");
    Print(L"at the start of the idle time", before);
    Print(L"at its end", idle);

    // The channel opened and closed, the capture started and stopped, over
    // and over. PowerPoint is shut first: a "<NOPPT>" would close it anyway.
    send(L"<NOPPT>");
    powerPoint.Shutdown();
    pptstub::UnregisterStub();
    handset.CollectUntilQuiet(1000, kWaitMs);
    const Footprint beforePairs = FootprintOf(teloraUnix, pid);
    for (int i = 0; i < cycles; ++i) {
        handset.SendCommand(L"<PPT>");
        ::Sleep(15);
        handset.SendCommand(L"<NOPPT>");
        ::Sleep(15);
    }
    handset.SendCommand(L"CURRENTWINDOW:");
    const bool pairsAnswered = handset.WaitFor([](const HostMessage& m) { return m.text.rfind(L"CURRENTWINDOW:", 0) == 0; },
                                               kWaitMs).has_value();
    handset.CollectUntilQuiet(1000, kWaitMs);
    const Footprint afterPairs = FootprintOf(teloraUnix, pid);

    // Listings ended early with "KEMUSTOP", as a handset does.
    int listings = 0;
    for (int i = 0; i < cycles; ++i) {
        handset.SendCommand(L"TYPE:.PPT;");
        if (!handset.WaitFor([](const HostMessage& m) { return m.text.rfind(L"SHAREPATH:", 0) == 0; }, kWaitMs)) break;
        handset.SendCommand(L"KEMUSTOP");
        if (!handset.WaitFor([](const HostMessage& m) { return IsText(m, L"FILEPATH:END"); }, kWaitMs)) break;
        ++listings;
    }
    handset.CollectUntilQuiet(1500, kWaitMs);
    const Footprint afterListings = FootprintOf(teloraUnix, pid);

    std::wprintf(L"  %d \"<PPT>\"/\"<NOPPT>\" pairs%ls, then %d listings stopped with KEMUSTOP:\n", cycles,
                 pairsAnswered ? L"" : L" (NO ANSWER AFTERWARDS)", listings);
    Print(L"before the pairs", beforePairs);
    Print(L"after the pairs", afterPairs);
    Print(L"after the listings", afterListings);

    const bool closed = link.Close();
    if (!closed) std::wprintf(L"  Telora.exe did not exit after WM_CLOSE\n");
    return closed && pairsAnswered && listings == cycles ? 0 : 1;
}
