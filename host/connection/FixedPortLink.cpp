#include "host/connection/FixedPortLink.h"

#include "host/connection/HandsetTraffic.h"
#include "host/core/ErrorReport.h"
#include "host/link/GreetingProbe.h"

namespace telora {
namespace {

// The first of the two that is signalled: 0 or 1.
DWORD WaitForEither(HANDLE first, HANDLE second) {
    const HANDLE objects[] = {first, second};
    return ::WaitForMultipleObjects(2, objects, FALSE, INFINITE) - WAIT_OBJECT_0;
}

}  // namespace

PortChoice FixedPortLink::Ports() {
    PortChoice choice;
    choice.numbers = {port_};
    choice.fixedPort = port_;
    return choice;
}

void FixedPortLink::Start(HostCore& core, ConnectionView& view) {
    core_ = &core;
    stop_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop_ || !worker_.Start([this, &core, &view](const StopFlag&) { return Run(core, view); })) {
        Fail(view, L"cannot start listening");
    }
}

void FixedPortLink::Stop() {
    if (stop_) ::SetEvent(stop_.get());
    worker_.Join();
    // The traffic ends before its port closes; the core may be gone by the
    // time the destructor stops again.
    if (core_) EndHandsetTraffic(handsets_, link_, *core_);
    core_ = nullptr;
    link_.Release();
    handsets_.Release(link_);
}

void FixedPortLink::Fail(ConnectionView& view, const std::wstring& why) {
    ReportError(why);
    view.ExitProgram(kExitFailed);
}

DWORD FixedPortLink::Run(HostCore& core, ConnectionView& view) {
    HANDLE port = INVALID_HANDLE_VALUE;
    if (SerialLink::OpenPort(PortPath(port_).c_str(), &port) != kPortOpened) {
        Fail(view, L"cannot open COM" + std::to_wstring(port_));
        return 0;
    }
    GreetingProbe probe;
    if (!probe.Start(port)) {
        SerialLink::ClosePort(port);
        Fail(view, L"cannot start listening");
        return 0;
    }
    if (WaitForEither(probe.endedEvent(), stop_.get()) != 0) {
        probe.Stop();
        SerialLink::ClosePort(port);
        return 0;
    }
    const std::optional<Greeting> greeting = probe.Finish();
    if (!greeting) {
        SerialLink::ClosePort(port);
        Fail(view, L"stopped listening before a greeting came");
        return 0;
    }

    // From here the port is the link's: the stop closes it.
    if (!handsets_.Claim(link_)) {
        SerialLink::ClosePort(port);
        Fail(view, L"another handset holds the link");
        return 0;
    }
    link_.Adopt(ConnectedPort(UniqueSerialPort(port), port_, greeting->esf));
    view.RememberPort(port_);
    // The probe has answered the greeting: what came since is a command.
    link_.PurgeInput(SerialLink::PendingInput::kKeep);
    if (!core.reader.StartReader()) {
        Fail(view, L"cannot start the command reader");
        return 0;
    }
    if (WaitForEither(core.reader.exitEvent(), stop_.get()) == 0) {
        Fail(view, L"the command reader ended; the link is lost");
    }
    return 1;
}

}  // namespace telora
