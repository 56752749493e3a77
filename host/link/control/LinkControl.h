// The connection control of the program as a user runs it: it watches the
// Microsoft Bluetooth stack, its serial ports and the radio in the registry,
// tells the user through the dialog's reminder what is missing, searches the
// Bluetooth ports once everything is ready, answers the connect button, and
// starts and tears down the link.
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

#include "common/Handles.h"
#include "common/Signal.h"
#include "common/Worker.h"
#include "host/link/RegistryWatch.h"
#include "host/link/SerialLink.h"
#include "host/link/control/ConnectionControl.h"
#include "host/link/control/ControlRules.h"

namespace telora {

class LinkControl : public ConnectionControl {
public:
    LinkControl();
    ~LinkControl() override;

    PortChoice Ports(const HostCore& core) override;
    void Start(HostCore& core, ConnectionView& view) override;
    bool OffersConnect() const override { return offersConnect_; }
    void OnConnectButton(int chosenPort) override;
    void RefreshPortList() override;
    void Stop() override;

    // How long the connect button gives a running search to find the handset.
    static constexpr DWORD kSearchGraceMs = 5000;

private:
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

    int CheckModem();
    int CheckRadio();
    void StopPortChecks();
    void StartLink(SerialLink::PendingInput pending);
    void StartLinkReset();
    void StartPortCheck();
    // Starts a watch of the port checks unless they were told to stop.
    bool StartWatch(Worker& watch, WatchSlot& slot, const StopFlag& checks, DWORD (LinkControl::*body)(const StopFlag&));
    // Ends the automatic search and forgets nothing: the worker is joined.
    void EndSearch();

    bool Halted(const StopFlag& stop) const { return stop.raised() || exiting_.raised(); }
    // Waits for the event; false when the stop or the exit came first.
    bool Await(HANDLE event, const StopFlag& stop) const;
    // Waits for a link reset in progress to finish; false when stopped.
    bool AwaitLinkReset(const StopFlag& stop);
    bool AwaitWorker(const Worker& worker, const StopFlag& stop) const;

    HostCore* core_ = nullptr;
    ConnectionView* view_ = nullptr;
    bool offersConnect_ = false;

    // Raised once, when the program exits.
    Signal exiting_;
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

    // Held while the port checks are told to stop, and while a port check
    // starts a worker: nothing starts after the stop was given.
    std::mutex checksLock_;
    // Held while a link reset or a port check is started.
    std::mutex startLock_;

    // Last, so they are joined before anything they use goes away.
    Worker bluetoothWatch_;
    Worker portCheck_;
    Worker modemWatch_;
    Worker radioWatch_;
    Worker autoSearch_;
    Worker linkReset_;
    Worker connect_;
};

}  // namespace telora
