// Everything the host runs for the handset on the other end of one channel:
// the plug-in, the slide-text channel, the folder listing and the command
// reader, each owning its own state and thread. The window owns one
// HostCore; whoever links the handset hands it the channel.
#pragma once

#include "host/core/HandsetChannel.h"
#include "host/core/WindowLink.h"
#include "host/protocol/CommandReader.h"
#include "host/protocol/FolderListing.h"
#include "host/protocol/PluginHost.h"
#include "host/protocol/SlideTextChannel.h"

namespace telora {

class HostCore {
public:
    explicit HostCore(HandsetChannel& handset) : handset(handset) {}
    ~HostCore() { ShutDown(); }
    HostCore(const HostCore&) = delete;
    HostCore& operator=(const HostCore&) = delete;

    // Ends everything that reads the channel, writes to it or calls the
    // plug-in, in the one order of the program: the reader first, so that a
    // "TYPE:", "<PPT>" or "<NOPPT>" it takes meanwhile cannot start a listing
    // or reopen the slide-text channel behind the steps that follow; then the
    // listing; then the closing "<NOPPT>" while the slide-text channel still
    // stands; then that channel. The plug-in stays bound, the handset's link
    // stays up for whoever made it to end.
    void EndLinkTraffic();
    // The reader and a listing end; the slide texts and the plug-in's
    // following stay as they are. A phone's page that reloads or loses the
    // network a moment comes back to the show as it was: ending the
    // following would close PowerPoint under the presenter.
    void EndReading();

    // The exit: EndLinkTraffic, then the plug-in released.
    void ShutDown();

    HandsetChannel& handset;
    // The window, once it stands: the owner of message boxes.
    WindowLink window;
    // Declared in the order they are built; destroyed the other way round,
    // the reader first.
    PluginHost plugin{window};
    SlideTextChannel slideText{handset};
    FolderListing listing{handset};
    CommandReader reader{handset, plugin, slideText, listing, window};
};

}  // namespace telora
