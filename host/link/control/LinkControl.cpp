#include "host/link/control/LinkControl.h"

#include "host/link/BluetoothRegistry.h"

namespace telora {
namespace {

// The port checks give the registry a moment after the stack appears.
constexpr DWORD kCheckSettleMs = 100;
// How often a search that is being ended is told again to stop: one that had
// not begun yet clears the words when it begins.
constexpr DWORD kSearchStopRepeatMs = 100;

std::vector<int> FirstPorts(unsigned count) {
    std::vector<int> numbers;
    for (unsigned n = 1; n <= count; ++n) numbers.push_back(static_cast<int>(n));
    return numbers;
}

}  // namespace

LinkControl::LinkControl()
    : bluetoothPresent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      linkResetDone_(::CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

LinkControl::~LinkControl() { Stop(); }

PortChoice LinkControl::Ports(const HostCore& core) {
    PortChoice choice;
    const LinkState& state = core.link.state;
    choice.bluetoothStack = state.bluetoothStack.load() == 1;
    choice.numbers = choice.bluetoothStack ? CandidatePortNumbers(state).ports : FirstPorts(state.candidates.count());
    // With the stack the port checks enable it once everything is ready.
    offersConnect_ = !choice.bluetoothStack;
    return choice;
}

void LinkControl::Start(HostCore& core, ConnectionView& view) {
    core_ = &core;
    view_ = &view;
    if (core.link.state.bluetoothStack.load() == 1) ::SetEvent(bluetoothPresent_.get());
    bluetoothWatch_.Start([this](const StopFlag& stop) { return WatchBluetooth(stop); });
    StartPortCheck();
}

bool LinkControl::Await(HANDLE event, const StopFlag& stop) const {
    const HANDLE objects[] = {event, stop.event(), exiting_.event()};
    ::WaitForMultipleObjects(3, objects, FALSE, INFINITE);
    return !Halted(stop) && ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

bool LinkControl::AwaitWorker(const Worker& worker, const StopFlag& stop) const {
    return worker.WaitForEndOr({stop.event(), exiting_.event()}) && !Halted(stop);
}

bool LinkControl::AwaitLinkReset(const StopFlag& stop) {
    if (!linkReset_.recorded()) return true;
    if (!Await(linkResetDone_.get(), stop)) return false;
    // The reset has signalled its end as its last step.
    linkReset_.Join();
    view_->EnablePortList(true);
    return true;
}

int LinkControl::CheckModem() {
    if (core_->link.state.bluetoothStack.load() != 1) return 0;
    modemPresent_.store(HasBluetoothModem());
    return modemPresent_.load();
}

int LinkControl::CheckRadio() {
    if (core_->link.state.bluetoothStack.load() == 1) radioDiscoverable_.store(IsRadioDiscoverable());
    return radioDiscoverable_.load();
}

void LinkControl::StartLinkReset() {
    std::lock_guard<std::mutex> hold(startLock_);
    // One reset at a time; the one before is over within its teardown.
    linkReset_.Join();
    ::ResetEvent(linkResetDone_.get());
    if (!linkReset_.Start([this](const StopFlag&) { return ResetLink(); })) ::SetEvent(linkResetDone_.get());
}

void LinkControl::StartPortCheck() {
    std::lock_guard<std::mutex> hold(startLock_);
    if (exiting_.raised()) return;
    // A check that runs already is as fresh as a new one would be.
    if (portCheck_.recorded() && !portCheck_.WaitForEnd(0)) return;
    portCheck_.Join();
    portCheck_.Start([this](const StopFlag& stop) { return CheckPorts(stop); });
}

bool LinkControl::StartWatch(Worker& watch, WatchSlot& slot, const StopFlag& checks,
                             DWORD (LinkControl::*body)(const StopFlag&)) {
    std::lock_guard<std::mutex> hold(checksLock_);
    if (Halted(checks)) return false;
    // The watch before was stopped with its slot, or ended by itself.
    watch.Join();
    slot.Rearm();
    return watch.Start([this, body](const StopFlag& stop) { return (this->*body)(stop); });
}

void LinkControl::EndSearch() {
    LinkState& state = core_->link.state;
    for (;;) {
        state.stopProbing.store(1);
        state.handsetFound.store(1);
        if (autoSearch_.WaitForEnd(kSearchStopRepeatMs)) break;
    }
    autoSearch_.Join();
}

void LinkControl::StopPortChecks() {
    {
        std::lock_guard<std::mutex> hold(checksLock_);
        // A running search gives up.
        core_->link.state.stopProbing.store(1);
        core_->link.state.handsetFound.store(1);
        // The check first, so that it starts nothing more; a reminder it
        // shows closes.
        portCheck_.RequestStop();
        radioWatch_.RequestStop();
        radioSlot_.Release();
        modemWatch_.RequestStop();
        modemSlot_.Release();
    }
    radioWatch_.Join();
    modemWatch_.Join();
    portCheck_.Join();
    EndSearch();
}

void LinkControl::StartLink(SerialLink::PendingInput pending) {
    view_->SetBusy(false);
    view_->ShowLinked(true);
    view_->EnablePortList(false);
    readerRunning_.store(true);
    // The search or probe that made the link has returned: the reader is the
    // port's only reader from here on.
    core_->reader.StartReader(pending);
}

DWORD LinkControl::WatchBluetooth(const StopFlag& stop) {
    LinkState& state = core_->link.state;
    while (!Halted(stop)) {
        if (!AwaitLinkReset(stop)) break;
        const LONG was = state.bluetoothStack.load();
        if (was == 1) {
            ::SetEvent(bluetoothPresent_.get());
        } else {
            ::ResetEvent(bluetoothPresent_.get());
        }
        WatchBluetoothEnum(bluetoothSlot_, state);
        if (Halted(stop)) break;
        const LONG now = state.bluetoothStack.load();
        if (was == 1 && now == 1) continue;
        if (was == 1) {
            // The stack has gone: the link with it.
            ::ResetEvent(bluetoothPresent_.get());
            StartLinkReset();
            // Before the reminder, so that a reminder of the checks gives
            // way to this one.
            StopPortChecks();
            view_->ShowReminder(kReminderStackGone, stop);
            if (!AwaitLinkReset(stop)) break;
            view_->EnablePortList(true);
            if (HasBluetoothStack() == 0) continue;
            state.bluetoothStack.store(1);
            ::SetEvent(bluetoothPresent_.get());
        } else {
            if (now != 1) continue;
            // The stack has come: whatever ran without it ends.
            ::SetEvent(bluetoothPresent_.get());
            StartLinkReset();
            StopPortChecks();
        }
        StartPortCheck();
    }
    return 0;
}

DWORD LinkControl::CheckPorts(const StopFlag& stop) {
    LinkState& state = core_->link.state;
    if (!AwaitLinkReset(stop)) return 0;
    if (state.bluetoothStack.load() != 1) return 0;
    if (stop.WaitFor(kCheckSettleMs) || exiting_.raised()) return 0;
    CheckModem();

    if (modemPresent_.load() == 0 && state.bluetoothStack.load() == 1) {
        view_->EnableConnect(false);
        if (HasBluetoothStack() == 0) {
            state.bluetoothStack.store(0);
            return 0;
        }
        if (!StartWatch(modemWatch_, modemSlot_, stop, &LinkControl::WatchModem)) return 0;
        if (!Await(bluetoothPresent_.get(), stop)) return 0;
        if (CheckModem() == 0) view_->ShowReminder(kReminderNoSerialPort, stop);
        if (!AwaitWorker(modemWatch_, stop)) return 0;
        modemWatch_.Join();
        RefreshPortList();
    }

    CheckRadio();
    if (radioDiscoverable_.load() == 0 && state.bluetoothStack.load() == 1) {
        view_->EnableConnect(false);
        if (!StartWatch(radioWatch_, radioSlot_, stop, &LinkControl::WatchRadio)) return 0;
        view_->ShowReminder(kReminderRadioClosed, stop);
        if (!AwaitWorker(radioWatch_, stop)) return 0;
        radioWatch_.Join();
    }

    if (modemPresent_.load() != 1 || radioDiscoverable_.load() != 1 || state.bluetoothStack.load() != 1) return 0;
    RefreshPortList();
    view_->EnableConnect(true);
    std::lock_guard<std::mutex> hold(checksLock_);
    if (Halted(stop) || autoSearch_.recorded()) return 0;
    autoSearch_.Start([this](const StopFlag& searchStop) { return SearchAutomatically(searchStop); });
    return 1;
}

DWORD LinkControl::WatchModem(const StopFlag& stop) {
    while (core_->link.state.bluetoothStack.load() == 1 && modemPresent_.load() == 0 && !Halted(stop)) {
        WatchSerialComm(modemSlot_, modemPresent_);
    }
    return 0;
}

DWORD LinkControl::WatchRadio(const StopFlag& stop) {
    while (core_->link.state.bluetoothStack.load() == 1 && radioDiscoverable_.load() == 0 && !Halted(stop)) {
        WatchRadioParameters(radioSlot_, radioDiscoverable_);
    }
    return 0;
}

DWORD LinkControl::SearchAutomatically(const StopFlag& stop) {
    if (Halted(stop)) return 0;
    view_->EnablePortList(false);
    core_->link.SearchPorts();
    if (core_->link.connectedPort.load() == 0) view_->EnablePortList(true);
    return 0;
}

DWORD LinkControl::ResetLink() {
    view_->EnableConnect(false);
    view_->SetBusy(true);
    core_->TearDownLink();
    view_->EnablePortList(true);
    view_->ShowLinked(false);
    readerRunning_.store(false);
    view_->SetBusy(false);
    // The last step: whoever waits for it may start the next.
    ::SetEvent(linkResetDone_.get());
    return 0;
}

void LinkControl::OnConnectButton(int chosenPort) {
    if (!core_ || exiting_.raised()) return;
    // A press while the last one is still being handled counts once.
    if (connect_.recorded() && !connect_.WaitForEnd(0)) return;
    connect_.Join();
    connect_.Start([this, chosenPort](const StopFlag& stop) { return ConnectPressed(chosenPort, stop); });
}

DWORD LinkControl::ConnectPressed(int chosenPort, const StopFlag& stop) {
    const LinkState& state = core_->link.state;
    const auto facts = [&] {
        ConnectFacts now;
        now.bluetoothStack = state.bluetoothStack.load() == 1;
        now.portConnected = core_->link.connectedPort.load() != 0;
        now.searchRecorded = autoSearch_.recorded();
        now.readerRunning = readerRunning_.load();
        return now;
    };
    if (WaitsForSearch(facts(), !autoSearch_.WaitForEnd(0))) {
        // The running search gets a few seconds to find the handset.
        view_->SetBusy(true);
        const ULONGLONG deadline = ::GetTickCount64() + kSearchGraceMs;
        while (!Halted(stop) && ::GetTickCount64() < deadline) {
            if (autoSearch_.WaitForEnd(kSearchStopRepeatMs)) break;
        }
        view_->SetBusy(false);
        if (Halted(stop)) return 0;
    }
    switch (DecideConnect(facts())) {
        case ConnectAction::kConfirmFoundLink:
            ConfirmFoundLink(stop);
            break;
        case ConnectAction::kResetAndRemind:
            ResetAndRemind(stop);
            break;
        case ConnectAction::kDisconnect:
            Disconnect();
            break;
        case ConnectAction::kConnectChosenPort:
            ConnectChosenPort(chosenPort, stop);
            break;
        case ConnectAction::kNothing:
            break;
    }
    return 0;
}

void LinkControl::ConfirmFoundLink(const StopFlag& stop) {
    SerialLink& link = core_->link;
    const bool ready = HasBluetoothStack() == 1 && CheckModem() == 1;
    if (!ready) {
        link.connectedPort.store(0);
        ResetAndRemind(stop);
        return;
    }
    // The reader starts (and drops the greetings still queued) before the
    // answer the search held back goes out: a handset may send its first
    // command as soon as it has the answer, and that must reach the reader.
    view_->RememberPort(link.connectedPort.load());
    StartLink(SerialLink::PendingInput::kDiscard);
    const HANDLE port = link.state.connectedHandle.load();
    for (int i = 0; i < 5; ++i) SerialLink::WriteToPort(port, L"NEXT", 4);
}

void LinkControl::ResetAndRemind(const StopFlag& stop) {
    StartLinkReset();
    view_->ShowReminder(kReminderCannotConnect, stop);
    if (Halted(stop)) return;
    StopPortChecks();
    StartPortCheck();
}

void LinkControl::Disconnect() {
    readerRunning_.store(false);
    StartLinkReset();
    if (core_->link.state.bluetoothStack.load() != 1) return;
    StopPortChecks();
    StartPortCheck();
}

void LinkControl::ConnectChosenPort(int chosenPort, const StopFlag& stop) {
    SerialLink& link = core_->link;
    view_->SetBusy(true);
    if (!AwaitLinkReset(stop)) return;
    view_->EnableConnect(false);
    view_->EnablePortList(false);

    int linked = chosenPort != 0 && link.ConnectToPort(chosenPort) == 1 ? chosenPort : 0;
    if (linked == 0) {
        view_->EnableExit(false);
        const ReminderOutcome outcome = view_->ShowReminder(kReminderPortGaveNoLink, stop);
        view_->EnableExit(true);
        if (!outcome.searchStarted || outcome.foundPort == 0 || Halted(stop)) {
            view_->EnablePortList(true);
            view_->EnableConnect(true);
            view_->SetBusy(false);
            return;
        }
        // The reminder's search has made the link.
        linked = outcome.foundPort;
        link.connectedPort.store(linked);
    }
    view_->RememberPort(linked);
    // A stack that appears now would tear down a link the user made by hand.
    bluetoothWatch_.RequestStop();
    bluetoothSlot_.Release();
    bluetoothWatch_.Join();
    // The probe or search has answered the greeting already: whatever came
    // since is the handset's first command.
    StartLink(SerialLink::PendingInput::kKeep);
}

void LinkControl::RefreshPortList() {
    if (!core_) return;
    LinkState& state = core_->link.state;
    const unsigned found = ScanSerialComm(state);
    if (found == 0) return;
    PortChoice ports;
    ports.bluetoothStack = state.bluetoothStack.load() == 1;
    if (ports.bluetoothStack) {
        ports.numbers = CandidatePortNumbers(state).ports;
    } else {
        state.candidates.SetCount(found);
        ports.numbers = FirstPorts(found);
    }
    view_->ShowPorts(ports);
}

void LinkControl::Stop() {
    if (!core_ || exiting_.raised()) return;
    exiting_.store(1);
    // Every wait of every worker wakes: the change waits through their
    // slots, the rest through the exiting signal.
    for (Worker* worker : {&bluetoothWatch_, &portCheck_, &modemWatch_, &radioWatch_, &autoSearch_, &connect_}) {
        worker->RequestStop();
    }
    for (WatchSlot* slot : {&bluetoothSlot_, &modemSlot_, &radioSlot_}) slot->Release();
    core_->link.state.stopProbing.store(1);
    core_->link.state.handsetFound.store(1);
    connect_.Join();
    bluetoothWatch_.Join();
    portCheck_.Join();
    modemWatch_.Join();
    radioWatch_.Join();
    EndSearch();
    linkReset_.Join();
}

}  // namespace telora
