// How long the port search takes to find the handset, and what the change
// waits of the connection control cost. On the bed's search cables, with the
// Bluetooth stack's registry entries written here as the stack writes them
// (and removed again). Prints the figures; judges nothing.
//
//   BenchPortSearch [--runs N]
//
// Search: the handset sits on the last candidate and greets once every
// probe has opened its port; a run ends when connectedPort is set. N = 1, 8,
// 64 and 70 candidates, with the stack (its Bluetooth ports) and without it
// (COM1 up to COM N). Beside it the floor: one read cycle of a single probe
// that hears the greeting.
// Change waits: the time from another process's registry write to the
// return of the wait, for a changed value and for a key that appears; and the
// processor time of a wait on a missing key over 10 s.
//
// The other process of the change waits is this program:
//   BenchPortSearch --write-stack-count N
// writes the stack enumerator's "Count" and prints the performance counter
// taken just before the write.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/Handles.h"
#include "common/Worker.h"
#include "host/link/BluetoothRegistry.h"
#include "host/link/RegistryWatch.h"
#include "host/link/PortSearch.h"
#include "host/link/SerialLink.h"
#include "tests/support/SearchBed.h"
#include "tools/handset/HandsetPort.h"
#include "tools/process/ChildProcess.h"

using namespace telora;
using telora::handset::HandsetPort;
using telora::tests::BluetoothRegistryBed;
using telora::tests::ComPair;

namespace {

constexpr DWORD kOutcomeLimitMs = 20000;
constexpr DWORD kIdleWatchMs = 10000;
constexpr int kChangeRounds = 20;

double NowMs() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return 1000.0 * static_cast<double>(now.QuadPart) / frequency;
}

// Nearest-rank percentile.
double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::max<size_t>(rank, 1) - 1];
}

double Max(const std::vector<double>& values) {
    return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
}

bool WaitUntil(const std::function<bool()>& condition, DWORD limitMs) {
    const ULONGLONG deadline = ::GetTickCount64() + limitMs;
    while (!condition()) {
        if (::GetTickCount64() > deadline) return false;
        ::Sleep(1);
    }
    return true;
}

struct SearchTimes {
    std::vector<double> fromStart;
    std::vector<double> fromGreeting;
    int failed = 0;
};

// One search with the handset on `handsetCable`; the candidates are already
// in the registry.
void RunSearch(const ComPair& handsetCable, unsigned expectedCandidates, SearchTimes& times) {
    std::atomic<LONG> stack{0};
    PortSearch portSearch;
    ReadBluetoothSetup(stack, portSearch.candidates);
    HandsetPort handset;
    if (portSearch.candidates.count() != expectedCandidates || !handset.Open(handsetCable.b)) {
        ++times.failed;
        return;
    }
    handset.CollectFor(100);

    SearchOutcome outcome;
    std::atomic<int> foundPort{0};
    std::atomic<bool> ended{false};
    Worker search;
    const double started = NowMs();
    search.Start([&](const StopFlag&) {
        outcome = portSearch.SearchPorts(stack.load() == 1);
        foundPort.store(outcome.port ? outcome.port->number() : 0);
        ended.store(true);
        return static_cast<DWORD>(outcome.result);
    });
    const bool opened = WaitUntil(
        [&] { return portSearch.counts().openPorts >= static_cast<LONG>(expectedCandidates); }, kOutcomeLimitMs);
    const double greeted = NowMs();
    handset.SendCommand(L"KEMUTEST");
    const bool found = opened && WaitUntil([&] { return ended.load(); }, kOutcomeLimitMs);
    const double connected = NowMs();
    if (!found) {
        portSearch.Abandon();
        ++times.failed;
    } else if (foundPort.load() != handsetCable.a) {
        ++times.failed;
    } else {
        times.fromStart.push_back(connected - started);
        times.fromGreeting.push_back(connected - greeted);
    }
    search.Join();
    handset.CollectFor(100);
    portSearch.EndAll(DisconnectPace::kAtExit);
}

// The floor: one probe's read cycle that hears a greeting, from the greeting
// to the end of the read.
std::vector<double> MeasureReadCycle(const ComPair& cable, int runs) {
    std::vector<double> cycles;
    HandsetPort handset;
    if (!handset.Open(cable.b)) return cycles;
    for (int run = 0; run < runs; ++run) {
        HANDLE port = INVALID_HANDLE_VALUE;
        if (SerialLink::OpenPort(PortPath(cable.a).c_str(), &port) != kPortOpened) break;
        wchar_t buffer[101] = {};
        const double greeted = NowMs();
        handset.SendCommand(L"KEMUTEST");
        SerialLink::ReadFromPort(port, buffer, 100);
        cycles.push_back(NowMs() - greeted);
        SerialLink::ClosePort(port);
    }
    return cycles;
}

const ComPair* CableWithHostEnd(const std::vector<ComPair>& cables, int port) {
    for (const ComPair& cable : cables) {
        if (cable.a == port) return &cable;
    }
    return nullptr;
}

void BenchSearches(const std::vector<ComPair>& cables, int runs) {
    const std::vector<double> floor = MeasureReadCycle(cables.front(), runs);
    std::wprintf(L"Port search, handset on the last candidate, %d runs per row (ms; goal: within 1700)\n", runs);
    std::wprintf(L"  %-8ls %3ls | %8ls %8ls | %8ls %8ls | %8ls %8ls\n", L"mode", L"N", L"greet-p50", L"greet-max",
                 L"start-p50", L"start-max", L"floor-p50", L"floor-max");
    for (const bool stack : {true, false}) {
        for (const unsigned n : {1u, 8u, 64u, 70u}) {
            SearchTimes times;
            for (int run = 0; run < runs; ++run) {
                BluetoothRegistryBed bed;
                const ComPair* handsetCable = nullptr;
                if (stack) {
                    if (n > cables.size()) break;
                    bed.SetStackCount(1);
                    for (unsigned i = 0; i < n; ++i) bed.AddBluetoothPort(cables[i].a);
                    handsetCable = &cables[n - 1];
                } else {
                    handsetCable = CableWithHostEnd(cables, static_cast<int>(n));
                    if (!handsetCable) break;
                    bed.AddDeviceMapValue(L"\\Device\\TeloraBenchSerial", L"COM" + std::to_wstring(n));
                }
                RunSearch(*handsetCable, n, times);
            }
            std::wprintf(L"  %-8ls %3u | %8.0f %8.0f | %8.0f %8.0f | %8.0f %8.0f", stack ? L"stack" : L"no stack", n,
                         Percentile(times.fromGreeting, 0.5), Max(times.fromGreeting),
                         Percentile(times.fromStart, 0.5), Max(times.fromStart), Percentile(floor, 0.5), Max(floor));
            if (times.failed) std::wprintf(L"  (%d runs failed)", times.failed);
            std::wprintf(L"\n");
        }
    }
}

// The other process: writes "Count" and reports when.
int WriteStackCount(DWORD count) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kBluetoothEnumKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS) {
        return 1;
    }
    UniqueRegKey owner(key);
    const double before = NowMs();
    if (::RegSetValueExW(key, L"Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count) !=
        ERROR_SUCCESS) {
        return 1;
    }
    std::printf("%.3f\n", before);
    return 0;
}

// The time at which another run of this program wrote "Count"; NAN on failure.
double WriteStackCountFromAnotherProcess(DWORD count) {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    ChildProcess::Options options;
    options.outputFile = std::wstring(temp) + L"bench-port-search-" + std::to_wstring(::GetCurrentProcessId()) + L".txt";
    {
        ChildProcess child;
        DWORD exitCode = 1;
        if (!child.Start(L"\"" + std::wstring(self) + L"\" --write-stack-count " + std::to_wstring(count), options) ||
            !child.WaitForExit(kOutcomeLimitMs, &exitCode) || exitCode != 0) {
            return NAN;
        }
    }
    double written = NAN;
    if (FILE* file = _wfopen(options.outputFile.c_str(), L"r")) {
        if (std::fscanf(file, "%lf", &written) != 1) written = NAN;
        std::fclose(file);
    }
    ::DeleteFileW(options.outputFile.c_str());
    return written;
}

// From another process's write to the return of the wait, for `rounds` writes.
std::vector<double> MeasureChangeLatency(bool keyExists) {
    std::vector<double> latencies;
    for (int round = 0; round < kChangeRounds; ++round) {
        BluetoothRegistryBed bed;
        if (keyExists) bed.SetStackCount(0);
        std::atomic<LONG> stack{0};
        WatchSlot slot;
        double returned = NAN;
        Worker waiting;
        waiting.Start([&](const StopFlag&) -> DWORD {
            WatchBluetoothEnum(slot, stack);
            returned = NowMs();
            return 0;
        });
        // Let the wait arm itself.
        ::Sleep(200);
        const double written = WriteStackCountFromAnotherProcess(1);
        if (!waiting.WaitForEnd(kOutcomeLimitMs)) slot.Release();
        waiting.Join();
        if (!std::isnan(written) && !std::isnan(returned) && stack.load() == 1) {
            latencies.push_back(returned - written);
        }
    }
    return latencies;
}

ULONGLONG CpuMs(HANDLE thread) {
    FILETIME created, exited, kernel, user;
    if (!::GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
    const auto ms = [](const FILETIME& t) {
        return ((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000;
    };
    return ms(kernel) + ms(user);
}

void BenchChangeWaits() {
    const std::vector<double> changed = MeasureChangeLatency(true);
    const std::vector<double> appeared = MeasureChangeLatency(false);
    std::wprintf(L"Change wait, another process writes the stack's count (%d rounds; ms; goal: within 100)\n",
                 kChangeRounds);
    std::wprintf(L"  value changed:  p50 %.1f  max %.1f  (%zu returned)\n", Percentile(changed, 0.5), Max(changed),
                 changed.size());
    std::wprintf(L"  key appeared:   p50 %.1f  max %.1f  (%zu returned)\n", Percentile(appeared, 0.5),
                 Max(appeared), appeared.size());

    BluetoothRegistryBed bed;
    std::atomic<LONG> stack{0};
    WatchSlot slot;
    Worker waiting;
    waiting.Start([&](const StopFlag&) { return static_cast<DWORD>(WatchBluetoothEnum(slot, stack)); });
    ::Sleep(kIdleWatchMs);
    const ULONGLONG cpu = CpuMs(waiting.thread());
    const bool stillWaiting = !waiting.WaitForEnd(0);
    slot.Release();
    waiting.Join();
    std::wprintf(L"Idle wait on a missing key over %lu s: %llu ms of processor time%ls\n", kIdleWatchMs / 1000, cpu,
                 stillWaiting ? L"" : L" (it returned early)");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wstring(argv[1]) == L"--write-stack-count") {
        return WriteStackCount(static_cast<DWORD>(_wtoi(argv[2])));
    }
    int runs = 5;
    if (argc == 3 && std::wstring(argv[1]) == L"--runs") runs = std::max(1, _wtoi(argv[2]));
    const std::vector<ComPair> cables = telora::tests::SearchComPairs();
    if (cables.size() < 70) {
        std::fwprintf(stderr, L"BenchPortSearch: TELORA_SEARCH_PAIRS names %zu cables, 70 wanted\n", cables.size());
        return 2;
    }
    BenchSearches(cables, runs);
    BenchChangeWaits();
    return 0;
}
