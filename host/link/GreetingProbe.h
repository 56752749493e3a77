// Listening on an open port for the handset's greeting: the one rule every
// probe follows, and a probe on a worker of its own that answers the
// greeting as a winning probe does without the Microsoft Bluetooth stack:
// five "NEXT" without terminator.
#pragma once

#include <windows.h>

#include <optional>

#include "common/Worker.h"
#include "host/core/HandsetText.h"
#include "host/link/SerialLink.h"

namespace telora {

class GreetingProbe {
public:
    GreetingProbe() = default;
    GreetingProbe(const GreetingProbe&) = delete;
    GreetingProbe& operator=(const GreetingProbe&) = delete;

    bool Start(HANDLE port);
    // Set when the probe has ended, whatever the outcome.
    HANDLE endedEvent() const { return worker_.exitEvent(); }
    // Waits for the probe; the greeting it answered, if any.
    std::optional<Greeting> Finish();
    // Ends a probe that still listens; its port stays open.
    void Stop();

private:
    DWORD Listen(HANDLE port, const StopFlag& stop);

    Worker worker_;
    Greeting answered_;  // written by the probe before it ends
};

// Reads what the peer sent into a buffer of capacityUnits + 1 units: the
// greeting when it holds an acceptable one.
std::optional<Greeting> ReadsAsGreeting(wchar_t* buffer, int byteCount);

// How long a probe listens on its port, in read cycles of about 1.5 s.
enum class ListenUntil {
    kOneRead,     // one cycle, whatever it brings: searches without the stack
    kFirstWords,  // until the peer sends anything: searches with the stack
    kGreeting,    // until the peer sends an acceptable greeting
};

// Listens on an open port until the rule says so or the gate's stop is
// raised; the greeting when what it read last is an acceptable one. That
// read stays counted in the gate's `hearing` until the caller has acted on it.
std::optional<Greeting> ListenForGreeting(HANDLE port, ListenUntil until, const ReadGate& gate);

// The answer to a greeting taken by a probe: the receive queue is dropped,
// then "NEXT" goes out five times, 8 bytes each.
void AnswerGreetingOnPort(HANDLE port);

}  // namespace telora
