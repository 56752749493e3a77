// The decisions of the connection control, on plain facts, so that each can
// be checked without a port, a registry or a window.
#pragma once

namespace telora {

// What the connect button does in a given state of the link.
enum class ConnectAction {
    kConfirmFoundLink,   // the search's link waits for the user: answer the greeting, start the reader
    kResetAndRemind,     // the stack is there but no handset: reset, tell the user, check again
    kDisconnect,         // a link stands: tear it down
    kNothing,            // a port is held that nobody confirmed here: leave it
    kConnectChosenPort,  // no stack: probe the port the user chose
};

struct ConnectFacts {
    bool bluetoothStack = false;
    bool portConnected = false;
    // The port checks started a search and nobody abandoned it since.
    bool searchRecorded = false;
    bool readerRunning = false;
};

ConnectAction DecideConnect(const ConnectFacts& facts);

// Whether the connect button waits for a running search before it decides:
// with the stack, nothing linked yet, and a search under way.
bool WaitsForSearch(const ConnectFacts& facts, bool searchStillRunning);

}  // namespace telora
