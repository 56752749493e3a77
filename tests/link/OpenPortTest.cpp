// Opening, configuring and closing a port of the link.
#include <gtest/gtest.h>

#include "common/Handles.h"
#include "host/link/SerialLink.h"
#include "tests/link/LinkBed.h"
#include "tests/support/TestBed.h"

namespace telora::tests {
namespace {

// Closes a port the way the link does, whatever the test's outcome.
struct OpenedPort {
    // Starts as INVALID_HANDLE_VALUE, the value OpenPort is expected to leave in a slot it did not
    // fill.
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~OpenedPort() { SerialLink::ClosePort(handle); }
};

TEST(OpenPort, ConfiguresThePortAndStartsWithNoStaleInput) {
    const ComPair cable = TestCable();
    CableEnd handset;
    ASSERT_TRUE(handset.Open(cable.b));
    // Left over from an earlier conversation on this port: must not reach the new link.
    handset.SendBytes(WireBytes(L"STALE"));
    ::Sleep(200);

    OpenedPort host;
    ASSERT_EQ(SerialLink::OpenPort(PortPath(cable.a).c_str(), &host.handle), kPortOpened);
    ASSERT_NE(host.handle, INVALID_HANDLE_VALUE);
    // Nothing the handset sent before the open may still be queued on the new handle.
    EXPECT_EQ(QueuedBytes(host.handle), 0u);

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(::GetCommState(host.handle, &dcb));
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.fParity, 0u);
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);

    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(::GetCommTimeouts(host.handle, &timeouts));
    // Reads give up after 50 ms between bytes, or after 100 ms plus 1 ms per requested byte in
    // total; both write fields are zero, so writes have no time-out.
    EXPECT_EQ(timeouts.ReadIntervalTimeout, 50u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 1u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 100u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 0u);

    DWORD mask = 0;
    ASSERT_TRUE(::GetCommMask(host.handle, &mask));
    // Only the arrival of a character is watched for.
    EXPECT_EQ(mask, static_cast<DWORD>(EV_RXCHAR));

    // And the opened port carries bytes from the handset.
    handset.SendBytes(WireBytes(L"KEMUTEST"));
    // Two bytes go on the wire per character, so the eight characters of KEMUTEST arrive as 16
    // bytes.
    EXPECT_EQ(WaitUntilQueued(host.handle, 16), 16u);
}

TEST(OpenPort, APortThatDoesNotExistGives4AndLeavesTheSlotEmpty) {
    OpenedPort slot;
    // COM231 is expected not to exist on the bed, and a null path fails with the same code;
    // neither touches the slot.
    EXPECT_EQ(SerialLink::OpenPort(PortPath(231).c_str(), &slot.handle), kPortCreateFailed);
    EXPECT_EQ(slot.handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(SerialLink::OpenPort(nullptr, &slot.handle), kPortCreateFailed);
    EXPECT_EQ(slot.handle, INVALID_HANDLE_VALUE);
}

TEST_F(LinkOnCable, OpenPortOnAnOccupiedSlotGives5AndLeavesThePortAlone) {
    // Input waiting on the link: opening the port again would purge it.
    const std::string waiting = WireBytes(L"KEEP");
    handset_.SendBytes(waiting);
    ASSERT_EQ(WaitUntilQueued(host_.port, 8), 8u);

    HANDLE slot = host_.port;
    // A slot that already holds a handle is refused and keeps that handle, and a null slot is
    // refused with the same code.
    EXPECT_EQ(SerialLink::OpenPort(PortPath(host_.number).c_str(), &slot), kPortSlotInUse);
    EXPECT_EQ(slot, host_.port);
    EXPECT_EQ(SerialLink::OpenPort(PortPath(host_.number).c_str(), nullptr), kPortSlotInUse);

    // The 8 bytes of KEEP are still queued, and ReadText returns 8 for them with the four
    // characters in the buffer.
    EXPECT_EQ(QueuedBytes(host_.port), 8u);
    wchar_t buffer[16] = {};
    ASSERT_EQ(link_.ReadText(buffer, 16), 8);
    EXPECT_EQ(std::wstring(buffer, 4), L"KEEP");
}

TEST_F(LinkOnCable, PurgeInputDropsUnreadInputOnlyWhileAPortIsConnected) {
    handset_.SendBytes(WireBytes(L"OLD"));
    ASSERT_EQ(WaitUntilQueued(host_.port, 6), 6u);

    {
        // While the link's port is taken away, PurgeInput returns -1 and the 6 bytes of OLD stay
        // queued; after the scope, it returns 1 and empties the queue.
        PortAway away(link_);
        EXPECT_EQ(link_.PurgeInput(), -1);
        EXPECT_EQ(QueuedBytes(host_.port), 6u);
    }
    EXPECT_EQ(link_.PurgeInput(), 1);
    EXPECT_EQ(QueuedBytes(host_.port), 0u);
}

}  // namespace
}  // namespace telora::tests
