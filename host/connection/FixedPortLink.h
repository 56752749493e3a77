// The link on one port named on the command line (--port N): a worker opens
// the port, waits there for the handset's greeting, answers it, makes the
// port the link's and starts the command reader. The port list shows that
// port alone; the connect button has nothing to do. When the port cannot be
// opened or the link is lost, the worker asks the dialog to end the program
// with exit code 1.
#pragma once

#include <windows.h>

#include "common/Handles.h"
#include "common/Worker.h"
#include "host/connection/ConnectionControl.h"
#include "host/link/SerialLink.h"

namespace telora {

class FixedPortLink : public ConnectionControl {
public:
    explicit FixedPortLink(int port) : port_(port) {}
    ~FixedPortLink() override { Stop(); }

    PortChoice Ports() override;
    void Start(HostCore& core, ConnectionView& view) override;
    void Stop() override;

private:
    DWORD Run(HostCore& core, ConnectionView& view);
    void Fail(ConnectionView& view, const std::wstring& why);

    int port_;
    SerialLink link_;
    HostCore* core_ = nullptr;
    UniqueHandle stop_;  // set once: the worker ends at its next wait
    Worker worker_;
};

}  // namespace telora
