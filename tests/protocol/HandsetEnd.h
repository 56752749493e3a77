// The handset's end of a null-modem cable, played by a test: raw writes of
// UTF-16LE text and reads with a deadline.
#pragma once

#include <windows.h>

#include <string>

namespace telora::testing {

// The bytes of a text on the wire: UTF-16LE, with the NUL unit every
// message carries unless told otherwise.
std::string Wire(const std::wstring& text, bool terminator = true);
std::string Repeat(const std::string& bytes, int times);

class HandsetEnd {
public:
    HandsetEnd() = default;
    ~HandsetEnd();
    HandsetEnd(const HandsetEnd&) = delete;
    HandsetEnd& operator=(const HandsetEnd&) = delete;

    // Opens the port with the link's settings and drops whatever an earlier
    // test left on the cable.
    bool Open(int portNumber);

    bool SendBytes(const std::string& bytes);
    bool Send(const std::wstring& text, bool terminator = true) { return SendBytes(Wire(text, terminator)); }

    // Reads until byteCount bytes have arrived or the time is up.
    std::string Receive(size_t byteCount, DWORD timeoutMs = 5000);
    // Everything that arrives within the given time.
    std::string ReceiveFor(DWORD milliseconds) { return Receive(static_cast<size_t>(-1), milliseconds); }

private:
    HANDLE port_ = INVALID_HANDLE_VALUE;
};

}  // namespace telora::testing
