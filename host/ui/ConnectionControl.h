// What the main dialog leaves to the logic that makes and ends the link: the
// ports it offers, the workers it starts once the dialog stands, the connect
// button and the port list's drop-down, and the stop at exit. Without one,
// the dialog shows its port list empty and its connect button disabled.
#pragma once

#include <windows.h>

#include "host/protocol/HostCore.h"
#include "host/ui/PortList.h"

namespace telora {

class ConnectionControl {
public:
    virtual ~ConnectionControl() = default;

    // Asked once, while the dialog starts.
    virtual PortChoice Ports() = 0;
    // At the end of the dialog's start: the workers begin. They reach the
    // dialog only by posting to it (HostDialog's kMsg... messages).
    virtual void Start(HostCore& core, HWND dialog) = 0;
    // Whether the connect button does anything; it stays disabled otherwise.
    virtual bool OffersConnect() const { return false; }
    virtual void OnConnectButton() {}
    // The port list is about to drop down.
    virtual void RefreshPortList() {}
    // The exit, before the core stops: every worker ends and is waited for.
    // Runs on the dialog's thread, which keeps serving its windows meanwhile.
    virtual void Stop() = 0;
};

}  // namespace telora
