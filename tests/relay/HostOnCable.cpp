#include "tests/relay/HostOnCable.h"

#include <cstdio>
#include <utility>

#include "host/link/LinkState.h"
#include "host/protocol/ProtocolState.h"
#include "tests/support/TestBed.h"

namespace telora::testing {

std::string WireBytes(const std::wstring& text) {
    std::string bytes;
    for (wchar_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
    return bytes;
}

bool WireReader::Open(int portNumber) {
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
    pending_.clear();
    return true;
}

void WireReader::Send(const std::wstring& textWithoutNul) {
    const std::string bytes = WireBytes(textWithoutNul + L'\0');
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(port_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
}

bool WireReader::ReadSome() {
    char buffer[4096];
    DWORD got = 0;
    if (!::ReadFile(port_.get(), buffer, sizeof buffer, &got, nullptr)) return false;
    pending_.append(buffer, got);
    return got > 0;
}

std::optional<std::wstring> WireReader::NextMessage(DWORD timeoutMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        for (size_t i = 0; i + 1 < pending_.size(); i += 2) {
            if (pending_[i] == 0 && pending_[i + 1] == 0) {
                std::wstring text;
                for (size_t k = 0; k < i; k += 2) {
                    text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(pending_[k]) |
                                                        (static_cast<unsigned char>(pending_[k + 1]) << 8)));
                }
                pending_.erase(0, i + 2);
                return text;
            }
        }
        if (::GetTickCount64() >= deadline) return std::nullopt;
        ReadSome();
    }
}

std::string WireReader::NextBytes(size_t byteCount, DWORD timeoutMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    while (pending_.size() < byteCount && ::GetTickCount64() < deadline) ReadSome();
    const std::string bytes = pending_.substr(0, byteCount);
    pending_.erase(0, bytes.size());
    return bytes;
}

std::string WireReader::Collect(DWORD periodMs) {
    const ULONGLONG deadline = ::GetTickCount64() + periodMs;
    while (::GetTickCount64() < deadline) ReadSome();
    return std::exchange(pending_, std::string());
}

void ResetProtocolWords() {
    LinkState& link = Link();
    link.connectedHandle.store(INVALID_HANDLE_VALUE);
    link.writeInProgress.store(0);
    link.abortIo.store(0);
    link.EsfCapability.store(0);
    ProtocolState& protocol = Protocol();
    protocol.ReaderStop.store(0);
    protocol.RelayStop.store(0);
    protocol.ListingActive.store(0);
    protocol.ListingStop.store(0);
    protocol.ListingBatchCount.store(0);
    protocol.KeepAliveSkip.store(0);
    protocol.ListingText.clear();
}

void MustReturnWithin(DWORD milliseconds, void (*call)(void*), void* argument) {
    struct Job {
        void (*call)(void*);
        void* argument;
    } job{call, argument};
    UniqueHandle thread(::CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* j = static_cast<Job*>(p);
            j->call(j->argument);
            return 0;
        },
        &job, 0, nullptr));
    ASSERT_TRUE(thread);
    if (::WaitForSingleObject(thread.get(), milliseconds) == WAIT_OBJECT_0) return;
    // The call is stuck and holds the objects the teardown would need: end
    // the run here rather than let it hang until the suite's time-out.
    std::fprintf(stderr, "FAILED: a call that must return was still blocked after %lu ms\n", milliseconds);
    std::fflush(stderr);
    ::ExitProcess(3);
}

void HostOnCable::SetUp() {
    ResetProtocolWords();
    const ComPair cable = FirstComPair();
    ASSERT_NE(cable.a, 0);
    ASSERT_TRUE(handset_.Open(cable.b)) << "COM" << cable.b;
    HANDLE port = INVALID_HANDLE_VALUE;
    ASSERT_EQ(SerialLink::OpenPort(PortPath(cable.a).c_str(), &port), kPortOpened) << "COM" << cable.a;
    hostPort_ = port;
    Link().connectedHandle.store(port);
    link_.connectedPort = cable.a;
    dialog_.serialLink = &link_;
    SetTheHostDialog(&dialog_);
}

void HostOnCable::TearDown() {
    if (dialog_.readerThread.recorded()) dialog_.StopReader();
    if (dialog_.listingThread.recorded()) {
        Protocol().ListingStop.store(1);
        dialog_.listingThread.WaitAndClear();
    }
    dialog_.CloseSlideTextChannel();
    SetTheHostDialog(nullptr);
    Link().connectedHandle.store(INVALID_HANDLE_VALUE);
    SerialLink::ClosePort(hostPort_);
    hostPort_ = INVALID_HANDLE_VALUE;
    ResetProtocolWords();
}

}  // namespace telora::testing
