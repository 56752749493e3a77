// The connection control of the program as a user runs it: it owns the
// serial link and the port search, watches the Microsoft Bluetooth stack, its
// serial ports and the radio in the registry, tells the user through the
// dialog's reminder what is missing, searches the Bluetooth ports once
// everything is ready, answers the connect button, runs the search that
// reminder 0 offers, and starts and tears down the link.
//
// Every thread here is a Worker that is joined: a worker waits only on events
// that live as long as the control, and every such wait also wakes on its own
// stop flag and on the one exiting signal, so a stop ends it at once. The
// dialog's thread only starts workers and refreshes the port list; whatever
// may wait (a search's five seconds, a reminder, a teardown) runs on a worker.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "common/Handles.h"
#include "common/Signal.h"
#include "common/Worker.h"
#include "host/connection/ConnectionControl.h"
#include "host/connection/ControlRules.h"
#include "host/link/ConnectedPort.h"
#include "host/link/PortSearch.h"
#include "host/link/RegistryWatch.h"
#include "host/link/SerialLink.h"

namespace telora {

class LinkControl : public ConnectionControl, private ReminderSearch {
public:
    // Starts with what the registry says of the Bluetooth stack and its ports.
    LinkControl();
    ~LinkControl() override;

    PortChoice Ports() override;
    void Start(HostCore& core, ConnectionView& view) override;
    bool OffersConnect() const override { return offersConnect_; }
    void OnConnectButton(int chosenPort) override;
    void RefreshPortList() override;
    ReminderSearch* reminderSearch() override { return this; }
    void Stop() override;

    // How long the connect button gives a running search to find the handset.
    static constexpr DWORD kSearchGraceMs = 5000;

    // The port search, whose record maker a test replaces to count the ports
    // the control probes.
    PortSearch& portSearch() { return search_; }

private:
    // ReminderSearch.
    SearchStart StartSearch(std::function<void(int foundPort)> done) override;
    void EndSearch(std::function<void()> done) override;

    // Worker bodies.
    DWORD WatchBluetooth(const StopFlag& stop);
    DWORD CheckPorts(const StopFlag& stop);
    DWORD WatchModem(const StopFlag& stop);
    DWORD WatchRadio(const StopFlag& stop);
    DWORD SearchAutomatically(const StopFlag& stop);
    DWORD ResetLink();
    DWORD ConnectPressed(int chosenPort, const StopFlag& stop);

    void ConfirmFoundLink(const StopFlag& stop);
    void ResetAndRemind(const StopFlag& stop);
    void Disconnect();
    void ConnectChosenPort(int chosenPort, const StopFlag& stop);
    // The port list and the connect button back to the user after a manual
    // connect that made no link.
    void GiveBackPortChoice();

    // Another handset (a phone) holds the link: the serial link may not
    // touch a port for it.
    bool PhoneHoldsLink() const { return handsets_.held() && !handsets_.Holds(link_); }
    void SayPhoneHoldsLink();

    int CheckModem();
    int CheckRadio();
    bool bluetoothStack() const { return link_.state.bluetoothStack.load() == 1; }
    void StopPortChecks();
    // The port becomes the link, and the command reader starts on it; false
    // (and the port closed) when another handset holds the link.
    bool StartLink(ConnectedPort port, SerialLink::PendingInput pending);
    // Ends the traffic, undoes every search and closes every port the link
    // and the searches hold; the link's words back at their start values.
    void TearDownLink(DisconnectPace pace);
    void StartLinkReset();
    void StartPortCheck();
    // Starts a watch of the port checks unless they were told to stop.
    bool StartWatch(Worker& watch, WatchSlot& slot, const StopFlag& checks, DWORD (LinkControl::*body)(const StopFlag&));
    // Ends the automatic search: the worker is told to stop, its search is
    // abandoned, and the worker is joined.
    void EndAutoSearch();

    // A port a search found, kept unless a teardown came since the search
    // began (then it is closed at once): `epoch` is Epoch() at the start.
    void KeepFound(std::optional<ConnectedPort>& slot, ConnectedPort port, unsigned epoch);
    std::optional<ConnectedPort> TakeFound(std::optional<ConnectedPort>& slot);
    bool HoldsFound();
    unsigned Epoch();
    DisconnectPace Pace() const { return exiting_.raised() ? DisconnectPace::kAtExit : DisconnectPace::kPaced; }

    bool Halted(const StopFlag& stop) const { return stop.raised() || exiting_.raised(); }
    // Waits for the event; false when the stop or the exit came first.
    bool Await(HANDLE event, const StopFlag& stop) const;
    // Waits for a link reset in progress to finish; false when stopped.
    bool AwaitLinkReset(const StopFlag& stop);
    bool AwaitWorker(const Worker& worker, const StopFlag& stop) const;

    SerialLink link_;
    PortSearch search_;
    HostCore* core_ = nullptr;
    ConnectionView* view_ = nullptr;
    bool offersConnect_ = false;

    // Raised once, when the program exits.
    Signal exiting_;
    // The cancel of reminder 0's search, which names its run in the port
    // search: its end ends that run alone. Lowered when a search starts.
    Signal reminderSearchStop_;
    // Set while the stack is present.
    UniqueHandle bluetoothPresent_;
    // Set while no link reset runs.
    UniqueHandle linkResetDone_;
    WatchSlot bluetoothSlot_;
    WatchSlot modemSlot_;
    WatchSlot radioSlot_;
    std::atomic<LONG> modemPresent_{0};
    std::atomic<LONG> radioDiscoverable_{0};
    std::atomic<bool> readerRunning_{false};

    // What the searches found and nobody took yet: the automatic search's
    // find, waiting for the user's confirmation, and the find of reminder
    // 0's search, for the connect worker. Under foundLock_, with the count of
    // teardowns, which makes a find that a teardown overtook void.
    std::mutex foundLock_;
    std::optional<ConnectedPort> autoFound_;
    std::optional<ConnectedPort> reminderFound_;
    unsigned teardowns_ = 0;

    // Held while the port checks are told to stop, and while a port check
    // starts a worker: nothing starts after the stop was given.
    std::mutex checksLock_;
    // Held while a link reset, a port check or a reminder's search is started.
    std::mutex startLock_;

    // Last, so they are joined before anything they use goes away.
    Worker bluetoothWatch_;
    Worker portCheck_;
    Worker modemWatch_;
    Worker radioWatch_;
    Worker autoSearch_;
    Worker linkReset_;
    Worker connect_;
    Worker reminderSearch_;
    Worker reminderSearchEnd_;
};

}  // namespace telora
