// The host on one end of a bed cable, its port opened by OpenPort as the
// host opens it and made the connected port, and the handset's end on the
// other, which sees exactly the bytes the host sends.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "host/link/SerialLink.h"
#include "host/protocol/HostCore.h"
#include "tests/support/CableEnd.h"

namespace telora::tests {

// The host's end of the test's cable as the link's connected port; the
// handset's end is opened first, so the host's open starts on an empty queue.
struct HostEnd {
    HANDLE port = INVALID_HANDLE_VALUE;
    int number = 0;
};
void ConnectHostEnd(SerialLink& link, CableEnd& handset, HostEnd& host);
void DisconnectHostEnd(SerialLink& link, HostEnd& host);

// Runs a call that must come back; ends the test program with a failure,
// instead of hanging it, when the call is still blocked after the limit.
void MustReturnWithin(DWORD milliseconds, void (*call)(void*), void* argument);

// Just the link.
class LinkOnCable : public ::testing::Test {
protected:
    void SetUp() override { ConnectHostEnd(link_, handset_, host_); }
    void TearDown() override { DisconnectHostEnd(link_, host_); }

    SerialLink link_;
    HostEnd host_;
    CableEnd handset_;
};

// The whole host core, without a window unless a test attaches one.
class HostOnCable : public ::testing::Test {
protected:
    void SetUp() override { ConnectHostEnd(core_.link, handset_, host_); }
    void TearDown() override {
        core_.EndLinkTraffic();
        DisconnectHostEnd(core_.link, host_);
    }

    HostCore core_;
    HostEnd host_;
    CableEnd handset_;
};

}  // namespace telora::tests
