// The handset's end of a serial cable: opens a COM port with the link's
// settings, sends handset commands and hands back the host's messages.
//
// Sending may happen on another thread than receiving, but all receiving
// calls (Next, WaitFor, CollectFor, Handshake) must stay on one thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Handles.h"
#include "tools/handset/HandsetProtocol.h"

namespace telora::handset {

class HandsetPort {
public:
    HandsetPort() = default;
    HandsetPort(const HandsetPort&) = delete;
    HandsetPort& operator=(const HandsetPort&) = delete;

    // Opens "\\.\COM<n>": 115200 8N1, no flow control, the host's time-outs.
    // On failure lastError() holds the Win32 error.
    bool Open(int portNumber);
    void Close();
    bool isOpen() const { return port_.valid(); }
    int portNumber() const { return portNumber_; }
    DWORD lastError() const { return lastError_; }

    // The text and one NUL unit, in one write.
    bool SendCommand(std::wstring_view text);
    bool SendGreeting(const std::vector<std::wstring>& capabilities = {});
    bool SendBytes(std::string_view bytes);

    // The next message from the host, or nothing after timeoutMs.
    std::optional<HostMessage> Next(DWORD timeoutMs);
    // The first message that satisfies match within timeoutMs; the messages
    // passed over on the way are appended to skipped when given.
    std::optional<HostMessage> WaitFor(const std::function<bool(const HostMessage&)>& match, DWORD timeoutMs,
                                       std::vector<HostMessage>* skipped = nullptr);
    // The same, for a message whose Describe() text matches pattern.
    std::optional<HostMessage> WaitFor(std::wstring_view pattern, DWORD timeoutMs,
                                       std::vector<HostMessage>* skipped = nullptr);
    // Every message that arrives within periodMs.
    std::vector<HostMessage> CollectFor(DWORD periodMs);
    // Every message up to the first pause of quietMs without a byte from the
    // host, waiting at most limitMs in all.
    std::vector<HostMessage> CollectUntilQuiet(DWORD quietMs, DWORD limitMs);

    // Greets until the host answers with "NEXT" (one greeting each retryMs, for
    // at most timeoutMs), then takes the whole answer. Returns the number of
    // "NEXT" messages received; 0 when the host never answered.
    int Handshake(DWORD timeoutMs, DWORD retryMs = 1500, const std::vector<std::wstring>& capabilities = {});

    // GetTickCount64 of the last byte received; 0 before the first.
    ULONGLONG lastReceiveTick() const { return lastReceiveTick_.load(); }

private:
    // Reads what the port has queued, waiting up to waitMs for the first byte;
    // true when bytes arrived.
    bool Pump(DWORD waitMs);

    UniqueHandle port_;
    int portNumber_ = 0;
    DWORD lastError_ = 0;
    HostStreamDecoder decoder_;
    std::deque<HostMessage> received_;
    std::atomic<ULONGLONG> lastReceiveTick_{0};
};

}  // namespace telora::handset
