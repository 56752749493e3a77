#include "host/link/GreetingProbe.h"

#include <cwchar>

#include "common/WideText.h"
#include "host/link/Handshake.h"
#include "host/link/WireText.h"

namespace telora {
namespace {

enum ProbeResult : DWORD { kNoGreeting = 0, kGreetingAnswered = 1 };

// A probe reads at most this many units at a time.
constexpr int kProbeCapacityUnits = 100;

}  // namespace

bool ReadsAsGreeting(SerialLink& link, wchar_t* buffer, int byteCount) {
    if (byteCount <= 0) return false;
    TerminateReceivedText(buffer, byteCount);
    return Contains(buffer, L"KEMUTEST") && ParseHandshake(buffer, link.state) == 1;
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

bool ListenForGreeting(SerialLink& link, HANDLE port, ListenUntil until, const std::atomic<LONG>& stop) {
    wchar_t text[kProbeCapacityUnits + 1];
    while (stop.load() == 0) {
        std::wmemset(text, L'\0', kProbeCapacityUnits + 1);
        const int byteCount = link.ReadFromPort(port, text, kProbeCapacityUnits, &stop);
        if (ReadsAsGreeting(link, text, byteCount)) return true;
        if (until == ListenUntil::kOneRead) return false;
        if (until == ListenUntil::kFirstWords && byteCount > 0) return false;
    }
    return false;
}

DWORD GreetingProbe::Listen(HANDLE port, const StopFlag& stop) {
    if (!ListenForGreeting(link_, port, ListenUntil::kGreeting, stop)) return kNoGreeting;
    AnswerGreetingOnPort(port);
    return kGreetingAnswered;
}

bool GreetingProbe::Finish() { return worker_.Join() == kGreetingAnswered; }

void GreetingProbe::Stop() {
    // The listen loop reads the worker's own stop flag between two ReadFile
    // calls, so the link's shared abortIo is left alone.
    if (worker_.recorded()) worker_.Stop();
}

}  // namespace telora
