#include "tests/support/LinkOnCable.h"

#include <cstdio>

#include "common/Handles.h"
#include "tests/support/TestBed.h"

namespace telora::tests {

void ConnectHostEnd(SerialLink& link, CableEnd& handset, HostEnd& host) {
    const ComPair cable = TestCable();
    ASSERT_NE(cable.a, 0);
    ASSERT_TRUE(handset.Open(cable.b, kLeftoverDrainMs)) << "COM" << cable.b;
    HANDLE port = INVALID_HANDLE_VALUE;
    ASSERT_EQ(SerialLink::OpenPort(PortPath(cable.a).c_str(), &port), kPortOpened) << "COM" << cable.a;
    host.port = port;
    host.number = cable.a;
    ASSERT_TRUE(link.Adopt(ConnectedPort(UniqueSerialPort(port), cable.a, false)));
}

void DisconnectHostEnd(SerialLink& link, HostEnd& host) {
    // Closes the port.
    link.Release();
    host = HostEnd{};
}

namespace {

struct Job {
    void (*call)(void*);
    void* argument;
};

// A thread routine is stdcall on 32-bit x86, which a lambda cannot be.
DWORD WINAPI RunJob(void* p) {
    auto* j = static_cast<Job*>(p);
    j->call(j->argument);
    return 0;
}

}  // namespace

void MustReturnWithin(DWORD milliseconds, void (*call)(void*), void* argument) {
    Job job{call, argument};
    UniqueHandle thread(::CreateThread(nullptr, 0, RunJob, &job, 0, nullptr));
    ASSERT_TRUE(thread);
    if (::WaitForSingleObject(thread.get(), milliseconds) == WAIT_OBJECT_0) return;
    // The call is stuck and holds the objects the teardown would need: end
    // the run here rather than let it hang until the suite's time-out.
    std::fprintf(stderr, "FAILED: a call that must return was still blocked after %lu ms\n", milliseconds);
    std::fflush(stderr);
    ::ExitProcess(3);
}

}  // namespace telora::tests
