// A HostDialog whose SerialLink holds one end of a bed cable, and a plain
// Win32 reader on the other end that sees exactly the bytes the host sends.
// Shared by the slide-text and the listing tests.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/Handles.h"
#include "host/link/SerialLink.h"
#include "host/ui/HostDialog.h"

namespace telora::testing {

// UTF-16LE bytes of a text, as they cross the wire.
std::string WireBytes(const std::wstring& text);

// The handset's end of the cable, read without any host code.
class WireReader {
public:
    bool Open(int portNumber);
    void Send(const std::wstring& textWithoutNul);
    // The next text ended by a NUL unit, without it; nothing when no whole
    // message arrives within timeoutMs.
    std::optional<std::wstring> NextMessage(DWORD timeoutMs = 5000);
    // The next byteCount raw bytes, or fewer when they do not arrive in time.
    std::string NextBytes(size_t byteCount, DWORD timeoutMs = 5000);
    // Whatever is still buffered plus everything that arrives within periodMs.
    std::string Collect(DWORD periodMs);

private:
    bool ReadSome();

    UniqueHandle port_;
    std::string pending_;
};

// Every process-wide word of the protocol and the link back at its start value.
void ResetProtocolWords();

// Runs a call that must come back; ends the test program with a failure,
// instead of hanging it, when the call is still blocked after the limit.
void MustReturnWithin(DWORD milliseconds, void (*call)(void*), void* argument);

class HostOnCable : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    SerialLink link_;
    HostDialog dialog_;
    HANDLE hostPort_ = INVALID_HANDLE_VALUE;
    WireReader handset_;
};

}  // namespace telora::testing
