#include "tests/link/LinkBed.h"

#include "host/link/LinkState.h"
#include "tests/support/TestBed.h"

namespace telora::testing {

namespace {
constexpr ULONGLONG kArrivalWaitMs = 5000;
}

std::string WireBytes(const std::wstring& text) {
    std::string bytes;
    for (wchar_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
    return bytes;
}

DWORD QueuedBytes(HANDLE port) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(port, &errors, &status)) return 0;
    return status.cbInQue;
}

DWORD WaitUntilQueued(HANDLE port, DWORD count) {
    const ULONGLONG deadline = ::GetTickCount64() + kArrivalWaitMs;
    DWORD queued = QueuedBytes(port);
    while (queued < count && ::GetTickCount64() < deadline) {
        ::Sleep(10);
        queued = QueuedBytes(port);
    }
    // Let a burst that is still on its way settle, so "exactly" checks see all of it.
    ::Sleep(50);
    return QueuedBytes(port);
}

bool HandsetEnd::Open(int portNumber) {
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
    COMMTIMEOUTS timeouts{20, 0, 100, 0, 0};
    if (!::SetCommTimeouts(port_.get(), &timeouts)) return false;
    ::PurgeComm(port_.get(), PURGE_RXCLEAR | PURGE_TXCLEAR);
    return true;
}

void HandsetEnd::Send(const std::string& bytes) {
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(port_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
}

std::string HandsetEnd::Receive(size_t expected) {
    std::string received;
    char buffer[4096];
    const ULONGLONG deadline = ::GetTickCount64() + kArrivalWaitMs;
    while (received.size() < expected && ::GetTickCount64() < deadline) {
        DWORD got = 0;
        if (!::ReadFile(port_.get(), buffer, sizeof buffer, &got, nullptr)) break;
        received.append(buffer, got);
    }
    for (int quiet = 0; quiet < 3; ++quiet) {
        DWORD got = 0;
        if (!::ReadFile(port_.get(), buffer, sizeof buffer, &got, nullptr)) break;
        received.append(buffer, got);
    }
    return received;
}

void ResetLinkWords() {
    Link().connectedHandle.store(INVALID_HANDLE_VALUE);
    Link().writeInProgress.store(0);
    Link().abortIo.store(0);
}

void LinkOnCable::SetUp() {
    ResetLinkWords();
    const ComPair cable = FirstComPair();
    ASSERT_NE(cable.a, 0);
    // The handset end first: the host's open then starts on an empty queue.
    ASSERT_TRUE(handset_.Open(cable.b)) << "COM" << cable.b;
    HANDLE port = INVALID_HANDLE_VALUE;
    ASSERT_EQ(SerialLink::OpenPort(PortPath(cable.a).c_str(), &port), kPortOpened) << "COM" << cable.a;
    hostPort_ = port;
    hostPortNumber_ = cable.a;
    Link().connectedHandle.store(port);
    link_.connectedPort = cable.a;
}

void LinkOnCable::TearDown() {
    Link().connectedHandle.store(INVALID_HANDLE_VALUE);
    link_.connectedPort = 0;
    SerialLink::ClosePort(hostPort_);
    hostPort_ = INVALID_HANDLE_VALUE;
    ResetLinkWords();
}

}  // namespace telora::testing
