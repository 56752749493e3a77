#include "tests/support/LinkOnCable.h"

#include "host/link/LinkState.h"
#include "tests/support/SharedWords.h"
#include "tests/support/TestBed.h"

namespace telora::testing {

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
