/*
 * Drives one end of a serial cable for tests through direct Win32 calls. Open configures the port
 * and purges it. Every receiving call pulls bytes through ReadSome into pending_, and Receive,
 * ReceiveFor and NextMessage hand them out in order, so bytes one call read ahead are kept for the
 * next. Reads return within short fixed time-outs, and each receiving call loops against its own
 * GetTickCount64 deadline. Free helpers build the UTF-16LE wire form of texts and poll a port's
 * receive queue without reading it.
 */
#include "tests/support/CableEnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "host/link/SerialLink.h"

namespace telora::tests {

namespace {

// Size of the stack buffer for one ReadSome, and so the most any single read asks for.
constexpr size_t kReadChunkBytes = 4096;

// Short time-outs that do not grow with the size of a read: an idle read
// comes back after 100 ms, a burst after a 20 ms gap.
constexpr COMMTIMEOUTS kReadTimeouts{20, 0, 100, 0, 0};

}  // namespace

// Each UTF-16 unit goes out low byte first: L"A" (0x0041) becomes the bytes 0x41, 0x00.
std::string WireBytes(const std::wstring& text) {
    std::string bytes;
    for (wchar_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
    return bytes;
}

// Example: L"Hi" gives 4 text bytes plus the 2-byte NUL unit, 6 bytes in all.
std::string WireMessage(const std::wstring& text) { return WireBytes(text) + std::string(2, '\0'); }

std::string Repeat(const std::string& bytes, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += bytes;
    return all;
}

DWORD QueuedBytes(HANDLE port) {
    DWORD errors = 0;
    COMSTAT status{};
    // ClearCommError also clears the port's line error flags; a failed call reads as an empty
    // queue.
    if (!::ClearCommError(port, &errors, &status)) return 0;
    return status.cbInQue;
}

DWORD WaitUntilQueued(HANDLE port, DWORD count) {
    const ULONGLONG deadline = ::GetTickCount64() + kArrivalWaitMs;
    DWORD queued = QueuedBytes(port);
    // Polls every 10 ms until kArrivalWaitMs runs out. If count is never reached, it still returns
    // what is queued, and the caller compares that.
    while (queued < count && ::GetTickCount64() < deadline) {
        ::Sleep(10);
        queued = QueuedBytes(port);
    }
    // Let a burst that is still on its way settle, so "exactly" checks see all of it.
    ::Sleep(50);
    return QueuedBytes(port);
}

bool CableEnd::Open(int portNumber, DWORD drainMs) {
    portNumber_ = portNumber;
    // pending_ is cleared first, so bytes buffered from a previous port never reach the new one.
    pending_.clear();
    const std::wstring path = PortPath(portNumber);
    port_.reset(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!port_) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ::GetCommState(port_.get(), &dcb);
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    if (!::SetCommState(port_.get(), &dcb)) return false;
    COMMTIMEOUTS timeouts = kReadTimeouts;
    if (!::SetCommTimeouts(port_.get(), &timeouts)) return false;
    ::PurgeComm(port_.get(), PURGE_RXCLEAR | PURGE_TXCLEAR);
    // The drain reads and discards whatever arrives; ReceiveFor empties pending_, so the open ends
    // with nothing buffered.
    if (drainMs > 0) ReceiveFor(drainMs);
    return true;
}

bool CableEnd::SendBytes(const std::string& bytes) {
    DWORD written = 0;
    // A short write fails just as a failed WriteFile or a missing port does; with no port, written
    // stays 0 in the message.
    const bool whole = port_ && ::WriteFile(port_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                                            nullptr) &&
                       written == bytes.size();
    if (!whole) {
        ADD_FAILURE() << "COM" << portNumber_ << " took " << written << " of " << bytes.size() << " bytes, error "
                      << ::GetLastError();
    }
    return whole;
}

bool CableEnd::ReadSome(size_t maxBytes) {
    char buffer[kReadChunkBytes];
    DWORD got = 0;
    // Capped at the buffer size, so a larger request takes several reads.
    const DWORD wanted = static_cast<DWORD>(std::min(maxBytes, sizeof buffer));
    // A read that times out with nothing still succeeds with got 0, so callers rely on their own
    // deadlines to stop.
    if (!port_ || !::ReadFile(port_.get(), buffer, wanted, &got, nullptr)) return false;
    pending_.append(buffer, got);
    return true;
}

std::string CableEnd::Take(size_t byteCount) {
    // substr clamps to what is there, so fewer bytes come back when pending_ is short.
    std::string bytes = pending_.substr(0, byteCount);
    pending_.erase(0, bytes.size());
    return bytes;
}

std::string CableEnd::Receive(size_t byteCount, DWORD timeoutMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    while (pending_.size() < byteCount && ::GetTickCount64() < deadline) {
        // Asks only for the missing bytes, so nothing past byteCount leaves the port. Example: 10
        // wanted with 4 pending asks for at most 6.
        if (!ReadSome(byteCount - pending_.size())) break;
    }
    return Take(byteCount);
}

std::string CableEnd::ReceiveFor(DWORD periodMs) {
    const ULONGLONG deadline = ::GetTickCount64() + periodMs;
    while (::GetTickCount64() < deadline) {
        if (!ReadSome(kReadChunkBytes)) break;
    }
    // Hands over everything pending, including bytes read ahead before this call, and leaves
    // pending_ empty.
    return std::exchange(pending_, std::string());
}

std::string CableEnd::ReceiveThenListen(size_t byteCount) {
    std::string received = Receive(byteCount);
    return received + ReceiveFor(kQuietSpellMs);
}

std::optional<std::wstring> CableEnd::NextMessage(DWORD timeoutMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    size_t searched = 0;
    for (;;) {
        // Steps by two from an even offset, so only a whole aligned zero unit ends a message. A
        // zero high byte followed by a zero low byte of the next unit is not mistaken for it.
        for (size_t i = searched; i + 1 < pending_.size(); i += 2) {
            if (pending_[i] != 0 || pending_[i + 1] != 0) continue;
            std::wstring text;
            for (size_t k = 0; k < i; k += 2) {
                text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(pending_[k]) |
                                                    (static_cast<unsigned char>(pending_[k + 1]) << 8)));
            }
            pending_.erase(0, i + 2);
            return text;
        }
        // Units already scanned are skipped next time. Rounding down to even leaves a trailing odd
        // byte to be rescanned once its partner arrives; with 7 bytes pending, the scan resumes at
        // 6.
        searched = pending_.size() & ~static_cast<size_t>(1);
        if (::GetTickCount64() >= deadline) return std::nullopt;
        // A successful read of zero bytes loops again, so only the deadline or a port failure ends
        // the wait.
        if (!ReadSome(kReadChunkBytes)) return std::nullopt;
    }
}

}  // namespace telora::tests
