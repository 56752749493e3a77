#include "host/link/GreetingProbe.h"

#include <cwchar>

#include "common/WideText.h"
#include "host/link/WireText.h"

namespace telora {
namespace {

enum ProbeResult : DWORD { kNoGreeting = 0, kGreetingAnswered = 1 };

// A probe reads at most this many units at a time.
constexpr int kProbeCapacityUnits = 100;
// How often a probe that waits for another's verdict looks again.
constexpr DWORD kVerdictPollMs = 20;

}  // namespace

std::optional<Greeting> ReadsAsGreeting(wchar_t* buffer, int byteCount) {
    if (byteCount <= 0) return std::nullopt;
    TerminateReceivedText(buffer, byteCount);
    if (!Contains(buffer, L"KEMUTEST")) return std::nullopt;
    const Greeting greeting = ReadGreeting(buffer);
    if (!greeting.accepted) return std::nullopt;
    return greeting;
}

void AnswerGreetingOnPort(HANDLE port) {
    // Only the receive queue: on a virtual port the transmit queue is the
    // peer's unread input, and purging it right after a write loses it.
    ::PurgeComm(port, PURGE_RXCLEAR);
    for (int i = 0; i < 5; ++i) SerialLink::WriteToPort(port, L"NEXT", 4);
}

bool GreetingProbe::Start(HANDLE port) {
    return worker_.Start([this, port](const StopFlag& stop) { return Listen(port, stop); });
}

std::optional<Greeting> ListenForGreeting(HANDLE port, ListenUntil until, const ReadGate& gate) {
    const auto stopped = [&gate] { return gate.stop != nullptr && gate.stop->raised(); };
    wchar_t text[kProbeCapacityUnits + 1];
    while (!stopped()) {
        std::wmemset(text, L'\0', kProbeCapacityUnits + 1);
        const int byteCount = SerialLink::ReadFromPort(port, text, kProbeCapacityUnits, gate);
        if (const auto greeting = ReadsAsGreeting(text, byteCount)) return greeting;
        if (byteCount > 0 && gate.hearing != nullptr) gate.hearing->fetch_sub(1);
        if (until == ListenUntil::kOneRead) return std::nullopt;
        if (until == ListenUntil::kFirstWords && byteCount > 0) return std::nullopt;
        // Another probe is being heard: its verdict comes before this probe
        // reads again, so a win ends this probe at once.
        while (gate.hearing != nullptr && gate.hearing->load() > 0 && !stopped()) {
            if (gate.stop != nullptr) {
                gate.stop->WaitFor(kVerdictPollMs);
            } else {
                ::Sleep(kVerdictPollMs);
            }
        }
    }
    return std::nullopt;
}

DWORD GreetingProbe::Listen(HANDLE port, const StopFlag& stop) {
    const auto greeting = ListenForGreeting(port, ListenUntil::kGreeting, ReadGate{&stop, nullptr});
    if (!greeting) return kNoGreeting;
    answered_ = *greeting;
    AnswerGreetingOnPort(port);
    return kGreetingAnswered;
}

std::optional<Greeting> GreetingProbe::Finish() {
    if (worker_.Join() != kGreetingAnswered) return std::nullopt;
    return answered_;
}

void GreetingProbe::Stop() {
    // The listen loop reads the worker's own stop flag, so the link's
    // shared abort is left alone.
    if (worker_.recorded()) worker_.Stop();
}

}  // namespace telora
