// The seam between the main dialog and the logic that makes and ends the
// handset's link. The control owns the link and hands the dialog the channel
// its core talks through; the dialog hands the control a ConnectionView. The
// control's workers reach the dialog only through that view, whose every call
// posts to the dialog's thread and returns at once, except ShowReminder,
// which waits on the calling worker until the reminder has closed. The
// dialog calls the control from its own thread.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "common/Signal.h"
#include "host/connection/HandsetSwitch.h"
#include "host/core/HandsetChannel.h"
#include "host/protocol/HostCore.h"

namespace telora {

// The ports the list offers, in list order: with the Microsoft Bluetooth
// stack the candidate port numbers in ascending order, otherwise COM1 up to
// the number of serial ports. fixedPort, when not 0, is a port chosen outside
// the list (the command line): it is selected whatever the settings say.
struct PortChoice {
    bool bluetoothStack = false;
    std::vector<int> numbers;
    int fixedPort = 0;
};

// What a reminder window leaves behind: whether the user ran its search of
// all ports, and the port that search linked (0: none). Every reminder starts
// from nothing, so an earlier reminder's find never counts again.
struct ReminderOutcome {
    bool searchStarted = false;
    int foundPort = 0;
};

// Reminder kinds.
enum ReminderKind : int {
    kReminderPortGaveNoLink = 0,  // the chosen port did not answer; offers a search of all ports
    kReminderNoSerialPort = 1,
    kReminderRadioClosed = 2,
    kReminderCannotConnect = 3,
    kReminderStackGone = 4,
};

// What a press of reminder 0's search button came to.
enum class SearchStart {
    kStarted,
    // A phone holds the link: no port is opened and no handset greeted for a
    // link it could not have. The reminder says so and stays.
    kPhoneHoldsLink,
    // No search can start now (the program is ending).
    kRefused,
};

// The search of all ports that reminder 0 offers. It runs on a worker of the
// connection control; the reminder learns how it went through callables run
// on the window's thread, and never touches a port itself.
class ReminderSearch {
public:
    virtual ~ReminderSearch() = default;
    // Starts the search; `done` gets the port it found (0: none), and is
    // called only when the search started.
    virtual SearchStart StartSearch(std::function<void(int foundPort)> done) = 0;
    // Stops the search this reminder started, if it still runs, waits for
    // it, and closes what it opened, the port it found included; then
    // `done`. Other searches (the automatic one) go on. The pauses a
    // Bluetooth stack needs between two closes are kept, except once the
    // program exits.
    virtual void EndSearch(std::function<void()> done) = 0;
};

class ConnectionView {
public:
    virtual ~ConnectionView() = default;

    virtual void EnableConnect(bool enable) = 0;
    // Gives the connect button its disconnect look (linked) or its connect
    // look, and enables it.
    virtual void ShowLinked(bool linked) = 0;
    virtual void EnablePortList(bool enable) = 0;
    virtual void EnableExit(bool enable) = 0;
    // The hourglass over the dialog.
    virtual void SetBusy(bool busy) = 0;
    // Rebuilds the port list and selects its start entry (the saved port, or
    // with the stack the last one).
    virtual void ShowPorts(const PortChoice& ports) = 0;
    // The port of an established link: selected in the list and written to
    // the settings file.
    virtual void RememberPort(int port) = 0;
    virtual void ExitProgram(int exitCode) = 0;
    // Shows the reminder of that kind, one reminder at a time, and returns
    // when it has closed. Returns at once, without a reminder, once cancel is
    // raised or the program exits; a reminder already up closes then.
    virtual ReminderOutcome ShowReminder(int kind, const Signal& cancel) = 0;
};

class ConnectionControl {
public:
    virtual ~ConnectionControl() = default;

    // The channel the dialog's core talks through: the switch to whichever
    // handset holds the link. It lives as long as the control.
    virtual HandsetChannel& handset() { return handsets_; }
    // Who holds the link: a handset claims it before its reader starts and
    // gives it back once its traffic has ended. The phone remote claims it
    // here too.
    HandsetSwitch& handsets() { return handsets_; }
    // Asked once, while the dialog starts, before Start.
    virtual PortChoice Ports() = 0;
    // At the end of the dialog's start: the workers begin.
    virtual void Start(HostCore& core, ConnectionView& view) = 0;
    // Whether the connect button starts enabled.
    virtual bool OffersConnect() const { return false; }
    // The connect button; chosenPort is the number of the port list's chosen
    // entry, 0 when none is chosen. Must not hold the dialog's thread.
    virtual void OnConnectButton(int /*chosenPort*/) {}
    // The port list is about to drop down.
    virtual void RefreshPortList() {}
    // The search that reminder 0 offers; none where no reminder offers it.
    virtual ReminderSearch* reminderSearch() { return nullptr; }
    // The exit, before the core shuts down and before the phone remote
    // stops: every worker ends and is waited for, none starts afterwards, the
    // core's traffic ends, and every port closes without the pauses.
    // Runs on the dialog's thread, which keeps serving its windows meanwhile.
    virtual void Stop() = 0;

protected:
    HandsetSwitch handsets_;
};

}  // namespace telora
