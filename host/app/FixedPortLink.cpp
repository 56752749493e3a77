/*
 * Runs the fixed-port link on a worker thread. It opens the one given port, waits until a greeting
 * probe ends or the stop event is set, then hands the port to the core and starts its command
 * reader, watching until that reader ends or the stop comes. Each failure is reported and ends the
 * program through a message posted to the dialog.
 */
#include "host/app/FixedPortLink.h"

#include "host/app/ErrorReport.h"
#include "host/link/GreetingProbe.h"
#include "host/ui/HostDialog.h"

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

void FixedPortLink::Start(HostCore& core, HWND dialog) {
    // Manual reset, so once set the stop stays signalled for both waits in Run.
    stop_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop_ || !worker_.Start([this, &core, dialog](const StopFlag&) { return Run(core, dialog); })) {
        Fail(dialog, L"cannot start listening");
    }
}

void FixedPortLink::Stop() {
    // The body ignores its StopFlag; only this event wakes its waits, so it must be set before the
    // join.
    if (stop_) ::SetEvent(stop_.get());
    worker_.Join();
}

void FixedPortLink::Fail(HWND dialog, const std::wstring& why) {
    ReportError(why);
    ::PostMessageW(dialog, HostDialog::kMsgExitProgram, kExitFailed, 0);
}

DWORD FixedPortLink::Run(HostCore& core, HWND dialog) {
    HANDLE port = INVALID_HANDLE_VALUE;
    if (SerialLink::OpenPort(PortPath(port_).c_str(), &port) != kPortOpened) {
        Fail(dialog, L"cannot open COM" + std::to_wstring(port_));
        return 0;
    }
    GreetingProbe probe(core.link);
    if (!probe.Start(port)) {
        SerialLink::ClosePort(port);
        Fail(dialog, L"cannot start listening");
        return 0;
    }
    // Nonzero means the stop won: the probe is stopped and the port closed, and no failure is
    // reported.
    if (WaitForEither(probe.endedEvent(), stop_.get()) != 0) {
        probe.Stop();
        SerialLink::ClosePort(port);
        return 0;
    }
    if (!probe.Finish()) {
        SerialLink::ClosePort(port);
        Fail(dialog, L"stopped listening before a greeting came");
        return 0;
    }

    // From here the port is the core's: its exit closes it.
    core.link.state.connectedHandle = port;
    core.link.connectedPort = port_;
    ::PostMessageW(dialog, HostDialog::kMsgRememberPort, static_cast<WPARAM>(port_), 0);
    if (!core.reader.StartReader()) {
        Fail(dialog, L"cannot start the command reader");
        return 0;
    }
    // A stop returns quietly; only the reader ending first counts as a lost link.
    if (WaitForEither(core.reader.exitEvent(), stop_.get()) == 0) {
        Fail(dialog, L"the command reader ended; the link is lost");
    }
    return 1;
}

}  // namespace telora
