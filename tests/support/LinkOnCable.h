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

// The host's end of the test's cable as the link's port; the handset's end is
// opened first, so the host's open starts on an empty queue. The link owns
// the port; `port` is only a view of it.
struct HostEnd {
    HANDLE port = INVALID_HANDLE_VALUE;
    int number = 0;
};
void ConnectHostEnd(SerialLink& link, CableEnd& handset, HostEnd& host);
void DisconnectHostEnd(SerialLink& link, HostEnd& host);

// The link without its port for the scope, as if the port had gone; the
// port stays open and goes back to the link at the end.
class PortAway {
public:
    explicit PortAway(SerialLink& link) : link_(link), port_(link.Release()) {}
    ~PortAway() { link_.Adopt(std::move(port_)); }
    PortAway(const PortAway&) = delete;
    PortAway& operator=(const PortAway&) = delete;

private:
    SerialLink& link_;
    ConnectedPort port_;
};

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
    void SetUp() override { ConnectHostEnd(link_, handset_, host_); }
    void TearDown() override {
        core_.EndLinkTraffic();
        DisconnectHostEnd(link_, host_);
    }

    SerialLink link_;
    HostCore core_{link_};
    HostEnd host_;
    CableEnd handset_;
};

}  // namespace telora::tests
