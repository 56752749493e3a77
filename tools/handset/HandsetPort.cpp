/*
 * Drives one serial port as the handset. Open configures and purges the port, and the Send methods
 * write encoded commands until every byte is out. Every receiving method rests on Pump, which
 * reads whatever is queued and feeds it to the stream decoder; the finished messages wait in
 * received_. Next takes from that queue and pumps when it is empty, and WaitFor, CollectFor,
 * CollectUntilQuiet and Handshake layer their own GetTickCount64 deadlines over Next or Pump. Open
 * and Close reset the decoder and the queue, so partial or unread messages never carry over to the
 * next port.
 */
#include "tools/handset/HandsetPort.h"

#include <algorithm>

namespace telora::handset {

namespace {

// Sizes both driver queues requested in Open and Pump's stack buffer, so one read never asks for
// more than one queue holds.
constexpr DWORD kQueueBytes = 16384;
// Consecutive successful writes that move no bytes before SendBytes gives up; any write that moves
// bytes resets the count.
constexpr int kZeroWritesAllowed = 5;

ULONGLONG Now() { return ::GetTickCount64(); }

// Clamps at zero instead of wrapping: with deadline 1000 it gives 100 at now 900 and 0 at now
// 1200. The narrowing to DWORD holds because every deadline here is built as Now() plus a DWORD.
DWORD Remaining(ULONGLONG deadline) {
    const ULONGLONG now = Now();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

}  // namespace

bool HandsetPort::Open(int portNumber) {
    // Closing first drops any earlier handle and decoder state, even when this open then fails.
    Close();
    const std::wstring path = L"\\\\.\\COM" + std::to_wstring(portNumber);
    // Share mode 0 asks for exclusive access, so a port already held elsewhere fails here and its
    // Win32 error is kept.
    UniqueHandle port(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!port) {
        lastError_ = ::GetLastError();
        return false;
    }

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ::GetCommState(port.get(), &dcb);
    dcb.BaudRate = CBR_115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    // DTR and RTS stay low and no flow control of either kind is used, so every byte value passes
    // as data.
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    // The handset's reads take only what is queued (see Pump), so these
    // time-outs, the host's own, never make a read wait long.
    COMMTIMEOUTS timeouts{};
    // A read ends after 50 ms without a new byte, or after 100 ms plus 1 ms per requested byte in
    // all.
    timeouts.ReadIntervalTimeout = 50;
    timeouts.ReadTotalTimeoutMultiplier = 1;
    timeouts.ReadTotalTimeoutConstant = 100;
    // If any of the three calls fails, the port stays closed: the local handle is released on
    // return and port_ is untouched.
    if (!::SetCommState(port.get(), &dcb) || !::SetCommMask(port.get(), EV_RXCHAR) ||
        !::SetCommTimeouts(port.get(), &timeouts)) {
        lastError_ = ::GetLastError();
        return false;
    }
    ::SetupComm(port.get(), kQueueBytes, kQueueBytes);
    // Stale bytes from an earlier user of the cable are not the host's answers.
    ::PurgeComm(port.get(), PURGE_RXCLEAR | PURGE_TXCLEAR);

    // The member takes the handle only after every setting succeeded, so a failed open leaves the
    // object closed.
    port_ = std::move(port);
    portNumber_ = portNumber;
    lastError_ = 0;
    // A partial message left from an earlier session must not be joined to the first bytes from
    // this port.
    decoder_.Reset();
    received_.clear();
    return true;
}

void HandsetPort::Close() {
    port_.reset();
    portNumber_ = 0;
    decoder_.Reset();
    received_.clear();
}

// EncodeCommand adds the NUL unit, so callers pass text without a terminator.
bool HandsetPort::SendCommand(std::wstring_view text) { return SendBytes(EncodeCommand(text)); }

bool HandsetPort::SendGreeting(const std::vector<std::wstring>& capabilities) {
    return SendCommand(GreetingText(capabilities));
}

bool HandsetPort::SendBytes(std::string_view bytes) {
    if (!port_) return false;
    // No transmit purge here: under Wine it would discard what the host has
    // not read yet, and the host must receive every command whole.
    std::size_t sent = 0;
    int zeroWrites = 0;
    // WriteFile may accept fewer bytes than asked; the loop resumes at sent, so 10 bytes with a
    // first write of 6 continue with the last 4.
    while (sent < bytes.size()) {
        DWORD written = 0;
        if (!::WriteFile(port_.get(), bytes.data() + sent, static_cast<DWORD>(bytes.size() - sent), &written,
                         nullptr)) {
            lastError_ = ::GetLastError();
            return false;
        }
        // After the fifth zero-byte write in a row, with 5 ms pauses between them, the send is
        // abandoned without changing lastError_.
        if (written == 0) {
            if (++zeroWrites == kZeroWritesAllowed) return false;
            ::Sleep(5);
            continue;
        }
        zeroWrites = 0;
        sent += written;
    }
    return true;
}

bool HandsetPort::Pump(DWORD waitMs) {
    if (!port_) return false;
    // The deadline is fixed once, so waitMs bounds the whole call, and waitMs 0 still checks the
    // queue once.
    const ULONGLONG deadline = Now() + waitMs;
    char buffer[kQueueBytes];
    for (;;) {
        DWORD errors = 0;
        COMSTAT status{};
        // ClearCommError clears any line error that would hold up reads and reports in cbInQue how
        // many bytes are waiting.
        if (!::ClearCommError(port_.get(), &errors, &status)) {
            lastError_ = ::GetLastError();
            ::Sleep(std::min<DWORD>(Remaining(deadline), 10));
            return false;
        }
        if (status.cbInQue > 0) {
            DWORD got = 0;
            // Asking only for what is already queued lets ReadFile return without waiting on the
            // time-outs set in Open.
            const DWORD wanted = std::min<DWORD>(status.cbInQue, sizeof buffer);
            if (::ReadFile(port_.get(), buffer, wanted, &got, nullptr) && got > 0) {
                // Stamped per read, not per message, so it also moves for bytes that the decoder
                // still holds as part of an unfinished message.
                lastReceiveTick_ = Now();
                for (auto& message : decoder_.Feed(std::string_view(buffer, got))) {
                    received_.push_back(std::move(message));
                }
                // Returns after one successful read even when it completed no message; Next and
                // CollectUntilQuiet pump again as needed.
                return true;
            }
        }
        // Polls about every millisecond; once the deadline passes it returns false with nothing
        // read.
        if (Remaining(deadline) == 0) return false;
        ::Sleep(1);
    }
}

std::optional<HostMessage> HandsetPort::Next(DWORD timeoutMs) {
    const ULONGLONG deadline = Now() + timeoutMs;
    for (;;) {
        // Decoded messages are served first, so nothing is pumped while one is waiting.
        if (!received_.empty()) {
            HostMessage message = std::move(received_.front());
            received_.pop_front();
            return message;
        }
        const DWORD left = Remaining(deadline);
        // At the deadline one last Pump(0) still reads bytes already queued, and Next gives up
        // only when that finds nothing; with timeoutMs 0 it can still return a message decoded
        // from bytes already waiting.
        if (left == 0 && !Pump(0)) return std::nullopt;
        // Pump returns after one read, so the loop returns here against the same deadline until a
        // message is complete.
        if (left > 0) Pump(left);
    }
}

std::optional<HostMessage> HandsetPort::WaitFor(const std::function<bool(const HostMessage&)>& match,
                                                DWORD timeoutMs, std::vector<HostMessage>* skipped) {
    const ULONGLONG deadline = Now() + timeoutMs;
    // Each Next gets only what is left of the single deadline, so passing over messages never
    // extends the total wait.
    while (auto message = Next(Remaining(deadline))) {
        if (match(*message)) return message;
        // Without skipped, non-matching messages are discarded; they do not go back into
        // received_.
        if (skipped) skipped->push_back(std::move(*message));
    }
    return std::nullopt;
}

std::optional<HostMessage> HandsetPort::WaitFor(std::wstring_view pattern, DWORD timeoutMs,
                                                std::vector<HostMessage>* skipped) {
    const std::wstring wanted(pattern);
    // The pattern is checked against the Describe form, so a slide text is matched as "PPTFILE
    // <count>: ..." and a trailing star turns it into a prefix test.
    return WaitFor([&wanted](const HostMessage& m) { return MatchesPattern(Describe(m), wanted); }, timeoutMs,
                   skipped);
}

std::vector<HostMessage> HandsetPort::CollectFor(DWORD periodMs) {
    const ULONGLONG deadline = Now() + periodMs;
    std::vector<HostMessage> messages;
    while (auto message = Next(Remaining(deadline))) messages.push_back(std::move(*message));
    return messages;
}

std::vector<HostMessage> HandsetPort::CollectUntilQuiet(DWORD quietMs, DWORD limitMs) {
    const ULONGLONG deadline = Now() + limitMs;
    std::vector<HostMessage> messages;
    for (;;) {
        // Moving out what is already decoded before each pump keeps the result in arrival order.
        while (!received_.empty()) {
            messages.push_back(std::move(received_.front()));
            received_.pop_front();
        }
        const DWORD left = Remaining(deadline);
        // Each Pump waits at most quietMs, or less when limitMs is nearly spent; a Pump that reads
        // nothing in that window is the pause. Example: with 300 and 3000, answers arriving every
        // 100 ms for one second end about 300 ms after the last byte.
        if (left == 0 || !Pump(std::min(quietMs, left))) break;
    }
    while (!received_.empty()) {
        messages.push_back(std::move(received_.front()));
        received_.pop_front();
    }
    return messages;
}

int HandsetPort::Handshake(DWORD timeoutMs, DWORD retryMs, const std::vector<std::wstring>& capabilities) {
    const ULONGLONG deadline = Now() + timeoutMs;
    auto isNext = [](const HostMessage& m) { return m.kind == HostMessageKind::Next; };
    // Each round sends one greeting, then waits up to retryMs, cut to what remains of timeoutMs,
    // for a NEXT; other messages seen during that wait are dropped.
    while (Remaining(deadline) > 0) {
        if (!SendGreeting(capabilities)) return 0;
        if (WaitFor(isNext, std::min(retryMs, Remaining(deadline)))) {
            // After the first NEXT, everything up to 300 ms of silence, capped at 3 s, is
            // gathered, and each further NEXT in it adds one, so two answered greetings give 2.
            const auto rest = CollectUntilQuiet(300, 3000);
            return 1 + static_cast<int>(std::count_if(rest.begin(), rest.end(), isNext));
        }
    }
    return 0;
}

}  // namespace telora::handset
