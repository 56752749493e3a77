// Everything the host runs for one handset, in one object: the link with its
// words, the plug-in, the slide-text channel, the folder listing and the
// command reader, each owning its own state and thread. The window owns one
// HostCore; every worker reaches the window only through `window`.
#pragma once

#include "host/core/WindowLink.h"
#include "host/link/SerialLink.h"
#include "host/protocol/CommandReader.h"
#include "host/protocol/FolderListing.h"
#include "host/protocol/PluginHost.h"
#include "host/protocol/SlideTextChannel.h"

namespace telora {

class HostCore {
public:
    // The link starts with what the registry says of the Bluetooth stack
    // and its ports.
    HostCore();
    ~HostCore() { ShutDown(); }
    HostCore(const HostCore&) = delete;
    HostCore& operator=(const HostCore&) = delete;

    // Ends everything that reads the port, writes to it or calls the plug-in,
    // in the one order of the program: the reader first, so that a "TYPE:",
    // "<PPT>" or "<NOPPT>" it takes meanwhile cannot start a listing or
    // reopen the channel behind the steps that follow; then the listing; then
    // the closing "<NOPPT>" while the channel still stands; then the channel.
    // The plug-in stays bound and the port stays open.
    void EndLinkTraffic();

    // Ends the link while the program goes on: EndLinkTraffic, every probe
    // told to give up, the port closed (with the pause a Bluetooth stack
    // needs before the port is opened again), the link's words back at their
    // start values. The plug-in stays bound.
    void TearDownLink();

    // The exit: EndLinkTraffic, the plug-in released, the link disconnected
    // (a search in progress ended, every port closed without the pauses a
    // running program keeps between them), the link's words back at their
    // start values.
    void ShutDown();

    // Declared in the order they are built; destroyed the other way round,
    // the reader first.
    WindowLink window;
    SerialLink link;
    PluginHost plugin{window};
    SlideTextChannel slideText{link};
    FolderListing listing{link, window};
    CommandReader reader{link, plugin, slideText, listing, window};
};

}  // namespace telora
