#include "host/connection/LinkControl.h"

#include "host/connection/HandsetTraffic.h"
#include "host/core/AppMessages.h"
#include "host/link/BluetoothRegistry.h"
#include "res/StringIds.h"

namespace telora {
namespace {

// The port checks give the registry a moment after the stack appears.
constexpr DWORD kCheckSettleMs = 100;
// How often the connect button looks whether the running search has ended.
constexpr DWORD kSearchLookMs = 100;

// Whether the worker's thread is over, asked without serving the caller's
// windows: the dialog's thread asks under the start lock, where a message
// served meanwhile could come back to a start.
bool Ended(const Worker& worker) {
    const HANDLE thread = worker.thread();
    return thread == nullptr || ::WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
}

std::vector<int> FirstPorts(unsigned count) {
    std::vector<int> numbers;
    for (unsigned n = 1; n <= count; ++n) numbers.push_back(static_cast<int>(n));
    return numbers;
}

}  // namespace

LinkControl::LinkControl()
    : bluetoothPresent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      linkResetDone_(::CreateEventW(nullptr, TRUE, TRUE, nullptr)) {
    ReadBluetoothSetup(link_.state.bluetoothStack, search_.candidates);
}

LinkControl::~LinkControl() { Stop(); }

PortChoice LinkControl::Ports() {
    PortChoice choice;
    choice.bluetoothStack = bluetoothStack();
    choice.numbers = choice.bluetoothStack ? CandidatePortNumbers(search_.candidates, true).ports
                                           : FirstPorts(search_.candidates.count());
    // With the stack the port checks enable it once everything is ready.
    offersConnect_ = !choice.bluetoothStack;
    return choice;
}

void LinkControl::Start(HostCore& core, ConnectionView& view) {
    core_ = &core;
    view_ = &view;
    if (bluetoothStack()) ::SetEvent(bluetoothPresent_.get());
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
    if (!bluetoothStack()) return 0;
    modemPresent_.store(HasBluetoothModem());
    return modemPresent_.load();
}

int LinkControl::CheckRadio() {
    if (bluetoothStack()) radioDiscoverable_.store(IsRadioDiscoverable());
    return radioDiscoverable_.load();
}

unsigned LinkControl::Epoch() {
    std::lock_guard<std::mutex> hold(foundLock_);
    return teardowns_;
}

void LinkControl::KeepFound(std::optional<ConnectedPort>& slot, ConnectedPort port, unsigned epoch) {
    std::optional<ConnectedPort> overtaken;
    {
        std::lock_guard<std::mutex> hold(foundLock_);
        if (teardowns_ == epoch && !slot) {
            slot.emplace(std::move(port));
            return;
        }
        overtaken.emplace(std::move(port));
    }
    search_.Close(std::move(*overtaken), Pace());
}

std::optional<ConnectedPort> LinkControl::TakeFound(std::optional<ConnectedPort>& slot) {
    std::lock_guard<std::mutex> hold(foundLock_);
    std::optional<ConnectedPort> taken = std::move(slot);
    slot.reset();
    return taken;
}

bool LinkControl::HoldsFound() {
    std::lock_guard<std::mutex> hold(foundLock_);
    return autoFound_.has_value();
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

void LinkControl::EndAutoSearch() {
    // The worker's stop first: a search that has not begun yet sees it and
    // probes nothing; one under way is abandoned.
    autoSearch_.RequestStop();
    search_.Abandon();
    autoSearch_.Join();
}

void LinkControl::StopPortChecks() {
    {
        std::lock_guard<std::mutex> hold(checksLock_);
        // The check first, so that it starts nothing more; a reminder it
        // shows closes.
        portCheck_.RequestStop();
        radioWatch_.RequestStop();
        radioSlot_.Release();
        modemWatch_.RequestStop();
        modemSlot_.Release();
        autoSearch_.RequestStop();
    }
    search_.Abandon();
    radioWatch_.Join();
    modemWatch_.Join();
    portCheck_.Join();
    EndAutoSearch();
}

bool LinkControl::StartLink(ConnectedPort port, SerialLink::PendingInput pending) {
    view_->SetBusy(false);
    // A phone that linked meanwhile keeps the link: this port goes again.
    if (!handsets_.Claim(link_)) {
        search_.Close(std::move(port), Pace());
        view_->EnablePortList(true);
        view_->EnableConnect(true);
        return false;
    }
    view_->ShowLinked(true);
    view_->EnablePortList(false);
    readerRunning_.store(true);
    link_.Adopt(std::move(port));
    // The search or probe that made the link has returned: the reader is the
    // port's only reader from here on.
    link_.PurgeInput(pending);
    core_->reader.StartReader();
    return true;
}

void LinkControl::TearDownLink(DisconnectPace pace) {
    // Only what the serial handset started: a phone's show goes on.
    EndHandsetTraffic(handsets_, link_, *core_);
    std::optional<ConnectedPort> found;
    std::optional<ConnectedPort> reminderFound;
    {
        // A search that is still under way finds for nobody.
        std::lock_guard<std::mutex> hold(foundLock_);
        ++teardowns_;
        found = std::move(autoFound_);
        autoFound_.reset();
        reminderFound = std::move(reminderFound_);
        reminderFound_.reset();
    }
    search_.EndAll(pace);
    if (found) search_.Close(std::move(*found), pace);
    if (reminderFound) search_.Close(std::move(*reminderFound), pace);
    search_.Close(link_.Release(), pace);
    handsets_.Release(link_);
    link_.state.writeInProgress.store(0);
    link_.state.abortIo.store(0);
    link_.state.EsfCapability.store(0);
}

DWORD LinkControl::WatchBluetooth(const StopFlag& stop) {
    LinkState& state = link_.state;
    while (!Halted(stop)) {
        if (!AwaitLinkReset(stop)) break;
        const LONG was = state.bluetoothStack.load();
        if (was == 1) {
            ::SetEvent(bluetoothPresent_.get());
        } else {
            ::ResetEvent(bluetoothPresent_.get());
        }
        WatchBluetoothEnum(bluetoothSlot_, state.bluetoothStack);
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
    if (!AwaitLinkReset(stop)) return 0;
    if (!bluetoothStack()) return 0;
    if (stop.WaitFor(kCheckSettleMs) || exiting_.raised()) return 0;
    CheckModem();

    if (modemPresent_.load() == 0 && bluetoothStack()) {
        view_->EnableConnect(false);
        if (HasBluetoothStack() == 0) {
            link_.state.bluetoothStack.store(0);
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
    if (radioDiscoverable_.load() == 0 && bluetoothStack()) {
        view_->EnableConnect(false);
        if (!StartWatch(radioWatch_, radioSlot_, stop, &LinkControl::WatchRadio)) return 0;
        view_->ShowReminder(kReminderRadioClosed, stop);
        if (!AwaitWorker(radioWatch_, stop)) return 0;
        radioWatch_.Join();
    }

    if (modemPresent_.load() != 1 || radioDiscoverable_.load() != 1 || !bluetoothStack()) return 0;
    RefreshPortList();
    view_->EnableConnect(true);
    std::lock_guard<std::mutex> hold(checksLock_);
    if (Halted(stop) || autoSearch_.recorded()) return 0;
    autoSearch_.Start([this](const StopFlag& searchStop) { return SearchAutomatically(searchStop); });
    return 1;
}

DWORD LinkControl::WatchModem(const StopFlag& stop) {
    while (bluetoothStack() && modemPresent_.load() == 0 && !Halted(stop)) {
        WatchSerialComm(modemSlot_, modemPresent_);
    }
    return 0;
}

DWORD LinkControl::WatchRadio(const StopFlag& stop) {
    while (bluetoothStack() && radioDiscoverable_.load() == 0 && !Halted(stop)) {
        WatchRadioParameters(radioSlot_, radioDiscoverable_);
    }
    return 0;
}

DWORD LinkControl::SearchAutomatically(const StopFlag& stop) {
    // A linked phone keeps the link: no port is opened, and no handset
    // greeted, for a link it could not have. The search begins once the
    // phone lets go.
    if (!Await(handsets_.freeEvent(), stop)) return 0;
    view_->EnablePortList(false);
    const unsigned epoch = Epoch();
    SearchOutcome outcome = search_.SearchPorts(bluetoothStack(), &stop);
    if (outcome.port) {
        KeepFound(autoFound_, std::move(*outcome.port), epoch);
    }
    if (!HoldsFound()) view_->EnablePortList(true);
    return 0;
}

DWORD LinkControl::ResetLink() {
    view_->EnableConnect(false);
    view_->SetBusy(true);
    TearDownLink(Pace());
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
    // A linked phone keeps the link until it lets go: the press changes
    // nothing (no watch stops, no port opens) and says why.
    if (handsets_.held() && !handsets_.Holds(link_)) {
        NotifyUser({core_->window.window(), IDS_PHONE_HOLDS_LINK, IDS_APP_TITLE, MB_ICONINFORMATION | MB_OK});
        return 0;
    }
    const auto facts = [&] {
        ConnectFacts now;
        now.bluetoothStack = bluetoothStack();
        now.portConnected = link_.connected() || HoldsFound();
        now.searchRecorded = autoSearch_.recorded();
        now.readerRunning = readerRunning_.load();
        return now;
    };
    if (WaitsForSearch(facts(), !autoSearch_.WaitForEnd(0))) {
        // The running search gets a few seconds to find the handset, and no
        // more than it needs: the wait ends when the search does.
        view_->SetBusy(true);
        const ULONGLONG deadline = ::GetTickCount64() + kSearchGraceMs;
        while (!Halted(stop) && ::GetTickCount64() < deadline) {
            if (autoSearch_.WaitForEnd(kSearchLookMs)) break;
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
    const bool ready = HasBluetoothStack() == 1 && CheckModem() == 1;
    std::optional<ConnectedPort> found = ready ? TakeFound(autoFound_) : std::nullopt;
    if (!found) {
        // The reset closes the find with everything else.
        ResetAndRemind(stop);
        return;
    }
    // The reader starts (and drops the greetings still queued) before the
    // answer the search held back goes out: a handset may send its first
    // command as soon as it has the answer, and that must reach the reader.
    // The port is remembered only once it is the link: a phone that linked
    // meanwhile keeps it, and the port goes again.
    const int number = found->number();
    if (!StartLink(std::move(*found), SerialLink::PendingInput::kDiscard)) return;
    view_->RememberPort(number);
    link_.AnswerHeldGreeting();
}

void LinkControl::ResetAndRemind(const StopFlag& stop) {
    StartLinkReset();
    view_->ShowReminder(kReminderCannotConnect, stop);
    if (Halted(stop)) return;
    // The port checks stop before the reminder's successor: the stack-gone
    // path and this one both start the checks afresh afterwards.
    StopPortChecks();
    StartPortCheck();
}

void LinkControl::Disconnect() {
    readerRunning_.store(false);
    StartLinkReset();
    if (!bluetoothStack()) return;
    StopPortChecks();
    StartPortCheck();
}

void LinkControl::GiveBackPortChoice() {
    view_->EnablePortList(true);
    view_->EnableConnect(true);
    view_->SetBusy(false);
}

void LinkControl::SayPhoneHoldsLink() {
    NotifyUser({core_->window.window(), IDS_PHONE_HOLDS_LINK, IDS_APP_TITLE, MB_ICONINFORMATION | MB_OK});
}

void LinkControl::ConnectChosenPort(int chosenPort, const StopFlag& stop) {
    view_->SetBusy(true);
    if (!AwaitLinkReset(stop)) return;
    // A phone that linked since the press keeps the link: the chosen port's
    // handset is not greeted for a link it could not have.
    if (PhoneHoldsLink()) {
        view_->SetBusy(false);
        SayPhoneHoldsLink();
        return;
    }
    view_->EnableConnect(false);
    view_->EnablePortList(false);

    std::optional<ConnectedPort> port;
    if (chosenPort != 0) port = search_.ConnectToPort(chosenPort, &stop);
    if (!port) {
        view_->EnableExit(false);
        const ReminderOutcome outcome = view_->ShowReminder(kReminderPortGaveNoLink, stop);
        view_->EnableExit(true);
        if (outcome.searchStarted && outcome.foundPort != 0 && !Halted(stop)) port = TakeFound(reminderFound_);
        if (!port) {
            GiveBackPortChoice();
            return;
        }
    }
    // The link is claimed before anything of it is kept: a phone that linked
    // during the probe or the reminder's search keeps the link, no port is
    // remembered, and the watch for a stack plugged in later goes on.
    if (!handsets_.Claim(link_)) {
        search_.Close(std::move(*port), Pace());
        GiveBackPortChoice();
        SayPhoneHoldsLink();
        return;
    }
    view_->RememberPort(port->number());
    // A stack that appears now would tear down a link the user made by hand.
    bluetoothWatch_.RequestStop();
    bluetoothSlot_.Release();
    bluetoothWatch_.Join();
    // The probe or search has answered the greeting already: whatever came
    // since is the handset's first command.
    StartLink(std::move(*port), SerialLink::PendingInput::kKeep);
}

SearchStart LinkControl::StartSearch(std::function<void(int foundPort)> done) {
    std::lock_guard<std::mutex> hold(startLock_);
    if (!core_ || exiting_.raised()) return SearchStart::kRefused;
    // Checked before any port is opened: a search would greet the handset
    // for a link the phone keeps.
    if (PhoneHoldsLink()) return SearchStart::kPhoneHoldsLink;
    // The search and the end of the one before are over by the time their
    // reminder has closed.
    if (!Ended(reminderSearch_) || !Ended(reminderSearchEnd_)) return SearchStart::kRefused;
    reminderSearch_.Join();
    reminderSearchEnd_.Join();
    reminderSearchStop_.store(0);
    const WindowLink* window = &core_->window;
    const bool started = reminderSearch_.Start([this, done, window](const StopFlag&) -> DWORD {
        const unsigned epoch = Epoch();
        SearchOutcome outcome = search_.SearchPorts(bluetoothStack(), &reminderSearchStop_);
        int found = 0;
        if (outcome.port) {
            found = outcome.port->number();
            KeepFound(reminderFound_, std::move(*outcome.port), epoch);
        }
        window->Post([done, found] { done(found); });
        return 0;
    });
    return started ? SearchStart::kStarted : SearchStart::kRefused;
}

void LinkControl::EndSearch(std::function<void()> done) {
    std::lock_guard<std::mutex> hold(startLock_);
    const WindowLink* window = core_ ? &core_->window : nullptr;
    reminderSearchEnd_.Join();
    // The reminder's search alone: an automatic search that began meanwhile
    // goes on. Raised before the end starts, so that a search that has not
    // begun yet opens nothing.
    reminderSearchStop_.store(1);
    const bool started = reminderSearchEnd_.Start([this, done, window](const StopFlag&) -> DWORD {
        // The search's probes give up, and the port is closed only once the
        // search is over, never under a running probe.
        reminderSearch_.RequestStop();
        const DisconnectPace pace = Pace();
        search_.EndRunsOf(reminderSearchStop_, pace);
        reminderSearch_.Join();
        if (std::optional<ConnectedPort> found = TakeFound(reminderFound_)) search_.Close(std::move(*found), pace);
        if (window) window->Post(done);
        return 0;
    });
    if (!started && window) window->Post(done);
}

void LinkControl::RefreshPortList() {
    if (!core_) return;
    const bool stack = bluetoothStack();
    const unsigned found = ScanSerialComm(stack, search_.candidates);
    if (found == 0) return;
    PortChoice ports;
    ports.bluetoothStack = stack;
    if (stack) {
        ports.numbers = CandidatePortNumbers(search_.candidates, true).ports;
    } else {
        search_.candidates.SetCount(found);
        ports.numbers = FirstPorts(found);
    }
    view_->ShowPorts(ports);
}

void LinkControl::Stop() {
    if (!core_ || exiting_.raised()) return;
    exiting_.store(1);
    // No worker starts from here on, whatever start is under way: one that
    // slipped in before is joined below, and a later one (a reminder's tick
    // or a connect press served during the waits of the exit) would outlive
    // the joins.
    for (Worker* worker : {&bluetoothWatch_, &portCheck_, &modemWatch_, &radioWatch_, &autoSearch_, &linkReset_,
                           &connect_, &reminderSearch_, &reminderSearchEnd_}) {
        worker->Retire();
    }
    // A reminder's search that has not begun yet opens nothing.
    reminderSearchStop_.store(1);
    // Every pause after a close ends at once, also in a close under way.
    search_.Hurry();
    // Every wait of every worker wakes: the change waits through their
    // slots, the searches through their abandon, the rest through the
    // exiting signal.
    for (Worker* worker : {&bluetoothWatch_, &portCheck_, &modemWatch_, &radioWatch_, &autoSearch_, &connect_,
                           &reminderSearch_}) {
        worker->RequestStop();
    }
    for (WatchSlot* slot : {&bluetoothSlot_, &modemSlot_, &radioSlot_}) slot->Release();
    search_.Abandon();
    for (Worker* worker : {&connect_, &bluetoothWatch_, &portCheck_, &modemWatch_, &radioWatch_, &autoSearch_,
                           &reminderSearch_, &reminderSearchEnd_, &linkReset_}) {
        worker->Join();
    }
    TearDownLink(DisconnectPace::kAtExit);
}

}  // namespace telora
