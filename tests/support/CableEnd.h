// One end of a bed cable driven by a test with plain Win32 calls and no link
// code: mostly the handset's end, so that what the host puts on the wire is
// seen byte for byte.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "common/Handles.h"

namespace telora::tests {

// How long the receiving calls wait for bytes that should come.
inline constexpr DWORD kArrivalWaitMs = 5000;
// How long a test listens to be sure that no further bytes come.
inline constexpr DWORD kQuietSpellMs = 300;
// Long enough for bytes that an earlier test's peer sent just before it went
// away to arrive, so that an opening can drop them.
inline constexpr DWORD kLeftoverDrainMs = 200;

// UTF-16LE bytes of a text, as they travel on the wire.
std::string WireBytes(const std::wstring& text);
// One message on the wire: the text's bytes and the NUL unit that ends it.
std::string WireMessage(const std::wstring& text);
std::string Repeat(const std::string& bytes, int times);

// Bytes waiting in a port's receive queue.
DWORD QueuedBytes(HANDLE port);
// Polls until at least count bytes are queued (or the arrival wait passes);
// returns what is queued once a burst still on its way has settled.
DWORD WaitUntilQueued(HANDLE port, DWORD count);

class CableEnd {
public:
    CableEnd() = default;
    CableEnd(const CableEnd&) = delete;
    CableEnd& operator=(const CableEnd&) = delete;

    // Opens COM<n> with the link's line settings and both queues purged;
    // drainMs > 0 also drops whatever arrives within that time (see
    // kLeftoverDrainMs).
    bool Open(int portNumber, DWORD drainMs = 0);
    HANDLE get() const { return port_.get(); }

    // False, and a failure of the running test, when the port does not take
    // every byte.
    bool SendBytes(const std::string& bytes);
    // The text and its NUL unit in one write, as the handset sends a command.
    bool SendText(const std::wstring& text) { return SendBytes(WireMessage(text)); }

    // The next byteCount bytes, or fewer when they do not arrive in time.
    // Never takes more off the port than asked for, so what follows is still
    // queued there.
    std::string Receive(size_t byteCount, DWORD timeoutMs = kArrivalWaitMs);
    // Whatever is already received plus everything that arrives within periodMs.
    std::string ReceiveFor(DWORD periodMs);
    // The next byteCount bytes plus whatever follows within a quiet spell, so
    // a comparison also sees bytes that should not have come.
    std::string ReceiveThenListen(size_t byteCount);
    // The next text ended by a NUL unit, without it; nothing when no whole
    // message arrives within timeoutMs.
    std::optional<std::wstring> NextMessage(DWORD timeoutMs = kArrivalWaitMs);

private:
    // Appends what one read of at most maxBytes brings; false when the port fails.
    bool ReadSome(size_t maxBytes);
    std::string Take(size_t byteCount);

    UniqueHandle port_;
    int portNumber_ = 0;
    // Received but not yet handed to the test.
    std::string pending_;
};

}  // namespace telora::tests
