// Round-trip time of the window query: Telora.exe on one end of a cable, this
// program as the handset on the other, "CURRENTWINDOW:" sent and its answer
// awaited, over and over. Prints the distribution; judges nothing.
//
//   BenchWindowQuery [--pair A:B] [--rounds N] [--pause-max MS] [--telora PATH]
//
// --pause-max: a random pause of 0 to MS milliseconds before each request, as
// a handset's requests come (back to back without it).
//
// The handset uses COM A and Telora.exe COM B; the default pair is the first
// of TELORA_COM_PAIRS.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/handset/HandsetPort.h"
#include "tools/handset/TeloraProcess.h"

using namespace telora::handset;

namespace {

struct Options {
    // Used when TELORA_COM_PAIRS is unset or unreadable and no --pair is given.
    int handsetPort = 11;
    int teloraPort = 12;
    int rounds = 200;
    int pauseMaxMs = 0;
    std::wstring telora = TeloraBesideThisProgram();
};

bool ParsePair(const wchar_t* text, Options& options) {
    int a = 0, b = 0;
    // Both numbers must be positive. For "11:12" the handset gets COM11 and Telora.exe gets COM12.
    if (!text || std::swscanf(text, L"%d:%d", &a, &b) != 2 || a <= 0 || b <= 0) return false;
    options.handsetPort = a;
    options.teloraPort = b;
    return true;
}

bool ParseOptions(int argc, wchar_t** argv, Options& options) {
    // The environment is read before the arguments, so --pair overrides it. sscanf reads only the
    // first "A:B" of the variable.
    if (const char* pairs = std::getenv("TELORA_COM_PAIRS")) {
        int a = 0, b = 0;
        if (std::sscanf(pairs, "%d:%d", &a, &b) == 2) {
            options.handsetPort = a;
            options.teloraPort = b;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        const wchar_t* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // Each flag consumes the next argument as its value; a missing or rejected value, or an
        // unknown flag, falls through to the final branch and makes the program print its usage
        // and exit with 2.
        if (arg == L"--pair" && ParsePair(value, options)) {
            ++i;
        } else if (arg == L"--rounds" && value && (options.rounds = _wtoi(value)) > 0) {
            ++i;
        } else if (arg == L"--pause-max" && value && (options.pauseMaxMs = _wtoi(value)) >= 0) {
            ++i;
        } else if (arg == L"--telora" && value) {
            options.telora = value;
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

// Nearest-rank percentile of sorted values.
double Percentile(const std::vector<double>& sorted, double fraction) {
    // Nearest rank: for 200 sorted values, 0.99 gives ceil(198) = 198, so index 197; 0.50 gives
    // index 99. The max keeps a rank of 0 from indexing below the start.
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(sorted.size())));
    return sorted[std::max<std::size_t>(rank, 1) - 1];
}

bool IsWindowAnswer(const HostMessage& message) {
    // rfind at position 0 succeeds only when the text starts with the prefix, so any text answer
    // beginning with "CURRENTWINDOW:" ends the wait.
    return message.kind == HostMessageKind::Text && message.text.rfind(L"CURRENTWINDOW:", 0) == 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fwprintf(stderr, L"usage: BenchWindowQuery [--pair A:B] [--rounds N] [--pause-max MS] [--telora PATH]\n");
        return 2;
    }

    TeloraProcess telora;
    if (!telora.Start(options.telora, L"--port " + std::to_wstring(options.teloraPort))) {
        std::fwprintf(stderr, L"cannot start %ls (error %lu)\n", options.telora.c_str(), ::GetLastError());
        return 2;
    }
    // Telora.exe is given up to 20 s to show its window before the serial link is tried.
    if (!telora.WaitForWindow(20000)) {
        std::fwprintf(stderr, L"Telora.exe shows no window \"Telora\"\n");
        return 2;
    }
    HandsetPort handset;
    if (!handset.Open(options.handsetPort)) {
        std::fwprintf(stderr, L"cannot open COM%d (error %lu)\n", options.handsetPort, handset.lastError());
        return 2;
    }
    // A zero result means no greeting came back within 20 s, so no round is run.
    if (handset.Handshake(20000) == 0) {
        std::fwprintf(stderr, L"Telora.exe did not answer the greeting\n");
        return 2;
    }

    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    std::vector<double> milliseconds;
    int unanswered = 0;
    // A fixed seed makes every run draw the same sequence of pauses.
    std::srand(20261213);
    for (int round = 0; round < options.rounds; ++round) {
        // rand() % (MS + 1) spans 0 to MS inclusive, so --pause-max 100 sleeps 0 to 100 ms.
        if (options.pauseMaxMs > 0) ::Sleep(static_cast<DWORD>(std::rand() % (options.pauseMaxMs + 1)));
        LARGE_INTEGER start, end;
        ::QueryPerformanceCounter(&start);
        handset.SendCommand(L"CURRENTWINDOW:");
        const auto answer = handset.WaitFor(IsWindowAnswer, 5000);
        ::QueryPerformanceCounter(&end);
        if (!answer) {
            ++unanswered;
            // After a timeout, late or stray input is drained so it cannot be taken as the next
            // round's answer.
            handset.CollectUntilQuiet(500, 3000);
            continue;
        }
        // Counter ticks are converted to milliseconds; only answered rounds are recorded.
        milliseconds.push_back(1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                               static_cast<double>(frequency.QuadPart));
    }

    // Telora.exe is closed before the report is printed; its result is kept for the exit code.
    const bool closed = telora.Close(15000);
    handset.Close();

    std::wprintf(L"BenchWindowQuery: %d round trips of CURRENTWINDOW: (handset COM%d, Telora.exe COM%d), %ls\n",
                 options.rounds, options.handsetPort, options.teloraPort,
                 options.pauseMaxMs > 0 ? (L"a random pause of 0-" + std::to_wstring(options.pauseMaxMs) +
                                           L" ms before each").c_str()
                                        : L"back to back");
    if (!milliseconds.empty()) {
        std::sort(milliseconds.begin(), milliseconds.end());
        std::wprintf(L"  answered %zu  p50 %.1f ms  p99 %.1f ms  max %.1f ms\n", milliseconds.size(),
                     Percentile(milliseconds, 0.50), Percentile(milliseconds, 0.99), milliseconds.back());
    }
    if (unanswered > 0) std::wprintf(L"  unanswered %d (each waited 5000 ms)\n", unanswered);
    if (!closed) std::wprintf(L"  Telora.exe did not exit after WM_CLOSE\n");
    // Exit code 0 needs every round answered and Telora.exe exiting; otherwise 1, and 2 for setup
    // failures.
    return unanswered == 0 && closed ? 0 : 1;
}
