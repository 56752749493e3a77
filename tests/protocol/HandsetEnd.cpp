/*
 * Plays the handset's side of the cable for the tests: each text becomes little-endian UTF-16
 * bytes, with a two-byte NUL unit unless told otherwise, and goes out in a single WriteFile.
 * Replies are read back in chunks of at most 512 bytes until a byte count or a deadline is
 * reached. Open must succeed before sending or receiving, and the destructor closes the port only
 * when one was opened.
 */
#include "tests/protocol/HandsetEnd.h"

#include "host/link/SerialLink.h"

namespace telora::testing {

std::string Wire(const std::wstring& text, bool terminator) {
    std::string bytes;
    for (wchar_t unit : text) {
        // Low byte first, then high byte: L'A' (0x0041) goes out as 0x41, 0x00.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
    if (terminator) bytes.append(2, '\0');
    return bytes;
}

std::string Repeat(const std::string& bytes, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += bytes;
    return all;
}

HandsetEnd::~HandsetEnd() {
    if (port_ != INVALID_HANDLE_VALUE) SerialLink::ClosePort(port_);
}

bool HandsetEnd::Open(int portNumber) {
    if (SerialLink::OpenPort(PortPath(portNumber).c_str(), &port_) != kPortOpened) return false;
    ReceiveFor(200);
    return true;
}

bool HandsetEnd::SendBytes(const std::string& bytes) {
    DWORD written = 0;
    // A short write counts as a failure, just like a failed call.
    return ::WriteFile(port_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

std::string HandsetEnd::Receive(size_t byteCount, DWORD timeoutMs) {
    std::string received;
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    char chunk[512];
    // ReceiveFor asks for the largest size_t, so only the deadline ends its loop; a read that
    // returns no bytes just goes round again until then.
    while (received.size() < byteCount && ::GetTickCount64() < deadline) {
        const size_t wanted = byteCount - received.size();
        DWORD got = 0;
        // Never asks for more than the chunk holds or more than is still missing, so no bytes
        // beyond byteCount are taken off the cable.
        if (!::ReadFile(port_, chunk, static_cast<DWORD>(wanted < sizeof chunk ? wanted : sizeof chunk), &got,
                        nullptr)) {
            break;
        }
        received.append(chunk, got);
    }
    return received;
}

}  // namespace telora::testing
